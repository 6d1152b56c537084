/*
 * Keeps the host's platform and messenger for the whole process, starting as Linux and null; the
 * messenger is pointed to, not owned.
 */
#include "platform/base/host_context.h"

namespace vorlo::platform {
namespace {
HostPlatform g_platform = HostPlatform::Linux;
BinaryMessenger *g_messenger = nullptr;
} // namespace
BinaryMessenger *currentHostMessenger() { return g_messenger; }
void setCurrentHostMessenger(BinaryMessenger *m) { g_messenger = m; }
HostPlatform currentHostPlatform() { return g_platform; }
void setCurrentHostPlatform(HostPlatform p) { g_platform = p; }
} // namespace vorlo::platform
