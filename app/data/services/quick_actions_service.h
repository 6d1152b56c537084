#pragma once
// Relays the home-screen quick action the user chose to the root shell.

#include "platform/base/stream.h"

#include <QString>

namespace vorlo {

class QuickActionsService {
public:
    // One shared instance for the process.
    static QuickActionsService &instance();
    // Registers the handler once; later calls do nothing.
    void init();
    platform::Stream<QString> onAction() const { return controller_.stream(); }
    bool isInitialized() const { return initialized_; }
    // What the handler does with a tapped shortcut (also the seam for tests).
    void handleShortcut(const QString &type);

private:
    QuickActionsService() = default;
    platform::StreamController<QString> controller_;
    bool initialized_ = false;
};

} // namespace vorlo
