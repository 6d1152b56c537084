#pragma once
// Focus audio: an ambient sound loops while a task run or a quick focus period wants audio;
// with no ambient sound chosen a silent track loops instead, so that the app keeps an active
// audio output while it is in the background and its timers go on. A 30-second watchdog asks
// a player that stopped to play again.
//
// The desktop has no audio session to configure; init() only prepares the silent track.
//
// AudioPlayer is the player both audio services work through: QtAudioPlayer plays over
// QtMultimedia, RecordingAudioPlayer records what it was asked (tests).

#include "platform/kit/provider.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

namespace vorlo::platform {
class MediaPlayback;
} // namespace vorlo::platform

namespace vorlo {

enum class FocusSoundType { None, Rain, Fire, Forest, Stream };

// "none", "rain", "fire", "forest", "stream".
QString focusSoundName(FocusSoundType type);
// The ambient loop's asset ("assets/sound/rain.mp3", ...); none for FocusSoundType::None.
std::optional<QString> focusSoundAsset(FocusSoundType type);

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    // Loading completes once the item can play; it fails when the item cannot be read.
    virtual QFuture<void> setFilePath(const QString &path) = 0;
    // An asset compiled into the library: "assets/sound/rain.mp3" is the resource
    // ":/assets/sound/rain.mp3".
    virtual QFuture<void> setAsset(const QString &asset) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setSpeed(double speed) = 0;
    virtual double speed() const = 0;
    virtual void setLooping(bool loop) = 0;
    virtual void seekToStart() = 0;
    // Completes when this playback ends: played out, stopped, or replaced by another item.
    virtual QFuture<void> play() = 0;
    virtual void stop() = 0;
    virtual bool playing() const = 0;
};

// The media framework behind it (the media module's playback) starts with the first item to
// load, once the frame then due is drawn: a run opened at start-up loads its keep-alive track,
// and no screen waits for the media stack. Without the module every load fails.
class QtAudioPlayer : public QObject, public AudioPlayer {
    Q_OBJECT
public:
    static constexpr int kMediaStartMs = 50; // after the frame
    explicit QtAudioPlayer(QObject *parent = nullptr);
    ~QtAudioPlayer() override;
    bool mediaStarted() const { return player_ != nullptr; }

    QFuture<void> setFilePath(const QString &path) override;
    QFuture<void> setAsset(const QString &asset) override;
    void setVolume(double volume) override;
    void setSpeed(double speed) override;
    double speed() const override;
    void setLooping(bool loop) override;
    void seekToStart() override;
    QFuture<void> play() override;
    void stop() override;
    bool playing() const override;

private:
    QFuture<void> load(const QUrl &url);
    void startLoad(const QUrl &url);
    // Null when the media module cannot be loaded.
    platform::MediaPlayback *media();
    void failLoad(const QString &error);
    void endPlayback();

    std::unique_ptr<platform::MediaPlayback> player_;
    // Kept until the player exists, then handed to it.
    float volume_ = 1.0F;
    double speed_ = 1.0;
    bool looping_ = false;
    std::optional<QUrl> waiting_; // the item to load once the media stack may start
    bool starting_ = false;
    std::shared_ptr<QPromise<void>> loading_;
    std::shared_ptr<QPromise<void>> playback_;
};

// Records every request in order ("file:<path>", "asset:<asset>", "volume:0.5", "speed:0.8",
// "loop:true", "seek:0", "play", "stop"); loads of the names in `missing` fail.
class RecordingAudioPlayer : public AudioPlayer {
public:
    QFuture<void> setFilePath(const QString &path) override;
    QFuture<void> setAsset(const QString &asset) override;
    void setVolume(double volume) override;
    void setSpeed(double speed) override;
    double speed() const override { return speed_; }
    void setLooping(bool loop) override;
    void seekToStart() override;
    QFuture<void> play() override;
    void stop() override;
    bool playing() const override { return playing_; }

    // The item stops by itself (played out, or the system took the output away).
    void simulateStopped();
    // While set, loads stay pending until releaseLoads() (a slow decoder).
    bool holdLoads = false;
    void releaseLoads();

    QStringList calls;
    QSet<QString> missing;
    double volume = 1.0;
    bool looping = false;
    QString item;

private:
    QFuture<void> load(const QString &entry, const QString &name);
    void endPlayback();
    double speed_ = 1.0;
    bool playing_ = false;
    std::shared_ptr<QPromise<void>> playback_;
    QList<std::pair<std::shared_ptr<QPromise<void>>, QString>> held_;
};

class FocusAudioService {
public:
    static constexpr int kWatchdogIntervalMs = 30 * 1000;
    static constexpr const char *kSilentFileName = "silent_keep_alive.wav";

    // documentsDir: where the silent track lives (empty: the user's documents folder).
    explicit FocusAudioService(std::unique_ptr<AudioPlayer> player, QString documentsDir = QString());
    ~FocusAudioService();
    FocusAudioService(const FocusAudioService &) = delete;
    FocusAudioService &operator=(const FocusAudioService &) = delete;

    // Prepares the silent track (written once, reused afterwards).
    void init();
    void startFocusSound();
    void stopFocusSound();
    // Applied at once while a focus period is active; the same sound again does nothing.
    void setSoundType(FocusSoundType type);
    // Clamped to 0..1; reaches the player at once only while an ambient sound plays.
    void setVolume(double volume);

    FocusSoundType currentSoundType() const { return currentSoundType_; }
    double volume() const { return volume_; }
    bool isPlaying() const { return isPlaying_; }
    bool isFocusActive() const { return isFocusActive_; }
    std::optional<QString> silentFile() const { return silentFile_; }

    // The watchdog's check (what its timer runs; tests call it directly).
    void watchdogTick();
    bool isWatchdogActive() const { return watchdog_ != nullptr && watchdog_->isActive(); }

    // The 88,244 bytes of the silent track: a 44-byte PCM WAV header and one second of
    // 16-bit mono silence at 44.1 kHz.
    static QByteArray silentWav();

private:
    void prepareSilentFile();
    void applyAudioState();
    void playSilentFallback();
    void restartWatchdog();

    std::unique_ptr<AudioPlayer> player_;
    QString documentsDir_;
    bool isPlaying_ = false;
    bool isFocusActive_ = false;
    std::optional<QString> silentFile_;
    std::unique_ptr<QTimer> watchdog_;
    FocusSoundType currentSoundType_ = FocusSoundType::None;
    double volume_ = 0.5;
    quint64 generation_ = 0;           // bumped by every change and stop; stale loads play nothing
    std::unique_ptr<QObject> context_; // continuations die with the service
};

extern const platform::Provider<std::shared_ptr<FocusAudioService>> focusAudioServiceProvider;

} // namespace vorlo
