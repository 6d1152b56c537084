#pragma once
// XiaozhiService: the app's one voice session with the voice server. Before every connection
// it runs the activation exchange; then it either reports that the device needs activation or
// opens the WebSocket. It speaks the protocol's JSON control messages (listen, speak, abort),
// streams the microphone's Opus packets, plays the server's Opus speech through AudioUtil, and
// turns what the server says into XiaozhiServiceEvents for its listeners.
//
// Failures are events, not exceptions (switchToVoiceCallMode alone throws). The session
// address from an activation reply is used only when it is wss://, or ws:// to a loopback
// address; any other is refused with an error event and the token is not sent.

#include "app/core/network/xiaozhi_websocket_manager.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "platform/base/stream.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlo {

class XiaozhiDeviceInfo;
class XiaozhiOtaService;

enum class XiaozhiServiceEventType {
    Connected,
    Disconnected,
    TextMessage,
    AudioData,
    Error,
    VoiceCallStart,
    UserMessage,
    SttResult,
    TtsStart,
    TtsStop,
    NeedActivation,
};

struct XiaozhiServiceEvent {
    XiaozhiServiceEventType type;
    // QString (textMessage, error, userMessage, sttResult), QByteArray (audioData), or a
    // QVariantMap {"code", "message"} (needActivation).
    QVariant data;
};

class XiaozhiService : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const XiaozhiServiceEvent &)>;
    static constexpr int kConnectWaitMs = 300;

    struct Config {
        QString otaUrl;
        QString defaultWebSocketUrl;
        QString defaultToken;
        std::chrono::milliseconds otaTimeLimit{30000};
        bool initAudio = true; // prepare recorder and player at construction
    };
    // The build settings (VORLO_VOICE_OTA_URL, VORLO_VOICE_WS_URL, VORLO_VOICE_TOKEN).
    static Config buildConfig();

    XiaozhiService(std::shared_ptr<XiaozhiDeviceInfo> deviceInfo, Config config, QObject *parent = nullptr);
    ~XiaozhiService() override;

    // Adds the listener unless one is already registered under the key.
    void addListener(const void *key, Listener listener);
    void removeListener(const void *key);

    QFuture<bool> connect();
    QFuture<void> startListening(const QString &mode, bool skipRecording = false);
    QFuture<void> stopListening();
    QFuture<void> sendTextMessage(const QString &text);
    void sendBinaryMessage(const QByteArray &bytes);
    QFuture<void> abort(const std::optional<QString> &reason = std::nullopt);
    QFuture<void> switchToVoiceCallMode();
    void setSttOnlyMode(bool on);
    QFuture<void> disconnect();
    // Forgets the device identity and the manager made with it, so the next connection
    // registers as a new device with the new identity's headers.
    QFuture<void> resetDevice();

    bool isConnected() const { return connected_; }
    std::optional<QString> sessionId() const { return sessionId_; }
    bool isVoiceCallMode() const { return voiceCallMode_; }
    bool isSttOnlyMode() const { return sttOnly_; }
    XiaozhiWebSocketManager *manager() const { return manager_.get(); }
    XiaozhiDeviceInfo &deviceInfo() const { return *deviceInfo_; }

    // wss://, or ws:// to a loopback address.
    static bool isAllowedSessionAddress(const QUrl &url);

private:
    QFuture<void> init();
    void dispatch(const XiaozhiServiceEvent &event);
    void onWebSocketEvent(const XiaozhiEvent &event);
    void handleTextMessage(const QString &text);
    QFuture<void> streamMicrophone(bool enableAEC, quint64 listen);
    QFuture<void> startFromServer();
    void sendJson(const QByteArray &json);
    QByteArray listenStart(const QString &mode) const;

    std::shared_ptr<XiaozhiDeviceInfo> deviceInfo_;
    Config config_;
    std::unique_ptr<XiaozhiOtaService> ota_;
    std::unique_ptr<XiaozhiWebSocketManager> manager_;
    std::optional<QString> sessionId_;
    QString token_;
    bool connected_ = false;
    int generation_ = 0; // counts `connected` events
    bool voiceCallMode_ = false;
    bool speakStarted_ = false;
    bool sttOnly_ = false;
    quint64 listens_ = 0; // bumped by every listen start, stop and disconnect
    std::vector<std::pair<const void *, Listener>> listeners_;
    platform::StreamSubscription audioSubscription_;
};

} // namespace vorlo
