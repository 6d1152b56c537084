/*
 * Shares one accelerometer between listeners: the first listen starts it, and cancelling the last
 * subscription stops it. Readings go out through deliver, while failures and unexpected stops go
 * out through reportStopped. The sensor's signal connections hang on context_, so dropping that
 * object silences them.
 */
#include "platform/motion_sensor.h"

#include "platform/debug_log.h"

#include <QAccelerometer>

namespace vorlo::platform {

// Subscriptions can outlive the sensor; this flag tells their cancel code not to touch it.
MotionSensor::~MotionSensor() { *alive_ = false; }

StreamSubscription MotionSensor::listen(int intervalMs, std::function<void(const Acceleration &)> onReading,
                                        std::function<void(const QString &)> onStopped)
{
    // Counted before subscribing, since afterwards the new listener would be included.
    const bool first = listenerCount() == 0;
    auto inner = std::make_shared<StreamSubscription>(
        readings_.stream().listen(std::move(onReading), [onStopped](const std::string &why) {
            if (onStopped)
                onStopped(QString::fromStdString(why));
        }));
    // Started after subscribing, so this listener also hears an immediate "unavailable". Later
    // listeners share the first one's interval.
    if (first)
        startSensor(intervalMs);
    std::weak_ptr<bool> alive = alive_;
    return StreamSubscription([this, inner, alive] {
        inner->cancel();
        if (auto a = alive.lock(); a && *a && listenerCount() == 0)
            stopSensor();
    });
}

void MotionSensor::shake() { deliver({kShakeAcceleration, 0, 0}); }

AccelerometerMotionSensor::AccelerometerMotionSensor() = default;

AccelerometerMotionSensor::~AccelerometerMotionSensor()
{
    // Dropped before stop, so that destruction is not reported as a stop.
    context_.reset();
    if (sensor_)
        sensor_->stop();
}

void AccelerometerMotionSensor::startSensor(int intervalMs)
{
    if (!sensor_) {
        sensor_ = std::make_unique<QAccelerometer>();
        sensor_->setAccelerationMode(QAccelerometer::User);
    }
    context_ = std::make_unique<QObject>();
    // Milliseconds become readings per second: 20 gives 50, 0 gives 1000, and 5000 gives 1 instead
    // of 0.
    sensor_->setDataRate(std::max(1, 1000 / std::max(1, intervalMs)));
    QObject::connect(sensor_.get(), &QAccelerometer::readingChanged, context_.get(), [this] {
        if (const QAccelerometerReading *r = sensor_->reading())
            deliver({r->x(), r->y(), r->z()});
    });
    QObject::connect(sensor_.get(), &QSensor::sensorError, context_.get(), [this](int error) {
        DebugLog::write(QStringLiteral("Motion sensor error: %1").arg(error));
        reportStopped(QStringLiteral("sensor error %1").arg(error));
    });
    QObject::connect(sensor_.get(), &QSensor::activeChanged, context_.get(), [this] {
        if (!sensor_->isActive() && context_) {
            DebugLog::write(QStringLiteral("Motion sensor stopped"));
            reportStopped(QStringLiteral("stopped"));
        }
    });
    if (!sensor_->start()) {
        DebugLog::write(QStringLiteral("Motion sensor unavailable: no accelerometer"));
        reportStopped(QStringLiteral("unavailable"));
    }
}

void AccelerometerMotionSensor::stopSensor()
{
    context_.reset(); // first: a stop is not reported as the sensor stopping by itself
    if (sensor_)
        sensor_->stop();
}

} // namespace vorlo::platform
