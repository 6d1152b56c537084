// The rule for outgoing requests: redirects stay on their origin, so a credential never reaches
// another host; a reply past its size cap is aborted before Qt has buffered much more than the
// cap; and the whole request ends by its deadline, however slowly a hostile server drips.

#include "platform/kit/outside_network.h"
#include "platform/kit/outside_request.h"

#include "support/hostile_peer.h"
#include "support/standin_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using namespace vorlo::platform;
using vorlo::testing::HostilePeer;
using vorlo::testing::HttpRequest;
using vorlo::testing::HttpResponder;
using vorlo::testing::PeakMemory;
using vorlo::testing::StandInServer;

namespace {

// Runs the reply to its end (a safety net, not a measured time).
bool finish(QNetworkReply *reply)
{
    if (reply->isFinished())
        return true;
    QSignalSpy finished(reply, &QNetworkReply::finished);
    return finished.wait(20000);
}

} // namespace

class OutsideRequestTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void redirects_data();
    void redirects();
    void managerDefault();
    void sizeCap_data();
    void sizeCap();
    void floodIsCutNearTheCap_data();
    void floodIsCutNearTheCap();
    void drippingServerMeetsTheDeadline();
    void hugeHeaderLine();

private:
    std::unique_ptr<StandInServer> origin_;
    std::unique_ptr<StandInServer> other_; // another host: 127.0.0.2
};

void OutsideRequestTest::initTestCase() { PeakMemory::returnLargeBlocks(); }

void OutsideRequestTest::init()
{
    origin_ = std::make_unique<StandInServer>();
    other_ = std::make_unique<StandInServer>();
    QVERIFY(origin_->listen());
    QVERIFY(other_->listen(0, QHostAddress(QStringLiteral("127.0.0.2"))));
    // 301 to 303 turn the POST into a GET.
    for (StandInServer *s : {origin_.get(), other_.get()})
        for (const QByteArray method : {"POST", "GET"})
            s->addRoute(method, QStringLiteral("/landing"),
                        [](const HttpRequest &, HttpResponder r) { r.respondJson(200, "{\"landed\":true}"); });
}

void OutsideRequestTest::redirects_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("target"); // "origin", "other host", "other port"
    QTest::addColumn<bool>("followed");

    for (int status : {301, 302, 303, 307, 308}) {
        QTest::addRow("%d same origin", status) << status << QStringLiteral("origin") << true;
        QTest::addRow("%d other host", status) << status << QStringLiteral("other host") << false;
        QTest::addRow("%d other port", status) << status << QStringLiteral("other port") << false;
    }
}

void OutsideRequestTest::redirects()
{
    QFETCH(int, status);
    QFETCH(QString, target);
    QFETCH(bool, followed);

    StandInServer samePortless; // 127.0.0.1 on another port
    QVERIFY(samePortless.listen());
    for (const QByteArray method : {"POST", "GET"})
        samePortless.addRoute(method, QStringLiteral("/landing"),
                              [](const HttpRequest &, HttpResponder r) { r.respondJson(200, "{}"); });
    const QString location = target == QLatin1String("origin") ? origin_->url(QStringLiteral("/landing"))
        : target == QLatin1String("other host")                ? other_->url(QStringLiteral("/landing"))
                                                               : samePortless.url(QStringLiteral("/landing"));
    origin_->addRoute("POST", QStringLiteral("/start"), [status, location](const HttpRequest &, HttpResponder r) {
        r.respond(status, "", "", {{"Location", location.toUtf8()}});
    });

    QNetworkAccessManager network;
    QNetworkRequest request = outsideRequest(QUrl(origin_->url(QStringLiteral("/start"))));
    request.setRawHeader("Authorization", "Bearer the-key");
    request.setRawHeader("Content-Type", "application/json");
    std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray("{\"secret\":1}")));
    QVERIFY(finish(reply.get()));

    if (followed) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(origin_->requestsTo(QStringLiteral("/landing")).size(), 1);
    } else {
        QCOMPARE(reply->error(), QNetworkReply::InsecureRedirectError);
        QVERIFY(origin_->requestsTo(QStringLiteral("/landing")).isEmpty());
    }
    // Nothing, least of all the key, reached another host or port.
    QVERIFY(other_->requests().isEmpty());
    QVERIFY(samePortless.requests().isEmpty());
}

void OutsideRequestTest::managerDefault()
{
    origin_->addRoute("GET", QStringLiteral("/start"), [this](const HttpRequest &, HttpResponder r) {
        r.respond(302, "", "", {{"Location", other_->url(QStringLiteral("/landing")).toUtf8()}});
    });
    QNetworkAccessManager network;
    guardNetworkAccess(network);
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(origin_->url(QStringLiteral("/start"))))));
    QVERIFY(finish(reply.get()));
    QCOMPARE(reply->error(), QNetworkReply::InsecureRedirectError);
    QVERIFY(other_->requests().isEmpty());
}

void OutsideRequestTest::sizeCap_data()
{
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("tooLarge");

    QTest::newRow("under, announced") << 1000 << true << false;
    QTest::newRow("at the cap, announced") << 4096 << true << false;
    QTest::newRow("over, announced") << 4097 << true << true;
    QTest::newRow("under, unannounced") << 1000 << false << false;
    QTest::newRow("over, unannounced") << 3 * 1024 * 1024 << false << true;
}

void OutsideRequestTest::sizeCap()
{
    QFETCH(int, bodyBytes);
    QFETCH(bool, announced);
    QFETCH(bool, tooLarge);
    const QByteArray body(bodyBytes, 'a');
    origin_->addRoute("GET", QStringLiteral("/big"), [body, announced](const HttpRequest &, HttpResponder r) {
        if (announced)
            r.respond(200, body, "text/plain");
        else
            r.respondUnsized(200, body, "text/plain");
    });
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(outsideRequest(QUrl(origin_->url(QStringLiteral("/big"))))));
    capReplySize(reply.get(), 4096);
    QVERIFY(finish(reply.get()));
    QCOMPARE(replyTooLarge(reply.get()), tooLarge);
    // A body that came in one piece may already be complete when the cap is seen; either way
    // the caller is told by replyTooLarge.
    if (!tooLarge) {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(replyBody(reply.get()), body);
    }
}

// A chunked body that never ends: the reply is cut once the cap has been read, and the process
// never held more than twice the cap while it came in. Qt's own reply reads ahead in its thread
// before the bounded buffer reaches it, so with a plain manager the peak is only reported: on a
// loaded machine it went far past the cap, which is why the app uses OutsideNetwork.
void OutsideRequestTest::floodIsCutNearTheCap_data()
{
    QTest::addColumn<bool>("plain");
    QTest::newRow("OutsideNetwork") << false;
    QTest::newRow("plain QNetworkAccessManager") << true;
}

void OutsideRequestTest::floodIsCutNearTheCap()
{
    QFETCH(bool, plain);
    constexpr qint64 kCap = qint64(4) * 1024 * 1024;
    HostilePeer peer(HostilePeer::Mode::ChunkedFlood);
    QVERIFY(peer.listen());
    std::unique_ptr<QNetworkAccessManager> network(plain ? new QNetworkAccessManager : new OutsideNetwork);
    PeakMemory memory;
    std::unique_ptr<QNetworkReply> reply(network->get(outsideRequest(QUrl(peer.url()))));
    limitReply(reply.get(), kCap, std::chrono::seconds(60));
    QVERIFY(finish(reply.get()));
    QVERIFY(replyTooLarge(reply.get()));
    QVERIFY(!replyTimedOut(reply.get()));
    QVERIFY(replyBody(reply.get()).isEmpty());
    const qint64 grewKiB = memory.growthKiB();
    qInfo("flood: %lld KiB sent, peak grew by %lld KiB (cap %lld KiB)", peer.bytesSent() / 1024, grewKiB, kCap / 1024);
    QVERIFY(peer.bytesSent() < 64 * kCap); // cut off, not read to the end
    if (plain)
        return;
    if (!PeakMemory::meaningful())
        QSKIP("resident memory says nothing under the sanitizer's allocator");
    QVERIFY2(grewKiB <= 2 * kCap / 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grewKiB)));
}

// One byte every 50 ms keeps the line busy forever; the deadline still ends the request.
void OutsideRequestTest::drippingServerMeetsTheDeadline()
{
    HostilePeer peer(HostilePeer::Mode::Drip);
    peer.dripIntervalMs = 50;
    QVERIFY(peer.listen());
    QNetworkAccessManager network;
    QNetworkRequest request = outsideRequest(QUrl(peer.url()));
    request.setTransferTimeout(60000); // silence never lasts long enough to count
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    limitReply(reply.get(), 1 << 20, std::chrono::milliseconds(400));
    QVERIFY(finish(reply.get()));
    QVERIFY(replyTimedOut(reply.get()));
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QVERIFY(!replyTooLarge(reply.get()));
}

// A header line that never ends: Qt's own HTTP client has no limit for it, so for a plain
// manager the whole-request deadline is what ends it (OutsideNetwork refuses it at once: see
// the outside_network suite).
void OutsideRequestTest::hugeHeaderLine()
{
    HostilePeer peer(HostilePeer::Mode::HugeHeader);
    peer.floodBytes = qint64(300) << 20;
    QVERIFY(peer.listen());
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(outsideRequest(QUrl(peer.url()))));
    limitReply(reply.get(), 4 << 20, std::chrono::milliseconds(500));
    QVERIFY(finish(reply.get()));
    QVERIFY(replyTimedOut(reply.get()));
    QVERIFY(peer.bytesSent() < peer.floodBytes);
}

QTEST_GUILESS_MAIN(OutsideRequestTest)
#include "test_outside_request.moc"
