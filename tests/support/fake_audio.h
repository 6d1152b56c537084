#pragma once
// Scripted PCM devices for AudioUtil: a recorder whose chunks the test pushes, and a player
// that keeps every sample it is fed. FakeAudio installs them (and a scripted microphone
// permission) for the lifetime of one test and puts the real ones back afterwards.

#include "app/core/utils/audio_util.h"
#include "platform/kit/permissions.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace vorlo::testing {

class FakePcmRecorder : public PcmRecorder {
public:
    ~FakePcmRecorder() override { setRecording(false); }
    bool hasPermission() override { return true; }
    bool supportsPcm16() override { return true; }
    platform::Stream<QByteArray> startStream(const PcmRecordConfig &config) override
    {
        if (failStart)
            throw std::runtime_error("scripted start failure");
        lastConfig = config;
        setRecording(true);
        return chunks.stream();
    }
    bool isRecording() const override { return recording; }
    std::optional<QString> stop() override
    {
        setRecording(false);
        return std::nullopt;
    }
    void dispose() override { setRecording(false); }
    void setRecording(bool on)
    {
        if (on != recording && liveCount)
            *liveCount += on ? 1 : -1;
        recording = on;
    }

    void push(const QByteArray &chunk) { chunks.add(chunk); }

    platform::StreamController<QByteArray> chunks;
    PcmRecordConfig lastConfig;
    bool recording = false;
    bool failStart = false;
    int *liveCount = nullptr; // how many recorders record now, kept by FakeAudio
};

class FakePcmPlayer : public PcmPlayer {
public:
    explicit FakePcmPlayer(QByteArray *sink, int *setups) : sink_(sink), setups_(setups) {}
    void setup(int sampleRate, int channels) override
    {
        if (sampleRate != 24000 || channels != 1)
            throw std::runtime_error("unexpected player format");
        ++*setups_;
    }
    void setFeedThreshold(int) override {}
    void feed(const QByteArray &pcm) override { sink_->append(pcm); }
    void release() override {}

private:
    QByteArray *sink_;
    int *setups_;
};

class FakeAudio {
public:
    FakeAudio()
    {
        AudioUtil::resetForTests();
        platform::Permissions::resetRequestCount();
        platform::Permissions::setOverride([this](platform::Permission, bool) {
            return micGranted ? platform::PermissionStatus::Granted : platform::PermissionStatus::Denied;
        });
        AudioUtil::setRecorderFactory([this] {
            auto r = std::make_unique<FakePcmRecorder>();
            r->failStart = failRecorderStart;
            r->liveCount = &recordingNow;
            recorder = r.get();
            ++recordersMade;
            return r;
        });
        AudioUtil::setPlayerFactory([this] { return std::make_unique<FakePcmPlayer>(&played, &playerSetups); });
    }
    ~FakeAudio()
    {
        AudioUtil::resetForTests();
        AudioUtil::setRecorderFactory({});
        AudioUtil::setPlayerFactory({});
        platform::Permissions::setOverride({});
        platform::Permissions::setRequestHandler({});
    }
    FakeAudio(const FakeAudio &) = delete;
    FakeAudio &operator=(const FakeAudio &) = delete;

    bool micGranted = true;
    bool failRecorderStart = false;
    FakePcmRecorder *recorder = nullptr; // the latest one made
    int recordersMade = 0;
    int recordingNow = 0; // recorders recording at this moment (also those already gone)
    QByteArray played;    // every sample fed to any player, 24 kHz
    int playerSetups = 0;
};

// 16-bit little-endian samples of a sine tone.
QByteArray sinePcm(int samples, int sampleRate, double hz, double amplitude, int offset = 0);
// Root mean square of 16-bit little-endian samples (skipping the first `skip` samples).
double rms(const QByteArray &pcm, qsizetype skip = 0);

} // namespace vorlo::testing
