/*
 * Posts the device identity once and turns the outcome into an OtaResponse or an OtaException.
 * checkAppUpdates() gathers the model and OS texts, createDeviceBasedOtaRequest() adds the
 * identity, and checkForUpdates() sends the result and judges the reply. post() reports network
 * trouble as fields of a RawReply instead of throwing, which leaves the choice of message to
 * checkForUpdates(). A good reply then passes through OtaResponse::fromJson(), which checks types
 * field by field.
 */
#include "app/core/network/xiaozhi_ota_service.h"

#include "app/core/network/xiaozhi_device_info.h"
#include "app/core/utils/co_future.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"
#include "platform/kit/outside_network.h"
#include "platform/kit/outside_request.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace vorlo {

using platform::debugLog;

namespace {

void log(const QString &line) { debugLog(QStringLiteral("XiaozhiOtaService: ") + line); }

QString q(const std::string &s) { return QString::fromStdString(s); }

// Text from the server or the network layer, as a log line may carry it: cut short, masked.
QString shown(const QString &text) { return platform::logExcerpt(text, 200); }

// These texts leave through OtaException::message(). kUnknown is a prefix: a detail is appended
// wherever it is used.
const QString kNetworkFailure = QStringLiteral("网络连接失败，请检查网络设置");
const QString kHttpFailure = QStringLiteral("HTTP请求失败");
const QString kBadFormat = QStringLiteral("响应数据格式错误");
const QString kUnknown = QStringLiteral("未知错误: ");

// What is left of a finished request once the QNetworkReply is gone. status is empty when no HTTP
// answer came, and also when our own time limit ended the request.
struct RawReply {
    std::optional<int> status;
    QString reason;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    bool timedOut = false;
    bool tooLarge = false;
};

QFuture<RawReply> post(QNetworkAccessManager &network, const QNetworkRequest &request, const QByteArray &body,
                       std::chrono::milliseconds limit)
{
    // QPromise can only be moved, so a shared pointer lets the finished handler own it after this
    // function has returned the future.
    auto promise = std::make_shared<QPromise<RawReply>>();
    promise->start();
    QNetworkReply *reply = network.post(request, body);
    // Set before control returns to the event loop, so it is in place when data arrives. The limit
    // is the serverReply one that readVoiceJson is given later.
    platform::capReplySize(reply, platform::JsonSource::serverReply.maxBytes);
    // abort() ends the reply like a cancelled one; this flag lets the finished handler know that
    // the timer was the cause. It must be set before abort(), which can emit finished() from
    // inside the call.
    auto timedOut = std::make_shared<bool>(false);
    // The reply is the timer's parent, so the timer is deleted with it and cannot fire for a dead
    // request.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(int(limit.count()));
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise, timedOut] {
        // We are inside the reply's own signal, so it must not be deleted at once; the deferred
        // delete also keeps it readable for the lines below.
        reply->deleteLater();
        RawReply r;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The headers may have come in time while the body did not. Dropping the status then keeps
        // a half-received 200 from looking like an answer.
        if (status.isValid() && !*timedOut)
            r.status = status.toInt();
        r.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        r.body = platform::replyBody(reply);
        r.error = reply->error();
        r.errorString = reply->errorString();
        r.timedOut = *timedOut;
        r.tooLarge = platform::replyTooLarge(reply);
        promise->addResult(r);
        promise->finish();
    });
    return promise->future();
}

// Picks out the errors that mean the server was not reached or the connection was lost, for which
// the user is told to check the network. Others, such as a failed TLS handshake, take the default
// branch and are reported as a failed HTTP request.
bool isSocketFailure(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::TimeoutError:
        return true;
    default:
        return false;
    }
}

// Reads one optional field of a block: absent or null gives none; any other type than the
// expected one fails the exchange.
std::optional<QString> text(const VoiceJson &block, const char *blockName, const char *key)
{
    // contains() comes first because operator[] on a const JSON object must not be given a missing
    // key.
    if (!block.contains(key) || block[key].is_null())
        return std::nullopt;
    if (!block[key].is_string())
        throw OtaException(kUnknown + QStringLiteral("%1.%2 is not a text").arg(blockName, key));
    return q(block[key].get<std::string>());
}

// Only checks the type, since no caller needs the number. 1700000000 passes, as do null and an
// absent key; 1700000000.5 and "1700000000" fail the exchange.
void integer(const VoiceJson &block, const char *blockName, const char *key)
{
    if (block.contains(key) && !block[key].is_null() && !block[key].is_number_integer())
        throw OtaException(kUnknown + QStringLiteral("%1.%2 is not an integer").arg(blockName, key));
}

// The pointer refers into json and is good only as long as that document lives unchanged. Null
// means the block is absent or null, which is allowed.
const VoiceJson *block(const VoiceJson &json, const char *name)
{
    if (!json.contains(name) || json[name].is_null())
        return nullptr;
    if (!json[name].is_object())
        throw OtaException(kUnknown + QStringLiteral("%1 is not an object").arg(name));
    return &json[name];
}

} // namespace

VoiceJson OtaRequest::toJson() const
{
    VoiceJson j = VoiceJson::object();
    // Nested braces of key and value pairs become a JSON object here, not an array.
    j["application"] = {{"version", application.version.toStdString()},
                        {"elf_sha256", application.elfSha256.toStdString()}};
    VoiceJson b = VoiceJson::object();
    b["type"] = board.type.toStdString();
    b["name"] = board.name.toStdString();
    b["mac"] = board.mac.toStdString();
    j["board"] = b;
    j["mac_address"] = macAddress.toStdString();
    j["uuid"] = uuid.toStdString();
    return j;
}

// An absent or null block leaves its member empty, while an absent field in a present block
// becomes an empty text. So {"websocket":{"token":"t"}} gives a websocket with an empty url, and
// callers must test for that. One wrong type anywhere in the checked fields rejects the whole
// reply.
OtaResponse OtaResponse::fromJson(const VoiceJson &json)
{
    if (!json.is_object())
        throw OtaException(kBadFormat);
    OtaResponse r;
    if (const VoiceJson *a = block(json, "activation"))
        r.activation = ActivationInfo{text(*a, "activation", "code").value_or(QString()),
                                      text(*a, "activation", "message").value_or(QString())};
    if (const VoiceJson *m = block(json, "mqtt")) {
        // The results are dropped on purpose: the calls are here for their type check, so an
        // endpoint of 5 fails the reply although the endpoint is not kept.
        for (const char *key : {"endpoint", "username", "password", "publish_topic"})
            text(*m, "mqtt", key);
        r.mqtt = MqttInfo{text(*m, "mqtt", "client_id").value_or(QString())};
    }
    if (const VoiceJson *w = block(json, "websocket"))
        r.websocket = WebsocketInfo{text(*w, "websocket", "url").value_or(QString()),
                                    text(*w, "websocket", "token").value_or(QString())};
    if (const VoiceJson *t = block(json, "server_time")) {
        integer(*t, "server_time", "timestamp");
        text(*t, "server_time", "timezone");
        integer(*t, "server_time", "timezone_offset");
        // The empty struct only records that the block was there and had the right types; firmware
        // below works the same way.
        r.serverTime = ServerTimeInfo{};
    }
    if (const VoiceJson *f = block(json, "firmware")) {
        text(*f, "firmware", "version");
        text(*f, "firmware", "url");
        r.firmware = FirmwareInfo{};
    }
    return r;
}

XiaozhiOtaService::XiaozhiOtaService(QString otaUrl, std::shared_ptr<XiaozhiDeviceInfo> deviceInfo,
                                     std::chrono::milliseconds timeLimit, QObject *parent)
    : QObject(parent), otaUrl_(std::move(otaUrl)), deviceInfo_(std::move(deviceInfo)), timeLimit_(timeLimit)
{}

// Defined here because the header only forward-declares QNetworkAccessManager, and the unique_ptr
// needs the full type to delete it.
XiaozhiOtaService::~XiaozhiOtaService() = default;

QNetworkAccessManager &XiaozhiOtaService::network()
{
    // Made on the first request and reused afterwards, so a service that never posts creates no
    // network manager.
    if (!network_)
        network_ = std::make_unique<platform::OutsideNetwork>();
    return *network_;
}

// "iPhone 15 Pro" becomes "iphone-15-pro".
QString XiaozhiOtaService::boardType(const QString &model) { return model.toLower().replace(u' ', u'-'); }

// "iPhone 15 Pro" and "iOS 17.0" become "iPhone 15 Pro (iOS 17.0)".
QString XiaozhiOtaService::boardName(const QString &model, const QString &osVersion)
{
    return model + QStringLiteral(" (") + osVersion + u')';
}

QString XiaozhiOtaService::maskedForLog(const VoiceJson &reply)
{
    // Masking works on a copy, because checkForUpdates() still has to read the real token after
    // logging.
    VoiceJson shown = reply;
    if (shown.is_object()) {
        // The contains() tests also keep the log true to the reply: operator[] on a non-const
        // object would add a missing key as null.
        if (shown.contains("websocket") && shown["websocket"].is_object() && shown["websocket"].contains("token"))
            shown["websocket"]["token"] = "***";
        if (shown.contains("mqtt") && shown["mqtt"].is_object() && shown["mqtt"].contains("password"))
            shown["mqtt"]["password"] = "***";
    }
    return platform::logExcerpt(shown, 400);
}

QFuture<OtaResponse> XiaozhiOtaService::checkAppUpdates()
{
    // Despite the field it fills, this is a label and not a digest: version plus milliseconds
    // since 1970, as in client_app_1.0.0_1700000000000. It therefore changes from one call to the
    // next.
    const QString elf = QStringLiteral("client_app_") + kAppVersion + u'_'
        + QString::number(platform::Clock::now().toMSecsSinceEpoch());
    const QString model = co_await co::on(deviceInfo_->getDeviceModel(), this);
    const QString os = co_await co::on(deviceInfo_->getOSVersion(), this);
    const OtaRequest request = co_await co::on(createDeviceBasedOtaRequest(boardName(model, os), boardType(model), elf),
                                               this);
    co_return co_await co::on(checkForUpdates(request, kUserAgent), this);
}

QFuture<OtaRequest> XiaozhiOtaService::createDeviceBasedOtaRequest(const QString &boardNameIn,
                                                                   const QString &boardTypeIn,
                                                                   const QString &elfSha256In)
{
    // Copies: the caller's texts may be gone after the first wait.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const QString boardName = boardNameIn, boardType = boardTypeIn, elfSha256 = elfSha256In;
    const QString mac = co_await co::on(deviceInfo_->getDeviceMacAddress(), this);
    const QString clientId = co_await co::on(deviceInfo_->getDeviceClientId(), this);
    // BoardInfo takes type before name, the reverse of this method's parameters; both are QString,
    // so a swap would compile. The MAC goes in twice, inside the board and at the top level, and
    // the client id becomes uuid.
    co_return OtaRequest{ApplicationInfo{kAppVersion, elfSha256}, BoardInfo{boardType, boardName, mac}, mac, clientId};
}

QFuture<OtaResponse> XiaozhiOtaService::checkForUpdates(const OtaRequest &requestIn, const QString &userAgent)
{
    // Copies: the caller's may be gone after the first wait.
    // NOLINTBEGIN(performance-unnecessary-copy-initialization)
    const OtaRequest request = requestIn;
    const QString agent = userAgent;
    // NOLINTEND(performance-unnecessary-copy-initialization)
    try {
        // The headers take the identity from deviceInfo_ and not from the request, so a caller who
        // builds an OtaRequest by hand still sends this device's own ids there.
        const QString mac = co_await co::on(deviceInfo_->getDeviceMacAddress(), this);
        const QString clientId = co_await co::on(deviceInfo_->getDeviceClientId(), this);
        const QByteArray body = QByteArray::fromStdString(request.toJson().dump());
        log(QStringLiteral("OTA URL: ") + platform::logUrl(otaUrl_));
        log(QStringLiteral("Device ID: ") + shown(mac));
        log(QStringLiteral("Client ID: ") + shown(clientId));
        log(QStringLiteral("Request body: ") + platform::logExcerpt(request.toJson(), 400));

        QNetworkRequest http = makeVoiceRequest(QUrl(otaUrl_));
        http.setRawHeader("Content-Type", "application/json");
        http.setRawHeader("Device-Id", mac.toUtf8());
        http.setRawHeader("Client-Id", clientId.toUtf8());
        http.setRawHeader("User-Agent", agent.toUtf8());
        http.setRawHeader("Accept-Language", "zh-CN");
        const RawReply reply = co_await co::on(post(network(), http, body, timeLimit_), this);

        // Tested first: a timed-out reply has no status, so the test further down would report it
        // as a failed HTTP request. A limit of 1500 ms reads "after 1.5 s".
        if (reply.timedOut)
            throw OtaException(
                kUnknown + QStringLiteral("TimeoutException after %1 s").arg(double(timeLimit_.count()) / 1000.0));
        // Must come before the body is used, since a reply cut off for its size can still carry
        // status 200.
        if (reply.tooLarge)
            throw OtaException(kBadFormat);
        if (!reply.status) {
            log(QStringLiteral("OTA request failed: ") + shown(reply.errorString));
            throw OtaException(isSocketFailure(reply.error) ? kNetworkFailure : kHttpFailure);
        }
        const int status = *reply.status;
        log(QStringLiteral("OTA Response: %1").arg(status));
        // Only 200 counts as success; 201 or 204 ends here too.
        if (status != 200) {
            QString message;
            // Looks for a text the server meant for people: "error" first, then "message". An
            // object with neither key gives "Unknown error". A body that is not JSON or not an
            // object, or whose keys hold something other than text, leaves the message empty.
            try {
                const VoiceJson err = readVoiceJson(reply.body, platform::JsonSource::serverReply);
                if (err.is_object()) {
                    if (err.contains("error") && err["error"].is_string())
                        message = q(err["error"].get<std::string>());
                    else if (err.contains("message") && err["message"].is_string())
                        message = q(err["message"].get<std::string>());
                    else if (!err.contains("error") && !err.contains("message"))
                        message = QStringLiteral("Unknown error");
                }
            } catch (const VoiceJsonError &) {}
            // Also catches an empty text from the server, and gives for example "HTTP 502: Bad
            // Gateway".
            if (message.isEmpty())
                message = QStringLiteral("HTTP %1: %2").arg(status).arg(reply.reason);
            // The one throw that carries a status code, so statusCode() tells callers that the
            // server did answer.
            throw OtaException(message, status);
        }
        VoiceJson json;
        try {
            json = readVoiceJson(reply.body, platform::JsonSource::serverReply);
        } catch (const VoiceJsonError &) {
            throw OtaException(kBadFormat);
        }
        // Valid JSON of the wrong type is a wrong-type reply, not a format error.
        if (!json.is_object())
            throw OtaException(
                kUnknown + QStringLiteral("the reply is %1, not an object").arg(QString::fromUtf8(json.type_name())));
        // Logged before fromJson() runs, so that a reply it rejects can still be seen in the log.
        log(QStringLiteral("OTA Response body: ") + maskedForLog(json));
        co_return OtaResponse::fromJson(json);
    } catch (const OtaException &) {
        // Without this clause the next one would catch it as well, put the unknown-error prefix
        // before its message and lose the status code.
        throw;
    } catch (const std::exception &e) {
        throw OtaException(kUnknown + platform::errorText(e));
    }
}

} // namespace vorlo
