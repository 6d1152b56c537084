#pragma once
#include "app/data/models/task.h"
#include "app/ui/widgets/placeholder_page.h"

#include <optional>

namespace vorlo {

// The two-step creation wizard; closes with {"action": "confirm_subtasks", ...} for a task
// that starts at once.
class CreateTaskModal : public PlaceholderPage {
    Q_OBJECT
public:
    explicit CreateTaskModal(platform::ProviderContainer &container, std::optional<Task> taskToEdit = std::nullopt,
                             QWidget *parent = nullptr)
        : PlaceholderPage(container, QStringLiteral("New task"), parent), taskToEdit_(std::move(taskToEdit)) {}

private:
    std::optional<Task> taskToEdit_;
};

// The wizard's result for a task that starts at once.
struct ConfirmSubtasksResult {
    QString taskId;
    QString title;
    QList<SubTask> subTasks;
};

} // namespace vorlo
