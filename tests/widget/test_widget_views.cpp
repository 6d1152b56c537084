// What the Live Activity views show for a content at a time: the lock screen's status, step
// row and bar; the expanded island's title, counter, ring and buttons; the compact and
// minimal presentations; and the countdown texts.

#include "ios/VorloWidget/dynamic_island_views.h"
#include "ios/VorloWidget/lock_screen_view.h"
#include "ios/VorloWidget/vorlo_activity_widget.h"
#include "ios/VorloWidget/widget_style.h"

#include "platform/base/clock.h"

#include <QImage>
#include <QtTest>

using namespace vorlo::widget;
using vorlo::platform::FakeClock;
using Status = LockScreenView::StatusKind;
using Bar = LockScreenView::BarKind;

// Lets ContentState be a test data column and be fetched by QFETCH. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(vorlo::widget::ContentState)

namespace {

// Every time in these tests is an offset in seconds from this instant, so expected values do not
// depend on the real clock.
const QDateTime kT0 = QDateTime::fromMSecsSinceEpoch(1734516000000);
const VorloActivityAttributes kAttributes{QStringLiteral("Write the report"), 30};

QDateTime at(qint64 secs) { return kT0.addSecs(secs); }

// Steps of the given lengths back to back from kT0, stored index as given.
ContentState scheduled(const std::vector<qint64> &durations, qint64 index)
{
    ContentState s;
    // Differs from the "step N" titles, so a view that shows this text instead of the schedule's
    // is caught.
    s.currentStep = QStringLiteral("stored title");
    // No scheduled row expects 0.4, so a bar or ring that wrongly falls back to the stored
    // progress shows up.
    s.progress = 0.4;
    std::vector<StepInfo> steps;
    QDateTime end = kT0;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        // Each step starts where the one before it ended. Durations {60, 0, 60} give the ends 60,
        // 60 and 120, so a skipped step has an empty window.
        end = end.addSecs(durations[i]);
        steps.push_back(StepInfo{QStringLiteral("step %1").arg(i), durations[i], end});
    }
    s.steps = steps;
    // Stored unclamped: rows pass -1 or the number of steps to test an index that names no step.
    s.currentStepIndex = index;
    return s;
}

// A state without steps. An instant passed as nullopt stays unset, which the views treat
// differently from one that has passed.
ContentState unscheduled(std::optional<qint64> startSecs, std::optional<qint64> endSecs, double progress = 0.4)
{
    ContentState s;
    s.currentStep = QStringLiteral("Starting...");
    s.progress = progress;
    if (startSecs)
        s.startTime = at(*startSecs);
    if (endSecs)
        s.endTime = at(*endSecs);
    return s;
}

} // namespace

// The tests build the views directly and read their accessors; where something is painted, the
// pixels are not compared.
class WidgetViewsTest : public QObject {
    Q_OBJECT
private slots:
    void timerTexts_data();
    void timerTexts();
    void lockScreen_data();
    void lockScreen();
    void lockScreenIdentities();
    void expandedCenter_data();
    void expandedCenter();
    void ringsAndBottom_data();
    void ringsAndBottom();
    void compactTrailing_data();
    void compactTrailing();
    void expandedButtonsRunIntentsOrOpenTheApp();
};

void WidgetViewsTest::timerTexts_data()
{
    QTest::addColumn<qint64>("rangeSecs");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("90 s") << qint64(90) << qint64(0) << "1:30";
    QTest::newRow("3 min") << qint64(180) << qint64(0) << "3:00";
    // Half a second is left, and it reads 0:01: the remainder is rounded up, so 0:00 appears no
    // sooner than the end itself.
    QTest::newRow("a part of a second left") << qint64(90) << qint64(89500) << "0:01";
    QTest::newRow("ended") << qint64(90) << qint64(90000) << "0:00";
    // Five seconds past the end the text stays at 0:00 and does not go negative.
    QTest::newRow("past the end") << qint64(90) << qint64(95000) << "0:00";
    QTest::newRow("an hour and five") << qint64(3900) << qint64(0) << "1:05:00";
    // The hours field appears from 3600 seconds on; one second less still reads 59:59.
    QTest::newRow("exactly an hour") << qint64(3600) << qint64(0) << "1:00:00";
    QTest::newRow("just under an hour") << qint64(3599) << qint64(0) << "59:59";
}

void WidgetViewsTest::timerTexts()
{
    QFETCH(qint64, rangeSecs);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    QCOMPARE(style::timerText(kT0, kT0.addSecs(rangeSecs), kT0.addMSecs(elapsedMs)), text);
}

void WidgetViewsTest::lockScreen_data()
{
    QTest::addColumn<ContentState>("state");
    QTest::addColumn<qint64>("when");
    QTest::addColumn<int>("status");
    // Compared in countdown rows alone; the other rows hold 0 as a filler.
    QTest::addColumn<qint64>("statusEndSecs"); // for a countdown
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("badge"); // empty: none
    QTest::addColumn<int>("bar");
    QTest::addColumn<double>("barAtWhen");

    // 15 of the first step's 60 seconds have gone, hence 0.25, and the countdown aims at that
    // step's end, not the task's.
    QTest::newRow("running step 0 of 3") << scheduled({60, 60, 60}, 0) << qint64(15) << int(Status::Countdown)
                                         << qint64(60) << "step 0"
                                         << "1/3" << int(Bar::Timer) << 0.25;
    // A window excludes its end, so at 180 the last step is already over. The check mark and full
    // bar appear, but title and badge keep to the stored index 1.
    QTest::newRow("all done, stored index names a step")
        << scheduled({60, 60, 60}, 1) << qint64(180) << int(Status::Check) << qint64(0) << "step 1"
        << "2/3" << int(Bar::Full) << 1.0;
    // Index 3 names no step and no window holds 180, so the last step is shown: "step 2" and 3/3.
    QTest::newRow("all done, stored index past the end")
        << scheduled({60, 60, 60}, 3) << qint64(180) << int(Status::Check) << qint64(0) << "step 2"
        << "3/3" << int(Bar::Full) << 1.0;
    // At 100 the clock is inside step 1 (60 to 120), yet a valid stored index wins. The ended step
    // shows neither countdown nor check mark, and its bar stops at 1.0.
    QTest::newRow("stored step ended, app not moved on")
        << scheduled({60, 60, 60}, 0) << qint64(100) << int(Status::Nothing) << qint64(0) << "step 0"
        << "1/3" << int(Bar::Timer) << 1.0;
    QTest::newRow("one step: no badge") << scheduled({60}, 0) << qint64(30) << int(Status::Countdown) << qint64(60)
                                        << "step 0"
                                        << "" << int(Bar::Timer) << 0.5;
    QTest::newRow("two steps, second") << scheduled({60, 60}, 1) << qint64(90) << int(Status::Countdown) << qint64(120)
                                       << "step 1"
                                       << "2/2" << int(Bar::Timer) << 0.5;
    // Index -1 leaves the choice to the clock. At 60, step 0 has ended and step 1 runs from 60 to
    // 60, so step 2 is picked at fraction 0. The badge still counts the skipped step.
    QTest::newRow("skipped step is never shown by the clock")
        << scheduled({60, 0, 60}, -1) << qint64(60) << int(Status::Countdown) << qint64(120) << "step 2"
        << "3/3" << int(Bar::Timer) << 0.0;
    // Without steps the bar takes the stored progress, even though start and end would allow a
    // fraction of the time.
    QTest::newRow("no schedule, end ahead")
        << unscheduled(0, 180) << qint64(0) << int(Status::Countdown) << qint64(180) << "Starting..."
        << "" << int(Bar::Value) << 0.4;
    // Passing the end changes the status to the check mark but leaves the bar at the stored 0.4.
    QTest::newRow("no schedule, end passed")
        << unscheduled(0, 180) << qint64(180) << int(Status::Check) << qint64(0) << "Starting..."
        << "" << int(Bar::Value) << 0.4;
    // The stored progress of 1.7 is clamped to a full bar.
    QTest::newRow("no schedule, no end") << unscheduled(0, std::nullopt, 1.7) << qint64(0) << int(Status::Check)
                                         << qint64(0) << "Starting..."
                                         << "" << int(Bar::Value) << 1.0;
    // Here steps is set but holds nothing, which is not the same value as unset steps; both must
    // lead to the same display.
    ContentState empty = unscheduled(0, 60);
    empty.steps = std::vector<StepInfo>{};
    QTest::newRow("empty schedule counts as none")
        << empty << qint64(10) << int(Status::Countdown) << qint64(60) << "Starting..."
        << "" << int(Bar::Value) << 0.4;
}

void WidgetViewsTest::lockScreen()
{
    QFETCH(ContentState, state);
    QFETCH(qint64, when);
    QFETCH(int, status);
    QFETCH(qint64, statusEndSecs);
    QFETCH(QString, title);
    QFETCH(QString, badge);
    QFETCH(int, bar);
    QFETCH(double, barAtWhen);
    const LockScreenView v(kAttributes, state, at(when));
    QCOMPARE(int(v.status().kind), status);
    if (status == int(Status::Countdown))
        QCOMPARE(v.status().end, at(statusEndSecs));
    QCOMPARE(v.stepTitle(), title);
    // A missing badge becomes an empty string, matching the empty column that stands for none.
    QCOMPARE(v.badge().value_or(QString()), badge);
    QCOMPARE(int(v.bar().kind), bar);
    // QCOMPARE allows doubles a small relative error; against an expected 0.0 the value has to be
    // zero.
    QCOMPARE(v.bar().fractionAt(at(when)), barAtWhen);
    QCOMPARE(LockScreenView::footerText(), QStringLiteral("点击打开应用"));

    // It draws without fault, its height fits its rows.
    QImage img(400, 300, QImage::Format_ARGB32);
    QPainter p(&img);
    // Nothing is checked after this call; it has to run through for each state, including those
    // without steps or end.
    v.paint(p, QRectF(0, 0, LockScreenView::kWidth, v.heightFor(LockScreenView::kWidth)), at(when));
}

void WidgetViewsTest::lockScreenIdentities()
{
    // At 70 the stored index and the clock agree on step 1, so each identity ends in that index.
    const LockScreenView v(kAttributes, scheduled({60, 60, 60}, 1), at(70));
    QCOMPARE(v.status().identity, QStringLiteral("header-timer-1"));
    QCOMPARE(v.stepTitleIdentity(), QStringLiteral("step-title-1"));
    QCOMPARE(v.bar().identity, QStringLiteral("progress-1"));
    // Without a schedule there is no step index to build on, and the status and title identities
    // are empty.
    const LockScreenView none(kAttributes, unscheduled(0, 60), at(10));
    QCOMPARE(none.status().identity, QString());
    QCOMPARE(none.stepTitleIdentity(), QString());
}

void WidgetViewsTest::expandedCenter_data()
{
    QTest::addColumn<ContentState>("state");
    QTest::addColumn<qint64>("when");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("position");  // empty: none
    QTest::addColumn<QString>("countdown"); // empty: none

    // Step 0 ends at 120 and 30 seconds have gone, which leaves 90, shown as 1:30. A single step
    // gets no position text.
    QTest::newRow("exactly one step") << scheduled({120}, 0) << qint64(30) << "step 0"
                                      << ""
                                      << "1:30";
    ContentState two = scheduled({120, 60}, 0);
    QTest::newRow("two steps, 90 s left") << two << qint64(30) << "step 0"
                                          << "1/2"
                                          << "1:30";
    // The stored step ended at 60. The title and position stay with it, and the countdown
    // disappears instead of moving to step 1.
    QTest::newRow("stored step's window passed") << scheduled({60, 60, 60}, 0) << qint64(100) << "step 0"
                                                 << "1/3"
                                                 << "";
    // Index 3 is out of range, so the clock decides: 70 lies in step 1, which ends at 120, leaving
    // 50 seconds.
    QTest::newRow("stored index = n, inside step 1") << scheduled({60, 60, 60}, 3) << qint64(70) << "step 1"
                                                     << "2/3"
                                                     << "0:50";
    // Neither the index nor the clock names a step, so the last one is shown, without a countdown.
    QTest::newRow("every window passed, index outside") << scheduled({60, 60}, 2) << qint64(500) << "step 1"
                                                        << "2/2"
                                                        << "";
    QTest::newRow("no steps, 3 min left") << unscheduled(0, 180) << qint64(0) << "Starting..."
                                          << ""
                                          << "3:00";
    QTest::newRow("no steps, no end") << unscheduled(0, std::nullopt) << qint64(0) << "Starting..."
                                      << ""
                                      << "";
    QTest::newRow("over an hour left") << scheduled({3900}, 0) << qint64(0) << "step 0"
                                       << ""
                                       << "1:05:00";
}

void WidgetViewsTest::expandedCenter()
{
    QFETCH(ContentState, state);
    QFETCH(qint64, when);
    QFETCH(QString, title);
    QFETCH(QString, position);
    QFETCH(QString, countdown);
    FakeClock clock(at(when));
    const DynamicCenterView v(state, at(when));
    QCOMPARE(v.title().text(), title);
    QCOMPARE(v.counter().positionText().value_or(QString()), position);
    const auto end = v.counter().countdownEnd();
    // The view gives an end instant, not text. Taking the same moment as start and now yields the
    // time left, so an end at 120 seen at 70 reads 0:50.
    QCOMPARE(end ? style::timerText(at(when), *end, at(when)) : QString(), countdown);
}

void WidgetViewsTest::ringsAndBottom_data()
{
    QTest::addColumn<ContentState>("state");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<double>("ring");        // expanded leading and minimal, clamped
    // The compact ring hands on the stored progress unclamped, so it differs from the ring column
    // when progress lies outside 0 to 1.
    QTest::addColumn<double>("compactRing"); // as it comes
    QTest::addColumn<bool>("lastStep");      // the bottom row offers the link
    QTest::addColumn<double>("fallbackBar");

    QTest::newRow("half-way through step 0 of 2") << scheduled({60, 60}, 0) << qint64(30) << 0.5 << 0.5 << false << 0.5;
    // The ring stays full for the stored step. Following the clock into step 1 would give 40/60
    // instead.
    QTest::newRow("stored step's window passed, not last")
        << scheduled({60, 60, 60}, 0) << qint64(100) << 1.0 << 1.0 << false << 1.0;
    QTest::newRow("on the last step") << scheduled({60, 60}, 1) << qint64(90) << 0.5 << 0.5 << true << 0.5;
    // Index 3 is out of range, but the clock's choice, step 1 of three, is not the last, so no
    // link is offered.
    QTest::newRow("index = n, the clock picks step 1")
        << scheduled({60, 60, 60}, 3) << qint64(90) << 0.5 << 0.5 << false << 0.5;
    // With every window over, the last step counts as current: full rings and the link.
    QTest::newRow("index = n, every window passed")
        << scheduled({60, 60}, 2) << qint64(500) << 1.0 << 1.0 << true << 1.0;
    // 60 of 120 seconds give 0.5, so with both instants known the time wins over the stored 0.4. A
    // state without steps counts as being on its last step.
    QTest::newRow("no steps, both instants") << unscheduled(0, 120) << qint64(60) << 0.5 << 0.5 << true << 0.5;
    // An end alone gives no fraction of time, so the stored progress is used.
    QTest::newRow("no steps, no start: progress")
        << unscheduled(std::nullopt, 120, 0.3) << qint64(60) << 0.3 << 0.3 << true << 0.3;
    QTest::newRow("progress below 0") << unscheduled(std::nullopt, std::nullopt, -0.5) << qint64(0) << 0.0 << -0.5
                                      << true << 0.0;
    QTest::newRow("progress above 1") << unscheduled(std::nullopt, std::nullopt, 1.7) << qint64(0) << 1.0 << 1.7 << true
                                      << 1.0;
}

void WidgetViewsTest::ringsAndBottom()
{
    QFETCH(ContentState, state);
    QFETCH(qint64, now);
    QFETCH(double, ring);
    QFETCH(double, compactRing);
    QFETCH(bool, lastStep);
    QFETCH(double, fallbackBar);
    // The minimal, compact and bottom views below get no time argument, yet their results depend
    // on the time. The clock object must therefore exist, set to the row's instant, before they
    // are built.
    FakeClock clock(at(now));
    QCOMPARE(DynamicLeadingView(state, at(now)).ring().progress(), ring);
    QCOMPARE(DynamicMinimalView(state).ring().progress(), ring);
    QCOMPARE(DynamicCompactLeadingView(state).progress(), compactRing);
    QCOMPARE(StepActionRow(state).isLastStep(), lastStep);
    QCOMPARE(DynamicBottomFallbackView(state).fractionAt(at(now)), fallbackBar);
}

void WidgetViewsTest::compactTrailing_data()
{
    QTest::addColumn<ContentState>("state");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("countdown"); // empty: the check mark

    QTest::newRow("every window passed") << scheduled({60, 60}, 1) << qint64(120) << "";
    // Step 1 is running at 100, but the stored step 0 is over, so no countdown is shown for
    // either.
    QTest::newRow("stored step ended, later steps remain") << scheduled({60, 60, 60}, 0) << qint64(100) << "";
    QTest::newRow("stored step running") << scheduled({60, 60}, 0) << qint64(20) << "0:40";
    // Index -1 names no step; 130 lies in step 2, which ends at 180, leaving 50 seconds.
    QTest::newRow("index outside, a window holds now") << scheduled({60, 60, 60}, -1) << qint64(130) << "0:50";
    QTest::newRow("no steps, 2 min left") << unscheduled(0, 120) << qint64(0) << "2:00";
    // Without steps the compact countdown needs both instants; an end alone is not enough.
    QTest::newRow("no steps, no start") << unscheduled(std::nullopt, 120) << qint64(0) << "";
    QTest::newRow("no steps, no end") << unscheduled(0, std::nullopt) << qint64(0) << "";
    QTest::newRow("over an hour left") << scheduled({3700}, 0) << qint64(0) << "1:01:40";
}

void WidgetViewsTest::compactTrailing()
{
    QFETCH(ContentState, state);
    QFETCH(qint64, now);
    QFETCH(QString, countdown);
    FakeClock clock(at(now));
    const DynamicCompactTrailingView v(state);
    const auto end = v.countdownEnd();
    // An end that had passed would read 0:00, so the rows with an empty text require that the view
    // returns no end at all.
    QCOMPARE(end ? style::timerText(at(now), *end, at(now)) : QString(), countdown);
}

void WidgetViewsTest::expandedButtonsRunIntentsOrOpenTheApp()
{
    FakeClock clock(at(10));
    QImage img(400, 200, QImage::Format_ARGB32);
    QPainter p(&img);
    const QRectF r(QPointF(0, 0),
                   VorloActivityWidget::size(VorloActivityWidget::Presentation::Expanded, kAttributes,
                                             scheduled({60, 60}, 0), at(10)));

    // The version is static state shared by the whole process, so the value found here is put back
    // at the end of the test.
    const int saved = VorloActivityWidget::systemMajorVersion();
    VorloActivityWidget::setSystemMajorVersion(17);
    // Painting also returns the tappable areas, and the checks below rely on their order: cancel
    // first, then the second button.
    auto hits = VorloActivityWidget::paintExpanded(p, r, scheduled({60, 60}, 0), at(10), at(10));
    QCOMPARE(hits.size(), std::size_t(2));
    QCOMPARE(hits[0].action, IslandHit::Action::CancelTask);
    QCOMPARE(hits[1].action, IslandHit::Action::CompleteStep);
    QVERIFY(hits[0].rect.right() < hits[1].rect.left()); // cancel leading, complete trailing

    // At 10 seconds the clock is still in step 0, but the stored index 1 is the last of two steps.
    // The second button therefore becomes a link to the app instead of the intent.
    hits = VorloActivityWidget::paintExpanded(p, r, scheduled({60, 60}, 1), at(10), at(10));
    QCOMPARE(hits[1].action, IslandHit::Action::OpenUrl);
    QCOMPARE(hits[1].url, QUrl(QStringLiteral("vorlo://complete")));

    // Before iOS 17 the bottom has no buttons.
    VorloActivityWidget::setSystemMajorVersion(16);
    QVERIFY(VorloActivityWidget::paintExpanded(p, r, scheduled({60, 60}, 0), at(10), at(10)).empty());
    VorloActivityWidget::setSystemMajorVersion(saved);
}

QTEST_MAIN(WidgetViewsTest)
#include "test_widget_views.moc"
