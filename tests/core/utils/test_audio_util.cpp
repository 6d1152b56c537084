// AudioUtil: frame cutting, the libopus round trip, WAV headers, the recorder path over a
// scripted recorder, the player's recovery after a bad packet, and the WAV file that stands in
// for a microphone.
#include "app/core/utils/audio_util.h"
#include "app/core/utils/pcm_devices.h"
#include "platform/base/debug_log.h"
#include "platform/kit/permissions.h"
#include "platform/kit/timers.h"
#include "support/fake_audio.h"
#include "support/standin_server.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace vorlo;
using namespace vorlo::testing;

// Test data columns travel as QVariant, and the chunks column of frameCutter is a QList<int>.
Q_DECLARE_METATYPE(QList<int>)

namespace {
// Reads little-endian whatever the host's byte order, and from an unaligned offset. The offset is
// not checked, which is why wavHeader compares the size with 44 before it reads any field.
quint32 u32(const QByteArray &h, int at) { return qFromLittleEndian<quint32>(h.constData() + at); }
quint16 u16(const QByteArray &h, int at) { return qFromLittleEndian<quint16>(h.constData() + at); }

// Runs until the future is done and returns its value. result() rethrows an exception stored in
// the future, and a timeout is thrown as well, so in both cases the test fails instead of reading
// a missing value.
template <class T>
T await(const QFuture<T> &f)
{
    if (!waitForFinished(f))
        throw std::runtime_error("future did not finish");
    return f.result();
}
// QVERIFY returns from this helper only, so after a timeout the test is marked failed but runs on.
// An exception kept in the future is not raised here; tests that care about it call the future's
// own waitForFinished().
void awaitVoid(const QFuture<void> &f) { QVERIFY(waitForFinished(f)); }

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(v, b.data());
    return b;
}
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}
// One RIFF block: a four-character id, the length of the body, the body. RIFF pads odd bodies to
// an even length without counting the pad, so callers with an odd body append that zero byte
// themselves.
QByteArray block(const char *id, const QByteArray &body)
{
    return QByteArray(id, 4) + le32(quint32(body.size())) + body;
}
// The 16-byte format body. For tag 1, 1 channel, 16000 Hz and 16 bits the byte rate is 16000 * 1 *
// 16 / 8 = 32000 and the block size 1 * 16 / 8 = 2.
QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) + le16(channels * bits / 8)
        + le16(bits);
}
// The RIFF length leaves out the id and itself but counts "WAVE", hence the 4 added to the blocks.
QByteArray riff(const QByteArray &blocks) { return "RIFF" + le32(quint32(blocks.size() + 4)) + "WAVE" + blocks; }

// The stand-in named for one test; the environment as it was afterwards.
struct MicrophoneFile {
    explicit MicrophoneFile(const QString &path) { qputenv("VORLO_MICROPHONE_FILE", path.toLocal8Bit()); }
    // Runs on an early return from a failed check too, so the next test does not record from this
    // file.
    ~MicrophoneFile() { qunsetenv("VORLO_MICROPHONE_FILE"); }
};
} // namespace

// AudioUtil is called through static functions, so its recorder, encoder and player state belongs
// to the process and not to one test. The two tests that let the helper record from a file call
// resetForTests() before and after; the others that record, encode or play work through a
// FakeAudio.
class AudioUtilTest : public QObject {
    Q_OBJECT
private slots:
    void frameCutter_data();
    void frameCutter();
    void encodeCarriesTheRemainder();
    void opusRoundTripKeepsTheEnergy();
    void wavHeader_data();
    void wavHeader();
    void recorderPathSendsWholeFrames();
    void refusedPermission();
    void concurrentInitsShareOneDialog_data();
    void concurrentInitsShareOneDialog();
    void stopWithoutRecording();
    void stopEndsAStartUnderWay_data();
    void stopEndsAStartUnderWay();
    void badPacketRebuildsThePlayer();
    void speechQueueKeepsTheNewestSeconds();
    void wavLayout_data();
    void wavLayout();
    void microphoneFilePlaysOnceThenSilence();
    void microphoneFileStandsInWhereverTheHelperRecords();
    void unusableMicrophoneFileFailsTheStart_data();
    void unusableMicrophoneFileFailsTheStart();
};

void AudioUtilTest::frameCutter_data()
{
    QTest::addColumn<QList<int>>("chunks");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("pending");
    // 1920 bytes are 60 ms: 960 mono samples of 2 bytes at 16 kHz.
    QTest::newRow("one whole frame") << QList<int>{1920} << 1 << 0;
    QTest::newRow("short chunk waits") << QList<int>{640} << 0 << 640;
    QTest::newRow("long chunk keeps its tail") << QList<int>{4096} << 2 << 256;
    QTest::newRow("empty chunk") << QList<int>{0} << 0 << 0;
    QTest::newRow("odd chunk keeps its byte") << QList<int>{1921} << 1 << 1;
    QTest::newRow("short chunks add up") << QList<int>{640, 640, 640} << 1 << 0;
    // 3 * 4096 = 12288 bytes, which is 6 * 1920 = 11520 and a rest of 768. Cutting each chunk by
    // itself would give the same six frames but lose the three tails of 256.
    QTest::newRow("tails carry over") << QList<int>{4096, 4096, 4096} << 6 << 768;
    // 1001 + 0 + 999 + 3 = 2003 bytes, one frame and 83 left. Chunk borders may fall inside a
    // sample.
    QTest::newRow("odd pieces") << QList<int>{1001, 0, 999, 3} << 1 << 83;
}

void AudioUtilTest::frameCutter()
{
    QFETCH(QList<int>, chunks);
    QFETCH(int, frames);
    QFETCH(int, pending);
    OpusFrameCutter cutter;
    QByteArray in, out;
    int made = 0;
    int counter = 0;
    // The bytes count up in steps of 7 across all chunks. As 7 is odd, a value comes back only
    // after 256 bytes, so a lost, doubled or swapped piece changes the output.
    for (int size : chunks) {
        QByteArray chunk(size, Qt::Uninitialized);
        for (char &c : chunk)
            c = char(counter++ * 7);
        in += chunk;
        for (const QByteArray &f : cutter.push(chunk)) {
            QCOMPARE(f.size(), OpusFrameCutter::kFrameBytes);
            out += f;
            ++made;
        }
    }
    QCOMPARE(made, frames);
    QCOMPARE(int(cutter.pendingBytes()), pending);
    // Nothing lost, nothing reordered: frames then the remainder are the input.
    const QByteArray last = cutter.takePaddedFinalFrame();
    QCOMPARE(out + last.left(pending), in);
    // With nothing pending the cutter returns an empty array, not a frame of silence; with a
    // remainder it returns a whole frame filled up with zeros.
    QCOMPARE(last.size(), pending ? OpusFrameCutter::kFrameBytes : 0);
    QVERIFY(last.mid(pending).count('\0') == last.size() - pending);
    // Taking the final frame also empties the cutter, so the next recording does not start with
    // old bytes.
    QCOMPARE(cutter.pendingBytes(), 0);
}

void AudioUtilTest::encodeCarriesTheRemainder()
{
    FakeAudio audio;
    // 4096 bytes give two packets and leave 256 in the encoder for the next call; the calls of
    // this test build on each other and cannot be reordered.
    QCOMPARE(await(AudioUtil::encodeToOpus(QByteArray(4096, '\0'))).size(), 2);
    QCOMPARE(await(AudioUtil::encodeToOpus(QByteArray(3584, '\0'))).size(), 2); // 256 + 3584 = 2 frames
    // Less than a frame gives no packet, and the 640 bytes wait for the final call below.
    QCOMPARE(await(AudioUtil::encodeToOpus(QByteArray(640, '\0'))).size(), 0);
    QCOMPARE(await(AudioUtil::encodeToOpus(QByteArray(), true)).size(), 1); // the padded 640 bytes
    // The remainder is gone by now, yet a final call still yields a packet, although the cutter
    // itself returns nothing when nothing is pending.
    QCOMPARE(await(AudioUtil::encodeToOpus(QByteArray(), true)).size(), 1); // 60 ms of silence
}

void AudioUtilTest::opusRoundTripKeepsTheEnergy()
{
    FakeAudio audio;
    const int frames = 20;
    // A whole number of frames, so no remainder is left and the packet count equals the frame
    // count.
    const QByteArray tone = sinePcm(frames * AudioUtil::kFrameSamples, 16000, 440, 8000);
    const QList<QByteArray> packets = await(AudioUtil::encodeToOpus(tone));
    QCOMPARE(packets.size(), frames);
    QByteArray decoded;
    for (const QByteArray &p : packets) {
        QVERIFY(!p.isEmpty() && p.size() <= AudioUtil::kMaxPacketBytes);
        // Encoding takes 16 kHz and decoding gives 24 kHz, so 960 samples go in and 1440 come out
        // for the same 60 ms.
        const std::optional<QByteArray> pcm = AudioUtil::decodePacket(p);
        QVERIFY(pcm);
        QCOMPARE(pcm->size(), 1440 * 2); // 60 ms at 24 kHz
        decoded += *pcm;
    }
    const double original = rms(tone);
    const double back = rms(decoded, qsizetype(1440) * 2); // the codec's first frame ramps up
    // The codec is lossy and the two rates differ, so samples cannot be compared one by one. The
    // loudness can: it may differ by less than 20 percent.
    QVERIFY2(std::abs(back - original) / original < 0.2,
             qPrintable(QStringLiteral("rms %1 vs %2").arg(back).arg(original)));
}

void AudioUtilTest::wavHeader_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<int>("channels");
    QTest::addColumn<quint32>("riffSize");
    QTest::addColumn<quint32>("byteRate");
    QTest::addColumn<int>("blockAlign");
    // The RIFF size is the sample bytes plus the 36 header bytes that follow the size field: 32000
    // + 36 = 32036.
    QTest::newRow("mono") << quint32(32000) << 1 << quint32(32036) << quint32(32000) << 2;
    QTest::newRow("stereo") << quint32(32000) << 2 << quint32(32036) << quint32(64000) << 4;
    // 0xFFFFFFFF stands for a length not known yet. Adding 36 wraps around in 32 bits to 35, and
    // the header is expected to carry exactly that.
    QTest::newRow("open length wraps") << quint32(0xFFFFFFFF) << 1 << quint32(35) << quint32(32000) << 2;
}

void AudioUtilTest::wavHeader()
{
    QFETCH(quint32, length);
    QFETCH(int, channels);
    QFETCH(quint32, riffSize);
    QFETCH(quint32, byteRate);
    QFETCH(int, blockAlign);
    const QByteArray h = AudioUtil::buildWavHeader(length, channels);
    QCOMPARE(h.size(), 44);
    QCOMPARE(h.left(4), QByteArray("RIFF"));
    QCOMPARE(u32(h, 4), riffSize);
    QCOMPARE(h.mid(8, 4), QByteArray("WAVE"));
    QCOMPARE(h.mid(12, 4), QByteArray("fmt "));
    QCOMPARE(u32(h, 16), 16u);
    QCOMPARE(u16(h, 20), quint16(1));
    QCOMPARE(u16(h, 22), quint16(channels));
    QCOMPARE(u32(h, 24), 16000u);
    QCOMPARE(u32(h, 28), byteRate);
    QCOMPARE(int(u16(h, 32)), blockAlign);
    QCOMPARE(u16(h, 34), quint16(16));
    QCOMPARE(h.mid(36, 4), QByteArray("data"));
    QCOMPARE(u32(h, 40), length);
}

void AudioUtilTest::recorderPathSendsWholeFrames()
{
    FakeAudio audio;
    QList<QByteArray> packets;
    platform::StreamSubscription sub = AudioUtil::audioStream().listen([&](const QByteArray &p) { packets.append(p); });
    awaitVoid(AudioUtil::startRecording());
    QVERIFY(AudioUtil::isRecording());
    QVERIFY(audio.recorder);
    QCOMPARE(audio.recorder->lastConfig.sampleRate, 16000);
    QCOMPARE(audio.recorder->lastConfig.channels, 1);
    QVERIFY(!audio.recorder->lastConfig.echoCancel && !audio.recorder->lastConfig.autoGain);
    // Two frames go out at once and 256 bytes stay behind.
    audio.recorder->push(QByteArray(4096, '\1'));
    audio.recorder->push(QByteArray(1, '\1')); // odd: carried, not dropped
    audio.recorder->push(QByteArray());
    audio.recorder->push(QByteArray(1663, '\1')); // 256 + 1 + 1663 = one more frame
    QCOMPARE(packets.size(), 3);
    QCOMPARE(await(AudioUtil::stopRecording()), std::optional<QString>());
    QVERIFY(!AudioUtil::isRecording());
    // A new recording starts with a new recorder and nothing left over.
    const int made = audio.recordersMade;
    awaitVoid(AudioUtil::startRecording());
    QCOMPARE(audio.recordersMade, made + 1);
    // One byte short of a frame: a single byte left from the first recording would complete a
    // fourth packet.
    audio.recorder->push(QByteArray(1919, '\1'));
    QCOMPARE(packets.size(), 3);
}

void AudioUtilTest::refusedPermission()
{
    FakeAudio audio;
    audio.micGranted = false;
    // Uninitialised: the refusal reaches the caller.
    QFuture<void> start = AudioUtil::startRecording();
    // The helper only waits. The stored exception comes out of the future's own waitForFinished()
    // in the try block below.
    QVERIFY(waitForFinished(start));
    bool threw = false;
    try {
        start.waitForFinished();
    } catch (const std::exception &e) {
        threw = QString::fromUtf8(e.what()).contains(QStringLiteral("需要麦克风权限"));
    }
    QVERIFY(threw);
    QVERIFY(!AudioUtil::isRecording());

    // Initialised, then the permission is withdrawn: the start returns quietly and records nothing.
    audio.micGranted = true;
    awaitVoid(AudioUtil::initRecorder());
    QVERIFY(AudioUtil::isRecorderInitialized());
    audio.micGranted = false;
    QCOMPARE(await(AudioUtil::checkMicrophonePermission()), false);
    // Unlike the first start, this one has an initialised recorder, so the refusal ends it without
    // recording and the caller has to ask isRecording().
    awaitVoid(AudioUtil::startRecording());
    QVERIFY(!AudioUtil::isRecording());
    QCOMPARE(await(AudioUtil::requestMicrophonePermission()), false);
}

void AudioUtilTest::concurrentInitsShareOneDialog_data()
{
    QTest::addColumn<bool>("granted");
    QTest::newRow("granted") << true;
    QTest::newRow("refused") << false;
}

void AudioUtilTest::concurrentInitsShareOneDialog()
{
    QFETCH(bool, granted);
    FakeAudio audio;
    // Plays a permission dialog that stays open: the future handed out by the handler is pending
    // until the promise is finished, so both inits overlap for certain.
    QPromise<platform::PermissionStatus> dialog;
    dialog.start();
    platform::Permissions::setRequestHandler([&](platform::Permission) { return dialog.future(); });
    QFuture<void> first = AudioUtil::initRecorder();
    QFuture<void> second = AudioUtil::initRecorder();
    QVERIFY(!first.isFinished() && !second.isFinished());
    // The second init has joined the first one's wait instead of asking the user again.
    QCOMPARE(platform::Permissions::requestCount(), 1);
    dialog.addResult(granted ? platform::PermissionStatus::Granted : platform::PermissionStatus::Denied);
    dialog.finish();
    QVERIFY(waitForFinished(first) && waitForFinished(second));
    // After a refusal the waiting caller tries afresh once; the standing answer refuses again.
    QCOMPARE(platform::Permissions::requestCount(), granted ? 1 : 2);
    QCOMPARE(AudioUtil::isRecorderInitialized(), granted);
    // Copies of a QFuture share one state, so waiting on the copy rethrows the error of the
    // original. Both callers must see the same outcome: no error when granted, the same text when
    // refused.
    for (QFuture<void> f : {first, second}) {
        QString error;
        try {
            f.waitForFinished();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QCOMPARE(error, granted ? QString() : QStringLiteral("需要麦克风权限"));
    }
}

void AudioUtilTest::stopWithoutRecording()
{
    FakeAudio audio;
    QCOMPARE(await(AudioUtil::stopRecording()), std::optional<QString>());
    QVERIFY(!AudioUtil::isRecorderInitialized());
    // A stop with nothing running must not create or initialise a recorder just to stop it.
    QCOMPARE(audio.recordersMade, 0);
}

void AudioUtilTest::stopEndsAStartUnderWay_data()
{
    QTest::addColumn<QString>("by");
    QTest::newRow("stop") << "stop";
    QTest::newRow("reset") << "reset";
    QTest::newRow("a newer start") << "start";
}

// The call's start waits 100 ms for its audio session; what comes meanwhile wins: a stop or a
// reset leaves the microphone off, a newer start leaves one recorder recording.
void AudioUtilTest::stopEndsAStartUnderWay()
{
    QFETCH(QString, by);
    FakeAudio audio;
    // Initialised beforehand, so the start below is held up by its audio session and not by the
    // permission.
    awaitVoid(AudioUtil::initRecorder());
    QFuture<void> start = AudioUtil::startRecording(true);
    QVERIFY(!start.isFinished());
    QFuture<void> newer;
    if (by == "stop")
        QCOMPARE(await(AudioUtil::stopRecording()), std::optional<QString>());
    else if (by == "reset")
        awaitVoid(AudioUtil::resetRecorderState());
    else
        newer = AudioUtil::startRecording(true);
    // The start that was overtaken must still finish, or its caller would wait for good.
    QVERIFY(waitForFinished(start));
    if (by == "start")
        QVERIFY(waitForFinished(newer));
    // Longer than the 100 ms the start waits, so a start that had not been cancelled would have
    // switched the microphone on by now.
    QTest::qWait(150);
    QCOMPARE(AudioUtil::isRecording(), by == "start");
    // isRecording() alone could not tell one recorder from two; this count shows that the older
    // start did not leave a second one running.
    QCOMPARE(audio.recordingNow, by == "start" ? 1 : 0);
}

void AudioUtilTest::badPacketRebuildsThePlayer()
{
    FakeAudio audio;
    // The first argument counts samples: 1920 of them are two frames of 960, so there is one
    // packet for before the bad one and one for after it.
    const QList<QByteArray> packets = await(AudioUtil::encodeToOpus(sinePcm(1920, 16000, 440, 8000)));
    QCOMPARE(packets.size(), 2);
    awaitVoid(AudioUtil::playOpusData(packets[0]));
    // The first packet sets the player up by itself; no separate call comes before it.
    QCOMPARE(audio.playerSetups, 1);
    QCOMPARE(audio.played.size(), 1440 * 2);
    // A packet libopus refuses: the player is torn down and made again, nothing is fed.
    awaitVoid(AudioUtil::playOpusData(QByteArray("\xff\xff\xff", 3)));
    QCOMPARE(audio.playerSetups, 2);
    QCOMPARE(audio.played.size(), 1440 * 2);
    QVERIFY(AudioUtil::isPlayerReady());
    awaitVoid(AudioUtil::playOpusData(packets[1]));
    // The total runs on across the rebuild: 2880 bytes from the first packet, none from the bad
    // one, 2880 from this one.
    QCOMPARE(audio.played.size(), 2 * 1440 * 2);
    awaitVoid(AudioUtil::stopPlaying());
    QVERIFY(!AudioUtil::isPlayerReady());
}

// A server that sends speech far faster than it plays (10,000 frames a second for 5 s): the
// queue keeps the newest 5 seconds, its memory stays within twice that, one line is logged.
void AudioUtilTest::speechQueueKeepsTheNewestSeconds()
{
    // Bytes for the whole bound: 24000 samples a second of 2 bytes each. Five seconds make
    // 240,000.
    const qsizetype cap = qsizetype(24000) * 2 * kMaxQueuedSpeechSeconds;
    PcmQueue queue(cap);
    platform::DebugLogCapture log;
    // 50,000 frames of 2880 bytes are 144,000,000 bytes pushed through a queue that may hold
    // 240,000.
    const int frames = 10000 * 5;
    const qsizetype frameBytes = qsizetype(1440) * 2; // 60 ms at 24 kHz
    qsizetype peak = 0;
    for (int i = 0; i < frames; ++i) {
        // Each frame is filled with one value that repeats after 251 frames. The queue holds about
        // 83 frames, so no two frames in it share a value and the last byte tells which frame it
        // came from.
        QByteArray frame(frameBytes, char(i % 251));
        queue.append(frame);
        // The capacity is measured, not the size: a buffer that drops old bytes from view but
        // keeps their memory would pass a check of the size.
        peak = std::max(peak, queue.bytes().capacity());
        if (i % 100 == 0)
            queue.consume(frameBytes); // the output takes a little now and then
    }
    QVERIFY(queue.size() <= cap);
    QVERIFY2(peak <= 2 * cap, qPrintable(QStringLiteral("peak %1 bytes for a cap of %2").arg(peak).arg(cap)));
    // Whole 16-bit samples only. Dropping an odd number of bytes would pair the halves of
    // neighbouring samples and turn the rest into noise.
    QCOMPARE(queue.size() % 2, 0);
    QCOMPARE(queue.bytes().back(), char((frames - 1) % 251)); // the newest samples stay
    QVERIFY(queue.droppedBytes() > 0);
    int lines = 0;
    for (const QString &line : log.lines())
        lines += line.contains(QStringLiteral("丢弃最早的音频"));
    // Nearly every append drops something here, yet the log gets one line and not one for each
    // frame.
    QCOMPARE(lines, 1);

    // Below the bound nothing goes.
    PcmQueue small(cap);
    small.append(QByteArray(1000, 'a'));
    small.append(QByteArray(1000, 'b'));
    QCOMPARE(small.size(), 2000);
    QCOMPARE(small.droppedBytes(), 0);
}

void AudioUtilTest::wavLayout_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("offset"); // -1: refused
    QTest::addColumn<qint64>("bytes");
    const QByteArray pcm(100, '\7');
    const QByteArray fmt = block("fmt ", fmtBody(1, 1, 16000, 16));
    // The samples start after 12 bytes of RIFF header, 24 of format block and 8 of data block
    // header: 44.
    QTest::newRow("the helper's own header") << AudioUtil::buildWavHeader(100) + pcm << qint64(44) << qint64(100);
    // The odd block takes 8 + 7 bytes and a pad byte, so the samples start at 12 + 24 + 16 + 8 =
    // 60. A reader that forgets the pad would look for the next block one byte too early.
    QTest::newRow("a block before the samples")
        << riff(fmt + block("LIST", QByteArray(7, 'x')) + QByteArray(1, '\0') + block("data", pcm)) << qint64(60)
        << qint64(100);
    // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format.
    QByteArray extensible = fmtBody(0xFFFE, 1, 16000, 16) + le16(22) + le16(16) + le32(4) + le16(1)
        + QByteArray(14, '\0');
    // This format body is 40 bytes long: the usual 16, the extension's length field of 2, and its
    // 22 bytes. That gives 12 + 48 + 8 = 68.
    QTest::newRow("extensible PCM") << riff(block("fmt ", extensible) + block("data", pcm)) << qint64(68)
                                    << qint64(100);
    QByteArray streamed = riff(fmt + block("data", pcm));
    // Offset 40 is the length field of the data block (12 + 24 + 4). The reader has to cut the
    // claimed length down to the 100 bytes that are there.
    qToLittleEndian<quint32>(0xFFFFFFFFu, streamed.data() + 40);
    QTest::newRow("length past the end") << streamed << qint64(44) << qint64(100);
    // The block holds 101 bytes; the last one is half a sample and is left out.
    QTest::newRow("odd length keeps whole samples")
        << riff(fmt + block("data", pcm + "\1") + QByteArray(1, '\0')) << qint64(44) << qint64(100);
    QTest::newRow("44.1 kHz") << riff(block("fmt ", fmtBody(1, 1, 44100, 16)) + block("data", pcm)) << qint64(-1)
                              << qint64(0);
    QTest::newRow("stereo") << riff(block("fmt ", fmtBody(1, 2, 16000, 16)) + block("data", pcm)) << qint64(-1)
                            << qint64(0);
    QTest::newRow("8 bits") << riff(block("fmt ", fmtBody(1, 1, 16000, 8)) + block("data", pcm)) << qint64(-1)
                            << qint64(0);
    QTest::newRow("floating point") << riff(block("fmt ", fmtBody(3, 1, 16000, 16)) + block("data", pcm)) << qint64(-1)
                                    << qint64(0);
    // The reader cannot judge samples whose format it has not read yet, so a data block that comes
    // first is refused.
    QTest::newRow("samples before their format") << riff(block("data", pcm) + fmt) << qint64(-1) << qint64(0);
    QTest::newRow("format cut short") << riff(block("fmt ", QByteArray(10, '\1'))) << qint64(-1) << qint64(0);
    QTest::newRow("no samples") << riff(fmt) << qint64(-1) << qint64(0);
    // left(4) keeps just the id, and the length that follows points far past the end. The walk
    // over the blocks has to end with a refusal there.
    QTest::newRow("a block longer than the file")
        << riff(fmt + block("LIST", {}).left(4) + le32(0x7FFFFFFF)) << qint64(-1) << qint64(0);
    QTest::newRow("not a WAV") << QByteArray("ID3\4\0\0\0\0\0\0 an mp3 file") << qint64(-1) << qint64(0);
    QTest::newRow("empty") << QByteArray() << qint64(-1) << qint64(0);
}

void AudioUtilTest::wavLayout()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, offset);
    QFETCH(qint64, bytes);
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QString error;
    const std::optional<WavPcmLayout> layout = readWavPcmLayout(buffer, &error);
    // A refusal must come with a reason, as the caller has nothing else to report.
    if (offset < 0) {
        QVERIFY(!layout);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY2(layout, qPrintable(error));
    QCOMPARE(layout->dataOffset, offset);
    QCOMPARE(layout->dataBytes, bytes);
}

// 250 ms of speech: two chunks of it, the last 50 ms padded with silence, then silence; every
// start from the beginning again, and nothing once stopped.
void AudioUtilTest::microphoneFilePlaysOnceThenSilence()
{
    // The clock moves only when the test advances it, so the recorder's pace can be checked to the
    // millisecond without real waiting.
    platform::ManualTimers timers;
    QTemporaryDir dir;
    // 4000 samples at 16 kHz are 250 ms or 8000 bytes. A chunk is 100 ms or 3200 bytes, so the
    // speech fills two chunks and 1600 bytes of the third.
    const QByteArray pcm = sinePcm(4000, 16000, 300, 9000);
    const QString path = dir.filePath(QStringLiteral("speech.wav"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(AudioUtil::buildWavHeader(quint32(pcm.size())) + pcm);
    // Closing writes out what is still buffered, before the recorder reads the file.
    out.close();

    const std::unique_ptr<PcmRecorder> mic = makeFilePcmRecorder(path);
    QVERIFY(mic->hasPermission() && mic->supportsPcm16());
    // The same recorder runs twice: the second take must start at the beginning of the file, not
    // go on in the silence.
    for (int take = 0; take < 2; ++take) {
        QList<QByteArray> chunks;
        bool done = false;
        platform::StreamSubscription sub = mic->startStream(PcmRecordConfig{})
                                               .listen([&](const QByteArray &c) { chunks << c; }, nullptr,
                                                       [&] { done = true; });
        QVERIFY(mic->isRecording());
        timers.advance(99);
        QVERIFY(chunks.isEmpty()); // a microphone's pace, not the file's
        // 99 + 401 = 500 ms, five chunks. The stream does not stop at the end of the file, as a
        // real microphone would not either.
        timers.advance(401);
        QCOMPARE(chunks.size(), 5);
        for (const QByteArray &c : chunks)
            QCOMPARE(c.size(), 3200);
        QCOMPARE(chunks[0] + chunks[1] + chunks[2].left(1600), pcm);
        // The second half of the third chunk and both later chunks are zeros: 1600 + 2 * 3200
        // bytes.
        QCOMPARE(chunks[2].mid(1600) + chunks[3] + chunks[4], QByteArray(1600 + 6400, '\0'));
        QCOMPARE(mic->stop(), std::optional<QString>());
        QVERIFY(done);
        QVERIFY(!mic->isRecording());
        // A timer left running by stop() would deliver ten more chunks in this second.
        timers.advance(1000);
        QCOMPARE(chunks.size(), 5);
    }
}

// Named in the environment, the file is the microphone: the permission is granted, the screens'
// own recorders hear it and so does the helper's streaming capture (the companion call).
void AudioUtilTest::microphoneFileStandsInWhereverTheHelperRecords()
{
    QTemporaryDir dir;
    const QByteArray pcm = sinePcm(16000, 16000, 300, 9000);
    const QString path = dir.filePath(QStringLiteral("speech.wav"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(AudioUtil::buildWavHeader(quint32(pcm.size())) + pcm);
    out.close();
    // Clears what earlier tests left in the helper, so that the recorder it makes next is chosen
    // with the variable set below.
    AudioUtil::resetForTests();
    platform::ManualTimers timers;
    const MicrophoneFile standIn(path);
    QCOMPARE(platform::Permissions::microphoneStandIn(), path);
    QCOMPARE(platform::Permissions::status(platform::Permission::Microphone), platform::PermissionStatus::Granted);
    QCOMPARE(await(AudioUtil::requestMicrophonePermission()), true);

    QByteArray heard;
    const std::unique_ptr<PcmRecorder> own = AudioUtil::makeRecorder();
    platform::StreamSubscription sub = own->startStream(PcmRecordConfig{}).listen([&](const QByteArray &c) {
        heard += c;
    });
    // Three chunks of 3200 bytes, well inside the 32,000 bytes of speech, so no silence is mixed
    // in.
    timers.advance(300);
    QCOMPARE(heard, pcm.left(9600));
    own->stop();

    QList<QByteArray> packets;
    platform::StreamSubscription packetSub = AudioUtil::audioStream().listen(
        [&](const QByteArray &p) { packets.append(p); });
    // Has to finish while the manual clock stands still; the clock moves on only afterwards.
    awaitVoid(AudioUtil::startRecording());
    QVERIFY(AudioUtil::isRecording());
    // Six chunks of 3200 bytes do not line up with frames of 1920, so this also runs the cutter's
    // carrying of remainders: 19,200 / 1920 = 10.
    timers.advance(600); // 19,200 bytes: ten whole frames
    QCOMPARE(packets.size(), 10);
    // Ends the capture while the manual timers and the file still exist.
    awaitVoid(AudioUtil::resetRecorderState());
    AudioUtil::resetForTests();
}

void AudioUtilTest::unusableMicrophoneFileFailsTheStart_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no such file
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("44.1 kHz") << riff(block("fmt ", fmtBody(1, 1, 44100, 16)) + block("data", QByteArray(64, 1)));
    QTest::newRow("text") << QByteArray("not a sound at all");
}

void AudioUtilTest::unusableMicrophoneFileFailsTheStart()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mic.wav"));
    // For the missing row nothing is written and the path stays without a file. Otherwise the
    // QFile closes at the end of this block, so the content is on disk before the recorder opens
    // it.
    if (!content.isEmpty()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    const std::unique_ptr<PcmRecorder> mic = makeFilePcmRecorder(path);
    // The failure is thrown by startStream itself, before there is a stream to listen to, so it
    // does not arrive through an error callback.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, mic->startStream(PcmRecordConfig{}));
    QVERIFY(!mic->isRecording());
    // The helper's capture logs it and records nothing.
    AudioUtil::resetForTests();
    const MicrophoneFile standIn(path);
    platform::DebugLogCapture log;
    // Through the helper the same failure does not escape: the start finishes, isRecording() stays
    // false and the log carries the reason.
    awaitVoid(AudioUtil::startRecording());
    QVERIFY(!AudioUtil::isRecording());
    QVERIFY(log.contains("microphone file"));
    AudioUtil::resetForTests();
}

QTEST_GUILESS_MAIN(AudioUtilTest)
#include "test_audio_util.moc"
