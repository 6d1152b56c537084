/*
 * Nests the navigator inside the message host and the host inside the shell, so the island goes
 * through the navigator's overlay.
 */
#include "platform/kit/app_shell.h"

namespace vorlo::platform {

AppShell::AppShell(QWidget *window) : QWidget(window), messageHost_(new MessageHost(this)), navigator_(new Navigator)
{
    keepFillingParent(this);
    messageHost_->setBody(navigator_);
}

void AppShell::registerKeys(NavigatorKey &navKey, MessengerKey &messengerKey)
{
    navKey.setNavigator(navigator_);
    messengerKey.setHost(messageHost_);
}

void AppShell::setIslandWidget(QWidget *island)
{
    if (island_ == island)
        return;
    // The QPointer reads as null once the island is deleted elsewhere.
    if (island_)
        overlay()->remove(island_);
    island_ = island;
    if (island)
        overlay()->insert(island, OverlayLayer::kIslandLevel);
}

} // namespace vorlo::platform
