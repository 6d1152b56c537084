/*
 * Decides whether this process becomes the host or hands its launch to one that already runs.
 * start() first connects as a client; when nobody listens, becomePrimary() listens on the same
 * name, and if that fails it goes back to connecting once. Each outcome ends in resolve(), which
 * fixes the role and signals it later. On the primary, a new connection passes the user check and
 * the peer limit and gets a deadline before readPeer() collects its line, answers it and emits
 * launchRequested.
 */
#include "host/single_instance.h"

#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlo::host {

using platform::debugLog;

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent), name_(std::move(name)), expectedUid_(::getuid())
{
    answerTimer_.setSingleShot(true);
    // Started only once the request is written. A timeout that fires after the role is fixed
    // changes nothing, because resolve() ignores it.
    connect(&answerTimer_, &QTimer::timeout, this,
            [this] { resolve(Role::Failed, QStringLiteral("The running Vorlo did not answer.")); });
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close(); // removes the socket file, so the next start becomes primary at once
}

QString SingleInstance::defaultName()
{
    QString env = qEnvironmentVariable("VORLO_INSTANCE_NAME");
    if (!env.isEmpty())
        return env;
    // Qt checks the folder's owner and mode and makes a private one when the session has none.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The empty name makes start() take its path without a socket.
    if (runtime.isEmpty() || !isPrivateFolder(runtime))
        return {};
    return QDir(runtime).filePath(QStringLiteral("vorlo-host.sock"));
}

bool SingleInstance::isPrivateFolder(const QString &folder)
{
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link to a folder is refused as not being a
    // directory.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    // The mask 077 covers all rights of group and others: mode 0700 leaves 0 and passes, 0750
    // leaves 050 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

std::optional<uint> SingleInstance::peerUid(const QLocalSocket &socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return std::nullopt;
    struct ucred cred {};
    socklen_t length = sizeof cred;
    // The kernel supplies these credentials, not the peer's messages. The length is checked
    // because a field left unfilled would keep its initial 0, which is root's uid.
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return std::nullopt;
    return uint(cred.uid);
}

void SingleInstance::start(const LaunchRequest &request)
{
    if (role_ != Role::Undecided || client_ || server_)
        return;
    // JSON escapes line breaks inside strings, so the newline added here is the only one and marks
    // the end of the request.
    payload_ = QByteArray::fromStdString(request.toJson().dump()) + '\n';
    if (name_.isEmpty()) {
        // No private runtime folder: no socket anybody else could reach either.
        QMetaObject::invokeMethod(
            this,
            [this] {
                debugLog(QStringLiteral("[Host] No private runtime folder; starting without the instance socket"));
                resolve(Role::Primary);
            },
            Qt::QueuedConnection);
        return;
    }
    connectToRunning();
}

void SingleInstance::connectToRunning()
{
    auto *socket = new QLocalSocket(this);
    // Set before connecting, since onSocketError() may run inside connectToServer() and does
    // nothing while client_ is null.
    client_ = socket;
    connect(socket, &QLocalSocket::connected, this, [this, socket] {
        // An unknown user counts as a stranger too: an empty optional never equals a uid.
        if (peerUid(*socket) != expectedUid_) {
            // Somebody else's socket under our name: it gets nothing, and this host starts alone.
            client_ = nullptr;
            // client_ is already null, so whatever abort() signals is ignored by both handlers.
            socket->abort();
            socket->deleteLater();
            debugLog(QStringLiteral("[Host] The instance socket belongs to another user; starting without it"));
            QMetaObject::invokeMethod(
                this, [this] { resolve(Role::Primary); }, Qt::QueuedConnection);
            return;
        }
        socket->write(payload_);
        answerTimer_.start(answerTimeoutMs_);
    });
    connect(socket, &QLocalSocket::readyRead, this, &SingleInstance::onClientReadyRead);
    connect(socket, &QLocalSocket::errorOccurred, this, &SingleInstance::onSocketError);
    // Errors may be reported from inside this call; the handlers defer their outcome.
    socket->connectToServer(name_);
}

void SingleInstance::onSocketError(QLocalSocket::LocalSocketError error)
{
    QLocalSocket *socket = client_;
    if (!socket || role_ != Role::Undecided)
        return;
    const bool nobodyListens = error == QLocalSocket::ServerNotFoundError
        || error == QLocalSocket::ConnectionRefusedError;
    // Either there is no socket or nothing listens behind it, so this host takes over. The socket
    // is deleted later because it is still emitting the signal being handled.
    if (nobodyListens && socket->state() != QLocalSocket::ConnectedState) {
        client_ = nullptr;
        socket->deleteLater();
        becomePrimary();
        return;
    }
    // The answer may sit unread behind the closing of the connection.
    if (socket->bytesAvailable() > 0) {
        onClientReadyRead();
        // An incomplete answer, such as "ok" without its newline, leaves the role undecided and
        // goes on to the failure below.
        if (role_ != Role::Undecided)
            return;
    }
    // The peer went away before it answered (or another socket error).
    answerTimer_.stop();
    resolve(Role::Failed,
            QStringLiteral("Could not hand the launch to the running Vorlo: %1").arg(socket->errorString()));
}

void SingleInstance::onClientReadyRead()
{
    if (!client_ || role_ != Role::Undecided)
        return;
    // The answer may come in pieces, "o" and then "k\n", so it is gathered until a newline shows
    // up.
    answer_ += client_->readAll();
    const qsizetype newline = answer_.indexOf('\n');
    if (newline < 0) {
        // Bounds what a peer can make us keep: 64 bytes without a newline still wait, 65 fail at
        // once.
        if (answer_.size() > 64)
            resolve(Role::Failed, QStringLiteral("The running Vorlo gave an unreadable answer."));
        return;
    }
    answerTimer_.stop();
    const QByteArray line = answer_.left(newline).trimmed();
    client_->disconnectFromServer();
    if (line == "ok")
        resolve(Role::Forwarded);
    else
        resolve(Role::Failed, QStringLiteral("The running Vorlo refused the launch."));
}

void SingleInstance::becomePrimary()
{
    auto *server = new QLocalServer(this);
    // Has to come before listen(), which creates the socket file with these rights.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name_)) {
        // Nobody answered, so what is left under the name is a dead host's socket.
        QLocalServer::removeServer(name_);
        if (!server->listen(name_)) {
            // Copied before the server that holds the text is deleted.
            const QString why = server->errorString();
            delete server;
            // Another host may have started in between: try handing over once more.
            if (!retried_) {
                // When two hosts start together, the loser connects to the winner and forwards its
                // launch. The flag allows this once, so becomePrimary() and connectToRunning()
                // cannot call each other forever.
                retried_ = true;
                connectToRunning();
                return;
            }
            resolve(Role::Failed, QStringLiteral("Could not listen on %1: %2").arg(name_, why));
            return;
        }
        debugLog(QStringLiteral("[Host] Replaced a stale instance socket"));
    }
    server_ = server;
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    resolve(Role::Primary);
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *peer = server_ ? server_->nextPendingConnection() : nullptr) {
        // Until now the server's child; from here on the socket belongs to this object unless it
        // deletes itself sooner.
        peer->setParent(this);
        if (peerUid(*peer) != expectedUid_) {
            debugLog(QStringLiteral("[Host] Ignored a launch message from another user"));
            peer->abort();
            peer->deleteLater();
            continue;
        }
        if (openPeers_ >= kMaxPeers) {
            // Only the first refusal of a full spell is logged; the flag falls once a slot is free
            // again.
            if (!std::exchange(loggedFull_, true))
                debugLog(QStringLiteral("[Host] Too many open launch connections; refusing new ones until some end"));
            peer->abort();
            peer->deleteLater();
            continue;
        }
        ++openPeers_;
        // Counting down on destruction, not on disconnect, gives the slot back exactly once
        // whichever way the peer ends.
        connect(peer, &QObject::destroyed, this, [this] {
            --openPeers_;
            if (openPeers_ < kMaxPeers)
                loggedFull_ = false;
        });
        // A peer that has not sent its line in time is dropped.
        auto *deadline = new QTimer(peer);
        // A child of the peer, so it goes with it. Nothing stops or restarts it, so it also ends a
        // peer that keeps sending bytes but never completes its line.
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, peer, [peer] {
            debugLog(QStringLiteral("[Host] Dropped a launch connection that sent nothing in time"));
            peer->abort();
            peer->deleteLater();
        });
        deadline->start(peerTimeoutMs_);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readPeer(peer); });
        // Data may have arrived before readyRead was connected. The disconnected handler must be
        // in place by now, since this call can already answer and close.
        readPeer(peer);
    }
}

void SingleInstance::readPeer(QLocalSocket *peer)
{
    // Bytes of the request so far, kept on the socket until its line is complete.
    QByteArray buffer = peer->property("vorloBuffer").toByteArray() + peer->readAll();
    const qsizetype newline = buffer.indexOf('\n');
    if (newline < 0) {
        // Up to 65536 bytes may wait for their newline; one more is refused.
        if (buffer.size() > kMaxMessageBytes) {
            debugLog(QStringLiteral("[Host] Ignored an oversized launch message"));
            peer->write("error\n");
            peer->disconnectFromServer();
            peer->setProperty("vorloBuffer", QByteArray());
            return;
        }
        peer->setProperty("vorloBuffer", buffer);
        return;
    }
    // Whatever follows the first newline is dropped with the buffer, as a connection carries one
    // request.
    peer->setProperty("vorloBuffer", QByteArray());
    const platform::Json json =
        platform::readOutsideJson(buffer.left(newline), platform::JsonSource::socketMessage).value;
    const auto request = LaunchRequest::fromJson(json);
    if (!request) {
        debugLog(QStringLiteral("[Host] Ignored a malformed launch message"));
        peer->write("error\n");
        peer->disconnectFromServer();
        return;
    }
    // Says that the request was understood, not that it was carried out. disconnectFromServer()
    // still sends the pending bytes before it closes.
    peer->write("ok\n");
    peer->disconnectFromServer();
    emit launchRequested(*request);
}

void SingleInstance::resolve(Role role, const QString &error)
{
    // The first outcome wins; a late timeout or socket error cannot overturn it.
    if (role_ != Role::Undecided)
        return;
    role_ = role;
    error_ = error;
    // role() is right from now on, but the signal waits for the event loop, so a caller can still
    // connect to it after start(). With this as context, nothing is emitted once the object is
    // gone.
    QTimer::singleShot(0, this, [this, role] { emit resolved(role); });
}

} // namespace vorlo::host
