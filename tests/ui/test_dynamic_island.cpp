// The island imitation: hidden, compact, expanded, and its two buttons acting on an open run.

#include "app/data/providers/task_list_provider.h"
#include "app/data/services/notification_service.h"
#include "app/ui/kit/dynamic_island_simulation.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "platform/base/host_context.h"
#include "support/screen_fixture.h"

#include <QtTest>

using namespace vorlo;
using testing::ScreenFixture;

namespace {

// Each test builds its own World. `bridge` has to stay declared before `f`, because the fixture's
// override list takes it and members are initialised in declaration order. Destruction runs the
// other way, so the fixture goes while the service is still held.
struct World {
    std::shared_ptr<NotificationService> bridge = std::make_shared<NotificationService>();
    ScreenFixture f{
        ScreenFixture::defaultNow(), QSize{390, 844}, {notificationServiceProvider.overrideWithValue(bridge)}};
    DynamicIslandSimulation *island;
    QList<IslandAction> actions;
    platform::StreamSubscription sub;
    World()
    {
        platform::setCurrentHostPlatform(platform::HostPlatform::Linux);
        f.setRoot(new QWidget);
        island = new DynamicIslandSimulation(f.container());
        f.shell()->setIslandWidget(island);
        sub = bridge->actionStream().listen([this](IslandAction a) { actions.append(a); });
        ScreenFixture::settle();
    }
    // The listener captures `this` and appends to `actions`, so it is cancelled before any member
    // is destroyed.
    ~World() { sub.cancel(); }
    // The widget is 24 wider and 20 taller than the drawn pill, and this takes that margin off: an
    // expanded widget of 304 x 100 gives 280 x 80. Hidden gives 0 x 0, never a negative size.
    QSize pill() const { return island->isIslandVisible() ? island->size() - QSize(24, 20) : QSize(0, 0); }
    void tap()
    {
        // Twelve pixels below the top edge, in the middle, is a point that toggles the island both
        // ways, so one helper serves to expand and to collapse it. Move it lower and it may land
        // on a button of the expanded pill.
        QTest::mouseClick(island, Qt::LeftButton, {}, QPoint(island->width() / 2, 12));
        ScreenFixture::settle();
    }
};

// The two steps add up to the ten-minute budget. `followsARun` counts on the five minutes of the
// first step, and the tests compare both titles literally.
Task runTask()
{
    return Task(QStringLiteral("t1"), QStringLiteral("Clean desk"), std::chrono::minutes(10),
                ScreenFixture::defaultNow(),
                {SubTask(QStringLiteral("a"), QStringLiteral("Clear papers"), std::chrono::minutes(5)),
                 SubTask(QStringLiteral("b"), QStringLiteral("Wipe"), std::chrono::minutes(5))});
}

} // namespace

class DynamicIslandTest : public QObject {
    Q_OBJECT
private slots:
    void hiddenWithoutActivity();
    void compactExpandedAndBack();
    void buttonsTriggerActions();
    void endingHidesAndResets();
    void followsARun();
    void leavingTheRunHidesIt();
};

void DynamicIslandTest::hiddenWithoutActivity()
{
    World w;
    QVERIFY(!w.island->isIslandVisible());
    QCOMPARE(w.island->size(), QSize(0, 0));
    // An inactive state while hidden changes nothing drawn.
    w.bridge->endActivity();
    ScreenFixture::settle();
    QVERIFY(!w.island->isIslandVisible());
    QCOMPARE(w.island->size(), QSize(0, 0));
}

void DynamicIslandTest::compactExpandedAndBack()
{
    World w;
    w.bridge->startTaskActivity(runTask(), std::nullopt, ScreenFixture::defaultNow());
    ScreenFixture::settle();
    QVERIFY(w.island->isIslandVisible());
    QCOMPARE(w.pill(), QSize(220, 40));
    QVERIFY(w.island->showsCompactContent());
    // The test passes only the task; the current step shown is the first one in its list.
    QCOMPARE(w.island->activityState()->currentStep, QStringLiteral("Clear papers"));
    // Centred, just below the top.
    QVERIFY(qAbs(w.island->x() + w.island->width() / 2 - w.f.navigator()->width() / 2) <= 1);
    QVERIFY(!w.island->cancelButton()->isVisible());
    w.tap();
    QVERIFY(w.island->isExpanded());
    QCOMPARE(w.pill(), QSize(280, 80));
    QVERIFY(w.island->cancelButton()->isVisible());
    QVERIFY(w.island->completeButton()->isVisible());
    QCOMPARE(w.island->cancelButton()->text(), QStringLiteral("取消"));
    QCOMPARE(w.island->completeButton()->text(), QStringLiteral("完成"));
    w.tap();
    QVERIFY(!w.island->isExpanded());
    QCOMPARE(w.pill(), QSize(220, 40));
}

void DynamicIslandTest::buttonsTriggerActions()
{
    World w;
    w.bridge->startTaskActivity(runTask(), std::nullopt, ScreenFixture::defaultNow());
    ScreenFixture::settle();
    w.tap();
    // Both presses go in without settling between them, so the comparison below checks their order
    // as well as their arrival.
    QTest::mouseClick(w.island->completeButton(), Qt::LeftButton);
    QTest::mouseClick(w.island->cancelButton(), Qt::LeftButton);
    ScreenFixture::settle();
    QCOMPARE(w.actions, (QList<IslandAction>{IslandAction::Complete, IslandAction::Cancel}));
    // A press leaves it expanded: nothing ended the activity.
    QVERIFY(w.island->isExpanded());
}

void DynamicIslandTest::endingHidesAndResets()
{
    World w;
    w.bridge->startTaskActivity(runTask(), std::nullopt, ScreenFixture::defaultNow());
    ScreenFixture::settle();
    // Expanded on purpose before the end, so that there is an expansion to reset.
    w.tap();
    w.bridge->endActivity();
    ScreenFixture::settle();
    QVERIFY(!w.island->isIslandVisible());
    QVERIFY(!w.island->isExpanded());
    QCOMPARE(w.island->size(), QSize(0, 0));
    // The next activity comes in collapsed.
    w.bridge->startTaskActivity(runTask(), std::nullopt, ScreenFixture::defaultNow());
    ScreenFixture::settle();
    QVERIFY(w.island->isIslandVisible());
    QVERIFY(!w.island->isExpanded());
    QCOMPARE(w.pill(), QSize(220, 40));
}

// With a run open: the island shows its step, its complete button moves the run on, its
// cancel ends the run and the island goes.
void DynamicIslandTest::followsARun()
{
    World w;
    w.f.setTasks({runTask()});
    // The screen gets its own copy of the task, with the same id as the stored one. The pointer is
    // a QPointer because the cancel below may delete the screen.
    QPointer<TaskDetailScreen> run = new TaskDetailScreen(w.f.container(), runTask());
    w.f.navigator()->push(run);
    ScreenFixture::settle();
    QCOMPARE(w.island->activityState()->currentStep, QStringLiteral("Clear papers"));
    w.f.clock().advanceSecs(60);
    run->tick();
    // One minute of the five-minute step: 60 / 300 = 0.2. The tick is called by hand, since the
    // fixture's clock moves only when told to.
    QCOMPARE(w.island->activityState()->progress, 0.2);
    w.tap();
    QTest::mouseClick(w.island->completeButton(), Qt::LeftButton);
    ScreenFixture::settle();
    QCOMPARE(run->currentStepIndex(), 1);
    QCOMPARE(w.island->activityState()->currentStep, QStringLiteral("Wipe"));
    QVERIFY(w.island->isExpanded());
    // The island is still expanded after the step change, so its cancel button can be pressed
    // without another tap.
    QTest::mouseClick(w.island->cancelButton(), Qt::LeftButton);
    ScreenFixture::settle();
    QVERIFY(!run || !run->isMounted());
    // Only the root page set by World is left.
    QCOMPARE(w.f.navigator()->depth(), 1);
    QVERIFY(!w.island->isIslandVisible());
    QVERIFY(w.f.container().read(taskListProvider).first().isAbandoned());
}

void DynamicIslandTest::leavingTheRunHidesIt()
{
    World w;
    w.f.setTasks({runTask()});
    w.f.navigator()->push(new TaskDetailScreen(w.f.container(), runTask()));
    ScreenFixture::settle();
    QVERIFY(w.island->isIslandVisible());
    // Leaves without any island action, so the screen's own closing must end the activity.
    w.f.navigator()->popUntilFirst();
    ScreenFixture::settle();
    QVERIFY(!w.island->isIslandVisible());
    // Its buttons would have nothing to act on; the task is as it was.
    QVERIFY(!w.f.container().read(taskListProvider).first().isAbandoned());
}

QTEST_MAIN(DynamicIslandTest)
#include "test_dynamic_island.moc"
