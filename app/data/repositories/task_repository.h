#pragma once
// A thin front of the task list holder, rebuilt whenever the AI client is rebuilt.

#include "app/data/models/task.h"
#include "platform/kit/provider.h"

#include <memory>

namespace vorlo {

class TaskRepository {
public:
    explicit TaskRepository(platform::ProviderContainer &container) : container_(container) {}
    void addTask(const Task &task);
    void updateTask(const Task &task);
    // Marks the task given up; nothing else about it changes.
    void abandonTask(const Task &task);

private:
    platform::ProviderContainer &container_;
};

extern const platform::Provider<std::shared_ptr<TaskRepository>> taskRepositoryProvider;

} // namespace vorlo
