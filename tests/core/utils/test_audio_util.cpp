// AudioUtil: frame cutting, the libopus round trip, WAV headers, the recorder path over a
// scripted recorder and the player's recovery after a bad packet.
#include "app/core/utils/audio_util.h"
#include "app/core/utils/pcm_devices.h"
#include "platform/debug_log.h"
#include "support/fake_audio.h"
#include "support/standin_server.h"

#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

using namespace vorlo;
using namespace vorlo::testing;

Q_DECLARE_METATYPE(QList<int>)

namespace {
quint32 u32(const QByteArray &h, int at) { return qFromLittleEndian<quint32>(h.constData() + at); }
quint16 u16(const QByteArray &h, int at) { return qFromLittleEndian<quint16>(h.constData() + at); }

template <class T>
T await(const QFuture<T> &f)
{
    if (!waitForFinished(f))
        throw std::runtime_error("future did not finish");
    return f.result();
}
void awaitVoid(const QFuture<void> &f) { QVERIFY(waitForFinished(f)); }
} // namespace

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
    void badPacketRebuildsThePlayer();
    void speechQueueKeepsTheNewestSeconds();
};

void AudioUtilTest::frameCutter_data()
{
    QTest::addColumn<QList<int>>("chunks");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("pending");
    QTest::newRow("one whole frame") << QList<int>{1920} << 1 << 0;
    QTest::newRow("short chunk waits") << QList<int>{640} << 0 << 640;
    QTest::newRow("long chunk keeps its tail") << QList<int>{4096} << 2 << 256;
    QTest::newRow("empty chunk") << QList<int>{0} << 0 << 0;
    QTest::newRow("odd chunk keeps its byte") << QList<int>{1921} << 1 << 1;
    QTest::newRow("short chunks add up") << QList<int>{640, 640, 640} << 1 << 0;
    QTest::newRow("tails carry over") << QList<int>{4096, 4096, 4096} << 6 << 768;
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
    QCOMPARE(last.size(), pending ? OpusFrameCutter::kFrameBytes : 0);
    QVERIFY(last.mid(pending).count('\0') == last.size() - pending);
    QCOMPARE(cutter.pendingBytes(), 0);
}

void AudioUtilTest::encodeCarriesTheRemainder()
{
    FakeAudio audio;
    QCOMPARE(await(AudioUtil::encodeToOpus(QByteArray(4096, '\0'))).size(), 2);
    QCOMPARE(await(AudioUtil::encodeToOpus(QByteArray(3584, '\0'))).size(), 2); // 256 + 3584 = 2 frames
    QCOMPARE(await(AudioUtil::encodeToOpus(QByteArray(640, '\0'))).size(), 0);
    QCOMPARE(await(AudioUtil::encodeToOpus(QByteArray(), true)).size(), 1); // the padded 640 bytes
    QCOMPARE(await(AudioUtil::encodeToOpus(QByteArray(), true)).size(), 1); // 60 ms of silence
}

void AudioUtilTest::opusRoundTripKeepsTheEnergy()
{
    FakeAudio audio;
    const int frames = 20;
    const QByteArray tone = sinePcm(frames * AudioUtil::kFrameSamples, 16000, 440, 8000);
    const QList<QByteArray> packets = await(AudioUtil::encodeToOpus(tone));
    QCOMPARE(packets.size(), frames);
    QByteArray decoded;
    for (const QByteArray &p : packets) {
        QVERIFY(!p.isEmpty() && p.size() <= AudioUtil::kMaxPacketBytes);
        const std::optional<QByteArray> pcm = AudioUtil::decodePacket(p);
        QVERIFY(pcm);
        QCOMPARE(pcm->size(), 1440 * 2); // 60 ms at 24 kHz
        decoded += *pcm;
    }
    const double original = rms(tone);
    const double back = rms(decoded, 1440 * 2); // the codec's first frame ramps up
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
    QTest::newRow("mono") << quint32(32000) << 1 << quint32(32036) << quint32(32000) << 2;
    QTest::newRow("stereo") << quint32(32000) << 2 << quint32(32036) << quint32(64000) << 4;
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
    audio.recorder->push(QByteArray(1919, '\1'));
    QCOMPARE(packets.size(), 3);
}

void AudioUtilTest::refusedPermission()
{
    FakeAudio audio;
    audio.micGranted = false;
    // Uninitialised: the refusal reaches the caller.
    QFuture<void> start = AudioUtil::startRecording();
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
    QPromise<platform::PermissionStatus> dialog;
    dialog.start();
    platform::Permissions::setRequestHandler([&](platform::Permission) { return dialog.future(); });
    QFuture<void> first = AudioUtil::initRecorder();
    QFuture<void> second = AudioUtil::initRecorder();
    QVERIFY(!first.isFinished() && !second.isFinished());
    QCOMPARE(platform::Permissions::requestCount(), 1);
    dialog.addResult(granted ? platform::PermissionStatus::Granted : platform::PermissionStatus::Denied);
    dialog.finish();
    QVERIFY(waitForFinished(first) && waitForFinished(second));
    // After a refusal the waiting caller tries afresh once; the standing answer refuses again.
    QCOMPARE(platform::Permissions::requestCount(), granted ? 1 : 2);
    QCOMPARE(AudioUtil::isRecorderInitialized(), granted);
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
    QCOMPARE(audio.recordersMade, 0);
}

void AudioUtilTest::badPacketRebuildsThePlayer()
{
    FakeAudio audio;
    const QList<QByteArray> packets = await(AudioUtil::encodeToOpus(sinePcm(1920, 16000, 440, 8000)));
    QCOMPARE(packets.size(), 2);
    awaitVoid(AudioUtil::playOpusData(packets[0]));
    QCOMPARE(audio.playerSetups, 1);
    QCOMPARE(audio.played.size(), 1440 * 2);
    // A packet libopus refuses: the player is torn down and made again, nothing is fed.
    awaitVoid(AudioUtil::playOpusData(QByteArray("\xff\xff\xff", 3)));
    QCOMPARE(audio.playerSetups, 2);
    QCOMPARE(audio.played.size(), 1440 * 2);
    QVERIFY(AudioUtil::isPlayerReady());
    awaitVoid(AudioUtil::playOpusData(packets[1]));
    QCOMPARE(audio.played.size(), 2 * 1440 * 2);
    awaitVoid(AudioUtil::stopPlaying());
    QVERIFY(!AudioUtil::isPlayerReady());
}

// A server that sends speech far faster than it plays (10,000 frames a second for 5 s): the
// queue keeps the newest 5 seconds, its memory stays within twice that, one line is logged.
void AudioUtilTest::speechQueueKeepsTheNewestSeconds()
{
    const qsizetype cap = qsizetype(24000) * 2 * kMaxQueuedSpeechSeconds;
    PcmQueue queue(cap);
    platform::DebugLogCapture log;
    const int frames = 10000 * 5;
    const qsizetype frameBytes = 1440 * 2; // 60 ms at 24 kHz
    qsizetype peak = 0;
    for (int i = 0; i < frames; ++i) {
        QByteArray frame(frameBytes, char(i % 251));
        queue.append(frame);
        peak = std::max(peak, queue.bytes().capacity());
        if (i % 100 == 0)
            queue.consume(frameBytes); // the output takes a little now and then
    }
    QVERIFY(queue.size() <= cap);
    QVERIFY2(peak <= 2 * cap, qPrintable(QStringLiteral("peak %1 bytes for a cap of %2").arg(peak).arg(cap)));
    QCOMPARE(queue.size() % 2, 0);
    QCOMPARE(queue.bytes().back(), char((frames - 1) % 251)); // the newest samples stay
    QVERIFY(queue.droppedBytes() > 0);
    int lines = 0;
    for (const QString &line : log.lines())
        lines += line.contains(QStringLiteral("丢弃最早的音频"));
    QCOMPARE(lines, 1);

    // Below the bound nothing goes.
    PcmQueue small(cap);
    small.append(QByteArray(1000, 'a'));
    small.append(QByteArray(1000, 'b'));
    QCOMPARE(small.size(), 2000);
    QCOMPARE(small.droppedBytes(), 0);
}

QTEST_GUILESS_MAIN(AudioUtilTest)
#include "test_audio_util.moc"
