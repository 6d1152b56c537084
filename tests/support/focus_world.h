/*
 * Builds the surroundings of a focus screen in one object: it installs process-wide camera and
 * location services backed by fakes, makes the two audio services on recording players, and passes
 * them with the scripted sensor, chance and asset check to the screen fixture as provider
 * overrides. A test sets the public fields, drives the screen through the fixture, then reads what
 * the players and the check recorded. The destructor clears the process-wide services, so two
 * worlds must not be alive together.
 */
#pragma once
// A fixture world for the focus screens (quick focus, sound sheet, decision coin): the screen
// fixture with recorded audio players behind both audio services, a scripted motion sensor,
// scripted chance, a scripted asset check, and doubles of the camera and the location that
// the completion sheet reaches.

#include "app/data/providers/device_providers.h"
#include "app/data/providers/media_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/camera_service.h"
#include "app/data/services/focus_audio_service.h"
#include "app/data/services/location_service.h"
#include "app/data/services/sound_effect_service.h"
#include "support/fake_camera.h"
#include "support/fake_location.h"
#include "support/screen_fixture.h"

#include <QPromise>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace vorlo::testing {

struct FocusWorld {
    // Declared first so that it is destroyed last: the folder is still there while the audio
    // service and the fixture that were given its path go away.
    QTemporaryDir documents;
    std::shared_ptr<FakeCameraBackend> camera = std::make_shared<FakeCameraBackend>();
    // Not owned: the player belongs to focusAudio, so this pointer is good for as long as the
    // service keeps it.
    RecordingAudioPlayer *focusPlayer = nullptr;
    // Stays null until the effects service calls its factory, and points at the player made last.
    RecordingAudioPlayer *effectsPlayer = nullptr;
    std::shared_ptr<FocusAudioService> focusAudio;
    std::shared_ptr<SoundEffectService> effects;
    std::shared_ptr<platform::ScriptedMotionSensor> sensor = std::make_shared<platform::ScriptedMotionSensor>();
    std::shared_ptr<platform::ScriptedRandom> random = std::make_shared<platform::ScriptedRandom>();
    // Assets the check reports missing; while holdChecks, answers wait in `held`.
    QSet<QString> missingAssets;
    bool holdChecks = false;
    QList<std::pair<std::shared_ptr<QPromise<bool>>, QString>> held;
    QStringList checked;
    std::unique_ptr<ScreenFixture> fixture;

    explicit FocusWorld(QSize size = {390, 844})
    {
        CameraService::setInstance(std::make_unique<CameraService>(camera));
        auto geolocation = std::make_shared<FakeGeolocation>();
        LocationService::setInstance(std::make_unique<LocationService>(geolocation, std::make_shared<FakeGeocoder>()));
        auto fp = std::make_unique<RecordingAudioPlayer>();
        focusPlayer = fp.get();
        focusAudio = std::make_shared<FocusAudioService>(std::move(fp), documents.path());
        effects = std::make_shared<SoundEffectService>([this] {
            auto p = std::make_unique<RecordingAudioPlayer>();
            effectsPlayer = p.get();
            return p;
        });
        // Each asked asset is recorded before the choice to hold, so `checked` also lists
        // questions still waiting. Unheld checks answer at once from missingAssets.
        AssetCheck check = [this](const QString &asset) {
            checked.append(asset);
            auto p = std::make_shared<QPromise<bool>>();
            p->start();
            QFuture<bool> f = p->future();
            if (holdChecks) {
                // The shared promise in the list keeps the future pending; without it the promise
                // would die here and cancel the future.
                held.append({p, asset});
            } else {
                p->addResult(!missingAssets.contains(asset));
                p->finish();
            }
            return f;
        };
        // Built last because its overrides are given the services and the check made above.
        fixture = std::make_unique<ScreenFixture>(
            ScreenFixture::defaultNow(), size,
            std::vector<platform::Override>{
                documentsFolderProvider.overrideWithValue(documents.path()),
                focusAudioServiceProvider.overrideWithValue(focusAudio),
                soundEffectServiceProvider.overrideWithValue(effects),
                motionSensorProvider.overrideWithValue(std::static_pointer_cast<platform::MotionSensor>(sensor)),
                randomSourceProvider.overrideWithValue(std::static_pointer_cast<platform::RandomSource>(random)),
                assetCheckProvider.overrideWithValue(check),
            });
        fixture->setRoot(new QWidget);
    }
    ~FocusWorld()
    {
        // The fixture goes first, so that the screens it holds are torn down while the camera and
        // location services are still installed.
        fixture.reset();
        CameraService::setInstance(nullptr);
        LocationService::setInstance(nullptr);
    }
    // The effects factory and the asset check capture `this`, so a copy would leave them writing
    // to the original.
    FocusWorld(const FocusWorld &) = delete;
    FocusWorld &operator=(const FocusWorld &) = delete;

    platform::ProviderContainer &container() { return fixture->container(); }
    platform::Navigator *navigator() { return fixture->navigator(); }
    QList<Task> tasks() { return container().read(taskListProvider); }
    // Answers the first held check.
    void answerHeld(bool ok)
    {
        if (held.isEmpty())
            return;
        // Answers in the order asked. The given value is used as it stands, and missingAssets is
        // not consulted.
        auto [p, asset] = held.takeFirst();
        p->addResult(ok);
        p->finish();
        ScreenFixture::settle();
    }
    // The effects played so far, by asset ("asset:assets/sound/success.mp3", ...).
    int effectCount(const QString &asset) const
    {
        return effectsPlayer ? int(effectsPlayer->calls.count(QStringLiteral("asset:") + asset)) : 0;
    }
};

} // namespace vorlo::testing
