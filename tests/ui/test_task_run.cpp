// The run screen against a fixed clock and a scripted Live Activity host: countdowns from the
// clock, the checklist's moves, the island's presses, the ways a run ends and what each one
// writes and tells the bridge.

#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/auth_service.h"
#include "app/data/services/gamification_service.h"
#include "app/data/services/notification_service.h"
#include "app/ui/kit/achievement_toast.h"
#include "app/ui/kit/custom_dialog.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "app/ui/screens/task/task_detail_parts.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/app_lifecycle.h"
#include "platform/base/debug_log.h"
#include "platform/base/display_text.h"
#include "platform/base/host_channels.h"
#include "platform/base/host_context.h"
#include "platform/kit/message_host.h"
#include "platform/kit/wheel_picker.h"
#include "support/fake_auth_service.h"
#include "support/screen_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace vorlo;
using namespace std::chrono_literals;
using platform::Json;
using platform::MethodCall;
using platform::MethodResult;
using testing::ScreenFixture;

namespace {

// The host side of the Live Activity channel: answers every call and records it; the answers
// to checkPendingAction come from a queue (null once it is empty).
struct ScriptedHost {
    platform::BinaryMessenger messenger;
    QList<MethodCall> calls;
    // Filled by Run only after the bridge is initialised; each check takes one answer from the
    // front.
    std::deque<Json> pending;
    ScriptedHost()
    {
        // The handler captures `this`, so a ScriptedHost must stay where it was built and outlive
        // every call made through its messenger.
        messenger.setMethodHandler(platform::channels::kLiveActivity, [this](const MethodCall &call, MethodResult r) {
            calls.append(call);
            if (call.method == "isSupported")
                r.success(true);
            else if (call.method == "startActivity")
                r.success("activity-1");
            else if (call.method == "checkPendingAction") {
                Json answer = nullptr;
                if (!pending.empty()) {
                    answer = pending.front();
                    pending.pop_front();
                }
                r.success(answer);
            } else
                r.success(nullptr);
        });
    }
    // Names in call order, so a test can compare the whole sequence and catch an extra call as
    // well as a missing one.
    QStringList methods() const
    {
        QStringList m;
        for (const auto &c : calls)
            m.append(QString::fromStdString(c.method));
        return m;
    }
    int count(const std::string &method) const
    {
        int n = 0;
        for (const auto &c : calls)
            n += c.method == method;
        return n;
    }
    const MethodCall *last(const std::string &method) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->method == method)
                return &*it;
        return nullptr;
    }
};

// Numbers count from 0, as step indexes do: `step(1, 60)` is "Step 1", the second row.
SubTask step(int i, qint64 secs)
{
    return SubTask(QStringLiteral("s%1").arg(i), QStringLiteral("Step %1").arg(i), std::chrono::seconds(secs));
}

// Without a budget the task gets the sum of its steps, so {60, 60} has 120 s. A separate budget
// keeps the two clocks apart: a short one brings the time-out before a step runs out, a long one
// lets steps run out with no dialog in the way.
Task task(QList<qint64> stepSecs, std::optional<Duration> budget = std::nullopt,
          QDateTime start = ScreenFixture::defaultNow())
{
    QList<SubTask> steps;
    qint64 total = 0;
    for (int i = 0; i < stepSecs.size(); ++i) {
        steps.append(step(i, stepSecs[i]));
        total += stepSecs[i];
    }
    return Task(QStringLiteral("run-1"), QStringLiteral("Write report"),
                budget ? *budget : Duration(std::chrono::seconds(total)), std::move(start), steps);
}

// One run: the fixture world with the scripted host, a first page and the run screen on it.
struct Run {
    // Declared first and so destroyed last: the bridge holds a pointer to this host's messenger.
    ScriptedHost host;
    std::shared_ptr<testing::FakeAuthService> auth = std::make_shared<testing::FakeAuthService>();
    std::shared_ptr<NotificationService> bridge;
    std::unique_ptr<ScreenFixture> f;
    QPointer<TaskDetailScreen> screen;
    QList<ActivityState> states;
    platform::StreamSubscription stateSub;

    explicit Run(const Task &t, std::deque<Json> pendingAtOpen = {})
    {
        // Live Activities belong to iOS, so the platform is switched before the bridge is made and
        // initialised.
        platform::setCurrentHostPlatform(platform::HostPlatform::Ios);
        bridge = std::make_shared<NotificationService>(&host.messenger);
        f = std::make_unique<ScreenFixture>(
            ScreenFixture::defaultNow(), QSize{390, 844},
            std::vector<platform::Override>{
                notificationServiceProvider.overrideWithValue(bridge),
                authServiceProvider.overrideWithValue(std::static_pointer_cast<AuthService>(auth)),
            });
        // Initialising is asynchronous; the loop runs events until the future is done, so the run
        // screen never opens against a half-ready bridge.
        auto init = bridge->init();
        while (!init.isFinished())
            QCoreApplication::processEvents();
        f->setTasks({t});
        // The page under the run. A navigator depth of 1 in the tests means that only this page is
        // left.
        f->setRoot(new QWidget);
        // Listens before the screen is pushed, so the state sent at opening is in `states` too.
        stateSub = bridge->activityStream().listen([this](const ActivityState &s) { states.append(s); });
        // Handed over only now, so that a check made during initialising could not use up an
        // answer meant for the opened run. Clearing the calls next makes the first recorded call
        // the run's own.
        host.pending = std::move(pendingAtOpen);
        host.calls.clear();
        screen = new TaskDetailScreen(f->container(), t);
        f->navigator()->push(screen);
        settle();
    }
    // The order matters: stop the listener that writes to `states`, then tear down the screens
    // while the bridge and the host still exist, then put the platform back for the next test.
    ~Run()
    {
        stateSub.cancel();
        f.reset();
        platform::setCurrentHostPlatform(platform::HostPlatform::Linux);
    }
    // Several passes, because handling one event can post another: a closing dialog, for example,
    // leads to a new route being pushed.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            ScreenFixture::settle();
    }
    // Moves the clock on and runs one tick, as the timer would.
    void wait(qint64 ms)
    {
        // The whole stretch arrives in a single tick: `wait(60'000)` is one tick a minute later,
        // not sixty ticks. Tests that need two moves therefore wait twice.
        f->clock().advanceMSecs(ms);
        // Null once the run screen is deleted; the clock still moves on then.
        if (screen)
            screen->tick();
        settle();
    }
    QWidget *top() const { return f->navigator()->topWidget(); }
    template <class T>
    T *topAs() const
    {
        // Null when the top route is of another class, which is how the tests check that no dialog
        // is showing.
        return qobject_cast<T *>(top());
    }
    // Looks only inside the top route, by object name, so a button on a page covered by a sheet is
    // not found.
    QPushButton *button(const char *name) const
    {
        return top() ? top()->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
    }
    void click(const char *name)
    {
        QPushButton *b = button(name);
        // A failed check here returns from this helper only. The failure is recorded, but the
        // calling test goes on with its next line.
        QVERIFY2(b, name);
        // Qt ignores `click()` on a disabled button, so a press on one shows up as a missing
        // effect further down, not as a failure here.
        b->click();
        settle();
    }
    // The task as the list holds it now, not the copy given to the screen. The fixture stores just
    // one, so the first is the run's.
    Task stored() const { return f->container().read(taskListProvider).first(); }
    int routesNamed(const QString &name) const
    {
        int n = 0;
        for (const auto &r : f->navigator()->routes())
            n += r.name == name;
        return n;
    }
    // Opening a run sets both: the active task's id and the busy mark. They have to be cleared
    // together.
    bool flagsClear() const
    {
        return !f->container().read(activeTaskIdProvider).has_value() && !f->container().read(isBusyUIProvider);
    }
};

// Runs a small script on the run: "t2" ticks row 2, "w30" waits 30 s (and ticks), "c" presses
// the island's complete button.
void play(Run &r, const QString &script)
{
    // "w60 t1" becomes a wait of 60 000 ms with one tick, then a toggle of row 1. Rows count from
    // 0.
    for (const QString &op : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (op.startsWith(QLatin1Char('t')))
            r.screen->toggleStep(op.mid(1).toInt());
        else if (op.startsWith(QLatin1Char('w')))
            r.wait(op.mid(1).toLongLong() * 1000);
        else if (op == QLatin1String("c"))
            r.bridge->triggerComplete();
        // Each move is fully handled before the next one, so the report counts do not depend on
        // timing.
        Run::settle();
    }
}

// One character per step in list order: first done and second open gives "10".
QString doneFlags(const QList<bool> &flags)
{
    QString s;
    for (bool b : flags)
        s += b ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

} // namespace

// Each `_data` slot supplies the rows for the slot of the same name, which Qt Test runs once per
// row. Column names and types must match the QFETCH lines there.
class TaskRunTest : public QObject {
    Q_OBJECT
private slots:
    void countdownTexts_data();
    void countdownTexts();
    void countdownColours_data();
    void countdownColours();
    void timeoutAtFirstTickUnderOneSecond();
    void budgetCountsFromOpening();
    void stepMoves_data();
    void stepMoves();
    void lastStepStaysAtZeroWithFullProgress();
    void resumeMovesAtMostOneStep();
    void pendingActionsReplayed_data();
    void pendingActionsReplayed();
    void timeoutChoices_data();
    void timeoutChoices();
    void encouragementClosesItselfAfterThreeSeconds();
    void rescheduleDefault_data();
    void rescheduleDefault();
    void rescheduleAppliesToStoredTask();
    void rescheduleAfterRunEndedWritesNothing();
    void timeoutShownOverRescheduleSheet();
    void islandCancelClosesRoutesAbove();
    void abortSheetRestsOnceDrawn();
    void everyWayOutClearsFlagsAndEndsActivity_data();
    void everyWayOutClearsFlagsAndEndsActivity();
    void bridgeCallsInOrder();
    void completionSheetComesBackUntilSaved();
    void completionAwardsAndToastsFirstAchievement();
    void taskWithoutSteps();
    void toastTitleAtMostTwoLines();
    void hugeTitlesAreCutOnTheRunScreen();
    void stepRowFollowsItsChanges_data();
    void stepRowFollowsItsChanges();
};

void TaskRunTest::countdownTexts_data()
{
    // Milliseconds left; a negative value is time over budget.
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("overall");
    QTest::addColumn<QString>("step");
    QTest::newRow("five minutes") << qint64(300'000) << "05:00"
                                  << "5:00";
    // Part seconds are dropped, not rounded: 299 999 ms is 299 whole seconds, so 4:59.
    QTest::newRow("04:59") << qint64(299'999) << "04:59"
                           << "4:59";
    QTest::newRow("125 minutes, no hours") << qint64(125 * 60'000) << "125:00"
                                           << "125:00";
    QTest::newRow("under a second") << qint64(999) << "00:00"
                                    << "0:00";
    QTest::newRow("zero") << qint64(0) << "00:00"
                          << "0:00";
    // The plus sign depends on being below zero, not on the whole seconds: -500 ms already has it
    // while the digits still say 00:00. The step text has no overtime and stops at 0:00.
    QTest::newRow("half a second over") << qint64(-500) << "+ 00:00"
                                        << "0:00";
    QTest::newRow("one second over") << qint64(-1000) << "+ 00:01"
                                     << "0:00";
    QTest::newRow("ten minutes over") << qint64(-601'000) << "+ 10:01"
                                      << "0:00";
}

void TaskRunTest::countdownTexts()
{
    QFETCH(qint64, ms);
    QFETCH(QString, overall);
    QFETCH(QString, step);
    QCOMPARE(TaskDetailScreen::formatCountdown(Duration(ms)), overall);
    QCOMPARE(TaskDetailScreen::formatStepCountdown(Duration(ms)), step);
}

void TaskRunTest::countdownColours_data()
{
    // The limit for orange is judged on whole seconds left. At 300 000 ms elapsed exactly 300 s
    // remain and the colour is normal; one millisecond later 299.999 s remain, which counts as 299
    // and turns orange. Exactly zero left is still orange.
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    // A budget of 10 minutes.
    QTest::newRow("05:00 normal") << qint64(300'000) << "05:00"
                                  << "normal";
    QTest::newRow("04:59 orange") << qint64(301'000) << "04:59"
                                  << "orange";
    QTest::newRow("04:59 at its last ms") << qint64(300'001) << "04:59"
                                          << "orange";
    QTest::newRow("00:00 orange") << qint64(600'000) << "00:00"
                                  << "orange";
    QTest::newRow("+ 00:01 red") << qint64(601'000) << "+ 00:01"
                                 << "red";
}

void TaskRunTest::countdownColours()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    Run r(task({300, 300}));
    // For the last two rows this tick also opens the time-out dialog. The checks below read the
    // run screen itself, not the top route, so they hold under it.
    r.wait(elapsedMs);
    QCOMPARE(r.screen->countdownText(), text);
    const ThemeData &theme = AppTheme::lightTheme();
    const QColor expected = colour == "red" ? theme.error : colour == "orange" ? QColor(0xFF9800) : theme.onBackground;
    QCOMPARE(r.screen->countdownColor(), expected);
    // The accessors above give the screen's answer; this checks that the label really received it.
    auto *shown = r.screen->findChild<detail::CountdownText *>("runCountdown");
    QCOMPARE(shown->text(), text);
    QCOMPARE(shown->color(), expected);
    // Painted in that colour, whatever the style sheet says of labels.
    const QImage picture = shown->grab().toImage();
    // One pixel of exactly the expected colour is enough. Smoothed glyph edges blend with the
    // background, so comparing every text pixel would not work.
    bool found = false;
    for (int y = 0; y < picture.height() && !found; ++y)
        for (int x = 0; x < picture.width() && !found; ++x)
            found = QColor(picture.pixel(x, y)) == QColor(expected.rgb());
    QVERIFY(found);
}

// The dialog comes at the first tick with less than one whole second left, and never again.
void TaskRunTest::timeoutAtFirstTickUnderOneSecond()
{
    // A budget far shorter than the only step, so the dialog can come from the overall countdown
    // alone.
    Run r(task({60}, Duration(10'000)));
    r.wait(9'000); // 1.000 s left
    QVERIFY(!r.screen->timeoutShown());
    QVERIFY(!r.topAs<CustomDialog>());
    r.wait(1); // 0.999 s left: whole seconds 0
    QVERIFY(r.screen->timeoutShown());
    QVERIFY(r.topAs<CustomDialog>());
    // Keep going closes the dialog for good: the two later ticks, both well over budget, must not
    // bring it back.
    r.click("timeoutKeepGoing");
    QVERIFY(!r.topAs<CustomDialog>());
    r.wait(5'000);
    r.wait(60'000);
    QVERIFY(!r.topAs<CustomDialog>());
    QCOMPARE(r.screen->countdownText(), QStringLiteral("+ 01:04")); // 74.001 s into a 10 s budget
    QVERIFY(r.screen->isTicking());
}

// A task opened long after its planned start still gets its whole budget.
void TaskRunTest::budgetCountsFromOpening()
{
    // The planned start lies an hour back. Counted from there, the ten minutes would be long gone
    // at opening.
    Run r(task({600}, std::nullopt, ScreenFixture::defaultNow().addSecs(-3600)));
    QCOMPARE(r.screen->countdownText(), QStringLiteral("10:00"));
    // 600 s less 1.5 s leaves 598.5 s, shown as 598 whole seconds: 09:58.
    r.wait(1'500);
    QCOMPARE(r.screen->countdownText(), QStringLiteral("09:58"));
    QVERIFY(!r.screen->timeoutShown());
}

void TaskRunTest::stepMoves_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("done");
    QTest::addColumn<qint64>("stepLeft"); // seconds left of the current step
    QTest::addColumn<int>("reports");     // step change reports (schedule rebuilt, progress 0)
    // Four steps of 60 s each.
    QTest::newRow("ticking the current step moves on") << "t0" << 1 << "1000" << qint64(60) << 1;
    // Step 0 has used 20 of its 60 s. Ticking row 2 is reported once, but the 40 s left are not
    // reset.
    QTest::newRow("ticking a later step keeps the countdown") << "w20 t2" << 0 << "0010" << qint64(40) << 1;
    // Two time-outs bring the run to step 2, one report each; ticking row 0 is the third report
    // and moves nothing.
    QTest::newRow("ticking an earlier step never moves") << "w60 w60 t0" << 2 << "1000" << qint64(60) << 3;
    // The time-out moves on to step 1 and leaves step 0 open. Ticking step 1 then goes to the
    // first open step, which is step 0 again, with a fresh 60 s.
    QTest::newRow("a step whose time ran out comes first again") << "w60 t1" << 0 << "0100" << qint64(60) << 2;
    QTest::newRow("auto-advance skips done steps") << "t1 w60" << 2 << "0100" << qint64(60) << 2;
    QTest::newRow("time out never marks a step done") << "w60 w60 w60" << 3 << "0000" << qint64(60) << 3;
    // Step 0 runs out with nothing open after it, so it stays current at zero. The three reports
    // come from the three ticked rows; the time-out adds none.
    QTest::newRow("later steps all done: the current stays") << "t1 t2 t3 w61" << 0 << "0111" << qint64(0) << 3;
    // The first toggle marks step 0 and moves on; the second only removes the mark. The run stays
    // on step 1, and the count stays at one report.
    QTest::newRow("un-ticking sends nothing and stays") << "t0 t0" << 1 << "0000" << qint64(60) << 1;
    // Unlike the auto-advance, the island's button does not skip done steps: it marks step 0 and
    // lands on step 1, which was ticked before.
    QTest::newRow("island: exactly one on, even onto a done step") << "t1 c" << 1 << "1100" << qint64(60) << 2;
    // The second press finds step 1 already done and still moves on by one, to step 2.
    QTest::newRow("island again moves on by one") << "t1 c c" << 2 << "1100" << qint64(60) << 3;
    QTest::newRow("island with every step done does nothing") << "t0 t1 t2 t3" << 3 << "1111" << qint64(60) << 4;
}

void TaskRunTest::stepMoves()
{
    QFETCH(QString, script);
    QFETCH(int, current);
    QFETCH(QString, done);
    QFETCH(qint64, stepLeft);
    QFETCH(int, reports);
    // An hour's budget keeps the time-out dialog out of all these scripts.
    Run r(task({60, 60, 60, 60}, Duration(3'600'000)));
    // Every report re-times the schedule, which the bridge logs once.
    platform::DebugLogCapture log;
    play(r, script);
    // The capture starts after the run has opened, so the schedule built at opening is not
    // counted.
    const int reportCount = int(log.lines().filter(QStringLiteral("Rebuilt step schedule")).size());
    QCOMPARE(doneFlags(r.screen->completedSteps()), done);
    QCOMPARE(r.screen->currentStepIndex(), current);
    QCOMPARE(std::chrono::duration_cast<std::chrono::seconds>(r.screen->currentStepRemaining()).count(), stepLeft);
    QCOMPARE(reportCount, reports);
    QVERIFY(r.screen->isTicking());
    // Even with every step ticked, the completion sheet waits for the button.
    QVERIFY(!r.top()->findChild<QObject *>("journal_skip"));
    // The button is enabled only once no step is open.
    QCOMPARE(r.screen->findChild<QPushButton *>("completeMission")->isEnabled(), !done.contains('0'));
}

void TaskRunTest::lastStepStaysAtZeroWithFullProgress()
{
    Run r(task({30, 30}, Duration(3'600'000)));
    // The first tick uses up step 0 exactly. The second comes 31 s later, one second past the end
    // of step 1, and the remaining time must stop at zero instead of going negative.
    r.wait(30'000);
    r.wait(31'000);
    QCOMPARE(r.screen->currentStepIndex(), 1);
    QCOMPARE(r.screen->currentStepRemaining(), Duration(0));
    QCOMPARE(r.screen->stepProgress(1), 1.0);
    r.wait(1'000);
    r.wait(1'000);
    // The later ticks go on reporting an active run at full progress: the end of the last step
    // does not end the activity.
    QCOMPARE(r.states.last().progress, 1.0);
    QCOMPARE(r.states.last().currentStep, QStringLiteral("Step 1"));
    QVERIFY(r.states.last().isActive);
    QVERIFY(!r.topAs<CustomDialog>());
}

// Long in the background: the first tick on resume moves on by one step only, which gets its
// whole duration from then on; the overall countdown is exact.
void TaskRunTest::resumeMovesAtMostOneStep()
{
    Run r(task({60, 60, 60}, Duration(3'600'000)));
    auto &life = platform::AppLifecycle::instance();
    life.setState(platform::AppLifecycleState::Paused);
    // Counted before the pause, as the check made at opening is already in there.
    const int checksBefore = r.host.count("checkPendingAction");
    r.f->clock().advanceSecs(200); // no tick meanwhile: the app was away
    life.setState(platform::AppLifecycleState::Resumed);
    Run::settle();
    QCOMPARE(r.screen->currentStepIndex(), 1);
    // 200 s away would cover all three steps, yet only step 0 gives way, and step 1 starts its 60
    // s at the moment of resuming. The overall time does lose the full 200 s: 3600 - 200 = 3400.
    QCOMPARE(r.screen->currentStepRemaining(), Duration(60'000));
    QCOMPARE(r.screen->remainingTime(), Duration(3'400'000));
    QCOMPARE(doneFlags(r.screen->completedSteps()), QStringLiteral("000"));
    // Resuming asks the host once more for presses made while the app was away.
    QCOMPARE(r.host.count("checkPendingAction"), checksBefore + 1);
}

void TaskRunTest::pendingActionsReplayed_data()
{
    QTest::addColumn<QString>("answer"); // JSON
    QTest::addColumn<QString>("done");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("sheets");
    QTest::addColumn<bool>("abandoned");
    QTest::newRow("null") << "null"
                          << "000" << 0 << 0 << false;
    QTest::newRow("complete") << "\"complete\""
                              << "100" << 1 << 0 << false;
    // The host can bundle several presses into one answer; each counts as a press of its own, so
    // two presses finish steps 0 and 1.
    QTest::newRow("count 2") << R"({"action":"complete","count":2})"
                             << "110" << 2 << 0 << false;
    // The third press finishes the last step. There is nowhere further to go, so the index stays
    // at 2 and the completion sheet opens.
    QTest::newRow("count 3: three advances, one hand-off") << R"({"action":"complete","count":3})"
                                                           << "111" << 2 << 1 << false;
    // Presses beyond the last step neither move the run nor open a second sheet.
    QTest::newRow("count 5: the extra presses do nothing") << R"({"action":"complete","count":5})"
                                                           << "111" << 2 << 1 << false;
    QTest::newRow("cancel") << "\"cancel\""
                            << "000" << 0 << 0 << true;
}

void TaskRunTest::pendingActionsReplayed()
{
    QFETCH(QString, answer);
    QFETCH(QString, done);
    QFETCH(int, current);
    QFETCH(int, sheets);
    QFETCH(bool, abandoned);
    // The constructor settles after pushing the screen, so the replay is over when the checks
    // start.
    Run r(task({60, 60, 60}), {Json::parse(answer.toStdString())});
    QCOMPARE(r.host.count("checkPendingAction"), 1);
    QCOMPARE(r.stored().isAbandoned(), abandoned);
    if (abandoned) {
        // A cancelled run may already be deleted, so the checks after this branch, which read the
        // screen, are left out for it.
        QVERIFY(!r.screen || !r.screen->isMounted());
        QCOMPARE(r.f->navigator()->depth(), 1);
        return;
    }
    QCOMPARE(doneFlags(r.screen->completedSteps()), done);
    QCOMPARE(r.screen->currentStepIndex(), current);
    QCOMPARE(r.routesNamed("TaskCompletionSheet"), sheets);
    // The tick stops as soon as the completion sheet takes over.
    QCOMPARE(r.screen->isTicking(), sheets == 0);
    if (sheets) {
        QVERIFY(r.topAs<TaskCompletionSheet>()->playSound());
        QCOMPARE(r.host.count("endActivity"), 1);
    }
}

void TaskRunTest::timeoutChoices_data()
{
    QTest::addColumn<QString>("choice");
    QTest::newRow("finished") << "timeoutYes";
    QTest::newRow("not finished") << "timeoutNo";
    QTest::newRow("keep going") << "timeoutKeepGoing";
}

void TaskRunTest::timeoutChoices()
{
    QFETCH(QString, choice);
    Run r(task({60}));
    // Kept to show that "not finished" leaves the stored task exactly as it was.
    const Task before = r.stored();
    r.wait(60'000);
    auto *dialog = r.topAs<CustomDialog>();
    QVERIFY(dialog);
    QVERIFY(dialog->actionsStacked());
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Time's Up!"));
    // A tap outside does not close it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Escape has been pressed: the dialog has to stay until one of its buttons is chosen.
    Run::settle();
    QVERIFY(r.topAs<CustomDialog>());
    // The temporary byte array lives until the whole statement ends, so the pointer stays valid
    // throughout `click`.
    r.click(choice.toLatin1().constData());
    if (choice == "timeoutYes") {
        auto *sheet = r.topAs<TaskCompletionSheet>();
        QVERIFY(sheet);
        QVERIFY(sheet->playSound());
        // Answering "finished" stops the tick and ends the activity at once, before anything is
        // saved on the sheet.
        QVERIFY(!r.screen->isTicking());
        QCOMPARE(r.host.count("endActivity"), 1);
    } else if (choice == "timeoutNo") {
        QVERIFY(r.topAs<detail::EncouragementOverlay>());
        // The activity has ended while the overlay is still up; closing the overlay then takes the
        // run screen with it.
        QCOMPARE(r.host.count("endActivity"), 1);
        r.click("encourageOk");
        QCOMPARE(r.f->navigator()->depth(), 1);
        QVERIFY(!r.screen || !r.screen->isMounted());
        // Comparing the whole record as JSON covers every field it writes, so a change to any of
        // them would show.
        QCOMPARE(r.stored().toJson().dump(), before.toJson().dump());
    } else {
        QCOMPARE(r.top(), static_cast<QWidget *>(r.screen.data()));
        // Keeping going must not end the activity: the run goes on into overtime, still active.
        QCOMPARE(r.host.count("endActivity"), 0);
        r.wait(1'000);
        QCOMPARE(r.screen->countdownText(), QStringLiteral("+ 00:01"));
        QCOMPARE(r.screen->countdownColor(), AppTheme::lightTheme().error);
        QVERIFY(r.states.last().isActive);
    }
}

void TaskRunTest::encouragementClosesItselfAfterThreeSeconds()
{
    Run r(task({60}));
    r.wait(60'000);
    r.click("timeoutNo");
    auto *overlay = r.topAs<detail::EncouragementOverlay>();
    QVERIFY(overlay);
    QVERIFY(overlay->autoCloseTimer()->isActive());
    QCOMPARE(overlay->autoCloseTimer()->interval(), 3000);
    // Fires the timer's signal by hand rather than waiting three real seconds; the interval is
    // checked on its own above.
    QVERIFY(QMetaObject::invokeMethod(overlay->autoCloseTimer(), "timeout"));
    Run::settle();
    QCOMPARE(r.f->navigator()->depth(), 1);
    QVERIFY(r.flagsClear());
}

void TaskRunTest::rescheduleDefault_data()
{
    QTest::addColumn<qint64>("plannedOffsetSecs"); // planned start, from the fixture's now
    QTest::addColumn<bool>("fromPlanned");         // the default counts from the planned start
    QTest::newRow("planned start ahead: it + 30 min") << qint64(7200) << true;
    QTest::newRow("planned start passed: now + 30 min") << qint64(-7200) << false;
    QTest::newRow("planned start at opening: now + 30 min") << qint64(0) << false;
}

void TaskRunTest::rescheduleDefault()
{
    QFETCH(qint64, plannedOffsetSecs);
    QFETCH(bool, fromPlanned);
    const QDateTime planned = ScreenFixture::defaultNow().addSecs(plannedOffsetSecs);
    Run r(task({60}, std::nullopt, planned));
    // Moves the clock ten seconds past the opening, so the default can be seen to count from when
    // the sheet opens, not from when the run did. A start planned for the opening moment has
    // passed by then, which gives now + 30 min.
    r.wait(10'000);
    r.click("abortMission");
    QVERIFY(r.topAs<detail::AbortSheet>());
    r.click("abortReschedule");
    auto *sheet = r.topAs<detail::RescheduleSheet>();
    QVERIFY(sheet);
    const QDateTime opened = r.f->clock().now();
    const QDateTime expected = (fromPlanned ? planned : opened).addSecs(1800);
    QCOMPARE(sheet->picker()->dateTime(), expected);
    // A start in the past cannot be chosen.
    QVERIFY(sheet->picker()->minimumDateTime() >= opened);
    // The earliest choice lies less than a minute after the sheet opened, which leaves room for
    // rounding up to a whole minute.
    QVERIFY(sheet->picker()->minimumDateTime() < opened.addSecs(60));
    // Swiped away: the instant on the wheels still applies.
    r.f->navigator()->pop();
    Run::settle();
    // Closing the sheet this way also ends the run, and without abandoning the task.
    QCOMPARE(r.stored().scheduledStart(), expected);
    QCOMPARE(r.f->navigator()->depth(), 1);
    QCOMPARE(r.host.count("endActivity"), 1);
    QVERIFY(!r.stored().isAbandoned());
}

// The new start goes onto the task as stored when the sheet closes, never onto the copy the
// run was opened with.
void TaskRunTest::rescheduleAppliesToStoredTask()
{
    Run r(task({60}));
    r.click("abortMission");
    r.click("abortReschedule");
    auto *sheet = r.topAs<detail::RescheduleSheet>();
    QVERIFY(sheet);
    // Meanwhile the task is renamed elsewhere.
    auto tasks = r.f->container().notifier(taskListProvider);
    // Changes the stored task only; the run screen still holds the copy with the old title.
    // Writing that copy back would undo the rename.
    tasks->updateTask(r.stored().copyWith({.title = QStringLiteral("Renamed")}));
    // Moves the hour away from the default, so the value saved below can only come from the
    // wheels.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(sheet->picker()->hourColumn(), Qt::Key_Down);
    Run::settle();
    const QDateTime chosen = sheet->chosen();
    QCOMPARE(chosen, QDateTime(ScreenFixture::defaultNow().date(), QTime(13, 0)));
    r.click("rescheduleSave");
    QCOMPARE(r.stored().title(), QStringLiteral("Renamed"));
    QCOMPARE(r.stored().scheduledStart(), chosen);
    QCOMPARE(r.f->navigator()->depth(), 1);
}

void TaskRunTest::rescheduleAfterRunEndedWritesNothing()
{
    Run r(task({60}));
    const QDateTime planned = r.stored().scheduledStart();
    r.click("abortMission");
    r.click("abortReschedule");
    QVERIFY(r.topAs<detail::RescheduleSheet>());
    // The island's cancel abandons the task and takes the sheet down with the run screen.
    r.bridge->triggerCancel();
    Run::settle();
    QCOMPARE(r.f->navigator()->depth(), 1);
    QVERIFY(r.stored().isAbandoned());
    // A sheet taken down with its run must not apply its wheels, although swiping it away on its
    // own does.
    QCOMPARE(r.stored().scheduledStart(), planned);
    QCOMPARE(r.host.count("endActivity"), 1);
}

void TaskRunTest::timeoutShownOverRescheduleSheet()
{
    Run r(task({60}));
    // Leaves ten seconds, so the sheets are open before the time runs out.
    r.wait(50'000);
    r.click("abortMission");
    r.click("abortReschedule");
    QVERIFY(r.topAs<detail::RescheduleSheet>());
    r.wait(10'000); // the tick goes on under the sheet
    QVERIFY(r.topAs<CustomDialog>());
    // The dialog lies on top of the sheet and does not replace it.
    QCOMPARE(r.routesNamed("rescheduleSheet"), 1);
}

// Island cancel with the time-out dialog open: the run screen closes with the dialog, no
// dead run screen stays behind.
// The abort sheet, once drawn, draws nothing more until something changes (it set its icon at
// each paint, which laid it out and painted it again: a full core while it was open); its icon
// still follows the theme.
void TaskRunTest::abortSheetRestsOnceDrawn()
{
    Run r(task({60, 60}));
    r.click("abortMission");
    auto *sheet = r.topAs<detail::AbortSheet>();
    QVERIFY(sheet);
    // Counts the paint events that reach the sheet from here on. `click` has settled already, so
    // the first drawing is not among them.
    testing::PaintCount paints;
    sheet->installEventFilter(&paints);
    // Runs the real event loop for a while: a sheet that keeps asking for repaints would show up
    // in the count.
    QTest::qWait(200);
    QCOMPARE(paints.count, 0);
    const QImage light = sheet->rescheduleButton()->icon().pixmap(20).toImage();
    r.f->setDark(true);
    Run::settle();
    // Paints at once instead of queueing, so the icon is compared after the sheet has been drawn
    // in the dark theme.
    sheet->repaint();
    QVERIFY(sheet->rescheduleButton()->icon().pixmap(20).toImage() != light);
}

// The time-out dialog lies above the run when the cancel comes, so both routes have to go, down to
// the root page.
void TaskRunTest::islandCancelClosesRoutesAbove()
{
    Run r(task({60}));
    r.wait(60'000);
    QVERIFY(r.topAs<CustomDialog>());
    r.bridge->triggerCancel();
    Run::settle();
    QCOMPARE(r.f->navigator()->depth(), 1);
    QVERIFY(!r.screen || !r.screen->isMounted());
    QVERIFY(r.stored().isAbandoned());
    QVERIFY(r.flagsClear());
    QVERIFY(!r.states.last().isActive);
    // Presses after the run is gone change nothing.
    r.bridge->triggerComplete();
    r.bridge->triggerCancel();
    Run::settle();
    QCOMPARE(r.f->navigator()->depth(), 1);
}

void TaskRunTest::everyWayOutClearsFlagsAndEndsActivity_data()
{
    // Only quitting and the island's cancel abandon the task. The other ways leave that mark off,
    // and only "finish" completes it.
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("abandoned");
    QTest::newRow("quit") << "quit" << true;
    QTest::newRow("island cancel") << "cancel" << true;
    QTest::newRow("reschedule") << "reschedule" << false;
    QTest::newRow("time-out not finished") << "no" << false;
    QTest::newRow("finish") << "finish" << false;
    QTest::newRow("back (a plain pop)") << "pop" << false;
    QTest::newRow("root shell back to first page") << "first" << false;
    QTest::newRow("route removed under a page") << "remove" << false;
}

void TaskRunTest::everyWayOutClearsFlagsAndEndsActivity()
{
    QFETCH(QString, way);
    QFETCH(bool, abandoned);
    Run r(task({60, 60}));
    // Checked first, so that the cleared flags at the end show a change and not a state that was
    // never set.
    QCOMPARE(r.f->container().read(activeTaskIdProvider), std::optional<QString>(QStringLiteral("run-1")));
    QVERIFY(r.f->container().read(isBusyUIProvider));
    QVERIFY(r.states.last().isActive);
    if (way == "quit") {
        r.click("abortMission");
        r.click("abortQuit");
    } else if (way == "cancel") {
        r.bridge->triggerCancel();
    } else if (way == "reschedule") {
        r.click("abortMission");
        r.click("abortReschedule");
        r.click("rescheduleSave");
    } else if (way == "no") {
        // The whole 120 s budget in one tick: the step moves on by one and the dialog opens.
        r.wait(120'000);
        r.click("timeoutNo");
        r.click("encourageOk");
    } else if (way == "finish") {
        // Both steps have to be ticked, or the complete button stays disabled and the click does
        // nothing.
        r.screen->toggleStep(0);
        r.screen->toggleStep(1);
        r.click("completeMission");
        r.click("journal_skip");
    } else if (way == "pop") {
        r.f->navigator()->pop();
    } else if (way == "first") {
        // The run is covered by another page when everything above the root goes at once.
        r.f->navigator()->push(new QWidget);
        r.f->navigator()->popUntilFirst();
    } else if (way == "remove") {
        r.f->navigator()->push(new QWidget);
        Run::settle();
        // Removes the run from beneath the page on top, so no pop ever reaches it as the top
        // route. Its cleaning up must not rely on one.
        r.f->navigator()->popRoute(r.screen);
    }
    Run::settle();
    QVERIFY(!r.screen || !r.screen->isMounted());
    QVERIFY(r.flagsClear());
    QVERIFY(!r.states.last().isActive);
    // Exactly once, also where two events could both end it: "finish" ends the activity at the
    // hand-off and then closes the screen.
    QCOMPARE(r.host.count("endActivity"), 1);
    QCOMPARE(r.stored().isAbandoned(), abandoned);
    QCOMPARE(r.stored().isCompleted(), way == "finish");
    // The tick stopped: time passing changes nothing any more.
    const int updates = r.host.count("updateActivity");
    r.f->clock().advanceSecs(5);
    Run::settle();
    QCOMPARE(r.host.count("updateActivity"), updates);
}

// The calls of one run, in order: start with the first step's end; the replay check after the
// first frame; one update a second; a ticked step re-times the schedule and reports progress 0
// from now; the hand-off ends the activity.
void TaskRunTest::bridgeCallsInOrder()
{
    Run r(task({300, 600}));
    const QDateTime t0 = ScreenFixture::defaultNow();
    QCOMPARE(r.host.methods(), (QStringList{"startActivity", "checkPendingAction"}));
    // A reference into the recorded calls, valid only until the list is cleared or grows. Read all
    // you need from it first; the same goes for `tick` and `moved` below.
    const Json &start = r.host.calls.first().arguments;
    // The end sent is that of the first step, 300 s on, not that of the whole 900 s run.
    QCOMPARE(start["endTime"].get<double>(), NotificationService::channelInstant(t0.addSecs(300)));
    QCOMPARE(start["startTime"].get<double>(), NotificationService::channelInstant(t0));
    r.host.calls.clear();

    r.wait(1'000);
    QCOMPARE(r.host.methods(), QStringList{"updateActivity"});
    const Json &tick = r.host.calls.first().arguments;
    QCOMPARE(tick["currentStepIndex"].get<int>(), 0);
    // After one second 299 of the step's 300 s are left, so the progress is 1 - 299/300, about
    // 0.0033.
    QCOMPARE(tick["progress"].get<double>(), 1.0 - 299.0 / 300.0);
    // A plain tick keeps the step's start and end as they were; only the progress changes.
    QCOMPARE(tick["startTime"].get<double>(), NotificationService::channelInstant(t0));
    QCOMPARE(tick["endTime"].get<double>(), NotificationService::channelInstant(t0.addSecs(300)));
    r.host.calls.clear();

    // The clock moves without a tick, so the one update expected below comes from ticking the step
    // alone.
    r.f->clock().advanceSecs(9);
    r.screen->toggleStep(0);
    Run::settle();
    const QDateTime t10 = t0.addSecs(10);
    QCOMPARE(r.host.methods(), QStringList{"updateActivity"});
    const Json &moved = r.host.calls.first().arguments;
    QCOMPARE(moved["currentStepIndex"].get<int>(), 1);
    QCOMPARE(moved["currentStep"].get<std::string>(), "Step 1");
    QCOMPARE(moved["progress"].get<double>(), 0.0);
    QCOMPARE(moved["startTime"].get<double>(), NotificationService::channelInstant(t10));
    // Step 1 gets its full 600 s from the moment of the tick at 10 s and ends at 610 s, not at the
    // 900 s first planned.
    QCOMPARE(moved["endTime"].get<double>(), NotificationService::channelInstant(t10.addSecs(600)));
    // The list of steps in the same message carries the new end too, in agreement with the
    // top-level one.
    QCOMPARE(moved["steps"][1]["endTime"].get<double>(), NotificationService::channelInstant(t10.addSecs(600)));
    r.host.calls.clear();

    r.screen->toggleStep(1);
    Run::settle();
    // Drops what ticking the last step sent; only the tick after it matters here.
    r.host.calls.clear();
    r.wait(1'000); // all done: the tick moves only the overall countdown
    QVERIFY(r.host.calls.isEmpty());
    r.click("completeMission");
    QCOMPARE(r.host.methods(), QStringList{"endActivity"});
}

void TaskRunTest::completionSheetComesBackUntilSaved()
{
    Run r(task({60}));
    r.screen->toggleStep(0);
    // The time is measured when the sheet opens, not when the last step is ticked, so these 42 s
    // count.
    r.f->clock().advanceSecs(42);
    r.click("completeMission");
    auto *sheet = r.topAs<TaskCompletionSheet>();
    QVERIFY(sheet);
    QVERIFY(sheet->playSound());
    QCOMPARE(sheet->actualDuration(), Duration(42'000));
    // Dismissed: back at once, silent, measured again.
    r.f->clock().advanceSecs(3);
    r.f->navigator()->pop();
    Run::settle();
    // Fetched again, because the sheet shown now is a new one and the old pointer must not be
    // used.
    sheet = r.topAs<TaskCompletionSheet>();
    QVERIFY(sheet);
    QVERIFY(!sheet->playSound());
    // 42 + 3 seconds: each new sheet measures from the start of the run up to its own opening.
    QCOMPARE(sheet->actualDuration(), Duration(45'000));
    QVERIFY(!r.screen->isTicking());
    QCOMPARE(r.host.count("endActivity"), 1);
    QVERIFY(!r.states.last().isActive);
    // The new sheet takes the old one's place; they do not pile up.
    QCOMPARE(r.routesNamed("TaskCompletionSheet"), 1);
}

void TaskRunTest::completionAwardsAndToastsFirstAchievement()
{
    // One short step under a 25-minute budget. The run ends after 20 minutes, so measured, planned
    // and step time all differ and the points show which one is used.
    Run r(task({60}, Duration(25 * 60'000)));
    r.screen->toggleStep(0);
    r.f->clock().advanceSecs(qint64(20) * 60);
    r.click("completeMission");
    r.click("journal_skip");
    QCOMPARE(r.f->navigator()->depth(), 1);
    QVERIFY(r.stored().isCompleted());
    const GamificationState game = r.f->container().read(gamificationServiceProvider);
    QCOMPARE(game.currentXp(), 20 + 10); // the measured minutes plus 10
    auto *host = platform::rootScaffoldMessengerKey.host();
    QVERIFY(host->hasSnackBar());
    // Several unlock at once (first step, early-bird hours, ...): only the first one is shown.
    QCOMPARE(host->currentText(), QStringLiteral("Start"));
    auto *toast = host->currentSnackBar()->findChild<AchievementToast *>();
    QVERIFY(toast);
    QCOMPARE(toast->title(), QStringLiteral("Start"));
    // The other achievements unlocked are not waiting in the queue either.
    QCOMPARE(host->queuedCount(), 0);
}

void TaskRunTest::taskWithoutSteps()
{
    // The budget is given explicitly: the sum of no steps would be zero and the run would time out
    // at its first tick.
    Run r(task({}, Duration(120'000)));
    // With no step to wait for, the run can be completed from the start.
    QVERIFY(r.screen->findChild<QPushButton *>("completeMission")->isEnabled());
    // -1 stands for no active step; do not use it as an index without checking.
    QCOMPARE(r.screen->activeStepIndex(), -1);
    QCOMPARE(r.host.methods(), (QStringList{"startActivity", "checkPendingAction"}));
    // With no step title to show, the activity starts with a fixed text.
    QCOMPARE(r.host.calls.first().arguments["currentStep"].get<std::string>(), "Starting...");
    r.host.calls.clear();
    r.wait(1'000);
    r.wait(1'000);
    QVERIFY(r.host.calls.isEmpty()); // no per-second updates
    // 2 + 118 seconds use up the 120 s budget: the overall countdown runs on even though no
    // updates are sent.
    r.wait(118'000);
    QVERIFY(r.topAs<CustomDialog>());
}

// A task and a step titled with megabytes (a stored record, an AI plan): the run screen, its
// step rows, the activity it starts and the island show and name their start, never the whole.
void TaskRunTest::hugeTitlesAreCutOnTheRunScreen()
{
    const QString huge = QStringLiteral("Move ") + QString(qsizetype(10) * 1024 * 1024, QLatin1Char('x'));
    Task t = task({60, 60});
    // Only the first step and the task get the huge title; the second step keeps its short one.
    t = t.copyWith(
        {.subTasks = QList<SubTask>{SubTask(QStringLiteral("s0"), huge, std::chrono::seconds(60)), t.subTasks().at(1)},
         .title = huge});
    Run r(t);
    QList<QWidget *> all = r.screen->findChildren<QWidget *>();
    // `findChildren` leaves out the object it is called on, so the screen is added by hand.
    all << r.screen;
    for (QWidget *w : all) {
        QVERIFY(w->accessibleName().size() <= platform::kDisplayChars);
        if (auto *l = qobject_cast<QLabel *>(w))
            QVERIFY(l->text().size() <= platform::kDisplayChars);
    }
    // The first recorded call is the one that starts the activity. The sizes below are in bytes,
    // as these are `std::string` values.
    const Json &start = r.host.calls.first().arguments;
    QVERIFY(start["taskTitle"].get<std::string>().size() <= std::size_t(platform::kDisplayChars));
    QVERIFY(start["currentStep"].get<std::string>().size() <= std::size_t(platform::kDisplayChars));
    QVERIFY(!r.states.isEmpty());
    QVERIFY(r.states.last().currentStep.size() <= platform::kDisplayChars);
}

void TaskRunTest::toastTitleAtMostTwoLines()
{
    const QFont f = AppTheme::font(15, QFont::Bold);
    // A title that fits comes back unchanged, with no ellipsis.
    QCOMPARE(elideToLines(QStringLiteral("Start"), f, 220, 2), QStringLiteral("Start"));
    const QString cut = elideToLines(QStringLiteral("Ten in a row, a very long achievement title that goes on and on"),
                                     f, 220, 2);
    // The lines come back joined by newlines, and the ellipsis belongs at the end of the last one.
    // Each line is then measured against the 220 pixel limit.
    const QStringList lines = cut.split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.last().endsWith(QChar(0x2026)));
    for (const QString &line : lines)
        QVERIFY(QFontMetrics(f).horizontalAdvance(line) <= 220);
    // A title without spaces is cut too.
    QCOMPARE(elideToLines(QString(60, QChar(0x6210)), f, 220, 2).count('\n'), 1);
}

namespace {

// One look of a step row. The defaults describe an open, inactive row without a countdown, so each
// test row names only what differs.
struct RowLook {
    bool done = false;
    bool active = false;
    QString countdown;
    int width = 334; // the phone's row
};

void apply(detail::StepRow &row, const RowLook &look)
{
    // The state goes in before the resize, because the height for a width depends on it. The
    // progress is the same for every look, so it cannot cause a difference in the pictures.
    row.setState(look.done, look.active, look.countdown, 0.5);
    row.resize(look.width, row.heightForWidth(look.width));
}

// The height from a row that has had no other look, and so has nothing kept from one.
int freshHeight(const QString &title, const RowLook &look)
{
    detail::StepRow row(title);
    apply(row, look);
    return row.heightForWidth(look.width);
}

} // namespace
// Lets Qt Test carry a RowLook in a data column. It has to stand at global scope and before the
// first use of the type in `addColumn` and QFETCH.
Q_DECLARE_METATYPE(RowLook)

// A row measures its title once for each width and look and keeps it: after any change it
// must measure, size and draw itself exactly as a row made in its new state.
void TaskRunTest::stepRowFollowsItsChanges_data()
{
    QTest::addColumn<RowLook>("from");
    QTest::addColumn<RowLook>("to");
    QTest::newRow("narrower") << RowLook{} << RowLook{.width = 200};
    QTest::newRow("wider") << RowLook{.width = 200} << RowLook{};
    QTest::newRow("becomes active") << RowLook{} << RowLook{.active = true, .countdown = QStringLiteral("5:00")};
    QTest::newRow("bold, no countdown") << RowLook{} << RowLook{.active = true};
    QTest::newRow("active becomes done") << RowLook{.active = true, .countdown = QStringLiteral("0:07")}
                                         << RowLook{.done = true};
    QTest::newRow("done again open") << RowLook{.done = true}
                                     << RowLook{.active = true, .countdown = QStringLiteral("3:00")};
    // Both looks are active, so only the room taken by the countdown text can change how the title
    // wraps.
    QTest::newRow("countdown a digit longer") << RowLook{.active = true, .countdown = QStringLiteral("9:59")}
                                              << RowLook{.active = true, .countdown = QStringLiteral("10:00")};
    QTest::newRow("countdown a digit shorter") << RowLook{.active = true, .countdown = QStringLiteral("10:00")}
                                               << RowLook{.active = true, .countdown = QStringLiteral("9:59")};
}

void TaskRunTest::stepRowFollowsItsChanges()
{
    QFETCH(RowLook, from);
    QFETCH(RowLook, to);
    ScreenFixture f; // the app's fonts
    // A title whose wrapping differs between the two looks (beyond the bar the active row
    // adds), so that a measure kept from the one would show in the other.
    const int bar = (to.active ? 24 : 4) - (from.active ? 24 : 4);
    QString title = QStringLiteral("Write");
    // Lengthens the title until the two heights differ by more than the bar does. From open to
    // active the bar accounts for 24 - 4 = 20 pixels; between two active looks for none, so any
    // difference ends the loop.
    while (freshHeight(title, to) - freshHeight(title, from) == bar) {
        title += QStringLiteral(" it");
        // Ends the test with a failure if no title up to this length wraps differently, instead of
        // looping for ever.
        QVERIFY(title.size() < 400);
    }

    detail::StepRow row(title);
    // Takes the first look and is then asked for its size and drawn, so that whatever it keeps is
    // filled in before the change.
    apply(row, from);
    (void)row.sizeHint();
    (void)row.grab();
    apply(row, to);

    // The reference: a row with the same title that has only ever had the new look.
    detail::StepRow fresh(title);
    apply(fresh, to);
    QCOMPARE(row.heightForWidth(to.width), fresh.heightForWidth(to.width));
    QCOMPARE(row.sizeHint(), fresh.sizeHint());
    QCOMPARE(row.size(), fresh.size());
    // Pixel by pixel, so a title drawn with the old line breaks shows even where the sizes agree.
    QCOMPARE(row.grab().toImage(), fresh.grab().toImage());
}

QTEST_MAIN(TaskRunTest)
#include "test_task_run.moc"
