/*
 * Answers HTTP/1.1 on plain Qt sockets, one request per connection, from the event loop. Incoming
 * bytes gather until the head and the announced body are complete; the request is then recorded,
 * signalled and passed to the first matching route with a responder for its socket. Progress is
 * kept in dynamic properties of the socket itself, so copies of a responder agree on whether it
 * has been answered. Upgrade requests leave this path before their bytes are consumed.
 */
#include "standin_server.h"

#include <QTimer>
#include <QUrl>

namespace vorlo::testing {

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Bytes received on a connection until its request is complete.
const char *kBufferProperty = "vorloStandInBuffer";
const char *kDoneProperty = "vorloStandInDone";

} // namespace

void HttpResponder::respond(int status, const QByteArray &body, const QByteArray &contentType,
                            const QList<std::pair<QByteArray, QByteArray>> &extraHeaders)
{
    // The flag sits on the socket, not in the responder, so a copy held by a timer sees an answer
    // given through another copy. Once the socket is deleted the pointer is null and a late answer
    // does nothing.
    if (!socket_ || socket_->property("vorloStandInAnswered").toBool())
        return;
    socket_->setProperty("vorloStandInAnswered", true);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (!contentType.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    for (const auto &[name, value] : extraHeaders)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    socket_->write(out);
    socket_->disconnectFromHost(); // after the bytes are written
}

void HttpResponder::respondUnsized(int status, const QByteArray &body, const QByteArray &contentType)
{
    if (!socket_ || socket_->property("vorloStandInAnswered").toBool())
        return;
    socket_->setProperty("vorloStandInAnswered", true);
    socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Type: " + contentType
                   + "\r\nConnection: close\r\n\r\n" + body);
    socket_->disconnectFromHost();
}

void HttpResponder::respondLater(int delayMs, int status, const QByteArray &body, const QByteArray &contentType)
{
    if (!socket_)
        return;
    // The answered flag stays unset until the timer fires, so a respond() made in the meantime
    // wins. The lambda owns a copy because this responder may be gone by then; the socket as
    // context drops the call if it is destroyed first.
    HttpResponder self = *this;
    QTimer::singleShot(delayMs, socket_.data(),
                       [self, status, body, contentType]() mutable { self.respond(status, body, contentType); });
}

void HttpResponder::respondTrickled(int intervalMs, int status, const QByteArray &body, const QByteArray &contentType)
{
    if (!socket_ || socket_->property("vorloStandInAnswered").toBool())
        return;
    // Claimed before the head goes out, so no second answer can land among the trickled bytes.
    socket_->setProperty("vorloStandInAnswered", true);
    socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\nContent-Type: " + contentType
                   + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
    auto *timer = new QTimer(socket_.data());
    auto sent = std::make_shared<qsizetype>(0);
    QPointer<QTcpSocket> socket = socket_;
    QObject::connect(timer, &QTimer::timeout, socket_.data(), [socket, timer, sent, body] {
        if (!socket)
            return;
        socket->write(body.mid(*sent, 1));
        // A three-byte body at 100 ms closes on the third tick, after about 300 ms. An empty body
        // writes nothing on the first tick and closes there, as 1 >= 0.
        if (++*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(intervalMs);
}

StandInServer::StandInServer(QObject *parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &StandInServer::onNewConnection);
}

StandInServer::~StandInServer() = default;

bool StandInServer::listen(quint16 port, const QHostAddress &address) { return server_.listen(address, port); }
quint16 StandInServer::port() const { return server_.serverPort(); }

QString StandInServer::url(const QString &path) const
{
    // Needs a successful listen(), since address and port come from the bound socket. path goes in
    // last, so a "%20" in it is not taken for a placeholder.
    return QStringLiteral("http://%1:%2%3").arg(server_.serverAddress().toString()).arg(port()).arg(path);
}

void StandInServer::addRoute(const QByteArray &method, const QString &path, RouteHandler handler)
{
    routes_.append({method.toUpper(), path, std::move(handler)});
}

void StandInServer::setUpgradeHandler(std::function<void(QTcpSocket *)> handler)
{
    upgradeHandler_ = std::move(handler);
}

QList<HttpRequest> StandInServer::requestsTo(const QString &path) const
{
    QList<HttpRequest> out;
    for (const HttpRequest &r : requests_)
        if (r.path == path)
            out.append(r);
    return out;
}

void StandInServer::onNewConnection()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Bytes that came before the connect above may raise no further signal, so they are
        // handled here.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void StandInServer::onReadyRead(QTcpSocket *socket)
{
    if (socket->property(kDoneProperty).toBool()) {
        socket->readAll(); // one request per connection
        return;
    }
    // Peek first: an upgrade request must reach its handler unread.
    const QByteArray seen = socket->property(kBufferProperty).toByteArray() + socket->peek(socket->bytesAvailable());
    const qsizetype headerEnd = seen.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = seen.left(headerEnd).split('\n');
    HttpRequest request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0).toUpper();
    const QUrl target(QString::fromUtf8(requestLine.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    if (upgradeHandler_ && request.header("upgrade").toLower() == "websocket") {
        socket->setProperty(kDoneProperty, true);
        // Drops the readyRead connection so onReadyRead cannot consume the handler's data. The
        // deleteLater connection has the socket as its receiver and stays, so a handler that keeps
        // the socket must deal with it.
        socket->disconnect(this);
        upgradeHandler_(socket);
        return;
    }
    if (request.header("transfer-encoding").toLower().contains("chunked")) {
        socket->setProperty(kDoneProperty, true);
        socket->readAll();
        HttpResponder(socket).respond(411, "chunked request bodies are not supported", "text/plain");
        return;
    }
    // A missing or unreadable length gives 0, so a GET without a body is complete at its head.
    // With headerEnd 96 and a length of 20, 120 bytes are needed; 110 would wait.
    const qsizetype length = request.header("content-length").toLongLong();
    if (seen.size() < headerEnd + 4 + length) {
        // Keep what arrived; wait for the rest of the body.
        socket->setProperty(kBufferProperty, seen);
        // seen is already saved in full; bytes left on the socket would be counted twice at the
        // next peek.
        socket->readAll();
        return;
    }
    socket->setProperty(kDoneProperty, true);
    socket->readAll();
    socket->setProperty(kBufferProperty, QVariant());
    request.body = seen.mid(headerEnd + 4, length);
    // Recorded before the signal and the handler, so both find it in requests(); requests that end
    // in 404 or 405 are recorded too.
    requests_.append(request);
    emit requestReceived(request.path);

    // A path ending in "*" takes every path that begins with the rest.
    const auto matches = [&](const QString &path) {
        return path == request.path || (path.endsWith(u'*') && request.path.startsWith(QStringView(path).chopped(1)));
    };
    for (const Route &route : routes_) {
        if (matches(route.path) && route.method == request.method) {
            // The request is a local, so a handler that answers later must copy what it needs from
            // it.
            route.handler(request, HttpResponder(socket));
            return;
        }
    }
    const bool pathKnown = std::any_of(routes_.begin(), routes_.end(), [&](const Route &r) { return matches(r.path); });
    HttpResponder(socket).respond(pathKnown ? 405 : 404, R"({"error":{"message":"no such route"}})");
}

} // namespace vorlo::testing
