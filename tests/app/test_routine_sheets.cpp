// The routine picker (rows, tap, swipe to delete with its confirmation) and the step viewer
// (ticked or numbered by the task, not by the steps).

#include "app/data/providers/routine_list_provider.h"
#include "app/ui/kit/custom_dialog.h"
#include "app/ui/kit/placeholder_page.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/screens/analysis/sub_task_display_sheet.h"
#include "app/ui/screens/create/routine_selector_sheet.h"
#include "platform/base/accessibility.h"
#include "platform/base/display_text.h"
#include "platform/kit/haptics.h"
#include "platform/kit/navigator.h"
#include "support/gestures.h"
#include "support/screen_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

// Drives the two sheets through their public accessors inside a real navigator. A test slot builds
// its own ScreenFixture, puts a placeholder page at the root, shows the sheet over it and settles
// before reading anything, so a navigator depth of 1 means that only the page is left. Routines,
// theme and language are changed through the fixture while the sheet is open, which makes it
// follow its providers. A slot whose name ends in _data fills the rows that Qt Test feeds one by
// one to the slot of the same name.
class RoutineSheetsTest : public QObject {
    Q_OBJECT

private slots:
    void rowsFollowTheList()
    {
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        QList<Routine> picked;
        auto *sheet = new RoutineSelectorSheet(f.container(), [&picked](const Routine &r) { picked << r; });
        RoutineSelectorSheet::show(f.navigator(), sheet);
        ScreenFixture::settle();
        // The sheet opens before any routine is set, so the rows checked further down can only
        // come from its following the list, not from a single read when it was built.
        QVERIFY(sheet->rows().isEmpty());
        QVERIFY(sheet->emptyView()->isVisible());
        const auto routines = ScreenFixture::sampleRoutines(QStringLiteral("en"));
        f.setRoutines(routines);
        QCOMPARE(sheet->rows().size(), 2);
        QVERIFY(!sheet->emptyView()->isVisible());
        // The language is an argument here: the second call gives Chinese although the fixture has
        // not been switched to it.
        QCOMPARE(RoutineSelectorSheet::subtitle(routines[0], "en"), QStringLiteral("25 min • 4 steps"));
        QCOMPARE(RoutineSelectorSheet::subtitle(routines[1], "zh"), QStringLiteral("90 分钟 • 2 步"));
        // Recording starts right before the tap and is compared before the accessible press, so
        // the list must hold exactly the one impact of that tap.
        platform::HapticsRecord haptics;
        tap(sheet->rowOf("r1")->content());
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first().id(), QStringLiteral("r1"));
        QCOMPARE(haptics.played(), QList<platform::HapticFeedback>{platform::HapticFeedback::MediumImpact});
        QCOMPARE(f.navigator()->topWidget(), sheet); // the caller closes it
        // A screen reader's press picks a routine as a tap does.
        QVERIFY(platform::doAccessibleAction(sheet->rowOf("r2")->content(), QStringLiteral("Press")));
        QCOMPARE(picked.size(), 2);
        QCOMPARE(picked.last().id(), QStringLiteral("r2"));
    }

    // A routine named with megabytes (a stored record) is cut before its row lays it out.
    void hugeTitleIsCutInItsRow()
    {
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        // 14 characters plus 10 x 1024 x 1024 = 10,485,774 in all, far past what a label should be
        // handed.
        const QString huge = QStringLiteral("Plan the move ") + QString(qsizetype(10) * 1024 * 1024, QLatin1Char('x'));
        f.setRoutines({Routine(QStringLiteral("r1"), huge, 25min,
                               {SubTask(QStringLiteral("s1"), QStringLiteral("Step"), 25min)})});
        // No pick callback is needed: this test never taps a row.
        auto *sheet = new RoutineSelectorSheet(f.container(), {});
        RoutineSelectorSheet::show(f.navigator(), sheet);
        ScreenFixture::settle();
        QCOMPARE(sheet->rows().size(), 1);
        QWidget *row = sheet->rows().first();
        bool shown = false;
        // The length limit alone would also pass for a row that shows no title, so one label must
        // still begin with the start of the title.
        for (QLabel *l : row->findChildren<QLabel *>()) {
            QVERIFY(l->text().size() <= platform::kDisplayChars);
            shown = shown || l->text().startsWith(QStringLiteral("Plan the move xxx"));
        }
        QVERIFY(shown);
        // Accessible names are a second way for the full title to get out, so they keep to the
        // same limit as the labels.
        for (QWidget *w : row->findChildren<QWidget *>())
            QVERIFY(w->accessibleName().size() <= platform::kDisplayChars);
    }

    // As tall as the rows it holds, at most 70 % of the screen; then its list scrolls.
    void heightFollowsContent_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("two") << 2;
        QTest::newRow("thirty") << 30;
    }
    void heightFollowsContent()
    {
        QFETCH(int, count);
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        QList<Routine> routines;
        for (int i = 0; i < count; ++i)
            routines << Routine(QStringLiteral("r%1").arg(i), QStringLiteral("Routine %1").arg(i), 25min, {});
        // A wrapped title makes this row taller than a one-line row, so the sheet has to measure
        // its rows rather than multiply a fixed height. The index needs a count of at least 2;
        // with two routines this is also the last row, the one measured below.
        routines[1] = Routine(QStringLiteral("r1"), QStringLiteral("A long routine title that takes two lines here"),
                              25min, {});
        f.setRoutines(routines);
        auto *sheet = new RoutineSelectorSheet(f.container(), {});
        RoutineSelectorSheet::show(f.navigator(), sheet);
        ScreenFixture::settle();
        // The view that scrolls the rows (the sheet's frame has one of its own around them).
        ScrollView *list = nullptr;
        // Climbs from the last row and stops at the nearest ScrollView, which is the inner one.
        // Without such an ancestor the loop ends at the top with list still null.
        for (QWidget *at = sheet->rows().last(); at && !list; at = at->parentWidget())
            list = qobject_cast<ScrollView *>(at);
        QVERIFY(list);
        // QRect::bottom() is top + height - 1, so the 1 is added back: a row at y 60 and 70 high
        // has bottom 129 and ends at 130.
        const int rowsExtent = sheet->rows().last()->geometry().bottom() + 1;
        // The fraction is cut, not rounded: 70 % of a window 844 high is 590.8, which gives 590.
        const int cap = int(f.window()->height() * RoutineSelectorSheet::kMaxHeightFraction);
        if (count == 2) {
            QVERIFY(sheet->height() < cap);
            QCOMPARE(list->height(), rowsExtent); // no empty band under the rows
        } else {
            // At the cap the sheet stops growing, and the list must be lower than its rows or
            // there would be nothing to scroll.
            QCOMPARE(sheet->height(), cap);
            QVERIFY(list->height() < rowsExtent);
        }
    }

    // Only a swipe towards the leading edge past the threshold (or the row's drop action, for a
    // screen reader) asks; only yes deletes.
    void swipeToDelete_data()
    {
        QTest::addColumn<int>("dx"); // 0: the row's drop action
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("deleted");
        // The distances lie on both sides of the threshold: 250 to the left asks, 100 does not.
        // Rows that do not ask leave the answer empty, as there is no dialog to give it to.
        QTest::newRow("left, yes") << -250 << "yes" << true << true;
        QTest::newRow("left, no") << -250 << "no" << true << false;
        QTest::newRow("left, dialog dismissed") << -250 << "dismiss" << true << false;
        QTest::newRow("left, too short") << -100 << "" << false << false;
        QTest::newRow("right") << 250 << "" << false << false;
        QTest::newRow("drop action, yes") << 0 << "yes" << true << true;
        QTest::newRow("drop action, no") << 0 << "no" << true << false;
    }
    void swipeToDelete()
    {
        QFETCH(int, dx);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        QFETCH(bool, deleted);
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        f.setRoutines(ScreenFixture::sampleRoutines(QStringLiteral("en")));
        auto *sheet = new RoutineSelectorSheet(f.container(), {});
        RoutineSelectorSheet::show(f.navigator(), sheet);
        ScreenFixture::settle();
        auto *row = sheet->rowOf("r1");
        QWidget *content = row->content();
        const QPoint mid = content->rect().center();
        if (dx != 0)
            drag(content, mid, mid + QPoint(dx, 0));
        else
            QVERIFY(platform::doAccessibleAction(content, QStringLiteral("Drop")));
        ScreenFixture::settle();
        // When nothing was asked the sheet itself is on top and the cast gives null, so the
        // pointer also tells whether the question came up.
        auto *dialog = qobject_cast<CustomDialog *>(f.navigator()->topWidget());
        QCOMPARE(dialog != nullptr, asked);
        if (dialog) {
            QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Delete this template?"));
            QCOMPARE(dialog->actions().size(), 2);
            // The dialog's actions are ordered no, then yes. Any other answer taps at (5, 5),
            // close to the corner and beside the panel, which dismisses the dialog without
            // choosing.
            if (answer == "yes")
                static_cast<QPushButton *>(dialog->actions()[1])->click();
            else if (answer == "no")
                static_cast<QPushButton *>(dialog->actions()[0])->click();
            else
                tap(dialog, QPoint(5, 5));
            ScreenFixture::settle();
        }
        // Read from the provider, not from the rows, to prove that the stored list changed: the
        // sample holds two routines, so one is left after a deletion.
        const auto left = f.container().read(routineListProvider);
        QCOMPARE(left.size(), deleted ? 1 : 2);
        if (!deleted) {
            // The row is looked up again by its id, as a refresh may have replaced the one held
            // since before the drag.
            QCOMPARE(sheet->rowOf("r1")->offset(), 0); // slid back
        }
    }

    // The sheet rebuilds its rows while the dialog is open (or while the row collapses):
    // the answer still acts on the routine it asked about.
    void deleteSurvivesARefresh_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("animated");
        QTest::newRow("theme turns dark") << "dark" << false;
        QTest::newRow("language changes") << "zh" << false;
        QTest::newRow("a routine added") << "added" << false;
        // Only this row runs with animations, since without them there would be no collapse for
        // the new list to arrive in.
        QTest::newRow("a routine added during the collapse") << "added later" << true;
    }
    void deleteSurvivesARefresh()
    {
        QFETCH(QString, change);
        QFETCH(bool, animated);
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        auto routines = ScreenFixture::sampleRoutines(QStringLiteral("en"));
        f.setRoutines(routines);
        auto *sheet = new RoutineSelectorSheet(f.container(), {});
        RoutineSelectorSheet::show(f.navigator(), sheet);
        ScreenFixture::settle();
        QWidget *content = sheet->rowOf("r1")->content();
        const QPoint mid = content->rect().center();
        drag(content, mid, mid + QPoint(-250, 0));
        ScreenFixture::settle();
        auto *dialog = qobject_cast<CustomDialog *>(f.navigator()->topWidget());
        QVERIFY(dialog);
        auto added = routines;
        // The new list still contains r1. Set while the row collapses, it brings r1 back among the
        // routines, and the pending deletion must still take it out.
        added.append(Routine(QStringLiteral("r9"), QStringLiteral("Stretch"), 10min, {}));
        if (change == "dark")
            f.setDark(true);
        else if (change == "zh")
            f.setLanguage(QStringLiteral("zh"));
        else if (change == "added")
            f.setRoutines(added);
        ScreenFixture::settle();
        // This switch is static and outlives the slot, so it is turned off again below. It is set
        // only now, after the swipe and the dialog have settled.
        platform::Navigator::setAnimationsEnabled(animated);
        static_cast<QPushButton *>(dialog->actions()[1])->click();
        ScreenFixture::settle();
        if (change == "added later") {
            f.setRoutines(added);
            ScreenFixture::settle();
        }
        platform::Navigator::setAnimationsEnabled(false);
        // The collapse takes its time when animated, so this polls until no row for r1 is left.
        QTRY_VERIFY(!sheet->rowOf("r1"));
        QStringList left;
        for (const Routine &r : f.container().read(routineListProvider))
            left << r.id();
        QVERIFY(!left.contains(QStringLiteral("r1")));
        // Both "added" rows go from three routines to two, the others from two to one.
        QCOMPARE(left.size(), change.startsWith("added") ? 2 : 1);
        // Rows built again by the refresh must have their accessible names too.
        QVERIFY(platform::unnamedControls(sheet).isEmpty());
    }

    // Completed: every step ticked and struck through; abandoned: every step numbered,
    // whatever the steps' own flags.
    void stepViewer_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QStringList>("badges");
        QTest::addColumn<QString>("pill");
        QTest::newRow("completed") << true << QStringList{"✓", "✓", "✓"} << "Completed";
        QTest::newRow("abandoned") << false << QStringList{"1", "2", "3"} << "Abandoned";
    }
    void stepViewer()
    {
        QFETCH(bool, completed);
        QFETCH(QStringList, badges);
        QFETCH(QString, pill);
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        // The steps' own flags are mixed (true, false, true) and the same for both data rows, so
        // badges that followed the steps could match neither expected list.
        const Task t(
            "t", "Run", 30min, ScreenFixture::defaultNow(),
            {SubTask("a", "A", 90s, true), SubTask("b", "B", 10min, false), SubTask("c", "C", 18min + 59s, true)},
            {.isCompleted = completed, .isAbandoned = !completed});
        auto *sheet = new SubTaskDisplaySheet(f.container(), t);
        SubTaskDisplaySheet::show(f.navigator(), sheet);
        ScreenFixture::settle();
        QCOMPARE(sheet->badges(), badges);
        QCOMPARE(sheet->statusPill()->text(), pill);
        QCOMPARE(sheet->countLabel()->text(), QStringLiteral("3 steps"));
        for (QLabel *title : sheet->stepTitles())
            QCOMPARE(title->text().startsWith(QStringLiteral("<s>")), completed);
        const auto labels = sheet->findChildren<QLabel *>();
        QStringList minutes;
        // Picks out the duration labels by their ending. Durations are cut to whole minutes: 90 s
        // reads 1 min, and 18 min 59 s reads 18 min, not 19.
        for (QLabel *l : labels)
            if (l->text().endsWith(QStringLiteral(" min")))
                minutes << l->text();
        QCOMPARE(minutes, (QStringList{"1 min", "10 min", "18 min"}));
        QCOMPARE(f.navigator()->sheetFraction(sheet), 0.5);
        QVERIFY(!sheet->emptyLabel()->isVisible());
        // The button is found by its object name, so renaming it breaks this lookup.
        sheet->findChild<QPushButton *>(QStringLiteral("close"))->click();
        QCOMPARE(f.navigator()->depth(), 1);
    }

    void stepViewerWithoutSteps()
    {
        ScreenFixture f;
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("page")));
        // The task is completed but has no steps: the empty text has to appear, and the count
        // still reads 0 instead of vanishing.
        auto *sheet = new SubTaskDisplaySheet(
            f.container(), Task("t", "Decide", 0min, ScreenFixture::defaultNow(), {}, {.isCompleted = true}));
        SubTaskDisplaySheet::show(f.navigator(), sheet);
        ScreenFixture::settle();
        QVERIFY(sheet->emptyLabel()->isVisible());
        QCOMPARE(sheet->emptyLabel()->text(), QStringLiteral("No subtasks"));
        QCOMPARE(sheet->countLabel()->text(), QStringLiteral("0 steps"));
    }
};

// Provides main() with the application object that widgets need. The moc file included after it
// holds the meta-object code for a Q_OBJECT class declared in a .cpp, through which Qt Test finds
// the slots.
QTEST_MAIN(RoutineSheetsTest)
#include "test_routine_sheets.moc"
