#include "app/core/utils/pcm_devices.h"

#include "platform/debug_log.h"
#include "platform/permissions.h"

#include "platform/media_module.h"

#include <QIODevice>
#include <QTimer>

#include <stdexcept>

namespace vorlo {

void PcmQueue::append(const QByteArray &pcm)
{
    if (pcm.size() >= maxBytes_) {
        // Only the newest samples fit at all.
        dropped_ += queue_.size() + (pcm.size() - maxBytes_);
        queue_ = pcm.right(maxBytes_);
    } else {
        const qsizetype excess = queue_.size() + pcm.size() - maxBytes_;
        if (excess > 0) {
            const qsizetype drop = std::min(queue_.size(), excess + excess % 2);
            queue_.remove(0, drop);
            dropped_ += drop;
        }
        queue_ += pcm;
    }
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
        platform::MediaModule *media = platform::mediaModule();
        return media && media->pcmInputSupports({16000, 1});
    }
    platform::Stream<QByteArray> startStream(const PcmRecordConfig &config) override
    {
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
        auto *controller = controller_.get();
        QObject::connect(io_, &QIODevice::readyRead, io_, [this, controller] {
            const QByteArray chunk = io_->readAll();
            if (!chunk.isEmpty())
                controller->add(chunk);
        });
        source_->setStateChanged([this, controller](PcmDevice::State s) {
            if (s == PcmDevice::State::Stopped && source_ && source_->error() != 0)
                controller->addError("audio input error " + std::to_string(source_->error()));
        });
        return controller_->stream();
    }
    bool isRecording() const override { return source_ && source_->state() == PcmDevice::State::Active; }
    std::optional<QString> stop() override
    {
        if (source_)
            source_->stop();
        if (controller_)
            controller_->close();
        return std::nullopt;
    }
    void dispose() override
    {
        if (source_) {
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
        write();
    }
    void release() override
    {
        pump_.stop();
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

std::unique_ptr<PcmRecorder> makeQtPcmRecorder() { return std::make_unique<QtPcmRecorder>(); }
std::unique_ptr<PcmPlayer> makeQtPcmPlayer() { return std::make_unique<QtPcmPlayer>(); }

} // namespace vorlo
