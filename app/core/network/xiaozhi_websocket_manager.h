#pragma once
// XiaozhiWebSocketManager: one WebSocket connection to the voice server. It opens the
// connection with the device's identifying headers, sends the protocol's hello 200 ms after
// the server has accepted the upgrade, turns every incoming frame into an XiaozhiEvent for its
// listeners, and closes with code 1000. It never reconnects by itself.
//
// `connected` is reported only once the server has accepted the upgrade; a refused upgrade or
// a failed open is reported as `error`, and a link that breaks after it was open as
// `disconnected`, so an owner never believes a dead link is open. connect() completes when
// that outcome is known (or after the upgrade time limit).
//
// The hello is the first frame on every connection: a frame sent before it waits and follows
// it in order.
//
// disconnect() cancels a pending hello and waits for the close; a connect() that follows waits
// for the old socket first, so a quick reconnect sends exactly one hello on the new socket.
// The bearer token never reaches a log line.
//
// The socket itself comes from the voice module (modules/voice), loaded on the first connect();
// when it cannot be loaded, that connect() fails as a failed open does.

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vorlo {

namespace platform {
class LazyModule;
}

enum class XiaozhiEventType { Connected, Disconnected, Message, Error, BinaryMessage };

struct XiaozhiEvent {
    XiaozhiEventType type;
    QVariant data; // QString for message and error, QByteArray for binaryMessage
};

class XiaozhiWebSocketManager : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void(const XiaozhiEvent &)>;
    static constexpr int kHelloDelayMs = 200;
    static constexpr std::chrono::milliseconds kUpgradeTimeLimit{30000};
    static constexpr std::chrono::milliseconds kCloseTimeLimit{5000};

    // defaultToken is used when connect() is given an empty one.
    XiaozhiWebSocketManager(QString deviceId, QString clientId, QString defaultToken, QObject *parent = nullptr);
    // With the voice module taken from voice instead of voiceModule().
    XiaozhiWebSocketManager(QString deviceId, QString clientId, QString defaultToken, platform::LazyModule &voice,
                            QObject *parent = nullptr);
    ~XiaozhiWebSocketManager() override;

    void addListener(Listener listener) { listeners_.push_back(std::move(listener)); }

    QFuture<void> connect(const QString &url, const QString &token);
    void sendMessage(const QString &text);
    void sendMessage(const QByteArray &bytes);
    QFuture<void> disconnect();

    bool hasOpenChannel() const;
    const QString &deviceId() const { return deviceId_; }
    const QString &clientId() const { return clientId_; }

    // The hello as sent: keys in the protocol's order.
    static QByteArray helloMessage();

    // The app's one voice module.
    static platform::LazyModule &voiceModule();

private:
    struct Link;
    void dispatch(const XiaozhiEvent &event);
    void end(const std::shared_ptr<Link> &link, const QString &why);
    QFuture<void> doDisconnect();

    QString deviceId_;
    QString clientId_;
    QString defaultToken_;
    platform::LazyModule &voice_;
    std::vector<Listener> listeners_;
    std::shared_ptr<Link> link_;
    // Frames sent before the hello wait for it, so the hello is always the first frame.
    QList<QVariant> beforeHello_;
    QFuture<void> closing_;
    QTimer hello_;
};

} // namespace vorlo
