// The morning digest page against the digest stand-in: one fetch per run of the app (reopening
// after a report or an error asks nothing), "RETRY" fetches again while the error stays, an
// empty picture address shows no picture box, the news rows keep the height of their text, and
// the header picture comes from the disk cache when its server has gone.

#include "app/data/services/morning_report_service.h"
#include "app/ui/kit/network_image.h"
#include "app/ui/screens/settings/morning_report_screen.h"
#include "platform/base/accessibility.h"
#include "support/screen_fixture.h"
#include "support/standin_digest.h"
#include "support/standin_images.h"
#include "support/standin_server.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using View = MorningReportScreen::View;

namespace {

struct Digest {
    StandInServer server;
    MorningDigestStandIn digest{server};
    ImagesStandIn images{server};
    std::unique_ptr<ScreenFixture> f;

    Digest()
    {
        server.listen();
        const QString base = digest.baseUrl();
        // Only the address is replaced; the real service does the fetching. The lambda can run
        // after this constructor has returned, so it holds its own copy of the address.
        f = std::make_unique<ScreenFixture>(
            ScreenFixture::defaultNow(), QSize(390, 844),
            std::vector<platform::Override>{morningReportProvider.overrideWith(
                [base](platform::Ref &) { return MorningReportService(base).fetchReport(); })});
        // A page to stand under the report, so that closing the report leaves a depth of 1.
        f->setRoot(new QWidget);
    }
    // On a first open the page comes back still loading; on a later one it already shows the kept
    // outcome. Null if another kind of page is on top.
    MorningReportScreen *open()
    {
        MorningReportScreen::open(f->navigator(), f->container());
        ScreenFixture::settle();
        return qobject_cast<MorningReportScreen *>(f->navigator()->topWidget());
    }
    // A failed QCOMPARE here records the failure but returns from this helper only; the calling
    // test goes on.
    void close(MorningReportScreen *page)
    {
        QTest::mouseClick(page->findChild<QWidget *>(QStringLiteral("back")), Qt::LeftButton);
        ScreenFixture::settle();
        QCOMPARE(f->navigator()->depth(), 1);
    }
    // True for a report and an error alike, so callers check the view next. It cannot wait for a
    // retry, where the view never goes back to Loading.
    static bool settled(MorningReportScreen *page)
    {
        return QTest::qWaitFor([page] { return page->view() != View::Loading; }, 10000);
    }
    QString headUrl() const { return server.url(QString::fromLatin1(ImagesStandIn::kHeaderPath)); }
};

} // namespace

// Each test that opens the page builds its own Digest, so replies and kept outcomes never cross
// tests; the picture cache is shared by the whole process.
class MorningReportScreenTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test, so that no picture is read from or written to the cache
    // directory used otherwise.
    void initTestCase() { NetworkImageCache::instance().setCacheDirectory(cache_.path()); }
    // Runs before each test and each data row. It empties memory only; files in cache_ stay for
    // the whole run.
    void init() { NetworkImageCache::instance().clearMemory(); }

    void reportShownAndKept()
    {
        Digest d;
        // Queued before the page opens, since opening starts the fetch.
        d.digest.enqueue(DigestReply::report(QStringLiteral("2026-12-18"),
                                             {QStringLiteral("one"), QStringLiteral("two")}, QStringLiteral("quote"),
                                             d.headUrl()));
        auto *page = d.open();
        QCOMPARE(page->view(), View::Loading);
        QVERIFY(Digest::settled(page));
        QCOMPARE(page->view(), View::Report);
        QCOMPARE(page->dateLabel()->text(), QStringLiteral("2026-12-18"));
        QCOMPARE(page->quoteLabel()->text(), QStringLiteral("quote"));
        QCOMPARE(page->newsLabels().size(), 2);
        QCOMPARE(page->newsLabels()[1]->text(), QStringLiteral("two"));
        QVERIFY(page->headerImage()->isVisibleTo(page));
        // The picture loads apart from the report, so it may come after the view has changed.
        QTRY_COMPARE(page->headerImage()->status(), NetworkImageCache::Status::Ready);
        QVERIFY(QFontInfo(page->dateLabel()->font()).family().contains(QStringLiteral("Outfit")));
        QVERIFY(platform::unnamedControls(page).isEmpty());
        d.close(page);

        page = d.open();
        QCOMPARE(page->view(), View::Report); // at once, nothing asked
        QCOMPARE(d.digest.requestCount(), 1);
        QCOMPARE(page->dateLabel()->text(), QStringLiteral("2026-12-18"));
        // Escape closes it as the back control does.
        QTest::keyClick(page, Qt::Key_Escape);
        ScreenFixture::settle();
        QCOMPARE(d.f->navigator()->depth(), 1);
    }

    void emptyPictureAndNoNews()
    {
        Digest d;
        d.digest.enqueue(DigestReply::report(QStringLiteral("d"), {}, QStringLiteral("q"), QString()));
        // The counter belongs to the shared cache and includes earlier tests, so it is compared
        // with its value here and not with zero.
        const int fetches = NetworkImageCache::instance().fetchCount();
        auto *page = d.open();
        QVERIFY(Digest::settled(page));
        QCOMPARE(page->view(), View::Report);
        QVERIFY(!page->headerImage()->isVisibleTo(page));
        QVERIFY(page->newsLabels().isEmpty());
        QCOMPARE(NetworkImageCache::instance().fetchCount(), fetches); // no picture asked for
    }

    // Each news row is as tall as its text and the rows follow one another at the list's
    // spacing, whatever free height the page has below them.
    void newsRowsKeepTheirHeight_data()
    {
        QTest::addColumn<QStringList>("news");
        QTest::newRow("short lines") << QStringList{QStringLiteral("1. one;"), QStringLiteral("2. two.")};
        QTest::newRow("Chinese") << QStringList{QStringLiteral("1、本地替身服务：今日早报已送达；"),
                                                QStringLiteral("2、天气晴，适合出门散步。")};
        QTest::newRow("a line that wraps")
            << QStringList{QStringLiteral("1. Stand-in digest delivered;"),
                           QStringLiteral("2. Action beats anxiety: start with five minutes, then five more, and "
                                          "see how far the morning goes before the coffee is cold.")};
    }
    void newsRowsKeepTheirHeight()
    {
        QFETCH(QStringList, news);
        Digest d;
        d.digest.enqueue(DigestReply::report(QStringLiteral("d"), news, QStringLiteral("q"), QString()));
        auto *page = d.open();
        QVERIFY(Digest::settled(page));
        // The report has just replaced the loading view; the layout must run before heights and
        // positions are measured.
        ScreenFixture::settle();
        const QList<QLabel *> lines = page->newsLabels();
        QCOMPARE(lines.size(), news.size());
        for (int i = 0; i < lines.size(); ++i) {
            QLabel *line = lines[i];
            QCOMPARE(line->height(), line->heightForWidth(line->width()));
            if (i > 0) {
                // Both rows are mapped to the page, as a label's own position is relative to its
                // parent.
                const QRect above(lines[i - 1]->mapTo(page, QPoint(0, 0)), lines[i - 1]->size());
                // QRect::bottom() is top + height - 1, hence the extra 1: a row at y 100, 20 high,
                // has its bottom at 119, and the next at 136 gives 136 - 119 - 1 = 16.
                QCOMPARE(line->mapTo(page, QPoint(0, 0)).y() - above.bottom() - 1, 16);
            }
        }
    }

    void errorKeptUntilRetry()
    {
        Digest d;
        d.digest.enqueue(DigestReply::raw("{}", 503));
        auto *page = d.open();
        QVERIFY(Digest::settled(page));
        QCOMPARE(page->view(), View::Error);
        QVERIFY(page->errorText()->text().startsWith(QStringLiteral("Error fetching morning report: ")));
        QVERIFY(page->errorText()->text().contains(QStringLiteral("Failed to fetch morning report: 503")));
        QVERIFY(platform::unnamedControls(page).isEmpty());
        d.close(page);

        page = d.open();
        QCOMPARE(page->view(), View::Error);
        // The error is kept as a report is: the second opening sent no request.
        QCOMPARE(d.digest.requestCount(), 1);

        // Retry: the error stays on screen while the new fetch runs, then its outcome shows.
        d.digest.enqueue(DigestReply::raw(R"({"code": 500, "msg": "busy"})"));
        QTest::mouseClick(page->retryButton(), Qt::LeftButton);
        QCOMPARE(page->view(), View::Error);
        // The view is Error before and after this retry, so only the new text tells that the
        // second reply has arrived. This failure comes from the code in the body.
        QTRY_VERIFY(page->errorText()->text().contains(QStringLiteral("busy")));
        QCOMPARE(d.digest.requestCount(), 2);
        QTest::mouseClick(page->retryButton(), Qt::LeftButton); // the sample digest
        QTRY_COMPARE(page->view(), View::Report);
        QCOMPARE(d.digest.requestCount(), 3);
    }

    void cachedPictureWithoutItsServer()
    {
        // Declared outside the block, because the address must outlive the server it points to.
        QString url;
        {
            StandInServer server;
            ImagesStandIn images(server);
            QVERIFY(server.listen());
            url = server.url(QString::fromLatin1(ImagesStandIn::kHeaderPath));
            NetworkImage first;
            first.setUrl(url);
            QTRY_COMPARE(first.status(), NetworkImageCache::Status::Ready);
        } // the server is gone
        // Without this the second image could come from memory and the disk cache would go
        // untested.
        NetworkImageCache::instance().clearMemory();
        NetworkImage again;
        again.setUrl(url);
        QTRY_COMPARE(again.status(), NetworkImageCache::Status::Ready);
        // The size is compared with the source picture, so a Ready status with some other image
        // does not pass.
        QCOMPARE(NetworkImageCache::instance().image(url).size(), ImagesStandIn::headerPicture().size());
    }

    void notAWebAddressFails_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file path") << "/etc/passwd";
        QTest::newRow("file url") << "file:///etc/passwd";
        QTest::newRow("resource") << "qrc:/assets/icon/app_icon.png";
    }
    // An address that is not http must end as Failed, even where the file it names exists and
    // could be read.
    void notAWebAddressFails()
    {
        QFETCH(QString, url);
        NetworkImage image;
        image.setUrl(url);
        QTRY_COMPARE(image.status(), NetworkImageCache::Status::Failed);
    }

private:
    // Created with the test object, so it exists before initTestCase, and removed with its
    // contents when that object is destroyed.
    QTemporaryDir cache_;
};

QTEST_MAIN(MorningReportScreenTest)
#include "test_morning_report_screen.moc"
