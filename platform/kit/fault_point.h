#pragma once
// Named points between the writes of a change that must be kept whole (a finish: its media,
// its task, its points), where a test stops the process (a SIGKILL in a child process) to show
// that a restart finds the change whole or absent. Nothing happens at them unless a test set
// a hook.

#include <functional>

namespace vorlo::platform {

using FaultHook = std::function<void(const char *point)>;

// Tests only: called at every point reached from now on (none: no hook).
void setFaultHook(FaultHook hook);
void faultPoint(const char *point);

} // namespace vorlo::platform
