#include "app/data/models/daily_summary.h"

#include "platform/base/clock.h"

namespace vorlo {

using namespace recordjson;

DailySummary::DailySummary(QDateTime date, QString summary, QString encouragement, QString improvement,
                           std::optional<QDateTime> generatedAt)
    : date_(std::move(date)), summary_(std::move(summary)), encouragement_(std::move(encouragement)),
      improvement_(std::move(improvement)), generatedAt_(generatedAt ? std::move(*generatedAt) : platform::Clock::now())
{}

Json DailySummary::toJson() const
{
    Json j = Json::object();
    j["date"] = text(formatInstant(date_));
    j["summary"] = text(summary_);
    j["encouragement"] = text(encouragement_);
    j["improvement"] = text(improvement_);
    j["generatedAt"] = text(formatInstant(generatedAt_));
    return j;
}

DailySummary DailySummary::fromJson(const Json &json)
{
    static constexpr const char *kRecord = "DailySummary";
    requireObject(json, kRecord);
    return DailySummary(requireInstant(json, "date", kRecord), requireString(json, "summary", kRecord),
                        requireString(json, "encouragement", kRecord), requireString(json, "improvement", kRecord),
                        requireInstant(json, "generatedAt", kRecord));
}

// Midnight itself, not the start of the day: on a day whose midnight is skipped by a
// daylight-saving change the key still reads T00:00:00.000, so one day has one key.
QString DailySummary::dateKey(const QDate &day)
{
    const QString noon = formatInstant(QDateTime(day, QTime(12, 0)));
    return noon.left(noon.indexOf(u'T')) + QStringLiteral("T00:00:00.000");
}

QString DailySummary::dateKey(const QDateTime &instant) { return dateKey(instant.toLocalTime().date()); }

} // namespace vorlo
