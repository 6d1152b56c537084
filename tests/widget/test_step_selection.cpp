// Which step a Live Activity shows: the stored-index rule against the clock rule at window
// edges, gaps and skipped (zero-length) steps, out-of-range stored indexes and empty
// schedules; and the elapsed fraction of a window.

#include "ios/VorloWidget/dynamic_step_info.h"

#include "platform/base/clock.h"

#include <QtTest>

using vorlo::platform::FakeClock;
using vorlo::widget::allStepsCompleted;
using vorlo::widget::ContentState;
using vorlo::widget::DynamicStepInfo;
using vorlo::widget::getCurrentStepIndex;
using vorlo::widget::StepInfo;

namespace {

const QDateTime kBase = QDateTime::fromMSecsSinceEpoch(1734516000000);

// Fractions of a millisecond are cut off towards zero, and negative seconds give instants before
// the base: -10.0 becomes 10000 ms earlier.
QDateTime at(double secs) { return kBase.addMSecs(qint64(secs * 1000)); }

// Named schedules: (duration, end) pairs in seconds from the base instant.
std::vector<StepInfo> schedule(const QString &name)
{
    // Only the end is stored as an instant; a window's start is its end minus its duration. In
    // "three" that gives [0,60), [60,180) and [180,300), with no gap between them. A name that
    // matches no branch, such as "empty", leaves the list empty, so a mistyped name in a row does
    // too.
    std::vector<std::pair<qint64, double>> windows;
    if (name == QLatin1String("three"))
        windows = {{60, 60}, {120, 180}, {120, 300}};
    else if (name == QLatin1String("gap")) // windows [0,60) and [120,180)
        windows = {{60, 60}, {60, 180}};
    else if (name == QLatin1String("skip")) // a skipped step of 0 s at 60
        windows = {{60, 60}, {0, 60}, {60, 120}};
    else if (name == QLatin1String("one"))
        windows = {{60, 60}};
    std::vector<StepInfo> out;
    out.reserve(windows.size());
    int i = 0;
    // Titles are numbered from 0 like the indexes, so a wrong step shows up in the title
    // comparison as well.
    for (const auto &[d, e] : windows)
        out.push_back(StepInfo{QStringLiteral("step %1").arg(i++), d, at(e)});
    return out;
}

// The stored title differs from every "step N", so a title taken from the state instead of the
// schedule fails the comparison in selection(). Start and end of the state stay unset, which is
// why an empty schedule leaves DynamicStepInfo nothing to show.
ContentState stateWith(std::vector<StepInfo> steps, qint64 index)
{
    ContentState s;
    s.currentStep = QStringLiteral("stored title");
    s.steps = std::move(steps);
    s.currentStepIndex = index;
    return s;
}

} // namespace

class StepSelectionTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this slot with selection() by the _data suffix and runs selection() once for
    // each row.
    void selection_data();
    void selection();
    void windowWithoutSchedule();
    void progress_data();
    void progress();
    void progressReadsTheClock();
};

void StepSelectionTest::selection_data()
{
    QTest::addColumn<QString>("schedule");
    QTest::addColumn<qint64>("storedIndex");
    QTest::addColumn<double>("time");      // seconds from the base instant
    QTest::addColumn<qint64>("indexRule"); // getCurrentStepIndex at that time
    QTest::addColumn<qint64>("clockRule"); // DynamicStepInfo.from with the clock there (-1: nothing)
    QTest::addColumn<bool>("allDone");

    // A stored index that names a step wins, whatever the time.
    QTest::newRow("stored 1, its window passed") << "three" << qint64(1) << 250.0 << qint64(1) << qint64(1) << false;
    QTest::newRow("stored 1, before its window") << "three" << qint64(1) << 10.0 << qint64(1) << qint64(1) << false;
    // Being done is judged by the ends alone: 400 is past the last end at 300, while the index
    // stays at the stored 1.
    QTest::newRow("stored 1, all ended") << "three" << qint64(1) << 400.0 << qint64(1) << qint64(1) << true;
    // Outside the list the time decides.
    QTest::newRow("-1 inside step 0") << "three" << qint64(-1) << 30.0 << qint64(0) << qint64(0) << false;
    // 3 equals the size of the list, the first index past it.
    QTest::newRow("n inside step 1") << "three" << qint64(3) << 100.0 << qint64(1) << qint64(1) << false;
    QTest::newRow("-7 inside step 1") << "three" << qint64(-7) << 100.0 << qint64(1) << qint64(1) << false;
    QTest::newRow("before the first window") << "three" << qint64(-1) << -10.0 << qint64(0) << qint64(0) << false;
    // A window holds its start but not its end: at 60, [0,60) is over and [60,180) has begun.
    QTest::newRow("exactly at step 1's start") << "three" << qint64(3) << 60.0 << qint64(1) << qint64(1) << false;
    QTest::newRow("just before step 1's start") << "three" << qint64(3) << 59.999 << qint64(0) << qint64(0) << false;
    QTest::newRow("exactly at step 1's end") << "three" << qint64(3) << 180.0 << qint64(2) << qint64(2) << false;
    QTest::newRow("a second before the last end") << "three" << qint64(-1) << 299.0 << qint64(2) << qint64(2) << false;
    // No window holds 300, so both rules stay on the last step, and an end that is just reached
    // counts as ended.
    QTest::newRow("exactly at the last end") << "three" << qint64(-1) << 300.0 << qint64(2) << qint64(2) << true;
    QTest::newRow("long after the last end") << "three" << qint64(3) << 9000.0 << qint64(2) << qint64(2) << true;
    // The two rules part in a gap: the index rule falls back to 0, the clock rule looks ahead.
    QTest::newRow("in a gap") << "gap" << qint64(-1) << 90.0 << qint64(0) << qint64(1) << false;
    // A skipped step's empty window never matches.
    QTest::newRow("at a skipped step") << "skip" << qint64(-1) << 60.0 << qint64(2) << qint64(2) << false;
    QTest::newRow("before a skipped step") << "skip" << qint64(-1) << 30.0 << qint64(0) << qint64(0) << false;
    QTest::newRow("one step, index past it") << "one" << qint64(5) << 30.0 << qint64(0) << qint64(0) << false;
    QTest::newRow("one step, ended") << "one" << qint64(1) << 60.0 << qint64(0) << qint64(0) << true;
    // With no steps the index rule still answers 0, so its result is not a valid subscript for an
    // empty list. An empty schedule does not count as completed either.
    QTest::newRow("empty schedule") << "empty" << qint64(0) << 30.0 << qint64(0) << qint64(-1) << false;
    QTest::newRow("empty schedule, index -1") << "empty" << qint64(-1) << 30.0 << qint64(0) << qint64(-1) << false;
}

void StepSelectionTest::selection()
{
    QFETCH(QString, schedule);
    QFETCH(qint64, storedIndex);
    QFETCH(double, time);
    QFETCH(qint64, indexRule);
    QFETCH(qint64, clockRule);
    QFETCH(bool, allDone);

    // The fetched variable hides the function of the same name, hence the leading colons.
    const auto steps = ::schedule(schedule);
    const ContentState state = stateWith(steps, storedIndex);
    // DynamicStepInfo::from takes no time argument, so the clock has to be set before it is
    // called; the other two functions are given the instant.
    FakeClock clock(at(time));
    QCOMPARE(getCurrentStepIndex(state, steps, at(time)), indexRule);
    QCOMPARE(allStepsCompleted(steps, at(time)), allDone);
    const auto info = DynamicStepInfo::from(state);
    QCOMPARE(info ? info->index : qint64(-1), clockRule);
    if (info) {
        // QCOMPARE leaves the function on a mismatch, so here clockRule equals the index of the
        // info and can be used as a subscript.
        const StepInfo &s = steps[std::size_t(clockRule)];
        QCOMPARE(info->title, s.title);
        // In "gap", step 1 starts at 180 - 60 = 120, not at the previous end of 60.
        QCOMPARE(info->startTime, s.endTime.addSecs(-s.durationSeconds));
        QCOMPARE(info->endTime, s.endTime);
        QCOMPARE(info->totalSteps, qint64(steps.size()));
    }
}

// Without steps the state's own start and end form a single window, and both are needed. An absent
// list and an empty one must give the same result.
void StepSelectionTest::windowWithoutSchedule()
{
    FakeClock clock(at(0));
    ContentState s;
    s.currentStep = QStringLiteral("Starting...");
    s.currentStepIndex = 4;
    QVERIFY(!DynamicStepInfo::from(s)); // neither instant
    s.startTime = at(0);
    QVERIFY(!DynamicStepInfo::from(s)); // no end
    s.endTime = at(120);
    for (const auto &steps :
         {std::optional<std::vector<StepInfo>>(), std::optional<std::vector<StepInfo>>(std::vector<StepInfo>{})}) {
        s.steps = steps;
        const auto info = DynamicStepInfo::from(s);
        QVERIFY(info);
        QCOMPARE(info->title, QStringLiteral("Starting..."));
        QCOMPARE(info->index, qint64(4)); // as stored, whatever it is
        // The total is 1 although the index is 4, so the index may lie beyond the total here.
        QCOMPARE(info->totalSteps, qint64(1));
        QCOMPARE(info->startTime, at(0));
        QCOMPARE(info->endTime, at(120));
    }
}

void StepSelectionTest::progress_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("now");
    QTest::addColumn<double>("expected");
    QTest::newRow("at the start") << 0.0 << 120.0 << 0.0 << 0.0;
    QTest::newRow("before the start") << 0.0 << 120.0 << -5.0 << 0.0;
    QTest::newRow("half-way") << 0.0 << 120.0 << 60.0 << 0.5;
    QTest::newRow("at the end") << 0.0 << 120.0 << 120.0 << 1.0;
    QTest::newRow("after the end") << 0.0 << 120.0 << 500.0 << 1.0;
    // A window without length cannot be divided by, so its end decides: 0 before it, 1 from it on.
    QTest::newRow("empty window, before") << 60.0 << 60.0 << 59.0 << 0.0;
    QTest::newRow("empty window, at it") << 60.0 << 60.0 << 60.0 << 1.0;
    // A reversed window follows its end too. The plain quotient would give (30 - 90) / (60 - 90) =
    // 2 here and 0.5 at 75, where 0 and 1 are expected.
    QTest::newRow("reversed window, before its end") << 90.0 << 60.0 << 30.0 << 0.0;
    QTest::newRow("reversed window, inside") << 90.0 << 60.0 << 75.0 << 1.0;
}

void StepSelectionTest::progress()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, now);
    QFETCH(double, expected);
    const DynamicStepInfo info{QStringLiteral("x"), at(start), at(end), 0, 1};
    // QCOMPARE allows doubles a small relative difference, which leaves no room around 0.0: those
    // rows need an exact zero.
    QCOMPARE(info.progressAt(at(now)), expected);
}

// The info is const and built once, yet its progress follows the clock, so the fraction is worked
// out at each call: 25 of 100 s gives 0.25.
void StepSelectionTest::progressReadsTheClock()
{
    FakeClock clock(at(0));
    const DynamicStepInfo info{QStringLiteral("x"), at(0), at(100), 0, 1};
    QCOMPARE(info.progress(), 0.0);
    clock.set(at(25));
    QCOMPARE(info.progress(), 0.25);
    clock.set(at(100));
    QCOMPARE(info.progress(), 1.0);
}

// This main creates a QCoreApplication, so the test needs no display. The moc file is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(StepSelectionTest)
#include "test_step_selection.moc"
