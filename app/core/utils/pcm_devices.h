#pragma once
// The PCM devices under AudioUtil: a recorder that streams chunks of 16-bit PCM and a player
// fed with 16-bit samples. The Qt ones sit on the media module's input and push-mode output;
// a desktop without a microphone records a WAV file instead (makeFilePcmRecorder); tests put
// scripted ones in their place through AudioUtil's factories.

#include "platform/base/stream.h"

#include <QByteArray>
#include <QString>

class QIODevice;

#include <algorithm>
#include <memory>
#include <optional>

namespace vorlo {

struct PcmRecordConfig {
    int sampleRate = 16000;
    int channels = 1;
    int bitRate = 128000;
    bool autoGain = false;
    bool echoCancel = false;
    bool noiseSuppress = false;
};

class PcmRecorder {
public:
    virtual ~PcmRecorder() = default;
    // The recorder's own view of the microphone permission.
    virtual bool hasPermission() = 0;
    virtual bool supportsPcm16() = 0;
    // Starts capturing; chunks arrive on the returned stream (errors and the end too).
    // Throws std::runtime_error when capture cannot start.
    virtual platform::Stream<QByteArray> startStream(const PcmRecordConfig &config) = 0;
    virtual bool isRecording() const = 0;
    // Stops capturing; the recorder's result (none for a stream capture).
    virtual std::optional<QString> stop() = 0;
    virtual void dispose() = 0;
};

class PcmPlayer {
public:
    virtual ~PcmPlayer() = default;
    // Throws std::runtime_error when no output can be opened.
    virtual void setup(int sampleRate, int channels) = 0;
    virtual void setFeedThreshold(int samples) = 0;
    // Queues samples (16-bit little-endian) after what is already queued; throws on failure.
    virtual void feed(const QByteArray &pcm) = 0;
    virtual void release() = 0;
};

// The samples that wait for the output. A server may send speech faster than it plays; past
// maxBytes the oldest samples go (whole samples only), and the first drop is logged once.
class PcmQueue {
public:
    explicit PcmQueue(qsizetype maxBytes) : maxBytes_(maxBytes - maxBytes % 2) {}

    void append(const QByteArray &pcm);
    // Removes the first n bytes (after they were written to the output).
    void consume(qsizetype n);
    void clear();
    const QByteArray &bytes() const { return queue_; }
    qsizetype size() const { return queue_.size(); }
    bool isEmpty() const { return queue_.isEmpty(); }
    qsizetype maxBytes() const { return maxBytes_; }
    qint64 droppedBytes() const { return dropped_; }

private:
    QByteArray queue_;
    qsizetype maxBytes_;
    qint64 dropped_ = 0;
    bool logged_ = false;
};

// How much speech the player queues at most.
inline constexpr int kMaxQueuedSpeechSeconds = 5;

std::unique_ptr<PcmRecorder> makeQtPcmRecorder();
std::unique_ptr<PcmPlayer> makeQtPcmPlayer();

// Where a WAV file's samples lie, for one of 16 kHz mono 16-bit PCM.
struct WavPcmLayout {
    qint64 dataOffset = 0;
    qint64 dataBytes = 0; // whole samples only; a length past the end is cut to the end
};
// Reads the header from the device's start; none (and why, in *error) for anything else.
std::optional<WavPcmLayout> readWavPcmLayout(QIODevice &file, QString *error);

// The microphone stand-in: a recorder that "hears" a WAV file of 16 kHz mono 16-bit PCM. Each
// start plays the file once from its beginning, in 100 ms chunks on the clock
// (platform::Timers), then silence until it is stopped, as a user who has said their piece.
// startStream throws when the file cannot be read as such a WAV.
std::unique_ptr<PcmRecorder> makeFilePcmRecorder(const QString &path);

} // namespace vorlo
