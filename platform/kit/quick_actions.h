#pragma once
// Home-screen quick actions as the desktop host delivers them: the type the app was started
// with (--quick-action, asked for once) and types forwarded by later launches while it runs.

#include "platform/base/method_channel.h"

#include <QString>
#include <functional>

namespace vorlo::platform {

class QuickActionsFacility {
public:
    using Handler = std::function<void(const QString &type)>;
    // Registers the handler for forwarded launches and asks the host for the launch action;
    // both reach the handler on the event loop. Without a messenger nothing ever arrives.
    static void initialize(BinaryMessenger *messenger, const Handler &handler);
};

} // namespace vorlo::platform
