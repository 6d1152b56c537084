/*
 * Moves raw 16-bit PCM between the voice layer and the audio devices, and can play a WAV file in
 * place of a microphone. A recorder's startStream opens its source and passes the chunks to a
 * StreamController, whose stream the caller listens to until stop or dispose closes it. Playback
 * needs setup before feed: fed bytes enter a bounded PcmQueue, and a 10 ms timer moves them to the
 * sink as room appears. Starting or setting up again first tears down the previous session, and a
 * device or file that cannot be opened is reported by a std::runtime_error.
 */
#include "app/core/utils/pcm_devices.h"

#include "platform/base/debug_log.h"
#include "platform/kit/permissions.h"

#include "platform/kit/media_module.h"
#include "platform/kit/timers.h"

#include <QFile>
#include <QIODevice>
#include <QTimer>
#include <QtEndian>

#include <stdexcept>

namespace vorlo {

// Keeps the queue within maxBytes_ by giving up the oldest audio, so a slow sink costs skipped
// speech and not growing delay or memory. dropped_ adds up the bytes lost since the last clear().
void PcmQueue::append(const QByteArray &pcm)
{
    if (pcm.size() >= maxBytes_) {
        // Only the newest samples fit at all.
        dropped_ += queue_.size() + (pcm.size() - maxBytes_);
        queue_ = pcm.right(maxBytes_);
    } else {
        const qsizetype excess = queue_.size() + pcm.size() - maxBytes_;
        if (excess > 0) {
            // An odd excess is rounded up so that the cut falls between two 16-bit samples;
            // cutting inside one would turn everything after it into noise. With a bound of 10, 8
            // bytes queued and 5 arriving, the excess is 3, so 4 go and 9 remain.
            const qsizetype drop = std::min(queue_.size(), excess + excess % 2);
            queue_.remove(0, drop);
            dropped_ += drop;
        }
        queue_ += pcm;
    }
    // One line per overrun episode: logged_ stays set until clear(), otherwise every further chunk
    // would log again.
    if (dropped_ > 0 && !logged_) {
        logged_ = true;
        platform::debugLog(
            QStringLiteral("AudioUtil: 语音来得比播放快，丢弃最早的音频（上限 %1 字节）").arg(maxBytes_));
    }
    // Keep the allocation near the bound: removing from the front does not shrink it.
    if (queue_.capacity() > 2 * maxBytes_)
        queue_.squeeze();
}

void PcmQueue::consume(qsizetype n) { queue_.remove(0, std::min(n, queue_.size())); }

void PcmQueue::clear()
{
    queue_.clear();
    dropped_ = 0;
    logged_ = false;
}

namespace {

using platform::PcmDevice;

// Turns a missing media module into an exception that carries the caller's text and the module's
// own error, so callers can use the reference without a check.
platform::MediaModule &media(const char *what)
{
    platform::MediaModule *media = platform::mediaModule();
    if (!media)
        throw std::runtime_error(std::string(what) + ": " + platform::mediaModuleError().toStdString());
    return *media;
}

class QtPcmRecorder : public PcmRecorder {
public:
    ~QtPcmRecorder() override { dispose(); }

    bool hasPermission() override
    {
        return platform::Permissions::status(platform::Permission::Microphone) == platform::PermissionStatus::Granted;
    }
    bool supportsPcm16() override
    {
        // A missing module answers false here, whereas startStream throws for it. The question is
        // fixed to 16 kHz mono, whatever config is passed later.
        platform::MediaModule *media = platform::mediaModule();
        return media && media->pcmInputSupports({16000, 1});
    }
    platform::Stream<QByteArray> startStream(const PcmRecordConfig &config) override
    {
        // Closes the stream of an earlier start, so its listeners are not left attached to a
        // recorder that now feeds another one.
        dispose();
        source_ = media("no audio input").createPcmInput({config.sampleRate, config.channels});
        if (!source_)
            throw std::runtime_error("no audio input device");
        controller_ = std::make_unique<platform::StreamController<QByteArray>>();
        io_ = source_->start();
        if (!io_) {
            source_.reset();
            throw std::runtime_error("audio input cannot be opened");
        }
        // The callbacks hold the bare controller pointer, so the controller must outlive the
        // source; dispose() keeps to that order.
        auto *controller = controller_.get();
        QObject::connect(io_, &QIODevice::readyRead, io_, [this, controller] {
            const QByteArray chunk = io_->readAll();
            if (!chunk.isEmpty())
                controller->add(chunk);
        });
        source_->setStateChanged([this, controller](PcmDevice::State s) {
            // Only a stop with an error code reaches the listeners as an error; an ordinary stop
            // just ends the stream.
            if (s == PcmDevice::State::Stopped && source_ && source_->error() != 0)
                controller->addError("audio input error " + std::to_string(source_->error()));
        });
        return controller_->stream();
    }
    bool isRecording() const override { return source_ && source_->state() == PcmDevice::State::Active; }
    std::optional<QString> stop() override
    {
        // The source stops before the controller closes, so an error reported while stopping still
        // finds an open stream. Both objects stay allocated until dispose().
        if (source_)
            source_->stop();
        if (controller_)
            controller_->close();
        // Capture goes to the stream and not to a file, so there is no result to hand back.
        return std::nullopt;
    }
    void dispose() override
    {
        if (source_) {
            // The callback is removed first, so that this stop cannot call back into a recorder
            // being torn down, possibly from its destructor.
            source_->setStateChanged(nullptr);
            source_->stop();
        }
        io_ = nullptr;
        source_.reset();
        if (controller_)
            controller_->close();
        controller_.reset();
    }

private:
    std::unique_ptr<PcmDevice> source_;
    QIODevice *io_ = nullptr;
    std::unique_ptr<platform::StreamController<QByteArray>> controller_;
};

// Push mode: samples wait in our queue and are written as the sink has room.
class QtPcmPlayer : public PcmPlayer {
public:
    ~QtPcmPlayer() override { release(); }

    void setup(int sampleRate, int channels) override
    {
        release();
        sink_ = media("no audio output").createPcmOutput({sampleRate, channels});
        if (!sink_)
            throw std::runtime_error("no audio output device");
        // The bound is a playing time turned into bytes: at 24,000 Hz mono each second allowed
        // takes 48,000 bytes. The new queue also starts with fresh drop counters.
        queue_ = PcmQueue(qsizetype(sampleRate) * channels * 2 * kMaxQueuedSpeechSeconds);
        io_ = sink_->start();
        if (!io_) {
            sink_.reset();
            throw std::runtime_error("audio output cannot be opened");
        }
        pump_.setInterval(10);
        QObject::connect(&pump_, &QTimer::timeout, &pump_, [this] { write(); });
        pump_.start();
    }
    void setFeedThreshold(int samples) override { threshold_ = samples; }
    void feed(const QByteArray &pcm) override
    {
        if (!sink_ || !io_)
            throw std::runtime_error("player not set up");
        queue_.append(pcm);
        // Writes at once instead of waiting up to 10 ms for the timer; what the sink has no room
        // for stays queued.
        write();
    }
    void release() override
    {
        pump_.stop();
        // Without this, each later setup() would add another timeout connection and write() would
        // run several times per tick.
        pump_.disconnect();
        queue_.clear();
        if (sink_)
            sink_->stop();
        io_ = nullptr;
        sink_.reset();
    }

private:
    void write()
    {
        if (!sink_ || !io_ || queue_.isEmpty())
            return;
        const qsizetype room = sink_->bytesFree();
        if (room <= 0)
            return;
        // The sink may accept less than offered, so only the n bytes it took leave the queue. A
        // failed write (n below zero) removes nothing and the next tick tries again.
        const qint64 n = io_->write(queue_.bytes().constData(), std::min(room, queue_.size()));
        if (n > 0)
            queue_.consume(n);
    }

    std::unique_ptr<PcmDevice> sink_;
    QIODevice *io_ = nullptr;
    PcmQueue queue_{0};
    QTimer pump_;
    int threshold_ = 0;
};

} // namespace

// ---- the microphone stand-in --------------------------------------------------------------

std::optional<WavPcmLayout> readWavPcmLayout(QIODevice &file, QString *error)
{
    // Failures go through here: the reason is stored only if the caller passed a place for it, and
    // the result is empty.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::optional<WavPcmLayout>();
    };
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return fail(QStringLiteral("not a WAV file"));
    const qint64 size = file.size();
    bool formatSeen = false;
    // Walks the blocks, each an 8-byte head (id, little-endian length) and a body, until the
    // samples are found. Unknown blocks are skipped by seeking from the body's start, so it
    // doesn't matter how much of a block was read: a 5-byte body at offset 100 leads to 106.
    while (file.pos() + 8 <= size) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            break;
        const QByteArray id = head.left(4);
        const auto length = qFromLittleEndian<quint32>(head.constData() + 4);
        const qint64 body = file.pos();
        if (id == "fmt ") {
            const QByteArray fmt = file.read(std::min<qint64>(length, 40));
            if (fmt.size() < 16)
                return fail(QStringLiteral("its format block is cut short"));
            auto tag = qFromLittleEndian<quint16>(fmt.constData());
            // WAVE_FORMAT_EXTENSIBLE names the sample format in its sub-format's first two bytes.
            if (tag == 0xFFFE && fmt.size() >= 26)
                tag = qFromLittleEndian<quint16>(fmt.constData() + 24);
            const auto channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
            const auto rate = qFromLittleEndian<quint32>(fmt.constData() + 4);
            const auto bits = qFromLittleEndian<quint16>(fmt.constData() + 14);
            if (tag != 1 || channels != 1 || rate != 16000 || bits != 16)
                return fail(QStringLiteral("not 16 kHz mono 16-bit PCM (format %1, %2 channels, %3 Hz, %4 bits)")
                                .arg(tag)
                                .arg(channels)
                                .arg(rate)
                                .arg(bits));
            formatSeen = true;
        } else if (id == "data") {
            if (!formatSeen)
                return fail(QStringLiteral("its samples come before their format"));
            // A length past the end (a file written as a stream) means: to the end.
            const qint64 bytes = std::min<qint64>(length, size - body);
            // An odd last byte is cut off as half a sample. With samples starting at 44 in a
            // 1,045-byte file and a length of 0xFFFFFFFF, 1,001 bytes are left and 1,000 are
            // reported. An empty data block still succeeds, with zero bytes.
            return WavPcmLayout{body, bytes - bytes % 2};
        }
        // Blocks are padded to an even length.
        if (!file.seek(body + qint64(length) + (length % 2)))
            break;
    }
    return fail(QStringLiteral("it has no samples"));
}

namespace {

// The microphone stand-in: the file's samples in 100 ms chunks on the clock, then silence.
class FilePcmRecorder : public PcmRecorder {
public:
    static constexpr int kChunkMs = 100;
    // 100 ms of 16 kHz mono 16-bit audio: 1,600 samples, 3,200 bytes.
    static constexpr int kChunkBytes = 16000 * 2 * kChunkMs / 1000;

    explicit FilePcmRecorder(QString path) : path_(std::move(path)) {}
    ~FilePcmRecorder() override { dispose(); }

    bool hasPermission() override { return true; }
    bool supportsPcm16() override { return true; }
    // The config is ignored because readWavPcmLayout accepts only 16 kHz mono 16-bit files. The
    // file is read from its start again on every call.
    platform::Stream<QByteArray> startStream(const PcmRecordConfig &) override
    {
        dispose();
        file_.setFileName(path_);
        if (!file_.open(QIODevice::ReadOnly))
            throw std::runtime_error("the microphone file cannot be opened: " + file_.errorString().toStdString());
        QString error;
        const std::optional<WavPcmLayout> layout = readWavPcmLayout(file_, &error);
        if (!layout || !file_.seek(layout->dataOffset)) {
            file_.close();
            throw std::runtime_error("the microphone file is not usable: " + error.toStdString());
        }
        remaining_ = layout->dataBytes;
        controller_ = std::make_unique<platform::StreamController<QByteArray>>();
        ticker_.start(kChunkMs, &context_, [this] { tick(); });
        return controller_->stream();
    }
    // Stays true after the file's samples run out, since silence keeps flowing until stop() or
    // dispose().
    bool isRecording() const override { return ticker_.isActive(); }
    std::optional<QString> stop() override
    {
        dispose();
        return std::nullopt;
    }
    void dispose() override
    {
        ticker_.stop();
        file_.close();
        remaining_ = 0;
        if (controller_)
            controller_->close();
        controller_.reset();
    }

private:
    // Sends one full chunk per tick, filling up with zeros. 5,000 bytes of samples give 3,200,
    // then 1,800 plus 1,400 zeros, then pure silence.
    void tick()
    {
        QByteArray chunk;
        if (remaining_ > 0) {
            chunk = file_.read(std::min<qint64>(remaining_, kChunkBytes));
            // Counting down keeps blocks that follow the samples from being played as sound; an
            // empty read ends the file part early.
            remaining_ = chunk.isEmpty() ? 0 : remaining_ - chunk.size();
        }
        chunk.append(QByteArray(kChunkBytes - chunk.size(), '\0'));
        if (controller_)
            controller_->add(chunk);
    }

    QString path_;
    QFile file_;
    qint64 remaining_ = 0;
    QObject context_;
    platform::Ticker ticker_;
    std::unique_ptr<platform::StreamController<QByteArray>> controller_;
};

} // namespace

// The path is not checked here; a missing or unsuitable file shows only when startStream throws.
std::unique_ptr<PcmRecorder> makeFilePcmRecorder(const QString &path)
{
    return std::make_unique<FilePcmRecorder>(path);
}

std::unique_ptr<PcmRecorder> makeQtPcmRecorder() { return std::make_unique<QtPcmRecorder>(); }
std::unique_ptr<PcmPlayer> makeQtPcmPlayer() { return std::make_unique<QtPcmPlayer>(); }

} // namespace vorlo
