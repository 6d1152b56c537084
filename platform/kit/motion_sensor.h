#pragma once
// The motion sensor's user acceleration (gravity removed, m/s², device axes). Readings come
// while someone listens; the sensor runs only then, and stops when the last subscription goes.
//
// AccelerometerMotionSensor reads QtSensors' QAccelerometer in user-acceleration mode, in the
// motion module (platform/kit/motion_module.h) loaded at the first start. A desktop usually has no
// such sensor (or the module is missing): its start fails (one debug line) and no reading comes,
// yet shake() still reaches the listeners, so a keyboard shortcut can stand in for shaking
// the phone. ScriptedMotionSensor is the test double: the test pushes the readings.

#include "platform/base/stream.h"

#include <QString>

#include <functional>
#include <memory>

namespace vorlo::platform {

class LazyModule;
class UserAccelerometer;

struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
};

class MotionSensor {
public:
    // The strength of a shake() along x: well past what a shake detector asks for.
    static constexpr double kShakeAcceleration = 20.0;

    virtual ~MotionSensor();
    // Readings about every intervalMs while the subscription lives. onStopped runs when the
    // sensor could not start or stopped by itself (no more readings come, shake() still does).
    [[nodiscard]] StreamSubscription listen(int intervalMs, std::function<void(const Acceleration &)> onReading,
                                            std::function<void(const QString &)> onStopped = {});
    // One strong reading along x to every listener (the desktop's stand-in for a shake).
    void shake();
    int listenerCount() const { return readings_.stream().listenerCount(); }

protected:
    // The hardware side: started with the first listener, stopped with the last.
    virtual void startSensor(int intervalMs) = 0;
    virtual void stopSensor() = 0;
    void deliver(const Acceleration &a) { readings_.add(a); }
    void reportStopped(const QString &why) { readings_.addError(why.toStdString()); }

private:
    StreamController<Acceleration> readings_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AccelerometerMotionSensor : public MotionSensor {
public:
    AccelerometerMotionSensor();
    // module: the motion module's loader (motionModule()), which outlives this.
    explicit AccelerometerMotionSensor(LazyModule &module);
    ~AccelerometerMotionSensor() override;

protected:
    void startSensor(int intervalMs) override;
    void stopSensor() override;

private:
    LazyModule &module_;
    std::unique_ptr<UserAccelerometer> sensor_;
};

class ScriptedMotionSensor : public MotionSensor {
public:
    void push(double x, double y = 0, double z = 0) { deliver({x, y, z}); }
    void fail(const QString &why) { reportStopped(why); }
    bool running() const { return running_; }
    int lastIntervalMs() const { return intervalMs_; }
    int starts() const { return starts_; }

protected:
    void startSensor(int intervalMs) override
    {
        running_ = true;
        intervalMs_ = intervalMs;
        ++starts_;
    }
    void stopSensor() override { running_ = false; }

private:
    bool running_ = false;
    int intervalMs_ = 0;
    int starts_ = 0;
};

} // namespace vorlo::platform
