// Effect sounds: preloading, the coin throw's speed, replacing and failures, against the
// recording player; when the app's own player loads the sound system.

#include "app/data/services/sound_effect_service.h"
#include "platform/base/debug_log.h"
#include "platform/kit/media_module.h"

#include <QtTest>

using namespace vorlo;
using platform::DebugLogCapture;

namespace {
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
} // namespace

class TestSoundEffect : public QObject {
    Q_OBJECT

    QList<RecordingAudioPlayer *> made_;
    QSet<QString> missing_;
    std::unique_ptr<SoundEffectService> service_;

    RecordingAudioPlayer *player() const { return made_.isEmpty() ? nullptr : made_.last(); }

private slots:
    void init()
    {
        made_.clear();
        missing_.clear();
        service_ = std::make_unique<SoundEffectService>([this] {
            auto p = std::make_unique<RecordingAudioPlayer>();
            p->missing = missing_;
            made_.append(p.get());
            return p;
        });
    }
    void cleanup() { service_.reset(); }

    void initPreloadsTheSuccessSoundOnce()
    {
        DebugLogCapture log;
        auto f = service_->init();
        settle();
        QVERIFY(f.isFinished());
        QVERIFY(service_->isInitialized());
        QCOMPARE(made_.size(), 1);
        QCOMPARE(player()->calls, QStringList{QStringLiteral("asset:assets/sound/success.mp3")});
        QVERIFY(log.contains(QStringLiteral("🔔 SoundEffectService initialized with asset sound")));

        service_->init();
        settle();
        QCOMPARE(made_.size(), 1);
        QCOMPARE(player()->calls.size(), 1);
    }

    void failedInitReleasesThePlayer()
    {
        missing_.insert(QStringLiteral("assets/sound/success.mp3"));
        DebugLogCapture log;
        service_->init();
        settle();
        QVERIFY(!service_->isInitialized());
        QVERIFY(!service_->hasPlayer());
        QVERIFY(log.contains(QStringLiteral("❌ Error initializing SoundEffectService: ")));
        // The next effect makes a new player.
        missing_.clear();
        service_->playCoinLand();
        settle();
        QCOMPARE(made_.size(), 2);
    }

    void coinThrowIsSlowerAndSuccessIsBackToNormal()
    {
        auto thrown = service_->playCoinThrow();
        settle();
        QCOMPARE(made_.size(), 1); // made at the first effect
        QCOMPARE(player()->calls,
                 (QStringList{QStringLiteral("speed:0.8"), QStringLiteral("asset:assets/coin/throw.mp3"),
                              QStringLiteral("seek:0"), QStringLiteral("play")}));
        QVERIFY(!thrown.isFinished()); // still playing

        player()->calls.clear();
        auto success = service_->playSuccess();
        settle();
        QVERIFY(thrown.isFinished()); // replaced by the new effect
        QCOMPARE(player()->calls,
                 (QStringList{QStringLiteral("speed:1"), QStringLiteral("asset:assets/sound/success.mp3"),
                              QStringLiteral("seek:0"), QStringLiteral("play")}));
        QCOMPARE(player()->speed(), 1.0);

        // Same speed again: not set again.
        player()->calls.clear();
        service_->playCoinLand();
        settle();
        QCOMPARE(player()->calls.value(0), QStringLiteral("asset:assets/coin/land.mp3"));

        player()->simulateStopped();
        settle();
        QVERIFY(success.isFinished());
    }

    void aMissingEffectIsLoggedAndNeverFails()
    {
        missing_.insert(QStringLiteral("assets/coin/land.mp3"));
        DebugLogCapture log;
        auto f = service_->playCoinLand();
        settle();
        QVERIFY(f.isFinished());
        f.waitForFinished(); // would rethrow a failure
        QVERIFY(log.contains(QStringLiteral("❌ Error playing sound assets/coin/land.mp3: ")));
        QVERIFY(!player()->calls.contains(QStringLiteral("play")));
    }

    // The app's own player: init reads the success sound and leaves the sound system unloaded
    // (most of a run goes by before the first effect); a page that plays effects loads it.
    void soundSystemLoadsForThePageThatPlays()
    {
        SoundEffectService service;
        auto f = service.init();
        settle();
        QVERIFY(f.isFinished());
        QVERIFY(service.isInitialized());
        QTest::qWait(300); // a load that init started, off this thread, would be done by now
        QVERIFY(!platform::isMediaModuleLoaded());
        SoundEffectService::prepareOutput();
        QTRY_VERIFY(platform::isMediaModuleLoaded());
    }
};

QTEST_MAIN(TestSoundEffect)
#include "test_sound_effect.moc"
