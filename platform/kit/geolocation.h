#pragma once
// Geolocation: one position fix and the location permission, as the app needs them. The
// system implementation reads QtPositioning, in the location module (platform/kit/location_module.h)
// loaded at its first use: the system's default position source, or, when VORLO_NMEA_FILE names
// a file, Qt's NMEA source replaying that file (so a desktop without a position service can
// still show a place). Without the module there is no source. Tests use a double of the
// interface.
//
// The desktop has no permission dialog: location services count as on, and the permission as
// granted while in use, when a position source exists; otherwise services are off and the
// permission denied.

#include <QFuture>
#include <QString>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace vorlo::platform {

enum class LocationPermission { Denied, DeniedForever, WhileInUse, Always };

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
};

class GeolocationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Geolocation {
public:
    virtual ~Geolocation() = default;
    virtual bool isLocationServiceEnabled() = 0;
    virtual LocationPermission checkPermission() = 0;
    virtual QFuture<LocationPermission> requestPermission() = 0;
    // One fix at high accuracy; fails with GeolocationError when none comes within the limit
    // or the source reports an error.
    virtual QFuture<GeoPosition> getCurrentPosition(std::chrono::milliseconds timeLimit) = 0;
};

class LazyModule;
class LocationModule;

class SystemGeolocation : public Geolocation {
public:
    // nmeaFile: a file of NMEA sentences to replay instead of the system source; empty: the
    // system's default source. module: the location module's loader (locationModule()), which
    // outlives this.
    explicit SystemGeolocation(QString nmeaFile = qEnvironmentVariable("VORLO_NMEA_FILE"));
    SystemGeolocation(QString nmeaFile, LazyModule &module);

    bool isLocationServiceEnabled() override;
    LocationPermission checkPermission() override;
    QFuture<LocationPermission> requestPermission() override;
    QFuture<GeoPosition> getCurrentPosition(std::chrono::milliseconds timeLimit) override;

private:
    // The module, loaded on the first call; null (its error logged once) when it cannot be.
    LocationModule *location();
    bool sourceExists();
    QString nmeaFile_;
    LazyModule &module_;
    bool reported_ = false;
};

} // namespace vorlo::platform
