// The analysis tab on screen: its figures for an empty and a filled list, the list sheets and
// what their rows open, the calendar (markers, a re-tap of the selected day, formats, pages,
// the range), the day timeline, the search mode, the summary load at creation, and lists of
// thousands that are made only as they come into view.

#include "app/data/models/daily_summary.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/daily_summary_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/daily_summary_service.h"
#include "app/data/services/storage_service.h"
#include "app/ui/kit/empty_state_widget.h"
#include "app/ui/screens/analysis/analysis_screen.h"
#include "app/ui/screens/analysis/daily_summary_screen.h"
#include "app/ui/screens/analysis/insight_pill.h"
#include "app/ui/screens/analysis/search_result_card.h"
#include "app/ui/screens/analysis/stat_card.h"
#include "app/ui/screens/analysis/sub_task_display_sheet.h"
#include "app/ui/screens/analysis/task_detail_dialog.h"
#include "app/ui/screens/analysis/task_list_item.h"
#include "app/ui/screens/analysis/task_list_sheet.h"
#include "app/ui/screens/analysis/timeline_item_with_line.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/theme/insight_palette.h"
#include "platform/base/accessibility.h"
#include "platform/kit/focus_into_view.h"
#include "platform/kit/haptics.h"
#include "platform/kit/lazy_column.h"
#include "platform/kit/long_press.h"
#include "platform/kit/safe_area.h"
#include "support/analysis_fixture.h"
#include "support/fake_file_player.h"
#include "support/gestures.h"
#include "support/screen_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

// The result is null when the top widget is of another class or there is none, so a test checks it
// before use. That check also proves which kind of sheet, dialog or page was opened.
template <class W>
W *top(ScreenFixture &f)
{
    return qobject_cast<W *>(f.navigator()->topWidget());
}

// The common start of most tests: a fixture, the fake players and the analysis screen set as the
// fixture's root. Members are built in the order declared, so both the fixture and the players
// stand before the constructor's body makes the screen.
struct Tab {
    explicit Tab(const QList<Task> &tasks = {})
    {
        // The list is loaded before the screen is made, so its first figures already come from
        // these tasks. A test about a later change goes through the list's notifier instead.
        f.loadTasks(tasks);
        screen = new AnalysisScreen(f.container());
        f.setRoot(screen);
        ScreenFixture::settle();
    }
    ScreenFixture f;
    FakeFilePlayers players;
    AnalysisScreen *screen;
};

// A finished task whose id is also its title, which lets tests compare titles with ids. It is
// planned for 25 minutes, dated half an hour before its completion, and has one step.
Task record(const QString &id, const QDateTime &at, Task::Options o = {})
{
    // Completion is set here whatever the caller passed, while the other options stay. A record
    // given isAbandoned is therefore both completed and abandoned.
    o.isCompleted = true;
    o.completedAt = at;
    // Only a missing duration gets the 20 minutes, and totals further down count on it: one plain
    // record and one of 30 minutes make 50.
    if (!o.actualDuration)
        o.actualDuration = 20min;
    return Task(id, id, 25min, at.addSecs(-1800), {SubTask(id + "-1", QStringLiteral("Step"), 25min)}, o);
}

// Reads the rows through ensureRow, which makes those not yet in view. Calling it before a check
// of madeCount would spoil that check, and after it rowAt finds each row. A row that is not a
// button is left out, so the list comes back shorter.
QStringList rowTitles(platform::LazyColumn *column)
{
    QStringList out;
    for (int i = 0; i < column->count(); ++i)
        if (auto *b = qobject_cast<QAbstractButton *>(column->ensureRow(i)))
            out << b->text();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, apart from init and the slots ending in _data. A _data
// slot fills the table for the slot named like it, which then runs once for each row. The tests
// share no fixture, so each one builds what it needs.
class TestAnalysisScreen : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each row of a data table. Without animations an opened sheet or
    // page has no transition to wait out before it is measured or clicked.
    void init() { platform::Navigator::setAnimationsEnabled(false); }

    void emptyList()
    {
        Tab t;
        QCOMPARE(t.screen->totalFocusCard()->accessibleName(), QStringLiteral("Total Focus Time: 0 h 0 m"));
        QCOMPARE(t.screen->completedCard()->value(), QStringLiteral("0"));
        QCOMPARE(t.screen->abandonedCard()->value(), QStringLiteral("0"));
        // With no tasks there is nothing to divide by, and the rate still reads as a plain zero.
        QCOMPARE(t.screen->rateCard()->value(), QStringLiteral("0%"));
        QCOMPARE(t.screen->streakCard()->value(), QStringLiteral("0"));
        QCOMPARE(t.screen->streakCard()->unit().value_or(QString()), QStringLiteral("days"));
        // No streak: the card's default icon colour, not the fire's orange.
        QColor plain(Qt::black);
        plain.setAlphaF(0.87f);
        QCOMPARE(t.screen->streakCard()->iconColor(), plain);
        for (QDate d : t.screen->calendar()->visibleDays())
            QVERIFY(!t.screen->calendar()->hasMarker(d));
        // A failed QVERIFY returns from the test at once, so this line also guards the uses of the
        // pointer below it. The same pattern stands before most casts in these tests.
        QVERIFY(t.screen->dayEmpty());
        QCOMPARE(t.screen->dayEmpty()->titleLabel()->text(), QStringLiteral("No activity recorded"));
        QCOMPARE(t.screen->dayEmpty()->subtitleLabel()->text(),
                 QStringLiteral("No focus activity recorded for this day"));
        QVERIFY(!t.screen->dayEmpty()->actionButton());
        QVERIFY(t.screen->summaryButton()->isVisible()); // there on a day without records
        // The card opens its sheet even when its figure is 0, and the sheet then shows a text in
        // place of rows.
        t.screen->completedCard()->click();
        ScreenFixture::settle();
        auto *sheet = top<TaskListSheet>(t.f);
        QVERIFY(sheet);
        QVERIFY(sheet->emptyLabel()->isVisible());
        QCOMPARE(sheet->emptyLabel()->text(), QStringLiteral("No tasks"));
        // Joined into one string, so that a failure prints all the unnamed controls. A failed
        // comparison of lists of different length would print little more than the lengths.
        QCOMPARE(unnamedControlNames(t.screen).join(QLatin1Char(',')), QString());
        QCOMPARE(unnamedControlNames(sheet), QStringList{});
    }

    void figuresAndCalendar()
    {
        const QDateTime now = ScreenFixture::defaultNow();
        const QDate today = now.date();
        // One record on each of three days in a row, today included, and one open task dated
        // tomorrow. The two durations just under two minutes show how the total rounds, and the
        // abandoned record shows which figures it enters.
        Tab t({record(QStringLiteral("a"), now.addSecs(-600), {.actualDuration = 1min + 59s}),
               record(QStringLiteral("b"), now.addDays(-1), {.actualDuration = 1min + 59s}),
               record(QStringLiteral("both"), now.addDays(-2), {.isAbandoned = true, .actualDuration = 200min}),
               Task(QStringLiteral("open"), QStringLiteral("open"), 30min, now.addDays(1), {})});
        // Each duration is cut to whole minutes before the sum: 1 + 1 + 200 = 202 minutes. Adding
        // first would give 203 minutes and 58 seconds, shown as 3 h 23 m.
        QCOMPARE(t.screen->totalFocusCard()->accessibleName(),
                 QStringLiteral("Total Focus Time: 3 h 22 m")); // 1 + 1 + 200
        // The abandoned record carries a completion too, so it counts here as well as on the
        // abandoned card.
        QCOMPARE(t.screen->completedCard()->value(), QStringLiteral("3"));
        QCOMPARE(t.screen->abandonedCard()->value(), QStringLiteral("1"));
        // Three completed out of four tasks: the open one is part of the whole.
        QCOMPARE(t.screen->rateCard()->value(), QStringLiteral("75%"));
        // Today, yesterday and the day before. The last of them has only the abandoned record, so
        // such a record keeps the streak going.
        QCOMPARE(t.screen->streakCard()->value(), QStringLiteral("3"));
        QCOMPARE(t.screen->streakCard()->iconColor(), InsightPalette::of(false).streak);
        auto *cal = t.screen->calendar();
        QVERIFY(cal->hasMarker(today));
        QVERIFY(cal->hasMarker(today.addDays(-2))); // completed and abandoned: still a record
        // The open task is dated tomorrow, but only a record puts a marker on a day.
        QVERIFY(!cal->hasMarker(today.addDays(1)));
        // The range runs over whole years, five to each side of the current one: 2026 - 5 = 2021
        // and 2026 + 5 = 2031.
        QCOMPARE(cal->firstDay(), QDate(2021, 1, 1));
        QCOMPARE(cal->lastDay(), QDate(2031, 12, 31)); // from today, not a fixed 2030
        QCOMPARE(unnamedControlNames(t.screen).join(QLatin1Char(',')), QString());
    }

    void listSheetRows()
    {
        const QDateTime now = ScreenFixture::defaultNow();
        // A decision that is given a step on purpose: the missing long press checked below must
        // then come from its being a decision, not from an empty list of steps.
        Task decision(QStringLiteral("dec"), QStringLiteral("Tea or coffee"), 0min, now,
                      {SubTask(QStringLiteral("s"), QStringLiteral("s"), 1min)},
                      {.isCompleted = true,
                       .completedAt = now.addSecs(-60),
                       .journalNote = QStringLiteral("Tea"),
                       .isDecision = true});
        Tab t({record(QStringLiteral("plain"), now.addSecs(-120)), decision});
        t.screen->completedCard()->click();
        ScreenFixture::settle();
        auto *sheet = top<TaskListSheet>(t.f);
        QVERIFY(sheet);
        QCOMPARE(t.f.navigator()->sheetFraction(sheet), 0.6);
        QCOMPARE(sheet->countPill()->text(), QStringLiteral("2"));
        auto *plain = qobject_cast<TaskListItem *>(sheet->list()->ensureRow(0));
        auto *dec = qobject_cast<TaskListItem *>(sheet->list()->ensureRow(1));
        QVERIFY(plain && dec);
        // The fixture's clock stands at 09:30 on 18 December 2026 and the record was completed 120
        // seconds earlier. The task's own date would have given 08:58, so the row shows the
        // completion.
        QCOMPARE(plain->timeText(), QStringLiteral("Dec 18, 09:28"));
        QVERIFY(plain->hasLongPress());
        QVERIFY(!dec->hasLongPress()); // a decision, though it has a step
        QCOMPARE(unnamedControlNames(sheet), QStringList{});

        // Created only now, after the sheet is open, so that the list compared below is about the
        // row's click alone.
        platform::HapticsRecord haptics;
        dec->click();
        ScreenFixture::settle();
        auto *dialog = top<TaskDetailDialog>(t.f);
        QVERIFY(dialog);
        QCOMPARE(dialog->task().id(), QStringLiteral("dec"));
        QCOMPARE(haptics.played(), (QList<platform::HapticFeedback>{platform::HapticFeedback::MediumImpact}));
        QCOMPARE(unnamedControlNames(dialog), QStringList{});
        // The dialog has to go before the long press: top() looks at the topmost widget only, and
        // the press is meant for a row of the sheet under it.
        dialog->closeButton()->click();
        ScreenFixture::settle();

        auto *press = plain->findChild<platform::LongPressDetector *>();
        QVERIFY(press);
        // No real holding time to wait for. The sheet may still need a turn of the event loop to
        // open, hence the QTRY_VERIFY after the press.
        press->setDelayMs(0);
        // The full name is needed because the local variable press hides the function of the same
        // name.
        vorlo::testing::press(plain, plain->rect().center());
        QTRY_VERIFY(top<SubTaskDisplaySheet>(t.f));
        // The release comes once the sheet is up. The next line finds that sheet still on top, so
        // letting go of the row does not open the task dialog over it.
        release(plain, plain->rect().center());
        QCOMPARE(top<SubTaskDisplaySheet>(t.f)->task().id(), QStringLiteral("plain"));
        auto *close = top<SubTaskDisplaySheet>(t.f)->findChild<QPushButton *>(QStringLiteral("close"));
        QVERIFY(close);
        QCOMPARE(close->accessibleName(), QStringLiteral("Close")); // a word of the app's, not the object's
    }

    void dayTaps()
    {
        const QDateTime now = ScreenFixture::defaultNow();
        const QDate today = now.date();
        // Loaded with the later record first, so the order expected below comes from sorting by
        // time, earliest first, and not from the order of loading.
        Tab t({record(QStringLiteral("today-late"), now.addSecs(-60)),
               record(QStringLiteral("today-early"), now.addSecs(-3600)),
               record(QStringLiteral("yesterday"), now.addDays(-1))});
        QCOMPARE(t.screen->selectedDay(), today);
        QCOMPARE(rowTitles(t.screen->timeline()), (QStringList{"today-early", "today-late"}));
        QCOMPARE(t.screen->dayCount()->text(), QStringLiteral("2"));
        QCOMPARE(t.screen->dayTitle()->text(), QStringLiteral("Dec 18, 2026"));
        // rowAt does not make a row, but rowTitles above has already made them all. Only the final
        // entry may call itself the last.
        auto *last = qobject_cast<TimelineItemWithLine *>(t.screen->timeline()->rowAt(1));
        QVERIFY(last && last->isLast());
        QVERIFY(!qobject_cast<TimelineItemWithLine *>(t.screen->timeline()->rowAt(0))->isLast());

        // The selected day again: nothing at all.
        platform::HapticsRecord haptics;
        // Read just before the tap, so only a rebuild caused by the tap could change it.
        const int refreshes = t.screen->refreshCount();
        tap(t.screen->calendar()->dayButton(today));
        ScreenFixture::settle();
        QVERIFY(haptics.played().isEmpty());
        QCOMPARE(t.screen->refreshCount(), refreshes);

        tap(t.screen->calendar()->dayButton(today.addDays(-1)));
        ScreenFixture::settle();
        // The record covers both taps, so a single click in it belongs to the change of day and
        // the tap on the selected day added none.
        QCOMPARE(haptics.played(), (QList<platform::HapticFeedback>{platform::HapticFeedback::SelectionClick}));
        QCOMPARE(t.screen->selectedDay(), today.addDays(-1));
        QCOMPARE(rowTitles(t.screen->timeline()), (QStringList{"yesterday"}));
        QVERIFY(t.screen->calendar()->isSelected(today.addDays(-1)));

        // The summary button opens that day's page.
        t.screen->summaryButton()->click();
        ScreenFixture::settle();
        auto *page = top<DailySummaryScreen>(t.f);
        QVERIFY(page);
        QCOMPARE(page->day(), today.addDays(-1));
    }

    void calendarFormatsAndPages()
    {
        Tab t;
        auto *cal = t.screen->calendar();
        QCOMPARE(cal->visibleDays().size(), 35); // December 2026: five Sunday-first weeks
        QCOMPARE(cal->visibleDays().first(), QDate(2026, 11, 29));
        // An upward drag over the calendar, starting 20 pixels above its bottom edge. One drag
        // goes one format down, from the month to two weeks and not straight to a single week.
        drag(cal, QPoint(cal->width() / 2, cal->height() - 20), QPoint(cal->width() / 2, 80));
        ScreenFixture::settle();
        QCOMPARE(t.screen->calendarFormat(), platform::CalendarFormat::TwoWeeks);
        QCOMPARE(cal->visibleDays().size(), 14);
        // The shorter page is built around the focused day: 18 December is a Friday, and the
        // Sunday before it is the 13th, so the page runs to the 26th.
        QCOMPARE(cal->visibleDays().first(), QDate(2026, 12, 13));
        t.screen->onFormatChanged(platform::CalendarFormat::Week);
        ScreenFixture::settle();
        QCOMPARE(cal->visibleDays().size(), 7);
        t.screen->onFormatChanged(platform::CalendarFormat::Month);
        ScreenFixture::settle();
        const int refreshes = t.screen->refreshCount();
        cal->nextButton()->click();
        ScreenFixture::settle();
        QCOMPARE(cal->title(), QStringLiteral("January 2027"));
        // Turning the page focuses the first day of the new month. The focused day decides the
        // page and the selected day decides the timeline, so the two can lie in different months.
        QCOMPARE(t.screen->focusedDay(), QDate(2027, 1, 1));
        QCOMPARE(t.screen->refreshCount(), refreshes); // a page change alone does not rebuild
        QCOMPARE(t.screen->selectedDay(), QDate(2026, 12, 18));
        // A day of a neighbouring month can be picked from the page.
        tap(cal->dayButton(QDate(2026, 12, 28)));
        ScreenFixture::settle();
        QCOMPARE(t.screen->selectedDay(), QDate(2026, 12, 28));
        QCOMPARE(cal->title(), QStringLiteral("December 2026"));
        // The range ends the pages.
        cal->setFocusedDay(cal->lastDay());
        QVERIFY(!cal->nextButton()->isEnabled());
        cal->setFocusedDay(cal->firstDay());
        QVERIFY(!cal->previousButton()->isEnabled());
    }

    // What the tab read of the list follows each change of it: the figures, the markers, the
    // picked day's timeline and, while searching, the results of the same words.
    void followsTheListsChanges()
    {
        const QDateTime now = ScreenFixture::defaultNow();
        const QDate today = now.date();
        // Dated five minutes ago and not completed. It counts in the rate, 1 of 2, but does not
        // enter today's timeline.
        const Task open(QStringLiteral("open"), QStringLiteral("Open plan"), 30min, now.addSecs(-300), {});
        Tab t({record(QStringLiteral("a"), now.addSecs(-600)), open});
        const auto list = t.f.container().notifier(taskListProvider);
        QCOMPARE(t.screen->completedCard()->value(), QStringLiteral("1"));
        QCOMPARE(t.screen->rateCard()->value(), QStringLiteral("50%"));
        QCOMPARE(t.screen->timeline()->count(), 1);

        // The copy keeps the id, so the change replaces the task in the list. It is now a record
        // of today, which moves the rate to 2 of 2, the total to 20 + 30 minutes and the timeline
        // to two entries.
        list->updateTask(open.copyWith({.actualDuration = 30min, .completedAt = now, .isCompleted = true}));
        ScreenFixture::settle();
        QCOMPARE(t.screen->completedCard()->value(), QStringLiteral("2"));
        QCOMPARE(t.screen->rateCard()->value(), QStringLiteral("100%"));
        QCOMPARE(t.screen->totalFocusCard()->accessibleName(), QStringLiteral("Total Focus Time: 0 h 50 m"));
        QCOMPARE(t.screen->timeline()->count(), 2);

        // A record of yesterday joins those of today, so the streak grows to 2, and it falls back
        // to 1 when the record is removed below.
        list->addTask(record(QStringLiteral("y"), now.addDays(-1)));
        ScreenFixture::settle();
        QCOMPARE(t.screen->streakCard()->value(), QStringLiteral("2"));
        QVERIFY(t.screen->calendar()->hasMarker(today.addDays(-1)));
        // Yesterday is picked so that removing its only record empties the very timeline on view,
        // and not just that of some other day.
        t.screen->onDaySelected(today.addDays(-1), today.addDays(-1));
        ScreenFixture::settle();
        QCOMPARE(t.screen->timeline()->count(), 1);
        list->removeTask(QStringLiteral("y"));
        ScreenFixture::settle();
        QVERIFY(t.screen->dayEmpty());
        // Having the widget is not enough, since it could exist and be hidden. isVisibleTo asks
        // whether it would show along with the screen.
        QVERIFY(t.screen->dayEmpty()->isVisibleTo(t.screen));
        QVERIFY(!t.screen->calendar()->hasMarker(today.addDays(-1)));
        QCOMPARE(t.screen->streakCard()->value(), QStringLiteral("1"));

        t.screen->enterSearch();
        t.screen->searchField()->setText(QStringLiteral("plan"));
        ScreenFixture::settle();
        QCOMPARE(t.screen->searchResults().size(), 1);
        // The field is not touched again, so the longer result list can only come from the change
        // of the list.
        list->addTask(Task(QStringLiteral("plan2"), QStringLiteral("Plan the week"), 30min, now.addDays(1), {}));
        ScreenFixture::settle();
        QStringList ids;
        for (const Task &task : t.screen->searchResults())
            ids << task.id();
        // The open task counts with its own date, tomorrow, and the other with its completion,
        // now. Latest first puts the new one on top.
        QCOMPARE(ids, (QStringList{"plan2", "open"}));
        list->removeTask(QStringLiteral("open"));
        ScreenFixture::settle();
        QCOMPARE(t.screen->searchResults().size(), 1);
        QCOMPARE(t.screen->countLine()->text(), QStringLiteral("1 result found"));
    }

    // Behind another tab it does not follow the list; back in view it shows what changed meanwhile.
    void showsWhatChangedBehindAnotherTab()
    {
        const QDateTime now = ScreenFixture::defaultNow();
        const Task open(QStringLiteral("open"), QStringLiteral("Open plan"), 30min, now.addSecs(-300), {});
        ScreenFixture f;
        f.loadTasks({record(QStringLiteral("a"), now.addSecs(-600)), open});
        auto *main = new MainScreen(f.container());
        f.setRoot(main);
        // The tab is shown once first, so that it holds the old figures. Without this visit its
        // first build could read the changed list and the test would prove nothing about coming
        // back.
        f.container().set(mainTabIndexProvider, 1);
        ScreenFixture::settle();
        auto *tab = qobject_cast<AnalysisScreen *>(main->page(1));
        QVERIFY(tab && tab->isVisible());
        QCOMPARE(tab->completedCard()->value(), QStringLiteral("1"));
        f.container().set(mainTabIndexProvider, 0);
        ScreenFixture::settle();
        QVERIFY(!tab->isVisible());
        // The change is made and settled while the tab is hidden, and the list is not changed
        // again. Coming back into view is what must bring the new figures.
        f.container()
            .notifier(taskListProvider)
            ->updateTask(open.copyWith({.actualDuration = 30min, .completedAt = now, .isCompleted = true}));
        ScreenFixture::settle();
        f.container().set(mainTabIndexProvider, 1);
        ScreenFixture::settle();
        QCOMPARE(tab->completedCard()->value(), QStringLiteral("2"));
        QCOMPARE(tab->rateCard()->value(), QStringLiteral("100%"));
        QCOMPARE(tab->timeline()->count(), 2);
    }

    void search()
    {
        const QDateTime now = ScreenFixture::defaultNow();
        Tab t({record(QStringLiteral("Morning reading"), now.addSecs(-60)),
               Task(QStringLiteral("walk"), QStringLiteral("Walk"), 10min, now.addDays(1), {},
                    {.journalNote = QStringLiteral("read outside")}),
               Task(QStringLiteral("<b>"), QStringLiteral("<b>not bold</b>"), 10min, now.addDays(2), {})});
        // A day other than today is picked before the search, so the last line can tell a kept
        // selection from one reset to today.
        t.screen->onDaySelected(now.date().addDays(-3), now.date().addDays(-3));
        t.screen->searchButton()->click();
        ScreenFixture::settle();
        QVERIFY(t.screen->searchMode());
        QVERIFY(t.screen->searchEmpty());
        QCOMPARE(t.screen->searchEmpty()->titleLabel()->text(), QStringLiteral("Search Tasks"));
        QVERIFY(!t.screen->countLine()->isVisible());
        QVERIFY(!t.screen->clearButton()->isVisible());

        // Typed in capitals against lower-case texts: the match ignores case. One record matches
        // by its title and the other task only by its note.
        QTest::keyClicks(t.screen->searchField(), QStringLiteral("READ"));
        ScreenFixture::settle();
        QCOMPARE(t.screen->countLine()->text(), QStringLiteral("2 results found"));
        QStringList ids;
        for (const Task &task : t.screen->searchResults())
            ids << task.id();
        QCOMPARE(ids, (QStringList{"walk", "Morning reading"})); // latest record time first
        auto *card = qobject_cast<SearchResultCard *>(t.screen->results()->ensureRow(0));
        QVERIFY(card && card->noteLabel());
        // The emphasised word keeps the note's own spelling, read, and not the READ that was
        // typed. The opening tag carries styling, so only its closing bracket is compared.
        QVERIFY(card->noteLabel()->text().contains(QStringLiteral(">read</span> outside")));
        QCOMPARE(card->statusPill()->text(), QStringLiteral("•••"));
        QCOMPARE(unnamedControlNames(t.screen).join(QLatin1Char(',')), QString());
        card->click();
        ScreenFixture::settle();
        QVERIFY(top<TaskDetailDialog>(t.f));
        t.f.navigator()->pop();
        ScreenFixture::settle();

        // Escaped before it becomes rich text.
        t.screen->searchField()->setText(QStringLiteral("not"));
        ScreenFixture::settle();
        QCOMPARE(t.screen->countLine()->text(), QStringLiteral("1 result found"));
        auto *escaped = qobject_cast<SearchResultCard *>(t.screen->results()->ensureRow(0));
        QVERIFY(escaped->titleLabel()->text().contains(QStringLiteral("&lt;b&gt;")));

        t.screen->searchField()->setText(QStringLiteral("zebra"));
        ScreenFixture::settle();
        QCOMPARE(t.screen->countLine()->text(), QStringLiteral("0 results found"));
        // The empty state has two titles: one inviting a search while no word is typed, and this
        // one once a word finds nothing.
        QCOMPARE(t.screen->searchEmpty()->titleLabel()->text(), QStringLiteral("No Results"));

        // Clearing and leaving differ: the clear button empties the word and stays in the search,
        // while the back button further down empties it and returns to the page.
        t.screen->clearButton()->click();
        ScreenFixture::settle();
        QVERIFY(t.screen->searchMode());
        QVERIFY(t.screen->searchQuery().isEmpty());
        QVERIFY(t.screen->searchField()->text().isEmpty());

        // Back follows at once, with no settling between, so the search is left with a word just
        // typed.
        t.screen->searchField()->setText(QStringLiteral("walk"));
        t.screen->backButton()->click();
        ScreenFixture::settle();
        QVERIFY(!t.screen->searchMode());
        QVERIFY(t.screen->searchField()->text().isEmpty());
        QCOMPARE(t.screen->selectedDay(), now.date().addDays(-3));
    }

    // Typing on or back over a word: while the same records match, their cards stay and take
    // the new emphasis in place; each shows what a card made for the word shows (the title's
    // emphasis, the note's excerpt only while the note matches).
    void resultsFollowTheWord_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QList<bool>>("kept"); // the first card the same widget as before
        // Both titles begin with Reading and only the first record has a note, read aloud. Up to
        // read the note matches as well, and from readi on only the titles do, yet the records
        // found stay the same, so the card is kept.
        QTest::newRow("typing on, the note stops matching") << QStringList{"r", "re", "rea", "read", "readi", "reading"}
                                                            << QList<bool>{false, true, true, true, true, true};
        QTest::newRow("back over it, the note matches again")
            << QStringList{"reading", "readi", "read", "re"} << QList<bool>{false, true, true, true};
        // The longer word finds only Reading hour, so the first result is another record and gets
        // another card. Going back to both records changes the first card again, and only the last
        // step finds the same two.
        QTest::newRow("fewer records, then more")
            << QStringList{"read", "reading h", "reading", "readin"} << QList<bool>{false, false, false, true};
        QTest::newRow("no match between") << QStringList{"rea", "reaz", "rea"} << QList<bool>{false, false, false};
        QTest::newRow("case only") << QStringList{"READ", "read"} << QList<bool>{false, true};
    }
    void resultsFollowTheWord()
    {
        QFETCH(QStringList, words);
        QFETCH(QList<bool>, kept);
        const QDateTime now = ScreenFixture::defaultNow();
        Tab t({record(QStringLiteral("Reading list"), now.addSecs(-60), {.journalNote = QStringLiteral("read aloud")}),
               record(QStringLiteral("Reading hour"), now.addSecs(-120))});
        t.screen->searchButton()->click();
        ScreenFixture::settle();
        // Becomes null when the card is deleted, so a new card at the same address is not taken
        // for the old one. It starts null, which is why each row of the table begins with false.
        QPointer<QWidget> before;
        for (qsizetype k = 0; k < words.size(); ++k) {
            const QString &word = words.at(k);
            t.screen->searchField()->setText(word);
            ScreenFixture::settle();
            const QList<Task> found = t.screen->searchResults();
            QCOMPARE(t.screen->results()->count(), found.size());
            if (found.isEmpty()) {
                QVERIFY2(!kept.at(k), qPrintable(word));
                // Cleared so that the next word is compared with no card at all: results that come
                // back after an empty step must have new cards.
                before.clear();
                continue;
            }
            QWidget *first = t.screen->results()->rowAt(0);
            QVERIFY2(first, qPrintable(word));
            QCOMPARE(first == before.data(), kept.at(k));
            before = first;
            for (int i = 0; i < found.size(); ++i) {
                auto *card = qobject_cast<SearchResultCard *>(t.screen->results()->ensureRow(i));
                QVERIFY(card);
                QCOMPARE(card->task().id(), found.at(i).id());
                // The measure for the card on screen: one made from scratch for the same task and
                // word. Whatever a card updated in place leaves over from the word before shows up
                // as a difference.
                const SearchResultCard fresh(found.at(i), false, word, {});
                QCOMPARE(card->titleLabel()->text(), fresh.titleLabel()->text());
                QCOMPARE(bool(card->noteLabel()), bool(fresh.noteLabel()));
                if (fresh.noteLabel()) {
                    QCOMPARE(card->noteLabel()->text(), fresh.noteLabel()->text());
                    QVERIFY(card->noteLabel()->isVisible());
                    // Under the title, as a card made for the word has it.
                    QVERIFY(card->noteLabel()->geometry().top() > card->titleLabel()->geometry().bottom());
                }
                // The excerpt comes and goes with the word, so the right height changes too. A
                // card that kept its old height would cut the note off or leave a gap.
                QCOMPARE(card->height(), card->heightForWidth(card->width())); // measured again
            }
        }
    }

    // The page keeps inside the phone's insets as the search view, Home and Settings do, in
    // both orientations: the header and its search control, and the search view's controls once.
    void keepsInsideTheSafeArea_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("portrait") << QSize(390, 844);
        QTest::newRow("landscape") << QSize(844, 390);
    }
    void keepsInsideTheSafeArea()
    {
        QFETCH(QSize, window);
        Tab t;
        t.f.resize(window);
        ScreenFixture::settle();
        const QMargins safe = platform::safeAreaInsets(window);
        const QRect inside = QRect(QPoint(), window).marginsRemoved(safe);
        // The widget's place in window coordinates, the same ones in which the inset rectangle is
        // given.
        auto box = [](QWidget *w) { return QRect(w->mapTo(w->window(), QPoint()), w->size()); };
        auto *title = t.screen->findChild<QWidget *>(QStringLiteral("analysisTitle"));
        QVERIFY(title);
        // The cast gives both entries one type, which a braced list in a range-based for needs.
        for (QWidget *w : {title, static_cast<QWidget *>(t.screen->searchButton())}) {
            QVERIFY2(inside.contains(box(w)), qPrintable(w->objectName()));
            // The inset plus the header's own 20 pixels, with 8 to spare. Where the top inset is
            // larger than that, taking it twice would push the header past the limit.
            QVERIFY2(box(w).top() <= safe.top() + 20 + 8, qPrintable(w->objectName())); // its own 20 only
        }
        t.screen->searchButton()->click();
        ScreenFixture::settle();
        QVERIFY(t.screen->searchMode());
        for (QWidget *w :
             {static_cast<QWidget *>(t.screen->backButton()), static_cast<QWidget *>(t.screen->searchField())}) {
            QVERIFY2(inside.contains(box(w)), qPrintable(w->objectName()));
        }
        QVERIFY(box(t.screen->backButton()).top() <= safe.top() + 16 + 4); // the inset taken once
    }

    void loadsSummariesWhenCreated()
    {
        // Tab is not used here because it makes the screen at once, and the summary has to be in
        // the store before that.
        ScreenFixture f;
        const QString key = f.storage()->userKey(QStringLiteral("summary_"))
            + DailySummary::dateKey(QDate(2026, 12, 10));
        const DailySummary stored(QDateTime(QDate(2026, 12, 10), QTime(0, 0)), QStringLiteral("s"), QStringLiteral("e"),
                                  QStringLiteral("i"));
        // Written straight to the store as JSON under the user's key, so the provider knows
        // nothing of it until the screen's creation starts the load.
        f.storage()->store()->setString(key, QString::fromStdString(stored.toJson().dump()));
        auto *screen = new AnalysisScreen(f.container());
        f.setRoot(screen);
        // The load may finish some turns of the event loop later, so the check is repeated until
        // the day appears or the wait runs out.
        QTRY_VERIFY(f.container().read(dailySummaryProvider).count(DailySummary::dateKey(QDate(2026, 12, 10))) == 1);
    }

    void thousandsMadeLazily()
    {
        const QDateTime now = ScreenFixture::defaultNow();
        QList<Task> tasks;
        // One second apart, 3000 records reach back 50 minutes from 09:30, so all of them fall on
        // today and into one timeline.
        for (int i = 0; i < 3000; ++i)
            tasks << record(QStringLiteral("r%1").arg(i), now.addSecs(-i - 1));
        Tab t(tasks);
        QCOMPARE(t.screen->timeline()->count(), 3000);
        // The count covers all entries but only those near the view are made. The limit is a loose
        // one, far below 3000, so that it does not hang on the exact row height.
        QVERIFY(t.screen->timeline()->madeCount() < 60);
        t.screen->completedCard()->click();
        ScreenFixture::settle();
        auto *sheet = top<TaskListSheet>(t.f);
        QVERIFY(sheet->list()->madeCount() < 60);
        const int before = sheet->list()->madeCount();
        auto *bar = sheet->scrollArea()->verticalScrollBar();
        // A jump straight to the end: the last row must be made, but the thousands passed over
        // must not, which the limit on newly made rows checks.
        bar->setValue(bar->maximum());
        ScreenFixture::settle();
        QVERIFY(sheet->list()->rowAt(2999));
        QVERIFY(sheet->list()->madeCount() < before + 80);
    }

    // Thousands of results cleared by the clear button, pressed: the button hides with the focus
    // and hands it to the first result; the results go at once and the focus goes back to the
    // field. It went from each result that went to the next, and on past them (on the desktop,
    // with each brought into view and the results around it made, a hang of minutes and GiBs
    // at 9,000 results).
    void clearingManyResultsByItsButton()
    {
        platform::FocusIntoView::install();
        const QDateTime now = ScreenFixture::defaultNow();
        QList<Task> tasks;
        // The whole division puts ten records on each day, from yesterday back to 300 days ago.
        // Today stays empty, so the many rows are those of the search alone.
        for (int i = 0; i < 3000; ++i)
            tasks << record(QStringLiteral("r%1").arg(i), now.addDays(-1 - i / 10));
        Tab t(tasks);
        // QApplication::focusWidget is null while no window of the application is active, so the
        // focus checks need this first.
        t.f.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(t.f.window()));
        t.screen->searchButton()->click();
        ScreenFixture::settle();
        t.screen->searchField()->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(t.screen->searchField(), QStringLiteral("r"));
        ScreenFixture::settle();
        QCOMPARE(t.screen->results()->count(), 3000);
        // A real mouse press and not click(), because only a press can move the focus to the
        // button, and the button hiding while it has the focus is the case under test.
        QTest::mouseClick(t.screen->clearButton(), Qt::LeftButton);
        ScreenFixture::settle();
        QVERIFY(t.screen->searchQuery().isEmpty());
        QCOMPARE(t.screen->results()->madeCount(), 0);
        QCOMPARE(QApplication::focusWidget(), t.screen->searchField());
    }

    // A screen reader user at the day's summary button moves on by Tab through the day's
    // entries, wherever the timeline is on the page: each entry takes the focus and is scrolled
    // into the page's view, though the last were not made when the page opened.
    void tabReachesTheDayEntriesBelowTheFold()
    {
        platform::FocusIntoView::install();
        const QDateTime now = ScreenFixture::defaultNow();
        QList<Task> tasks;
        // One entry a minute from 08:30 on. The timeline puts the earliest first, so the order of
        // Tab follows the numbers.
        for (int i = 0; i < 12; ++i)
            tasks << record(QStringLiteral("entry %1").arg(i), now.addSecs(-3600 + 60 * i));
        Tab t(tasks);
        t.f.resize(QSize(390, 420)); // a short portrait window: the day's entries more than a view below the fold
        ScreenFixture::settle();
        t.f.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(t.f.window()));
        QScrollArea *page = t.screen->normalView();
        // True only when the whole widget lies inside the viewport, so an entry cut off at an edge
        // does not count as reached.
        const auto inView = [page](QWidget *w) {
            const QRect box(w->mapTo(page->viewport(), QPoint()), w->size());
            return page->viewport()->rect().contains(box);
        };
        // These two checks secure the starting point: the button is out of view and the last entry
        // is not made. In a window tall enough to show everything the rest would pass without any
        // scrolling.
        QVERIFY(!inView(t.screen->summaryButton()));
        QVERIFY(!t.screen->timeline()->rowAt(11));
        t.screen->summaryButton()->setFocus(Qt::OtherFocusReason);
        // No settling before this check: the scroll happens as part of the change of focus.
        QVERIFY(inView(t.screen->summaryButton()));
        for (int i = 0; i < 12; ++i) {
            // One key for each entry, sent to whatever has the focus now. An extra stop between
            // two entries, or an entry skipped, fails at that step, and the message names the
            // class that got the focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ScreenFixture::settle();
            auto *entry = qobject_cast<TimelineItemWithLine *>(QApplication::focusWidget());
            QVERIFY2(
                entry,
                qPrintable(QStringLiteral("Tab %1 went to %2")
                               .arg(i)
                               .arg(QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                                : "nothing")));
            QCOMPARE(entry->task().title(), QStringLiteral("entry %1").arg(i));
            QVERIFY2(inView(entry), qPrintable(entry->task().title()));
        }
    }

    // The page scrolls down only: on a small phone, a phone and a phone turned it is no wider
    // than its view, so moving the focus through it never shifts it sideways.
    void pageFitsItsViewWidth_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("small phone") << QSize(320, 568);
        QTest::newRow("phone") << QSize(390, 844);
        QTest::newRow("turned") << QSize(844, 390);
    }
    void pageFitsItsViewWidth()
    {
        QFETCH(QSize, window);
        platform::FocusIntoView::install();
        // One record today, so that there is an entry after the summary button for Tab to reach.
        Tab t({record(QStringLiteral("entry"), ScreenFixture::defaultNow().addSecs(-3600))});
        t.f.resize(window);
        ScreenFixture::settle();
        t.f.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(t.f.window()));
        QScrollArea *page = t.screen->normalView();
        // The cause is checked first and then its effect: with the content exactly as wide as the
        // viewport there is nowhere to scroll sideways, and the bar must stay at 0 after each move
        // of the focus.
        QCOMPARE(page->widget()->width(), page->viewport()->width());
        t.screen->summaryButton()->setFocus(Qt::TabFocusReason);
        ScreenFixture::settle();
        QCOMPARE(page->horizontalScrollBar()->value(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ScreenFixture::settle();
        QVERIFY(qobject_cast<TimelineItemWithLine *>(QApplication::focusWidget()));
        QCOMPARE(page->horizontalScrollBar()->value(), 0);
    }

    // A sheet or page slides in: the column comes into view by a move of an ancestor alone, and
    // its rows are made then (not only on a scroll or a resize), or the sheet stays empty.
    void rowsMadeAsTheColumnSlidesIntoView()
    {
        // A bare window with a panel and a column, without the screen fixture, so nothing but the
        // move below can lead to the rows being made.
        QWidget window;
        window.resize(390, 844);
        auto *panel = new QWidget(&window);
        panel->setGeometry(0, 900, 390, 400); // below the window, where a sheet starts
        auto *column = new platform::LazyColumn(panel);
        column->setGeometry(0, 0, 390, 10);
        window.show();
        column->reset(
            5, [](int i, QWidget *parent) { return new QLabel(QStringLiteral("row %1").arg(i), parent); }, 40);
        ScreenFixture::settle();
        QCOMPARE(column->madeCount(), 0);
        // Only the parent moves, so the column itself gets no move or resize event. The panel now
        // spans 444 to 844, the lower edge of the window, and five rows of about 40 pixels fit in
        // it.
        panel->move(0, 444);
        ScreenFixture::settle();
        QCOMPARE(column->madeCount(), 5);
    }

    // A row made on demand below the rows in view stands at its own place, not over the first.
    void rowMadeOnDemandIsPlaced()
    {
        // Only 200 pixels high: at 50 pixels a row about four are in view, so row 15 is far below
        // and not made yet.
        QWidget window;
        window.resize(390, 200);
        auto *column = new platform::LazyColumn(&window);
        column->setSpacing(10);
        column->setGeometry(0, 0, 390, 10);
        window.show();
        column->reset(
            20,
            [](int i, QWidget *parent) {
                // The fixed height equals the estimate passed to reset, so the place of a row
                // below others not yet made can be worked out exactly.
                auto *row = new QLabel(QStringLiteral("row %1").arg(i), parent);
                row->setFixedHeight(40);
                return row;
            },
            40);
        ScreenFixture::settle();
        QVERIFY(!column->rowAt(15));
        QWidget *row = column->ensureRow(15);
        QVERIFY(row);
        // Each row takes 40 pixels and 10 of spacing, so row 15 begins at 15 * 50 = 750. It is
        // checked without settling, so ensureRow itself must have placed the row.
        QCOMPARE(row->geometry(), QRect(0, 15 * 50, 390, 40));
    }

    void tabShellHoldsIt()
    {
        ScreenFixture f;
        auto *main = new MainScreen(f.container());
        f.setRoot(main);
        ScreenFixture::settle();
        // Other code reaches the tab by this index, as the test of changes behind another tab
        // does, so moving the page would break it.
        QVERIFY(qobject_cast<AnalysisScreen *>(main->page(1)));
    }
};

// Supplies main with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAnalysisScreen)
#include "test_analysis_screen.moc"
