#pragma once
// App-wide flags: what the user is doing (so that the root shell and the scheduler know whether
// a dialog may interrupt), the selected tab and the developer debug-log switch. Plain memory:
// they start from their defaults at every launch and any reader may set them.

#include "platform/kit/provider.h"

#include <QString>

#include <optional>

namespace vorlo {

// The id of the task whose run screen is open; none otherwise.
extern const platform::StateProvider<std::optional<QString>> activeTaskIdProvider;
// True while a full-screen activity (run screen, quick focus, decision, venting) is open.
extern const platform::StateProvider<bool> isBusyUIProvider;
// True while the venting screen's microphone records.
extern const platform::StateProvider<bool> isRecordingProvider;
// The selected tab of the tab shell.
extern const platform::StateProvider<int> mainTabIndexProvider;
// The developer options' debug-toast switch; never stored.
extern const platform::StateProvider<bool> debugLogEnabledProvider;

} // namespace vorlo
