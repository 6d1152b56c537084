/*
 * Keeps one process-wide platform value, which reads as Linux until the setter replaces it.
 */
#include "platform/host_context.h"

namespace vorlo::platform {
namespace {
HostPlatform g_platform = HostPlatform::Linux;
}
HostPlatform currentHostPlatform() { return g_platform; }
void setCurrentHostPlatform(HostPlatform p) { g_platform = p; }
} // namespace vorlo::platform
