// Our own HTTP/1.1 client behind QNetworkAccessManager, against raw servers on 127.0.0.1: the
// three ways a body ends, the status and transport errors as Qt names them, redirects kept on
// their origin, a head that never ends refused after a few kilobytes, a body cut at its cap as
// it comes off the socket (so what the client took stays near the cap whatever the load), abort
// at any point, the deadlines, the request as sent, TLS, and the schemes left to Qt.

#include "platform/kit/outside_network.h"
#include "platform/kit/outside_request.h"

#include "support/hostile_peer.h"

#include <QNetworkDiskCache>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace vorlo::platform;
using vorlo::testing::HostilePeer;
using vorlo::testing::PeakMemory;

namespace {

struct Received {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers; // in the order sent
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
};

// A raw HTTP peer: reads one request (head and a Content-Length body), records it and hands
// the socket to the test's answer. With TLS set it is a QSslServer with our test certificate.
class RawPeer : public QObject {
public:
    using Answer = std::function<void(QTcpSocket *, const Received &)>;

    explicit RawPeer(Answer answer, bool tls = false) : answer_(std::move(answer))
    {
        if (tls) {
            auto *server = new QSslServer(this);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(certificate());
            config.setPrivateKey(key());
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(config);
            server_ = server;
        } else {
            server_ = new QTcpServer(this);
        }
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *s = server_->nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, this, [this] { ++hangUps; });
            }
        });
    }

    bool listen() { return server_->listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_->serverPort(); }
    QString url(const QString &path = QStringLiteral("/"), const QString &scheme = QStringLiteral("http")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(path);
    }

    static QSslCertificate certificate()
    {
        QFile f(fixture("standin.crt"));
        return f.open(QIODevice::ReadOnly) ? QSslCertificate(&f, QSsl::Pem) : QSslCertificate();
    }
    static QSslKey key()
    {
        QFile f(fixture("standin.key"));
        return f.open(QIODevice::ReadOnly) ? QSslKey(&f, QSsl::Rsa, QSsl::Pem) : QSslKey();
    }

    QList<Received> requests;
    int hangUps = 0;

private:
    static QString fixture(const char *name)
    {
        return qEnvironmentVariable("VORLO_SOURCE_DIR") + QStringLiteral("/tests/support/tls/") + QLatin1String(name);
    }

    void read(QTcpSocket *s)
    {
        QByteArray &in = pending_[s];
        in += s->readAll();
        if (s->property("answered").toBool())
            return;
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Received r;
        const QList<QByteArray> lines = in.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            r.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
        }
        const qint64 length = r.header("content-length").toLongLong();
        if (in.size() - end - 4 < length)
            return;
        r.body = in.mid(end + 4, length);
        s->setProperty("answered", true);
        requests.append(r);
        answer_(s, r);
    }

    QTcpServer *server_ = nullptr;
    Answer answer_;
    QHash<QTcpSocket *, QByteArray> pending_;
};

// Writes bytes a few at a time over several turns of the event loop, then closes if asked:
// every boundary of the reply falls somewhere between two reads.
void writeInPieces(QTcpSocket *s, const QByteArray &bytes, int piece, bool closeAfter)
{
    if (piece <= 0 || bytes.size() <= piece) {
        s->write(bytes);
        if (closeAfter)
            s->disconnectFromHost();
        return;
    }
    s->write(bytes.left(piece));
    QPointer<QTcpSocket> alive(s);
    const QByteArray rest = bytes.mid(piece);
    QTimer::singleShot(1, s, [alive, rest, piece, closeAfter] {
        if (alive && alive->state() == QAbstractSocket::ConnectedState)
            writeInPieces(alive, rest, piece, closeAfter);
    });
}

RawPeer::Answer answerWith(const QByteArray &reply, int piece = 0, bool closeAfter = true)
{
    return [reply, piece, closeAfter](QTcpSocket *s, const Received &) { writeInPieces(s, reply, piece, closeAfter); };
}

bool finish(QNetworkReply *reply)
{
    if (reply->isFinished())
        return true;
    QSignalSpy finished(reply, &QNetworkReply::finished);
    return finished.wait(20000);
}

OutsideReply *ours(QNetworkReply *reply) { return qobject_cast<OutsideReply *>(reply); }

} // namespace

class OutsideNetworkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { PeakMemory::returnLargeBlocks(); }
    void bodies_data();
    void bodies();
    void statusErrors_data();
    void statusErrors();
    void malformedReplies_data();
    void malformedReplies();
    void transportErrors();
    void redirects_data();
    void redirects();
    void endlessHeadIsRefusedEarly_data();
    void endlessHeadIsRefusedEarly();
    void bodyCapHoldsAsBytesArrive_data();
    void bodyCapHoldsAsBytesArrive();
    void abortAtAnyPoint_data();
    void abortAtAnyPoint();
    void deadlines();
    void requestAsSent_data();
    void requestAsSent();
    void tls();
    void otherSchemesGoToQt();
    void cache();
};

void OutsideNetworkTest::bodies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("piece"); // bytes per write, 0: all at once
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QByteArray sized = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\nhello world";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\nhello\r\n1;ext=1\r\n \r\n5\r\nworld\r\n0\r\nX-Trailer: t\r\n\r\n";
    const QByteArray unsized = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello world";
    for (int piece : {0, 1, 7}) {
        QTest::addRow("content-length, pieces of %d", piece) << sized << piece << 200 << QByteArray("hello world");
        QTest::addRow("chunked with extension and trailer, pieces of %d", piece)
            << chunked << piece << 200 << QByteArray("hello world");
        QTest::addRow("until close, pieces of %d", piece) << unsized << piece << 200 << QByteArray("hello world");
    }
    QTest::newRow("empty, announced") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << 0 << 200
                                      << QByteArray();
    QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 0 << 204 << QByteArray();
    QTest::newRow("interim 100 first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") + sized << 3 << 200
                                       << QByteArray("hello world");
    QTest::newRow("bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nok") << 0 << 200
                                     << QByteArray("ok");
    QTest::newRow("agreeing repeated lengths")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok") << 0 << 200
        << QByteArray("ok");
    const QByteArray big(qsizetype(300) * 1024, 'b');
    QTest::newRow("larger than the socket buffer")
        << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(big.size()) + "\r\n\r\n" + big << 0 << 200 << big;
}

void OutsideNetworkTest::bodies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, piece);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    RawPeer peer(answerWith(reply, piece));
    QVERIFY(peer.listen());
    OutsideNetwork network;
    std::unique_ptr<QNetworkReply> r(network.get(outsideRequest(QUrl(peer.url()))));
    QVERIFY(ours(r.get()));
    QSignalSpy metaData(r.get(), &QNetworkReply::metaDataChanged);
    QSignalSpy finished(r.get(), &QNetworkReply::finished);
    capReplySize(r.get(), 1 << 20);
    QVERIFY(finish(r.get()));
    QCOMPARE(r->error(), QNetworkReply::NoError);
    QVERIFY(r->isFinished());
    QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(replyBody(r.get()), body);
    QCOMPARE(metaData.size(), 1);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!replyTooLarge(r.get()));
}

void OutsideNetworkTest::statusErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QNetworkReply::NetworkError>("error");

    QTest::newRow("200") << 200 << QByteArray("OK") << QNetworkReply::NoError;
    QTest::newRow("400") << 400 << QByteArray("Bad Request") << QNetworkReply::ProtocolInvalidOperationError;
    QTest::newRow("401") << 401 << QByteArray("Unauthorized") << QNetworkReply::AuthenticationRequiredError;
    QTest::newRow("403") << 403 << QByteArray("Forbidden") << QNetworkReply::ContentAccessDenied;
    QTest::newRow("404") << 404 << QByteArray("Not Found") << QNetworkReply::ContentNotFoundError;
    QTest::newRow("405") << 405 << QByteArray("Method Not Allowed") << QNetworkReply::ContentOperationNotPermittedError;
    QTest::newRow("409") << 409 << QByteArray("Conflict") << QNetworkReply::ContentConflictError;
    QTest::newRow("410") << 410 << QByteArray("Gone") << QNetworkReply::ContentGoneError;
    QTest::newRow("422") << 422 << QByteArray("Unprocessable") << QNetworkReply::UnknownContentError;
    QTest::newRow("429") << 429 << QByteArray("Too Many Requests") << QNetworkReply::UnknownContentError;
    QTest::newRow("500") << 500 << QByteArray("Internal Server Error") << QNetworkReply::InternalServerError;
    QTest::newRow("501") << 501 << QByteArray("Not Implemented") << QNetworkReply::OperationNotImplementedError;
    QTest::newRow("502") << 502 << QByteArray("Bad Gateway") << QNetworkReply::UnknownServerError;
    QTest::newRow("503") << 503 << QByteArray("Service Unavailable") << QNetworkReply::ServiceUnavailableError;
    QTest::newRow("no reason") << 404 << QByteArray() << QNetworkReply::ContentNotFoundError;
}

void OutsideNetworkTest::statusErrors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QNetworkReply::NetworkError, error);
    const QByteArray statusLine = "HTTP/1.1 " + QByteArray::number(status) + (reason.isEmpty() ? "" : " " + reason);
    RawPeer peer(answerWith(statusLine
                            + "\r\nContent-Type: application/json\r\nContent-Length: 13\r\n\r\n"
                              "{\"error\":\"x\"}"));
    QVERIFY(peer.listen());
    OutsideNetwork network;
    std::unique_ptr<QNetworkReply> r(network.get(outsideRequest(QUrl(peer.url(QStringLiteral("/api?key=secret"))))));
    QSignalSpy errors(r.get(), &QNetworkReply::errorOccurred);
    QVERIFY(finish(r.get()));
    QCOMPARE(r->error(), error);
    QCOMPARE(errors.size(), error == QNetworkReply::NoError ? 0 : 1);
    QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(r->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), QString::fromLatin1(reason));
    QCOMPARE(r->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
    QCOMPARE(r->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 13);
    QCOMPARE(r->rawHeader("content-type"), QByteArray("application/json"));
    // The error reply's body stays readable, as with Qt's own.
    QCOMPARE(replyBody(r.get()), QByteArray("{\"error\":\"x\"}"));
    if (error != QNetworkReply::NoError) {
        QVERIFY2(r->errorString().contains(QStringLiteral("server replied: ") + QString::fromLatin1(reason)),
                 qPrintable(r->errorString()));
        QVERIFY2(!r->errorString().contains(QStringLiteral("secret")), qPrintable(r->errorString()));
    }
}

void OutsideNetworkTest::malformedReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");

    QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << "status line";
    QTest::newRow("status not a number") << QByteArray("HTTP/1.1 2x0 OK\r\n\r\n") << "status line";
    QTest::newRow("status out of range") << QByteArray("HTTP/1.1 999 What\r\n\r\n") << "status line";
    QTest::newRow("folded header") << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1\r\n  continued\r\n\r\n") << "Folded";
    QTest::newRow("header without colon") << QByteArray("HTTP/1.1 200 OK\r\nnonsense\r\n\r\n") << "header line";
    QTest::newRow("space before colon") << QByteArray("HTTP/1.1 200 OK\r\nX-A : 1\r\n\r\n") << "header line";
    QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << "Content-Length";
    QTest::newRow("conflicting lengths") << QByteArray(
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc")
                                         << "Content-Length";
    QTest::newRow("compressed coding") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n")
                                       << "transfer coding";
    QTest::newRow("chunk size not hex") << QByteArray(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n")
                                        << "chunk size";
    QTest::newRow("chunk size line too long") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            + QByteArray(20000, '1') << "Chunk size line too long";
    QTest::newRow("chunk without its end")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n0\r\n\r\n") << "chunk end";
    QByteArray many = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i <= kMaxHeaderCount; ++i)
        many += "X-" + QByteArray::number(i) + ": v\r\n";
    QTest::newRow("too many fields") << many + "\r\n"
                                     << "Too many header fields";
    QTest::newRow("protocol switch") << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << "protocol switch";
}

void OutsideNetworkTest::malformedReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    RawPeer peer(answerWith(reply, 0, false));
    QVERIFY(peer.listen());
    OutsideNetwork network;
    std::unique_ptr<QNetworkReply> r(network.get(outsideRequest(QUrl(peer.url()))));
    QVERIFY(finish(r.get()));
    QCOMPARE(r->error(), QNetworkReply::ProtocolFailure);
    QVERIFY2(r->errorString().contains(text, Qt::CaseInsensitive), qPrintable(r->errorString()));
    QTRY_COMPARE(peer.hangUps, 1); // the client let go of the connection
}

void OutsideNetworkTest::transportErrors()
{
    OutsideNetwork network;
    // A port nobody listens on.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    std::unique_ptr<QNetworkReply> refused(
        network.get(outsideRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)))));
    QVERIFY(finish(refused.get()));
    QCOMPARE(refused->error(), QNetworkReply::ConnectionRefusedError);
    QCOMPARE(refused->errorString(), QStringLiteral("Connection refused"));
    QVERIFY(!refused->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());

    std::unique_ptr<QNetworkReply> unknown(
        network.get(outsideRequest(QUrl(QStringLiteral("http://no-such-host.invalid/")))));
    QVERIFY(finish(unknown.get()));
    QCOMPARE(unknown->error(), QNetworkReply::HostNotFoundError);
    QCOMPARE(unknown->errorString(), QStringLiteral("Host no-such-host.invalid not found"));

    // Closed before the head ended, and before the announced body was complete.
    for (const QByteArray &cut :
         {QByteArray("HTTP/1.1 200 OK\r\nContent-Le"), QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"),
          QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab")}) {
        RawPeer peer(answerWith(cut));
        QVERIFY(peer.listen());
        std::unique_ptr<QNetworkReply> r(network.get(outsideRequest(QUrl(peer.url()))));
        QVERIFY(finish(r.get()));
        QCOMPARE(r->error(), QNetworkReply::RemoteHostClosedError);
        QCOMPARE(r->errorString(), QStringLiteral("Connection closed"));
    }
}

void OutsideNetworkTest::redirects_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("target"); // "origin", "other port", "relative", "loop"
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("landingMethod"); // empty: the landing was not asked for

    for (int status : {301, 302, 303, 307, 308}) {
        const QByteArray method = status == 307 || status == 308 ? "POST" : "GET";
        QTest::addRow("%d same origin", status) << status << "origin" << false << QNetworkReply::NoError << method;
        QTest::addRow("%d relative", status) << status << "relative" << false << QNetworkReply::NoError << method;
        QTest::addRow("%d other port", status)
            << status << "other port" << false << QNetworkReply::InsecureRedirectError << QByteArray();
    }
    QTest::newRow("manual: the 3xx as it is") << 302 << "other port" << true << QNetworkReply::NoError << QByteArray();
    QTest::newRow("endless loop") << 302 << "loop" << false << QNetworkReply::TooManyRedirectsError << QByteArray();
}

void OutsideNetworkTest::redirects()
{
    QFETCH(int, status);
    QFETCH(QString, target);
    QFETCH(bool, manual);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QByteArray, landingMethod);

    RawPeer elsewhere(answerWith("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nelsewhere"));
    QVERIFY(elsewhere.listen());
    QString location;
    RawPeer origin([&](QTcpSocket *s, const Received &r) {
        if (r.target == "/landing")
            return writeInPieces(s, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nlanded", 0, true);
        writeInPieces(s,
                      "HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: " + location.toUtf8()
                          + "\r\nContent-Length: 5\r\n\r\nmoved",
                      0, true);
    });
    QVERIFY(origin.listen());
    location = target == QLatin1String("origin") ? origin.url(QStringLiteral("/landing"))
        : target == QLatin1String("relative")    ? QStringLiteral("landing")
        : target == QLatin1String("loop")        ? origin.url(QStringLiteral("/start"))
                                                 : elsewhere.url(QStringLiteral("/landing"));

    OutsideNetwork network;
    QNetworkRequest request = outsideRequest(QUrl(origin.url(QStringLiteral("/start"))));
    if (manual)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    request.setRawHeader("Authorization", "Bearer the-key");
    request.setRawHeader("Content-Type", "application/json");
    std::unique_ptr<QNetworkReply> r(network.post(request, QByteArray("{\"secret\":1}")));
    QSignalSpy redirected(r.get(), &QNetworkReply::redirected);
    QVERIFY(finish(r.get()));
    QCOMPARE(r->error(), error);
    QVERIFY(elsewhere.requests.isEmpty()); // nothing, least of all the key, went elsewhere
    if (!landingMethod.isEmpty()) {
        QCOMPARE(origin.requests.size(), 2);
        const Received &landing = origin.requests[1];
        QCOMPARE(landing.method, landingMethod);
        QCOMPARE(landing.header("authorization"), QByteArray("Bearer the-key"));
        QCOMPARE(landing.body, landingMethod == "POST" ? QByteArray("{\"secret\":1}") : QByteArray());
        QCOMPARE(landing.header("content-type").isEmpty(), landingMethod == "GET");
        QCOMPARE(replyBody(r.get()), QByteArray("landed"));
        QCOMPARE(r->url(), QUrl(origin.url(QStringLiteral("/landing"))));
        QCOMPARE(redirected.size(), 1);
    } else if (target == QLatin1String("loop")) {
        QCOMPARE(origin.requests.size(), 4); // the first and three redirects
    } else {
        QCOMPARE(origin.requests.size(), 1);
        QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QCOMPARE(r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl(), QUrl(location));
        if (manual)
            QCOMPARE(replyBody(r.get()), QByteArray("moved"));
    }
}

void OutsideNetworkTest::endlessHeadIsRefusedEarly_data()
{
    QTest::addColumn<HostilePeer::Mode>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("one endless line") << HostilePeer::Mode::HugeHeader << "Reply header line too long";
    QTest::newRow("endless 1 KB lines") << HostilePeer::Mode::ManyHeaders << "Reply header too large";
}

// The peer would write 300 MB of head; the client stops after a few kilobytes, long before any
// deadline, whatever the machine is doing.
void OutsideNetworkTest::endlessHeadIsRefusedEarly()
{
    QFETCH(HostilePeer::Mode, mode);
    QFETCH(QString, text);
    HostilePeer peer(mode);
    peer.floodBytes = qint64(300) << 20;
    QVERIFY(peer.listen());
    OutsideNetwork network;
    std::unique_ptr<QNetworkReply> r(network.get(outsideRequest(QUrl(peer.url()))));
    limitReply(r.get(), 4 << 20, std::chrono::seconds(60));
    QVERIFY(finish(r.get()));
    QCOMPARE(r->error(), QNetworkReply::ProtocolFailure);
    QCOMPARE(r->errorString(), text);
    QVERIFY(!replyTimedOut(r.get()));
    const qint64 read = ours(r.get())->bytesReceived();
    qInfo("%s: the client read %lld bytes, the peer wrote %lld KiB before it was let go", qPrintable(text), read,
          peer.bytesSent() / 1024);
    QVERIFY2(read <= kMaxHeadBytes + kSocketReadBufferBytes, qPrintable(QString::number(read)));
    QTRY_VERIFY(peer.clientHungUp());
    QVERIFY(peer.bytesSent() < peer.floodBytes / 10);
}

void OutsideNetworkTest::bodyCapHoldsAsBytesArrive_data()
{
    QTest::addColumn<HostilePeer::Mode>("mode");
    QTest::newRow("chunked") << HostilePeer::Mode::ChunkedFlood;
    QTest::newRow("until close") << HostilePeer::Mode::UnsizedFlood;
}

// The client takes the body off the socket a bounded piece at a time and checks the cap on each:
// what it read past the cap is at most one piece (plus chunk framing), counted exactly, so the
// figure does not depend on the load; the peak memory is reported beside it.
void OutsideNetworkTest::bodyCapHoldsAsBytesArrive()
{
    QFETCH(HostilePeer::Mode, mode);
    constexpr qint64 kCap = qint64(4) * 1024 * 1024;
    HostilePeer peer(mode);
    QVERIFY(peer.listen());
    OutsideNetwork network;
    PeakMemory memory;
    std::unique_ptr<QNetworkReply> r(network.get(outsideRequest(QUrl(peer.url()))));
    limitReply(r.get(), kCap, std::chrono::seconds(60));
    QVERIFY(finish(r.get()));
    QVERIFY(replyTooLarge(r.get()));
    QVERIFY(!replyTimedOut(r.get()));
    QCOMPARE(r->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(replyBody(r.get()).isEmpty());
    const qint64 read = ours(r.get())->bytesReceived();
    const qint64 grewKiB = memory.growthKiB();
    qInfo("cap %lld KiB: the client read %lld KiB, peak grew by %lld KiB, the peer wrote %lld KiB", kCap / 1024,
          read / 1024, grewKiB, peer.bytesSent() / 1024);
    QVERIFY2(read <= kCap + 2 * kSocketReadBufferBytes, qPrintable(QString::number(read)));
    QTRY_VERIFY(peer.clientHungUp());
    if (PeakMemory::meaningful())
        QVERIFY2(grewKiB <= 2 * kCap / 1024, qPrintable(QString::number(grewKiB)));

    // Announced past the cap: refused at the head, before a byte of the body is taken.
    RawPeer announced(
        answerWith("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n" + QByteArray(100000, 'x'), 0, false));
    QVERIFY(announced.listen());
    std::unique_ptr<QNetworkReply> big(network.get(outsideRequest(QUrl(announced.url()))));
    QSignalSpy bigReadable(big.get(), &QNetworkReply::readyRead);
    capReplySize(big.get(), kCap);
    QVERIFY(finish(big.get()));
    QVERIFY(replyTooLarge(big.get()));
    QCOMPARE(bigReadable.size(), 0);
}

void OutsideNetworkTest::abortAtAnyPoint_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("before start") << "before start";
    QTest::newRow("while connecting") << "connecting";
    QTest::newRow("mid head") << "head";
    QTest::newRow("mid body") << "body";
    QTest::newRow("after the end") << "after";
}

void OutsideNetworkTest::abortAtAnyPoint()
{
    QFETCH(QString, when);
    const QByteArray reply = when == QLatin1String("head") ? QByteArray("HTTP/1.1 200 OK\r\nX-Half: ")
        : when == QLatin1String("after") ? QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
                                         : QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome");
    RawPeer peer(answerWith(reply, 0, when == QLatin1String("after")));
    QVERIFY(peer.listen());
    OutsideNetwork network;
    std::unique_ptr<QNetworkReply> r(network.get(outsideRequest(QUrl(peer.url()))));
    QSignalSpy finished(r.get(), &QNetworkReply::finished);
    QSignalSpy errors(r.get(), &QNetworkReply::errorOccurred);
    if (when == QLatin1String("connecting")) {
        QSignalSpy connecting(r.get(), &QNetworkReply::socketStartedConnecting);
        QVERIFY(connecting.wait());
    } else if (when == QLatin1String("head")) {
        QTRY_VERIFY(ours(r.get())->bytesReceived() > 0);
    } else if (when == QLatin1String("body")) {
        QSignalSpy readable(r.get(), &QNetworkReply::readyRead);
        QVERIFY(readable.wait());
    } else if (when == QLatin1String("after")) {
        QVERIFY(finished.wait());
    }
    r->abort();
    QVERIFY(r->isFinished());
    QCOMPARE(finished.size(), 1);
    if (when == QLatin1String("after")) {
        QCOMPARE(r->error(), QNetworkReply::NoError);
        QCOMPARE(r->readAll(), QByteArray("ok"));
        return;
    }
    QCOMPARE(r->error(), QNetworkReply::OperationCanceledError);
    QCOMPARE(r->errorString(), QStringLiteral("Operation canceled"));
    QCOMPARE(errors.size(), 1);
    QVERIFY(r->readAll().isEmpty());
    r->abort(); // once more: nothing happens
    QCOMPARE(finished.size(), 1);
    if (when != QLatin1String("before start") && when != QLatin1String("connecting"))
        QTRY_COMPARE(peer.hangUps, 1);
}

void OutsideNetworkTest::deadlines()
{
    OutsideNetwork network;
    // A byte every 20 ms: never silent, so only the whole-request deadline ends it.
    HostilePeer drip(HostilePeer::Mode::Drip);
    drip.dripIntervalMs = 20;
    QVERIFY(drip.listen());
    QNetworkRequest request = outsideRequest(QUrl(drip.url()));
    request.setTransferTimeout(60000);
    std::unique_ptr<QNetworkReply> r(network.get(request));
    limitReply(r.get(), 1 << 20, std::chrono::milliseconds(300));
    QVERIFY(finish(r.get()));
    QVERIFY(replyTimedOut(r.get()));
    QCOMPARE(r->error(), QNetworkReply::OperationCanceledError);

    // A server that says nothing: the transfer time-out.
    RawPeer silent([](QTcpSocket *, const Received &) {});
    QVERIFY(silent.listen());
    QNetworkRequest quiet = outsideRequest(QUrl(silent.url()));
    quiet.setTransferTimeout(200);
    std::unique_ptr<QNetworkReply> q(network.get(quiet));
    QVERIFY(finish(q.get()));
    QCOMPARE(q->error(), QNetworkReply::TimeoutError);
    QVERIFY(!replyTimedOut(q.get()));
}

void OutsideNetworkTest::requestAsSent_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("bodyBytes");
    QTest::newRow("GET") << QByteArray("GET") << 0;
    QTest::newRow("POST, 1 MB of every byte value") << QByteArray("POST") << (1 << 20);
    QTest::newRow("POST, empty") << QByteArray("POST") << 0;
    QTest::newRow("PUT") << QByteArray("PUT") << 100;
    QTest::newRow("DELETE") << QByteArray("DELETE") << 0;
    QTest::newRow("custom") << QByteArray("PATCH") << 10;
}

void OutsideNetworkTest::requestAsSent()
{
    QFETCH(QByteArray, method);
    QFETCH(int, bodyBytes);
    QByteArray body(bodyBytes, Qt::Uninitialized);
    for (int i = 0; i < bodyBytes; ++i)
        body[i] = char(i * 7 % 256);
    RawPeer peer(answerWith("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    QVERIFY(peer.listen());
    OutsideNetwork network;
    QNetworkRequest request = outsideRequest(QUrl(peer.url(QStringLiteral("/a%20b/c?x=1&y=%C3%A9"))));
    request.setRawHeader("Authorization", "Bearer k");
    request.setRawHeader("Connection", "keep-alive"); // ours wins
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vorlo/test"));
    std::unique_ptr<QNetworkReply> r(method == "GET"          ? network.get(request)
                                         : method == "POST"   ? network.post(request, body)
                                         : method == "PUT"    ? network.put(request, body)
                                         : method == "DELETE" ? network.deleteResource(request)
                                                              : network.sendCustomRequest(request, method, body));
    QVERIFY(finish(r.get()));
    QCOMPARE(r->error(), QNetworkReply::NoError);
    QCOMPARE(peer.requests.size(), 1);
    const Received &got = peer.requests[0];
    QCOMPARE(got.method, method);
    QCOMPARE(got.target, QByteArray("/a%20b/c?x=1&y=%C3%A9"));
    QCOMPARE(got.header("host"), "127.0.0.1:" + QByteArray::number(peer.port()));
    QCOMPARE(got.header("authorization"), QByteArray("Bearer k"));
    QCOMPARE(got.header("user-agent"), QByteArray("Vorlo/test"));
    QCOMPARE(got.header("accept-encoding"), QByteArray("identity"));
    QCOMPARE(got.header("connection"), QByteArray("close"));
    int connections = 0;
    for (const auto &[name, value] : got.headers)
        connections += name.compare("connection", Qt::CaseInsensitive) == 0;
    QCOMPARE(connections, 1);
    QCOMPARE(got.body, body);
    const bool lengthSent = !got.header("content-length").isEmpty();
    QCOMPARE(lengthSent, bodyBytes > 0 || method == "POST" || method == "PUT");

    // A line break in a field would smuggle a field in: refused, nothing sent.
    QNetworkRequest smuggle = outsideRequest(QUrl(peer.url()));
    smuggle.setRawHeader("X-Note", "a\r\nX-Injected: 1");
    std::unique_ptr<QNetworkReply> s(network.get(smuggle));
    QVERIFY(finish(s.get()));
    QCOMPARE(s->error(), QNetworkReply::ProtocolInvalidOperationError);
    QCOMPARE(peer.requests.size(), 1);
}

void OutsideNetworkTest::tls()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    QVERIFY(!RawPeer::certificate().isNull());
    RawPeer peer(answerWith("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecure"), true);
    QVERIFY(peer.listen());
    OutsideNetwork network;
    const QUrl url(peer.url(QStringLiteral("/"), QStringLiteral("https")));

    // The default configuration does not know the stand-in's certificate: a handshake error,
    // never ignored, and the request never went out.
    std::unique_ptr<QNetworkReply> untrusted(network.get(outsideRequest(url)));
    connect(untrusted.get(), &QNetworkReply::sslErrors, untrusted.get(),
            [r = untrusted.get()] { r->ignoreSslErrors(); });
    QVERIFY(finish(untrusted.get()));
    QCOMPARE(untrusted->error(), QNetworkReply::SslHandshakeFailedError);
    QVERIFY2(untrusted->errorString().startsWith(QStringLiteral("SSL handshake failed")),
             qPrintable(untrusted->errorString()));
    QVERIFY(peer.requests.isEmpty());

    // Trusted by the request's own configuration: the exchange goes through.
    QNetworkRequest request = outsideRequest(url);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({RawPeer::certificate()});
    request.setSslConfiguration(config);
    std::unique_ptr<QNetworkReply> trusted(network.get(request));
    QSignalSpy encrypted(trusted.get(), &QNetworkReply::encrypted);
    QVERIFY(finish(trusted.get()));
    QCOMPARE(trusted->error(), QNetworkReply::NoError);
    QCOMPARE(trusted->readAll(), QByteArray("secure"));
    QCOMPARE(encrypted.size(), 1);
    QCOMPARE(peer.requests.size(), 1);

    // Bodies many times the socket's read buffer come through whole, and a cap holds on them
    // as on plain connections.
    const QByteArray big(3 << 20, 'z');
    // Until the close: the last bytes still sit in the TLS layer when the peer hangs up.
    RawPeer bigPeer(answerWith("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + big, 0, true), true);
    QVERIFY(bigPeer.listen());
    request.setUrl(QUrl(bigPeer.url(QStringLiteral("/"), QStringLiteral("https"))));
    for (const qint64 cap : {qint64(4) << 20, qint64(1) << 20}) {
        std::unique_ptr<QNetworkReply> r(network.get(request));
        capReplySize(r.get(), cap);
        QVERIFY(finish(r.get()));
        QCOMPARE(replyTooLarge(r.get()), cap < big.size());
        QCOMPARE(r->error(), cap < big.size() ? QNetworkReply::OperationCanceledError : QNetworkReply::NoError);
        if (cap > big.size())
            QCOMPARE(replyBody(r.get()), big);
    }
}

void OutsideNetworkTest::otherSchemesGoToQt()
{
    OutsideNetwork network;
    std::unique_ptr<QNetworkReply> r(network.get(QNetworkRequest(QUrl(QStringLiteral("data:text/plain,hello")))));
    QVERIFY(!ours(r.get()));
    QVERIFY(finish(r.get()));
    QCOMPARE(r->readAll(), QByteArray("hello"));
}

// The cache the manager is given: a 200 reply is saved, and a request that prefers the cache
// is answered from it without the network.
void OutsideNetworkTest::cache()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    OutsideNetwork network;
    auto *disk = new QNetworkDiskCache(&network);
    disk->setCacheDirectory(dir.path());
    network.setCache(disk);
    RawPeer peer(answerWith("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5\r\n\r\nimage"));
    QVERIFY(peer.listen());
    QNetworkRequest request = outsideRequest(QUrl(peer.url(QStringLiteral("/a.png"))));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<QNetworkReply> r(network.get(request));
        QVERIFY(finish(r.get()));
        QCOMPARE(r->error(), QNetworkReply::NoError);
        QCOMPARE(r->readAll(), QByteArray("image"));
        QCOMPARE(r->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool(), i == 1);
        QCOMPARE(r->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("image/png"));
    }
    QCOMPARE(peer.requests.size(), 1);
}

QTEST_GUILESS_MAIN(OutsideNetworkTest)
#include "test_outside_network.moc"
