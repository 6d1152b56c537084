#pragma once
// Device facilities the focus screens use, each overridable by tests: the motion sensor, the
// source of chance, and the check whether an asset of the bundle can be loaded.

#include "platform/kit/motion_sensor.h"
#include "platform/kit/provider.h"
#include "platform/kit/random_source.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

namespace vorlo {

extern const platform::Provider<std::shared_ptr<platform::MotionSensor>> motionSensorProvider;
// Settable (the gallery scripts its chance and its asset answers after the scene is made).
extern const platform::StateProvider<std::shared_ptr<platform::RandomSource>> randomSourceProvider;

// Completes with true when the asset ("assets/sound/rain.mp3", the resource
// ":/assets/sound/rain.mp3") can be read, false for any failure; never on the caller's stack.
using AssetCheck = std::function<QFuture<bool>(const QString &asset)>;
extern const platform::StateProvider<AssetCheck> assetCheckProvider;

// The check above as assetCheckProvider gives it.
QFuture<bool> checkBundledAsset(const QString &asset);

} // namespace vorlo
