#pragma once
// What the host hands to App's entry function.

#include "platform/base/method_channel.h"
#include "platform/base/platform_export.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace vorlo::platform {

enum class HostPlatform { Linux, Ios };

struct VORLO_PLATFORM_EXPORT HostContext {
    QWidget *window = nullptr;            // the phone-sized window App draws into
    BinaryMessenger *messenger = nullptr; // the channels to the host
    HostPlatform platform = HostPlatform::Linux;
    // Returns once the host's own thread has had fontconfig read its configuration and Qt list
    // the system's fonts; empty when the host does no such thing. App calls it before its first
    // font: asked for while that thread is still at it, fontconfig would read the whole
    // configuration a second time on this one instead of waiting for the first.
    std::function<void()> awaitFontDatabase;
};

// The platform the host reported, for code that asks "are we on iOS?" (set by the entry function).
VORLO_PLATFORM_EXPORT HostPlatform currentHostPlatform();
VORLO_PLATFORM_EXPORT void setCurrentHostPlatform(HostPlatform p);
// The messenger the host handed over (none before the entry function ran, or in tests that set none).
VORLO_PLATFORM_EXPORT BinaryMessenger *currentHostMessenger();
VORLO_PLATFORM_EXPORT void setCurrentHostMessenger(BinaryMessenger *m);

} // namespace vorlo::platform

// The entry function's name and type, resolved by the host from libvorlo_app.
extern "C" {
using VorloAppMainFn = int (*)(const vorlo::platform::HostContext *);
}
#define VORLO_APP_MAIN_SYMBOL "vorlo_app_main"
