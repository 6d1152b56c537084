#pragma once
// AudioUtil: the voice link's audio layer, all static. It records 16 kHz mono 16-bit PCM,
// encodes it into 60 ms Opus packets (libopus, called directly), decodes the voice server's
// 24 kHz Opus speech into a PCM player, and builds WAV headers for recorded PCM.
//
// Frames: PCM is cut into whole 960-sample (1,920-byte) frames before encoding, and what is
// left of a chunk waits for the next one (OpusFrameCutter), so no sample is lost or padded in
// the middle of a recording. Only the final partial frame is special: the recorder path drops
// it when the recording stops (at most 60 ms); encodeToOpus pads it with silence when the
// caller marks the end of its recording.
//
// Diagnostics go to the debug log, each line led by "AudioUtil".

#include "app/core/utils/pcm_devices.h"
#include "platform/base/stream.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorlo {

// Cuts a byte stream of 16-bit PCM into whole frames and keeps the rest for the next chunk
// (an odd trailing byte included).
class OpusFrameCutter {
public:
    static constexpr int kFrameBytes = 1920;

    // The whole frames that the chunk completes, in order.
    QList<QByteArray> push(const QByteArray &chunk);
    // The bytes waiting for the next chunk.
    qsizetype pendingBytes() const { return pending_.size(); }
    // The waiting bytes as one frame padded with silence (empty when nothing waits); clears them.
    QByteArray takePaddedFinalFrame();
    void clear() { pending_.clear(); }

private:
    QByteArray pending_;
};

class AudioUtil {
public:
    static constexpr int kInputSampleRate = 16000;
    static constexpr int kOutputSampleRate = 24000;
    static constexpr int kFrameSamples = 960;
    static constexpr int kMaxPacketBytes = 3825;
    static constexpr int kMaxDecodeSamples = 2880;
    static constexpr int kFeedThresholdSamples = 2400;
    static constexpr quint32 kOpenLength = 0xFFFFFFFFu;

    // Makes the recorder ready once. Fails with "需要麦克风权限" when the permission is
    // refused, or with the codec's error.
    static QFuture<void> initRecorder();
    // Starts streaming capture; every whole frame becomes one packet on audioStream. Fails only
    // with what a needed initRecorder fails with. A stop, a reset or a newer start while it
    // still waits (the permission, the call's audio session) ends it: nothing records then.
    static QFuture<void> startRecording(bool enableAEC = false);
    // The recorder's stop result, or none when nothing was recording (or on failure); also ends
    // a start under way.
    static QFuture<std::optional<QString>> stopRecording();
    static QFuture<void> resetRecorderState();
    static QFuture<bool> checkMicrophonePermission();
    static QFuture<bool> requestMicrophonePermission();

    // One packet per whole frame of the PCM; the remainder waits for the next call. With
    // endOfRecording the remainder is padded with silence and encoded too (an empty input then
    // yields one packet of 60 ms of silence when nothing waits). An encoding failure yields no
    // packet for that frame; no packets at all when the codec cannot be made ready.
    static QFuture<QList<QByteArray>> encodeToOpus(const QByteArray &pcm, bool endOfRecording = false);

    // Forgets PCM that encodeToOpus holds back for the next call, so that a recording which
    // ended without its end flag never leaks into the next one.
    static void discardPendingEncoding();

    static platform::Stream<QByteArray> audioStream();

    // A new PCM recorder of the kind the helper uses (a caller's own, like the venting
    // screen's hold-to-speak recorder): the microphone, or the file that stands in for it
    // (VORLO_MICROPHONE_FILE); tests' recorder factory makes it.
    static std::unique_ptr<PcmRecorder> makeRecorder();

    static QFuture<void> initPlayer();
    static QFuture<void> playOpusData(const QByteArray &packet);
    static QFuture<void> stopPlaying();

    static QByteArray buildWavHeader(quint32 dataLength, int wavChannels = 1);

    // Synchronous codec access (the benchmark and the helpers above): one 960-sample frame in,
    // one packet out; one packet in, its 24 kHz samples out. None on failure.
    static std::optional<QByteArray> encodeFrame(const QByteArray &frame);
    static std::optional<QByteArray> decodePacket(const QByteArray &packet);
    static bool ensureCodec();

    static bool isRecording();
    static bool isRecorderInitialized();
    static bool isPlayerReady();

    // Test seams: where recorders and players come from (empty: the Qt devices).
    using RecorderFactory = std::function<std::unique_ptr<PcmRecorder>()>;
    using PlayerFactory = std::function<std::unique_ptr<PcmPlayer>()>;
    static void setRecorderFactory(RecorderFactory factory);
    static void setPlayerFactory(PlayerFactory factory);
    // Forgets recorder, player, permission and pending frames (the codec stays).
    static void resetForTests();
};

} // namespace vorlo
