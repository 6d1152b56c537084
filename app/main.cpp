#include "platform/debug_log.h"
#include "platform/host_context.h"

#include <opus/opus.h>

extern "C" __attribute__((visibility("default"))) int vorlo_app_main(const vorlo::platform::HostContext *ctx)
{
    vorlo::platform::debugLog(QStringLiteral("Opus initialized: ") + QString::fromUtf8(opus_get_version_string()));
    return ctx ? 0 : 1;
}
