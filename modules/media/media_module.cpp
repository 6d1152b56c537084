// The media module's object: QtMultimedia behind platform/kit/media_module.h.
#include "platform/kit/media_module.h"

#include "media_camera.h"
#include "platform/kit/lazy_module.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QAudioSource>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QVideoFrame>
#include <QVideoSink>

#include <type_traits>

namespace vorlo::media {

using platform::MediaPlayback;
using platform::PcmDevice;
using platform::PcmFormat;

namespace {

// Translates Qt's status so that users of the interface need no QtMultimedia types. InvalidMedia
// leaves the switch and shares the final return.
MediaPlayback::Status statusOf(QMediaPlayer::MediaStatus s)
{
    switch (s) {
    case QMediaPlayer::NoMedia:
        return MediaPlayback::Status::NoMedia;
    case QMediaPlayer::LoadingMedia:
        return MediaPlayback::Status::Loading;
    case QMediaPlayer::LoadedMedia:
        return MediaPlayback::Status::Loaded;
    case QMediaPlayer::StalledMedia:
        return MediaPlayback::Status::Stalled;
    case QMediaPlayer::BufferingMedia:
        return MediaPlayback::Status::Buffering;
    case QMediaPlayer::BufferedMedia:
        return MediaPlayback::Status::Buffered;
    case QMediaPlayer::EndOfMedia:
        return MediaPlayback::Status::EndOfMedia;
    case QMediaPlayer::InvalidMedia:
        break;
    }
    return MediaPlayback::Status::Invalid;
}

MediaPlayback::State stateOf(QMediaPlayer::PlaybackState s)
{
    switch (s) {
    case QMediaPlayer::PlayingState:
        return MediaPlayback::State::Playing;
    case QMediaPlayer::PausedState:
        return MediaPlayback::State::Paused;
    case QMediaPlayer::StoppedState:
        break;
    }
    return MediaPlayback::State::Stopped;
}

// Wraps one QMediaPlayer and passes its signals on to the handlers in events_. Each handler is
// optional and is looked up when the signal comes, so handlers can be set or replaced at any time.
class QtPlayback final : public MediaPlayback {
public:
    QtPlayback(bool sound, bool video)
    {
        // Without an audio output the player runs silently, and without a sink it delivers no
        // frames; callers ask only for what they need.
        if (sound) {
            output_ = std::make_unique<QAudioOutput>();
            player_.setAudioOutput(output_.get());
        }
        if (video) {
            sink_ = std::make_unique<QVideoSink>();
            player_.setVideoSink(sink_.get());
            QObject::connect(sink_.get(), &QVideoSink::videoFrameChanged, &player_, [this](const QVideoFrame &f) {
                // Checked before toImage(), which is the expensive step. Empty frames, such as
                // those sent when playback ends, are not passed on.
                if (!events_.frame || !f.isValid())
                    return;
                const QImage image = f.toImage();
                if (!image.isNull())
                    events_.frame(image);
            });
        }
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_, [this](QMediaPlayer::MediaStatus s) {
            if (events_.statusChanged)
                events_.statusChanged(statusOf(s));
        });
        QObject::connect(&player_, &QMediaPlayer::playbackStateChanged, &player_,
                         [this](QMediaPlayer::PlaybackState s) {
                             if (events_.stateChanged)
                                 events_.stateChanged(stateOf(s));
                         });
        QObject::connect(&player_, &QMediaPlayer::positionChanged, &player_, [this](qint64 ms) {
            if (events_.positionChanged)
                events_.positionChanged(ms);
        });
        QObject::connect(&player_, &QMediaPlayer::durationChanged, &player_, [this](qint64 ms) {
            if (events_.durationChanged)
                events_.durationChanged(ms);
        });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                         [this](QMediaPlayer::Error, const QString &text) {
                             if (events_.error)
                                 events_.error(text);
                         });
    }
    ~QtPlayback() override
    {
        // Going, the player reports an empty frame and a change of state: nobody hears them.
        if (sink_)
            sink_->disconnect(&player_);
        // This drops only the signals the player sends. Frames come from the sink, which is why
        // that connection is cut separately above.
        player_.disconnect();
        events_ = {};
        // Stopping comes after the disconnects and before the outputs are detached, so the player
        // is idle and uses neither output when the members are destroyed.
        player_.stop();
        player_.setVideoSink(nullptr);
        player_.setAudioOutput(nullptr);
    }

    // Replaces the whole set: a handler left empty in the new one is no longer called. The current
    // state is not reported again, so a late listener must ask status() and state().
    void setEvents(Events events) override { events_ = std::move(events); }
    void setSource(const QUrl &url) override { player_.setSource(url); }
    QUrl source() const override { return player_.source(); }
    Status status() const override { return statusOf(player_.mediaStatus()); }
    State state() const override { return stateOf(player_.playbackState()); }
    QString errorString() const override { return player_.errorString(); }
    void play() override { player_.play(); }
    void pause() override { player_.pause(); }
    void stop() override { player_.stop(); }
    qint64 position() const override { return player_.position(); }
    void setPosition(qint64 ms) override { player_.setPosition(ms); }
    qint64 duration() const override { return player_.duration(); }
    double bufferProgress() const override { return player_.bufferProgress(); }
    // The interface has its own constant for endless looping, translated here and back in
    // setLoops(). Other counts pass unchanged: 3 stays 3 both ways.
    int loops() const override { return player_.loops() == QMediaPlayer::Infinite ? kInfinite : player_.loops(); }
    void setLoops(int loops) override { player_.setLoops(loops == kInfinite ? int(QMediaPlayer::Infinite) : loops); }
    double playbackRate() const override { return player_.playbackRate(); }
    void setPlaybackRate(double rate) override { player_.setPlaybackRate(rate); }
    void setVolume(float volume) override
    {
        // A playback made without sound ignores the volume and doesn't remember it.
        if (output_)
            output_->setVolume(volume);
    }

private:
    // The outputs outlive the player that uses them.
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QVideoSink> sink_;
    QMediaPlayer player_;
    // Declared last and so destroyed before player_; the destructor must therefore have cut the
    // connections that read it.
    Events events_;
};

// Only rate and channel count are the caller's choice; samples are always 16-bit integers. At
// 48000 Hz in stereo that makes 48000 * 2 * 2 = 192000 bytes a second.
QAudioFormat pcm16(PcmFormat format)
{
    QAudioFormat f;
    f.setSampleRate(format.sampleRate);
    f.setChannelCount(format.channels);
    f.setSampleFormat(QAudioFormat::Int16);
    return f;
}

PcmDevice::State stateOf(QAudio::State s)
{
    switch (s) {
    case QAudio::ActiveState:
        return PcmDevice::State::Active;
    case QAudio::SuspendedState:
        return PcmDevice::State::Suspended;
    case QAudio::IdleState:
        return PcmDevice::State::Idle;
    case QAudio::StoppedState:
        break;
    }
    return PcmDevice::State::Stopped;
}

// Device is QAudioSink or QAudioSource, which share these calls.
template <class Device>
class QtPcmDevice final : public PcmDevice {
public:
    QtPcmDevice(const QAudioDevice &device, PcmFormat format) : device_(device, pcm16(format))
    {
        // changed_ is read at each signal, so the callback may be set before or after start().
        // Changes that happen before it is set are not kept for it.
        QObject::connect(&device_, &Device::stateChanged, &device_, [this](QAudio::State s) {
            if (changed_)
                changed_(stateOf(s));
        });
    }
    ~QtPcmDevice() override
    {
        // Disconnected first, because stop() can report a change of state, and the owner's
        // callback must not run while this object is going away.
        device_.disconnect();
        device_.stop();
    }

    // Push mode: the caller writes sound to the returned device for an output, or reads it from
    // there for an input. That device belongs to device_, so the caller must not delete it or use
    // it after this object is gone.
    QIODevice *start() override { return device_.start(); }
    void start(QIODevice *source) override
    {
        // QAudioSource has a start(QIODevice *) too, but there it writes the captured sound into
        // the device. The test keeps the meaning to playing from source, so for an input this call
        // does nothing.
        if constexpr (std::is_same_v<Device, QAudioSink>)
            device_.start(source);
        else
            (void)source; // an input has no pull mode
    }
    void stop() override { device_.stop(); }
    State state() const override { return stateOf(device_.state()); }
    // The plain number of the QAudio::Error value; 0 is NoError.
    int error() const override { return int(device_.error()); }
    qsizetype bytesFree() const override
    {
        // QAudioSource has no bytesFree(), so the branch must be chosen at compile time; an
        // ordinary if would not build for inputs. An input reports 0.
        if constexpr (std::is_same_v<Device, QAudioSink>)
            return device_.bytesFree();
        else
            return 0;
    }
    void setVolume(double volume) override { device_.setVolume(volume); }
    void setStateChanged(std::function<void(State)> changed) override { changed_ = std::move(changed); }

private:
    // Destroyed after changed_, since members go in reverse order; this is why the destructor
    // disconnects it by hand.
    Device device_;
    std::function<void(State)> changed_;
};

class Media final : public platform::MediaModule {
public:
    std::unique_ptr<MediaPlayback> createPlayback(bool sound, bool video) override
    {
        return std::make_unique<QtPlayback>(sound, video);
    }
    platform::CameraBackend &cameras() override { return cameras_; }
    std::unique_ptr<PcmDevice> createPcmOutput(PcmFormat format) override
    {
        // The default is looked up on every call, so a new output follows a changed system default
        // while existing ones keep their device. Callers must expect null when there is no output.
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return nullptr;
        return std::make_unique<QtPcmDevice<QAudioSink>>(device, format);
    }
    std::unique_ptr<PcmDevice> createPcmInput(PcmFormat format) override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return nullptr;
        return std::make_unique<QtPcmDevice<QAudioSource>>(device, format);
    }
    // Asks about the default input as it is now. createPcmInput() doesn't test the format itself,
    // so callers that are free to choose one should ask here first.
    bool pcmInputSupports(PcmFormat format) const override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        return !device.isNull() && device.isFormatSupported(pcm16(format));
    }
    bool hasAudioInput() const override { return !QMediaDevices::audioInputs().isEmpty(); }
    bool hasVideoInput() const override { return !QMediaDevices::videoInputs().isEmpty(); }

private:
    // Handed out by reference from cameras(), so that reference is valid only as long as this
    // module object.
    QtCameras cameras_;
};

} // namespace

} // namespace vorlo::media

VORLO_MODULE_ENTRY(media, vorlo::media::Media, vorlo::platform::kMediaModuleAbi)
