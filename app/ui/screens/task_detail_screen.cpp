#include "app/ui/screens/task_detail_screen.h"

#include "app/data/providers/app_state_providers.h"

#include <QTimer>

namespace vorlo {

TaskDetailScreen::TaskDetailScreen(platform::ProviderContainer &container, Task task, QWidget *parent)
    : PlaceholderPage(task.title(), parent), container_(container), task_(std::move(task))
{
    QTimer::singleShot(0, this, [this] {
        container_.set(activeTaskIdProvider, std::optional<QString>(task_.id()));
        container_.set(isBusyUIProvider, true);
    });
}

TaskDetailScreen::~TaskDetailScreen()
{
    container_.set(activeTaskIdProvider, std::optional<QString>());
    container_.set(isBusyUIProvider, false);
}

} // namespace vorlo
