/*
 * Plays a looping background sound during a focus session, or a silent file when no sound is
 * chosen or the chosen one fails to load. FocusAudioService decides what should play and talks to
 * an AudioPlayer, whose loads and playbacks are futures; QtAudioPlayer fulfils them from media
 * events, and RecordingAudioPlayer writes the calls down and lets a test decide when they end.
 * Every change of sound and every stop raises a generation number, and a load that finishes with
 * an old number plays nothing. A timer restarts a playback that ended while the session goes on.
 */
#include "app/data/services/focus_audio_service.h"

#include "platform/base/debug_log.h"
#include "platform/kit/first_frame.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/media_module.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vorlo {

using platform::errorText;
using platform::readyVoid;

using platform::debugLog;

namespace {

// Gives the failure as a finished future instead of throwing, so callers handle a missing file and
// a failed load in one place.
QFuture<void> failed(const QString &error)
{
    return platform::failedVoid(std::make_exception_ptr(std::runtime_error(error.toStdString())));
}

void finishWithError(const std::shared_ptr<QPromise<void>> &p, const QString &error)
{
    p->setException(std::make_exception_ptr(std::runtime_error(error.toStdString())));
    p->finish();
}

} // namespace

QString focusSoundName(FocusSoundType type)
{
    switch (type) {
    case FocusSoundType::None:
        return QStringLiteral("none");
    case FocusSoundType::Rain:
        return QStringLiteral("rain");
    case FocusSoundType::Fire:
        return QStringLiteral("fire");
    case FocusSoundType::Forest:
        return QStringLiteral("forest");
    case FocusSoundType::Stream:
        return QStringLiteral("stream");
    }
    return QStringLiteral("none");
}

// None has no asset, so a caller must rule it out before it dereferences the result, as
// applyAudioState does. Rain gives "assets/sound/rain.mp3".
std::optional<QString> focusSoundAsset(FocusSoundType type)
{
    if (type == FocusSoundType::None)
        return std::nullopt;
    return QStringLiteral("assets/sound/%1.mp3").arg(focusSoundName(type));
}

// ---- QtMultimedia player ---------------------------------------------------------------

QtAudioPlayer::QtAudioPlayer(QObject *parent) : QObject(parent) {}

// Creates the real player at its first need and hands it the volume, speed and looping that were
// set before it existed. Returns null when the media module is not available; nothing is kept
// then, so the next call tries again.
platform::MediaPlayback *QtAudioPlayer::media()
{
    using platform::MediaPlayback;
    if (player_)
        return player_.get();
    platform::MediaModule *module = platform::mediaModule();
    if (!module)
        return nullptr;
    player_ = module->createPlayback(true, false);
    player_->setVolume(volume_);
    if (speed_ != 1.0)
        player_->setPlaybackRate(speed_);
    if (looping_)
        player_->setLoops(MediaPlayback::kInfinite);
    player_->setEvents({
        .statusChanged =
            [this](MediaPlayback::Status status) {
                switch (status) {
                case MediaPlayback::Status::Loaded:
                case MediaPlayback::Status::Buffered:
                    // Loaded and Buffered can both arrive for one load; the first finishes the
                    // promise and the second finds none. It is moved out before finish, so a
                    // handler that starts another load at once does not lose its new promise.
                    if (loading_) {
                        auto p = std::move(loading_);
                        p->finish();
                    }
                    break;
                case MediaPlayback::Status::Invalid:
                    failLoad(player_->errorString().isEmpty() ? QStringLiteral("invalid media")
                                                              : player_->errorString());
                    break;
                case MediaPlayback::Status::EndOfMedia:
                    // The end of the media and the stopped state may both be reported for one
                    // playback; endPlayback does nothing the second time.
                    endPlayback();
                    break;
                default:
                    break;
                }
            },
        .stateChanged =
            [this](MediaPlayback::State state) {
                if (state == MediaPlayback::State::Stopped)
                    endPlayback();
            },
        .error =
            [this](const QString &message) {
                failLoad(message);
                // An error ends whatever is pending, a load or a playback, so nobody waits on a
                // player that will not answer.
                endPlayback();
            },
    });
    return player_.get();
}

QtAudioPlayer::~QtAudioPlayer()
{
    // Both promises are settled before the object goes, so no holder of their futures is left
    // waiting.
    failLoad(QStringLiteral("player released"));
    endPlayback();
    if (player_)
        player_->setEvents({});
}

void QtAudioPlayer::failLoad(const QString &error)
{
    // The exchange empties the member before the promise finishes, so a handler that calls load
    // again meets a clean state.
    if (loading_)
        finishWithError(std::exchange(loading_, nullptr), error);
}

void QtAudioPlayer::endPlayback()
{
    if (playback_) {
        auto p = std::exchange(playback_, nullptr);
        p->finish();
    }
}

QFuture<void> QtAudioPlayer::load(const QUrl &url)
{
    // Only one load is pending at a time: the earlier one fails as interrupted and its playback
    // ends before the new promise is made.
    failLoad(QStringLiteral("Loading interrupted"));
    endPlayback();
    loading_ = std::make_shared<QPromise<void>>();
    loading_->start();
    // Taken now, because startLoad may finish or fail the promise at once and clear loading_.
    QFuture<void> f = loading_->future();
    if (!player_) {
        // Creating the player is put off until a frame has been shown. Further loads until then
        // replace the address and share the one callback that starting_ stands for.
        waiting_ = url;
        if (!starting_) {
            starting_ = true;
            platform::afterNextFrameSettled(
                this,
                [this] {
                    starting_ = false;
                    // The address is gone if stop was called meanwhile; the callback then does
                    // nothing and the player is not created.
                    if (const auto next = std::exchange(waiting_, std::nullopt); next && loading_)
                        startLoad(*next);
                },
                kMediaStartMs);
        }
        return f;
    }
    startLoad(url);
    return f;
}

void QtAudioPlayer::startLoad(const QUrl &url)
{
    using platform::MediaPlayback;
    MediaPlayback *player = media();
    if (!player) {
        // Without a player the load still answers, with the module's own error text, and
        // FocusAudioService can go on to its fallback.
        failLoad(QStringLiteral("cannot play: ") + platform::mediaModuleError());
        return;
    }
    const auto status = player->status();
    // Setting the same source again would bring no status change to finish the load, so a source
    // that is ready counts as loaded right away.
    if (player->source() == url
        && (status == MediaPlayback::Status::Loaded || status == MediaPlayback::Status::Buffered
            || status == MediaPlayback::Status::EndOfMedia)) {
        std::exchange(loading_, nullptr)->finish();
        return;
    }
    // The player ignores the source it already has: an item that failed before would then
    // never answer again, so it is dropped first and loaded afresh.
    if (player->source() == url && status == MediaPlayback::Status::Invalid)
        player->setSource(QUrl());
    player->setSource(url);
}

QFuture<void> QtAudioPlayer::setFilePath(const QString &path)
{
    // Checked up front, so a missing file fails with a clear message and leaves the current load
    // and playback untouched.
    if (!QFileInfo::exists(path))
        return failed(QStringLiteral("file not found: ") + path);
    return load(QUrl::fromLocalFile(path));
}

QFuture<void> QtAudioPlayer::setAsset(const QString &asset)
{
    // The same resource has two spellings: QFile takes ":/name", while a QUrl needs "qrc:/name".
    if (!QFile::exists(QStringLiteral(":/") + asset))
        return failed(QStringLiteral("asset not found: ") + asset);
    return load(QUrl(QStringLiteral("qrc:/") + asset));
}

void QtAudioPlayer::setVolume(double volume)
{
    // Kept even without a player; media() applies it when one is created. Speed and looping work
    // the same way.
    volume_ = static_cast<float>(volume);
    if (player_)
        player_->setVolume(volume_);
}
void QtAudioPlayer::setSpeed(double speed)
{
    speed_ = speed;
    if (player_)
        player_->setPlaybackRate(speed);
}
double QtAudioPlayer::speed() const { return player_ ? player_->playbackRate() : speed_; }
void QtAudioPlayer::setLooping(bool loop)
{
    looping_ = loop;
    // One loop means play once and stop.
    if (player_)
        player_->setLoops(loop ? platform::MediaPlayback::kInfinite : 1);
}
void QtAudioPlayer::seekToStart()
{
    // A player not yet created has no position to reset.
    if (player_)
        player_->setPosition(0);
}

// The future ends when the playback does, not when the sound starts. With looping on, that is at a
// stop, a new load or an error.
QFuture<void> QtAudioPlayer::play()
{
    // A second call during playback joins the running one instead of ending it.
    if (playback_ && playing())
        return playback_->future();
    endPlayback();
    playback_ = std::make_shared<QPromise<void>>();
    playback_->start();
    // Held locally, since an error reported during play() below clears playback_ before the
    // return.
    QFuture<void> f = playback_->future();
    if (platform::MediaPlayback *player = media())
        player->play();
    else
        endPlayback(); // nothing to play with: the playback is over at once
    return f;
}

void QtAudioPlayer::stop()
{
    // Dropped first, so a start still waiting for its frame finds no address.
    waiting_.reset();
    failLoad(QStringLiteral("Loading interrupted"));
    if (player_)
        player_->stop();
    // Also covers the cases in which no stopped event comes: no player yet, or one that was not
    // playing.
    endPlayback();
}

bool QtAudioPlayer::playing() const { return player_ && player_->state() == platform::MediaPlayback::State::Playing; }

// ---- recording double ------------------------------------------------------------------

QFuture<void> RecordingAudioPlayer::load(const QString &entry, const QString &name)
{
    // The entry is logged before the outcome is known, so calls also lists loads that fail or are
    // held back.
    calls.append(entry);
    endPlayback();
    playing_ = false;
    // A held load stays unfinished until releaseLoads, which lets a test change the sound or stop
    // the session in the middle of a load.
    if (holdLoads) {
        auto p = std::make_shared<QPromise<void>>();
        p->start();
        held_.append({p, name});
        return p->future();
    }
    if (missing.contains(name))
        return failed(QStringLiteral("not found: ") + name);
    item = name;
    return readyVoid();
}

void RecordingAudioPlayer::releaseLoads()
{
    holdLoads = false;
    // The list is taken out and holdLoads is off before a promise finishes, so a load started by a
    // handler answers at once and does not change the list being walked.
    const auto held = std::exchange(held_, {});
    for (const auto &[p, name] : held) {
        // Judged at release and not at the call, so a test can still add the name to missing while
        // the load is held.
        if (missing.contains(name)) {
            finishWithError(p, QStringLiteral("not found: ") + name);
        } else {
            item = name;
            p->finish();
        }
    }
}

QFuture<void> RecordingAudioPlayer::setFilePath(const QString &path)
{
    return load(QStringLiteral("file:") + path, path);
}
QFuture<void> RecordingAudioPlayer::setAsset(const QString &asset)
{
    return load(QStringLiteral("asset:") + asset, asset);
}

void RecordingAudioPlayer::setVolume(double v)
{
    volume = v;
    calls.append(QStringLiteral("volume:%1").arg(v));
}

void RecordingAudioPlayer::setSpeed(double s)
{
    speed_ = s;
    calls.append(QStringLiteral("speed:%1").arg(s));
}

void RecordingAudioPlayer::setLooping(bool loop)
{
    looping = loop;
    calls.append(loop ? QStringLiteral("loop:true") : QStringLiteral("loop:false"));
}

void RecordingAudioPlayer::seekToStart() { calls.append(QStringLiteral("seek:0")); }

QFuture<void> RecordingAudioPlayer::play()
{
    calls.append(QStringLiteral("play"));
    // A play during an unfinished playback keeps the same promise but is logged again, which makes
    // a watchdog's restart visible in calls.
    if (!playback_) {
        playback_ = std::make_shared<QPromise<void>>();
        playback_->start();
    }
    playing_ = true;
    return playback_->future();
}

void RecordingAudioPlayer::stop()
{
    calls.append(QStringLiteral("stop"));
    playing_ = false;
    endPlayback();
}

// Acts as a playback that broke off by itself: no "stop" entry is logged, and the service is not
// told, so its next watchdog tick has something to repair.
void RecordingAudioPlayer::simulateStopped()
{
    playing_ = false;
    endPlayback();
}

void RecordingAudioPlayer::endPlayback()
{
    if (playback_)
        std::exchange(playback_, nullptr)->finish();
}

// ---- the service -----------------------------------------------------------------------

FocusAudioService::FocusAudioService(std::unique_ptr<AudioPlayer> player, QString documentsDir)
    : player_(std::move(player)), documentsDir_(std::move(documentsDir)), context_(std::make_unique<QObject>())
{
    // An empty folder name means the user's documents folder; a test can pass its own and leave
    // that one alone.
    if (documentsDir_.isEmpty())
        documentsDir_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

FocusAudioService::~FocusAudioService() = default;

// Builds a complete WAV file in memory: a 44-byte header and one second of samples. The buffer
// starts as zeros, and zero is silence for signed 16-bit samples, so only the header has to be
// filled in. Its numbers are little-endian on every platform, hence the put helpers.
QByteArray FocusAudioService::silentWav()
{
    constexpr quint32 kRate = 44100;
    constexpr quint32 kDataBytes = kRate * 2; // one second, 16-bit mono
    QByteArray wav(44 + static_cast<int>(kDataBytes), '\0');
    char *h = wav.data();
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, h + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, h + at); };
    std::memcpy(h + 0, "RIFF", 4);
    // The size after this field, which is the file without its first 8 bytes: 36 + 88200 = 88236
    // of 88244.
    put32(4, 36 + kDataBytes);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, 1); // mono
    put32(24, kRate);
    // Bytes per second: 44100 samples of 2 bytes, 88200. The next two fields are the bytes per
    // sample frame and the bits per sample, and all of them must agree.
    put32(28, kRate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, kDataBytes);
    return wav;
}

void FocusAudioService::prepareSilentFile()
{
    const QString path = documentsDir_ + QLatin1Char('/') + QLatin1String(kSilentFileName);
    // Set before the file is known to exist. If writing fails, the error is logged here and the
    // later load reports the missing file through its future.
    silentFile_ = path;
    // A file from an earlier run is taken as it is, without looking inside.
    if (QFileInfo::exists(path))
        return;
    QString error;
    if (!QDir().mkpath(documentsDir_)) {
        error = QStringLiteral("cannot create ") + documentsDir_;
    } else {
        // QSaveFile writes to a temporary file and renames it on commit, so a broken write never
        // leaves a partial file that the check above would accept next time.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(silentWav()) != silentWav().size() || !file.commit())
            error = file.errorString();
    }
    if (!error.isEmpty())
        debugLog(QStringLiteral("Error preparing silent file: ") + error);
}

void FocusAudioService::init()
{
    // The desktop has no audio session to configure.
    prepareSilentFile();
}

void FocusAudioService::startFocusSound()
{
    isFocusActive_ = true;
    applyAudioState();
}

void FocusAudioService::restartWatchdog()
{
    // The old timer goes first in any case, so there is at most one, and a new one starts with a
    // full interval.
    watchdog_.reset();
    if (!isPlaying_)
        return;
    watchdog_ = std::make_unique<QTimer>();
    watchdog_->setInterval(kWatchdogIntervalMs);
    // The context object ends the connection when it is destroyed along with the service.
    QObject::connect(watchdog_.get(), &QTimer::timeout, context_.get(), [this] { watchdogTick(); });
    watchdog_->start();
}

void FocusAudioService::applyAudioState()
{
    if (!isFocusActive_)
        return;
    // A later change or a stop makes this sequence stale: its loads then play nothing.
    const quint64 generation = ++generation_;
    auto current = [this, generation] { return generation == generation_ && isFocusActive_; };
    try {
        if (currentSoundType_ == FocusSoundType::None) {
            playSilentFallback();
            return;
        }
        const FocusSoundType type = currentSoundType_;
        // The old sound stops now and not when the new one is ready, so the two never overlap.
        if (isPlaying_)
            player_->stop();
        platform::whenFinished(player_->setAsset(*focusSoundAsset(type)), context_.get(),
                               [this, current, type](QFuture<void> f) {
                                   try {
                                       // The future is already finished here, so this does not
                                       // block; it only rethrows a failed load.
                                       f.waitForFinished();
                                   } catch (const std::exception &e) {
                                       debugLog(QStringLiteral("⚠️ Error playing asset: ") + errorText(e));
                                       // A load interrupted by a newer choice also ends up here as
                                       // an error, and must not put the silent file over the newer
                                       // sound.
                                       if (current())
                                           playSilentFallback();
                                       return;
                                   }
                                   if (!current())
                                       return;
                                   // Volume and looping are set before play, so the sound does not
                                   // begin at the silent file's zero volume or run only once.
                                   player_->setVolume(volume_);
                                   player_->setLooping(true);
                                   player_->play();
                                   isPlaying_ = true;
                                   debugLog(QStringLiteral("🎵 Playing: ") + focusSoundName(type));
                                   restartWatchdog();
                               });
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("❌ Error updating audio state: ") + errorText(e));
    }
}

void FocusAudioService::playSilentFallback()
{
    if (!silentFile_)
        prepareSilentFile();
    if (!silentFile_) {
        restartWatchdog();
        return;
    }
    // The number is read and not raised: the fallback belongs to the sequence that called it, and
    // a later change or a stop makes both stale together.
    const quint64 generation = generation_;
    auto current = [this, generation] { return generation == generation_ && isFocusActive_; };
    // The keep-alive must outlast its one second: it loops and the watchdog guards it. The
    // player's own loop is the cheapest way we measured that keeps an output open: a
    // QSoundEffect looping it, or a QAudioSink pulling zeros, costs as much with a sound server
    // (some 170 ms in 30 s) and puts it all on the UI thread, and without one plays nothing.
    platform::whenFinished(player_->setFilePath(*silentFile_), context_.get(), [this, current](QFuture<void> f) {
        try {
            f.waitForFinished();
            if (!current())
                return;
            // Only the player is muted. volume_ keeps the user's setting, which the next real
            // sound gets back.
            player_->setVolume(0.0);
            player_->setLooping(true);
            player_->play();
            isPlaying_ = true;
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("❌ Error updating audio state: ") + errorText(e));
        }
        // Tested again after the try block, so a stale load does not replace the timer of the
        // sequence that followed it.
        if (current())
            restartWatchdog();
    });
}

void FocusAudioService::watchdogTick()
{
    // Acts only when sound is expected and the player has gone quiet, for example after an error
    // ended the playback. Playing again uses the item already loaded, with no new load.
    if (isFocusActive_ && isPlaying_ && !player_->playing())
        player_->play();
}

void FocusAudioService::stopFocusSound()
{
    // The flag and the number change before the player is stopped. Stopping makes a pending load
    // fail, and its handler would otherwise still count as current and start the silent file after
    // the session has ended.
    isFocusActive_ = false;
    ++generation_;
    watchdog_.reset();
    try {
        player_->stop();
        isPlaying_ = false;
        debugLog(QStringLiteral("🔇 Focus audio stopped (Session Ended)"));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("❌ Error stopping audio: ") + errorText(e));
    }
}

void FocusAudioService::setSoundType(FocusSoundType type)
{
    if (type == currentSoundType_)
        return;
    // Outside a session the choice is only remembered; startFocusSound applies it later. Choosing
    // the same sound again returns above, so a playing sound does not start over.
    currentSoundType_ = type;
    if (isFocusActive_)
        applyAudioState();
}

void FocusAudioService::setVolume(double volume)
{
    // Values outside the range are brought to its ends: 1.4 becomes 1.0 and -0.2 becomes 0.0.
    volume_ = std::clamp(volume, 0.0, 1.0);
    // With no sound chosen the player holds the muted silent file, so the new value is only stored
    // for the next sound.
    if (isPlaying_ && currentSoundType_ != FocusSoundType::None)
        player_->setVolume(volume_);
}

// The service is created with the real player and no folder, so it uses the documents folder.
// Creating it starts no media, as QtAudioPlayer waits for the first load or play.
const platform::Provider<std::shared_ptr<FocusAudioService>> focusAudioServiceProvider{
    "focusAudioServiceProvider",
    [](platform::Ref &) { return std::make_shared<FocusAudioService>(std::make_unique<QtAudioPlayer>()); }};

} // namespace vorlo
