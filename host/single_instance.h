#pragma once
// One running host per user. The first start listens on a local socket; a later start hands
// its launch request (quick action, URL) to it and leaves. A socket left behind by a host
// that crashed answers nobody and is replaced, so it never blocks a start.
//
// The socket lives in the user's private runtime folder (XDG_RUNTIME_DIR, 0700), where no other
// user can put one. Both ends still check that the peer runs as the same user: a request is
// never handed to, nor taken from, anybody else. A socket held by another user is left alone
// and this host starts on its own (as primary, without a socket).
//
// Wire form, one exchange per connection: the request as one line of compact JSON
// ({"quickAction": text|null, "url": text|null}), answered by the line "ok" or "error".
// A peer gets kPeerTimeoutMs to send its line and at most kMaxPeers are served at once, so
// connections that send nothing never pile up.

#include "host/host_options.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace vorlo::host {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Undecided, Primary, Forwarded, Failed };
    Q_ENUM(Role)

    // A name without a slash lives in the temporary folder; a path is used as it is.
    explicit SingleInstance(QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // "<runtime folder>/vorlo-host.sock", or VORLO_INSTANCE_NAME when set; empty when there is
    // no private runtime folder (the host then starts on its own).
    static QString defaultName();
    // Whether folder is owned by this user and closed to everybody else.
    static bool isPrivateFolder(const QString &folder);
    // The user a peer must run as; tests play another user with it.
    void setExpectedUid(uint uid) { expectedUid_ = uid; }
    // The user at the other end of a connected socket; none when it cannot be told.
    static std::optional<uint> peerUid(const QLocalSocket &socket);

    // Finds out whether another host runs; resolved() follows, always at a later turn of the loop.
    void start(const LaunchRequest &request);
    Role role() const { return role_; }
    QString errorString() const { return error_; }
    QString name() const { return name_; }
    // How long a running host may take to acknowledge a forwarded request.
    void setAnswerTimeout(int ms) { answerTimeoutMs_ = ms; }
    // How long the primary waits for a connected peer's line (tests shorten it).
    void setPeerTimeout(int ms) { peerTimeoutMs_ = ms; }
    // Connections the primary is serving now.
    int openPeers() const { return openPeers_; }

    static constexpr int kMaxMessageBytes = 64 * 1024;
    static constexpr int kPeerTimeoutMs = 3000;
    static constexpr int kMaxPeers = 16;

signals:
    void resolved(vorlo::host::SingleInstance::Role role);
    // On the primary: a later start asked for this.
    void launchRequested(const vorlo::host::LaunchRequest &request);

private:
    void connectToRunning();
    void onSocketError(QLocalSocket::LocalSocketError error);
    void onClientReadyRead();
    void becomePrimary();
    void onNewConnection();
    void readPeer(QLocalSocket *peer);
    void resolve(Role role, const QString &error = {});

    QString name_;
    Role role_ = Role::Undecided;
    QString error_;
    QByteArray payload_;
    QByteArray answer_;
    int answerTimeoutMs_ = 5000;
    int peerTimeoutMs_ = kPeerTimeoutMs;
    int openPeers_ = 0;
    bool loggedFull_ = false;
    uint expectedUid_;
    bool retried_ = false;
    QPointer<QLocalSocket> client_;
    QPointer<QLocalServer> server_;
    QTimer answerTimer_;
};

} // namespace vorlo::host
