/*
 * Defines the app-wide state holders. Each factory ignores its Ref and returns a fixed value, so
 * none depends on storage or on another provider: no active task, the three flags off and tab 0.
 */
#include "app/data/providers/app_state_providers.h"

namespace vorlo {

using platform::Ref;
using platform::StateProvider;

const StateProvider<std::optional<QString>> activeTaskIdProvider("activeTaskIdProvider",
                                                                 [](Ref &) { return std::optional<QString>(); });
const StateProvider<bool> isBusyUIProvider("isBusyUIProvider", [](Ref &) { return false; });
const StateProvider<bool> isRecordingProvider("isRecordingProvider", [](Ref &) { return false; });
const StateProvider<int> mainTabIndexProvider("mainTabIndexProvider", [](Ref &) { return 0; });
const StateProvider<bool> debugLogEnabledProvider("debugLogEnabledProvider", [](Ref &) { return false; });

} // namespace vorlo
