/*
 * Chains two bottom sheets through callbacks: the first sheet's future decides whether the second
 * opens, and the second's save callback stores the task and pushes its screen. Id, title, days and
 * target travel by copy, because the first result is gone by the time the editor saves. The
 * container is captured by reference and must outlive both sheets.
 */
#include "app/ui/screens/create/task_creation_flow.h"

#include "app/data/models/task.h"
#include "app/data/repositories/task_repository.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/screens/create/create_task_modal.h"
#include "app/ui/screens/create/sub_task_editor_sheet.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "platform/base/clock.h"
#include "platform/kit/future_watch.h"

#include <QPointer>

namespace vorlo {

Duration TaskCreationFlow::targetOf(const QList<SubTask> &steps)
{
    // Each step is cut before adding: 90 s and 90 s give 1 + 1 = 2 minutes, where cutting the sum
    // would give 3.
    qint64 minutes = 0;
    for (const auto &s : steps)
        minutes += std::chrono::duration_cast<std::chrono::minutes>(s.estimatedDuration()).count();
    return std::chrono::minutes(minutes);
}

void TaskCreationFlow::start(platform::ProviderContainer &container, platform::Navigator *nav, QObject *context)
{
    if (!nav || !context)
        return;
    QPointer<platform::Navigator> navigator = nav;
    platform::SheetOptions options = SheetFrame::options(QStringLiteral("CreateTaskModal"));
    options.isScrollControlled = true;
    auto closed = nav->showModalBottomSheet(new CreateTaskModal(container), options);
    platform::whenFinished(closed, context, [&container, navigator](QFuture<std::any> f) {
        if (!navigator || f.isCanceled() || f.resultCount() == 0)
            return;
        const std::any result = f.result();
        // The pointer form of any_cast gives null for another result type instead of throwing.
        const auto *confirm = std::any_cast<ConfirmSubtasksResult>(&result);
        if (!confirm)
            return;
        const Duration target = targetOf(confirm->subTasks);
        const QString taskId = confirm->taskId;
        const QString title = confirm->title;
        const QList<int> days = confirm->repeatDays;
        const platform::SheetOptions editorOptions = SubTaskEditorSheet::sheetOptions();
        auto *editor = new SubTaskEditorSheet(
            container, confirm->subTasks, target, true,
            [&container, navigator, taskId, title, target, days](const QList<SubTask> &edited) {
                const Task task(taskId, title, target, platform::Clock::now(), edited, {.repeatDays = days});
                container.read(taskRepositoryProvider)->addTask(task);
                // The task is stored even if the navigator has gone; only the screen is skipped.
                if (navigator)
                    navigator->push(new TaskDetailScreen(container, task));
            });
        navigator->showModalBottomSheet(editor, editorOptions);
    });
}

} // namespace vorlo
