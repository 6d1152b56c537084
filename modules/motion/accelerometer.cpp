// The motion module: QAccelerometer in user-acceleration mode.
#include "platform/base/debug_log.h"
#include "platform/kit/lazy_module.h"
#include "platform/kit/motion_module.h"

#include <QAccelerometer>

#include <algorithm>

namespace vorlo::platform {

namespace {

// The sensor's connections all have context_ as their receiver, so dropping that one object
// silences them together, while sensor_ lives on and can be started again.
class Accelerometer final : public UserAccelerometer {
public:
    // User mode leaves gravity out, so a device lying still reads about zero on each axis.
    Accelerometer() { sensor_.setAccelerationMode(QAccelerometer::User); }
    ~Accelerometer() override { stop(); }

    bool start(int rateHz, Events events) override
    {
        // Replacing the context cuts the connections of an earlier start(), so starting twice does
        // not deliver each reading twice.
        context_ = std::make_unique<QObject>();
        events_ = std::move(events);
        // A rate of 0 or -5 is raised to 1; 60 stays 60.
        sensor_.setDataRate(std::max(1, rateHz));
        QObject::connect(&sensor_, &QAccelerometer::readingChanged, context_.get(), [this] {
            const QAccelerometerReading *r = sensor_.reading();
            // A copy: a listener may stop the sensor from inside.
            if (auto reading = events_.reading; r && reading)
                reading(r->x(), r->y(), r->z());
        });
        QObject::connect(&sensor_, &QSensor::sensorError, context_.get(), [this](int error) {
            debugLog(QStringLiteral("Motion sensor error: %1").arg(error));
            stopped(QStringLiteral("sensor error %1").arg(error));
        });
        QObject::connect(&sensor_, &QSensor::activeChanged, context_.get(), [this] {
            // activeChanged also fires when the sensor turns on, so only the change to inactive is
            // reported.
            if (!sensor_.isActive() && context_) {
                debugLog(QStringLiteral("Motion sensor stopped"));
                stopped(QStringLiteral("stopped"));
            }
        });
        // Comes after the connections, so that an error raised while starting still reaches the
        // listener.
        return sensor_.start();
    }

    void stop() override
    {
        context_.reset(); // first: a stop is not reported as the sensor stopping by itself
        events_ = {};
        sensor_.stop();
    }

private:
    void stopped(const QString &why)
    {
        if (auto report = events_.stopped) // a copy, as above
            report(why);
    }

    QAccelerometer sensor_;
    Events events_;
    std::unique_ptr<QObject> context_;
};

class Motion final : public MotionModule {
public:
    std::unique_ptr<UserAccelerometer> createAccelerometer() override { return std::make_unique<Accelerometer>(); }
};

} // namespace

} // namespace vorlo::platform

VORLO_MODULE_ENTRY(motion, vorlo::platform::Motion, vorlo::platform::kMotionModuleAbi)
