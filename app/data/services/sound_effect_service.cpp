/*
 * Plays short sound effects through one AudioPlayer that is made on demand and reused. Both init()
 * and the play calls load an asset asynchronously and continue in a callback bound to context_;
 * init() stops after loading, while playAsset goes on to rewind and play. Because player_ can be
 * replaced or dropped while a load is pending, each callback compares it with the pointer it
 * captured. Exceptions are logged and turned into a completed future, so callers need no error
 * handling.
 */
#include "app/data/services/sound_effect_service.h"

#include "app/data/services/pcm_effect_player.h"
#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/media_module.h"

#include <QPromise>

namespace vorlo {

using platform::errorText;
using platform::readyVoid;

using platform::debugLog;

namespace {} // namespace

SoundEffectService::SoundEffectService(PlayerFactory factory)
    : factory_(std::move(factory)), context_(std::make_unique<QObject>())
{
    if (!factory_)
        factory_ = [] { return std::make_unique<PcmEffectPlayer>(); };
}

void SoundEffectService::prepareOutput() { platform::preloadMediaModule(); }

// Members go in reverse order of declaration: context_, which the load callbacks are bound to, is
// destroyed before player_.
SoundEffectService::~SoundEffectService() = default;

QFuture<void> SoundEffectService::init()
{
    // Set only after a successful preload, so init() can be tried again after a failure.
    if (initialized_)
        return readyVoid();
    try {
        player_ = factory_();
        AudioPlayer *player = player_.get();
        return platform::whenFinished(
            player->setAsset(QString::fromLatin1(kSuccess)), context_.get(), [this, player](QFuture<void> f) {
                try {
                    // Rethrows a failed load here, so that the catch below handles it.
                    f.waitForFinished();
                    initialized_ = true;
                    debugLog(QStringLiteral("🔔 SoundEffectService initialized with asset sound"));
                } catch (const std::exception &e) {
                    debugLog(QStringLiteral("❌ Error initializing SoundEffectService: ") + errorText(e));
                    // Only the player this attempt made; an effect may have made another meanwhile.
                    if (player_.get() == player)
                        player_.reset();
                }
            });
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("❌ Error initializing SoundEffectService: ") + errorText(e));
        player_.reset();
        return readyVoid();
    }
}

QFuture<void> SoundEffectService::playAsset(const QString &asset, double speed)
{
    // Takes its own copy of the asset name, since it may run after playAsset has returned.
    auto fail = [asset](const std::exception &e) {
        debugLog(QStringLiteral("❌ Error playing sound ") + asset + QStringLiteral(": ") + errorText(e));
    };
    try {
        if (!player_)
            player_ = factory_();
        AudioPlayer *player = player_.get();
        // The speed stays with the shared player: after a coin throw at 0.8, the landing's 1.0
        // differs and is set again.
        if (player->speed() != speed)
            player->setSpeed(speed);
        return platform::whenFinished(player->setAsset(asset), context_.get(), [this, player, fail](QFuture<void> f) {
            try {
                f.waitForFinished();
                // The captured pointer is only compared until this check passes; a replaced player
                // may already be destroyed.
                if (player_.get() != player)
                    return readyVoid();
                player->seekToStart();
                return player->play();
            } catch (const std::exception &e) {
                fail(e);
                return readyVoid();
            }
        });
    } catch (const std::exception &e) {
        fail(e);
        return readyVoid();
    }
}

QFuture<void> SoundEffectService::playSuccess() { return playAsset(QString::fromLatin1(kSuccess), 1.0); }
QFuture<void> SoundEffectService::playCoinThrow()
{
    return playAsset(QString::fromLatin1(kCoinThrow), kCoinThrowSpeed);
}
QFuture<void> SoundEffectService::playCoinLand() { return playAsset(QString::fromLatin1(kCoinLand), 1.0); }

const platform::Provider<std::shared_ptr<SoundEffectService>> soundEffectServiceProvider{
    "soundEffectServiceProvider", [](platform::Ref &) { return std::make_shared<SoundEffectService>(); }};

} // namespace vorlo
