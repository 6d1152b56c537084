#pragma once
// DailySummary: the AI's review of one day (a summary, an encouragement and an improvement
// tip). Immutable; stored as JSON text, one record per day, keyed by the day's date key.

#include "app/data/models/record_json.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vorlo {

class DailySummary {
public:
    // generatedAt none: the moment of construction (Clock::now).
    DailySummary(QDateTime date, QString summary, QString encouragement, QString improvement,
                 std::optional<QDateTime> generatedAt = std::nullopt);

    const QDateTime &date() const { return date_; } // the day summarised, normally its local midnight
    const QString &summary() const { return summary_; }
    const QString &encouragement() const { return encouragement_; }
    const QString &improvement() const { return improvement_; }
    const QDateTime &generatedAt() const { return generatedAt_; }

    // {"date", "summary", "encouragement", "improvement", "generatedAt"} in this order.
    Json toJson() const;
    // All five members are required texts and both dates must parse; otherwise RecordFormatError.
    static DailySummary fromJson(const Json &json);

    // The local ISO text of the local midnight of the instant's day, e.g. 2025-03-08T00:00:00.000.
    static QString dateKey(const QDateTime &instant);
    static QString dateKey(const QDate &day);

    bool operator==(const DailySummary &) const = default;

private:
    QDateTime date_;
    QString summary_;
    QString encouragement_;
    QString improvement_;
    QDateTime generatedAt_;
};

} // namespace vorlo
