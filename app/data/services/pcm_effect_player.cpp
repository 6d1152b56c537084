/*
 * Plays a short WAV effect from memory through the media module's PCM output. load() parses the
 * file with readWav() and hands the samples to buffer_, from which the device created by play()
 * reads. The promise in playback_ stands for one playback; endPlayback() finishes it on play-out,
 * on stop or when no device opens, so a future from play() does not stay open. Volume reaches a
 * running device, while the speed is fixed when the device is created.
 */
#include "app/data/services/pcm_effect_player.h"

#include "platform/kit/future_watch.h"

#include <QFile>
#include <QPromise>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vorlo {

namespace {

quint32 le32(const char *p) { return qFromLittleEndian<quint32>(p); }
quint16 le16(const char *p) { return qFromLittleEndian<quint16>(p); }

// A future that has already failed, so load errors reach the caller there and not as a thrown
// exception.
QFuture<void> failedLoad(const QString &what)
{
    QPromise<void> p;
    p.start();
    p.setException(std::make_exception_ptr(std::runtime_error(what.toStdString())));
    p.finish();
    return p.future();
}

} // namespace

PcmClip readWav(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    // The size is tested first, which keeps both comparisons inside the bytes.
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        throw std::runtime_error("not a RIFF WAVE file");
    PcmClip clip;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= size) {
        const char *chunk = data + at;
        const auto length = qsizetype(le32(chunk + 4));
        const qsizetype body = at + 8;
        // Compared by subtraction: the loop condition guarantees body <= size, so the difference
        // is not negative.
        if (length > size - body)
            throw std::runtime_error("a chunk runs past the end of the file");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16)
                throw std::runtime_error("format chunk too short");
            const char *f = data + body;
            const quint16 tag = le16(f);
            const quint16 channels = le16(f + 2);
            const quint32 rate = le32(f + 4);
            const quint16 bits = le16(f + 14);
            // 1: integer PCM; 0xFFFE: the extensible form, which 16-bit PCM may use too.
            if ((tag != 1 && tag != 0xFFFE) || bits != 16)
                throw std::runtime_error("not 16-bit integer PCM");
            if (channels < 1 || channels > 2)
                throw std::runtime_error("not mono or stereo");
            if (rate < 8000 || rate > 192000)
                throw std::runtime_error("sample rate out of range");
            clip.format.channels = channels;
            clip.format.sampleRate = int(rate);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The frame size depends on the channel count, so the format must come first.
            if (!haveFormat)
                throw std::runtime_error("samples before their format");
            const qsizetype frame = qsizetype(2) * clip.format.channels;
            // In stereo a frame is 4 bytes: a length of 10 keeps 8.
            clip.samples = bytes.mid(body, length - length % frame); // whole frames only
            return clip;
        }
        // A chunk of 5 bytes is followed by one pad byte, so the next header is 6 bytes on.
        at = body + length + (length & 1); // chunks are padded to an even length
    }
    throw std::runtime_error("no samples in the file");
}

PcmEffectPlayer::PcmEffectPlayer(QObject *parent) : QObject(parent) {}

PcmEffectPlayer::~PcmEffectPlayer()
{
    // The callback goes first, so that stopping cannot call back into an object being destroyed.
    if (sink_) {
        sink_->setStateChanged(nullptr);
        sink_->stop();
    }
    endPlayback();
}

QFuture<void> PcmEffectPlayer::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failedLoad(QStringLiteral("cannot open ") + path);
    try {
        // Parsed into a local first: an unreadable file leaves the loaded clip and a running
        // playback alone.
        PcmClip clip = readWav(file.readAll());
        stop();
        clip_ = std::move(clip);
        // QBuffer takes new data only while closed; play() opens it again.
        buffer_.close();
        buffer_.setData(clip_.samples);
        return platform::readyVoid();
    } catch (const std::exception &e) {
        return failedLoad(path + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

QFuture<void> PcmEffectPlayer::setFilePath(const QString &path) { return load(path); }

QFuture<void> PcmEffectPlayer::setAsset(const QString &asset)
{
    QString name = asset;
    if (name.endsWith(QLatin1String(".mp3")))
        name = name.chopped(4) + QStringLiteral(".wav");
    if (!QFile::exists(QStringLiteral(":/") + name))
        return failedLoad(QStringLiteral("asset not found: ") + asset);
    return load(QStringLiteral(":/") + name);
}

void PcmEffectPlayer::setVolume(double volume)
{
    volume_ = std::clamp(volume, 0.0, 1.0);
    if (sink_)
        sink_->setVolume(volume_);
}

void PcmEffectPlayer::setSpeed(double speed)
{
    // Zero, negative and non-finite speeds are ignored; an accepted one counts from the next
    // play().
    if (std::isfinite(speed) && speed > 0)
        speed_ = speed;
}

void PcmEffectPlayer::seekToStart()
{
    if (buffer_.isOpen())
        buffer_.seek(0);
}

QFuture<void> PcmEffectPlayer::play()
{
    if (playback_ && playing())
        return playback_->future();
    endPlayback();
    playback_ = std::make_shared<QPromise<void>>();
    playback_->start();
    // Taken before any early end, since endPlayback() drops the promise.
    QFuture<void> f = playback_->future();
    if (clip_.samples.isEmpty()) {
        endPlayback();
        return f;
    }
    // A new device is needed because the rate may have changed; the old callback must not end the
    // new playback.
    if (sink_) {
        sink_->setStateChanged(nullptr);
        sink_->stop();
        sink_.reset();
    }
    platform::PcmFormat format = clip_.format;
    // 44100 Hz at speed 1.5 opens the device at 66150 Hz.
    format.sampleRate = std::clamp(int(std::lround(format.sampleRate * speed_)), 1000, 384000);
    platform::MediaModule *media = platform::mediaModule();
    sink_ = media ? media->createPcmOutput(format) : nullptr;
    if (!sink_) { // no sound device (or no media module): the effect is simply not heard
        endPlayback();
        return f;
    }
    sink_->setVolume(volume_);
    sink_->setStateChanged([this](platform::PcmDevice::State state) {
        // looping_ is read at play-out, so switching it off lets the current round finish.
        if (state == platform::PcmDevice::State::Idle && looping_) {
            buffer_.seek(0); // played out: again from the start
            return;
        }
        if (state == platform::PcmDevice::State::Idle || state == platform::PcmDevice::State::Stopped)
            endPlayback();
    });
    if (!buffer_.isOpen())
        buffer_.open(QIODevice::ReadOnly);
    // Rewinds only after a full play-out; after stop() playback goes on from where the buffer
    // stands.
    if (buffer_.atEnd())
        buffer_.seek(0);
    sink_->start(&buffer_);
    if (sink_->state() == platform::PcmDevice::State::Stopped) // the device did not open
        endPlayback();
    return f;
}

void PcmEffectPlayer::stop()
{
    if (sink_) {
        sink_->setStateChanged(nullptr);
        sink_->stop();
    }
    endPlayback();
}

bool PcmEffectPlayer::playing() const { return sink_ && sink_->state() == platform::PcmDevice::State::Active; }

void PcmEffectPlayer::endPlayback()
{
    // Moved out before finishing, so code that runs on finish() finds no playback; a second call
    // does nothing.
    if (auto p = std::move(playback_)) {
        playback_.reset();
        p->finish();
    }
}

} // namespace vorlo
