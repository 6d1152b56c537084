// Focus audio: the ambient loop, the silent keep-alive and its bytes, volume, fallback and the
// watchdog, against the recording player.

#include "app/data/services/focus_audio_service.h"
#include "platform/debug_log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace vorlo;
using platform::DebugLogCapture;

namespace {
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
const QString kRain = QStringLiteral("assets/sound/rain.mp3");
} // namespace

class TestFocusAudio : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> docs;
    RecordingAudioPlayer *player = nullptr;
    std::unique_ptr<FocusAudioService> service;
    QString silentPath;

    void make()
    {
        auto p = std::make_unique<RecordingAudioPlayer>();
        player = p.get();
        service = std::make_unique<FocusAudioService>(std::move(p), docs->path() + QStringLiteral("/Documents"));
        silentPath = docs->path() + QStringLiteral("/Documents/silent_keep_alive.wav");
    }

private slots:
    void init()
    {
        docs = std::make_unique<QTemporaryDir>();
        QVERIFY(docs->isValid());
        make();
    }
    void cleanup()
    {
        service.reset();
        docs.reset();
    }

    void silentWavHeader_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint32>("number");
        QTest::newRow("RIFF") << 0 << 4 << QByteArray("RIFF") << 0u;
        QTest::newRow("riff size") << 4 << 4 << QByteArray() << 88236u;
        QTest::newRow("WAVE") << 8 << 4 << QByteArray("WAVE") << 0u;
        QTest::newRow("fmt") << 12 << 4 << QByteArray("fmt ") << 0u;
        QTest::newRow("fmt size") << 16 << 4 << QByteArray() << 16u;
        QTest::newRow("PCM") << 20 << 2 << QByteArray() << 1u;
        QTest::newRow("channels") << 22 << 2 << QByteArray() << 1u;
        QTest::newRow("rate") << 24 << 4 << QByteArray() << 44100u;
        QTest::newRow("byte rate") << 28 << 4 << QByteArray() << 88200u;
        QTest::newRow("block align") << 32 << 2 << QByteArray() << 2u;
        QTest::newRow("bits") << 34 << 2 << QByteArray() << 16u;
        QTest::newRow("data") << 36 << 4 << QByteArray("data") << 0u;
        QTest::newRow("data size") << 40 << 4 << QByteArray() << 88200u;
    }
    void silentWavHeader()
    {
        QFETCH(int, offset);
        QFETCH(int, size);
        QFETCH(QByteArray, text);
        QFETCH(quint32, number);
        const QByteArray wav = FocusAudioService::silentWav();
        QCOMPARE(wav.size(), 88244);
        const char *at = wav.constData() + offset;
        if (!text.isEmpty())
            QCOMPARE(QByteArray(at, size), text);
        else if (size == 4)
            QCOMPARE(qFromLittleEndian<quint32>(at), number);
        else
            QCOMPARE(quint32(qFromLittleEndian<quint16>(at)), number);
    }

    void initWritesTheSilentTrackOnceAndReusesIt()
    {
        const QByteArray wav = FocusAudioService::silentWav();
        QVERIFY(std::all_of(wav.begin() + 44, wav.end(), [](char c) { return c == 0; }));

        service->init();
        QCOMPARE(service->silentFile(), std::optional<QString>(silentPath));
        QFile f(silentPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), wav);
        f.close();

        // A file already there is not rewritten.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("kept");
        f.close();
        make();
        service->init();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("kept"));
    }

    void unwritableFolderIsLogged()
    {
        QFile blocker(docs->path() + QStringLiteral("/Documents"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        DebugLogCapture log;
        service->init();
        QVERIFY(log.contains(QStringLiteral("Error preparing silent file: ")));
        // Starting still does not throw; the failed load is logged.
        service->startFocusSound();
        settle();
    }

    void noneLoopsTheSilentTrackAtVolumeZero()
    {
        service->init();
        service->startFocusSound();
        settle();
        QCOMPARE(player->calls,
                 (QStringList{QStringLiteral("file:") + silentPath, QStringLiteral("volume:0"),
                              QStringLiteral("loop:true"), QStringLiteral("play")}));
        QVERIFY(service->isPlaying());
        QVERIFY(service->isWatchdogActive());
    }

    void startWithoutInitPreparesTheSilentTrack()
    {
        service->startFocusSound();
        settle();
        QVERIFY(QFile::exists(silentPath));
        QCOMPARE(player->item, silentPath);
        QVERIFY(player->playing());
    }

    void chosenSoundPlaysAtTheStoredVolumeOnStart()
    {
        service->init();
        DebugLogCapture log;
        service->setSoundType(FocusSoundType::Rain);
        service->setVolume(0.8);
        settle();
        QVERIFY(player->calls.isEmpty()); // no focus period: only stored
        QCOMPARE(service->currentSoundType(), FocusSoundType::Rain);

        service->startFocusSound();
        settle();
        QCOMPARE(player->calls,
                 (QStringList{QStringLiteral("asset:") + kRain, QStringLiteral("volume:0.8"),
                              QStringLiteral("loop:true"), QStringLiteral("play")}));
        QVERIFY(log.contains(QStringLiteral("🎵 Playing: rain")));
    }

    void sameSoundAgainIsANoOp()
    {
        service->init();
        service->setSoundType(FocusSoundType::Forest);
        service->startFocusSound();
        settle();
        player->calls.clear();
        service->setSoundType(FocusSoundType::Forest);
        settle();
        QVERIFY(player->calls.isEmpty());

        // Another sound while playing stops the old one and loads the new.
        service->setSoundType(FocusSoundType::Stream);
        settle();
        QCOMPARE(player->calls.value(0), QStringLiteral("stop"));
        QCOMPARE(player->calls.value(1), QStringLiteral("asset:assets/sound/stream.mp3"));
        QCOMPARE(player->item, QStringLiteral("assets/sound/stream.mp3"));
    }

    void volumeClamps_data()
    {
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("stored");
        QTest::newRow("above") << 1.7 << 1.0;
        QTest::newRow("below") << -0.2 << 0.0;
        QTest::newRow("inside") << 0.3 << 0.3;
        QTest::newRow("edge") << 1.0 << 1.0;
    }
    void volumeClamps()
    {
        QFETCH(double, given);
        QFETCH(double, stored);
        service->setVolume(given);
        QCOMPARE(service->volume(), stored);

        // Reaches the player only while an ambient sound plays.
        service->setSoundType(FocusSoundType::Fire);
        service->startFocusSound();
        settle();
        service->setVolume(given);
        QCOMPARE(player->volume, stored);
    }

    void volumeLeavesTheSilentTrackSilent()
    {
        service->startFocusSound();
        settle();
        service->setVolume(0.9);
        QCOMPARE(player->volume, 0.0);
        QCOMPARE(service->volume(), 0.9);
    }

    void missingAssetFallsBackToTheSilentTrack()
    {
        service->init();
        player->missing.insert(kRain);
        DebugLogCapture log;
        service->setSoundType(FocusSoundType::Rain);
        service->startFocusSound();
        settle();
        QVERIFY(log.contains(QStringLiteral("⚠️ Error playing asset: ")));
        QCOMPARE(player->item, silentPath);
        QCOMPARE(player->volume, 0.0);
        QVERIFY(player->playing());
        // The keep-alive must last: it loops and the watchdog guards it.
        QVERIFY(player->looping);
        QVERIFY(service->isWatchdogActive());
        player->simulateStopped();
        service->watchdogTick();
        QVERIFY(player->playing());
    }

    void watchdogRestartsAStoppedPlayer()
    {
        service->setSoundType(FocusSoundType::Stream);
        service->startFocusSound();
        settle();
        QVERIFY(service->isWatchdogActive());
        // Still playing: nothing to do.
        player->calls.clear();
        service->watchdogTick();
        QVERIFY(player->calls.isEmpty());

        player->simulateStopped();
        service->watchdogTick();
        QCOMPARE(player->calls, QStringList{QStringLiteral("play")});
        QVERIFY(player->playing());
    }

    void stopEndsTheSession()
    {
        service->startFocusSound();
        settle();
        DebugLogCapture log;
        service->stopFocusSound();
        QVERIFY(!service->isPlaying());
        QVERIFY(!service->isFocusActive());
        QVERIFY(!service->isWatchdogActive());
        QVERIFY(!player->playing());
        QVERIFY(log.contains(QStringLiteral("🔇 Focus audio stopped (Session Ended)")));

        // The watchdog no longer restarts anything, and a sound choice only stores.
        player->calls.clear();
        service->watchdogTick();
        service->setSoundType(FocusSoundType::Rain);
        settle();
        QVERIFY(player->calls.isEmpty());
    }

    void stopWhileLoadingPlaysNothing()
    {
        player->holdLoads = true;
        service->setSoundType(FocusSoundType::Rain);
        service->startFocusSound();
        settle();
        service->stopFocusSound();
        player->releaseLoads();
        settle();
        QVERIFY(!player->calls.contains(QStringLiteral("play")));
        QVERIFY(!service->isPlaying());
        QVERIFY(!service->isWatchdogActive());
    }

    void laterChoiceWinsOverASlowLoad()
    {
        player->holdLoads = true;
        service->setSoundType(FocusSoundType::Rain);
        service->startFocusSound();
        service->setSoundType(FocusSoundType::Fire);
        player->releaseLoads();
        settle();
        QCOMPARE(player->calls.count(QStringLiteral("play")), 1);
        QCOMPARE(player->calls.filter(QStringLiteral("volume")).size(), 1);
        QCOMPARE(player->calls.last(), QStringLiteral("play"));
    }

    // The real player: an item that cannot be read fails every time it is loaded, not only the
    // first (a second load of the same item must not stay pending for ever).
    void qtPlayerFailsAnUnreadableItemEachTime()
    {
        const QString bad = docs->filePath(QStringLiteral("bad.mp3"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not audio");
        f.close();
        QtAudioPlayer qt;
        for (int i = 0; i < 2; ++i) {
            QFuture<void> load = qt.setFilePath(bad);
            QTRY_VERIFY_WITH_TIMEOUT(load.isFinished(), 10000);
            bool failed = false;
            try {
                load.waitForFinished();
            } catch (const std::exception &) {
                failed = true;
            }
            QVERIFY2(failed, qPrintable(QStringLiteral("load %1").arg(i + 1)));
        }
    }

    void assetsAreCompiledIn_data()
    {
        QTest::addColumn<QString>("asset");
        for (auto t : {FocusSoundType::Rain, FocusSoundType::Fire, FocusSoundType::Forest, FocusSoundType::Stream})
            QTest::newRow(qPrintable(focusSoundName(t))) << *focusSoundAsset(t);
        QTest::newRow("success") << QStringLiteral("assets/sound/success.mp3");
        QTest::newRow("throw") << QStringLiteral("assets/coin/throw.mp3");
        QTest::newRow("land") << QStringLiteral("assets/coin/land.mp3");
    }
    void assetsAreCompiledIn()
    {
        QFETCH(QString, asset);
        QFile f(QStringLiteral(":/") + asset);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(asset));
        const QByteArray head = f.read(3);
        // An ID3 tag or an MPEG audio frame sync.
        QVERIFY(head == "ID3" || (uchar(head.at(0)) == 0xFF && (uchar(head.at(1)) & 0xE0) == 0xE0));
        QVERIFY(f.size() > 4000);
    }
};

QTEST_MAIN(TestFocusAudio)
#include "test_focus_audio.moc"
