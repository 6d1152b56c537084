/*
 * Passes quick action types to one handler by two routes: a method handler for launches the host
 * pushes, and one query for the launch action. Either route calls the handler only when the
 * payload is a string.
 */
#include "platform/kit/quick_actions.h"

#include "platform/base/debug_log.h"
#include "platform/base/host_channels.h"
#include "platform/kit/future_watch.h"

#include <QCoreApplication>

namespace vorlo::platform {

void QuickActionsFacility::initialize(BinaryMessenger *messenger, const Handler &handler)
{
    if (!messenger)
        return;
    // Installed before the query below, so a push is not left waiting on that answer. The lambda
    // copies the handler because it outlives this call.
    messenger->setMethodHandler(channels::kQuickActionsApp, [handler](const MethodCall &call, MethodResult result) {
        if (call.method != "launch") {
            result.notImplemented();
            return;
        }
        // A non-string argument is dropped, yet the host still gets success.
        if (call.arguments.is_string())
            handler(QString::fromStdString(call.arguments.get<std::string>()));
        result.success();
    });
    whenFinished(MethodChannel(messenger, channels::kQuickActionsHost).invokeMethod("getLaunchAction"), messenger,
                 [handler](QFuture<Json> f) {
                     try {
                         // Rethrows a failed call's exception, so failure is logged and the
                         // handler stays uncalled.
                         const Json answer = f.result();
                         if (answer.is_string())
                             handler(QString::fromStdString(answer.get<std::string>()));
                     } catch (const std::exception &e) {
                         debugLog(QStringLiteral("[QuickActions] No launch action: ") + errorText(e));
                     }
                 });
}

} // namespace vorlo::platform
