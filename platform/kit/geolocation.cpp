/*
 * Answers permission and position queries by way of a location module loaded on demand. The
 * permission methods reduce to one check, whether a position source exists, while a fix is
 * requested from the module and handed back through a promise that the module's callback
 * completes. A module that cannot be loaded shows up as a denied permission and a failed future.
 */
#include "platform/kit/geolocation.h"

#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/lazy_module.h"
#include "platform/kit/location_module.h"

#include <QFileInfo>
#include <QPromise>

namespace vorlo::platform {

LazyModule &locationModule()
{
    static LazyModule module("location", kLocationModuleAbi);
    return module;
}

SystemGeolocation::SystemGeolocation(QString nmeaFile) : SystemGeolocation(std::move(nmeaFile), locationModule()) {}

SystemGeolocation::SystemGeolocation(QString nmeaFile, LazyModule &module)
    : nmeaFile_(std::move(nmeaFile)), module_(module)
{}

LocationModule *SystemGeolocation::location()
{
    auto *location = module_.api<LocationModule>();
    // A failed load is logged once per object, since later queries come through here again.
    if (!location && !reported_) {
        reported_ = true;
        debugLog(QStringLiteral("Location unavailable: ") + module_.error());
    }
    return location;
}

bool SystemGeolocation::sourceExists()
{
    LocationModule *module = location();
    // The module is needed even with a file set, as it also gets the file to take the fix from. An
    // unreadable file means no source, without falling back to the system's.
    if (!module)
        return false;
    if (!nmeaFile_.isEmpty())
        return QFileInfo(nmeaFile_).isReadable();
    return module->hasSystemSource();
}

bool SystemGeolocation::isLocationServiceEnabled() { return sourceExists(); }

LocationPermission SystemGeolocation::checkPermission()
{
    return sourceExists() ? LocationPermission::WhileInUse : LocationPermission::Denied;
}

QFuture<LocationPermission> SystemGeolocation::requestPermission() { return ready(checkPermission()); }

QFuture<GeoPosition> SystemGeolocation::getCurrentPosition(std::chrono::milliseconds timeLimit)
{
    // QPromise can only be moved; the shared pointer lets a copyable callback hold it and keeps it
    // alive after this method returns.
    auto promise = std::make_shared<QPromise<GeoPosition>>();
    promise->start();
    QFuture<GeoPosition> future = promise->future();
    LocationModule *module = location();
    if (!module) {
        promise->setException(
            std::make_exception_ptr(GeolocationError("no position source: " + module_.error().toStdString())));
        promise->finish();
        return future;
    }
    module->requestFix(nmeaFile_, int(timeLimit.count()), [promise](const LocationModule::Fix &fix) {
        if (fix.found)
            promise->addResult(GeoPosition{fix.latitude, fix.longitude});
        else
            promise->setException(std::make_exception_ptr(GeolocationError(fix.error.toStdString())));
        promise->finish();
    });
    return future;
}

} // namespace vorlo::platform
