/*
 * Builds a placeholder page around one task and writes to the shared providers from a zero-delay
 * timer, then undoes both writes from the lifetime's end hook.
 */
#include "app/ui/screens/task_detail_screen.h"

#include "app/data/providers/app_state_providers.h"


namespace vorlo {

// Bases are initialised before members, so title() is read before the move empties task.
TaskDetailScreen::TaskDetailScreen(platform::ProviderContainer &container, Task task, QWidget *parent)
    : PlaceholderPage(container, task.title(), parent), task_(std::move(task))
{
    lifetime().singleShot(0, [this] {
        this->container().set(activeTaskIdProvider, std::optional<QString>(task_.id()));
        this->container().set(isBusyUIProvider, true);
    });
    // Whichever way the screen closes.
    lifetime().onEnd([c = &container] {
        c->set(activeTaskIdProvider, std::optional<QString>());
        c->set(isBusyUIProvider, false);
    });
}

} // namespace vorlo
