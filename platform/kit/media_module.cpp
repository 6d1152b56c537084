/*
 * Hands out the media module through the newest entry of a list of lazy loaders, made on first
 * use. The mutex guards the list and the logged flag; loading is asked for after loader() has let
 * go of it.
 */
#include "platform/kit/media_module.h"

#include "platform/base/debug_log.h"
#include "platform/kit/lazy_module.h"

#include <list>
#include <mutex>

namespace vorlo::platform {

namespace {

std::mutex gMutex;
// A loader replaced for a test stays: what its module made may still be alive.
std::list<LazyModule> &loaders()
{
    // A list keeps references handed out by loader() valid when another entry is appended.
    static std::list<LazyModule> all;
    return all;
}
bool gLogged = false;

LazyModule &loader()
{
    std::lock_guard lock(gMutex);
    if (loaders().empty())
        loaders().emplace_back("media", kMediaModuleAbi);
    return loaders().back();
}

} // namespace

MediaModule *mediaModule()
{
    LazyModule &module = loader();
    auto *media = module.api<MediaModule>();
    if (!media) {
        std::lock_guard lock(gMutex);
        // A failure is logged once per loader, however often callers ask.
        if (!gLogged) {
            gLogged = true;
            debugLog(QStringLiteral("media: ") + module.error());
        }
    }
    return media;
}

QString mediaModuleError() { return loader().error(); }

void preloadMediaModule() { loader().preload(); }

bool isMediaModuleLoaded() { return loader().isLoaded(); }

void reloadMediaModuleForTesting()
{
    std::lock_guard lock(gMutex);
    loaders().emplace_back("media", kMediaModuleAbi);
    gLogged = false;
}

} // namespace vorlo::platform
