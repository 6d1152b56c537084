/*
 * Records the microphone into Opus packets and plays Opus packets back, with all state in one
 * process-wide AudioState behind static functions. When recording, chunks from the recorder pass
 * through onChunk(), which cuts them into whole frames, encodes each and adds the packets to the
 * stream that audioStream() hands out. When playing, playOpusData() decodes a packet and feeds the
 * PCM to the player, building the player first if there is none. Both directions share
 * initOpusCodec(). Starting a recording can suspend several times, so each start, stop and reset
 * bumps a counter by which a waiting start learns that it was overtaken.
 */
#include "app/core/utils/audio_util.h"

#include "app/core/utils/co_future.h"
#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/permissions.h"

#include <QtEndian>

#include <opus/opus.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace vorlo {

using platform::debugLog;

// ---- frame cutter ---------------------------------------------------------------------------

QList<QByteArray> OpusFrameCutter::push(const QByteArray &chunk)
{
    // Bytes that do not fill a frame stay in pending_ for the next call. With 100 bytes pending
    // and a chunk of exactly two frames, two frames come out and 100 bytes remain.
    QList<QByteArray> frames;
    pending_ += chunk;
    qsizetype at = 0;
    while (pending_.size() - at >= kFrameBytes) {
        frames.append(pending_.mid(at, kFrameBytes));
        at += kFrameBytes;
    }
    // Consumed bytes are removed once, after the loop, instead of shifting the buffer for each
    // frame.
    pending_.remove(0, at);
    return frames;
}

QByteArray OpusFrameCutter::takePaddedFinalFrame()
{
    // Nothing pending gives an empty array, not a frame of silence; encodeToOpus() relies on the
    // difference.
    if (pending_.isEmpty())
        return {};
    QByteArray frame = pending_;
    pending_.clear();
    // push() leaves less than one frame pending, so the padding length is always positive. Zero
    // bytes are silence in signed 16-bit PCM.
    frame.append(QByteArray(kFrameBytes - frame.size(), '\0'));
    return frame;
}

// ---- static state -----------------------------------------------------------------------------

namespace {

// The single set of recorder, codec and player state behind the static functions. It has no lock.
struct AudioState {
    std::unique_ptr<PcmRecorder> recorder;
    bool recorderInitialized = false;
    // Holds a value only while an initialization is suspended, so that a second caller joins it
    // instead of starting another.
    std::optional<QFuture<void>> pendingInit;
    // The last known answer; while it is false, starting or initializing asks again.
    bool permission = false;
    bool recording = false;
    quint64 starts = 0; // bumped by every start and stop: a start that waits sees it was ended
    platform::StreamSubscription chunkSubscription;
    int chunkCount = 0;
    // Two cutters, so that leftovers of the live microphone never mix with those of PCM passed to
    // encodeToOpus().
    OpusFrameCutter recordCutter;
    OpusFrameCutter encodeCutter;

    // Made once by initOpusCodec() and kept when the recorder or player is replaced or reset.
    OpusEncoder *encoder = nullptr;
    OpusDecoder *decoder = nullptr;
    bool codecReady = false;

    std::unique_ptr<PcmPlayer> player;
    bool playerReady = false;

    AudioUtil::RecorderFactory recorderFactory;
    AudioUtil::PlayerFactory playerFactory;
};

AudioState &state()
{
    static AudioState s;
    return s;
}

// Separate from the recorder, so subscribers stay attached when startRecording() replaces the
// recorder.
platform::StreamController<QByteArray> &packets()
{
    static platform::StreamController<QByteArray> c;
    return c;
}

// Resumption context of the helper's waits; lives as long as the process.
QObject *ctx()
{
    static auto *o = new QObject;
    return o;
}

std::unique_ptr<PcmRecorder> newRecorder()
{
    if (state().recorderFactory)
        return state().recorderFactory();
    const QString standIn = platform::Permissions::microphoneStandIn();
    return standIn.isEmpty() ? makeQtPcmRecorder() : makeFilePcmRecorder(standIn);
}

std::unique_ptr<PcmPlayer> newPlayer() { return state().playerFactory ? state().playerFactory() : makeQtPcmPlayer(); }

// Creates whichever of encoder and decoder is missing and throws if Opus refuses. An encoder made
// before the decoder failed is kept, so a retry creates only the decoder; codecReady is set only
// once both exist.
void initOpusCodec()
{
    AudioState &s = state();
    if (s.codecReady)
        return;
    try {
        int err = OPUS_OK;
        if (!s.encoder) {
            s.encoder = opus_encoder_create(AudioUtil::kInputSampleRate, 1, OPUS_APPLICATION_VOIP, &err);
            if (err != OPUS_OK) {
                // Back to null, so the next call tries again.
                s.encoder = nullptr;
                throw std::runtime_error(std::string("encoder: ") + opus_strerror(err));
            }
        }
        if (!s.decoder) {
            s.decoder = opus_decoder_create(AudioUtil::kOutputSampleRate, 1, &err);
            if (err != OPUS_OK) {
                s.decoder = nullptr;
                throw std::runtime_error(std::string("decoder: ") + opus_strerror(err));
            }
        }
        s.codecReady = true;
        debugLog(QStringLiteral("AudioUtil: Opus 编解码器初始化成功 - 编码: 16000 Hz, 解码: 24000 Hz"));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("AudioUtil: Opus 初始化失败: ") + platform::errorText(e));
        throw;
    }
}

// One initialization attempt: permission, recorder, codec, in that order. On failure it clears the
// state and rethrows, so that initRecorder() can be called again.
QFuture<void> doInitRecorder()
{
    AudioState &s = state();
    try {
        if (!s.permission) {
            const bool granted = co_await co::on(AudioUtil::requestMicrophonePermission(), ctx());
            if (!granted) {
                debugLog(QStringLiteral("AudioUtil: 麦克风权限被拒绝"));
                throw std::runtime_error("需要麦克风权限");
            }
        }
        if (!s.recorder)
            s.recorder = newRecorder();
        debugLog(QStringLiteral("AudioUtil: 16-bit PCM supported: ")
                 + (s.recorder->supportsPcm16() ? QStringLiteral("true") : QStringLiteral("false")));
        // The codec must be ready before the flag is set; if it throws, the handler below leaves
        // the recorder uninitialized.
        initOpusCodec();
        s.recorderInitialized = true;
        s.pendingInit.reset();
        debugLog(QStringLiteral("AudioUtil: 录音器初始化成功"));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("AudioUtil: 录音器初始化失败: ") + platform::errorText(e));
        s.recorderInitialized = false;
        s.pendingInit.reset();
        throw;
    }
}

void onChunk(const QByteArray &chunk)
{
    AudioState &s = state();
    ++s.chunkCount;
    // Logs chunks 1, 2, 3, 50, 100 and so on, to keep the log short during a long recording.
    if (s.chunkCount <= 3 || s.chunkCount % 50 == 0)
        debugLog(QStringLiteral("AudioUtil: 音频块 #%1: %2 bytes").arg(s.chunkCount).arg(chunk.size()));
    // One chunk may yield no frame or several. A frame that fails to encode is skipped and the
    // rest still go out.
    for (const QByteArray &frame : s.recordCutter.push(chunk))
        if (std::optional<QByteArray> packet = AudioUtil::encodeFrame(frame))
            packets().add(*packet);
}

void disposeRecorder()
{
    AudioState &s = state();
    if (!s.recorder)
        return;
    // Stopping and disposing are guarded separately, so a recorder that fails to stop is still
    // disposed of and dropped.
    try {
        if (s.recorder->isRecording())
            s.recorder->stop();
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("AudioUtil: 停止旧录音失败: ") + platform::errorText(e));
    }
    try {
        s.recorder->dispose();
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("AudioUtil: 释放录音器失败: ") + platform::errorText(e));
    }
    s.recorder.reset();
}

} // namespace

// ---- recorder ------------------------------------------------------------------------------

QFuture<void> AudioUtil::initRecorder()
{
    // Returns at once if initialized, joins an attempt under way, or runs its own. If the joined
    // attempt fails, this caller retries once itself, and the failure of its own attempt reaches
    // the caller as an exception.
    AudioState &s = state();
    if (s.recorderInitialized)
        co_return;
    if (s.pendingInit) {
        // A copy, because doInitRecorder() resets pendingInit before this wait resumes.
        const QFuture<void> pending = *s.pendingInit;
        try {
            co_await co::on(pending, ctx());
            co_return;
        } catch (const std::exception &) {
            debugLog(QStringLiteral("AudioUtil: 上次初始化失败，重试..."));
            // Only a finished attempt is dropped; an unfinished one here belongs to another caller
            // that has already begun its retry.
            if (s.pendingInit && s.pendingInit->isFinished())
                s.pendingInit.reset();
        }
        // Another waiter may have succeeded in the meantime.
        if (s.recorderInitialized)
            co_return;
    }
    const QFuture<void> attempt = doInitRecorder();
    // An attempt that never suspended has already cleared pendingInit; storing it now would leave
    // a finished future behind.
    if (!attempt.isFinished())
        s.pendingInit = attempt;
    co_await co::on(attempt, ctx());
}

QFuture<void> AudioUtil::startRecording(bool enableAEC)
{
    AudioState &s = state();
    debugLog(QStringLiteral("AudioUtil: startRecording(enableAEC: %1)").arg(enableAEC ? "true" : "false"));
    // This start's ticket. If it draws 5 and a stop then raises the counter to 6, the next check
    // of ended() sees 6 instead of 5 and gives up.
    const quint64 start = ++s.starts;
    // A stop, a reset or a newer start while this one waited: the microphone stays off.
    auto ended = [&s, start] {
        if (s.starts == start)
            return false;
        debugLog(QStringLiteral("AudioUtil: 录音在启动途中被停止，不再启动"));
        return true;
    };
    if (!s.recorderInitialized) {
        debugLog(QStringLiteral("AudioUtil: Recorder not initialized, calling initRecorder..."));
        // Outside the try block, so a failed initialization is thrown to the caller. Later
        // failures are only logged, and isRecording() tells whether the start worked.
        co_await co::on(initRecorder(), ctx());
        if (ended())
            co_return;
    }
    try {
        if (enableAEC) {
            // The desktop has no audio session to configure; the pause keeps the call's timing.
            debugLog(QStringLiteral("AudioUtil: 音频会话: playAndRecord / voiceChat"));
            co_await co::delay(100, ctx());
            if (ended())
                co_return;
        }
        if (!s.permission) {
            const bool granted = co_await co::on(requestMicrophonePermission(), ctx());
            // Checked after every wait, and here before the answer is used: a start that was
            // overtaken must not go on to open the microphone.
            if (ended())
                co_return;
            if (!granted) {
                debugLog(QStringLiteral("AudioUtil: 麦克风权限被拒绝，无法录音"));
                co_return;
            }
        }
        try {
            // Cancelled before the old recorder goes: the end handler below clears the recording
            // flag, and a late end of the old stream would clear it for the new recording.
            s.chunkSubscription.cancel();
            disposeRecorder();
            s.recorder = newRecorder();
            // Only logged; if the recorder really cannot run, startStream() or the stream's error
            // handler decides.
            if (!s.recorder->hasPermission())
                debugLog(QStringLiteral("AudioUtil: 录音器报告没有权限，继续启动"));
            const platform::Stream<QByteArray> chunks = s.recorder->startStream(PcmRecordConfig{});
            // Set before listening, so an error or end reported from within listen() is not
            // overwritten afterwards.
            s.recording = true;
            s.chunkCount = 0;
            // Drops the partial frame of an earlier recording, which would otherwise open this one
            // and shift every frame boundary.
            s.recordCutter.clear();
            s.chunkSubscription = chunks.listen(
                onChunk,
                [](const std::string &error) {
                    debugLog(QStringLiteral("AudioUtil: 音频流错误: ") + QString::fromStdString(error));
                    state().recording = false;
                },
                [] {
                    debugLog(QStringLiteral("AudioUtil: 音频流结束"));
                    state().recording = false;
                });
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("AudioUtil: 流式录音失败: ") + platform::errorText(e));
            // Passed on to the outer handler, which clears the recording flag and ends the
            // exception there.
            throw;
        }
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("AudioUtil: 启动录音失败: ") + platform::errorText(e));
        s.recording = false;
    }
}

QFuture<std::optional<QString>> AudioUtil::stopRecording()
{
    AudioState &s = state();
    ++s.starts; // a start under way ends here too
    // The counter is raised even when nothing records yet, which is the case that matters for a
    // start still waiting. The result is then empty.
    if (!s.recorderInitialized || !s.recording)
        return co::ready(std::optional<QString>());
    std::optional<QString> result;
    try {
        s.chunkSubscription.cancel();
        result = s.recorder ? s.recorder->stop() : std::nullopt;
        s.recording = false;
        s.recordCutter.clear(); // the final partial frame (under 60 ms) is not sent
        debugLog(QStringLiteral("AudioUtil: 停止录音: ") + result.value_or(QStringLiteral("null")));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("AudioUtil: 停止录音失败: ") + platform::errorText(e));
        // A recorder that fails to stop still counts as stopped, so a later start is not held up
        // by it.
        s.recording = false;
        result.reset();
    }
    return co::ready(result);
}

QFuture<void> AudioUtil::resetRecorderState()
{
    // Unlike stopRecording(), this also drops the recorder and its initialized flag, so the next
    // start goes through initRecorder() again. The remembered permission and the codec stay.
    AudioState &s = state();
    ++s.starts;
    s.chunkSubscription.cancel();
    disposeRecorder();
    s.recording = false;
    s.recorderInitialized = false;
    s.pendingInit.reset();
    s.recordCutter.clear();
    s.encodeCutter.clear();
    return platform::readyVoid();
}

QFuture<bool> AudioUtil::checkMicrophonePermission()
{
    // Reads the current status without asking the user. If the query throws, the answer is false
    // but the remembered permission is left as it was, whereas a failed request clears it.
    try {
        const bool granted = platform::Permissions::status(platform::Permission::Microphone)
            == platform::PermissionStatus::Granted;
        state().permission = granted;
        return co::ready(granted);
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("AudioUtil: 权限检查失败: ") + platform::errorText(e));
        return co::ready(false);
    }
}

QFuture<bool> AudioUtil::requestMicrophonePermission()
{
    try {
        const platform::PermissionStatus status = co_await co::on(
            platform::Permissions::request(platform::Permission::Microphone), ctx());
        state().permission = status == platform::PermissionStatus::Granted;
        co_return state().permission;
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("AudioUtil: 权限请求失败: ") + platform::errorText(e));
        state().permission = false;
        co_return false;
    }
}

// ---- codec --------------------------------------------------------------------------------

bool AudioUtil::ensureCodec()
{
    // Turns the exception of initOpusCodec() into a bool for callers that treat a missing codec as
    // "no packet".
    try {
        initOpusCodec();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<QByteArray> AudioUtil::encodeFrame(const QByteArray &frame)
{
    AudioState &s = state();
    if ((!s.codecReady || !s.encoder) && !ensureCodec())
        return std::nullopt;
    // Zero-filled, so a short frame is encoded with silence after it. Samples beyond kFrameSamples
    // and an odd last byte are ignored: 5 bytes give two samples and the rest zeros.
    std::array<opus_int16, kFrameSamples> samples{};
    const qsizetype n = std::min<qsizetype>(frame.size() / 2, kFrameSamples);
    // The PCM is little-endian by contract; the conversion keeps this right on any host.
    for (qsizetype i = 0; i < n; ++i)
        samples[size_t(i)] = qFromLittleEndian<qint16>(frame.constData() + 2 * i);
    std::array<unsigned char, kMaxPacketBytes> out;
    const opus_int32 bytes = opus_encode(s.encoder, samples.data(), kFrameSamples, out.data(), kMaxPacketBytes);
    // opus_encode returns the packet length, or a negative error code.
    if (bytes < 0) {
        debugLog(QStringLiteral("AudioUtil: Opus编码失败: ") + QString::fromUtf8(opus_strerror(bytes)));
        return std::nullopt;
    }
    return QByteArray(reinterpret_cast<const char *>(out.data()), bytes);
}

std::optional<QByteArray> AudioUtil::decodePacket(const QByteArray &packet)
{
    AudioState &s = state();
    // Does not create the decoder: until initOpusCodec() has succeeded, the result is empty.
    if (!s.codecReady || !s.decoder)
        return std::nullopt;
    std::array<opus_int16, kMaxDecodeSamples> samples;
    const int n = opus_decode(s.decoder, reinterpret_cast<const unsigned char *>(packet.constData()),
                              opus_int32(packet.size()), samples.data(), kMaxDecodeSamples, 0);
    // Covers corrupt packets and those that hold more than kMaxDecodeSamples, which Opus refuses
    // instead of cutting short.
    if (n < 0)
        return std::nullopt;
    // n counts samples and the output is mono, so two bytes each: 60 ms at 24000 Hz gives 1440
    // samples and 2880 bytes.
    QByteArray pcm(qsizetype(n) * 2, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        qToLittleEndian<qint16>(samples[size_t(i)], pcm.data() + 2 * qsizetype(i));
    return pcm;
}

QFuture<QList<QByteArray>> AudioUtil::encodeToOpus(const QByteArray &pcm, bool endOfRecording)
{
    // PCM may arrive in pieces of any size: the remainder waits in encodeCutter until the next
    // call, or until endOfRecording pads and flushes it. If the codec is unavailable, the list is
    // empty and the PCM is not kept.
    AudioState &s = state();
    QList<QByteArray> out;
    if (!ensureCodec())
        return co::ready(out);
    QList<QByteArray> frames = s.encodeCutter.push(pcm);
    if (endOfRecording) {
        QByteArray last = s.encodeCutter.takePaddedFinalFrame();
        // An ending call passes on at least one frame. One and a half frames give a full and a
        // padded one, exactly one frame gives just that, and no data at all gives one frame of
        // silence.
        if (!last.isEmpty() || frames.isEmpty())
            frames.append(last.isEmpty() ? QByteArray(OpusFrameCutter::kFrameBytes, '\0') : last);
    }
    for (const QByteArray &frame : frames)
        if (std::optional<QByteArray> packet = encodeFrame(frame))
            out.append(*packet);
    return co::ready(out);
}

// For a recording that is given up midway; its remainder would otherwise be put before the next
// one.
void AudioUtil::discardPendingEncoding() { state().encodeCutter.clear(); }

// Carries packets of the live microphone only; those of encodeToOpus() go back to its caller.
platform::Stream<QByteArray> AudioUtil::audioStream() { return packets().stream(); }

std::unique_ptr<PcmRecorder> AudioUtil::makeRecorder() { return newRecorder(); }

// ---- player -------------------------------------------------------------------------------

QFuture<void> AudioUtil::initPlayer()
{
    // Replaces any existing player. All the work is done before it returns, so a caller can test
    // playerReady straight after the call without waiting. A failure is logged and leaves no
    // player.
    AudioState &s = state();
    stopPlaying();
    debugLog(QStringLiteral("AudioUtil: 初始化音频播放器 - 单声道 24000Hz"));
    try {
        initOpusCodec();
        s.player = newPlayer();
        s.player->setup(kOutputSampleRate, 1);
        s.player->setFeedThreshold(kFeedThresholdSamples);
        // Set last, so a player whose setup threw is never taken for ready.
        s.playerReady = true;
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("AudioUtil: 音频播放器初始化失败: ") + platform::errorText(e));
        s.player.reset();
        s.playerReady = false;
    }
    return platform::readyVoid();
}

QFuture<void> AudioUtil::playOpusData(const QByteArray &packet)
{
    AudioState &s = state();
    if (!s.playerReady) {
        initPlayer();
        if (!s.playerReady)
            return platform::readyVoid(); // no output to play to; initPlayer said why
    }
    if (!s.codecReady || !s.decoder) {
        debugLog(QStringLiteral("AudioUtil: Decoder not initialized!"));
        return platform::readyVoid();
    }
    // A packet that cannot be decoded or fed is lost, and the player is rebuilt for the next one.
    // The decoder itself is kept.
    try {
        const std::optional<QByteArray> pcm = decodePacket(packet);
        if (!pcm)
            throw std::runtime_error("Opus 解码失败");
        s.player->feed(*pcm);
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("AudioUtil: 播放失败: ") + platform::errorText(e));
        stopPlaying();
        initPlayer();
    }
    return platform::readyVoid();
}

QFuture<void> AudioUtil::stopPlaying()
{
    AudioState &s = state();
    // Does nothing without a ready player, so repeated calls are harmless. If release() throws,
    // the player is dropped all the same.
    if (s.playerReady) {
        try {
            if (s.player)
                s.player->release();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("AudioUtil: 停止播放失败: ") + platform::errorText(e));
        }
        s.player.reset();
        debugLog(QStringLiteral("AudioUtil: 播放器已停止"));
        s.playerReady = false;
    }
    return platform::readyVoid();
}

// ---- WAV ----------------------------------------------------------------------------------

QByteArray AudioUtil::buildWavHeader(quint32 dataLength, int wavChannels)
{
    // The fixed 44-byte header for 16-bit PCM at the recording rate. For 32000 bytes of mono, one
    // second, the RIFF size is 32036, the byte rate 32000 and the block size 2.
    QByteArray h(44, '\0');
    char *p = h.data();
    auto u32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, p + at); };
    auto u16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, p + at); };
    std::copy_n("RIFF", 4, p);
    // The RIFF size excludes its own first 8 bytes, hence 36 and not 44. The sum is made in 64
    // bits and then cut: a data length of 4294967295 stores 35.
    u32(4, quint32(quint64(dataLength) + 36)); // low 32 bits
    std::copy_n("WAVE", 4, p + 8);
    std::copy_n("fmt ", 4, p + 12);
    u32(16, 16);
    u16(20, 1);
    u16(22, quint16(wavChannels));
    u32(24, kInputSampleRate);
    // 16000 samples of 2 bytes give 32000 bytes per second for each channel, so stereo yields
    // 64000.
    u32(28, quint32(wavChannels) * 32000);
    u16(32, quint16(wavChannels * 2));
    u16(34, 16);
    std::copy_n("data", 4, p + 36);
    u32(40, dataLength);
    return h;
}

// ---- queries and seams ------------------------------------------------------------------------

bool AudioUtil::isRecording() { return state().recording; }
bool AudioUtil::isRecorderInitialized() { return state().recorderInitialized; }
bool AudioUtil::isPlayerReady() { return state().playerReady; }
// Takes effect when the next recorder is made, which every startRecording() does; an empty factory
// restores the default choice.
void AudioUtil::setRecorderFactory(RecorderFactory factory) { state().recorderFactory = std::move(factory); }
// Used from the next initPlayer() on; a player already running is kept.
void AudioUtil::setPlayerFactory(PlayerFactory factory) { state().playerFactory = std::move(factory); }

void AudioUtil::resetForTests()
{
    // Goes further than resetRecorderState(): the player and the remembered permission go too. The
    // codec and the installed factories survive, so a test that set a factory must clear it
    // itself.
    AudioState &s = state();
    ++s.starts;
    s.chunkSubscription.cancel();
    disposeRecorder();
    if (s.player)
        s.player->release();
    s.player.reset();
    s.playerReady = false;
    s.recording = false;
    s.recorderInitialized = false;
    s.pendingInit.reset();
    s.permission = false;
    s.recordCutter.clear();
    s.encodeCutter.clear();
}

} // namespace vorlo
