// The live window of VorloWidget: it follows the activity store without polling, its island
// buttons run the intents in this process and the last-step link hands vorlo://complete to
// the host program, and the home widget reloads when App asks and every 15 minutes.

#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "ios/VorloWidget/vorlo_widget_window.h"

#include "platform/base/activity_kit.h"
#include "platform/base/clock.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/home_widget.h"

#include "platform/base/accessibility.h"
#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

using namespace vorlo::widget;
using vorlo::platform::Activity;
using vorlo::platform::ActivityStore;
using vorlo::platform::PreferencesStore;

namespace {

ContentState twoSteps(const QDateTime &start)
{
    ContentState s;
    s.currentStep = QStringLiteral("Outline");
    s.steps = std::vector<StepInfo>{{QStringLiteral("Outline"), 300, start.addSecs(300)},
                                    {QStringLiteral("Draft"), 600, start.addSecs(900)}};
    s.startTime = start;
    s.endTime = start.addSecs(300);
    return s;
}

const IslandHit *hitFor(const VorloWidgetWindow &w, IslandHit::Action a)
{
    for (const auto &h : w.islandHits())
        if (h.action == a)
            return &h;
    return nullptr;
}

} // namespace

class WidgetWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void followsTheStoreAndRunsTheIntents();
    void lastStepLinkOpensTheApp();
    void homeWidgetReloads();
    void motionCurves_data();
    void motionCurves();
    void stepChangeFadesAndRingsMove();
    void idleWindowSleeps();
    void timePassingDrawsOneFrame();
    void screenReaderRunsTheIntents();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void WidgetWindowTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("VORLO_GROUP_DIR", dir_->filePath(QStringLiteral("groups")).toUtf8());
}

void WidgetWindowTest::cleanup()
{
    vorlo::platform::setOpenUrlHandler({});
    qunsetenv("VORLO_HOST_PROGRAM");
    dir_.reset();
}

void WidgetWindowTest::followsTheStoreAndRunsTheIntents()
{
    VorloWidgetWindow window;
    QVERIFY(!window.shownContent());
    window.grab();
    QVERIFY(window.islandHits().empty());

    // The host starts an activity in another connection (another process, in real life).
    auto store = ActivityStore::openGroup(kAppGroupId);
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("Report"), 15},
                                               {twoSteps(QDateTime::currentDateTime()), std::nullopt, 100});
    QTRY_VERIFY(window.shownContent().has_value());
    window.grab().save(dir_->filePath(QStringLiteral("window.png")));

    const IslandHit *complete = hitFor(window, IslandHit::Action::CompleteStep);
    QVERIFY(complete);
    QVERIFY(window.tapAt(complete->rect.center()));
    QCOMPARE(window.shownContent()->currentStepIndex, qint64(1));
    QCOMPARE(PreferencesStore::openGroup(kAppGroupId)->getString(kPendingActionKey),
             std::optional(QStringLiteral("complete")));

    window.grab();
    const IslandHit *cancel = hitFor(window, IslandHit::Action::CancelTask);
    QVERIFY(cancel);
    QVERIFY(window.tapAt(cancel->rect.center()));
    QVERIFY(!window.shownContent());
    QCOMPARE(Activity<VorloActivityAttributes>::activities(*store).size(), std::size_t(0));
    QVERIFY(!window.tapAt(QPointF(1, 1)));
}

// The painted island buttons through the accessibility interface: disabled with nothing
// running, then pressed as a screen reader presses them.
void WidgetWindowTest::screenReaderRunsTheIntents()
{
    VorloWidgetWindow window;
    window.grab();
    auto control = [&](const char *name) {
        for (QWidget *w : window.findChildren<QWidget *>())
            if (w->accessibleName() == QLatin1String(name))
                return w;
        return static_cast<QWidget *>(nullptr);
    };
    QWidget *complete = control("Complete step");
    QWidget *cancel = control("Cancel task");
    QVERIFY(complete && cancel);
    QVERIFY(!complete->isEnabled());
    QVERIFY(vorlo::platform::unnamedControls(&window).isEmpty());

    auto store = ActivityStore::openGroup(kAppGroupId);
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("Report"), 15},
                                               {twoSteps(QDateTime::currentDateTime()), std::nullopt, 100});
    QTRY_VERIFY(window.shownContent().has_value());
    window.grab();
    QVERIFY(complete->isEnabled());
    QCOMPARE(window.accessibleDescription(), QStringLiteral("Outline"));
    QVERIFY2(vorlo::platform::doAccessibleAction(complete, QStringLiteral("Press")),
             qPrintable(vorlo::platform::accessibleActions(complete).join(", ")));
    QCOMPARE(window.shownContent()->currentStepIndex, qint64(1));
    window.grab();
    QVERIFY(vorlo::platform::doAccessibleAction(cancel, QStringLiteral("Press")));
    QVERIFY(!window.shownContent());
    window.grab();
    QVERIFY(!cancel->isEnabled());
}

void WidgetWindowTest::lastStepLinkOpensTheApp()
{
    // The host program receives the link on its command line.
    const QString script = dir_->filePath(QStringLiteral("host.sh"));
    const QString received = dir_->filePath(QStringLiteral("received.txt"));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(received).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("VORLO_HOST_PROGRAM", script.toUtf8());

    auto store = ActivityStore::openGroup(kAppGroupId);
    ContentState last = twoSteps(QDateTime::currentDateTime());
    last.currentStepIndex = 1;
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("Report"), 15}, {last, std::nullopt, 100});
    VorloWidgetWindow window;
    window.grab();
    QVERIFY(!hitFor(window, IslandHit::Action::CompleteStep));
    const IslandHit *link = hitFor(window, IslandHit::Action::OpenUrl);
    QVERIFY(link);
    QVERIFY(window.tapAt(link->rect.center()));
    auto contents = [&] {
        QFile r(received);
        return r.open(QIODevice::ReadOnly) ? r.readAll().trimmed() : QByteArray();
    };
    QTRY_COMPARE(contents(), QByteArray("vorlo://complete"));
    // The link runs no intent.
    QVERIFY(!PreferencesStore::openGroup(kAppGroupId)->contains(kPendingActionKey));
    QCOMPARE(window.shownContent()->currentStepIndex, qint64(1));
}

void WidgetWindowTest::homeWidgetReloads()
{
    VorloWidgetWindow window;
    const int before = window.homeTimeline().fetchCount();
    QCOMPARE(window.homeTimeline().entryAt(QDateTime::currentDateTime())->pendingCount, qint64(0));
    {
        auto &suite = vorlo::platform::HomeWidgetBridge::group(kAppGroupId);
        suite.setInt(QStringLiteral("pending_count"), 2);
        suite.waitForWrites();
    }
    vorlo::platform::HomeWidgetBridge::reloadWidget(kAppGroupId, QStringLiteral("VorloHomeWidget"));
    QTRY_COMPARE(window.homeTimeline().entryAt(QDateTime::currentDateTime())->pendingCount, qint64(2));
    QCOMPARE(window.homeTimeline().fetchCount(), before + 1);

    // Its own refresh: fetched again once 15 minutes have passed.
    vorlo::platform::FakeClock clock(QDateTime::currentDateTime().addSecs(15 * 60 + 1));
    window.tick();
    QCOMPARE(window.homeTimeline().fetchCount(), before + 2);
    window.tick();
    QCOMPARE(window.homeTimeline().fetchCount(), before + 2);
}

void WidgetWindowTest::motionCurves_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<double>("fade"); // eased share of the new step
    QTest::addColumn<double>("ring"); // a ring moving from 0.2 to 0.8
    QTest::newRow("start") << 0 << 0.0 << 0.2;
    QTest::newRow("early") << 50 << 0.13 << 0.3;
    QTest::newRow("half the fade") << 100 << 0.5 << 0.4;
    QTest::newRow("fade done") << 200 << 1.0 << 0.6;
    QTest::newRow("ring done") << 300 << 1.0 << 0.8;
    QTest::newRow("after") << 1000 << 1.0 << 0.8;
}

void WidgetWindowTest::motionCurves()
{
    QFETCH(int, ms);
    QFETCH(double, fade);
    QFETCH(double, ring);
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'760'000'000);
    StepFade f;
    ContentState a;
    a.currentStep = QStringLiteral("a");
    f.show(QStringLiteral("step-0"), a, t0, t0.addSecs(-1));
    QVERIFY(!f.isFading(t0)); // the first state shown comes without a fade
    f.show(QStringLiteral("step-1"), ContentState{}, t0, t0);
    QVERIFY(std::abs(f.fractionAt(t0.addMSecs(ms)) - fade) < 0.02);
    QCOMPARE(f.isFading(t0.addMSecs(ms)), ms < 200);
    if (ms < 200)
        QCOMPARE(f.fromState(t0.addMSecs(ms))->currentStep, QStringLiteral("a"));

    LinearMotion m(kRingMoveMs);
    m.setTarget(0.2, t0.addSecs(-5));
    QCOMPARE(m.valueAt(t0), 0.2); // the first target is taken at once
    m.setTarget(0.8, t0);
    QVERIFY(std::abs(m.valueAt(t0.addMSecs(ms)) - ring) < 1e-9);
    QCOMPARE(m.isMoving(t0.addMSecs(ms)), ms < 300);
    // A new target mid-way starts from where the ring stands.
    if (ms > 0 && ms < 300) {
        m.setTarget(0.0, t0.addMSecs(ms));
        QVERIFY(std::abs(m.valueAt(t0.addMSecs(ms)) - ring) < 1e-9);
    }
}

void WidgetWindowTest::stepChangeFadesAndRingsMove()
{
    const QDateTime start = QDateTime::currentDateTime();
    vorlo::platform::FakeClock clock(start.addSecs(150)); // half-way through the first step
    auto store = ActivityStore::openGroup(kAppGroupId);
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("Report"), 15},
                                               {twoSteps(start), std::nullopt, 100});
    VorloWidgetWindow window;
    const QImage before = window.grab().toImage();
    QVERIFY(!window.isAnimating(clock.now()));

    // Completing the step moves the island and the lock screen to step 2 and the rings from
    // half-full to empty.
    const IslandHit *complete = hitFor(window, IslandHit::Action::CompleteStep);
    QVERIFY(complete);
    QVERIFY(window.tapAt(complete->rect.center()));
    const QImage frame0 = window.grab().toImage();
    QVERIFY(window.isAnimating(clock.now()));
    clock.advanceMSecs(100);
    const QImage frame100 = window.grab().toImage();
    QVERIFY(window.isAnimating(clock.now()));
    clock.advanceMSecs(100);
    const QImage frame200 = window.grab().toImage();
    QVERIFY(window.isAnimating(clock.now())); // the rings take 0.3 s
    clock.advanceMSecs(150);
    const QImage frame350 = window.grab().toImage();
    QVERIFY(!window.isAnimating(clock.now()));
    const QString out = qEnvironmentVariable("VORLO_TEST_FRAMES");
    if (!out.isEmpty()) {
        before.save(out + QStringLiteral("/before.png"));
        frame0.save(out + QStringLiteral("/frame000.png"));
        frame100.save(out + QStringLiteral("/frame100.png"));
        frame200.save(out + QStringLiteral("/frame200.png"));
        frame350.save(out + QStringLiteral("/frame350.png"));
    }
    // The island's title and counter (below the cutout) and its leading ring, in the window.
    const QRect center(94, 96, 231, 40);
    const QRect ring(40, 52, 40, 40);
    // The first frame still shows the old step, the middle one a blend, from 0.2 s the new one;
    // the ring goes on moving until 0.3 s.
    QCOMPARE(frame0.copy(center), before.copy(center));
    QVERIFY(frame100.copy(center) != frame0.copy(center));
    QVERIFY(frame100.copy(center) != frame350.copy(center));
    QCOMPARE(frame200.copy(center), frame350.copy(center));
    QVERIFY(frame0.copy(ring) != frame200.copy(ring));
    QVERIFY(frame200.copy(ring) != frame350.copy(ring));
}

void WidgetWindowTest::idleWindowSleeps()
{
    VorloWidgetWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    // Nothing running: the clock wakes the window only for the home widget's reload.
    QVERIFY(window.nextWakeMs().value_or(0) > 14 * 60 * 1000);
    const int painted = window.paintCount();
    window.tick();
    QCoreApplication::processEvents();
    QCOMPARE(window.paintCount(), painted);

    auto store = ActivityStore::openGroup(kAppGroupId);
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("Report"), 15},
                                               {twoSteps(QDateTime::currentDateTime()), std::nullopt, 100});
    window.refreshActivities();
    QCOMPARE(window.nextWakeMs(), std::optional(1000)); // the countdowns move every second
    QCoreApplication::processEvents();
    QVERIFY(window.paintCount() > painted);
}

// A running activity is drawn once a second for its countdowns; the rings fill with the time
// without a motion, so no burst of frames follows each second. A new content still moves them.
void WidgetWindowTest::timePassingDrawsOneFrame()
{
    const QDateTime start = QDateTime::currentDateTime();
    vorlo::platform::FakeClock clock(start.addSecs(150));
    auto store = ActivityStore::openGroup(kAppGroupId);
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("Report"), 15},
                                               {twoSteps(start), std::nullopt, 100});
    VorloWidgetWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.repaint();
    const QRect ring(40, 52, 40, 40);
    const QImage first = window.grab().toImage().copy(ring);
    for (int second = 0; second < 30; ++second) {
        clock.advanceMSecs(1000);
        window.tick();
        window.repaint();
        QVERIFY(!window.isAnimating(clock.now()));
    }
    QVERIFY(window.grab().toImage().copy(ring) != first); // the ring did fill meanwhile

    const IslandHit *complete = hitFor(window, IslandHit::Action::CompleteStep);
    QVERIFY(complete);
    QVERIFY(window.tapAt(complete->rect.center()));
    window.repaint();
    QVERIFY(window.isAnimating(clock.now()));
}

QTEST_MAIN(WidgetWindowTest)
#include "test_widget_window.moc"
