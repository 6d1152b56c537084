/*
 * Carries one WebSocket at a time through opening, the hello, traffic and closing. connect()
 * builds a Link for each attempt and suspends on its settled promise, while the socket's
 * callbacks, two time limits and doDisconnect() drive that Link onwards. However a connection
 * finishes, it goes through end(), which picks the event to report, frees the socket and finishes
 * the promises that connect() and disconnect() wait on. The hello timer doubles as the switch for
 * queueing: while it runs, outgoing frames go to beforeHello_, and its timeout sends the hello and
 * then the queue.
 */
#include "app/core/network/xiaozhi_websocket_manager.h"

#include "app/core/network/voice_wire.h"
#include "app/core/utils/co_future.h"
#include "modules/voice/voice_module.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"
#include "platform/kit/lazy_module.h"

#include <QNetworkRequest>
#include <QPromise>
#include <QUrl>

namespace vorlo {

using platform::debugLog;

namespace {
void log(const QString &line) { debugLog(QStringLiteral("XiaozhiWebSocketManager: ") + line); }
QString now() { return platform::Clock::now().toString(Qt::ISODateWithMs); }
// Text from the server or the network layer, as a log line may carry it: cut short, masked.
QString shown(const QString &text) { return platform::logExcerpt(text, 200); }
} // namespace

// A function-local static, so the module object is built at first use and then shared by every
// manager made without a module of its own.
platform::LazyModule &XiaozhiWebSocketManager::voiceModule()
{
    static platform::LazyModule module("voice", voice::kVoiceModuleAbi);
    return module;
}

// The state of one connection attempt, from connect() to end(). A new attempt gets a new Link, so
// a late callback or timer of an old socket finds its own ended Link and leaves the current one
// alone.
struct XiaozhiWebSocketManager::Link {
    Link()
    {
        // Started at once, so both futures count as running until someone finishes them.
        settled.start();
        closed.start();
    }
    std::unique_ptr<voice::WebSocketClient> socket; // until the link ended
    bool open = false;
    bool ended = false;
    // Set by doDisconnect(); it keeps end() from reporting an error for an attempt that was
    // cancelled before it opened.
    bool closedByUs = false;
    QPromise<void> settled; // open, or ended before it opened
    QPromise<void> closed;  // ended
    QTimer upgradeLimit;
    QTimer closeLimit;
};

XiaozhiWebSocketManager::XiaozhiWebSocketManager(QString deviceId, QString clientId, QString defaultToken,
                                                 QObject *parent)
    : XiaozhiWebSocketManager(std::move(deviceId), std::move(clientId), std::move(defaultToken), voiceModule(), parent)
{}

XiaozhiWebSocketManager::XiaozhiWebSocketManager(QString deviceId, QString clientId, QString defaultToken,
                                                 platform::LazyModule &voice, QObject *parent)
    : QObject(parent), deviceId_(std::move(deviceId)), clientId_(std::move(clientId)),
      defaultToken_(std::move(defaultToken)), voice_(voice)
{
    // Single shot: one hello for each accepted upgrade. The timer is already inactive when its
    // timeout runs, so sendMessage() writes straight to the socket from then on.
    hello_.setSingleShot(true);
    QObject::connect(&hello_, &QTimer::timeout, this, [this] {
        const QByteArray hello = helloMessage();
        log(QStringLiteral("发送标准握手包: ") + shown(QString::fromUtf8(hello)));
        if (!hasOpenChannel())
            return;
        link_->socket->sendText(QString::fromUtf8(hello));
        // Taken out of the member before sending, which leaves the queue empty for the next
        // connection.
        const QList<QVariant> waiting = std::exchange(beforeHello_, {});
        for (const QVariant &frame : waiting) {
            // The variant's type keeps the frame kind: sendMessage() queues a QByteArray for a
            // binary frame and a QString for a text one.
            if (frame.typeId() == QMetaType::QByteArray)
                link_->socket->sendBinary(frame.toByteArray());
            else
                link_->socket->sendText(frame.toString());
        }
    });
}

XiaozhiWebSocketManager::~XiaozhiWebSocketManager()
{
    // A destructor cannot wait for the close handshake, so the socket is aborted.
    hello_.stop();
    if (link_ && link_->socket)
        link_->socket->abort();
}

QByteArray XiaozhiWebSocketManager::helloMessage()
{
    VoiceJson hello = VoiceJson::object();
    hello["type"] = "hello";
    hello["version"] = 1;
    hello["features"] = {{"mcp", true}};
    hello["transport"] = "websocket";
    VoiceJson audio = VoiceJson::object();
    audio["format"] = "opus";
    audio["sample_rate"] = 16000;
    audio["channels"] = 1;
    audio["frame_duration"] = 60;
    hello["audio_params"] = audio;
    return QByteArray::fromStdString(hello.dump());
}

// True from the accepted upgrade until end(), which includes the time a close handshake is still
// under way.
bool XiaozhiWebSocketManager::hasOpenChannel() const { return link_ && link_->open; }

void XiaozhiWebSocketManager::dispatch(const XiaozhiEvent &event)
{
    // Iterates over a copy, because a listener may add another while it handles the event; the new
    // one hears from the next event on.
    const std::vector<Listener> listeners = listeners_;
    for (const Listener &l : listeners)
        l(event);
}

QFuture<void> XiaozhiWebSocketManager::connect(const QString &urlIn, const QString &tokenIn)
{
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the caller's value may be gone after a wait
    const QString url = urlIn;
    const QString token = tokenIn;
    // A default-constructed QFuture counts as finished, so the first connect() passes straight
    // through.
    if (!closing_.isFinished())
        co_await co::on(closing_, this);
    // No close was pending, but a link is still open or opening: it is ended before a new one is
    // made.
    if (link_)
        co_await co::on(disconnect(), this);

    log(QStringLiteral("正在建立连接: ") + platform::logUrl(url));
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"ws" && scheme != u"wss")) {
        const QString why = QStringLiteral("无效的 WebSocket 地址: ") + platform::logUrl(url);
        log(QStringLiteral("连接创建失败: ") + shown(why));
        dispatch({XiaozhiEventType::Error, why});
        co_return;
    }
    const QString bearer = token.isEmpty() ? defaultToken_ : token;
    if (bearer.isEmpty()) {
        const QString why = QStringLiteral("未配置 WebSocket 令牌 (VORLO_VOICE_TOKEN)");
        log(QStringLiteral("连接创建失败: ") + shown(why));
        dispatch({XiaozhiEventType::Error, why});
        co_return;
    }
    QNetworkRequest request = makeVoiceRequest(parsed);
    request.setRawHeader("device-id", deviceId_.toUtf8());
    request.setRawHeader("client-id", clientId_.toUtf8());
    request.setRawHeader("protocol-version", "1");
    request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    log(QStringLiteral(
            "[%1] 连接尝试, headers: device-id: %2, client-id: %3, protocol-version: 1, Authorization: (hidden)")
            .arg(now(), shown(deviceId_), shown(clientId_)));

    auto *voice = voice_.api<voice::VoiceModule>();
    if (!voice) {
        // Our own sentence (the module's file and the loader's reason): logged whole.
        const QString why = QStringLiteral("语音模块不可用: ") + voice_.error();
        log(QStringLiteral("连接创建失败: ") + why);
        dispatch({XiaozhiEventType::Error, why});
        co_return;
    }

    auto link = std::make_shared<Link>();
    // The callbacks go to the socket, which the Link owns; capturing the Link strongly would make
    // a cycle that keeps both alive.
    std::weak_ptr<Link> weak = link;
    voice::WebSocketCallbacks callbacks;
    callbacks.connected = [this, weak] {
        auto l = weak.lock();
        if (!l || l->ended)
            return;
        l->upgradeLimit.stop();
        l->open = true;
        log(QStringLiteral("使用headers方式连接WebSocket成功"));
        dispatch({XiaozhiEventType::Connected, {}});
        // A listener may have disconnected while it handled the event; the hello is armed only if
        // this is still the current link.
        if (link_ == l)
            hello_.start(kHelloDelayMs);
        // Finished after the dispatch, so connect() resumes once the listeners have heard the
        // outcome.
        l->settled.finish();
    };
    callbacks.text = [this, weak](const QString &text) {
        auto l = weak.lock();
        if (!l || !l->open || l->ended)
            return;
        log(QStringLiteral("[%1] 收到文本消息: ").arg(now()) + shown(text));
        dispatch({XiaozhiEventType::Message, text});
    };
    callbacks.binary = [this, weak](const QByteArray &bytes) {
        auto l = weak.lock();
        if (!l || !l->open || l->ended)
            return;
        dispatch({XiaozhiEventType::BinaryMessage, bytes});
    };
    // An error may be followed by a closed callback for the same socket; the first to reach end()
    // decides the reason and the second does nothing.
    callbacks.error = [this, weak](const QString &why) {
        if (auto l = weak.lock())
            end(l, why);
    };
    callbacks.closed = [this, weak] {
        if (auto l = weak.lock())
            end(l, QStringLiteral("连接已关闭"));
    };
    // Both caps: a frame that announces more is refused (close 1009) before any of it is held.
    link->socket = voice->createWebSocket(std::move(callbacks), platform::JsonSource::webSocketFrame.maxBytes);
    link->upgradeLimit.setSingleShot(true);
    QObject::connect(&link->upgradeLimit, &QTimer::timeout, this, [this, weak] {
        // The local strong pointer keeps the Link alive while end() drops link_.
        if (auto l = weak.lock()) {
            l->socket->abort();
            end(l, QStringLiteral("WebSocket 握手超时"));
        }
    });
    link->closeLimit.setSingleShot(true);
    QObject::connect(&link->closeLimit, &QTimer::timeout, this, [this, weak] {
        if (auto l = weak.lock()) {
            l->socket->abort();
            end(l, QStringLiteral("关闭超时"));
        }
    });
    // link_ and the time limit are set before open(), so a callback that fires inside open()
    // already finds the current link and can stop the timer. If that ends the link at once,
    // settled is finished and the wait below returns directly.
    link_ = link;
    link->upgradeLimit.start(int(kUpgradeTimeLimit.count()));
    link->socket->open(request);
    co_await co::on(link->settled.future(), this);
}

// The single exit of a link; only the first call has an effect. An open link reports Disconnected,
// one that never opened reports Error with the reason, and one cancelled by disconnect() before it
// opened reports nothing. For example, an upgrade that takes 30 s is ended by the time limit with
// an Error, and a closed callback after it returns at the first check.
void XiaozhiWebSocketManager::end(const std::shared_ptr<Link> &link, const QString &why)
{
    if (link->ended)
        return;
    link->ended = true;
    link->upgradeLimit.stop();
    link->closeLimit.stop();
    const bool wasOpen = link->open;
    link->open = false;
    // Only the current link may clear these: the hello timer and queue belong to the manager, not
    // to the Link. It is done before the dispatch, so listeners already see no open channel.
    if (link_ == link) {
        link_.reset();
        hello_.stop();
        beforeHello_.clear();
    }
    if (wasOpen) {
        // The code and reason are read here because the socket is destroyed further down.
        log(QStringLiteral("WebSocket 断开 - Code: %1, Reason: %2")
                .arg(link->socket->closeCode())
                .arg(shown(link->socket->closeReason())));
        dispatch({XiaozhiEventType::Disconnected, {}});
    } else if (!link->closedByUs) {
        log(QStringLiteral("链路错误: ") + shown(why));
        dispatch({XiaozhiEventType::Error, why});
    }
    // This may run inside one of the client's callbacks; the client allows it.
    link->socket.reset();
    // Already finished if the link had opened; otherwise this releases the connect() still waiting
    // for the upgrade.
    if (!link->settled.future().isFinished())
        link->settled.finish();
    link->closed.finish();
}

// Without an open channel the text is dropped with neither an event nor a log line.
void XiaozhiWebSocketManager::sendMessage(const QString &text)
{
    if (!hasOpenChannel())
        return;
    if (hello_.isActive())
        beforeHello_.append(text);
    else
        link_->socket->sendText(text);
}

// Shares the queue with the text overload, so waiting text and binary frames keep their common
// order.
void XiaozhiWebSocketManager::sendMessage(const QByteArray &bytes)
{
    if (!hasOpenChannel())
        return;
    if (hello_.isActive())
        beforeHello_.append(bytes);
    else
        link_->socket->sendBinary(bytes);
}

QFuture<void> XiaozhiWebSocketManager::disconnect()
{
    hello_.stop();
    beforeHello_.clear();
    // Kept as a member so that a later connect() can wait for this close even if the caller
    // ignored the returned future.
    closing_ = doDisconnect();
    return closing_;
}

QFuture<void> XiaozhiWebSocketManager::doDisconnect()
{
    // A strong copy, since end() resets link_ while this coroutine still waits on the link's
    // closed promise.
    const std::shared_ptr<Link> link = link_;
    if (!link || link->ended)
        co_return;
    link->closedByUs = true;
    // An open link gets a close handshake and the closed callback ends it; if none comes within 5
    // s, closeLimit aborts. A link still opening has nothing to shake hands over, so it is ended
    // on the spot, which also lets its waiting connect() finish.
    if (link->open) {
        link->socket->close(1000);
        link->closeLimit.start(int(kCloseTimeLimit.count()));
    } else {
        link->socket->abort();
        end(link, QStringLiteral("连接已取消"));
    }
    co_await co::on(link->closed.future(), this);
}

} // namespace vorlo
