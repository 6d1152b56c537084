// The short effects' player: the WAV reader's answers to good and broken files, the three
// effects loading from their PCM twins, playback ending (never failing) without a sound
// device, and no media framework loaded for any of it.

#include "app/data/services/pcm_effect_player.h"
#include "app/data/services/sound_effect_service.h"
#include "platform/base/debug_log.h"
#include "support/no_media_module.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

using namespace vorlo;

namespace {

// Tests the short effects from file bytes to the end of playback. Small WAV files are put together
// in memory, the broken ones with one defect each, and go through readWav; the app's own effects
// go through PcmEffectPlayer. The helpers nest: numbers become little-endian bytes, chunk() frames
// them with an id and a length, fmt() fills the format chunk and riff() wraps the whole. Playback
// is judged by its future and the playing flag, so the results do not depend on a sound device.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// The size field holds the length without padding, while an odd body is followed by one zero byte:
// "abc" is written with size 3 but takes 4 bytes. A reader that ignores the padding looks for the
// next chunk one byte too early. The id must have four characters.
QByteArray chunk(const char *id, const QByteArray &body)
{
    QByteArray c = QByteArray(id, 4) + le32(quint32(body.size())) + body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

// Writes the 16-byte PCM format body. Byte rate and frame size are derived: mono, 44100 Hz and 16
// bits give 88200 bytes per second and 2 bytes per frame.
QByteArray fmt(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    return chunk("fmt ",
                 le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8)
                     + le16(quint16(channels * bits / 8)) + le16(bits));
}

// The RIFF size counts the 4 bytes of "WAVE" and the chunks, but not the 8 bytes of the RIFF
// header itself.
QByteArray riff(const QByteArray &chunks) { return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks; }

// Linux lists the libraries mapped into the process in this file, so a GStreamer library loaded by
// any route shows up by name.
bool mediaFrameworkLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libgst");
}

} // namespace

class PcmEffectPlayerTest : public QObject {
    Q_OBJECT

private slots:
    void readsWav_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error"); // empty: read
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bytes");
        // The samples 1, 2, -1 and -2 as little-endian 16-bit values: 8 bytes, which make four
        // mono frames or two stereo ones.
        const QByteArray four = QByteArray::fromHex("01000200fffffeff");
        QTest::newRow("mono") << riff(fmt(1, 1, 44100, 16) + chunk("data", four)) << "" << 1 << 44100 << 8;
        QTest::newRow("stereo after other chunks, odd one padded")
            << riff(fmt(1, 2, 22050, 16) + chunk("LIST", "abc") + chunk("data", four)) << "" << 2 << 22050 << 8;
        // The extensible tag is accepted with the same 16-byte body, without the extension that
        // usually follows it.
        QTest::newRow("extensible form") << riff(fmt(0xFFFE, 1, 48000, 16) + chunk("data", four)) << "" << 1 << 48000
                                         << 8;
        // A stereo frame is 4 bytes, so of the 10 bytes given 8 are kept and the trailing "xy" is
        // dropped.
        QTest::newRow("partial last frame dropped")
            << riff(fmt(1, 2, 8000, 16) + chunk("data", four + "xy")) << "" << 2 << 8000 << 8;
        QTest::newRow("not RIFF") << QByteArray("ID3\x03 an mp3, not a wav") << "not a RIFF WAVE file" << 0 << 0 << 0;
        QTest::newRow("empty") << QByteArray() << "not a RIFF WAVE file" << 0 << 0 << 0;
        QTest::newRow("8-bit") << riff(fmt(1, 1, 44100, 8) + chunk("data", four)) << "not 16-bit integer PCM" << 0 << 0
                               << 0;
        QTest::newRow("float") << riff(fmt(3, 1, 44100, 16) + chunk("data", four)) << "not 16-bit integer PCM" << 0 << 0
                               << 0;
        QTest::newRow("three channels") << riff(fmt(1, 3, 44100, 16) + chunk("data", four)) << "not mono or stereo" << 0
                                        << 0 << 0;
        QTest::newRow("rate 0") << riff(fmt(1, 1, 0, 16) + chunk("data", four)) << "sample rate out of range" << 0 << 0
                                << 0;
        QTest::newRow("samples before format")
            << riff(chunk("data", four) + fmt(1, 1, 44100, 16)) << "samples before their format" << 0 << 0 << 0;
        // Built by hand because chunk() writes the true length: the header promises 4000 bytes and
        // only 8 follow.
        QTest::newRow("chunk past the end") << riff(fmt(1, 1, 44100, 16) + "data" + le32(4000) + four)
                                            << "a chunk runs past the end of the file" << 0 << 0 << 0;
        QTest::newRow("no samples") << riff(fmt(1, 1, 44100, 16)) << "no samples in the file" << 0 << 0 << 0;
        QTest::newRow("short format") << riff(chunk("fmt ", "12345678")) << "format chunk too short" << 0 << 0 << 0;
    }
    void readsWav()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(int, bytes);
        if (!error.isEmpty()) {
            try {
                readWav(file);
                QFAIL("read a broken file");
            } catch (const std::runtime_error &e) {
                // The message is compared word for word, so rewording an error in the reader means
                // changing its row here.
                QCOMPARE(QString::fromUtf8(e.what()), error);
            }
            return;
        }
        const PcmClip clip = readWav(file);
        QCOMPARE(clip.format.channels, channels);
        QCOMPARE(clip.format.sampleRate, rate);
        QCOMPARE(clip.samples.size(), bytes);
        QCOMPARE(clip.samples.left(8), QByteArray::fromHex("01000200fffffeff"));
    }

    // The effects play from their PCM twins; playback ends on its own; the media framework
    // stays unloaded throughout.
    void effectsPlayFromTheirPcmTwins_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::newRow("success") << QString::fromLatin1(SoundEffectService::kSuccess);
        QTest::newRow("coin throw") << QString::fromLatin1(SoundEffectService::kCoinThrow);
        QTest::newRow("coin land") << QString::fromLatin1(SoundEffectService::kCoinLand);
    }
    void effectsPlayFromTheirPcmTwins()
    {
        QFETCH(QString, asset);
        PcmEffectPlayer player;
        QFuture<void> loaded = player.setAsset(asset);
        QVERIFY(loaded.isFinished());
        // isFinished() is also true for a failed load; waiting rethrows the stored exception, so a
        // missing twin fails the test here.
        loaded.waitForFinished();
        QVERIFY(player.clip().format.sampleRate > 0);
        // Sizes are in bytes; the bound catches a clip that loaded with almost no samples in it.
        QVERIFY(player.clip().samples.size() > 10000);
        player.setSpeed(0.8);
        QCOMPARE(player.speed(), 0.8);
        player.seekToStart();
        QFuture<void> played = player.play();
        // Runs the event loop for up to 10 s, since with a device the effect plays out in real
        // time, and longer than usual at speed 0.8.
        QTRY_VERIFY_WITH_TIMEOUT(played.isFinished(), 10000); // at once without a sound device
        QVERIFY(!player.playing());
        QVERIFY(!mediaFrameworkLoaded());
    }

    void missingOrBrokenAssetsFail()
    {
        PcmEffectPlayer player;
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 player.setAsset(QStringLiteral("assets/sound/none.mp3")).waitForFinished());
        // An asset with no PCM twin (an ambient loop) is not for this player.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 player.setAsset(QStringLiteral("assets/sound/rain.mp3")).waitForFinished());
        // A path given directly must fail in the same way as an asset: through the future, seen
        // when it is waited for.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 player.setFilePath(QStringLiteral("/nonexistent.wav")).waitForFinished());
        // Nothing loaded: play ends at once.
        QVERIFY(player.play().isFinished());
    }

    // Without the media module nothing is heard and nothing breaks: an effect's playback ends at
    // once, the ambient player's load fails, and the log says why.
    void withoutTheMediaModule_data()
    {
        QTest::addColumn<bool>("effect");
        QTest::newRow("effect") << true;
        QTest::newRow("ambient player") << false;
    }
    void withoutTheMediaModule()
    {
        QFETCH(bool, effect);
        // Declared before either player, so it is in place when the player is made and goes away
        // only after the player is destroyed.
        testing::NoMediaModule none;
        platform::DebugLogCapture log;
        if (effect) {
            PcmEffectPlayer player;
            QFuture<void> loaded = player.setAsset(QString::fromLatin1(SoundEffectService::kSuccess));
            loaded.waitForFinished(); // the samples need no media stack
            QFuture<void> played = player.play();
            // Checked without running the event loop: playback has to be over by the time play()
            // returns.
            QVERIFY(played.isFinished());
            QVERIFY(!player.playing());
        } else {
            QtAudioPlayer player;
            QFuture<void> loaded = player.setAsset(QStringLiteral("assets/sound/rain.mp3"));
            // Unlike the effect's samples, this load may need the event loop before it finishes,
            // and it then carries the failure as an exception.
            QTRY_VERIFY_WITH_TIMEOUT(loaded.isFinished(), 10000);
            QVERIFY_THROWS_EXCEPTION(std::exception, loaded.waitForFinished());
            QVERIFY(player.play().isFinished());
            QVERIFY(!player.playing());
        }
        // Both rows must log the reason; if the text is missing, the captured lines are printed
        // with the failure.
        QVERIFY2(log.contains(QStringLiteral("cannot load")), qPrintable(log.lines().join(u'\n')));
        QVERIFY(!platform::mediaModuleError().isEmpty());
    }
};

// The test class with Q_OBJECT is defined in this .cpp, so its moc output has to be included
// below, after the class.
QTEST_MAIN(PcmEffectPlayerTest)
#include "test_pcm_effect_player.moc"
