// Focus audio: the ambient loop, the silent keep-alive and its bytes, volume, fallback and the
// watchdog, against the recording player.

#include "app/data/services/focus_audio_service.h"
#include "platform/base/debug_log.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>
#include <QtTest>

using namespace vorlo;
using platform::DebugLogCapture;

namespace {
// Runs the event loop three times so that a step queued by an earlier step gets its turn too. It
// is a fixed number of rounds, not a wait on a condition, which suits the recording player; the
// tests of the real player wait with a timeout instead.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
const QString kRain = QStringLiteral("assets/sound/rain.mp3");
} // namespace

class TestFocusAudio : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> docs_;
    // Not owned: the service holds the player, so this pointer is good only until service_ is
    // reset or make() runs again.
    RecordingAudioPlayer *player_ = nullptr;
    std::unique_ptr<FocusAudioService> service_;
    QString silentPath_;

    // Builds a service over the current folder. A test may call it a second time to act out a
    // restart that finds the files of the first run. The Documents folder is not created here, so
    // the service has to make it.
    void make()
    {
        auto p = std::make_unique<RecordingAudioPlayer>();
        // The raw pointer must be taken before the move, which leaves p empty.
        player_ = p.get();
        service_ = std::make_unique<FocusAudioService>(std::move(p), docs_->path() + QStringLiteral("/Documents"));
        silentPath_ = docs_->path() + QStringLiteral("/Documents/silent_keep_alive.wav");
    }

private slots:
    // QtTest runs this before each test function and each data row, so they all begin with an
    // empty folder and a new player.
    void init()
    {
        docs_ = std::make_unique<QTemporaryDir>();
        QVERIFY(docs_->isValid());
        make();
    }
    void cleanup()
    {
        // The service goes before the folder, since it works with a path inside it.
        service_.reset();
        docs_.reset();
    }

    void silentWavHeader_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint32>("number");
        QTest::newRow("RIFF") << 0 << 4 << QByteArray("RIFF") << 0u;
        // RIFF counts the bytes after its first two fields: 88244 in the file less 8 gives 88236.
        QTest::newRow("riff size") << 4 << 4 << QByteArray() << 88236u;
        QTest::newRow("WAVE") << 8 << 4 << QByteArray("WAVE") << 0u;
        QTest::newRow("fmt") << 12 << 4 << QByteArray("fmt ") << 0u;
        QTest::newRow("fmt size") << 16 << 4 << QByteArray() << 16u;
        QTest::newRow("PCM") << 20 << 2 << QByteArray() << 1u;
        QTest::newRow("channels") << 22 << 2 << QByteArray() << 1u;
        QTest::newRow("rate") << 24 << 4 << QByteArray() << 44100u;
        // 44100 samples a second at 2 bytes each, on one channel, gives 88200.
        QTest::newRow("byte rate") << 28 << 4 << QByteArray() << 88200u;
        // One channel of 16 bits is 2 bytes per sample frame.
        QTest::newRow("block align") << 32 << 2 << QByteArray() << 2u;
        QTest::newRow("bits") << 34 << 2 << QByteArray() << 16u;
        QTest::newRow("data") << 36 << 4 << QByteArray("data") << 0u;
        // At 88200 bytes a second this is exactly one second of sound.
        QTest::newRow("data size") << 40 << 4 << QByteArray() << 88200u;
    }
    void silentWavHeader()
    {
        QFETCH(int, offset);
        QFETCH(int, size);
        QFETCH(QByteArray, text);
        QFETCH(quint32, number);
        const QByteArray wav = FocusAudioService::silentWav();
        // The 44 bytes of header plus 88200 bytes of samples.
        QCOMPARE(wav.size(), 88244);
        const char *at = wav.constData() + offset;
        // A row with a text is compared as bytes; the others are little-endian numbers, read as 32
        // or 16 bits according to the size. Reading a 2-byte field as 4 would pull in the field
        // after it: channels at 22 would take in part of the rate at 24.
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
        // The samples begin after the 44-byte header. In signed 16-bit PCM a zero sample is
        // silence.
        QVERIFY(std::all_of(wav.begin() + 44, wav.end(), [](char c) { return c == 0; }));

        service_->init();
        QCOMPARE(service_->silentFile(), std::optional<QString>(silentPath_));
        QFile f(silentPath_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), wav);
        f.close();

        // A file already there is not rewritten.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A marker that cannot be mistaken for the real track: if the second init() wrote the file
        // again, these four bytes would be gone.
        f.write("kept");
        f.close();
        make();
        service_->init();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("kept"));
    }

    void unwritableFolderIsLogged()
    {
        QFile blocker(docs_->path() + QStringLiteral("/Documents"));
        // Opening for writing creates a plain file named Documents, so no folder of that name can
        // be made and the track has nowhere to go.
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        DebugLogCapture log;
        service_->init();
        QVERIFY(log.contains(QStringLiteral("Error preparing silent file: ")));
        // Starting still does not throw; the failed load is logged.
        service_->startFocusSound();
        settle();
    }

    void noneLoopsTheSilentTrackAtVolumeZero()
    {
        service_->init();
        service_->startFocusSound();
        settle();
        // The whole list is compared, so the order counts too: volume and looping are set before
        // play, and the track is neither heard at another volume nor played just once.
        QCOMPARE(player_->calls,
                 (QStringList{QStringLiteral("file:") + silentPath_, QStringLiteral("volume:0"),
                              QStringLiteral("loop:true"), QStringLiteral("play")}));
        QVERIFY(service_->isPlaying());
        QVERIFY(service_->isWatchdogActive());
    }

    // init() is a head start, not a precondition: starting a focus period writes the track itself
    // when it is not there yet.
    void startWithoutInitPreparesTheSilentTrack()
    {
        service_->startFocusSound();
        settle();
        QVERIFY(QFile::exists(silentPath_));
        QCOMPARE(player_->item, silentPath_);
        QVERIFY(player_->playing());
    }

    void chosenSoundPlaysAtTheStoredVolumeOnStart()
    {
        service_->init();
        DebugLogCapture log;
        service_->setSoundType(FocusSoundType::Rain);
        service_->setVolume(0.8);
        settle();
        QVERIFY(player_->calls.isEmpty()); // no focus period: only stored
        QCOMPARE(service_->currentSoundType(), FocusSoundType::Rain);

        service_->startFocusSound();
        settle();
        // The volume given before the start is applied between load and play, so the sound begins
        // at 0.8.
        QCOMPARE(player_->calls,
                 (QStringList{QStringLiteral("asset:") + kRain, QStringLiteral("volume:0.8"),
                              QStringLiteral("loop:true"), QStringLiteral("play")}));
        QVERIFY(log.contains(QStringLiteral("🎵 Playing: rain")));
    }

    // Choosing the sound that already plays must not reach the player at all, otherwise the loop
    // would be cut and begin again.
    void sameSoundAgainIsANoOp()
    {
        service_->init();
        service_->setSoundType(FocusSoundType::Forest);
        service_->startFocusSound();
        settle();
        player_->calls.clear();
        service_->setSoundType(FocusSoundType::Forest);
        settle();
        QVERIFY(player_->calls.isEmpty());

        // Another sound while playing stops the old one and loads the new.
        service_->setSoundType(FocusSoundType::Stream);
        settle();
        // value() gives an empty string for a missing index, so too few calls show up as a failed
        // comparison and not as an assertion inside the list.
        QCOMPARE(player_->calls.value(0), QStringLiteral("stop"));
        QCOMPARE(player_->calls.value(1), QStringLiteral("asset:assets/sound/stream.mp3"));
        QCOMPARE(player_->item, QStringLiteral("assets/sound/stream.mp3"));
    }

    void volumeClamps_data()
    {
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("stored");
        // Volumes are held between 0.0 and 1.0: 1.7 becomes 1.0 and -0.2 becomes 0.0, while values
        // inside the range, edges included, pass unchanged.
        QTest::newRow("above") << 1.7 << 1.0;
        QTest::newRow("below") << -0.2 << 0.0;
        QTest::newRow("inside") << 0.3 << 0.3;
        QTest::newRow("edge") << 1.0 << 1.0;
    }
    void volumeClamps()
    {
        QFETCH(double, given);
        QFETCH(double, stored);
        service_->setVolume(given);
        QCOMPARE(service_->volume(), stored);

        // Reaches the player only while an ambient sound plays.
        service_->setSoundType(FocusSoundType::Fire);
        service_->startFocusSound();
        settle();
        service_->setVolume(given);
        QCOMPARE(player_->volume, stored);
    }

    // While the keep-alive runs, a new volume is only remembered: the service reports 0.9 and the
    // player stays at 0.
    void volumeLeavesTheSilentTrackSilent()
    {
        service_->startFocusSound();
        settle();
        service_->setVolume(0.9);
        QCOMPARE(player_->volume, 0.0);
        QCOMPARE(service_->volume(), 0.9);
    }

    void missingAssetFallsBackToTheSilentTrack()
    {
        service_->init();
        // Makes the recording player fail the load of this one asset; the silent file still loads.
        player_->missing.insert(kRain);
        DebugLogCapture log;
        service_->setSoundType(FocusSoundType::Rain);
        service_->startFocusSound();
        settle();
        QVERIFY(log.contains(QStringLiteral("⚠️ Error playing asset: ")));
        QCOMPARE(player_->item, silentPath_);
        // The chosen sound is still rain, but the volume follows what is really loaded, so the
        // fallback track gets 0.
        QCOMPARE(player_->volume, 0.0);
        QVERIFY(player_->playing());
        // The keep-alive must last: it loops and the watchdog guards it.
        QVERIFY(player_->looping);
        QVERIFY(service_->isWatchdogActive());
        player_->simulateStopped();
        // The tick is called directly, so the test need not wait for the watchdog's timer.
        service_->watchdogTick();
        QVERIFY(player_->playing());
    }

    void watchdogRestartsAStoppedPlayer()
    {
        service_->setSoundType(FocusSoundType::Stream);
        service_->startFocusSound();
        settle();
        QVERIFY(service_->isWatchdogActive());
        // Still playing: nothing to do.
        player_->calls.clear();
        service_->watchdogTick();
        QVERIFY(player_->calls.isEmpty());

        player_->simulateStopped();
        service_->watchdogTick();
        // The restart is a bare play: the item is still loaded, so the watchdog neither loads it
        // again nor sets volume and looping anew.
        QCOMPARE(player_->calls, QStringList{QStringLiteral("play")});
        QVERIFY(player_->playing());
    }

    void stopEndsTheSession()
    {
        service_->startFocusSound();
        settle();
        DebugLogCapture log;
        service_->stopFocusSound();
        QVERIFY(!service_->isPlaying());
        QVERIFY(!service_->isFocusActive());
        QVERIFY(!service_->isWatchdogActive());
        QVERIFY(!player_->playing());
        QVERIFY(log.contains(QStringLiteral("🔇 Focus audio stopped (Session Ended)")));

        // The watchdog no longer restarts anything, and a sound choice only stores.
        player_->calls.clear();
        // A tick that comes after the end must find no focus period and do nothing, even though
        // the player is stopped, which during a session would make it restart.
        service_->watchdogTick();
        service_->setSoundType(FocusSoundType::Rain);
        settle();
        QVERIFY(player_->calls.isEmpty());
    }

    // The stop arrives between the request to load and its end. A load that finishes later has to
    // notice that the session is over, or sound would start with no focus period and no watchdog
    // behind it.
    void stopWhileLoadingPlaysNothing()
    {
        player_->holdLoads = true;
        service_->setSoundType(FocusSoundType::Rain);
        service_->startFocusSound();
        settle();
        service_->stopFocusSound();
        player_->releaseLoads();
        settle();
        QVERIFY(!player_->calls.contains(QStringLiteral("play")));
        QVERIFY(!service_->isPlaying());
        QVERIFY(!service_->isWatchdogActive());
    }

    // Two loads are asked for while both are held back. After the release only one of them may go
    // on to set the volume and play; the overtaken one has to end without touching the player.
    void laterChoiceWinsOverASlowLoad()
    {
        player_->holdLoads = true;
        service_->setSoundType(FocusSoundType::Rain);
        service_->startFocusSound();
        service_->setSoundType(FocusSoundType::Fire);
        player_->releaseLoads();
        settle();
        QCOMPARE(player_->calls.count(QStringLiteral("play")), 1);
        // filter() matches part of the text, so this counts volume calls whatever their value.
        QCOMPARE(player_->calls.filter(QStringLiteral("volume")).size(), 1);
        QCOMPARE(player_->calls.last(), QStringLiteral("play"));
    }

    // The real player: an item that cannot be read fails every time it is loaded, not only the
    // first (a second load of the same item must not stay pending for ever).
    void qtPlayerFailsAnUnreadableItemEachTime()
    {
        const QString bad = docs_->filePath(QStringLiteral("bad.mp3"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not audio");
        f.close();
        QtAudioPlayer qt;
        for (int i = 0; i < 2; ++i) {
            QFuture<void> load = qt.setFilePath(bad);
            // The event loop has to run while the load is pending, which QTRY does. Calling
            // waitForFinished() at once would block the very thread the result may need.
            QTRY_VERIFY_WITH_TIMEOUT(load.isFinished(), 10000);
            bool failed = false;
            try {
                // On a future that failed, this rethrows the stored exception, which is how the
                // test tells a failed load from a good one.
                load.waitForFinished();
            } catch (const std::exception &) {
                failed = true;
            }
            QVERIFY2(failed, qPrintable(QStringLiteral("load %1").arg(i + 1)));
        }
    }

    // The real player starts no media stack for the frame then due: a load waits until that
    // frame is drawn (or, with nothing to draw, a moment), then loads; a stop meanwhile
    // cancels it.
    void qtPlayerStartsTheMediaStackAfterTheFrame_data()
    {
        // "window" chooses whether there is a frame to wait for, "stopFirst" whether the load is
        // cancelled while it still waits. The last row returns before a window is made.
        QTest::addColumn<bool>("window");
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("a frame drawn") << true << false;
        QTest::newRow("nothing drawn") << false << false;
        QTest::newRow("stopped before") << false << true;
    }
    void qtPlayerStartsTheMediaStackAfterTheFrame()
    {
        QFETCH(bool, window);
        QFETCH(bool, stopFirst);
        const QString wav = docs_->filePath(QStringLiteral("tone.wav"));
        QFile f(wav);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(FocusAudioService::silentWav());
        f.close();
        QtAudioPlayer qt;
        qt.setVolume(0.0);
        QFuture<void> load = qt.setFilePath(wav);
        // Checked before the event loop runs again: setFilePath() may only note the request, so
        // neither the result nor the media stack can be there yet.
        QVERIFY(!load.isFinished());
        QVERIFY(!qt.mediaStarted());
        if (stopFirst) {
            qt.stop(); // fails the waiting load at once; nothing is left to start
            QVERIFY(load.isFinished());
            QVERIFY_THROWS_EXCEPTION(std::exception, load.waitForFinished());
            QFuture<void> again = qt.setFilePath(wav); // a later load still plays
            // Stopping must leave the player usable. The new load finishes, and waitForFinished()
            // below would throw if it had failed.
            QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), 10000);
            again.waitForFinished();
            return;
        }
        // Left hidden in the row where nothing is drawn, so the load has to start by way of the
        // short delay.
        QWidget shown;
        if (window) {
            shown.resize(40, 40);
            shown.show();
        }
        QTRY_VERIFY(qt.mediaStarted());
        QTRY_VERIFY_WITH_TIMEOUT(load.isFinished(), 10000);
        load.waitForFinished(); // loaded, no error
    }

    void assetsAreCompiledIn_data()
    {
        QTest::addColumn<QString>("asset");
        // The result of focusSoundAsset() is dereferenced, so only sounds that have an asset may
        // stand in this list.
        for (auto t : {FocusSoundType::Rain, FocusSoundType::Fire, FocusSoundType::Forest, FocusSoundType::Stream})
            QTest::newRow(qPrintable(focusSoundName(t))) << *focusSoundAsset(t);
        QTest::newRow("success") << QStringLiteral("assets/sound/success.mp3");
        QTest::newRow("throw") << QStringLiteral("assets/coin/throw.mp3");
        QTest::newRow("land") << QStringLiteral("assets/coin/land.mp3");
    }
    void assetsAreCompiledIn()
    {
        QFETCH(QString, asset);
        // The ":/" prefix reads from the resources built into the program, so the test does not
        // depend on the folder it is run from.
        QFile f(QStringLiteral(":/") + asset);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(asset));
        // A frame sync is eleven set bits: the first byte is FF and the top three bits of the
        // second are set. FF FB passes, for example, since FB & E0 is E0.
        const QByteArray head = f.read(3);
        // An ID3 tag or an MPEG audio frame sync.
        QVERIFY(head == "ID3" || (uchar(head.at(0)) == 0xFF && (uchar(head.at(1)) & 0xE0) == 0xE0));
        // A file with a valid beginning but next to no sound behind it would pass the check above;
        // this refuses it.
        QVERIFY(f.size() > 4000);
    }
};

// The frame test shows a QWidget, which needs a full application object, so the guiless main of
// the other tests would not do here.
QTEST_MAIN(TestFocusAudio)
#include "test_focus_audio.moc"
