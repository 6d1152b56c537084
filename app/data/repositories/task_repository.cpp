/*
 * Forwards task writes to the list holder, looked up in the container again on each direct call,
 * so a rebuilt holder is the one written to.
 */
#include "app/data/repositories/task_repository.h"

#include "app/data/providers/task_list_provider.h"
#include "app/data/services/ai_service.h"

namespace vorlo {

void TaskRepository::addTask(const Task &task) { container_.notifier(taskListProvider)->addTask(task); }

void TaskRepository::updateTask(const Task &task) { container_.notifier(taskListProvider)->updateTask(task); }

void TaskRepository::abandonTask(const Task &task) { updateTask(task.copyWith({.isAbandoned = true})); }

void TaskRepository::removeTask(const QString &taskId) { container_.notifier(taskListProvider)->removeTask(taskId); }

void TaskRepository::clear() { container_.notifier(taskListProvider)->clear(); }

std::function<void(const Task &)> TaskRepository::laterUpdate() const
{
    // Looked up now, not when the update lands, and held weakly: the callback neither keeps a
    // replaced holder alive nor reaches its successor.
    const std::weak_ptr<TaskListNotifier> list = container_.notifier(taskListProvider);
    return [list](const Task &task) {
        if (const auto l = list.lock())
            l->updateTask(task);
    };
}

const platform::Provider<std::shared_ptr<TaskRepository>> taskRepositoryProvider{
    "taskRepositoryProvider", [](platform::Ref &ref) {
        // Watched only for the dependency; the value is not used.
        ref.watch(aiServiceProvider);
        return std::make_shared<TaskRepository>(ref.container());
    }};

} // namespace vorlo
