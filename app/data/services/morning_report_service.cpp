/*
 * Fetches the morning report over HTTP and turns the reply into a MorningReport or an error
 * carrying a readable text. fetchReport() sends the request, limits its time and size, and returns
 * a future; when the reply finishes, readReport() checks it from the transport up to the JSON
 * envelope. The helpers report trouble by throwing MorningReportError, which the finished handler
 * turns into the future's exception.
 */
#include "app/data/services/morning_report_service.h"

#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"
#include "platform/kit/build_config.h"
#include "platform/kit/outside_network.h"
#include "platform/kit/outside_request.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace vorlo {

namespace {

// The body as text, by the reply's declared character set; UTF-8 when none is declared.
QString decodeBody(const QByteArray &bytes, const QByteArray &contentType)
{
    // Takes the value with or without an opening quote: both charset=gbk and charset="gbk" give
    // gbk.
    static const QRegularExpression charsetRe(QStringLiteral(R"(;\s*charset\s*=\s*"?([^";\s]+))"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charsetRe.match(QString::fromLatin1(contentType));
    const QString charset = m.hasMatch() ? m.captured(1) : QStringLiteral("utf-8");
    // Stateless makes a character cut off at the end of the body an error, instead of keeping it
    // for a following call.
    QStringDecoder decoder(charset.toLatin1().constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        throw MorningReportError(QStringLiteral("Unsupported character set: ") + charset);
    // The conversion to QString is what runs the decoder, so hasError() tells something only after
    // this line.
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw MorningReportError(QStringLiteral("Body is not valid ") + charset);
    return text;
}

// The body text as JSON; any top-level value.
Json parseBody(const QString &text)
{
    platform::JsonRead read = platform::readOutsideJson(text, platform::JsonSource::serverReply);
    if (!read)
        throw MorningReportError(read.error);
    return std::move(read.value);
}

MorningReport readReport(QNetworkReply *reply)
{
    // Tested first, so that an oversized reply is named as such and not by the status or error it
    // also carries.
    if (platform::replyTooLarge(reply))
        throw MorningReportError(QStringLiteral("Reply too large"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer arrived, and the transport's own error text is the best
    // description.
    if (!status.isValid())
        throw MorningReportError(reply->errorString());
    // Comes before the general error test because Qt also sets an error for statuses such as 404,
    // and the number would be lost in its text.
    if (status.toInt() != 200)
        throw MorningReportError(QStringLiteral("Failed to fetch morning report: %1").arg(status.toInt()));
    // Still possible after a 200, for example when the connection breaks during the body.
    if (reply->error() != QNetworkReply::NoError)
        throw MorningReportError(reply->errorString());
    const Json data = parseBody(decodeBody(platform::replyBody(reply), reply->rawHeader("Content-Type")));
    if (!data.is_object())
        throw MorningReportError(QStringLiteral("Reply is not a JSON object"));
    // Only the integer 200 counts ("200" as text does not).
    const bool ok = data.contains("code") && data["code"].is_number_integer() && data["code"] == 200;
    if (ok && data.contains("data") && !data["data"].is_null()) {
        try {
            return MorningReport::fromJson(data["data"]);
        } catch (const RecordFormatError &e) {
            // Rethrown as the one type that the finished handler in fetchReport() catches.
            throw MorningReportError(platform::errorText(e));
        }
    }
    // A missing or null msg reads "null"; text is taken as it is, and any other value as its JSON,
    // so 17 gives "17".
    QString msg = QStringLiteral("null");
    if (data.contains("msg") && !data["msg"].is_null())
        msg = data["msg"].is_string() ? QString::fromStdString(data["msg"].get<std::string>())
                                      : QString::fromStdString(data["msg"].dump());
    throw MorningReportError(QStringLiteral("Failed to load morning report: ") + msg);
}

} // namespace

// Only a null address falls back to the build setting; an empty but non-null string is kept as
// given.
MorningReportService::MorningReportService(QString baseAddress, std::chrono::milliseconds timeLimit)
    : baseAddress_(baseAddress.isNull() ? VORLO_SETTING(DIGEST_URL) : std::move(baseAddress)), timeLimit_(timeLimit)
{}

QFuture<MorningReport> MorningReportService::fetchReport() const
{
    auto promise = std::make_shared<QPromise<MorningReport>>();
    promise->start();
    QFuture<MorningReport> future = promise->future();
    // Logs and fails with the same prefix in front of the cause: a 503 ends as "Error fetching
    // morning report: Failed to fetch morning report: 503".
    auto failWith = [promise](const QString &text) {
        platform::debugLog(QStringLiteral("Error fetching morning report: ") + text);
        promise->setException(
            std::make_exception_ptr(MorningReportError(QStringLiteral("Error fetching morning report: ") + text)));
        promise->finish();
    };
    QString base = baseAddress_;
    // All trailing slashes go, so that the path appended below does not start with a double one.
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/api/mrzb"));
    if (!url.isValid() || url.scheme().isEmpty()) {
        failWith(QStringLiteral("No news service address"));
        return future;
    }
    // Its own network access per request: the service keeps no state and may go first.
    auto *network = new platform::OutsideNetwork();
    platform::guardNetworkAccess(*network);
    QNetworkReply *reply = network->get(platform::outsideRequest(url));
    platform::capReplySize(reply, platform::JsonSource::serverReply.maxBytes);
    // Shared by the timer and the finished handler, which would otherwise see only an aborted
    // reply and could not tell a timeout from another failure.
    auto timedOut = std::make_shared<bool>(false);
    // A child of the reply, so it is deleted along with it.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        // abort() leads to finished, possibly before it returns, so the flag has to be set first.
        reply->abort();
    });
    timer->start(timeLimit_);
    QObject::connect(reply, &QNetworkReply::finished, network, [network, reply, timedOut, promise, failWith] {
        // Deferred deletion, because the reply is still emitting this signal and is read below.
        // The network object has no other owner, so it is released here as well.
        reply->deleteLater();
        network->deleteLater();
        if (*timedOut)
            return failWith(QStringLiteral("Request timed out"));
        try {
            promise->addResult(readReport(reply));
            promise->finish();
        } catch (const MorningReportError &e) {
            failWith(e.message());
        }
    });
    return future;
}

// The temporary service is gone as soon as fetchReport() returns; that works because its handlers
// capture the promise and the request's objects, not the service.
const platform::FutureProvider<MorningReport> morningReportProvider("morningReportProvider", [](platform::Ref &) {
    return MorningReportService().fetchReport();
});

} // namespace vorlo
