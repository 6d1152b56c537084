// The venting companion end to end through the root shell: the quick action opens the screen,
// the real voice facade talks to the voice stand-in (activation, WebSocket session, Opus both
// ways) and the real AI client to the chat stand-in; the recorded PCM goes out as Opus, the
// stand-in's recognised text comes back, the AI answer is typed on the card, and the accepted
// record lands in the stored list with its WAV file. Then what goes wrong on the way: a refused
// upgrade, a link that drops, a chat reply that is prose or a 500, a documents folder that
// cannot be written.

#include "app/core/network/xiaozhi_device_info.h"
#include "app/core/network/xiaozhi_service.h"
#include "app/data/localization/app_strings.h"
#include "app/data/models/api_settings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/media_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/ai_service.h"
#include "app/data/services/auth_service.h"
#include "app/data/services/quick_actions_service.h"
#include "app/data/services/storage_service.h"
#include "app/data/services/voice_ai_service.h"
#include "app/main.h"
#include "app/ui/screens/venting/venting_screen.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/home_widget.h"
#include "platform/kit/secure_store.h"
#include "support/fake_audio.h"
#include "support/fake_auth_service.h"
#include "support/standin_chat.h"
#include "support/standin_server.h"
#include "support/standin_voice.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for the waits on network and typing. The QTRY macros poll and go on
// as soon as the condition holds, so a passing run does not spend this time.
constexpr int kWait = 15000;

// Builds a 220 Hz tone as 16-bit little-endian mono at 16,000 samples a second, two bytes per
// sample. The result depends on the count alone, so a test can call it again and compare the bytes
// with what was recorded.
QByteArray speech(int samples)
{
    QByteArray pcm(qsizetype(samples) * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * M_PI * 220 * i / 16000.0)), pcm.data() + 2 * qsizetype(i));
    return pcm;
}

struct Journey {
    QTemporaryDir dir;
    QString docs = dir.filePath("documents");
    FakeAudio audio;
    StandInServer server;
    std::unique_ptr<VoiceStandIn> voiceServer;
    std::unique_ptr<ChatCompletionsStandIn> chat;
    std::shared_ptr<platform::PreferencesStore> store;
    std::unique_ptr<platform::PreferencesStore> group;
    std::shared_ptr<StorageService> storage;
    std::shared_ptr<FakeAuthService> auth = std::make_shared<FakeAuthService>();
    std::shared_ptr<VoiceAIService> voice;
    std::unique_ptr<platform::ProviderContainer> container;
    QWidget window;
    // Deleted by hand in the destructor, while the container, stores and servers it works with
    // still exist.
    AtomicApp *app = nullptr;

    Journey()
    {
        // A static setting, so it holds for the whole process: page changes then take no animation
        // time, and topWidget() can be checked soon after a shortcut.
        platform::Navigator::setAnimationsEnabled(false);
        voiceServer = std::make_unique<VoiceStandIn>(server);
        chat = std::make_unique<ChatCompletionsStandIn>(server);
        if (!server.listen())
            qFatal("stand-in does not listen");
        // The default recognised text. A test that needs another one replaces it after
        // construction and before open().
        voiceServer->setSttText(QStringLiteral("I had a rough day at work"));
        QDir().mkpath(docs);
        store = std::shared_ptr<platform::PreferencesStore>(
            platform::PreferencesStore::open(dir.filePath("prefs.sqlite")));
        group = platform::PreferencesStore::open(dir.filePath("group.sqlite"));
        // The bridge is given a raw pointer, so the destructor must take it back before group is
        // destroyed.
        platform::HomeWidgetBridge::overrideGroup(group.get());
        storage = std::make_shared<StorageService>(store);
        storage->init().waitForFinished();
        // The real facade on a real session, pointed at the voice stand-in.
        XiaozhiService::Config c;
        c.otaUrl = voiceServer->otaUrl();
        c.defaultWebSocketUrl = voiceServer->sessionUrl();
        c.initAudio = false;
        // The identity is kept in memory only, with no preferences store behind it, so each
        // Journey starts as a new device.
        auto info = std::make_shared<XiaozhiDeviceInfo>(std::make_shared<platform::MemorySecureStore>(), nullptr);
        voice = std::make_shared<VoiceAIService>(std::make_shared<XiaozhiService>(info, c));
        auto ai = std::make_shared<ZhipuAIService>(
            ApiSettings(QStringLiteral("journey-key"), chat->url(), QStringLiteral("m")), AIPersona::Balanced);
        // Only these five providers are replaced; the others keep their own definitions. The casts
        // turn the concrete services into the base type that their providers hold.
        container = std::make_unique<platform::ProviderContainer>(std::vector<platform::Override>{
            storageServiceProvider.overrideWithValue(storage),
            authServiceProvider.overrideWithValue(std::static_pointer_cast<AuthService>(auth)),
            voiceAIServiceProvider.overrideWithValue(voice),
            aiServiceProvider.overrideWithValue(std::static_pointer_cast<AIService>(ai)),
            documentsFolderProvider.overrideWithValue(docs),
        });
        window.resize(390, 844);
        app = new AtomicApp(*container, &window);
        app->resize(390, 844);
        window.show();
        // The id matters beyond signing in: it is the prefix of the key under which the tasks are
        // later looked up, "vent-user_tasks".
        auth->announce(AppUser(QStringLiteral("vent-user"), AppUser::Options{.emailVerified = true}));
        settle();
    }
    // The app goes first, then settle() runs whatever its deletion posted. The group override is
    // cleared and both stores finish their writes before the members, and with them the temporary
    // folder, are destroyed.
    ~Journey()
    {
        delete app;
        settle();
        platform::HomeWidgetBridge::overrideGroup(nullptr);
        store->waitForWrites();
        group->waitForWrites();
    }
    // Deferred deletes are sent explicitly because a plain processEvents() does not run them
    // outside an event loop. Several rounds are made since one handler may post further events. It
    // does not wait for timers or the network; that is left to the QTRY macros.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // Enters through the same shortcut handler as the quick action. The result is null when the
    // page on top is not a VentingScreen.
    VentingScreen *open()
    {
        QuickActionsService::instance().handleShortcut("venting");
        settle();
        return qobject_cast<VentingScreen *>(app->navigator()->topWidget());
    }
    // Holds the button for `samples` of speech, pushed in 100 ms chunks, and lets go.
    void speak(VentingScreen *s, int samples)
    {
        s->pointerDown({100, 500});
        // Recording may start some time after the press, and the recorder pointer is tested first
        // because it can still be null. On a timeout the macro returns from speak() alone, so the
        // caller carries on with its next check.
        QTRY_VERIFY(audio.recorder && audio.recorder->recording);
        const QByteArray pcm = speech(samples);
        // 3,200 bytes are 1,600 samples, or 100 ms. A call with 8,000 samples makes 16,000 bytes
        // and so five chunks; mid() shortens the last one if the length does not divide evenly.
        for (qsizetype at = 0; at < pcm.size(); at += 3200)
            audio.recorder->push(pcm.mid(at, 3200));
        s->pointerUp();
    }
    QString t(const QString &key) const { return AppStrings::get(key, QStringLiteral("en")); }
};

// Reads four bytes without a bounds check, so the caller must know that at + 4 lies within the
// array. The test compares the file size first.
qint32 le32(const QByteArray &b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }

} // namespace

class VentingJourneyTest : public QObject {
    Q_OBJECT
private slots:
    void holdSpeakAcceptStore();
    void refusedUpgrade();
    void linkDropsWhileWaiting();
    void chatReplies_data();
    void chatReplies();
    void unwritableDocuments();
};

void VentingJourneyTest::holdSpeakAcceptStore()
{
    Journey j;
    VentingScreen *s = j.open();
    QVERIFY(s);
    QCOMPARE(s->initialMode(), VentingMode::VoiceInput);
    QVERIFY(j.container->read(isBusyUIProvider));
    QTRY_COMPARE_WITH_TIMEOUT(j.voice->currentState(), VoiceState::Ready, kWait);
    QVERIFY(j.voice->isConnected());

    j.speak(s, 16000); // one second: 32,000 bytes
    QTRY_COMPARE_WITH_TIMEOUT(s->centre(), VentingScreen::Centre::ResultCard, kWait);
    // Every sample went out as Opus: 16 whole frames and the padded last one.
    QCOMPARE(j.voiceServer->receivedFrames(), 17);
    // At least, not exactly: 17 frames of 960 samples decode to 16,320, since the last frame holds
    // 640 real samples and 320 of padding.
    QVERIFY(j.voiceServer->decodedSamples() >= 16000);
    QCOMPARE(s->transcript(), QStringLiteral("I had a rough day at work"));
    QVERIFY(!s->aphorisms().isEmpty());
    QVERIFY(!s->encouragement().isEmpty());
    QCOMPARE(j.chat->requests().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(s->acceptButton()->isVisible(), kWait);
    // Text and path are copied before the click, so the stored record is compared with what the
    // card showed at that moment.
    const QString aphorisms = s->aphorisms();
    const QString path = s->journalAudioPath().value_or(QString());
    QVERIFY(path.startsWith(j.docs + "/journal_audio/venting_"));

    QTest::mouseClick(s->acceptButton(), Qt::LeftButton);
    // Checked without waiting, as is the task list below: the click must switch the page and add
    // the record before it returns.
    QVERIFY(s->isShowingEncouragement());
    const QList<Task> tasks = j.container->read(taskListProvider);
    auto record = std::find_if(tasks.begin(), tasks.end(), [](const Task &t) { return t.isVenting(); });
    QVERIFY(record != tasks.end());
    QCOMPARE(record->journalNote(),
             std::optional<QString>(QStringLiteral("I had a rough day at work\n\n") + aphorisms));
    QCOMPARE(record->journalAudioPath(), std::optional<QString>(path));
    QFile wav(path);
    QVERIFY(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    // A 44-byte header and then the samples. The field at offset 4 counts all that follows its own
    // end, 32,044 - 8 = 32,036, and the one at offset 40 counts the sample bytes alone.
    QCOMPARE(bytes.size(), 32000 + 44);
    QCOMPARE(bytes.left(4), QByteArray("RIFF"));
    QCOMPARE(le32(bytes, 4), 32000 + 36);
    QCOMPARE(le32(bytes, 40), 32000);
    // The file holds the recorded PCM bit for bit, not the Opus sound, which is lossy.
    QCOMPARE(bytes.mid(44), speech(16000));

    // Stored: a second storage on the same store reads the record back.
    j.store->waitForWrites();
    // Reads the raw JSON text from the store, so the check does not depend on the code that loads
    // tasks.
    const QString stored = j.store->getString(QStringLiteral("vent-user_tasks")).value_or(QString());
    QVERIFY2(stored.contains(QStringLiteral("\"isVenting\":true")), qPrintable(stored.left(400)));
    QVERIFY(stored.contains(QFileInfo(path).fileName()));

    // The page closes by itself 4 s later; the user is free again.
    QTRY_VERIFY_WITH_TIMEOUT(!qobject_cast<VentingScreen *>(j.app->navigator()->topWidget()), 6000);
    QVERIFY(!j.container->read(isBusyUIProvider));
    QVERIFY(!j.container->read(isRecordingProvider));
}

// The refusal is set before the screen opens, so the first session attempt already meets it. The
// button still works in the error state: recording starts, and the failure shows on the card after
// release, with no frame and no chat request sent.
void VentingJourneyTest::refusedUpgrade()
{
    Journey j;
    j.voiceServer->setRefuseUpgrades(true);
    VentingScreen *s = j.open();
    QTRY_COMPARE_WITH_TIMEOUT(j.voice->currentState(), VoiceState::Error, kWait);
    j.speak(s, 8000);
    QTRY_COMPARE_WITH_TIMEOUT(s->failureText(), j.t("connection_failed"), kWait);
    QCOMPARE(s->centre(), VentingScreen::Centre::ResultCard);
    QVERIFY(!j.audio.recorder->recording);
    QVERIFY(!j.container->read(isRecordingProvider));
    QCOMPARE(j.voiceServer->receivedFrames(), 0);
    QVERIFY(j.chat->requests().isEmpty());
}

// The empty recognised text keeps the screen waiting for an answer, which gives the test a stable
// moment at which to cut the link.
void VentingJourneyTest::linkDropsWhileWaiting()
{
    Journey j;
    j.voiceServer->setSttText(QString()); // it never recognises anything
    VentingScreen *s = j.open();
    QTRY_COMPARE_WITH_TIMEOUT(j.voice->currentState(), VoiceState::Ready, kWait);
    j.speak(s, 8000);
    // 8,000 samples fill eight frames of 960 and leave 320, which makes a ninth. Waiting for all
    // nine and for the phase puts the drop after sending, not in the middle of it.
    QTRY_COMPARE_WITH_TIMEOUT(j.voiceServer->receivedFrames(), 9, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(s->phase(), VentingScreen::Phase::Recognising, kWait);
    j.voiceServer->dropSessions();
    QTRY_COMPARE_WITH_TIMEOUT(s->failureText(), QStringLiteral("连接失败，请重试"), kWait);
    QCOMPARE(s->centre(), VentingScreen::Centre::ResultCard);
    QVERIFY(j.chat->requests().isEmpty());
    QVERIFY(!j.container->read(isRecordingProvider));
}

void VentingJourneyTest::chatReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("fallback");
    QTest::newRow("prose") << 200 << "Breathe. Tomorrow is another page." << false;
    QTest::newRow("server error") << 500 << "" << true;
}

// The reply is queued before the screen opens, so it is ready when the request arrives. The
// content column is unused for the 500 row.
void VentingJourneyTest::chatReplies()
{
    QFETCH(int, status);
    QFETCH(QString, content);
    QFETCH(bool, fallback);
    Journey j;
    j.chat->enqueue(status == 200 ? ChatReply::content(content) : ChatReply::withStatus(status));
    VentingScreen *s = j.open();
    QTRY_COMPARE_WITH_TIMEOUT(j.voice->currentState(), VoiceState::Ready, kWait);
    j.speak(s, 8000);
    QTRY_COMPARE_WITH_TIMEOUT(s->centre(), VentingScreen::Centre::ResultCard, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!s->aphorisms().isEmpty(), kWait);
    if (fallback) {
        // The client's own built-in words stand in for the failed answer.
        const auto [aphorisms, encouragement] = VentingScreen::splitAnswer(ZhipuAIService::ventingFallback());
        // The fallback goes through the same splitAnswer() as the expected value, so a change to
        // its wording does not break the test.
        QCOMPARE(s->aphorisms(), aphorisms);
        QCOMPARE(s->encouragement(), encouragement);
    } else {
        // Prose without the expected structure is kept whole as the aphorisms, and the
        // encouragement stays empty.
        QCOMPARE(s->aphorisms(), content);
        QVERIFY(s->encouragement().isEmpty());
    }
}

void VentingJourneyTest::unwritableDocuments()
{
    Journey j;
    // A plain file with the folder's name prevents the folder from being created, and unlike
    // permission bits this also works for a root user.
    QFile blocker(j.docs + "/journal_audio");
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    VentingScreen *s = j.open();
    QTRY_COMPARE_WITH_TIMEOUT(j.voice->currentState(), VoiceState::Ready, kWait);
    j.speak(s, 8000);
    QTRY_VERIFY_WITH_TIMEOUT(s->acceptButton()->isVisible(), kWait);
    // The missing path is the only trace of the failed save here: the answer still arrived and the
    // button is offered.
    QVERIFY(!s->journalAudioPath().has_value());
    QTest::mouseClick(s->acceptButton(), Qt::LeftButton);
    const QList<Task> tasks = j.container->read(taskListProvider);
    auto record = std::find_if(tasks.begin(), tasks.end(), [](const Task &t) { return t.isVenting(); });
    QVERIFY(record != tasks.end()); // the record is kept, without a recording
    QVERIFY(!record->journalAudioPath().has_value());
}

QTEST_MAIN(VentingJourneyTest)
#include "test_venting_journey.moc"
