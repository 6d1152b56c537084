// The island's intents: a complete re-times the rest of the schedule from the tap, repeated
// completes on the last step, cancel after completes, several running activities, a suite
// that cannot be opened, and presses from two processes at once.
//
// Child processes are this binary started again with "--child-press" as first argument.

#include "ios/VorloWidget/vorlo_activity_intents.h"

#include "platform/base/activity_kit.h"
#include "platform/base/clock.h"
#include "platform/base/outside_limits.h"
#include "platform/base/preferences_store.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>

using namespace vorlo::widget;
using vorlo::platform::Activity;
using vorlo::platform::ActivityContent;
using vorlo::platform::ActivityStore;
using vorlo::platform::FakeClock;
using vorlo::platform::PreferencesStore;

namespace {

// A whole-second instant shared by the fake clock and the hand-built schedules, so expected ends
// can be written as kT0 plus seconds and compared exactly.
const QDateTime kT0 = QDateTime::fromMSecsSinceEpoch(1734516000000);

// Ends add up from start: durations {60, 0, 120} give ends at start+60, start+60 and start+180.
// The index is stored as given, even outside the list, so that tests can feed completeStep a
// negative one.
ContentState scheduleOf(const std::vector<qint64> &durations, qint64 index, const QDateTime &start = kT0)
{
    ContentState s;
    std::vector<StepInfo> steps;
    QDateTime end = start;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        end = end.addSecs(durations[i]);
        steps.push_back(StepInfo{QStringLiteral("step %1").arg(i), durations[i], end});
    }
    s.steps = steps;
    s.currentStepIndex = index;
    // The empty list has to be handled first: clamping to an upper bound of -1 is undefined and
    // there is no front step to read. The clamp touches only the title, so index -1 yields "step
    // 0" while currentStepIndex stays -1.
    s.currentStep = steps.empty() ? QStringLiteral("Starting...")
                                  : steps[std::size_t(std::clamp<qint64>(index, 0, qint64(steps.size()) - 1))].title;
    // Neither 0 nor 1, so a progress that was carried over can be told apart from one a complete
    // set to 1.0.
    s.progress = 0.3;
    s.startTime = start;
    // The first step's end whatever the index is: scheduleOf({60, 60}, 1) has "step 1" as current
    // step but an end at start+60. Tests that expect an unchanged record rely on copying this
    // value, not on it being consistent.
    s.endTime = steps.empty() ? start : steps.front().endTime;
    return s;
}

// On "go" from stdin, presses "complete" `presses` times as fast as it can, then answers "done".
int childPress(int presses)
{
    // std::endl flushes. Output to a pipe is buffered, and without the flush the parent would wait
    // for "ready" until its timeout.
    std::cout << "ready" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line) || line != "go")
        return 1;
    // Waiting for each press before the next keeps one process's presses in sequence, so the only
    // presses that can overlap are those of different processes.
    for (int i = 0; i < presses; ++i)
        CompleteStepIntent().perform().waitForFinished();
    std::cout << "done" << std::endl;
    return 0;
}

} // namespace

// The intents are handed no store, suite or clock. Test and intent meet only through the group
// folder named by VORLO_GROUP_DIR and through the current clock, so both must be in place before a
// test opens a store or runs an intent.
class WidgetIntentsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void titles();
    void completeRetimesFromTheTap();
    void completeOnTheLastStep();
    void completeWithoutSteps();
    void completeBelowTheFirstStep();
    void performAdvancesEveryRunningActivity();
    void repeatedCompletesOnTheLastStepStillCount();
    void cancelAfterTwoCompletes();
    void withoutActivitiesOnlyTheSuiteIsWritten();
    void unopenableSuiteStillChangesActivities();
    void twoProcessesPressingAtOnce();
    void completeKeepsEveryEndReadable_data();
    void completeKeepsEveryEndReadable();
    void hostRefusesDurationsPastTheBound_data();
    void hostRefusesDurationsPastTheBound();
    void cancelEndsARecordThatCannotBeRead();

private:
    std::shared_ptr<ActivityStore> activities() { return ActivityStore::openGroup(kAppGroupId); }
    // The caller owns the returned suite. Assertions call this again after the presses instead of
    // keeping one open across them.
    std::unique_ptr<PreferencesStore> suite() { return PreferencesStore::openGroup(kAppGroupId); }
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<FakeClock> clock_;
};

// Qt Test runs this before each test function and each data row, so a new folder means that no
// activity, pending action or count carries over from an earlier one.
void WidgetIntentsTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("VORLO_GROUP_DIR", dir_->path().toUtf8());
    clock_ = std::make_unique<FakeClock>(kT0);
}

// The temporary folder is deleted with its QTemporaryDir. Resetting the clock is harmless when a
// test has already dropped it, as twoProcessesPressingAtOnce does.
void WidgetIntentsTest::cleanup()
{
    clock_.reset();
    dir_.reset();
}

void WidgetIntentsTest::titles()
{
    QCOMPARE(CompleteStepIntent().title(), QStringLiteral("Complete Step"));
    QCOMPARE(CancelTaskIntent().title(), QStringLiteral("Cancel Task"));
}

void WidgetIntentsTest::completeRetimesFromTheTap()
{
    // Three steps of 60, 0 and 120 s at index 0, completed at t (early: step 0 was to end at T0+60).
    const ContentState before = scheduleOf({60, 0, 120}, 0);
    const QDateTime t = kT0.addSecs(20);
    const ContentState after = completeStep(before, t);
    QCOMPARE(after.currentStepIndex, qint64(1));
    QCOMPARE(after.currentStep, QStringLiteral("step 1"));
    // The completed step keeps its planned end, T0+60, although the tap came at T0+20; only the
    // steps after it are timed again.
    QCOMPARE((*after.steps)[0].endTime, (*before.steps)[0].endTime);
    // The new ends add up from the tap: step 1 lasts 0 s and ends at t itself, then step 2 ends
    // 120 s later, at T0+140 instead of the planned T0+180.
    QCOMPARE((*after.steps)[1].endTime, t);
    QCOMPARE((*after.steps)[2].endTime, t.addSecs(120));
    QCOMPARE(after.startTime, std::optional(t));
    // The record's own end follows the new current step. That step has no length here, so start
    // and end coincide.
    QCOMPARE(after.endTime, std::optional(t));
    QCOMPARE(after.progress, before.progress);
    // Late completes push the rest back.
    const ContentState late = completeStep(scheduleOf({60, 90, 30}, 0), kT0.addSecs(200));
    // Tapped at T0+200, long after the planned T0+60: step 1 ends at 200+90 = 290 and step 2 at
    // 290+30 = 320.
    QCOMPARE((*late.steps)[1].endTime, kT0.addSecs(290));
    QCOMPARE((*late.steps)[2].endTime, kT0.addSecs(320));
    QCOMPARE(late.endTime, std::optional(kT0.addSecs(290)));
}

// Completing the last step moves the index to the list's size, here 2, which marks the task as
// finished. Title, start and ends stay as they were, and a further complete changes nothing, so
// the index cannot run on to 3.
void WidgetIntentsTest::completeOnTheLastStep()
{
    const ContentState before = scheduleOf({60, 60}, 1);
    const ContentState once = completeStep(before, kT0.addSecs(500));
    ContentState expected = before;
    expected.progress = 1.0;
    expected.currentStepIndex = 2;
    QCOMPARE(once, expected);
    QCOMPARE(completeStep(once, kT0.addSecs(900)), once);
}

void WidgetIntentsTest::completeWithoutSteps()
{
    // An absent list and an empty one are different records but must behave alike: progress
    // becomes 1.0 and the index stays at 0.
    for (const auto &steps :
         {std::optional<std::vector<StepInfo>>(), std::optional<std::vector<StepInfo>>(std::vector<StepInfo>{})}) {
        ContentState s = scheduleOf({}, 0);
        s.steps = steps;
        const ContentState after = completeStep(s, kT0.addSecs(5));
        ContentState expected = s;
        expected.progress = 1.0;
        QCOMPARE(after, expected);
    }
}

void WidgetIntentsTest::completeBelowTheFirstStep()
{
    // From -1, adding one gives the first step. From -5 it would give -4, still outside the list,
    // so the result has to be raised to 0.
    const ContentState minusOne = completeStep(scheduleOf({60, 60}, -1), kT0);
    QCOMPARE(minusOne.currentStepIndex, qint64(0));
    QCOMPARE(minusOne.currentStep, QStringLiteral("step 0"));
    // Never from App; it must not read outside the list.
    const ContentState far = completeStep(scheduleOf({60, 60}, -5), kT0);
    QCOMPARE(far.currentStepIndex, qint64(0));
    // The steps are timed from the tap even here: 60 s for step 0, then 60 s for step 1.
    QCOMPARE((*far.steps)[1].endTime, kT0.addSecs(120));
}

// One press reaches all running activities, each according to its own state: A moves from step 0
// to 1, while B, already on its last step, becomes finished.
void WidgetIntentsTest::performAdvancesEveryRunningActivity()
{
    auto store = activities();
    // The relevance of 100 differs from what the intent writes, so the later check for 0 shows
    // that the update replaced it.
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("A"), 3},
                                               {scheduleOf({60, 60, 60}, 0), std::nullopt, 100});
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("B"), 2},
                                               {scheduleOf({60, 60}, 1), std::nullopt, 100});
    clock_->set(kT0.addSecs(30));
    CompleteStepIntent().perform().waitForFinished();

    const auto list = Activity<VorloActivityAttributes>::activities(*store);
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].content().state.currentStepIndex, qint64(1));
    // The re-timing starts at the clock's T0+30, not at the planned T0+60: 30+60 = 90.
    QCOMPARE((*list[0].content().state.steps)[1].endTime, kT0.addSecs(90));
    QCOMPARE(list[1].content().state.currentStepIndex, qint64(2));
    QCOMPARE(list[1].content().state.progress, 1.0);
    // No stale date and relevance 0 on the intent's update.
    QVERIFY(!list[0].content().staleDate);
    QCOMPARE(list[0].content().relevanceScore, 0.0);

    auto s = suite();
    QCOMPARE(s->getString(kPendingActionKey), std::optional(QStringLiteral("complete")));
    // The count is per press, not per activity: two activities advanced, yet it is 1.
    QCOMPARE(s->getInt(kCompletedStepsCountKey), std::optional<qint64>(1));

    CancelTaskIntent().perform().waitForFinished();
    QCOMPARE(Activity<VorloActivityAttributes>::activities(*store).size(), std::size_t(0));
    // Ended at once: nothing left on the lock screen either.
    QCOMPARE(Activity<VorloActivityAttributes>::visibleActivities(*store, kT0.addSecs(30)).size(), std::size_t(0));
}

// The first press takes the index from 1 to 2; the other two leave the state as it is. The count
// still goes to 3, because it records presses and not step changes.
void WidgetIntentsTest::repeatedCompletesOnTheLastStepStillCount()
{
    auto store = activities();
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("A"), 2},
                                               {scheduleOf({60, 60}, 1), std::nullopt, 100});
    ContentState last;
    for (int i = 0; i < 3; ++i) {
        CompleteStepIntent().perform().waitForFinished();
        const auto list = Activity<VorloActivityAttributes>::activities(*store);
        QCOMPARE(list.size(), std::size_t(1)); // a complete never ends the activity
        if (i > 0)
            QCOMPARE(list[0].content().state, last);
        last = list[0].content().state;
    }
    QCOMPARE(last.currentStepIndex, qint64(2));
    QCOMPARE(suite()->getInt(kCompletedStepsCountKey), std::optional<qint64>(3));
}

// Durations that App never sends, stored by hand: a complete still writes ends the widget and
// the host can read back.
void WidgetIntentsTest::completeKeepsEveryEndReadable_data()
{
    // A duration is reused for three steps, so the sum matters as well as the single value. 4e15 s
    // is 4e18 ms, which a signed 64-bit count holds; two make 8e18, and the third passes the limit
    // of about 9.22e18. The extreme values already overflow when turned into milliseconds.
    QTest::addColumn<qint64>("duration");
    QTest::newRow("1e12 s") << qint64(1'000'000'000'000);
    QTest::newRow("4e15 s") << qint64(4'000'000'000'000'000);
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min();
}

void WidgetIntentsTest::completeKeepsEveryEndReadable()
{
    QFETCH(qint64, duration);
    ContentState s;
    s.steps = std::vector<StepInfo>{{QStringLiteral("a"), 60, kT0},
                                    {QStringLiteral("b"), duration, kT0},
                                    {QStringLiteral("c"), duration, kT0},
                                    {QStringLiteral("d"), duration, kT0}};
    s.currentStep = QStringLiteral("a");
    s.currentStepIndex = 0;
    // Called directly first, so that a failure here points to the re-timing and not to the store.
    const ContentState next = completeStep(s, kT0);
    QCOMPARE(next.currentStepIndex, qint64(1));
    const ContentState back = ContentState::fromJson(next.toJson()); // throws when unreadable
    QCOMPARE(back.steps->size(), std::size_t(4));
    for (const StepInfo &step : *back.steps)
        QVERIFY(step.endTime.isValid());

    // And through the store: the activity can still be read, shown and ended.
    auto store = activities();
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("A"), 3}, {s, std::nullopt, 100});
    CompleteStepIntent().perform().waitForFinished();
    // The typed list leaves out records it cannot decode, as cancelEndsARecordThatCannotBeRead
    // shows, so a size of 1 proves that the stored content is still readable.
    QCOMPARE(Activity<VorloActivityAttributes>::activities(*store).size(), std::size_t(1));
    CancelTaskIntent().perform().waitForFinished();
    QVERIFY(Activity<VorloActivityAttributes>::activities(*store).empty());
}

// The bound itself is accepted and one second more is refused. Refusing differs from what a
// complete does: with the same 1e12 s, completeStep still produces a readable record, while the
// host's builder returns nothing.
void WidgetIntentsTest::hostRefusesDurationsPastTheBound_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<bool>("readable");
    QTest::newRow("an hour") << 3600.0 << true;
    QTest::newRow("at the bound") << double(vorlo::platform::limits::kMaxSeconds) << true;
    QTest::newRow("past the bound") << double(vorlo::platform::limits::kMaxSeconds + 1) << false;
    QTest::newRow("1e12 s") << 1e12 << false;
    QTest::newRow("-1e12 s") << -1e12 << false;
}

void WidgetIntentsTest::hostRefusesDurationsPastTheBound()
{
    QFETCH(double, duration);
    QFETCH(bool, readable);
    // Everything but the duration is valid, so the duration alone decides whether the content is
    // built.
    const vorlo::platform::Json map = {
        {"currentStep", "a"},
        {"progress", 0.0},
        {"currentStepIndex", 0},
        {"steps", vorlo::platform::Json::array({{{"title", "a"}, {"durationSeconds", duration}, {"endTime", 1.7e9}}})}};
    QCOMPARE(ContentState::createFromDictionary(map).has_value(), readable);
}

// A record whose content no reader takes any more still ends on cancel.
void WidgetIntentsTest::cancelEndsARecordThatCannotBeRead()
{
    auto store = activities();
    // Written through the untyped store, because the typed request takes a ContentState and could
    // not hold a number as currentStep.
    store->request(QString::fromLatin1(VorloActivityAttributes::kActivityType),
                   VorloActivityAttributes{QStringLiteral("A"), 3}.toJson(), vorlo::platform::Json{{"currentStep", 5}},
                   std::nullopt, 0.0);
    QVERIFY(Activity<VorloActivityAttributes>::activities(*store).empty()); // unreadable
    // The store still counts the record as running although the typed list skips it. A cancel that
    // went only through the typed list would leave it running for good.
    QCOMPARE(store->running(QString::fromLatin1(VorloActivityAttributes::kActivityType)).size(), std::size_t(1));
    CancelTaskIntent().perform().waitForFinished();
    QVERIFY(store->running(QString::fromLatin1(VorloActivityAttributes::kActivityType)).empty());
}

// The pending action holds a single value and the last press wins, so "cancel" replaces
// "complete". The count is kept beside it and a cancel does not reset it, so the two completes are
// not lost.
void WidgetIntentsTest::cancelAfterTwoCompletes()
{
    auto store = activities();
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("A"), 3},
                                               {scheduleOf({60, 60, 60}, 0), std::nullopt, 100});
    CompleteStepIntent().perform().waitForFinished();
    CompleteStepIntent().perform().waitForFinished();
    CancelTaskIntent().perform().waitForFinished();
    auto s = suite();
    QCOMPARE(s->getString(kPendingActionKey), std::optional(QStringLiteral("cancel")));
    QCOMPARE(s->getInt(kCompletedStepsCountKey), std::optional<qint64>(2));
}

void WidgetIntentsTest::withoutActivitiesOnlyTheSuiteIsWritten()
{
    {
        // The inner scope closes this suite before the press, and waiting for the writes makes
        // sure that the press finds the 4 and adds to it.
        auto s = suite();
        s->setString(kCompletedStepsCountKey, QStringLiteral("4")); // a count written as text still counts
        s->waitForWrites();
    }
    CompleteStepIntent().perform().waitForFinished();
    QCOMPARE(suite()->getInt(kCompletedStepsCountKey), std::optional<qint64>(5));
    QCOMPARE(Activity<VorloActivityAttributes>::activities(*activities()).size(), std::size_t(0));
}

void WidgetIntentsTest::unopenableSuiteStillChangesActivities()
{
    auto store = activities();
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("A"), 2},
                                               {scheduleOf({60, 60}, 0), std::nullopt, 100});
    // The suite's file is a folder: it cannot be opened.
    QVERIFY(QDir().mkpath(PreferencesStore::groupFolder(kAppGroupId) + QStringLiteral("/preferences.sqlite")));
    // The two effects of a press are independent: failing to record it for App must not keep the
    // island from changing.
    CompleteStepIntent().perform().waitForFinished();
    QCOMPARE(Activity<VorloActivityAttributes>::activities(*store)[0].content().state.currentStepIndex, qint64(1));
    CancelTaskIntent().perform().waitForFinished();
    QCOMPARE(Activity<VorloActivityAttributes>::activities(*store).size(), std::size_t(0));
}

void WidgetIntentsTest::twoProcessesPressingAtOnce()
{
    clock_.reset(); // the children run on the real clock; so does this check
    constexpr int kPresses = 40;
    auto store = activities();
    // 85 steps for 80 presses, so the last step is never reached. With a shorter list the index
    // would stop at its size and lost presses would go unnoticed.
    std::vector<qint64> durations(2 * kPresses + 5, 60);
    Activity<VorloActivityAttributes>::request(
        *store, {QStringLiteral("A"), 40}, {scheduleOf(durations, 0, QDateTime::currentDateTime()), std::nullopt, 100});

    std::vector<std::unique_ptr<QProcess>> children;
    // Both children are started and have answered "ready" before either gets "go"; otherwise the
    // first could finish while the second was still starting. They inherit VORLO_GROUP_DIR and so
    // work on the same store and suite.
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_unique<QProcess>();
        // Only stderr is passed through, which leaves stdout to the ready and done answers.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-press"), QString::number(kPresses)});
        QVERIFY(p->waitForStarted());
        QVERIFY(p->waitForReadyRead(20000));
        QCOMPARE(p->readLine().trimmed(), QByteArray("ready"));
        children.push_back(std::move(p));
    }
    // Both press at once, over and over, so that their changes keep meeting.
    for (auto &c : children) {
        c->write("go\n");
        QVERIFY(c->waitForBytesWritten(20000)); // a QProcess write waits in its buffer otherwise
    }
    for (auto &c : children) {
        // Data can arrive without its line end, so one ready-read is no proof of a full line.
        while (!c->canReadLine())
            QVERIFY(c->waitForReadyRead(60000));
        QCOMPARE(c->readLine().trimmed(), QByteArray("done"));
        c->closeWriteChannel();
        QVERIFY(c->waitForFinished(20000));
        QCOMPARE(c->exitCode(), 0);
    }
    // The count lives in the suite and the index in the activity store. Each is read, changed and
    // written back, so a press lost in either place would leave that one below 80.
    QCOMPARE(suite()->getInt(kCompletedStepsCountKey), std::optional<qint64>(2 * kPresses));
    QCOMPARE(suite()->getString(kPendingActionKey), std::optional(QStringLiteral("complete")));
    // Every press moved the activity on by one step: none was built on a stale content.
    QCOMPARE(Activity<VorloActivityAttributes>::activities(*store)[0].content().state.currentStepIndex,
             qint64(2 * kPresses));
}

int main(int argc, char **argv)
{
    // The child has to branch off before Qt Test sees the arguments, as it would reject this
    // option. Requiring more than two arguments protects the read of argv[2]; text that is no
    // number becomes 0 presses.
    if (argc > 2 && QByteArray(argv[1]) == "--child-press") {
        QCoreApplication app(argc, argv);
        return childPress(QByteArray(argv[2]).toInt());
    }
    QCoreApplication app(argc, argv);
    WidgetIntentsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widget_intents.moc"
