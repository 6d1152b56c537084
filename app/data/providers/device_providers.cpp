/*
 * Supplies the real accelerometer, the system random source and the bundle check behind the device
 * providers. The check hands back a pending future and answers it from a timer callback, so the
 * calling thread needs a running event loop.
 */
#include "app/data/providers/device_providers.h"

#include <QFile>
#include <QPromise>
#include <QTimer>

namespace vorlo {

const platform::Provider<std::shared_ptr<platform::MotionSensor>> motionSensorProvider{
    "motionSensorProvider", [](platform::Ref &) -> std::shared_ptr<platform::MotionSensor> {
        return std::make_shared<platform::AccelerometerMotionSensor>();
    }};

const platform::StateProvider<std::shared_ptr<platform::RandomSource>> randomSourceProvider{
    "randomSourceProvider", [](platform::Ref &) -> std::shared_ptr<platform::RandomSource> {
        return std::make_shared<platform::SystemRandom>();
    }};

const platform::StateProvider<AssetCheck> assetCheckProvider{
    "assetCheckProvider", [](platform::Ref &) -> AssetCheck { return checkBundledAsset; }};

QFuture<bool> checkBundledAsset(const QString &asset)
{
    // Shared with the timer callback, which runs after this call has returned; its copy keeps the
    // promise alive until then.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    // Opened at the next turn of the loop, like a bundle load: the caller always sees a
    // pending check first.
    QTimer::singleShot(0, [promise, asset] {
        bool ok = false;
        QFile file(QStringLiteral(":/") + asset);
        // Opening is not enough: an empty resource yields no bytes and counts as a failure, just
        // like a missing one.
        if (file.open(QIODevice::ReadOnly))
            ok = !file.read(16).isEmpty();
        promise->addResult(ok);
        promise->finish();
    });
    return future;
}

} // namespace vorlo
