#pragma once
// The voice module (libvorlo_voice.so, loaded on first use through platform::LazyModule): the
// WebSocket client of the voice link, so that QtWebSockets is loaded only once a voice session
// opens. Both the app and the module compile this header; nothing but these pure virtual
// classes, std::function and Qt value types crosses between them.

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <memory>

namespace vorlo::voice {

inline constexpr int kVoiceModuleAbi = 1;

// Called on the thread that made the client, from its event loop. A callback may destroy the
// client.
struct WebSocketCallbacks {
    std::function<void()> connected; // the server accepted the upgrade
    std::function<void(const QString &)> text;
    std::function<void(const QByteArray &)> binary;
    // The open failed (refused upgrade, no route) or the link broke; errorString() says why.
    std::function<void(const QString &why)> error;
    // The connection is gone (after a close by either side, and after most errors).
    std::function<void()> closed;
};

class WebSocketClient {
public:
    // No callback follows; the connection, if still up, is dropped.
    virtual ~WebSocketClient() = default;

    // The request's URL and raw headers make the upgrade request.
    virtual void open(const QNetworkRequest &request) = 0;
    virtual void sendText(const QString &text) = 0;
    virtual void sendBinary(const QByteArray &bytes) = 0;
    // Starts the close handshake; `closed` follows when it is done.
    virtual void close(int code) = 0;
    // Drops the connection at once; no callback follows.
    virtual void abort() = 0;

    virtual int closeCode() const = 0;
    virtual QString closeReason() const = 0;
    virtual QString errorString() const = 0;
};

class VoiceModule {
public:
    virtual ~VoiceModule() = default;
    // maxIncomingBytes caps one incoming frame and one whole message: a frame that announces
    // more is refused (close 1009) before any of it is held.
    virtual std::unique_ptr<WebSocketClient> createWebSocket(WebSocketCallbacks callbacks, qint64 maxIncomingBytes) = 0;
};

} // namespace vorlo::voice
