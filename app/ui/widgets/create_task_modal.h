#pragma once
#include "app/data/models/task.h"
#include "app/ui/widgets/placeholder_page.h"
#include "platform/provider.h"

#include <optional>

namespace vorlo {

// The two-step creation wizard; closes with {"action": "confirm_subtasks", ...} for a task
// that starts at once.
class CreateTaskModal : public PlaceholderPage {
    Q_OBJECT
public:
    explicit CreateTaskModal(platform::ProviderContainer &container, std::optional<Task> taskToEdit = std::nullopt,
                             QWidget *parent = nullptr)
        : PlaceholderPage(QStringLiteral("New task"), parent), container_(container), taskToEdit_(std::move(taskToEdit)) {}

private:
    platform::ProviderContainer &container_;
    std::optional<Task> taskToEdit_;
};

// The wizard's result for a task that starts at once.
struct ConfirmSubtasksResult {
    QString taskId;
    QString title;
    QList<SubTask> subTasks;
};

} // namespace vorlo
