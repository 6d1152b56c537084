#pragma once
// StandInServer: a small HTTP/1.1 server on 127.0.0.1 for the local stand-in services. Routes
// are registered by method and exact path; each service (chat completions, and later the
// account server, the morning digest, the voice server) adds its own routes to one server, so
// one port serves them all. A handler answers at once, later, or never (a stalled reply), and
// every request is recorded for the tests to inspect.
//
// Every answer carries "Connection: close"; a request whose body is sent in chunks is refused
// with 411. A request that asks for a WebSocket upgrade goes, untouched, to the upgrade handler
// when one is set (e.g. QWebSocketServer::handleConnection).

#include <QByteArray>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <memory>

namespace vorlo::testing {

struct HttpRequest {
    QByteArray method;
    QString path; // without the query
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// The pending answer to one request. Copies refer to the same request; the first answer wins.
class HttpResponder {
public:
    HttpResponder() = default;
    explicit HttpResponder(QTcpSocket *socket) : socket_(socket) {}

    void respond(int status, const QByteArray &body, const QByteArray &contentType = "application/json",
                 const QList<std::pair<QByteArray, QByteArray>> &extraHeaders = {});
    void respondJson(int status, const QByteArray &json) { respond(status, json, "application/json"); }
    // Announces no length: the body ends when the connection closes.
    void respondUnsized(int status, const QByteArray &body, const QByteArray &contentType = "application/json");
    // Answers after delayMs of the event loop (0: at the next turn).
    void respondLater(int delayMs, int status, const QByteArray &body,
                      const QByteArray &contentType = "application/json");
    // Sends the head at once and then the body one byte every intervalMs: a reply that is
    // always moving but takes long to complete.
    void respondTrickled(int intervalMs, int status, const QByteArray &body,
                         const QByteArray &contentType = "application/json");
    // Never answers; the connection stays open until the client gives up.
    void stall() {}
    bool isOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

private:
    QPointer<QTcpSocket> socket_;
};

using RouteHandler = std::function<void(const HttpRequest &request, HttpResponder responder)>;

class StandInServer : public QObject {
    Q_OBJECT
public:
    explicit StandInServer(QObject *parent = nullptr);
    ~StandInServer() override;

    // Listens on 127.0.0.1 (or another loopback address, to play a second host); port 0 picks
    // a free one.
    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const;
    // "http://<address>:<port>" followed by path.
    QString url(const QString &path = QString()) const;

    // path: exact, or a prefix when it ends in "*" ("/item/*"); the first route added wins.
    void addRoute(const QByteArray &method, const QString &path, RouteHandler handler);
    // Takes over sockets whose request asks for "Upgrade: websocket"; the request bytes are
    // still unread on the socket.
    void setUpgradeHandler(std::function<void(QTcpSocket *socket)> handler);

    // Every request received, in order (upgrades excluded).
    const QList<HttpRequest> &requests() const { return requests_; }
    QList<HttpRequest> requestsTo(const QString &path) const;
    void clearRequests() { requests_.clear(); }

signals:
    void requestReceived(const QString &path);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);

    struct Route {
        QByteArray method;
        QString path;
        RouteHandler handler;
    };
    QTcpServer server_;
    QList<Route> routes_;
    std::function<void(QTcpSocket *)> upgradeHandler_;
    QList<HttpRequest> requests_;
};

// Runs the event loop until the future has finished or timeoutMs have passed (a safety net,
// not a measured time); true when it finished. Unlike QTest::qWaitFor this wakes up at once.
template <class T>
bool waitForFinished(const QFuture<T> &future, int timeoutMs = 20000)
{
    if (future.isFinished())
        return true;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    return future.isFinished();
}

} // namespace vorlo::testing
