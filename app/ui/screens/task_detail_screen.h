#pragma once
#include "app/data/models/task.h"
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

// The run screen of one task. While it is open the user counts as busy: it marks its task as
// the active one just after its first frame and clears both marks when it closes.
class TaskDetailScreen : public PlaceholderPage {
    Q_OBJECT
public:
    TaskDetailScreen(platform::ProviderContainer &container, Task task, QWidget *parent = nullptr);
    const Task &task() const { return task_; }

private:
    Task task_;
};

} // namespace vorlo
