/*
 * Keeps the action the program was started with until App asks for it, then forgets it. Actions
 * chosen later are not stored here but go straight to App through the messenger.
 */
#include "host/quick_actions_host.h"

#include "platform/base/debug_log.h"
#include "platform/base/host_channels.h"

namespace vorlo::host {

using platform::debugLog;
using platform::Json;

QuickActionsHost::QuickActionsHost(QString launchAction, QObject *parent) : QObject(parent)
{
    // An empty text leaves the optional unset, so getLaunchAction answers null and not an empty
    // string.
    if (!launchAction.isEmpty())
        launchAction_ = std::move(launchAction);
}

void QuickActionsHost::handle(const platform::MethodCall &call, platform::MethodResult result)
{
    if (call.method != "getLaunchAction") {
        result.notImplemented();
        return;
    }
    if (!launchAction_) {
        result.success(nullptr);
        return;
    }
    // Copied out first, as the reset below destroys the string.
    const std::string type = launchAction_->toStdString();
    launchAction_.reset(); // a start action is replayed once only
    result.success(Json(type));
}

void QuickActionsHost::relay(platform::BinaryMessenger *messenger, const QString &type)
{
    // Without a messenger or a type the choice is dropped; it is not kept for getLaunchAction.
    if (!messenger || type.isEmpty())
        return;
    debugLog(QStringLiteral("[Host] Quick action: ") + type);
    messenger->send(platform::channels::kQuickActionsApp, {"launch", Json(type.toStdString())})
        .onFailed(this, [type](const platform::MethodError &e) {
            debugLog(QStringLiteral("[Host] App did not take quick action %1: %2")
                         .arg(type, QString::fromStdString(e.what())));
            return Json();
        });
}

} // namespace vorlo::host
