// The morning digest client against the local digest stand-in: a good digest, every kind of
// failure and its text, the body's character set, the 15-second limit (shortened here), and the
// provider that fetches once and again only when refreshed.

#include "app/data/services/morning_report_service.h"
#include "support/standin_digest.h"
#include "support/standin_server.h"

#include <QtTest>

using namespace vorlo;
using namespace std::chrono_literals;
using vorlo::testing::DigestReply;
using vorlo::testing::MorningDigestStandIn;
using vorlo::testing::StandInServer;

// Lets a DigestReply travel through a QVariant as a test column. The macro has to stand at global
// scope, outside any namespace.
Q_DECLARE_METATYPE(vorlo::testing::DigestReply)

namespace {

// "date|news 1/news 2|weiyu|image" or "error:<text>".
QString outcome(const QFuture<MorningReport> &f)
{
    // result() blocks until the future is finished and rethrows a stored failure. Callers
    // therefore wait with waitForFinished() first. Only MorningReportError becomes text; any other
    // exception escapes and fails the test.
    try {
        const MorningReport r = f.result();
        return r.date() + u'|' + r.news().join(u'/') + u'|' + r.weiyu() + u'|' + r.headImage();
    } catch (const MorningReportError &e) {
        return QStringLiteral("error:") + e.message();
    }
}

// Both arguments are pasted in as raw JSON, so the caller picks the type as well as the value: 200
// is an integer, "\"200\"" is text and 200.0 is a fraction. Nothing is escaped, so each must be
// valid JSON by itself. The msg is "ok" throughout, which is why refused codes below end in ":
// ok".
QByteArray digestBody(const char *code, const char *news = R"(["一、早安", "二、晚安"])")
{
    return QByteArray(R"({"code": )") + code + R"(, "msg": "ok", "data": {"date": "2025-03-09", "news": )" + news
        + R"(, "weiyu": "W", "head_image": "https://img/h.jpg"}})";
}

} // namespace

// QtTest runs init() and cleanup() around every data row, not just every function, so each row has
// a new server with no recorded requests and an empty reply queue. That is what lets the tests
// demand exact request counts.
class TestMorningReport : public QObject {
    Q_OBJECT

    std::unique_ptr<StandInServer> server_;
    std::unique_ptr<MorningDigestStandIn> digest_;

private slots:
    void init()
    {
        server_ = std::make_unique<StandInServer>();
        QVERIFY(server_->listen());
        digest_ = std::make_unique<MorningDigestStandIn>(*server_);
    }
    void cleanup()
    {
        // The reverse of the order in init(): digest_ was built on *server_, so it goes first.
        digest_.reset();
        server_.reset();
    }

    void fetch_data()
    {
        QTest::addColumn<DigestReply>("reply");
        QTest::addColumn<QString>("expected");
        const QString good = QStringLiteral("2025-03-09|一、早安/二、晚安|W|https://img/h.jpg");
        const QString prefix = QStringLiteral("error:Error fetching morning report: ");
        QTest::newRow("ok") << DigestReply::raw(digestBody("200"), 200, "application/json; charset=utf-8") << good;
        // With no charset named, the body is read as UTF-8. The Chinese news items would come out
        // garbled under a one-byte default.
        QTest::newRow("Chinese without a charset")
            << DigestReply::raw(digestBody("200"), 200, "application/json") << good;
        QTest::newRow("no Content-Type at all") << DigestReply::raw(digestBody("200"), 200, "") << good;
        QTest::newRow("charset in quotes, any case")
            << DigestReply::raw(digestBody("200"), 200, "application/json; Charset=\"UTF-8\"") << good;
        // The byte 0xE9 is "é" in Latin-1 but malformed UTF-8 at this place, so the row passes
        // only if the declared charset is the one used for decoding.
        QTest::newRow("latin-1 declared")
            << DigestReply::raw("{\"code\": 200, \"data\": {\"date\": \"d\", \"news\": [\"caf\xe9\"], "
                                "\"weiyu\": \"w\", \"head_image\": \"i\"}}",
                                200, "application/json; charset=iso-8859-1")
            << QStringLiteral("d|café|w|i");
        QTest::newRow("unknown charset") << DigestReply::raw(digestBody("200"), 200,
                                                             "application/json; charset=x-klingon")
                                         << prefix + "Unsupported character set: x-klingon";
        // The byte 0xFF occurs nowhere in valid UTF-8. The body is refused as a whole, not patched
        // with replacement characters.
        QTest::newRow("malformed UTF-8") << DigestReply::raw("{\"code\": 200, \"msg\": \"\xff\"}", 200,
                                                             "application/json")
                                         << prefix + "Body is not valid utf-8";
        // Only the JSON integer 200 counts as success. Text or a fraction that looks equal is
        // treated as a refusal, and the reply's msg becomes the reason.
        QTest::newRow("\"200\" as text") << DigestReply::raw(digestBody("\"200\""))
                                         << prefix + "Failed to load morning report: ok";
        QTest::newRow("200.0 is not the integer")
            << DigestReply::raw(digestBody("200.0")) << prefix + "Failed to load morning report: ok";
        QTest::newRow("a number in news") << DigestReply::raw(digestBody("200", R"(["一、早安", 2])"))
                                          << prefix + "MorningReport: \"news\" holds a value that is not text";
        QTest::newRow("status 503") << DigestReply::raw("busy", 503, "text/plain")
                                    << prefix + "Failed to fetch morning report: 503";
        // An absent msg still gives a complete error text, with the word null in its place.
        QTest::newRow("missing msg") << DigestReply::raw(R"({"code": 500})")
                                     << prefix + "Failed to load morning report: null";
        // The right code is not enough: without data the reply is a failure, and it is explained
        // by its msg.
        QTest::newRow("data null") << DigestReply::raw(R"({"code": 200, "data": null, "msg": "empty"})")
                                   << prefix + "Failed to load morning report: empty";
        QTest::newRow("body not an object") << DigestReply::raw(R"([1, 2])") << prefix + "Reply is not a JSON object";
        QTest::newRow("stall") << DigestReply::stalled() << prefix + "Request timed out";
        // 5 << 20 is 5,242,880 leading spaces. JSON allows such white space, so the body would
        // otherwise parse as the good digest, and the failure can come only from its size.
        QTest::newRow("reply past its size cap")
            << DigestReply::raw(QByteArray(5 << 20, ' ') + digestBody("200")) << prefix + "Reply too large";
    }
    void fetch()
    {
        QFETCH(DigestReply, reply);
        QFETCH(QString, expected);
        digest_->enqueue(reply);
        // The base URL gets an extra slash, yet the request must still arrive at exactly
        // /api/mrzb. Only the stalled reply gets the short limit, so a slow machine cannot turn
        // the other rows into time-outs.
        MorningReportService service(digest_->baseUrl() + QStringLiteral("/"), reply.stall ? 300ms : 10s);
        const auto f = service.fetchReport();
        QVERIFY(testing::waitForFinished(f));
        QCOMPARE(outcome(f), expected);
        const auto requests = server_->requestsTo(QStringLiteral("/api/mrzb"));
        // Exactly one request, for failures as well: the client does not try again by itself.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("GET"));
    }

    void missingMemberFails()
    {
        // The empty news list is present, so head_image is the one member of data left out, and
        // the error has to name it.
        digest_->enqueue(DigestReply::raw(R"({"code": 200, "data": {"date": "d", "news": [], "weiyu": "w"}})"));
        MorningReportService service(digest_->baseUrl());
        const auto f = service.fetchReport();
        QVERIFY(testing::waitForFinished(f));
        QVERIFY(outcome(f).startsWith(QStringLiteral("error:Error fetching morning report: ")));
        QVERIFY(outcome(f).contains(QStringLiteral("head_image")));
    }

    void unreachableServiceFails()
    {
        // Taken before the server is destroyed, because the address can no longer be asked for
        // afterwards.
        const QString address = server_->url();
        cleanup(); // nobody listens there any more
        MorningReportService service(address);
        const auto f = service.fetchReport();
        QVERIFY(testing::waitForFinished(f));
        QVERIFY(outcome(f).startsWith(QStringLiteral("error:Error fetching morning report: ")));
        init();
    }

    // One fetch for the provider's life; a refresh (the screen's retry) fetches again and keeps
    // the digest on show until the new one has arrived; a failed refresh shows the error.
    void providerFetchesOnceUntilRefreshed()
    {
        // The provider finds its server through this variable, so it is set before the container's
        // first read.
        qputenv("VORLO_DIGEST_URL", digest_->baseUrl().toUtf8());
        // Replies are handed out in the order queued, one for each request: the first load, the
        // refresh that works and the refresh that fails.
        digest_->enqueue(DigestReply::report("first", {"a"}, "w", "i"));
        digest_->enqueue(DigestReply::report("second", {"b"}, "w", "i"));
        digest_->enqueue(DigestReply::raw("busy", 503, "text/plain"));
        platform::ProviderContainer container;
        // Asks the container for the provider's future on each call. A refresh starts a new fetch,
        // and a future kept from before it would already be finished.
        const auto settled = [&container] {
            return testing::waitForFinished(
                platform::FutureProvider<MorningReport>::futureFrom(container.element(morningReportProvider)));
        };
        // The first read starts the fetch. It is loading but not refreshing, since there is no
        // earlier digest to keep on show.
        QVERIFY(container.read(morningReportProvider).isLoading());
        QVERIFY(!container.read(morningReportProvider).isRefreshing());
        QVERIFY(settled());
        QCOMPARE(container.read(morningReportProvider).value().date(), QStringLiteral("first"));
        // Reading again after the digest has arrived must use the held value. The count below
        // stays at 1.
        container.read(morningReportProvider);
        QCOMPARE(digest_->requestCount(), 1);

        const auto refreshing = container.refresh(morningReportProvider);
        QVERIFY(refreshing.isRefreshing());
        // The state returned by refresh() still carries the old digest, and it is checked before
        // the event loop has had a chance to bring the new one.
        QCOMPARE(refreshing.valueOrNone()->date(), QStringLiteral("first"));
        QVERIFY(settled());
        QCOMPARE(container.read(morningReportProvider).value().date(), QStringLiteral("second"));
        QCOMPARE(digest_->requestCount(), 2);

        // Uses up the queued 503. The provider must now report an error, even though an earlier
        // digest had been loaded.
        container.refresh(morningReportProvider);
        QVERIFY(settled());
        QVERIFY(container.read(morningReportProvider).hasError());
        qunsetenv("VORLO_DIGEST_URL");
    }
};

QTEST_GUILESS_MAIN(TestMorningReport)
#include "test_morning_report.moc"
