/*
 * Registers one handler with the platform's quick-action facility and passes the type of each
 * tapped shortcut on, unchanged, to the listeners of the action stream.
 */
#include "app/data/services/quick_actions_service.h"

#include "platform/base/debug_log.h"
#include "platform/base/host_context.h"
#include "platform/kit/quick_actions.h"

namespace vorlo {

QuickActionsService &QuickActionsService::instance()
{
    static auto *service = new QuickActionsService; // lives for the run
    return *service;
}

void QuickActionsService::init()
{
    if (initialized_)
        return;
    // Set before registering, so a nested call to init() returns at once.
    initialized_ = true;
    platform::QuickActionsFacility::initialize(platform::currentHostMessenger(),
                                               [this](const QString &type) { handleShortcut(type); });
}

void QuickActionsService::handleShortcut(const QString &type)
{
    platform::debugLog(QStringLiteral("[QuickActions] Shortcut tapped: ") + type);
    controller_.add(type);
}

} // namespace vorlo
