#pragma once
// The media module (libvorlo_media.so): all of QtMultimedia that the app uses (players, the
// camera, PCM devices, which devices exist) behind one interface, so that loading libvorlo_app
// loads none of the media stack's twenty-odd libraries. It is loaded on first use, or early
// with preloadMediaModule(). Events come back through std::function callbacks on the thread
// that made the object; pictures come as QImage.
//
// Without the module every feature fails as it does without a device: no camera, no sound, a
// player that cannot open its file; mediaModuleError() says why, and the debug log has it.

#include "platform/kit/camera.h"

#include <QIODevice>
#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace vorlo::platform {

inline constexpr int kMediaModuleAbi = 1;

// One item (a sound or a video) from a URL, as a QMediaPlayer plays it.
class MediaPlayback {
public:
    enum class Status { NoMedia, Loading, Loaded, Stalled, Buffering, Buffered, EndOfMedia, Invalid };
    enum class State { Stopped, Playing, Paused };
    static constexpr int kInfinite = -1;

    // Any of them may be empty. None is called once the playback is being destroyed.
    struct Events {
        std::function<void(Status)> statusChanged;
        std::function<void(State)> stateChanged;
        std::function<void(qint64)> positionChanged;
        std::function<void(qint64)> durationChanged;
        std::function<void(const QString &)> error;
        // Each new picture of a video (a playback made with video only).
        std::function<void(const QImage &)> frame;
    };

    virtual ~MediaPlayback() = default;
    virtual void setEvents(Events events) = 0;
    virtual void setSource(const QUrl &url) = 0;
    virtual QUrl source() const = 0;
    virtual Status status() const = 0;
    virtual State state() const = 0;
    virtual QString errorString() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 duration() const = 0;
    virtual double bufferProgress() const = 0;
    virtual int loops() const = 0;
    virtual void setLoops(int loops) = 0;
    virtual double playbackRate() const = 0;
    virtual void setPlaybackRate(double rate) = 0;
    // 0..1; a playback without sound ignores it.
    virtual void setVolume(float volume) = 0;
};

// 16-bit signed samples, interleaved.
struct PcmFormat {
    int sampleRate = 16000;
    int channels = 1;

    bool operator==(const PcmFormat &) const = default;
};

// A sound output (a QAudioSink) or input (a QAudioSource) of the default device.
class PcmDevice {
public:
    enum class State { Active, Suspended, Stopped, Idle };

    virtual ~PcmDevice() = default;
    // Push mode: the device to write samples to (an output) or read them from (an input); null
    // when it cannot be opened.
    virtual QIODevice *start() = 0;
    // Pull mode (an output): plays what source holds.
    virtual void start(QIODevice *source) = 0;
    virtual void stop() = 0;
    virtual State state() const = 0;
    // 0: none; otherwise the sound system's error number.
    virtual int error() const = 0;
    // What an output takes now without blocking.
    virtual qsizetype bytesFree() const = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setStateChanged(std::function<void(State)> changed) = 0;
};

class MediaModule {
public:
    virtual ~MediaModule() = default;
    virtual std::unique_ptr<MediaPlayback> createPlayback(bool sound, bool video) = 0;
    virtual CameraBackend &cameras() = 0;
    // Null when there is no such device.
    virtual std::unique_ptr<PcmDevice> createPcmOutput(PcmFormat format) = 0;
    virtual std::unique_ptr<PcmDevice> createPcmInput(PcmFormat format) = 0;
    virtual bool pcmInputSupports(PcmFormat format) const = 0;
    virtual bool hasAudioInput() const = 0;
    virtual bool hasVideoInput() const = 0;
};

// The module, loaded on the first call (from any thread); null when it cannot be loaded.
MediaModule *mediaModule();
// Why the module could not be loaded; empty while it could.
QString mediaModuleError();
// Loads the module on a thread of its own, for a use that is near.
void preloadMediaModule();
// Whether the module is loaded (a load under way or failed: not).
bool isMediaModuleLoaded();
// Tests: the next mediaModule() loads afresh, from VORLO_MODULE_DIR as it then is.
void reloadMediaModuleForTesting();

} // namespace vorlo::platform
