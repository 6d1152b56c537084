#pragma once
// PcmEffectPlayer: the AudioPlayer of the short effects (the success chime, the coin). The
// effect is 16-bit PCM from a WAV file, read into memory once and handed to the sound system
// as it is (the media module's PCM output): no media framework starts for it and nothing is decoded, so the
// first effect costs what a write to the sound card costs and the app's start pays nothing
// for it. An asset named "x.mp3" plays from its PCM twin "x.wav" next to it. A speed other
// than 1 plays the samples at that rate (the pitch follows, as on a tape). Playback that
// cannot open a sound device ends at once; it never fails.

#include "app/data/services/focus_audio_service.h" // AudioPlayer
#include "platform/kit/media_module.h"

#include <QBuffer>
#include <QByteArray>
#include <QObject>

#include <memory>

template <class T>
class QPromise;

namespace vorlo {

struct PcmClip {
    platform::PcmFormat format;
    QByteArray samples;
};

// Reads a RIFF WAVE file of 16-bit integer PCM, mono or stereo, at 8 to 192 kHz; other chunks
// are skipped. Throws std::runtime_error naming what is wrong (never the bytes themselves).
PcmClip readWav(const QByteArray &bytes);

class PcmEffectPlayer : public QObject, public AudioPlayer {
    Q_OBJECT
public:
    explicit PcmEffectPlayer(QObject *parent = nullptr);
    ~PcmEffectPlayer() override;

    QFuture<void> setFilePath(const QString &path) override;
    QFuture<void> setAsset(const QString &asset) override;
    void setVolume(double volume) override;
    void setSpeed(double speed) override;
    double speed() const override { return speed_; }
    void setLooping(bool loop) override { looping_ = loop; }
    void seekToStart() override;
    QFuture<void> play() override;
    void stop() override;
    bool playing() const override;

    const PcmClip &clip() const { return clip_; }

private:
    QFuture<void> load(const QString &path);
    void endPlayback();

    PcmClip clip_;
    QBuffer buffer_;
    std::unique_ptr<platform::PcmDevice> sink_;
    std::shared_ptr<QPromise<void>> playback_;
    double volume_ = 1.0;
    double speed_ = 1.0;
    bool looping_ = false;
};

} // namespace vorlo
