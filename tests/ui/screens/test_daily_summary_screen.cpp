// The daily summary page: its numbers, chart and task cards for a day, the stored summary that
// short-cuts generation, generation with its loading, failure and retry, a result that arrives
// after the page closed, and the days that are not over yet.

#include "app/data/models/daily_summary.h"
#include "app/data/providers/daily_summary_provider.h"
#include "app/data/services/ai_service.h"
#include "app/data/services/storage_service.h"
#include "app/ui/kit/account_widgets.h"
#include "app/ui/kit/placeholder_page.h"
#include "app/ui/screens/analysis/daily_summary_screen.h"
#include "app/ui/screens/analysis/insight_pill.h"
#include "app/ui/theme/app_icons.h"
#include "platform/base/accessibility.h"
#include "platform/kit/lazy_column.h"
#include "support/screen_fixture.h"
#include "support/scripted_ai_service.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

const QDate kDay(2026, 12, 17); // yesterday for the fixture's clock
const QDate kToday(2026, 12, 18);

// The id is the title plus the hour, so two tasks with one title stay distinct as long as their
// hours differ: "Reading" at 9 and 11 become "Reading9" and "Reading11".
Task done(const QString &title, Duration planned, Duration actual, int hour = 10, QDate day = kDay)
{
    // Completion falls on the full hour of the given day and the scheduled start one hour earlier,
    // so hour 10 means 09:00 to 10:00. An hour of 0 would put the start on the day before.
    return Task(title + QString::number(hour), title, planned, QDateTime(day, QTime(hour, 0)).addSecs(-3600), {},
                {.isCompleted = true, .completedAt = QDateTime(day, QTime(hour, 0)), .actualDuration = actual});
}

// An abandoned task has no completion time, so the 15:00 scheduled start is the one thing tying it
// to a day. The id is the bare title; two dropped tasks in one list need different titles.
Task dropped(const QString &title, QDate day = kDay)
{
    return Task(title, title, 10min, QDateTime(day, QTime(15, 0)), {}, {.isAbandoned = true});
}

// Dated at midnight, the same form of date the page is expected to hand to the AI service. The
// second and third texts are fixed because the tests look for the first one.
DailySummary summaryOf(QDate day, const QString &text)
{
    return DailySummary(QDateTime(day, QTime(0, 0)), text, QStringLiteral("Keep going"),
                        QStringLiteral("Start earlier"));
}

// One app per test, with the AI service replaced by a scripted one. The override captures this, so
// a Page has to stay where it was built and must not be copied or moved.
struct Page {
    Page()
        : ai(std::make_shared<ScriptedAIService>()),
          f(ScreenFixture::defaultNow(), {390, 844}, {aiServiceProvider.overrideWith([this](platform::Ref &) {
                return std::static_pointer_cast<AIService>(ai);
            })})
    {
        // Set before a page can open, so that a request stays pending until the test answers or
        // fails it. Without it the loading state could not be observed.
        ai->holdSummaries = true;
        // The host page lies under the summary, so popping the summary leaves another page on top.
        f.setRoot(new PlaceholderPage(f.container(), QStringLiteral("host")));
        ScreenFixture::settle();
    }
    DailySummaryScreen *open(QDate day)
    {
        auto *screen = new DailySummaryScreen(f.container(), day);
        DailySummaryScreen::push(f.navigator(), screen);
        ScreenFixture::settle();
        return screen;
    }
    // Reads the key straight from storage instead of asking the provider, which proves that a
    // summary was really written. Empty when nothing is stored for that day.
    std::optional<QString> stored(QDate day)
    {
        return f.storage()->store()->getString(f.storage()->userKey(QStringLiteral("summary_"))
                                               + DailySummary::dateKey(day));
    }
    // Declared before the fixture on purpose: members are built in this order and destroyed in
    // reverse, so the service exists whenever the fixture's override reads it.
    std::shared_ptr<ScriptedAIService> ai;
    ScreenFixture f;
};

} // namespace

// Each test builds its own Page, so no tasks, summaries or recorded AI calls pass from one test to
// the next.
class TestDailySummaryScreen : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and each data row. With animations off, a push or
    // pop does not have to be waited out.
    void init() { platform::Navigator::setAnimationsEnabled(false); }

    void numbersChartAndCards()
    {
        Page p;
        p.f.loadTasks({done(QStringLiteral("Reading"), 25min, 37min, 9),
                       done(QStringLiteral("Reading"), 20min, 15min, 11), done(QStringLiteral("Blink"), 5min, 59s, 12),
                       done(QStringLiteral("Run"), 30min, 30min + 40s, 13), dropped(QStringLiteral("Tidy")),
                       done(QStringLiteral("Other day"), 25min, 25min, 10, kToday)});
        // Has to be in place before the page opens, since opening is what starts generation when
        // no summary is found.
        p.f.container().notifier(dailySummaryProvider)->addSummary(summaryOf(kDay, QStringLiteral("A good day")));
        auto *page = p.open(kDay);
        QCOMPARE(page->heading()->text(), QStringLiteral("Thursday, Dec 17, 2026"));
        // Seconds are dropped per task, before adding: 59 s counts 0 and 30 min 40 s counts 30.
        // Adding first would give 83 min 39 s, hence 83. Today's task is left out, and the
        // abandoned one counts only in the second figure.
        QCOMPARE(page->quickStats(), (QStringList{"4", "1", "82min"})); // 37 + 15 + 0 + 30
        QVERIFY(page->showsChart());
        // Tasks with the same title share a group: 37 + 15 = 52 for "Reading".
        QCOMPARE(page->legend(), (QStringList{"Reading (52min)", "Run (30min)"})); // the 59 s task makes no group
        // Four completed and one abandoned. The 59 s task gets a card even though it has no share
        // in the chart.
        QCOMPARE(page->taskCards()->count(), 5);
        QVERIFY(p.ai->summaryCalls.empty()); // stored: nothing generated
        QCOMPARE(page->summary().value_or(QString()), QStringLiteral("A good day"));
        QVERIFY(page->aiCardTexts().contains(QStringLiteral("A good day")));
        QVERIFY(!page->retryButton());
        QCOMPARE(unnamedControlNames(page), QStringList{});
        // The page follows the task list.
        p.f.loadTasks({});
        // Same page object, not reopened: the figures and the chart follow the tasks, while the
        // summary stays because it does not depend on them.
        QCOMPARE(page->quickStats(), (QStringList{"0", "0", "0min"}));
        QVERIFY(!page->showsChart());
        QCOMPARE(page->summary().value_or(QString()), QStringLiteral("A good day"));
    }

    void chineseOthers()
    {
        Page p;
        p.f.setLanguage(QStringLiteral("zh"));
        QList<Task> tasks;
        // Seven titles with 70, 60, 50, 40, 30, 20 and 10 minutes. The five longest keep their own
        // section and the rest are merged into a sixth: 20 + 10 = 30 minutes.
        for (int i = 0; i < 7; ++i)
            tasks << done(QStringLiteral("T%1").arg(i), 10min, std::chrono::minutes(70 - i * 10), 8 + i);
        p.f.loadTasks(tasks);
        p.f.container().notifier(dailySummaryProvider)->addSummary(summaryOf(kDay, QStringLiteral("好")));
        auto *page = p.open(kDay);
        QCOMPARE(page->heading()->text(), QStringLiteral("2026年12月17日 星期四"));
        QCOMPARE(page->sections().size(), 6);
        QCOMPARE(page->legend().last(), QStringLiteral("其他 (30分钟)"));
    }

    void generatesOnceAndStores()
    {
        Page p;
        p.f.loadTasks({done(QStringLiteral("Reading"), 25min, 30min)});
        auto *page = p.open(kDay);
        QVERIFY(page->loading());
        // The whole list is compared, so a leftover summary, tip or error text beside the loading
        // line would fail here.
        QCOMPARE(page->aiCardTexts(), (QStringList{"Generating AI summary..."}));
        // A spinner turns while it loads, not a still refresh mark.
        auto *spinner = page->aiCard()->findChild<SmallSpinner *>();
        QVERIFY(spinner);
        QVERIFY(spinner->isVisibleTo(page));
        for (auto *mark : page->aiCard()->findChildren<InsightPill *>())
            QVERIFY(mark->icon() != AppIcon::Refresh);
        // The day's task list under its heading with the list icon.
        auto *listIcon = page->findChild<InsightPill *>(QStringLiteral("taskHeadingIcon"));
        QVERIFY(listIcon);
        QVERIFY(listIcon->isVisibleTo(page));
        QCOMPARE(listIcon->icon(), std::optional<AppIcon>(AppIcon::List));
        QCOMPARE(p.ai->summaryCalls.size(), size_t(1));
        QCOMPARE(p.ai->summaryCalls[0].date, QDateTime(kDay, QTime(0, 0)));
        QCOMPARE(p.ai->summaryCalls[0].language.value_or(QString()), QStringLiteral("en"));
        p.ai->answerSummary(summaryOf(kDay, QStringLiteral("Fresh")));
        ScreenFixture::settle();
        QVERIFY(!page->loading());
        QCOMPARE(page->summary().value_or(QString()), QStringLiteral("Fresh"));
        // Only the text is searched for, which keeps the test independent of how the rest of the
        // record is written.
        QVERIFY(p.stored(kDay).value_or(QString()).contains(QStringLiteral("Fresh")));
        // The next visit shows the stored one.
        p.f.navigator()->pop();
        ScreenFixture::settle();
        auto *again = p.open(kDay);
        // The scripted service outlives the first page, so a count still at 1 means the second
        // visit sent no request.
        QCOMPARE(p.ai->summaryCalls.size(), size_t(1));
        QCOMPARE(again->summary().value_or(QString()), QStringLiteral("Fresh"));
    }

    void failureThenRetry()
    {
        Page p;
        p.f.loadTasks({done(QStringLiteral("Reading"), 25min, 30min)});
        auto *page = p.open(kDay);
        p.ai->failSummary(QStringLiteral("AI failed to generate summary"));
        ScreenFixture::settle();
        QCOMPARE(page->error().value_or(QString()), QStringLiteral("AI failed to generate summary"));
        QVERIFY(page->aiCardTexts().contains(QStringLiteral("AI failed to generate summary")));
        QVERIFY(page->retryButton());
        // A failure must leave nothing behind, or the next visit would take it for a finished
        // summary and skip generation.
        QVERIFY(!p.stored(kDay));
        page->retryButton()->click();
        ScreenFixture::settle();
        QVERIFY(page->loading());
        // The retry is a second request, so the answer is addressed to index 1; index 0 was used
        // up by the failure.
        p.ai->answerSummary(summaryOf(kDay, QStringLiteral("Second try")), 1);
        ScreenFixture::settle();
        QVERIFY(!page->error());
        QVERIFY(!page->retryButton());
        QCOMPARE(page->summary().value_or(QString()), QStringLiteral("Second try"));
        QVERIFY(p.stored(kDay));
    }

    void noTasksToSummarize()
    {
        Page p;
        auto *page = p.open(kDay.addDays(-5));
        QVERIFY(p.ai->summaryCalls.empty());
        // The error holds a code, while the card shows a translated sentence for it. A message
        // from the AI service, by contrast, appears on the card as it came.
        QCOMPARE(page->error().value_or(QString()), QStringLiteral("no_tasks_to_summarize"));
        QVERIFY(page->aiCardTexts().contains(QStringLiteral("No tasks to summarize for this day")));
        QVERIFY(page->retryButton());
        page->retryButton()->click(); // the same check again
        ScreenFixture::settle();
        QVERIFY(p.ai->summaryCalls.empty());
        QVERIFY(!page->taskCards()->isVisible());
    }

    void onlyAbandoned()
    {
        Page p;
        p.f.loadTasks({dropped(QStringLiteral("Tidy"))});
        auto *page = p.open(kDay);
        QVERIFY(!page->showsChart());
        // An abandoned task is enough to summarize, although it brings no minutes and therefore no
        // chart.
        QCOMPARE(p.ai->summaryCalls.size(), size_t(1)); // generation runs
        QCOMPARE(page->quickStats(), (QStringList{"0", "1", "0min"}));
    }

    void resultAfterThePageClosed()
    {
        Page p;
        p.f.loadTasks({done(QStringLiteral("Reading"), 25min, 30min)});
        p.open(kDay);
        p.f.navigator()->pop();
        ScreenFixture::settle();
        // The answer comes when the page is already gone. It must still reach both storage and the
        // provider's state, so saving may not rely on the page being open.
        p.ai->answerSummary(summaryOf(kDay, QStringLiteral("Late")));
        ScreenFixture::settle();
        QVERIFY(p.stored(kDay).value_or(QString()).contains(QStringLiteral("Late")));
        QCOMPARE(p.f.container().read(dailySummaryProvider).at(DailySummary::dateKey(kDay)).summary(),
                 QStringLiteral("Late"));
    }

    void notOverYet_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::newRow("today") << kToday;
        QTest::newRow("tomorrow") << kToday.addDays(1);
    }
    void notOverYet()
    {
        QFETCH(QDate, day);
        Page p;
        // The day does have a completed task, so it is the date that holds generation back and not
        // an empty list.
        p.f.loadTasks({done(QStringLiteral("Reading"), 25min, 30min, 8, day)});
        auto *page = p.open(day);
        QVERIFY(page->tooEarly());
        QVERIFY(p.ai->summaryCalls.empty());
        QVERIFY(!p.stored(day));
        QCOMPARE(page->aiCardTexts(), (QStringList{"Daily summary will be generated tomorrow at 8:00 AM."}));
        QCOMPARE(page->quickStats().first(), QStringLiteral("1")); // the day's figures still show
    }

    // A pill shows actual minus planned in whole minutes: 32 - 20 gives +12 and 20 - 25 gives -5.
    // The third task is 50 s over, which comes to 0 minutes and must show no pill.
    void deviations()
    {
        Page p;
        p.f.loadTasks({done(QStringLiteral("Over"), 20min, 32min, 8), done(QStringLiteral("Under"), 25min, 20min, 9),
                       done(QStringLiteral("Even"), 25min, 25min + 50s, 10)});
        p.f.container().notifier(dailySummaryProvider)->addSummary(summaryOf(kDay, QStringLiteral("x")));
        auto *page = p.open(kDay);
        QStringList texts;
        // ensureRow is asked for each row before searching it, so the check does not depend on
        // which rows happen to be on screen.
        for (int i = 0; i < page->taskCards()->count(); ++i)
            for (auto *l : page->taskCards()->ensureRow(i)->findChildren<QLabel *>())
                texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("20m planned")));
        QStringList pills;
        // The pills are found by their accessible name, so this also checks that a screen reader
        // is given the difference.
        for (int i = 0; i < page->taskCards()->count(); ++i)
            for (auto *w : page->taskCards()->ensureRow(i)->findChildren<QWidget *>())
                if (!w->accessibleName().isEmpty())
                    pills << w->accessibleName();
        QVERIFY(pills.contains(QStringLiteral("+12 min")));
        QVERIFY(pills.contains(QStringLiteral("-5 min")));
        QVERIFY(!pills.contains(QStringLiteral("+0 min")) && !pills.contains(QStringLiteral("0 min")));
    }

    void closeAndEscape()
    {
        Page p;
        // A past day without tasks opens the page with no AI request pending.
        auto *page = p.open(kDay.addDays(-5));
        QVERIFY(page->closeButton());
        QTest::keyClick(page, Qt::Key_Escape);
        ScreenFixture::settle();
        // Looks at the type of the top page and not at the old pointer, which may no longer be
        // valid once the page is closed.
        QVERIFY(!qobject_cast<DailySummaryScreen *>(p.f.navigator()->topWidget()));
        auto *again = p.open(kDay.addDays(-5));
        again->closeButton()->click();
        ScreenFixture::settle();
        QVERIFY(!qobject_cast<DailySummaryScreen *>(p.f.navigator()->topWidget()));
    }
};

// Supplies main with an application object. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDailySummaryScreen)
#include "test_daily_summary_screen.moc"
