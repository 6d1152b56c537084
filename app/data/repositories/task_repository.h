#pragma once
// A thin front of the task list holder, rebuilt whenever the AI client is rebuilt: every screen
// writes tasks through it, never through the holder itself.

#include "app/data/models/task.h"
#include "platform/kit/provider.h"

#include <functional>
#include <memory>

namespace vorlo {

class TaskRepository {
public:
    explicit TaskRepository(platform::ProviderContainer &container) : container_(container) {}
    void addTask(const Task &task);
    void updateTask(const Task &task);
    // Marks the task given up; nothing else about it changes.
    void abandonTask(const Task &task);
    void removeTask(const QString &taskId);
    void clear();
    // An update that lands after a wait (a plan arriving): it goes to the list of the user it
    // was made for, or nowhere once that list is gone (another user signed in).
    std::function<void(const Task &)> laterUpdate() const;

private:
    platform::ProviderContainer &container_;
};

extern const platform::Provider<std::shared_ptr<TaskRepository>> taskRepositoryProvider;

} // namespace vorlo
