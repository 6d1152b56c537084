#pragma once
// OutsideNetwork: the network access every outside HTTP request of the app goes through. It is
// a QNetworkAccessManager, so callers keep get/post and QNetworkReply, but http and https
// requests get our own HTTP/1.1 reply (OutsideReply) instead of Qt's: Qt's client reads the
// reply head into an unbounded buffer and can read the body ahead in its own thread, so a
// hostile server could make it hold hundreds of megabytes before any cap of ours saw a byte.
//
// OutsideReply speaks HTTP/1.1 on a QTcpSocket (QSslSocket for https) on the thread that made
// it, with the socket's read buffer bounded: every byte is looked at as it comes off the
// socket, by HttpReplyParser (http_reply_parser.h: the framing, without a socket), so
//   - a head line longer than kMaxHeadLineBytes, a head larger than kMaxHeadBytes or with more
//     than kMaxHeaderCount fields, an obsolete folded line, a chunk-size line past its bound:
//     ProtocolFailure at once;
//   - a body past the cap set by capReplySize (outside_request.h) ends the reply at once, so
//     about the cap at most is ever held.
// The request goes out with Host, the request's own headers, Content-Length for a body,
// "Accept-Encoding: identity" and "Connection: close" (one request per connection; the app
// sends a few requests a minute). Bodies come by Content-Length, chunked or until the close.
//
// Redirects: a request whose policy is ManualRedirectPolicy gets the 3xx reply as it is; any
// other policy follows a redirect only to the same scheme, host and port (up to the request's
// maximumRedirectsAllowed), and refuses any other with InsecureRedirectError.
// Time-outs: the request's (or the manager's) transferTimeout ends a silent transfer with
// TimeoutError; the whole-request deadline is setReplyDeadline's (outside_request.h).
// TLS: the request's SSL configuration (the default one unless a caller sets another);
// certificate errors are never ignored, ignoreSslErrors() does nothing.
// Not supported, because the app needs none of it: proxies (the socket connects directly),
// HTTP/2, keep-alive, cookies, authentication challenges. The manager's cache is used for GET
// requests that ask for PreferCache or AlwaysCache, and 200 replies are saved to it when the
// request allows; any other scheme (file, data, qrc) goes to QNetworkAccessManager itself.

#include "platform/kit/http_reply_parser.h"

#include <QByteArrayList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

class QAbstractNetworkCache;
class QTcpSocket;

namespace vorlo::platform {

// What the socket may hold before we read it out.
inline constexpr qint64 kSocketReadBufferBytes = qint64(64) * 1024;

class OutsideNetwork : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit OutsideNetwork(QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

class OutsideReply : public QNetworkReply {
    Q_OBJECT
public:
    OutsideReply(QNetworkAccessManager *manager, QNetworkAccessManager::Operation op, const QNetworkRequest &request,
                 QIODevice *outgoingData);
    ~OutsideReply() override;

    void abort() override;
    void close() override;
    void ignoreSslErrors() override {} // certificate errors are always errors
    qint64 bytesAvailable() const override;
    // The body is read off the socket as it comes whatever this says; the cap bounds it.
    void setReadBufferSize(qint64 size) override;

    // A body (announced or counted) past maxBytes ends the reply at once with
    // OperationCanceledError, and nothing of it is kept.
    void setBodyCap(qint64 maxBytes);
    bool bodyCapExceeded() const { return tooLarge_; }
    // Bytes taken off the socket so far, head and body, over every redirect (tests).
    qint64 bytesReceived() const { return received_; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    void ignoreSslErrorsImplementation(const QList<QSslError> &) override {}

private:
    enum class Stage { Idle, Connecting, Reading, Done };

    void collectOutgoing();
    void start();
    bool loadFromCache();
    void connectSocket();
    void sendRequest();
    void touch();
    void onReadable();
    void onSocketError();
    void onDisconnected();
    void headEnded();
    void followRedirect(const QUrl &target);
    void addBody(QByteArray bytes);
    void prepareCacheEntry();
    void complete();
    void fail(NetworkError code, const QString &text);
    void over();
    void endTransfer();

    QPointer<QNetworkAccessManager> manager_;
    QByteArray verb_;
    QByteArray outgoing_;
    QPointer<QIODevice> outgoingDevice_;
    bool bodyDropped_ = false; // a redirect turned the request into a GET
    bool requestSent_ = false;
    std::unique_ptr<QTcpSocket> socket_;
    QTimer silence_;
    Stage stage_ = Stage::Idle;
    HttpReplyParser parser_; // of the current connection's reply
    int status_ = 0;
    QByteArray reason_;
    qint64 announced_ = -1;
    QByteArrayList body_; // what arrived and was not read yet, in the pieces that came
    qint64 bodyAvailable_ = 0;
    qint64 bodyReceived_ = 0;
    qint64 received_ = 0;
    qint64 cap_ = -1;
    bool tooLarge_ = false;
    QPointer<QAbstractNetworkCache> cache_;
    QIODevice *cacheEntry_ = nullptr; // the cache's, while a 200 reply is written to it
    int redirects_ = 0;
};

} // namespace vorlo::platform
