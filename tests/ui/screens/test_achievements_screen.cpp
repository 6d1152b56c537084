// Achievement badges (the white-background and luminance matrices, pictures through the shared
// cache, emoji at 0.6 of the size), the unlock date, and the achievements page with its
// details sheet following the game state.

#include "app/data/providers/locale_provider.h"
#include "app/data/services/auth_service.h"
#include "app/data/services/gamification_service.h"
#include "app/ui/kit/achievement_badge.h"
#include "app/ui/kit/network_image.h"
#include "app/ui/screens/settings/achievements_screen.h"
#include "platform/base/accessibility.h"
#include "support/fake_auth_service.h"
#include "support/profile_fixture.h"
#include "support/screen_fixture.h"
#include "support/standin_images.h"
#include "support/standin_server.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;

// Checks achievement badges and the page that shows them, from single pixels up to a whole screen.
// The first tests call static functions with one row of data at a time; later ones build badge
// widgets, with a local server standing in for the picture source, and then run a details sheet
// and the full page inside a ScreenFixture. Badges load through one shared picture cache, so the
// setup slots give it a temporary directory and empty its memory between tests. Pictures and
// screen changes arrive through the event loop, so checks that depend on them wait first.
class AchievementsScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { NetworkImageCache::instance().setCacheDirectory(cacheDir_.path()); }
    // Qt Test calls this before each test function and each data row, so a picture left in memory
    // by one row can't serve the next.
    void init() { NetworkImageCache::instance().clearMemory(); }

    void whiteBackgroundMatrix_data()
    {
        QTest::addColumn<QRgb>("in");
        QTest::addColumn<QRgb>("out");
        // The rows fit one rule: the new alpha is three times the old alpha minus red, green and
        // blue, clamped to 0..255, with the colour channels left alone. Light grey gives 765 - 612
        // = 153, and half alpha red gives 384 - 255 = 129.
        QTest::newRow("opaque white goes") << qRgba(255, 255, 255, 255) << qRgba(255, 255, 255, 0);
        QTest::newRow("opaque black stays") << qRgba(0, 0, 0, 255) << qRgba(0, 0, 0, 255);
        QTest::newRow("sum of 2 stays opaque") << qRgba(255, 255, 0, 255) << qRgba(255, 255, 0, 255);
        QTest::newRow("light grey fades") << qRgba(204, 204, 204, 255) << qRgba(204, 204, 204, 153);
        QTest::newRow("transparent stays") << qRgba(10, 20, 30, 0) << qRgba(10, 20, 30, 0);
        QTest::newRow("half alpha red") << qRgba(255, 0, 0, 128) << qRgba(255, 0, 0, 129);
    }
    void whiteBackgroundMatrix()
    {
        QFETCH(QRgb, in);
        QFETCH(QRgb, out);
        QCOMPARE(WhiteBackgroundRemover::apply(in), out);
        // ARGB32 isn't premultiplied, so the pixel keeps its exact colour even at alpha 0; a
        // premultiplied format would lose the 10, 20, 30 of the transparent row.
        QImage img(1, 1, QImage::Format_ARGB32);
        img.setPixel(0, 0, in);
        QCOMPARE(WhiteBackgroundRemover::apply(img).pixel(0, 0), out);
    }

    void luminanceMatrix_data()
    {
        QTest::addColumn<QRgb>("in");
        QTest::addColumn<QRgb>("out");
        // The rows fit weights of about 0.2126, 0.7152 and 0.0722 for red, green and blue, with
        // alpha carried through. White shows that rounding comes after the sum: the rounded parts
        // 54 + 182 + 18 would give 254.
        QTest::newRow("red") << qRgba(255, 0, 0, 255) << qRgba(54, 54, 54, 255);
        QTest::newRow("green") << qRgba(0, 255, 0, 200) << qRgba(182, 182, 182, 200);
        QTest::newRow("blue") << qRgba(0, 0, 255, 255) << qRgba(18, 18, 18, 255);
        QTest::newRow("white") << qRgba(255, 255, 255, 255) << qRgba(255, 255, 255, 255);
    }
    void luminanceMatrix()
    {
        QFETCH(QRgb, in);
        QFETCH(QRgb, out);
        QCOMPARE(AchievementBadge::greyscale(in), out);
    }

    void formatDate_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << "zh" << QDate(2025, 1, 5) << "2025年1月5日";
        QTest::newRow("en") << "en" << QDate(2025, 1, 5) << "Jan 5, 2025";
        QTest::newRow("zh december") << "zh" << QDate(2026, 12, 18) << "2026年12月18日";
        QTest::newRow("en december") << "en" << QDate(2026, 12, 18) << "Dec 18, 2026";
        // A language other than zh gets the English form, here checked with fr.
        QTest::newRow("other language") << "fr" << QDate(2025, 5, 31) << "May 31, 2025";
    }
    void formatDate()
    {
        QFETCH(QString, language);
        QFETCH(QDate, date);
        QFETCH(QString, text);
        // One minute before midnight, so a conversion that moved the time forward would show the
        // next day.
        QCOMPARE(AchievementsScreen::formatDate(QDateTime(date, QTime(23, 59)), language), text);
    }

    void badgeKinds_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("picture");
        QTest::newRow("blanks before http") << "   http://127.0.0.1:1/item/a.png" << true;
        QTest::newRow("https") << "https://badges.example/b.png" << true;
        QTest::newRow("emoji") << "🏆" << false;
        QTest::newRow("emoji with blanks") << "  🔥 " << false;
    }
    void badgeKinds()
    {
        QFETCH(QString, icon);
        QFETCH(bool, picture);
        AchievementBadge badge(icon, 64, true);
        QCOMPARE(badge.icon(), icon.trimmed());
        // A picture's look depends on how far its loading got, and nothing here waits for that, so
        // the row asks just whether the badge chose a picture or a character.
        QCOMPARE(badge.look() != AchievementBadge::Look::Character, picture);
        if (!picture)
            QCOMPARE(badge.characterPixelSize(), 38); // 0.6 of 64
    }

    // Draws a locked emoji and counts the pixels whose red, green and blue differ; a grey picture
    // has none.
    void lockedEmojiIsGrey()
    {
        AchievementBadge locked(QStringLiteral("🍎"), 100, false);
        QCOMPARE(locked.characterPixelSize(), 60);
        const QImage img = locked.render();
        int coloured = 0, drawn = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb px = img.pixel(x, y);
                // Fully transparent pixels are background and would inflate the count of drawn
                // ones.
                if (qAlpha(px) == 0)
                    continue;
                ++drawn;
                coloured += qRed(px) != qGreen(px) || qGreen(px) != qBlue(px);
            }
        // Without this an empty picture, such as one from a missing emoji font, would pass the
        // colour check below.
        QVERIFY(drawn > 100);
        QCOMPARE(coloured, 0);
    }

    void pictureFromServerLosesItsWhite()
    {
        StandInServer server;
        ImagesStandIn images(server);
        QVERIFY(server.listen());
        const QString url = server.url(QStringLiteral("/item/first.png"));
        AchievementBadge badge(url, 64, true);
        // Loading is asynchronous: the macro runs the event loop until the look changes or its
        // timeout ends the test.
        QTRY_COMPARE(badge.look(), AchievementBadge::Look::Image);
        const QImage img = badge.render();
        QCOMPARE(qAlpha(img.pixel(1, 1)), 0);     // the white corner is gone
        QCOMPARE(qAlpha(img.pixel(45, 40)), 255); // the medal stays
        images.setFailing(true);
        // A second path is needed, because the first picture has already loaded and the shared
        // cache could answer for it without asking the failing server.
        AchievementBadge failed(server.url(QStringLiteral("/item/missing.png")), 64, true);
        QTRY_COMPARE(failed.look(), AchievementBadge::Look::Failed);
    }

    void textsFallBackToTheRecord()
    {
        // This id has no entry in the text table, so the title and description come from the
        // record itself, whichever language is asked for.
        const Achievement custom(QStringLiteral("not_in_table"), QStringLiteral("Own title"),
                                 QStringLiteral("Own text"), QStringLiteral("🎯"), AchievementType::FirstStep, 1);
        QCOMPARE(AchievementsScreen::achievementTitle(custom, QStringLiteral("en")), QStringLiteral("Own title"));
        QCOMPARE(AchievementsScreen::achievementDescription(custom, QStringLiteral("zh")), QStringLiteral("Own text"));
        const Achievement first = GamificationService::defaultAchievements().first();
        QCOMPARE(AchievementsScreen::achievementTitle(first, QStringLiteral("en")), QStringLiteral("Start"));
    }

    void detailsDateRow_data()
    {
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<bool>("withTime");
        QTest::addColumn<bool>("dateShown");
        QTest::newRow("unlocked with time") << true << true << true;
        QTest::newRow("unlocked without time") << true << false << false;
        QTest::newRow("locked") << false << false << false;
    }
    void detailsDateRow()
    {
        QFETCH(bool, unlocked);
        QFETCH(bool, withTime);
        QFETCH(bool, dateShown);
        ScreenFixture f;
        // An empty root page gives the navigator a depth of 1, the depth expected again once the
        // sheet has closed.
        f.setRoot(new QWidget);
        const Achievement a(QStringLiteral("first_step"), QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("⭐"),
                            AchievementType::FirstStep, 1, 1, unlocked,
                            withTime ? std::optional(QDateTime(QDate(2025, 1, 5), QTime(8, 0))) : std::nullopt);
        auto *sheet = new AchievementDetailsSheet(f.container(), a);
        f.navigator()->showModalBottomSheet(sheet);
        ScreenFixture::settle();
        // The date label is a null pointer when the row is left out, so its text may be read only
        // when dateShown is true.
        QCOMPARE(sheet->dateLabel() != nullptr, dateShown);
        if (dateShown)
            QCOMPARE(sheet->dateLabel()->text(), QStringLiteral("Unlocked at: Jan 5, 2025"));
        // The record's own title is "t"; "Start" shows that the id first_step found its entry in
        // the text table, which goes before the record.
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Start"));
        QVERIFY(platform::unnamedControls(sheet).isEmpty());
        QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("okCool")), Qt::LeftButton);
        ScreenFixture::settle();
        QCOMPARE(f.navigator()->depth(), 1);
    }

    void gridFollowsTheGameState()
    {
        // The test keeps its own pointer to the service the providers use, so it can announce a
        // user to them below.
        auto auth = std::make_shared<FakeAuthService>();
        ScreenFixture f(ScreenFixture::defaultNow(), {390, 844},
                        {authServiceProvider.overrideWithValue(std::shared_ptr<AuthService>(auth))});
        seedBadgePictures();
        // One achievement is unlocked in the stored state, which is in place before the user is
        // announced and the page opens; the counts below start from it.
        storeGameState(*f.storage(), GamificationState(0, 1, 0, profileAchievements(1)));
        auth->announce(profileUser());
        ScreenFixture::settle();
        f.setRoot(new QWidget);
        AchievementsScreen::open(f.navigator(), f.container());
        ScreenFixture::settle();
        auto *page = qobject_cast<AchievementsScreen *>(f.navigator()->topWidget());
        QVERIFY(page);
        QCOMPARE(page->cells().size(), 18);
        QCOMPARE(page->cells()[0]->property("unlocked").toBool(), true);
        QCOMPARE(page->cells()[1]->property("unlocked").toBool(), false);
        // Cells: three a row, 0.75 as wide as high.
        const QRect c0 = page->cells()[0]->geometry(), c1 = page->cells()[1]->geometry(),
                    c3 = page->cells()[3]->geometry();
        // QRect::right() is left + width - 1, so the free space between two cells needs one more
        // subtracted. The same holds for bottom().
        QCOMPARE(c1.left() - c0.right() - 1, 16);
        QCOMPARE(c3.top() - c0.bottom() - 1, 16);
        // Cell sizes are whole pixels, so the ratio can miss 0.75 slightly.
        QVERIFY(qAbs(c0.width() / double(c0.height()) - 0.75) < 0.02);
        // A completion that unlocks more turns their cells to colour while the page is open.
        const auto unlockedCells = [page] {
            int n = 0;
            for (auto *c : page->cells())
                n += c->property("unlocked").toBool();
            return n;
        };
        QCOMPARE(unlockedCells(), 1);
        Task task = ScreenFixture::sampleTasks(QStringLiteral("en")).first();
        task = task.copyWith({.totalDuration = std::chrono::minutes(45)});
        const auto unlockedNow = f.container().notifier(gamificationServiceProvider)->onTaskCompleted(task);
        // If the task unlocked nothing, the count below would stay at 1 and prove nothing about
        // the page's update.
        QVERIFY(!unlockedNow.isEmpty());
        ScreenFixture::settle();
        QCOMPARE(unlockedCells(), 1 + int(unlockedNow.size()));
        // Descriptions wrap between words: every line is whole words of the text, in order.
        for (auto *cell : page->cells()) {
            const auto *desc = cell->findChild<QLabel *>(QStringLiteral("cellDescription"));
            QVERIFY(desc);
            const QString full = cell->accessibleDescription();
            const QStringList words = full.split(QLatin1Char(' '));
            QStringList shown;
            // Splitting at line breaks and then at spaces gives one flat list of words; a word
            // broken across two lines would appear as two entries and fail to match.
            for (const QString &line : desc->text().split(QLatin1Char('\n')))
                shown += line.split(QLatin1Char(' '));
            QVERIFY(!shown.isEmpty());
            for (int i = 0; i < shown.size(); ++i) {
                const bool last = i == shown.size() - 1;
                // A shortened text may end in an ellipsis, even inside a word, so the last word
                // without it need only begin the expected one. value(i) gives an empty string past
                // the end, so a surplus word fails instead of reading outside the list.
                if (last && shown[i].endsWith(QChar(0x2026)))
                    QVERIFY2(words.value(i).startsWith(shown[i].chopped(1)), qPrintable(desc->text()));
                else
                    QVERIFY2(shown[i] == words.value(i), qPrintable(desc->text()));
            }
        }
        QVERIFY(platform::unnamedControls(page).isEmpty());
        QTest::mouseClick(page->cells()[0], Qt::LeftButton);
        ScreenFixture::settle();
        QVERIFY(qobject_cast<AchievementDetailsSheet *>(f.navigator()->topWidget()));
    }

private:
    // Removed from disk when the test object is destroyed, so the directory outlives each test
    // that uses the cache.
    QTemporaryDir cacheDir_;
};

// Widgets need a QApplication, which this macro creates when Qt Widgets is in use. The moc file is
// included because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(AchievementsScreenTest)
#include "test_achievements_screen.moc"
