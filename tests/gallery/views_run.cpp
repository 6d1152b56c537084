// The run screen in each of its states, with the island imitation over it.

#include "gallery/gallery.h"

#include "app/data/models/achievement.h"
#include "app/data/services/notification_service.h"
#include "app/ui/kit/achievement_toast.h"
#include "app/ui/kit/dynamic_island_simulation.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/task/task_detail_parts.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "support/standin_server.h"

#include <QPushButton>
#include <QTest>

using namespace vorlo;
using vorlo::gallery::Scene;

namespace {

// Builds the same task in either language: four steps of 5, 10, 15 and 5 minutes, which add up to
// the 35 minutes given to the task. The views below count on that total, so a changed step length
// means changing their clock sums too.
Task runTask(const Scene &s)
{
    const bool zh = s.language() == QLatin1String("zh");
    // Step ids run from g0 to g3 in both languages; only the titles differ.
    auto step = [](int i, const QString &title, int minutes) {
        return SubTask(QStringLiteral("g%1").arg(i), title, std::chrono::minutes(minutes));
    };
    QList<SubTask> steps = zh
        ? QList<SubTask>{step(0, QStringLiteral("整理桌面上的文件"), 5),
                         step(1, QStringLiteral("列出报告的三个要点"), 10),
                         step(2, QStringLiteral("写出第一段，不求完美，先写下来再说"), 15),
                         step(3, QStringLiteral("通读一遍并发送"), 5)}
        : QList<SubTask>{step(0, QStringLiteral("Clear the desk"), 5),
                         step(1, QStringLiteral("List the report's three points"), 10),
                         step(2, QStringLiteral("Write the first paragraph, rough is fine, just get it down"), 15),
                         step(3, QStringLiteral("Read it through and send it"), 5)};
    return Task(QStringLiteral("gallery-run"),
                zh ? QStringLiteral("写季度报告") : QStringLiteral("Write the quarterly report"),
                std::chrono::minutes(35), Scene::defaultNow(), steps);
}

// The run screen with the island over it; step 0 ticked off, two minutes into step 1.
TaskDetailScreen *running(Scene &s)
{
    auto *island = new DynamicIslandSimulation(s.container());
    s.shell()->setIslandWidget(island);
    // One task object goes to both the task list and the run screen, so the two agree on its id
    // and steps.
    const Task t = runTask(s);
    s.setTasks({t});
    s.setRoot(new MainScreen(s.container()));
    auto *run = new TaskDetailScreen(s.container(), t);
    s.navigator()->push(run);
    Scene::settle();
    // The clock is moved by hand: 40 seconds, step 0 ticked off, then 125 more. The screen is now
    // 165 seconds in, 125 of them in step 1, and the tick makes it take up the new time.
    s.clock().advanceSecs(40);
    run->toggleStep(0);
    s.clock().advanceSecs(125);
    run->tick();
    Scene::settle();
    return run;
}

// Moves on by the task's full 35 minutes. Whatever had already passed lies beyond the end, so
// after running() the clock stands 165 seconds over and the tick finds the time used up.
void timedOut(Scene &s, TaskDetailScreen *run)
{
    s.clock().advanceSecs(qint64(35) * 60);
    run->tick();
    Scene::settle();
}

// Looks only in the topmost widget, so a button of the same name on a page beneath is not pressed.
// If there is no such button nothing happens, and the view shows the state before the click.
// Settling afterwards lets a sheet opened by the click become the top one for the next call.
void click(Scene &s, const char *name)
{
    if (auto *b = s.navigator()->topWidget()->findChild<QPushButton *>(QString::fromLatin1(name)))
        b->click();
    Scene::settle();
}

} // namespace

VORLO_GALLERY_VIEW_SIZES(run_screen_running, (QList<QSize>{{1000, 700}}), [](Scene &s) { running(s); });

VORLO_GALLERY_VIEW(run_screen_low_time, [](Scene &s) {
    auto *run = running(s);
    // Leaves 4:30 on the count: 2100 seconds less the 165 already gone, less 240 and 30, is a step
    // of 1665, which puts the clock at 1830 of 2100.
    s.clock().advanceSecs(35 * 60 - 165 - 4 * 60 - 30);
    run->tick();
});

VORLO_GALLERY_VIEW(run_screen_all_done, [](Scene &s) {
    // Starts at step 1 because running() has already toggled step 0; a second toggle would undo
    // it.
    auto *run = running(s);
    for (int i = 1; i < 4; ++i)
        run->toggleStep(i);
});

VORLO_GALLERY_VIEW(run_screen_timeout_dialog, [](Scene &s) { timedOut(s, running(s)); });

VORLO_GALLERY_VIEW(run_screen_overtime, [](Scene &s) {
    auto *run = running(s);
    timedOut(s, run);
    click(s, "timeoutKeepGoing");
    // The clock ends 230 seconds past the planned 35 minutes: 165 from the overshoot and 65 after
    // the choice to keep going.
    s.clock().advanceSecs(65);
    run->tick();
});

VORLO_GALLERY_VIEW(run_screen_encouragement, [](Scene &s) {
    timedOut(s, running(s));
    click(s, "timeoutNo");
});

VORLO_GALLERY_VIEW(run_screen_abort_sheet, [](Scene &s) {
    running(s);
    click(s, "abortMission");
});

VORLO_GALLERY_VIEW(run_screen_reschedule_sheet, [](Scene &s) {
    running(s);
    click(s, "abortMission");
    // This button is on the sheet that the first click opened, so the order of the two clicks
    // matters.
    click(s, "abortReschedule");
});

VORLO_GALLERY_VIEW(run_screen_achievement_toast, [](Scene &s) {
    s.setRoot(new MainScreen(s.container()));
    showAchievementToast(Achievement(QStringLiteral("first_step"), QStringLiteral("Start"), QString(),
                                     QStringLiteral("🏆"), AchievementType::FirstStep, 1, 1, true),
                         s.language());
});

VORLO_GALLERY_VIEW(run_screen_achievement_toast_image_loading, [](Scene &s) {
    s.setRoot(new MainScreen(s.container()));
    // A local server that never answers: the badge is still loading however long the run
    // takes (a name that cannot be looked up fails sooner or later, by the resolver's time).
    static testing::StandInServer *stalled = [] {
        // The initializer runs on the first drawing only; later ones reuse the same server and its
        // port.
        auto *server = new testing::StandInServer; // lives for the gallery's run
        server->listen();
        server->addRoute("GET", QStringLiteral("/badges/*"),
                         [](const testing::HttpRequest &, testing::HttpResponder r) { r.stall(); });
        return server;
    }();
    // An achievement without a title of its own in the table, its badge still loading.
    showAchievementToast(Achievement(QStringLiteral("custom_one"),
                                     QStringLiteral("Ten in a row, a very long achievement title"), QString(),
                                     stalled->url(QStringLiteral("/badges/ten.png")),
                                     AchievementType::TotalTasksCompleted, 10, 10, true),
                         s.language());
});

VORLO_GALLERY_VIEW(island_compact, [](Scene &s) { running(s); });

VORLO_GALLERY_VIEW(island_expanded, [](Scene &s) {
    running(s);
    // The cast gives null for any other widget. It holds here because running() has just put a
    // DynamicIslandSimulation in the shell.
    auto *island = qobject_cast<DynamicIslandSimulation *>(s.shell()->islandWidget());
    island->toggleExpanded();
});
// A task without steps: an empty list, the complete button enabled at once.
VORLO_GALLERY_VIEW(run_screen_no_steps, [](Scene &s) {
    s.shell()->setIslandWidget(new DynamicIslandSimulation(s.container()));
    const bool zh = s.language() == QLatin1String("zh");
    const Task t(QStringLiteral("gallery-bare"), zh ? QStringLiteral("给花浇水") : QStringLiteral("Water the plants"),
                 std::chrono::minutes(10), Scene::defaultNow(), {});
    // The clock is left alone here, so the screen is drawn as it opens.
    s.setTasks({t});
    s.setRoot(new MainScreen(s.container()));
    s.navigator()->push(new TaskDetailScreen(s.container(), t));
    Scene::settle();
});
