#pragma once
// MorningReport: the morning digest as the news service gives it: its date text (not parsed),
// the news lines in the service's order, the closing quote and the header image's address.

#include "app/data/models/record_json.h"

#include <QString>
#include <QStringList>

namespace vorlo {

class MorningReport {
public:
    MorningReport(QString date, QStringList news, QString weiyu, QString headImage);

    const QString &date() const { return date_; }
    const QStringList &news() const { return news_; }
    const QString &weiyu() const { return weiyu_; }
    const QString &headImage() const { return headImage_; }

    // The service's "data" object: "date", "news" (texts only), "weiyu" and "head_image" are
    // required; otherwise RecordFormatError.
    static MorningReport fromJson(const Json &json);

    bool operator==(const MorningReport &) const = default;

private:
    QString date_;
    QStringList news_;
    QString weiyu_;
    QString headImage_;
};

} // namespace vorlo
