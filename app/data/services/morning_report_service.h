#pragma once
// The morning digest client: one GET of "<news service>/api/mrzb", read into a MorningReport.
//
// Every failure (transport, a status other than 200, an unreadable body, "code" other than the
// integer 200, a missing or mistyped member) ends in one error whose text begins
// "Error fetching morning report: ". The whole request is limited to 15 seconds, so a silent
// server ends in that failure too. A body without a declared character set is read as UTF-8.
// Nothing is stored on the device.

#include "app/data/models/morning_report.h"
#include "platform/kit/provider.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <stdexcept>

namespace vorlo {

class MorningReportError : public std::runtime_error {
public:
    explicit MorningReportError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class MorningReportService {
public:
    static constexpr std::chrono::milliseconds kTimeLimit{15000};

    // baseAddress: the news service (the build setting DIGEST_URL unless given).
    explicit MorningReportService(QString baseAddress = QString(), std::chrono::milliseconds timeLimit = kTimeLimit);

    QFuture<MorningReport> fetchReport() const;

    const QString &baseAddress() const { return baseAddress_; }

private:
    QString baseAddress_;
    std::chrono::milliseconds timeLimit_;
};

// One fetchReport of a new MorningReportService; fetched again only when refreshed or invalidated.
extern const platform::FutureProvider<MorningReport> morningReportProvider;

} // namespace vorlo
