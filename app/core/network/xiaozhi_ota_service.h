#pragma once
// XiaozhiOtaService: the activation exchange with the voice server. It posts the device
// identity to the activation address and reads the reply strictly: an `activation` block means
// the owner must first register the device with its code; a `websocket` block gives the session
// address and token. Every failure is an OtaException with the message the session shows.

#include "app/core/network/voice_wire.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace vorlo {

class XiaozhiDeviceInfo;

class OtaException : public std::runtime_error {
public:
    explicit OtaException(const QString &message, std::optional<int> statusCode = std::nullopt)
        : std::runtime_error(("OtaException: " + message).toStdString()), message_(message), statusCode_(statusCode)
    {}
    const QString &message() const { return message_; }
    std::optional<int> statusCode() const { return statusCode_; }
    QString toString() const { return QStringLiteral("OtaException: ") + message_; }

private:
    QString message_;
    std::optional<int> statusCode_;
};

struct ApplicationInfo {
    QString version;
    QString elfSha256;
};

struct BoardInfo {
    QString type;
    QString name;
    QString mac;
};

struct OtaRequest {
    ApplicationInfo application;
    BoardInfo board;
    QString macAddress;
    QString uuid;
    VoiceJson toJson() const;
};

struct ActivationInfo {
    QString code;
    QString message;
};
struct MqttInfo {
    QString clientId;
};
struct WebsocketInfo {
    QString url;
    QString token;
};
struct ServerTimeInfo {};
struct FirmwareInfo {};

struct OtaResponse {
    std::optional<ActivationInfo> activation;
    std::optional<MqttInfo> mqtt;
    std::optional<WebsocketInfo> websocket;
    std::optional<ServerTimeInfo> serverTime;
    std::optional<FirmwareInfo> firmware;

    // Throws OtaException("未知错误: ...") for a block or field of the wrong type.
    static OtaResponse fromJson(const VoiceJson &json);
};

class XiaozhiOtaService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimeLimit{30000};
    static inline const QString kAppVersion = QStringLiteral("1.0.0");
    static inline const QString kUserAgent = QStringLiteral("tamsel_agent_app/1.0.0");

    XiaozhiOtaService(QString otaUrl, std::shared_ptr<XiaozhiDeviceInfo> deviceInfo,
                      std::chrono::milliseconds timeLimit = kTimeLimit, QObject *parent = nullptr);
    ~XiaozhiOtaService() override;

    QFuture<OtaResponse> checkAppUpdates();
    QFuture<OtaRequest> createDeviceBasedOtaRequest(const QString &boardName, const QString &boardType,
                                                    const QString &elfSha256);
    QFuture<OtaResponse> checkForUpdates(const OtaRequest &request, const QString &userAgent);

    static QString boardType(const QString &model);
    static QString boardName(const QString &model, const QString &osVersion);
    // The reply as the log shows it: websocket.token and mqtt.password masked.
    static QString maskedForLog(const VoiceJson &reply);

    const QString &otaUrl() const { return otaUrl_; }

private:
    QNetworkAccessManager &network();

    QString otaUrl_;
    std::shared_ptr<XiaozhiDeviceInfo> deviceInfo_;
    std::chrono::milliseconds timeLimit_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace vorlo
