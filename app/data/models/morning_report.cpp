/*
 * Checks the news service's object and copies it into an immutable report; the first unusable news
 * line rejects the whole report.
 */
#include "app/data/models/morning_report.h"

namespace vorlo {

using namespace recordjson;

MorningReport::MorningReport(QString date, QStringList news, QString weiyu, QString headImage)
    : date_(std::move(date)), news_(std::move(news)), weiyu_(std::move(weiyu)), headImage_(std::move(headImage))
{}

MorningReport MorningReport::fromJson(const Json &json)
{
    static constexpr const char *kRecord = "MorningReport";
    requireObject(json, kRecord);
    QStringList news;
    // requireArray returns a reference into json, so the loop walks the document's own list
    // without copying it. An empty list is accepted and gives a report without news.
    for (const Json &line : requireArray(json, "news", kRecord)) {
        if (!line.is_string())
            throw RecordFormatError("MorningReport: \"news\" holds a value that is not text");
        news.append(QString::fromStdString(line.get<std::string>()));
    }
    return MorningReport(requireString(json, "date", kRecord), std::move(news), requireString(json, "weiyu", kRecord),
                         requireString(json, "head_image", kRecord));
}

} // namespace vorlo
