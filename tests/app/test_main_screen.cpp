// The tab shell: the rail from 800 wide, the bottom bar below; the quick focus page opened by a
// turn to landscape, once, only on phones and only with the setting on; tab taps; pages made
// when needed, and the day's summary check started once at start.

#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/daily_summary_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/ui/kit/placeholder_page.h"
#include "app/ui/screens/analysis/analysis_screen.h"
#include "app/ui/screens/analysis/stat_card.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/screens/home/home_screen.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/settings/settings_screen.h"
#include "platform/kit/haptics.h"
#include "platform/kit/safe_area.h"
#include "support/screen_fixture.h"
#include "support/summary_fixture.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;

namespace {

int quickFocusPages(platform::Navigator *nav)
{
    int n = 0;
    for (const auto &r : nav->routes())
        if (auto *q = qobject_cast<QuickFocusScreen *>(r.widget.data())) {
            ++n;
            if (!q->openedByRotation())
                return -100;
        }
    return n;
}

QSize sizeOf(const QString &s)
{
    const auto parts = s.split('x');
    return {parts[0].toInt(), parts[1].toInt()};
}

} // namespace

class MainScreenTest : public QObject {
    Q_OBJECT

private slots:
    // Steps: a size ("390x844") turns the window; "pop" closes the top route. The pages open
    // are counted after all steps.
    void quickFocusOnTurn_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<int>("opened");
        QTest::addColumn<int>("stillOpen");
        QTest::newRow("first build in landscape") << "844x390" << QStringList{} << true << 0 << 0;
        QTest::newRow("one turn") << "390x844" << QStringList{"844x390"} << true << 1 << 1;
        QTest::newRow("turns while open")
            << "390x844" << QStringList{"844x390", "390x844", "844x390"} << true << 1 << 1;
        QTest::newRow("again after closing")
            << "390x844" << QStringList{"844x390", "pop", "390x844", "844x390"} << true << 2 << 1;
        QTest::newRow("shortest side 599") << "599x900" << QStringList{"900x599"} << true << 1 << 1;
        QTest::newRow("shortest side 600") << "600x900" << QStringList{"900x600"} << true << 0 << 0;
        QTest::newRow("setting off") << "390x844" << QStringList{"844x390"} << false << 0 << 0;
        QTest::newRow("square counts as portrait") << "500x500" << QStringList{"520x500"} << true << 1 << 1;
        QTest::newRow("landscape to square and back")
            << "520x500" << QStringList{"500x500", "520x500"} << true << 1 << 1;
        // "cover" opens another page over the shell: a turn under it is not a turn on the shell.
        QTest::newRow("turned under another page")
            << "390x844" << QStringList{"cover", "844x390", "pop"} << true << 0 << 0;
        QTest::newRow("turned under a page, then on the shell")
            << "390x844" << QStringList{"cover", "844x390", "pop", "390x844", "844x390"} << true << 1 << 1;
        QTest::newRow("turned back under a page")
            << "390x844" << QStringList{"cover", "844x390", "390x844", "pop", "844x390"} << true << 1 << 1;
    }
    void quickFocusOnTurn()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, steps);
        QFETCH(bool, setting);
        QFETCH(int, opened);
        QFETCH(int, stillOpen);
        ScreenFixture f(ScreenFixture::defaultNow(), sizeOf(start));
        if (f.container().read(autoLandscapeFocusProvider) != setting)
            f.container().notifier(autoLandscapeFocusProvider)->setEnabled(setting);
        int pushes = 0;
        struct Counter : platform::NavigatorObserver {
            int *n;
            void didPush(const platform::RouteInfo &r, const platform::RouteInfo *) override
            {
                if (qobject_cast<QuickFocusScreen *>(r.widget.data()))
                    ++*n;
            }
        } counter;
        counter.n = &pushes;
        f.navigator()->addObserver(&counter);
        auto *main = new MainScreen(f.container());
        f.setRoot(main);
        for (const QString &step : steps) {
            if (step == QLatin1String("pop"))
                f.navigator()->pop();
            else if (step == QLatin1String("cover"))
                f.navigator()->push(new PlaceholderPage(f.container(), QStringLiteral("covering page")));
            else
                f.resize(sizeOf(step));
            ScreenFixture::settle();
        }
        QCOMPARE(pushes, opened);
        QCOMPARE(quickFocusPages(f.navigator()), stillOpen);
        QCOMPARE(main->isNavigating(), stillOpen > 0);
        f.navigator()->removeObserver(&counter);
    }

    void railFrom800_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rail");
        QTest::newRow("799") << 799 << false;
        QTest::newRow("800") << 800 << true;
        QTest::newRow("1000") << 1000 << true;
        QTest::newRow("390") << 390 << false;
    }
    void railFrom800()
    {
        QFETCH(int, width);
        QFETCH(bool, rail);
        ScreenFixture f(ScreenFixture::defaultNow(), {width, 700});
        auto *main = new MainScreen(f.container());
        f.setRoot(main);
        QCOMPARE(main->usesRail(), rail);
        const auto buttons = main->destinations();
        QCOMPARE(buttons.size(), 3);
        QStringList names;
        for (auto *b : buttons) {
            QVERIFY(b->isVisible());
            names << b->accessibleName();
        }
        QCOMPARE(names, (QStringList{"Home", "Analysis", "Me"}));
        // The pages sit beside the rail, or above the bar.
        const QRect page(main->page(0)->mapTo(main, QPoint()), main->page(0)->size());
        if (rail)
            QCOMPARE(page.left(), buttons[0]->mapTo(main, QPoint()).x() + buttons[0]->width() + 1);
        else
            QVERIFY(page.bottom() < buttons[0]->mapTo(main, QPoint()).y());
    }

    // On every tab the destinations and the page's own controls stand inside the phone's
    // insets (the sensor housing at the side in landscape, the status bar and the home
    // indicator in portrait), while the rail's or bar's background runs to the window's edge.
    void staysInsideSafeArea_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QMargins>("insets");
        QTest::addColumn<bool>("rail");
        QTest::newRow("844x390 landscape") << QSize(844, 390) << QMargins(47, 0, 47, 21) << true;
        QTest::newRow("568x320 narrow landscape") << QSize(568, 320) << QMargins(47, 0, 47, 21) << false;
        QTest::newRow("390x844 portrait") << QSize(390, 844) << QMargins(0, 47, 0, 34) << false;
        QTest::newRow("320x568 small portrait") << QSize(320, 568) << QMargins(0, 47, 0, 34) << false;
    }
    void staysInsideSafeArea()
    {
        QFETCH(QSize, size);
        QFETCH(QMargins, insets);
        QFETCH(bool, rail);
        ScreenFixture f(ScreenFixture::defaultNow(), size);
        f.setTasks(ScreenFixture::sampleTasks(QStringLiteral("en")));
        auto *main = new MainScreen(f.container());
        f.setRoot(main);
        QCOMPARE(main->usesRail(), rail);
        const QRect safe = QRect(QPoint(), size).marginsRemoved(insets);
        const auto inWindow = [&](const QWidget *w) { return QRect(w->mapTo(main->window(), QPoint()), w->size()); };
        const auto destinations = main->destinations();
        QCOMPARE(destinations.size(), 3);
        // The strip that holds them covers the inset at its side.
        const QRect strip = inWindow(destinations[0]->parentWidget());
        if (rail)
            QCOMPARE(strip.left(), 0);
        else
            QCOMPARE(strip.bottom(), size.height() - 1);
        for (int tab = 0; tab < MainScreen::kPageCount; ++tab) {
            static_cast<QAbstractButton *>(main->destinations()[tab])->click();
            ScreenFixture::settle();
            QCOMPARE(main->currentIndex(), tab);
            for (QWidget *d : main->destinations())
                QVERIFY2(safe.contains(inWindow(d)), qPrintable(d->accessibleName()));
            // The page's controls, but for a list that scrolls under the insets on its way.
            for (auto *b : main->page(tab)->findChildren<QAbstractButton *>()) {
                bool scrolls = false;
                for (QWidget *at = b->parentWidget(); at && !scrolls; at = at->parentWidget())
                    scrolls = qobject_cast<QAbstractScrollArea *>(at) != nullptr;
                if (!b->isVisible() || scrolls)
                    continue;
                QVERIFY2(safe.contains(inWindow(b)),
                         qPrintable(QStringLiteral("tab %1: %2 at %3,%4")
                                        .arg(tab)
                                        .arg(b->accessibleName().isEmpty() ? b->text() : b->accessibleName())
                                        .arg(inWindow(b).x())
                                        .arg(inWindow(b).y())));
            }
            // The page lies beside the rail, which ends where the page's room begins.
            if (rail)
                QCOMPARE(inWindow(main->page(tab)).left(), strip.right() + 2);
        }
    }

    // Each page keeps inside the insets that touch it and no others: beside the rail its room
    // starts right after the divider (the rail took the left inset), above the bar the bar
    // keeps the bottom, and in a narrow landscape window the room keeps clear of both side
    // insets. Its content lies inside that room, as far from one side of it as from the other
    // (a page that takes an inset the rail took starts further from the rail). "from" is the
    // size the window had before it turned to "size".
    void pageGeometry_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("windowLate");
        QTest::addColumn<QMargins>("insets");
        QTest::addColumn<QRect>("room");
        // Rail 88 + 47 wide and its divider; the bar 64 high plus the bottom inset.
        const QRect beside(136, 0, 844 - 136 - 47, 390), narrow(47, 0, 568 - 2 * 47, 320 - 64 - 21),
            portrait(0, 47, 390, 844 - 47 - 64 - 34), small(0, 47, 320, 568 - 47 - 64 - 34);
        const QMargins landscape(47, 0, 47, 21), upright(0, 47, 0, 34);
        QTest::newRow("844x390 rail") << QSize(390, 844) << QSize(844, 390) << false << landscape << beside;
        QTest::newRow("568x320 bar") << QSize(320, 568) << QSize(568, 320) << false << landscape << narrow;
        QTest::newRow("390x844 bar") << QSize(390, 844) << QSize(390, 844) << false << upright << portrait;
        QTest::newRow("390x844 from the rail") << QSize(844, 390) << QSize(390, 844) << false << upright << portrait;
        QTest::newRow("320x568 from the bar") << QSize(568, 320) << QSize(320, 568) << false << upright << small;
        // The desktop host turns its phone's screen first and its window (with the menu
        // bar) after it: the shell has its new size before the window does.
        QTest::newRow("844x390 rail, window late") << QSize(390, 844) << QSize(844, 390) << true << landscape << beside;
        QTest::newRow("390x844 from the rail, window late")
            << QSize(844, 390) << QSize(390, 844) << true << upright << portrait;
        QTest::newRow("568x320 bar, window late") << QSize(320, 568) << QSize(568, 320) << true << landscape << narrow;
    }
    void pageGeometry()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, size);
        QFETCH(bool, windowLate);
        QFETCH(QMargins, insets);
        QFETCH(QRect, room);
        QCOMPARE(platform::safeAreaInsets(size), insets);
        ScreenFixture f(ScreenFixture::defaultNow(), from);
        f.setTasks(ScreenFixture::sampleTasks(QStringLiteral("en")));
        if (f.container().read(autoLandscapeFocusProvider))
            f.container().notifier(autoLandscapeFocusProvider)->setEnabled(false); // the turn stays on the shell
        auto *main = new MainScreen(f.container());
        f.setRoot(main);
        ScreenFixture::settle();
        if (windowLate) {
            f.shell()->setFixedSize(size);
            ScreenFixture::settle();
        }
        f.resize(size);
        ScreenFixture::settle();
        QWidget *window = main->window();
        // What the widget shows of itself, clipped by the widgets around it.
        const auto seen = [window](const QWidget *w) {
            QRect r(w->mapTo(window, QPoint()), w->size());
            for (const QWidget *at = w->parentWidget(); at && at != window; at = at->parentWidget())
                r &= QRect(at->mapTo(window, QPoint()), at->size());
            return r;
        };
        // The page shown as the window turns first, as the turn left it; then the others.
        for (int tab = 0; tab < MainScreen::kPageCount; ++tab) {
            if (main->currentIndex() != tab) {
                static_cast<QAbstractButton *>(main->destinations()[tab])->click();
                ScreenFixture::settle();
            }
            QWidget *page = main->page(tab);
            QVERIFY(page->isVisible());
            const QString where = QStringLiteral("tab %1").arg(tab);
            // The controls and texts that show stand inside the room (beside the rail a list
            // passes under the home indicator on its way), centred across it.
            QRect content;
            for (QWidget *w : page->findChildren<QWidget *>()) {
                const auto *label = qobject_cast<QLabel *>(w);
                if (!w->isVisible() || seen(w).isEmpty()
                    || !(qobject_cast<QAbstractButton *>(w) || (label && !label->text().isEmpty())))
                    continue;
                const QRect r = seen(w);
                QVERIFY2(room.left() <= r.left() && r.right() <= room.right() && room.top() <= r.top(),
                         qPrintable(QStringLiteral("%1: %2 at %3,%4 %5x%6")
                                        .arg(where, w->objectName())
                                        .arg(r.x())
                                        .arg(r.y())
                                        .arg(r.width())
                                        .arg(r.height())));
                content |= r;
            }
            QVERIFY2(!content.isEmpty(), qPrintable(where));
            const int before = content.left() - room.left(), after = room.right() - content.right();
            QVERIFY2(std::abs(before - after) <= 2,
                     qPrintable(QStringLiteral("%1: content %2 px from the left, %3 from the right")
                                    .arg(where)
                                    .arg(before)
                                    .arg(after)));
        }
    }

    // The page shown is made with the shell; once a frame is drawn the task list and the
    // analysis are made too (the analysis starts the day's summary check as it is made), while
    // settings wait until they are first shown, and show then as if made at once.
    void pagesMadeWhenNeeded_data()
    {
        QTest::addColumn<int>("startTab");
        QTest::addColumn<bool>("analysisAtStart");
        QTest::addColumn<bool>("settingsAtStart");
        QTest::newRow("on the task list") << 0 << false << false;
        QTest::newRow("on the analysis") << 1 << true << false;
        QTest::newRow("on settings") << 2 << false << true;
    }
    void pagesMadeWhenNeeded()
    {
        QFETCH(int, startTab);
        QFETCH(bool, analysisAtStart);
        QFETCH(bool, settingsAtStart);
        ScreenFixture f;
        f.setTasks(ScreenFixture::sampleTasks(QStringLiteral("en")));
        f.container().set(mainTabIndexProvider, startTab);
        auto *main = new MainScreen(f.container());
        f.setRoot(main);
        ScreenFixture::settle();
        QVERIFY(main->findChild<HomeScreen *>());
        QCOMPARE(main->findChild<AnalysisScreen *>() != nullptr, analysisAtStart);
        QCOMPARE(main->findChild<SettingsScreen *>() != nullptr, settingsAtStart);
        f.container().set(mainTabIndexProvider, 2);
        ScreenFixture::settle();
        auto *settings = main->findChild<SettingsScreen *>();
        QVERIFY(settings && settings->isVisible());
        QCOMPARE(main->page(2), settings);
        QCOMPARE(main->findChildren<SettingsScreen *>().size(), 1);
        auto *heading = settings->findChild<QLabel *>(QStringLiteral("settingsHeading"));
        QVERIFY(heading && heading->isVisible());
        QCOMPARE(heading->text(), QStringLiteral("Me"));
        QCOMPARE(settings->geometry(), settings->parentWidget()->rect()); // fills the page stack
        // Made late, the analysis shows the records as it would have.
        f.container().set(mainTabIndexProvider, 1);
        ScreenFixture::settle();
        auto *analysis = main->findChild<AnalysisScreen *>();
        QVERIFY(analysis && analysis->isVisible());
        QCOMPARE(main->page(1), analysis);
        QCOMPARE(main->findChildren<AnalysisScreen *>().size(), 1);
        QCOMPARE(analysis->geometry(), analysis->parentWidget()->rect());
        QCOMPARE(analysis->completedCard()->value(), QStringLiteral("3"));
        QCOMPARE(analysis->abandonedCard()->value(), QStringLiteral("1"));
    }

    // The day's summary check, and the reminder it reschedules, start once right after the first
    // frame, whether the analysis tab is made before, later or never; the stored summaries are
    // loaded by then.
    void dailySummaryStartsOnce_data()
    {
        QTest::addColumn<int>("startTab");
        QTest::addColumn<QList<int>>("shownLater");
        QTest::newRow("analysis never shown") << 0 << QList<int>{2, 0};
        QTest::newRow("analysis shown later") << 0 << QList<int>{1, 0, 1};
        QTest::newRow("start on the analysis") << 1 << QList<int>{0, 1};
        QTest::newRow("start on settings, analysis later") << 2 << QList<int>{1};
    }
    void dailySummaryStartsOnce()
    {
        QFETCH(int, startTab);
        QFETCH(QList<int>, shownLater);
        RecordingReminders reminders;
        ScreenFixture f(ScreenFixture::defaultNow(), {390, 844},
                        {dailySummaryServiceProvider.overrideWith([&reminders](platform::Ref &ref) {
                            return std::make_shared<DailySummaryService>(ref.watch(aiServiceProvider), &reminders);
                        })});
        const QDate yesterday = ScreenFixture::defaultNow().date().addDays(-1);
        const QString yesterdayKey = DailySummary::dateKey(yesterday);
        f.preferences().setString(f.storage()->userKey(QStringLiteral("summary_")) + yesterdayKey,
                                  QString::fromStdString(DailySummary(yesterday.startOfDay(), QStringLiteral("S"),
                                                                      QStringLiteral("E"), QStringLiteral("I"))
                                                             .toJson()
                                                             .dump()));
        f.container().set(mainTabIndexProvider, startTab);
        auto *main = new MainScreen(f.container());
        QVERIFY(reminders.calls.isEmpty()); // nothing before the first frame
        f.setRoot(main);
        ScreenFixture::settle();
        QCOMPARE(reminders.calls.count(QStringLiteral("cancel 100")), 1);
        QCOMPARE(reminders.calls.count(QStringLiteral("schedule 100")), 1);
        QCOMPARE(f.container().read(dailySummaryProvider).count(yesterdayKey), size_t(1));
        // Yesterday's was found: the day is marked as checked.
        QCOMPARE(f.preferences().getString(f.storage()->userKey(QStringLiteral("last_summary_check"))),
                 std::optional<QString>(DailySummary::dateKey(ScreenFixture::defaultNow().date())));
        for (int tab : shownLater) {
            f.container().set(mainTabIndexProvider, tab);
            ScreenFixture::settle();
            QCOMPARE(main->currentIndex(), tab);
        }
        QCOMPARE(reminders.calls.count(QStringLiteral("cancel 100")), 1);
        QCOMPARE(main->findChild<AnalysisScreen *>() != nullptr, startTab == 1 || shownLater.contains(1));
    }

    // A tap plays the light haptic and sets the index, also for the tab already selected;
    // the pages are the same objects after any number of switches.
    void tabTaps()
    {
        ScreenFixture f;
        auto *main = new MainScreen(f.container());
        f.setRoot(main);
        QWidget *home = main->page(0);
        QWidget *analysis = main->page(1);
        platform::HapticsRecord haptics;
        const auto bar = main->destinations();
        static_cast<QAbstractButton *>(bar[1])->click();
        ScreenFixture::settle();
        QCOMPARE(f.container().read(mainTabIndexProvider), 1);
        QCOMPARE(main->currentIndex(), 1);
        static_cast<QAbstractButton *>(bar[1])->click();
        static_cast<QAbstractButton *>(bar[0])->click();
        ScreenFixture::settle();
        QCOMPARE(haptics.played(), (QList<platform::HapticFeedback>(3, platform::HapticFeedback::LightImpact)));
        QCOMPARE(main->currentIndex(), 0);
        QCOMPARE(main->page(0), home);
        QCOMPARE(main->page(1), analysis);
        // The root shell's reset to the first tab shows it.
        f.container().set(mainTabIndexProvider, 2);
        ScreenFixture::settle();
        QCOMPARE(main->currentIndex(), 2);
    }
};

QTEST_MAIN(MainScreenTest)
#include "test_main_screen.moc"
