/*
 * Shares one stream of acceleration readings among the listeners and ties the sensor's running
 * time to their count. Sensor events enter through deliver() and reportStopped(), travel the
 * stream as values and errors, and come out of listen() as onReading and onStopped calls. shake()
 * enters by the same door, so it needs no running sensor.
 */
#include "platform/kit/motion_sensor.h"

#include "platform/base/debug_log.h"
#include "platform/kit/lazy_module.h"
#include "platform/kit/motion_module.h"

#include <algorithm>

namespace vorlo::platform {

MotionSensor::~MotionSensor() { *alive_ = false; }

StreamSubscription MotionSensor::listen(int intervalMs, std::function<void(const Acceleration &)> onReading,
                                        std::function<void(const QString &)> onStopped)
{
    const bool first = listenerCount() == 0;
    auto inner = std::make_shared<StreamSubscription>(
        readings_.stream().listen(std::move(onReading), [onStopped = std::move(onStopped)](const std::string &why) {
            if (onStopped)
                onStopped(QString::fromStdString(why));
        }));
    // Comes after the subscription, because a start that fails reports it before startSensor()
    // returns. Later listeners share the running sensor, so their intervalMs has no effect.
    if (first)
        startSensor(intervalMs);
    std::weak_ptr<bool> alive = alive_;
    return StreamSubscription([this, inner, alive] {
        inner->cancel();
        // A subscription may outlive the sensor object, so the flag is checked before any member
        // is touched. Cancelling first takes this listener out of the count.
        if (auto a = alive.lock(); a && *a && listenerCount() == 0)
            stopSensor();
    });
}

void MotionSensor::shake() { deliver({kShakeAcceleration, 0, 0}); }

LazyModule &motionModule()
{
    static LazyModule module("motion", kMotionModuleAbi);
    return module;
}

AccelerometerMotionSensor::AccelerometerMotionSensor() : AccelerometerMotionSensor(motionModule()) {}

AccelerometerMotionSensor::AccelerometerMotionSensor(LazyModule &module) : module_(module) {}

AccelerometerMotionSensor::~AccelerometerMotionSensor() = default; // the sensor stops as it goes

void AccelerometerMotionSensor::startSensor(int intervalMs)
{
    if (!sensor_) {
        auto *motion = module_.api<MotionModule>();
        if (!motion) {
            DebugLog::write(QStringLiteral("Motion sensor unavailable: ") + module_.error());
            reportStopped(QStringLiteral("unavailable"));
            return;
        }
        sensor_ = motion->createAccelerometer();
    }
    UserAccelerometer::Events events;
    events.reading = [this](double x, double y, double z) { deliver({x, y, z}); };
    events.stopped = [this](const QString &why) { reportStopped(why); };
    // 20 ms gives 50 Hz; an interval of 0 counts as 1 ms, which avoids a division by zero.
    if (!sensor_->start(1000 / std::max(1, intervalMs), std::move(events))) {
        DebugLog::write(QStringLiteral("Motion sensor unavailable: no accelerometer"));
        reportStopped(QStringLiteral("unavailable"));
    }
}

void AccelerometerMotionSensor::stopSensor()
{
    if (sensor_)
        sensor_->stop();
}

} // namespace vorlo::platform
