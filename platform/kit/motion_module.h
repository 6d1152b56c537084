#pragma once
// The motion module (libvorlo_motion.so): QtSensors stays out of libvorlo_app until something
// first listens to the motion sensor. AccelerometerMotionSensor loads it then; without it there
// is no accelerometer (its start fails as on a desktop without one).

#include <QString>

#include <functional>
#include <memory>

namespace vorlo::platform {

class LazyModule;

inline constexpr int kMotionModuleAbi = 1;

// QtSensors' accelerometer in user-acceleration mode (gravity removed, m/s², device axes).
class UserAccelerometer {
public:
    struct Events {
        std::function<void(double x, double y, double z)> reading;
        // The sensor failed or stopped by itself; no more readings come.
        std::function<void(const QString &why)> stopped;
    };
    // Destroying it stops it; no event comes after.
    virtual ~UserAccelerometer() = default;
    // Starts at about rateHz, events on the thread that made it; false when there is no sensor.
    virtual bool start(int rateHz, Events events) = 0;
    // Stops it; no event comes after, until the next start.
    virtual void stop() = 0;
};

// The module's object.
class MotionModule {
public:
    virtual ~MotionModule() = default;
    virtual std::unique_ptr<UserAccelerometer> createAccelerometer() = 0;
};

// The app's loader of the motion module.
LazyModule &motionModule();

} // namespace vorlo::platform
