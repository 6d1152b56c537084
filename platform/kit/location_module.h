#pragma once
// The location module (libvorlo_location.so): QtPositioning stays out of libvorlo_app until the
// app first asks where it is. SystemGeolocation loads it then; without it there is no position
// source: location services count as off, and a position request fails.

#include <QString>

#include <functional>
#include <memory>

namespace vorlo::platform {

class LazyModule;

inline constexpr int kLocationModuleAbi = 1;

// The module's object.
class LocationModule {
public:
    // One request's end: a position, or why there is none.
    struct Fix {
        bool found = false;
        double latitude = 0;
        double longitude = 0;
        QString error;
    };
    virtual ~LocationModule() = default;
    // Whether the system has a position source.
    virtual bool hasSystemSource() = 0;
    // One fix at high accuracy from the system's default source or, when nmeaFile is not empty,
    // from Qt's NMEA source replaying that file; done runs once, on the calling thread, within
    // about timeLimitMs.
    virtual void requestFix(const QString &nmeaFile, int timeLimitMs, std::function<void(const Fix &)> done) = 0;
};

// The app's loader of the location module.
LazyModule &locationModule();

} // namespace vorlo::platform
