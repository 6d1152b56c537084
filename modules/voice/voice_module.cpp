/*
 * Wraps a QWebSocket so that its signals reach the caller as plain std::function callbacks, which
 * may be left empty. The constructor makes the connections up front, before open() can raise a
 * signal, and ties them to one context object. Destroying the client or calling abort() drops that
 * object first, so nothing is reported from then on.
 */
#include "modules/voice/voice_module.h"
#include "platform/kit/lazy_module.h"

#include <QObject>
#include <QWebSocket>

namespace vorlo::voice {
namespace {

class QtWebSocketClient final : public WebSocketClient {
public:
    QtWebSocketClient(WebSocketCallbacks callbacks, qint64 maxIncomingBytes)
        : callbacks_(std::move(callbacks)), context_(std::make_unique<QObject>()),
          socket_(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest))
    {
        // Both caps: QWebSocket checks a frame's announced length before it reads the payload.
        const auto cap = quint64(std::max<qint64>(maxIncomingBytes, 0));
        // A negative limit has become 0 by now: cast straight to quint64, -1 would turn into
        // 18446744073709551615.
        socket_->setMaxAllowedIncomingFrameSize(cap);
        socket_->setMaxAllowedIncomingMessageSize(cap);
        // Each callback runs from a copy: it may destroy this client, and with it callbacks_.
        QObject *context = context_.get();
        QObject::connect(socket_, &QWebSocket::connected, context, [this] {
            if (const auto f = callbacks_.connected)
                f();
        });
        QObject::connect(socket_, &QWebSocket::textMessageReceived, context, [this](const QString &text) {
            if (const auto f = callbacks_.text)
                f(text);
        });
        QObject::connect(socket_, &QWebSocket::binaryMessageReceived, context, [this](const QByteArray &bytes) {
            if (const auto f = callbacks_.binary)
                f(bytes);
        });
        // QWebSocket has a getter and a signal both called error; the overload taking a
        // SocketError is the signal.
        QObject::connect(socket_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), context,
                         [this](QAbstractSocket::SocketError) {
                             if (const auto f = callbacks_.error)
                                 f(socket_->errorString());
                         });
        QObject::connect(socket_, &QWebSocket::disconnected, context, [this] {
            if (const auto f = callbacks_.closed)
                f();
        });
    }

    ~QtWebSocketClient() override
    {
        // Context first, since the socket outlives this object until the event loop deletes it,
        // and a late signal would otherwise call into a destroyed client.
        context_.reset();
        // Later: this may run inside one of the socket's own signals.
        socket_->deleteLater();
    }

    QtWebSocketClient(const QtWebSocketClient &) = delete;
    QtWebSocketClient &operator=(const QtWebSocketClient &) = delete;

    void open(const QNetworkRequest &request) override { socket_->open(request); }
    void sendText(const QString &text) override { socket_->sendTextMessage(text); }
    void sendBinary(const QByteArray &bytes) override { socket_->sendBinaryMessage(bytes); }
    void close(int code) override { socket_->close(QWebSocketProtocol::CloseCode(code)); }
    void abort() override
    {
        // Connections are made only in the constructor, so the client stays silent after this even
        // if open() is called again; the close code and error text can still be read.
        context_.reset();
        socket_->abort();
    }

    int closeCode() const override { return int(socket_->closeCode()); }
    QString closeReason() const override { return socket_->closeReason(); }
    QString errorString() const override { return socket_->errorString(); }

private:
    WebSocketCallbacks callbacks_;
    std::unique_ptr<QObject> context_; // the callbacks' connections end with it
    // Has no parent; the destructor alone arranges its deletion.
    QWebSocket *socket_;
};

class Voice final : public VoiceModule {
public:
    std::unique_ptr<WebSocketClient> createWebSocket(WebSocketCallbacks callbacks, qint64 maxIncomingBytes) override
    {
        return std::make_unique<QtWebSocketClient>(std::move(callbacks), maxIncomingBytes);
    }
};

} // namespace
} // namespace vorlo::voice

VORLO_MODULE_ENTRY(voice, vorlo::voice::Voice, vorlo::voice::kVoiceModuleAbi)
