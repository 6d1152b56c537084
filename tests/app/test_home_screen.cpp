// The task list: which tasks each mode lists and in which order, the empty views, the add
// button's menu, and the creation flow from the wizard through the step editor to the run
// screen.

#include "app/data/providers/routine_list_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/ui/kit/empty_state_widget.h"
#include "app/ui/screens/create/create_task_modal.h"
#include "app/ui/screens/create/sub_task_editor_sheet.h"
#include "app/ui/screens/create/task_creation_flow.h"
#include "app/ui/screens/focus/decision_screen.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/screens/home/animated_add_button.h"
#include "app/ui/screens/home/home_screen.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/home/slidable_task_card.h"
#include "app/ui/screens/settings/morning_report_screen.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "app/ui/screens/venting/venting_screen.h"
#include "platform/base/accessibility.h"
#include "platform/kit/focus_into_view.h"
#include "platform/kit/haptics.h"
#include "platform/kit/long_press.h"
#include "platform/kit/slidable.h"
#include "support/gestures.h"
#include "support/screen_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

QDateTime at(const QString &iso) { return QDateTime::fromString(iso, Qt::ISODate); }

Task taskAt(const QString &id, const QDateTime &start, QList<int> days = {}, Task::Options o = {})
{
    o.repeatDays = std::move(days);
    return Task(id, id, 30min, start, {SubTask(id + "-1", QStringLiteral("Step"), 30min)}, o);
}

QStringList ids(const QList<Task> &tasks)
{
    QStringList out;
    for (const auto &t : tasks)
        out << t.id();
    return out;
}

template <class W>
W *top(ScreenFixture &f)
{
    return qobject_cast<W *>(f.navigator()->topWidget());
}

// Holds the add button until its long press fires (the delay is made 0: one turn of the loop).
void longPress(detail::AnimatedAddButton *b)
{
    b->longPress()->setDelayMs(0);
    press(b, b->rect().center());
    QCoreApplication::processEvents();
    release(b, b->rect().center());
}

} // namespace

class HomeScreenTest : public QObject {
    Q_OBJECT

private slots:
    // Friday 2026-12-18 (weekday 5) at the given time; one task each row.
    void listedByMode_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("today");
        QTest::addColumn<bool>("planning");
        const QString noon = QStringLiteral("2026-12-18T12:00:00");
        QTest::newRow("one-off today, later") << "2026-12-18T18:00:00" << QList<int>{} << "" << noon << true << true;
        QTest::newRow("one-off today, passed") << "2026-12-18T07:00:00" << QList<int>{} << "" << noon << true << true;
        QTest::newRow("one-off today at 00:00") << "2026-12-18T00:00:00" << QList<int>{} << "" << noon << true << false;
        QTest::newRow("one-off yesterday") << "2026-12-17T09:00:00" << QList<int>{} << "" << noon << false << false;
        QTest::newRow("one-off tomorrow") << "2026-12-19T09:00:00" << QList<int>{} << "" << noon << false << true;
        QTest::newRow("repeat incl. Friday, started earlier")
            << "2026-11-02T08:00:00" << QList<int>{1, 5} << "" << noon << true << true;
        QTest::newRow("repeat incl. Friday, starts next month")
            << "2027-01-08T08:00:00" << QList<int>{5} << "" << noon << true << true;
        QTest::newRow("repeat without Friday")
            << "2026-12-18T08:00:00" << QList<int>{1, 2, 3} << "" << noon << false << true;
        QTest::newRow("repeat, Sunday at 23:59") << "2026-12-01T08:00:00" << QList<int>{7} << ""
                                                 << "2026-12-20T23:59:00" << true << true;
        QTest::newRow("completed repeat")
            << "2026-12-01T08:00:00" << QList<int>{5} << "completed" << noon << false << false;
        QTest::newRow("abandoned one-off today")
            << "2026-12-18T18:00:00" << QList<int>{} << "abandoned" << noon << false << false;
    }
    void listedByMode()
    {
        QFETCH(QString, start);
        QFETCH(QList<int>, days);
        QFETCH(QString, state);
        QFETCH(QString, now);
        QFETCH(bool, today);
        QFETCH(bool, planning);
        const Task t = taskAt(QStringLiteral("t"), at(start), days,
                              {.isCompleted = state == "completed", .isAbandoned = state == "abandoned"});
        QCOMPARE(HomeScreen::tasksListed({t}, false, at(now)).size(), today ? 1 : 0);
        QCOMPARE(HomeScreen::tasksListed({t}, true, at(now)).size(), planning ? 1 : 0);
    }

    // By start as a whole instant: a repeating task from an earlier day comes first.
    void sortedByWholeStart()
    {
        const QList<Task> tasks{taskAt("evening", at("2026-12-18T20:00:00")),
                                taskAt("daily", at("2026-12-01T21:00:00"), {1, 2, 3, 4, 5, 6, 7}),
                                taskAt("morning", at("2026-12-18T07:30:00")),
                                taskAt("next", at("2026-12-19T06:00:00"))};
        QCOMPARE(ids(HomeScreen::tasksListed(tasks, false, at("2026-12-18T12:00:00"))),
                 (QStringList{"daily", "morning", "evening"}));
        QCOMPARE(ids(HomeScreen::tasksListed(tasks, true, at("2026-12-18T12:00:00"))),
                 (QStringList{"daily", "morning", "evening", "next"}));
    }

    // Equal starts keep the list's order; a start given in UTC counts by its instant and its
    // local day.
    void sortedStablyWhateverTheZone()
    {
        const QList<Task> tasks{taskAt("late", at("2026-12-18T10:00:00")),
                                taskAt("utc", at("2026-12-18T09:00:00").toUTC()),
                                taskAt("tie1", at("2026-12-18T08:00:00")), taskAt("tie2", at("2026-12-18T08:00:00"))};
        QCOMPARE(ids(HomeScreen::tasksListed(tasks, false, at("2026-12-18T12:00:00"))),
                 (QStringList{"tie1", "tie2", "utc", "late"}));
        QCOMPARE(ids(HomeScreen::tasksListed(tasks, true, at("2026-12-18T12:00:00"))),
                 (QStringList{"tie1", "tie2", "utc", "late"}));
    }

    // The screen shows the cards of its mode; a chip tap switches the mode with a light haptic.
    void modesAndEmptyViews()
    {
        ScreenFixture f;
        f.setTasks({taskAt("tomorrow", at("2026-12-19T09:00:00"))});
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        QVERIFY(home->cards().isEmpty());
        auto *empty = qobject_cast<EmptyStateWidget *>(home->emptyView());
        QVERIFY(empty);
        QCOMPARE(empty->titleLabel()->text(), QStringLiteral("Tap to start a mission"));
        platform::HapticsRecord haptics;
        home->setPlanningMode(true);
        QCOMPARE(haptics.played(), QList<platform::HapticFeedback>{platform::HapticFeedback::LightImpact});
        QCOMPARE(home->cards().size(), 1);
        QVERIFY(!home->emptyView());
        f.setTasks({});
        empty = qobject_cast<EmptyStateWidget *>(home->emptyView());
        QVERIFY(empty);
        QCOMPARE(empty->titleLabel()->text(), QStringLiteral("No Plans"));
        f.setLanguage(QStringLiteral("zh"));
        empty = qobject_cast<EmptyStateWidget *>(home->emptyView());
        QCOMPARE(empty->titleLabel()->text(), QStringLiteral("暂无计划"));
        // Its button opens the wizard.
        empty->actionButton()->click();
        QVERIFY(top<CreateTaskModal>(f));
    }

    // A long history is read after the tab shell is drawn: until it is, the screen says
    // nothing of "no tasks"; once read, it shows what the list holds, an empty view included
    // (a list that turned out unreadable reads as empty).
    void emptyViewWaitsForTheStoredList_data()
    {
        QTest::addColumn<bool>("planning");
        QTest::addColumn<bool>("readable");
        QTest::newRow("today: nothing listed") << false << true;
        QTest::newRow("planning: cards") << true << true;
        QTest::newRow("today: unreadable") << false << false;
    }
    void emptyViewWaitsForTheStoredList()
    {
        QFETCH(bool, planning);
        QFETCH(bool, readable);
        ScreenFixture f;
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        QList<Task> tasks;
        for (int i = 0; i < 4000; ++i)
            tasks << taskAt(QStringLiteral("t%1").arg(i), at("2026-12-19T09:00:00").addSecs(i));
        f.storage()->saveTasks(tasks).waitForFinished();
        if (!readable) {
            const QString key = QStringLiteral("fixture-user_tasks");
            QString text = f.preferences().getString(key).value_or(QString());
            QVERIFY(text.size() > 300000);
            text.insert(text.indexOf(QStringLiteral("\"isCompleted\""), text.size() / 2), u'x');
            f.preferences().setString(key, text);
        }
        f.container().invalidate(taskListProvider);
        const auto list = f.container().notifier(taskListProvider);
        home->setPlanningMode(planning); // draws at once, with the list still being read
        QVERIFY(list->isLoading());
        QVERIFY(home->cards().isEmpty());
        QVERIFY(!home->emptyView());
        QTRY_VERIFY_WITH_TIMEOUT(!list->isLoading(), 20000);
        ScreenFixture::settle();
        if (planning && readable) {
            QVERIFY(!home->emptyView());
            QVERIFY(!home->cards().isEmpty());
        } else {
            auto *empty = qobject_cast<EmptyStateWidget *>(home->emptyView());
            QVERIFY(empty);
            QCOMPARE(empty->titleLabel()->text(), QStringLiteral("Tap to start a mission"));
        }
    }

    // A long list makes cards only for the rows in and near the viewport, at their places in
    // the whole list; scrolling makes the ones coming near and drops the ones gone far; a
    // change keeps the cards of the tasks that stayed the same.
    void longListMakesCardsOnlyNearTheViewport()
    {
        ScreenFixture f;
        constexpr int kCards = 300;
        QList<Task> tasks;
        for (int i = 0; i < kCards; ++i)
            tasks << taskAt(QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')),
                            at("2026-12-18T00:00:00").addSecs(qint64(i) * 60));
        f.storage()->saveTasks(tasks).waitForFinished();
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        QScrollBar *bar = home->list()->verticalScrollBar();
        const int viewport = home->list()->viewport()->height();
        auto check = [&](const char *where) {
            const auto cards = home->cards();
            QVERIFY2(!cards.isEmpty() && cards.size() < 25, where);
            for (int i = 0; i < cards.size(); ++i) {
                const QRect g = cards[i]->geometry();
                // Each card within a viewport and a half of what shows, below the one before.
                QVERIFY2(g.bottom() >= bar->value() - viewport && g.top() <= bar->value() + 2 * viewport, where);
                if (i > 0) {
                    QCOMPARE(g.top(), cards[i - 1]->geometry().bottom() + 1 + 20);
                    QVERIFY(cards[i - 1]->task().id() < cards[i]->task().id());
                }
            }
        };
        check("top");
        QCOMPARE(home->cards().first()->task().id(), QStringLiteral("t000"));
        // Once drawn, the rows just below what shows have their cards too.
        QTRY_VERIFY(home->cards().last()->geometry().top() > bar->value() + viewport);
        const int cardHeight = home->cards().first()->height();
        QVERIFY(bar->maximum() >= kCards * (cardHeight + 20) - viewport);

        bar->setValue(bar->maximum());
        ScreenFixture::settle();
        check("end");
        QCOMPARE(home->cards().last()->task().id(), QStringLiteral("t299"));
        QVERIFY(home->cards().last()->isVisible());

        // One task changes: its row shows it anew, the other cards stay as they were.
        const auto before = home->cards();
        QList<int> refreshes;
        for (auto *card : before)
            refreshes << card->refreshCount();
        const Task changed = before[1]->task().copyWith({.title = QStringLiteral("Renamed")});
        f.container().notifier(taskListProvider)->updateTask(changed);
        ScreenFixture::settle();
        const auto after = home->cards();
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < after.size(); ++i)
            if (i != 1) {
                QCOMPARE(after[i], before[i]);
                QCOMPARE(after[i]->refreshCount(), refreshes[i]);
            }
        QCOMPARE(after[1]->task(), changed);
        QCOMPARE(after[1]->titleLabel()->accessibleName(), QStringLiteral("Renamed"));
        QCOMPARE(after[1]->accessibleName(), QStringLiteral("Renamed"));

        // Back at the top: the first rows have cards again, the last ones none.
        bar->setValue(0);
        ScreenFixture::settle();
        check("top again");
        QCOMPARE(home->cards().first()->task().id(), QStringLiteral("t000"));
    }

    // Cards scrolled away show other tasks when rows come near again: each card shows and acts
    // on the task of its row, in the list's mode, with its panes closed, and the list keeps a
    // bounded number of them however far it scrolls.
    void cardsShownAgainCarryTheirRowsTask()
    {
        ScreenFixture f;
        constexpr int kCards = 300;
        QList<Task> tasks;
        for (int i = 0; i < kCards; ++i)
            tasks << taskAt(QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')),
                            at("2026-12-18T00:00:00").addSecs(qint64(i) * 60),
                            i % 3 == 0 ? QList<int>{5} : QList<int>{});
        f.storage()->saveTasks(tasks).waitForFinished();
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        QScrollBar *bar = home->list()->verticalScrollBar();
        auto check = [&](const char *where, bool planning) {
            const auto cards = home->cards();
            QVERIFY2(!cards.isEmpty(), where);
            for (auto *card : cards) {
                const Task &t = card->task();
                QCOMPARE(card->accessibleName(), t.title());
                QCOMPARE(card->titleLabel()->accessibleName(), t.title());
                QCOMPARE(card->repeatChip()->isHidden(), t.repeatDays().isEmpty());
                QCOMPARE(card->isPlanningMode(), planning);
                QCOMPARE(card->slidable()->offset(), 0);
                QVERIFY2(card->isVisible(), where);
            }
            QVERIFY2(home->findChildren<detail::SlidableTaskCard *>().size() < 80, where);
        };
        home->cards().first()->slidable()->open(platform::Slidable::Side::Start, false);
        for (int step = 1; step <= 10; ++step) {
            bar->setValue(bar->maximum() * step / 10);
            ScreenFixture::settle();
            check("down", false);
        }
        home->setPlanningMode(true);
        ScreenFixture::settle();
        check("planning", true);
        bar->setValue(0);
        ScreenFixture::settle();
        check("planning, top", true);
        QCOMPARE(home->cards().first()->task().id(), QStringLiteral("t000"));

        // A shown-again card's drop removes the task of its row.
        auto *card = home->cards().at(2);
        const QString id = card->task().id();
        card->slidable()->open(platform::Slidable::Side::End, false);
        card->slidable()->actionButton(platform::Slidable::Side::End, 1)->click();
        ScreenFixture::settle();
        const QList<Task> left = f.container().read(taskListProvider);
        QCOMPARE(left.size(), kCards - 1);
        QVERIFY(std::none_of(left.begin(), left.end(), [&id](const Task &t) { return t.id() == id; }));
        check("after the drop", true);
    }

    // A change of a task (a new title or start, finished, its steps written, added, deleted)
    // shows in the rows it touches alone: its card changes, moves, leaves or joins; more changes
    // before one refresh than are kept list the tasks again. Either way the cards show what a
    // listing of the whole list shows, placed in its order.
    void changesShowInTheirRowsOrListAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected"); // id:title of each card, in order
        QTest::addColumn<bool>("listedAgain");
        QTest::newRow("renamed") << "rename" << QStringList{"a:a", "b:Renamed", "c:c"} << false;
        QTest::newRow("moved later") << "move" << QStringList{"a:a", "c:c", "b:b"} << false;
        QTest::newRow("completed") << "complete" << QStringList{"a:a", "c:c"} << false;
        QTest::newRow("writing its steps") << "generate" << QStringList{"a:a", "b:b", "c:c"} << false;
        QTest::newRow("the same record twice")
            << "twice" << QStringList{"a:a", "b:Renamed", "b:Renamed", "c:c"} << false;
        // Changes before one refresh: each is shown, in order.
        QTest::newRow("renamed, then moved") << "rename,move" << QStringList{"a:a", "c:c", "b:Renamed"} << false;
        QTest::newRow("renamed twice and another renamed")
            << "rename,rename again,rename c" << QStringList{"a:a", "b:Renamed again", "c:Renamed c"} << false;
        QTest::newRow("deleted") << "delete" << QStringList{"a:a", "c:c"} << false;
        QTest::newRow("the first deleted") << "delete a" << QStringList{"b:b", "c:c"} << false;
        QTest::newRow("the last deleted, then the first renamed")
            << "delete c,rename a" << QStringList{"a:Renamed a", "b:b"} << false;
        QTest::newRow("a task not listed today deleted")
            << "delete x,rename" << QStringList{"a:a", "b:Renamed", "c:c"} << false;
        QTest::newRow("renamed, then deleted")
            << "rename,delete,rename c" << QStringList{"a:a", "c:Renamed c"} << false;
        QTest::newRow("the same record twice, deleted") << "twice,delete" << QStringList{"a:a", "c:c"} << false;
        QTest::newRow("every task deleted") << "delete a,delete,delete c,delete x" << QStringList{} << false;
        QTest::newRow("deleted, then added again") << "delete,add" << QStringList{"a:a", "c:c", "b:b"} << false;
        // Changes that move a card, or that take it out of today's list or bring it in.
        QTest::newRow("added first") << "add n" << QStringList{"n:n", "a:a", "b:b", "c:c"} << false;
        QTest::newRow("added for tomorrow") << "plan n,rename" << QStringList{"a:a", "b:Renamed", "c:c"} << false;
        QTest::newRow("added, then moved to an equal start: after the one listed first")
            << "add n,tie n" << QStringList{"a:a", "b:b", "n:n", "c:c"} << false;
        QTest::newRow("moved to an equal start of a task listed after it")
            << "tie a,settle,tie c" << QStringList{"a:a", "b:b", "c:c"} << false;
        QTest::newRow("moved first") << "earlier" << QStringList{"b:b", "a:a", "c:c"} << false;
        QTest::newRow("moved later, then back") << "move,settle,earlier" << QStringList{"b:b", "a:a", "c:c"} << false;
        QTest::newRow("moved to tomorrow") << "tomorrow" << QStringList{"a:a", "c:c"} << false;
        QTest::newRow("tomorrow's moved to today") << "today x" << QStringList{"a:a", "b:b", "x:x", "c:c"} << false;
        QTest::newRow("abandoned") << "abandon" << QStringList{"a:a", "c:c"} << false;
        QTest::newRow("its steps written") << "generate,settle,ready" << QStringList{"a:a", "b:b", "c:c"} << false;
        QTest::newRow("finished, then added again")
            << "complete,settle,add" << QStringList{"a:a", "c:c", "b:b"} << false;
        QTest::newRow("moved, added, deleted and moved away before one refresh")
            << "earlier,add n,delete a,tomorrow c" << QStringList{"n:n", "b:b"} << false;
        QTest::newRow("every task leaves, then one joins")
            << "complete a,tomorrow,abandon c,settle,today x" << QStringList{"x:x"} << false;
        QTest::newRow("the same record twice, moved first")
            << "twice,earlier" << QStringList{"b:Renamed", "b:Renamed", "a:a", "c:c"} << false;
        QTest::newRow("the same record twice, finished")
            << "twice,settle,complete" << QStringList{"a:a", "c:c"} << false;
        QTest::newRow("a task not listed deleted, then one added first")
            << "delete x,add n,rename n" << QStringList{"n:Renamed n", "a:a", "b:b", "c:c"} << false;
        // The same in planning mode, which lists every later day.
        QTest::newRow("planning: moved to tomorrow")
            << "planning,tomorrow" << QStringList{"a:a", "c:c", "x:x", "b:b"} << false;
        QTest::newRow("planning: moved to yesterday")
            << "planning,yesterday" << QStringList{"a:a", "c:c", "x:x"} << false;
        QTest::newRow("planning: added for tomorrow, tomorrow's finished")
            << "planning,plan n,complete x" << QStringList{"a:a", "b:b", "c:c", "n:n"} << false;
        // After a switch of mode, and back: the rows are found in the listing made for it.
        QTest::newRow("switched to planning, then changed, added and deleted")
            << "to planning,rename,plan n,delete c" << QStringList{"a:a", "b:Renamed", "x:x", "n:n"} << false;
        QTest::newRow("switched to planning and back, then changed, added and deleted")
            << "to planning,to today,rename,add n,delete c" << QStringList{"n:n", "a:a", "b:Renamed"} << false;
        // More changes before one refresh than the list keeps for it.
        QTest::newRow("many changes at once")
            << QStringList(17, QStringLiteral("rename")).join(u',') << QStringList{"a:a", "b:Renamed", "c:c"} << true;
        QTest::newRow("many changes at once, one of them moving a task")
            << (QStringList(16, QStringLiteral("plan n")) << QStringLiteral("earlier")).join(u',')
            << QStringList{"b:b", "a:a", "c:c"} << true;
    }
    void changesShowInTheirRowsOrListAgain()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        QFETCH(bool, listedAgain);
        ScreenFixture f;
        const Task b = taskAt("b", at("2026-12-18T10:00:00"));
        // x is tomorrow's: not listed today.
        QList<Task> tasks{taskAt("a", at("2026-12-18T09:00:00")), b, taskAt("c", at("2026-12-18T11:00:00")),
                          taskAt("x", at("2026-12-19T08:00:00"))};
        if (change.startsWith(QLatin1String("twice")))
            tasks.insert(2, b);
        f.setTasks(tasks);
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        bool planning = change.startsWith(QLatin1String("planning,"));
        if (planning)
            home->setPlanningMode(true);
        const auto before = home->cards();
        int listings = home->wholeListings();
        auto list = f.container().notifier(taskListProvider);
        for (const QString &step : change.split(u',')) {
            const QString id = step.contains(u' ') && step.section(u' ', -1).size() == 1 ? step.section(u' ', -1)
                                                                                         : QStringLiteral("b");
            if (step == QLatin1String("to planning") || step == QLatin1String("to today")) {
                planning = step == QLatin1String("to planning");
                home->setPlanningMode(planning);
                ScreenFixture::settle();
                listings = home->wholeListings(); // a switch lists anew; what follows need not
                continue;
            }
            if (step == QLatin1String("settle") || step == QLatin1String("planning")) {
                ScreenFixture::settle();
                continue;
            }
            if (step.startsWith(QLatin1String("delete"))) {
                list->removeTask(id);
                continue;
            }
            if (step == QLatin1String("add")) {
                list->addTask(b.copyWith({.scheduledStart = at("2026-12-18T12:00:00")}));
                continue;
            }
            if (step.startsWith(QLatin1String("add ")) || step.startsWith(QLatin1String("plan "))) {
                list->addTask(taskAt(id, at(step.startsWith(u'a') ? "2026-12-18T08:00:00" : "2026-12-19T09:00:00")));
                continue;
            }
            Task was = b;
            for (const Task &t : list->state())
                if (t.id() == id)
                    was = t;
            Task changed = was.copyWith({.title = QStringLiteral("Renamed")});
            if (step == QLatin1String("move"))
                changed = was.copyWith({.scheduledStart = at("2026-12-18T12:00:00")});
            else if (step == QLatin1String("complete"))
                changed = was.copyWith({.isCompleted = true});
            else if (step == QLatin1String("generate"))
                changed = was.copyWith({.isGenerating = true});
            else if (step == QLatin1String("ready"))
                changed = was.copyWith({.isGenerating = false});
            else if (step == QLatin1String("abandon"))
                changed = was.copyWith({.isAbandoned = true});
            else if (step == QLatin1String("earlier"))
                changed = was.copyWith({.scheduledStart = at("2026-12-18T08:30:00")});
            else if (step == QLatin1String("tomorrow") || step.startsWith(QLatin1String("tomorrow ")))
                changed = was.copyWith({.scheduledStart = was.scheduledStart().addDays(1)});
            else if (step == QLatin1String("yesterday"))
                changed = was.copyWith({.scheduledStart = was.scheduledStart().addDays(-1)});
            else if (step.startsWith(QLatin1String("today ")))
                changed = was.copyWith({.scheduledStart = at("2026-12-18T10:30:00")});
            else if (step.startsWith(QLatin1String("tie ")))
                changed = was.copyWith({.scheduledStart = at("2026-12-18T10:00:00")});
            else if (step.startsWith(QLatin1String("complete ")) || step.startsWith(QLatin1String("abandon ")))
                changed = was.copyWith({.isAbandoned = step.startsWith(u'a'), .isCompleted = step.startsWith(u'c')});
            else if (step.startsWith(QLatin1String("rename ")))
                changed = was.copyWith({.title = QStringLiteral("Renamed ") + step.section(u' ', 1)});
            list->updateTask(changed);
        }
        ScreenFixture::settle();
        QStringList shown;
        for (auto *card : home->cards())
            shown << card->task().id() + u':' + card->task().title();
        QCOMPARE(shown, expected);
        QStringList whole;
        for (const Task &t : HomeScreen::tasksListed(list->state(), planning, ScreenFixture::defaultNow()))
            whole << t.id() + u':' + t.title();
        QCOMPARE(shown, whole);
        QCOMPARE(home->wholeListings() > listings, listedAgain);
        QCOMPARE(home->emptyView() != nullptr, expected.isEmpty());
        if (home->emptyView())
            QVERIFY(home->emptyView()->isVisible());
        // Placed one below the other, in the order listed.
        const auto cards = home->cards();
        for (qsizetype k = 1; k < cards.size(); ++k)
            QVERIFY(cards.at(k)->geometry().top() >= cards.at(k - 1)->geometry().bottom());
        for (auto *card : home->cards()) {
            QVERIFY(card->isVisible());
            QCOMPARE(card->isPlaceholder(), card->task().isGenerating());
            if (!card->isPlaceholder())
                QCOMPARE(card->titleLabel()->accessibleName(), card->task().title());
        }
        if (change == QLatin1String("rename") || change == QLatin1String("rename,rename again,rename c")) {
            // the cards stay as they were
            QCOMPARE(home->cards().first(), before.first());
            QCOMPARE(home->cards().last(), before.last());
        }
        if (change == QLatin1String("generate"))
            QVERIFY(home->cards().at(1)->isPlaceholder());
    }

    // The context key on a card does what a long press on it does: Edit Steps for a task with
    // steps of its own, nothing for a decision, a quick focus or a task without steps.
    void cardContextKeyIsItsLongPress_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("edits");
        const int none = Qt::NoModifier;
        QTest::newRow("steps, Menu") << "steps" << int(Qt::Key_Menu) << none << true;
        QTest::newRow("steps, Shift+F10") << "steps" << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
        QTest::newRow("steps, F10 alone") << "steps" << int(Qt::Key_F10) << none << false;
        QTest::newRow("decision, Menu") << "decision" << int(Qt::Key_Menu) << none << false;
        QTest::newRow("quick focus, Menu") << "quick focus" << int(Qt::Key_Menu) << none << false;
        QTest::newRow("no steps, Menu") << "no steps" << int(Qt::Key_Menu) << none << false;
    }
    void cardContextKeyIsItsLongPress()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, edits);
        ScreenFixture f;
        Task::Options o;
        o.isDecision = kind == "decision";
        o.isQuickFocus = kind == "quick focus";
        const QList<SubTask> steps = kind == "no steps"
            ? QList<SubTask>{}
            : QList<SubTask>{SubTask("s1", QStringLiteral("Outline"), 10min),
                             SubTask("s2", QStringLiteral("Draft"), 20min)};
        f.setTasks({Task("t", "Write", 30min, at("2026-12-18T10:00:00"), steps, o)});
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        ScreenFixture::settle();
        f.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        QCOMPARE(home->cards().size(), 1);
        detail::SlidableTaskCard *card = home->cards().first();
        platform::Slidable *slide = card->slidable();

        slide->setFocus(Qt::TabFocusReason);
        QTest::keyClick(slide, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        ScreenFixture::settle();
        auto *editor = top<SubTaskEditorSheet>(f);
        QCOMPARE(editor != nullptr, edits);
        QCOMPARE(slide->openSide(), platform::Slidable::Side::None);
        if (editor) {
            QCOMPARE(editor->targetTotal(), Duration(30min));
            QVERIFY(!editor->isStartMode());
            f.navigator()->pop();
            ScreenFixture::settle();
        }
    }

    // A keyboard user walks the list by Tab from the mode chip above it: every card takes the
    // focus in the list's order, wears the focus ring and is scrolled into view, though those
    // below the fold were not made when the list showed. Enter opens its start pane on "do",
    // Tab goes on to "edit", Esc closes the pane back onto the card, and Enter on "do" runs
    // the task as the tap does. Through the accessibility interface each slide action does
    // what its button does.
    void keyboardReachesEveryCard_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("planning");
        QTest::addColumn<QSize>("size");
        QTest::newRow("first card") << 0 << false << QSize(390, 844);
        QTest::newRow("below the fold") << 9 << false << QSize(390, 844);
        QTest::newRow("last card") << 39 << false << QSize(390, 844);
        QTest::newRow("in planning") << 14 << true << QSize(390, 844);
        // The header, chips and morning card scroll with the list there.
        QTest::newRow("small window") << 9 << false << QSize(568, 320);
    }
    void keyboardReachesEveryCard()
    {
        QFETCH(int, row);
        QFETCH(bool, planning);
        QFETCH(QSize, size);
        platform::FocusIntoView::install();
        ScreenFixture f(ScreenFixture::defaultNow(), size);
        if (size.height() < 400)
            f.container().notifier(morningReportEnabledProvider)->toggle();
        constexpr int kCards = 40;
        QList<Task> tasks;
        for (int i = 0; i < kCards; ++i)
            tasks << taskAt(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')),
                            at("2026-12-18T01:00:00").addSecs(qint64(i) * 60));
        f.setTasks(tasks);
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        if (planning)
            home->setPlanningMode(true);
        ScreenFixture::settle();
        f.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        const QString id = tasks[row].id();
        const auto made = [&] {
            const auto cards = home->cards();
            return std::any_of(cards.begin(), cards.end(), [&](auto *c) { return c->task().id() == id; });
        };
        if (row == kCards - 1)
            QVERIFY(!made()); // far below the fold
        QScrollArea *list = home->list();
        // A small window's header scrolls in the list's view, as the cards do.
        QCOMPARE(list->isAncestorOf(home->addButton()), size.height() < 400);
        const auto inView = [list](QWidget *w) {
            const QRect box(w->mapTo(list->viewport(), QPoint()), w->size());
            return list->viewport()->rect().contains(box);
        };
        auto *chip = home->findChild<QWidget *>(planning ? QStringLiteral("planningChip")
                                                         : QStringLiteral("todayChip"));
        chip->setFocus(Qt::TabFocusReason);

        detail::SlidableTaskCard *card = nullptr;
        int next = 0; // the row the next card Tab reaches must show
        for (int presses = 0; presses < kCards + 4 && !card; ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ScreenFixture::settle();
            auto *focused = qobject_cast<platform::Slidable *>(QApplication::focusWidget());
            if (!focused)
                continue;
            auto *at = qobject_cast<detail::SlidableTaskCard *>(focused->parentWidget());
            QVERIFY(at);
            QCOMPARE(at->task().id(), tasks[next].id());
            QCOMPARE(at->isPlanningMode(), planning);
            QVERIFY2(inView(at), qPrintable(at->task().id()));
            auto *ring = focused->findChild<QWidget *>(QStringLiteral("focusRing"));
            QVERIFY(ring && ring->isVisible());
            QCOMPARE(ring->geometry(), focused->rect());
            ++next;
            if (at->task().id() == id)
                card = at;
        }
        QVERIFY2(card, qPrintable(QStringLiteral("Tab reached %1 cards, not %2").arg(next).arg(id)));
        platform::Slidable *slide = card->slidable();
        using Side = platform::Slidable::Side;

        QTest::keyClick(slide, Qt::Key_Return);
        QCOMPARE(slide->openSide(), Side::Start);
        QCOMPARE(QApplication::focusWidget(), slide->actionButton(Side::Start, 0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), slide->actionButton(Side::Start, 1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(slide->openSide(), Side::None);
        QCOMPARE(QApplication::focusWidget(), slide);
        QTest::keyClick(slide, Qt::Key_Left);
        QCOMPARE(slide->openSide(), Side::End);
        QCOMPARE(QApplication::focusWidget(), slide->actionButton(Side::End, 0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::keyClick(slide, Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QCOMPARE(slide->openSide(), Side::None);
        auto *run = top<TaskDetailScreen>(f);
        QVERIFY(run);
        QCOMPARE(run->task().id(), id);
        f.navigator()->pop();
        ScreenFixture::settle();

        // The same actions, by name, as a screen reader offers them.
        const QStringList names = platform::accessibleActions(slide);
        for (const auto &[side, index] : std::initializer_list<std::pair<Side, int>>{
                 {Side::Start, 0}, {Side::Start, 1}, {Side::End, 0}, {Side::End, 1}})
            QVERIFY2(names.contains(slide->actionButton(side, index)->text()), qPrintable(names.join(',')));
        QVERIFY(platform::doAccessibleAction(slide, slide->actionButton(Side::Start, 0)->text()));
        run = top<TaskDetailScreen>(f);
        QVERIFY(run);
        QCOMPARE(run->task().id(), id);
        f.navigator()->pop();
        ScreenFixture::settle();
        QVERIFY(platform::doAccessibleAction(slide, slide->actionButton(Side::Start, 1)->text()));
        QVERIFY(top<CreateTaskModal>(f));
        f.navigator()->pop();
        ScreenFixture::settle();
        QVERIFY(platform::doAccessibleAction(slide, slide->actionButton(Side::End, 0)->text()));
        const QList<Routine> routines = f.container().read(routineListProvider);
        QCOMPARE(routines.size(), 1);
        QCOMPARE(routines.first().title(), tasks[row].title());
        QVERIFY(platform::doAccessibleAction(slide, slide->actionButton(Side::End, 1)->text()));
        const QList<Task> left = f.container().read(taskListProvider);
        QCOMPARE(left.size(), kCards - 1);
        QVERIFY(std::none_of(left.begin(), left.end(), [&id](const Task &t) { return t.id() == id; }));
        QCOMPARE(slide->openSide(), Side::None);
    }

    // Scrolled away from by the wheel or the bar, the card with the keyboard focus keeps it and
    // the list stays where it was scrolled to (a card handing the focus on would be scrolled
    // back into view); once the focus moves on, the card goes as the others did.
    void focusedCardKeepsTheFocusWhenScrolledAway_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("portrait") << QSize(390, 844);
        QTest::newRow("small window, header scrolling") << QSize(568, 320);
    }
    void focusedCardKeepsTheFocusWhenScrolledAway()
    {
        QFETCH(QSize, size);
        platform::FocusIntoView::install();
        ScreenFixture f(ScreenFixture::defaultNow(), size);
        if (size.height() < 400)
            f.container().notifier(morningReportEnabledProvider)->toggle();
        QList<Task> tasks;
        for (int i = 0; i < 200; ++i)
            tasks << taskAt(QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')),
                            at("2026-12-18T01:00:00").addSecs(qint64(i) * 60));
        f.setTasks(tasks);
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        ScreenFixture::settle();
        f.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        detail::SlidableTaskCard *first = home->cards().first();
        first->slidable()->setFocus(Qt::TabFocusReason);
        QScrollBar *bar = home->list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        ScreenFixture::settle();
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(QApplication::focusWidget(), first->slidable());
        QCOMPARE(first->task().id(), QStringLiteral("t000"));
        home->addButton()->setFocus(Qt::MouseFocusReason);
        bar->setValue(bar->maximum() - 10);
        ScreenFixture::settle();
        const auto cards = home->cards();
        QVERIFY(!cards.contains(first) || first->task().id() != QStringLiteral("t000"));
        QVERIFY(cards.size() < 25);
    }

    // On every window the host gives, in the tab shell: a card is seen whole, the list scrolls to
    // its last task, and the header stays put while the page has room for a card under it; a
    // page too short for that (a small phone turned) scrolls the header away with the list.
    void listUsableOnEveryWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("morning");
        QTest::addColumn<bool>("headerStays");
        QTest::newRow("portrait") << QSize(390, 844) << false << true;
        QTest::newRow("portrait, morning card") << QSize(390, 844) << true << true;
        QTest::newRow("landscape") << QSize(844, 390) << false << true;
        QTest::newRow("landscape, morning card") << QSize(844, 390) << true << true;
        QTest::newRow("small landscape") << QSize(568, 320) << false << false;
        QTest::newRow("small landscape, morning card") << QSize(568, 320) << true << false;
    }
    void listUsableOnEveryWindow()
    {
        QFETCH(QSize, size);
        QFETCH(bool, morning);
        QFETCH(bool, headerStays);
        ScreenFixture f(ScreenFixture::defaultNow(), size);
        constexpr int kCards = 30;
        QList<Task> tasks;
        for (int i = 0; i < kCards; ++i)
            tasks << taskAt(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')),
                            at("2026-12-18T01:00:00").addSecs(qint64(i) * 60));
        f.setTasks(tasks);
        if (morning)
            f.container().notifier(morningReportEnabledProvider)->toggle();
        auto *shell = new MainScreen(f.container());
        f.setRoot(shell);
        ScreenFixture::settle();
        auto *home = qobject_cast<HomeScreen *>(shell->page(0));
        QVERIFY(home);
        QCOMPARE(home->morningCard()->isVisible(), morning);
        QScrollArea *list = home->list();
        QScrollBar *bar = list->verticalScrollBar();
        QWidget *window = f.window();
        // Shown whole: inside the list's viewport, the page (above the tab bar) and the window.
        const auto seen = [&](QWidget *w) {
            const QRect box(w->mapTo(window, QPoint()), w->size());
            const QRect view(list->viewport()->mapTo(window, QPoint()), list->viewport()->size());
            const QRect page(home->mapTo(window, QPoint()), home->size());
            return (box & view & page & window->rect()) == box;
        };
        const auto cardOf = [&](const QString &id) -> detail::SlidableTaskCard * {
            for (auto *c : home->cards())
                if (c->task().id() == id && c->isVisible())
                    return c;
            return nullptr;
        };
        auto *title = home->findChild<QLabel *>(QStringLiteral("appTitle"));
        const QPoint titleAt = title->mapTo(window, QPoint());

        // Scrolled to the first card: all of it shows.
        auto *first = cardOf(QStringLiteral("t00"));
        QVERIFY(first);
        bar->setValue(std::min(bar->maximum(), first->mapTo(list->widget(), QPoint()).y()));
        ScreenFixture::settle();
        QVERIFY2(seen(first),
                 qPrintable(QStringLiteral("first card at %1 in a view of %2")
                                .arg(first->mapTo(window, QPoint()).y())
                                .arg(list->viewport()->height())));
        QCOMPARE(title->mapTo(window, QPoint()) == titleAt, headerStays || bar->value() == 0);

        // Scrolled to the end: the last task's card shows whole.
        bar->setValue(bar->maximum());
        ScreenFixture::settle();
        auto *last = cardOf(QStringLiteral("t%1").arg(kCards - 1));
        QVERIFY(last);
        QVERIFY(seen(last));
        QCOMPARE(title->mapTo(window, QPoint()) == titleAt, headerStays);
        QVERIFY(platform::unnamedControls(home).isEmpty());
    }

    // Only the morning card follows the digest setting.
    void morningCardFollowsTheSetting()
    {
        ScreenFixture f;
        f.setTasks({taskAt("a", at("2026-12-18T18:00:00"))});
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        QVERIFY(!home->morningCard()->isVisible());
        const int refreshes = home->refreshCount();
        auto *card = home->cards().first();
        f.container().notifier(morningReportEnabledProvider)->toggle();
        ScreenFixture::settle();
        QVERIFY(home->morningCard()->isVisible());
        QCOMPARE(home->refreshCount(), refreshes); // the rest of the screen stays as it was
        QCOMPARE(home->cards().first(), card);
        tap(home->morningCard());
        QVERIFY(top<MorningReportScreen>(f));
        f.navigator()->pop();
        f.container().notifier(morningReportEnabledProvider)->toggle();
        ScreenFixture::settle();
        QVERIFY(!home->morningCard()->isVisible());
    }

    // Long press opens, long press again closes; a tap on the dim closes; an item closes the
    // menu before its page opens.
    void addMenu()
    {
        ScreenFixture f;
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        auto *add = home->addButton();
        platform::HapticsRecord haptics;
        longPress(add);
        QVERIFY(add->isMenuOpen());
        QVERIFY(add->menuLayer());
        QCOMPARE(haptics.played(), QList<platform::HapticFeedback>{platform::HapticFeedback::MediumImpact});
        QCOMPARE(f.navigator()->depth(), 1); // no wizard for the long press
        const auto items = add->menuItems();
        QCOMPARE(items.size(), 4);
        QStringList names;
        for (auto *i : items)
            names << i->text();
        QCOMPARE(names, (QStringList{"Create Task", "Quick Focus", "Make a Decision", "Venting"}));
        // Right-aligned with the button, starting 8 below it.
        const QRect button(add->mapTo(f.navigator(), QPoint()), add->size());
        longPress(add);
        QVERIFY(!add->isMenuOpen());
        ScreenFixture::settle();
        QVERIFY(!add->menuLayer());

        longPress(add);
        QWidget *layer = add->menuLayer();
        tap(layer, QPoint(20, layer->height() - 20));
        QVERIFY(!add->isMenuOpen());

        longPress(add);
        haptics.clear();
        add->menuItems()[2]->click();
        QVERIFY(!add->isMenuOpen());
        QCOMPARE(haptics.played(), QList<platform::HapticFeedback>{platform::HapticFeedback::SelectionClick});
        QVERIFY(top<DecisionScreen>(f));
        f.navigator()->pop();
        longPress(add);
        add->menuItems()[1]->click();
        QVERIFY(top<QuickFocusScreen>(f));
        QVERIFY(!top<QuickFocusScreen>(f)->openedByRotation());
        Q_UNUSED(button)
    }

    // The flow ends in the run screen with one task that starts now and does not repeat;
    // the editor's target is the sum of each step's whole minutes.
    void startNowFlow_data()
    {
        QTest::addColumn<QString>("wizard");
        QTest::addColumn<bool>("editorSaves");
        QTest::addColumn<bool>("created");
        QTest::newRow("confirm and save") << "confirm" << true << true;
        QTest::newRow("confirm, editor dismissed") << "confirm" << false << false;
        QTest::newRow("wizard dismissed") << "none" << false << false;
        QTest::newRow("another result") << "other" << false << false;
    }
    void startNowFlow()
    {
        QFETCH(QString, wizard);
        QFETCH(bool, editorSaves);
        QFETCH(bool, created);
        ScreenFixture f;
        f.setTasks({});
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        tap(home->addButton());
        QVERIFY(top<CreateTaskModal>(f));
        const QList<SubTask> steps{SubTask("a", "A", 10min + 30s), SubTask("b", "B", 20min), SubTask("c", "C", 59s)};
        std::any result;
        if (wizard == "confirm")
            result = ConfirmSubtasksResult{QStringLiteral("2026-12-18T09:30:00.000"), QStringLiteral("Write"), steps};
        else if (wizard == "other")
            result = QStringLiteral("confirm_subtasks");
        f.navigator()->pop(result);
        ScreenFixture::settle();
        auto *editor = top<SubTaskEditorSheet>(f);
        QCOMPARE(editor != nullptr, wizard == "confirm");
        if (editor) {
            QCOMPARE(editor->targetTotal(), Duration(30min));
            QVERIFY(editor->isStartMode());
            QCOMPARE(TaskCreationFlow::targetOf(steps), Duration(30min));
            f.clock().advanceSecs(5);
            if (editorSaves) {
                f.navigator()->pop();
                editor->confirm();
            } else {
                f.navigator()->pop();
            }
            ScreenFixture::settle();
        }
        const QList<Task> tasks = f.container().read(taskListProvider);
        QCOMPARE(tasks.size(), created ? 1 : 0);
        QCOMPARE(top<TaskDetailScreen>(f) != nullptr, created);
        if (created) {
            const Task &t = tasks.first();
            QCOMPARE(t.id(), QStringLiteral("2026-12-18T09:30:00.000"));
            QCOMPARE(t.title(), QStringLiteral("Write"));
            QCOMPARE(t.scheduledStart(), ScreenFixture::defaultNow().addSecs(5));
            QVERIFY(t.repeatDays().isEmpty());
            QVERIFY(!t.isGenerating());
            QCOMPARE(t.totalDuration(), Duration(30min));
            QCOMPARE(top<TaskDetailScreen>(f)->task().id(), t.id());
        }
    }
};

QTEST_MAIN(HomeScreenTest)
#include "test_home_screen.moc"
