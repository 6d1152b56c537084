#pragma once
// Build settings with their run-time overrides: VORLO_<NAME> in the environment wins over the
// value compiled in from the CMake cache (so the app can be pointed at the local stand-ins).

#include "build_settings.h"

#include <QString>

namespace vorlo::platform {

inline QString buildSetting(const char *name, const char *compiled)
{
    const QByteArray env = qgetenv((QByteArray("VORLO_") + name).constData());
    return env.isNull() ? QString::fromUtf8(compiled) : QString::fromUtf8(env);
}

#define VORLO_SETTING(NAME) ::vorlo::platform::buildSetting(#NAME, ::vorlo::build::k##NAME)

} // namespace vorlo::platform
