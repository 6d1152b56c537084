/*
 * Keeps one process-wide hook in a function-local static and calls it synchronously with each
 * point's name.
 */
#include "platform/kit/fault_point.h"

namespace vorlo::platform {

namespace {
FaultHook &hook()
{
    static FaultHook h;
    return h;
}
} // namespace

void setFaultHook(FaultHook h) { hook() = std::move(h); }

void faultPoint(const char *point)
{
    if (hook())
        hook()(point);
}

} // namespace vorlo::platform
