#pragma once
// Short one-shot sounds: the success chime and the two coin sounds of the decision screen.
// One player for all effects, made at init() or at the first effect; a new effect replaces
// the one that is playing. No operation fails: errors are logged. The player plays the
// effects' PCM twins through the sound system directly (PcmEffectPlayer): no media framework
// is started for them, so the app's start never waits for one.

#include "app/data/services/focus_audio_service.h" // AudioPlayer
#include "platform/kit/provider.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vorlo {

class SoundEffectService {
public:
    using PlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

    static constexpr const char *kSuccess = "assets/sound/success.mp3";
    static constexpr const char *kCoinThrow = "assets/coin/throw.mp3";
    static constexpr const char *kCoinLand = "assets/coin/land.mp3";
    static constexpr double kCoinThrowSpeed = 0.8;

    // No factory: PcmEffectPlayer.
    explicit SoundEffectService(PlayerFactory factory = {});
    ~SoundEffectService();
    SoundEffectService(const SoundEffectService &) = delete;
    SoundEffectService &operator=(const SoundEffectService &) = delete;

    // Once: makes the player and preloads the success sound; the sound system is not loaded
    // for it (at start it held some 2 MiB, most of a run long before the first effect).
    QFuture<void> init();
    // An effect is near (a page that plays one opened): the sound system loads meanwhile, off
    // this thread. A page that plays its focus sound loads it for that anyway.
    static void prepareOutput();
    // Each completes when the player has finished the play request; never fails.
    QFuture<void> playSuccess();
    QFuture<void> playCoinThrow();
    QFuture<void> playCoinLand();

    bool isInitialized() const { return initialized_; }
    bool hasPlayer() const { return player_ != nullptr; }

private:
    QFuture<void> playAsset(const QString &asset, double speed);

    PlayerFactory factory_;
    std::unique_ptr<AudioPlayer> player_;
    bool initialized_ = false;
    std::unique_ptr<QObject> context_;
};

extern const platform::Provider<std::shared_ptr<SoundEffectService>> soundEffectServiceProvider;

} // namespace vorlo
