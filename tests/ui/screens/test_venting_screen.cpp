// The venting screen against the scripted voice facade and AI service, on virtual time: the
// hold-to-speak flow from press to stored record, the companion call, the reconnection, the
// activation dialog, the letter and the typewriter, and the flags on every way out.

#include "app/core/utils/audio_util.h"
#include "app/core/utils/pcm_devices.h"
#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/media_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/focus_audio_service.h"
#include "app/ui/kit/typewriter_text.h"
#include "app/ui/screens/venting/encouragement_view.h"
#include "app/ui/screens/venting/venting_screen.h"
#include "app/ui/screens/venting/venting_visuals.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/debug_log.h"
#include "platform/kit/message_host.h"
#include "platform/kit/timers.h"
#include "support/fake_audio.h"
#include "support/gestures.h"
#include "support/screen_fixture.h"
#include "support/scripted_ai_service.h"
#include "support/scripted_world.h"
#include "support/voice_double.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

#include <csignal>
#include <unistd.h>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

// A macro rather than a function because QVERIFY2 returns from the function it is expanded in: in
// a helper a failure would leave only the helper, and the test would run on. On failure the names
// joined by commas become the message.
#define VERIFY_ALL_NAMED(root)                                                                                         \
    QVERIFY2(platform::unnamedControls(root).isEmpty(), qPrintable(unnamedControlNames(root).join(", ")))

// Expected wording is looked up in the same table the screen uses, so a changed translation does
// not break a test. Where a test writes out the words instead, the exact wording is part of what
// it checks.
QString str(const QString &key, const QString &lang = QStringLiteral("en")) { return AppStrings::get(key, lang); }

// One screen in a fixture: scripted voice, AI, focus sound and microphone, virtual time.
struct Venting : ScriptedWorld {
    // Turns null by itself when the widget is deleted. A closed page may be deleted already or
    // only unmounted, so tests that close it check `!v.screen || !v.screen->isMounted()` and must
    // not touch the screen afterwards without asking.
    QPointer<VentingScreen> screen;

    // With a microphone file, the screen hears it as a desktop user's stand-in microphone, not
    // the scripted recorder.
    // folder: the store file and documents of a world that outlives the process.
    explicit Venting(VentingMode mode = VentingMode::VoiceInput, const QString &lang = QStringLiteral("en"),
                     const QString &microphoneFile = {}, const QString &folder = {})
        : ScriptedWorld(Temporary::System, folder)
    {
        if (!microphoneFile.isEmpty()) {
            platform::Permissions::setOverride({});
            AudioUtil::setRecorderFactory({});
            qputenv("VORLO_MICROPHONE_FILE", microphoneFile.toLocal8Bit());
        }
        f->setLanguage(lang);
        // A plain page stays underneath the venting page. This is why a navigator depth of 1 means
        // in these tests that the venting page, and a dialog above it, are gone.
        f->setRoot(new QWidget);
        screen = new VentingScreen(f->container(), mode);
        f->navigator()->push(screen);
        ScreenFixture::settle();
        // Runs the work the screen put off until after its first frame, such as marking the app
        // busy and the first connection, so a test starts with a settled page.
        timers.advance(0);
    }
    // Pops the page while the container, the scripted services and the timers still exist: the
    // members of the base class are destroyed only after this body has run. A page that a test has
    // closed already is skipped.
    ~Venting()
    {
        if (screen)
            f->navigator()->popRoute(screen);
        ScreenFixture::settle();
        // The environment belongs to the whole process, so a variable left set would make the next
        // world in this run hear the file as well.
        qunsetenv("VORLO_MICROPHONE_FILE");
    }

    // The flags are read from the provider container, not from the screen, so they can still be
    // checked after the page is gone.
    bool busy() { return f->container().read(isBusyUIProvider); }
    bool recordingFlag() { return f->container().read(isRecordingProvider); }
    QList<Task> tasks() { return f->container().read(taskListProvider); }
    platform::MessageHost *messages() { return f->shell()->messageHost(); }
    // Virtual time, and the store's writes landed as the time passes (a recording is written
    // once its listing on the media ledger is on disk).
    void advance(int ms)
    {
        // The order matters: time passes and starts the writes, the wait lets them reach the disk,
        // and the closing zero step runs whatever the finished writes queued. Without the last
        // step a result would show up only at the next advance.
        timers.advance(ms);
        f->preferences().waitForWrites();
        timers.advance(0);
    }

    void press()
    {
        // The point (100, 500) is the origin for every later drag. The zero advance lets the
        // queued part of the start run, so with a granted microphone the recorder exists when
        // press() returns.
        screen->pointerDown({100, 500});
        advance(0);
    }
    // dy is measured from the point of the press, not from the last move: moveBy(-81) followed by
    // moveBy(0) ends where it began. Negative values are upwards.
    void moveBy(double dy) { screen->pointerMove({100, 500 + dy}); }
    void release()
    {
        // Only lifts the pointer. The frames are not sent until kStopSettleMs has passed as well,
        // which the caller has to advance, or use recordAndSend().
        screen->pointerUp();
        advance(0);
    }
    // Pushes chunks of 1,920 bytes (one 60 ms frame each) into the recorder.
    void speak(int chunks, char value = 20)
    {
        // The size comes from 16,000 samples a second of 2 bytes each: 0.06 s makes 960 samples,
        // or 1,920 bytes. One chunk therefore becomes one packet. A recorder must exist, so a
        // press with the microphone granted has to come first.
        for (int i = 0; i < chunks; ++i)
            audio.recorder->push(QByteArray(1920, value));
    }
    // Press, speak, release and let the 250 ms settle pass: the frames are sent.
    void recordAndSend(int chunks = 3)
    {
        // Leaves the screen in the Recognising phase. To go on from there, a test lets the voice
        // double hear a text and advances by kPollMs, which starts the analysis.
        press();
        speak(chunks);
        release();
        advance(VentingScreen::kStopSettleMs);
    }
    // Matches whole entries of the call log, so counting "connect" does not include "disconnect".
    // Calls with arguments are logged with them after a colon and have to be asked for in that
    // form.
    int count(const QString &call) const { return int(voice->calls.count(call)); }
};

// WAV header numbers are little-endian whatever the machine is. There is no bounds check: four
// bytes must be present from the offset on.
int32_t le32(const QByteArray &b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }

// A child process (this binary with "--child <point> <folder>"): a recording shown on the card,
// or accepted, on the store and documents of folder; then every write it gave the store is let
// reach the disk and the process kills itself.
int runChild(const QString &point, const QString &folder)
{
    // The world is built on the given folder rather than a temporary one, so its store and its
    // recordings are still there for the parent to open after this process has died.
    Venting v(VentingMode::VoiceInput, QStringLiteral("en"), {}, folder);
    v.recordAndSend(2);
    v.voice->hear(QStringLiteral("x"));
    v.advance(VentingScreen::kPollMs);
    v.ai->answerVenting(QStringLiteral("A|||B"));
    // The one-letter aphorism is typed and complete after 100 ms, so the second is ample;
    // acceptResult() below does nothing before the typing is done.
    v.advance(1000);
    // Without a recording on disk there is nothing to test. Returning gives a normal exit, which
    // the parent rejects because it demands a crash exit.
    if (!v.screen->journalAudioPath() || !QFile::exists(*v.screen->journalAudioPath()))
        return 2;
    if (point == QLatin1String("accepted"))
        v.screen->acceptResult();
    // Waiting first makes the test one of the stored state and not of a write cut in half. SIGKILL
    // then ends the process without running destructors, so the page is not closed and its usual
    // removal of an unaccepted recording does not happen.
    v.f->preferences().waitForWrites();
    ::kill(::getpid(), SIGKILL);
    // Reached only if the signal failed to end the process; the normal exit makes the parent's
    // check fail.
    return 3;
}

} // namespace

// Qt Test finds the private slots by name and runs them in the order of declaration. A slot ending
// in _data is not a test itself but supplies the rows for the one before the suffix, which then
// runs once for each row. Each screen test builds a world of its own, so what the page leaves
// behind must be undone by the world's destructor or the test.
class TestVentingScreen : public QObject {
    Q_OBJECT
private slots:
    void formatDuration_data();
    void formatDuration();
    void splitAnswer_data();
    void splitAnswer();
    void failureText_data();
    void failureText();
    void wavSizes_data();
    void wavSizes();

    void opensBusyAndConnectsForDictation();
    void holdToSpeakToStoredRecord();
    void acceptShowsOnlyAfterTyping();
    void emptyReleaseSendsNothing();
    void dragFlagsFollowLatestPosition();
    void pointerGesturesOnTheButton();
    void keyboardTogglesRecording();
    void screenReaderVents_data();
    void screenReaderVents();
    void dragDownSwitchesToTyping();
    void pressWhileCardShownDiscardsIt();
    void noTextForTenSeconds();
    void linkDownAtRelease();
    void linkDropWhileWaiting();
    void recordingTimeTicks();
    void failureTexts_data();
    void failureTexts();
    void emptyAphorismsFail_data();
    void emptyAphorismsFail();
    void answerWithoutSeparator();
    void sameAnswerAgainTypesAfresh_data();
    void sameAnswerAgainTypesAfresh();

    void typedTextIsAnalysed();
    void typedTextSendFailure();
    void failedWriteAttachesNoEarlierRecording();
    void unkeptRecordingIsRemoved_data();
    void unkeptRecordingIsRemoved();
    void killedWithTheCard_data();
    void killedWithTheCard();
    void releaseBeforeRecorderStarted();
    void carriedOverPcmIsDropped();
    void refusedMicrophoneEndsQuietly();
    void refusedHoldSaysSoAndOffersTyping_data();
    void refusedHoldSaysSoAndOffersTyping();
    void microphoneFileIsHeard();
    void sttLogCarriesLengthOnly();

    void reconnectFiveTimesThenBar();
    void connectedResetsAttempts();
    void noReconnectWhenIdle();
    void attemptsRunOutWhileRecording();

    void activationDialogOnceAndLater();
    void activationDialogMessageFallback();
    void activationDoneShowsSuccess();

    void callStartsMicAfterDelay();
    void callDucksFocusSound();
    void callRestartsListeningAfterReply();
    void callSetUpFailureReturnsToHoldToSpeak();
    void callRefusedMicrophoneHangsUp();
    void hangUpWhileSpeakingRestoresVolume();
    void hangUpReturnsToHoldToSpeak();
    void hangUpWhileTheMicrophoneStarts();
    void hangUpIsNoLostConnection();
    void escapeAfterACallAndItsHangUp();
    void callStartEndsAPendingRecognition_data();
    void callStartEndsAPendingRecognition();
    void pageBarsGoWithThePage_data();
    void pageBarsGoWithThePage();

    void flagsClearedOnEveryWayOut_data();
    void flagsClearedOnEveryWayOut();
    void letterTapClosesEarly();
    void languageSwitchRedrawsTexts();

    void typewriter_data();
    void typewriter();
    void typewriterKeepsOrRestarts();
    void typewriterStopsWithWidget();
    void letterEntranceCurves();
};

// ---- pure helpers -------------------------------------------------------------------------

void TestVentingScreen::formatDuration_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "0:00";
    QTest::newRow("nine") << 9 << "0:09";
    QTest::newRow("59") << 59 << "0:59";
    QTest::newRow("minute") << 60 << "1:00";
    QTest::newRow("1:05") << 65 << "1:05";
    QTest::newRow("12:30") << 750 << "12:30";
    // There is no hours field: 6,000 s is 100 minutes and reads 100:00, not 1:40:00. Only the
    // seconds are padded to two digits.
    QTest::newRow("unpadded 100 minutes") << 6000 << "100:00";
}

void TestVentingScreen::formatDuration()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(VentingScreen::formatDuration(std::chrono::seconds(seconds)), text);
}

// The rows fix the split at "|||": both parts are trimmed, the first is the aphorisms and the
// second the encouragement. Line breaks inside a part stay, as in "A\nB".
void TestVentingScreen::splitAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("aphorisms");
    QTest::addColumn<QString>("encouragement");
    QTest::newRow("two parts") << "A\nB|||Go on"
                               << "A\nB"
                               << "Go on";
    QTest::newRow("trimmed") << "  A  |||  Go on \n"
                             << "A"
                             << "Go on";
    // Whatever follows a second separator is dropped, so C does not end up in the encouragement.
    QTest::newRow("three parts") << " A ||| B ||| C"
                                 << "A"
                                 << "B";
    // Without a separator the whole answer counts as aphorisms and keeps even its outer blanks;
    // trimming belongs to the split.
    QTest::newRow("no separator kept as is") << "  plain prose  "
                                             << "  plain prose  "
                                             << "";
    QTest::newRow("empty encouragement") << "A|||"
                                         << "A"
                                         << "";
    // The split itself accepts an empty first part. It is the screen that turns it into a failure,
    // which emptyAphorismsFail checks.
    QTest::newRow("empty aphorisms") << "|||B"
                                     << ""
                                     << "B";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestVentingScreen::splitAnswer()
{
    QFETCH(QString, answer);
    QFETCH(QString, aphorisms);
    QFETCH(QString, encouragement);
    const auto [a, e] = VentingScreen::splitAnswer(answer);
    QCOMPARE(a, aphorisms);
    QCOMPARE(e, encouragement);
}

void TestVentingScreen::failureText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("failure");
    // A failure is recognised by its text alone, so each failure string of the table has to pass
    // in both languages. A translation that loses the wording the check looks for shows up here.
    for (const char *key : {"connection_failed", "no_voice_detected", "send_failed", "processing_failed"})
        for (const char *lang : {"en", "zh"})
            QTest::addRow("%s %s", key, lang) << str(QString::fromLatin1(key), QString::fromLatin1(lang)) << true;
    // These texts are written out because the screen shows them in Chinese whatever the language
    // of the app is, as the link and send failure tests see in an English world.
    QTest::newRow("link failure") << "连接失败，请重试" << true;
    QTest::newRow("typed send failure") << "发送失败: boom" << true;
    QTest::newRow("FAILED upper case") << "Upload FAILED" << true;
    QTest::newRow("Retry capitalised") << "Retry later" << false;
    QTest::newRow("plain text") << "I had a long day" << false;
    // The waiting placeholder is no failure. If it were taken for one, a recognition still under
    // way would look like one that has ended badly.
    QTest::newRow("placeholder") << str("identifying") << false;
}

void TestVentingScreen::failureText()
{
    QFETCH(QString, text);
    QFETCH(bool, failure);
    QCOMPARE(VentingScreen::isFailureText(text), failure);
}

void TestVentingScreen::wavSizes_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("one byte") << 1;
    QTest::newRow("one frame") << 1920;
    QTest::newRow("one second") << 32000;
}

// The header has 44 bytes. The size at offset 4 leaves out the first 8 bytes of the file, so it is
// n + 36: for n = 1 the file has 45 bytes and the field says 37. Offset 24 holds the sample rate
// and offset 40 the length of the audio alone.
void TestVentingScreen::wavSizes()
{
    QFETCH(int, n);
    const QByteArray wav = VentingScreen::wavFile(QByteArray(n, 7));
    QCOMPARE(wav.size(), n + 44);
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QCOMPARE(le32(wav, 4), n + 36);
    QCOMPARE(wav.mid(8, 4), QByteArray("WAVE"));
    QCOMPARE(le32(wav, 24), 16000);
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    QCOMPARE(le32(wav, 40), n);
    // The filler value 7 shows that the audio is copied unchanged, and the one-byte row that
    // nothing is added to make an odd length even.
    QCOMPARE(wav.mid(44), QByteArray(n, 7));
}

// ---- hold to speak ------------------------------------------------------------------------

void TestVentingScreen::opensBusyAndConnectsForDictation()
{
    Venting v;
    QVERIFY(v.busy());
    // The order counts: the dictation mode has to be set before the connection is opened, so
    // comparing the first two calls is stricter than only looking for both.
    QCOMPARE(v.voice->calls.mid(0, 2), (QStringList{"setSttOnlyMode:true", "connect"}));
    QVERIFY(v.screen->isConnected());
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::LiquidOrb);
    QCOMPARE(v.screen->statusText(), str("hold_to_speak"));
    QVERIFY(v.screen->holdButton()->isVisible());
    QVERIFY(v.screen->companionPill()->isVisible());
    VERIFY_ALL_NAMED(v.screen);

    // Not yet busy in the constructor itself: the mark comes just after the first frame.
    ScreenFixture f;
    // A second fixture with a container of its own, whose busy flag is still clear while that of v
    // is set. v has to stay alive here because its timers drive the delays of this screen too.
    f.setRoot(new QWidget);
    auto *s = new VentingScreen(f.container(), VentingMode::VoiceInput);
    QVERIFY(!f.container().read(isBusyUIProvider));
    f.navigator()->push(s);
    ScreenFixture::settle();
    v.advance(0); // the screen's delays run on the fixture's timers
    QVERIFY(f.container().read(isBusyUIProvider));
    f.navigator()->pop();
    ScreenFixture::settle();
    QVERIFY(!f.container().read(isBusyUIProvider));
}

// Follows one recording all the way: hold, settle, send, recognise, analyse, type, accept, store,
// close. The other tests of hold to speak each leave this path at one point.
void TestVentingScreen::holdToSpeakToStoredRecord()
{
    Venting v;
    v.press();
    QVERIFY(v.screen->isRecording());
    QVERIFY(v.recordingFlag());
    QVERIFY(v.voice->calls.contains("abort:wake_word_detected"));
    QVERIFY(v.audio.recorder && v.audio.recorder->recording);
    // Echo cancelling and noise suppression are asked for, automatic gain is not. The settings are
    // those of the last recording the recorder was started with.
    QVERIFY(v.audio.recorder->lastConfig.echoCancel && v.audio.recorder->lastConfig.noiseSuppress);
    QVERIFY(!v.audio.recorder->lastConfig.autoGain);
    v.speak(3);
    v.release();
    QVERIFY(v.voice->sentPackets.isEmpty()); // 250 ms of tail first
    v.advance(VentingScreen::kStopSettleMs);
    // Recorder and global flag are checked separately, since the flag could be cleared while a
    // microphone is still open.
    QVERIFY(!v.audio.recorder->recording);
    QVERIFY(!v.recordingFlag());
    QCOMPARE(v.screen->phase(), VentingScreen::Phase::Recognising);
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::ThinkingOrb);
    // The audio is not streamed during the hold. After the settle the listening is opened, the
    // three frames go out as three packets, and stopListening closes it as the last logged call.
    QVERIFY(v.voice->calls.contains("startListening:manual:skip"));
    QCOMPARE(v.voice->sentPackets.size(), 3);
    QCOMPARE(v.voice->calls.last(), QStringLiteral("stopListening"));

    v.voice->hear(QStringLiteral("I am tired of everything"));
    // A recognised text is noticed by polling, not at the moment it arrives, so a whole poll
    // interval has to pass before the analysis starts.
    v.advance(VentingScreen::kPollMs);
    QVERIFY(v.screen->isAnalyzing());
    QCOMPARE(v.screen->phase(), VentingScreen::Phase::Analysing);
    QCOMPARE(v.screen->transcript(), QStringLiteral("I am tired of everything")); // the words, not a status
    QCOMPARE(v.ai->ventingCalls.size(), size_t(1));
    QCOMPARE(v.ai->ventingCalls[0].text, QStringLiteral("I am tired of everything"));
    // The file is written as the analysis starts.
    QVERIFY(v.screen->journalAudioPath().has_value());
    // Copied, because the file is opened and compared further down, after the result has been
    // accepted and the screen has moved on to the letter.
    const QString path = *v.screen->journalAudioPath();
    QVERIFY(path.startsWith(v.docs.path() + "/journal_audio/venting_"));
    QVERIFY(path.endsWith(".wav"));

    v.ai->answerVenting(QStringLiteral("Rest is part of the road.|||Go gently."));
    v.advance(0);
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::ResultCard);
    QCOMPARE(v.screen->aphorisms(), QStringLiteral("Rest is part of the road."));
    QCOMPARE(v.screen->encouragement(), QStringLiteral("Go gently."));
    QCOMPARE(v.screen->transcript(), QStringLiteral("I am tired of everything"));
    // The aphorism has 25 characters at 50 ms each and completes one step later, after 1,300 ms.
    // The 2,000 ms given here are enough with room to spare.
    v.advance(50 * 40);
    QVERIFY(v.screen->isTypingDone());
    QVERIFY(v.screen->acceptButton()->isVisible());
    VERIFY_ALL_NAMED(v.screen);

    QTest::mouseClick(v.screen->acceptButton(), Qt::LeftButton);
    v.advance(0);
    QVERIFY(v.screen->isShowingEncouragement());
    QCOMPARE(v.screen->encouragementView()->encouragement(), QStringLiteral("Go gently."));
    // The record is in the list as soon as the letter opens, before the page closes, so leaving
    // the letter early does not lose it.
    const QList<Task> tasks = v.tasks();
    QCOMPARE(tasks.size(), 1);
    const Task &r = tasks.first();
    QVERIFY(r.isVenting());
    QVERIFY(r.isCompleted());
    QCOMPARE(r.title(), str("venting"));
    // A venting record is a task that was finished the moment it was made: no duration, no
    // subtasks, and a start equal to its completion time.
    QCOMPARE(r.totalDuration(), Duration(0));
    QVERIFY(r.subTasks().isEmpty());
    QCOMPARE(r.scheduledStart(), ScreenFixture::defaultNow());
    QCOMPARE(r.completedAt(), std::optional<QDateTime>(ScreenFixture::defaultNow()));
    // The note is the transcript, a blank line and the aphorisms. The encouragement is shown in
    // the letter only and is not part of it.
    QCOMPARE(r.journalNote(), std::optional<QString>("I am tired of everything\n\nRest is part of the road."));
    QCOMPARE(r.journalAudioPath(), std::optional<QString>(path));
    QFile wav(path);
    QVERIFY(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    // Three frames are 5,760 bytes of audio, so the file has 5,804 bytes and its two size fields
    // say 5,796 and 5,760.
    QCOMPARE(bytes.size(), 3 * 1920 + 44);
    QCOMPARE(le32(bytes, 4), 3 * 1920 + 36);
    QCOMPARE(le32(bytes, 40), 3 * 1920);

    // One millisecond before the end of the delay the page must still be there, and one later it
    // must be gone. The pair fixes the delay from both sides.
    v.advance(VentingScreen::kCloseAfterAcceptMs - 1);
    QVERIFY(v.screen && v.screen->isMounted());
    v.advance(1);
    ScreenFixture::settle();
    QVERIFY(!v.screen || !v.screen->isMounted());
    QVERIFY(!v.busy());
    QVERIFY(v.voice->calls.contains("disconnect"));
}

// Checks the last step of the typing closely, because the accept button must not offer a result
// that is still being typed.
void TestVentingScreen::acceptShowsOnlyAfterTyping()
{
    Venting v;
    v.recordAndSend(1);
    v.voice->hear(QStringLiteral("x"));
    v.advance(VentingScreen::kPollMs);
    v.ai->answerVenting(QStringLiteral("ABCD|||E")); // 4 graphemes: shown at 200 ms, done at 250
    v.advance(0);
    v.advance(200);
    QCOMPARE(v.screen->typewriter()->shownText(), QStringLiteral("ABCD"));
    QVERIFY(!v.screen->acceptButton()->isVisible());
    QVERIFY(!v.screen->isTypingDone());
    // The method is called directly, past the hidden button, so the refusal has to be in
    // acceptResult() itself and not just in what is visible.
    v.screen->acceptResult(); // not before the typing is done
    QVERIFY(v.tasks().isEmpty());
    // 200 + 49 = 249 ms is one short of the five steps that four graphemes need; the next
    // millisecond completes them.
    v.advance(49);
    QVERIFY(!v.screen->acceptButton()->isVisible());
    v.advance(1);
    QVERIFY(v.screen->acceptButton()->isVisible());
}

// A press without sound is treated as if it had not happened: no listening is opened at the
// server, the AI is not asked, and the page goes back to its first text without a failure card.
void TestVentingScreen::emptyReleaseSendsNothing()
{
    Venting v;
    v.press();
    v.release();
    v.advance(VentingScreen::kStopSettleMs);
    QVERIFY(!v.screen->isRecording());
    QVERIFY(!v.recordingFlag());
    QVERIFY(!v.screen->showTranscript());
    QVERIFY(v.screen->transcript().isEmpty());
    QVERIFY(!v.voice->calls.contains("startListening:manual:skip"));
    QVERIFY(v.voice->sentPackets.isEmpty());
    QVERIFY(v.ai->ventingCalls.empty());
    QCOMPARE(v.screen->statusText(), str("hold_to_speak"));
}

// The flags describe where the finger is now, not the farthest point it reached. 81 up marks the
// recording for discarding, going back to 0 takes that away, and 40 down is not enough to switch
// to typing, so the release records as usual.
void TestVentingScreen::dragFlagsFollowLatestPosition()
{
    Venting v;
    v.press();
    v.speak(2);
    v.moveBy(-81);
    QVERIFY(v.screen->willCancel());
    QCOMPARE(v.screen->holdButton()->look().willCancel, true);
    v.moveBy(0);
    QVERIFY(!v.screen->willCancel());
    v.moveBy(40);
    QVERIFY(!v.screen->willSwitchToText());
    v.release();
    v.advance(VentingScreen::kStopSettleMs);
    QCOMPARE(v.voice->sentPackets.size(), 2); // recorded normally
}

void TestVentingScreen::pointerGesturesOnTheButton()
{
    Venting v;
    auto *button = v.screen->holdButton();
    // press, drag and release with a widget argument are the free gesture helpers, which send
    // pointer events to the button itself. The world's own press() and release() call the screen's
    // handlers directly and would miss a button that does not pass the events on.
    const QPoint centre = button->rect().center();
    // Held and dragged up by 120 with the real pointer events: discarded on release.
    drag(button, centre, centre + QPoint(0, -120), 6, true);
    QVERIFY(v.screen->isRecording());
    QVERIFY(v.screen->willCancel());
    // Sound recorded while the cancel mark is up still reaches the recorder, so the empty packet
    // list below shows that it was discarded and not that there was none.
    v.speak(2);
    release(button, centre + QPoint(0, -120));
    v.advance(1000);
    QVERIFY(!v.screen->isRecording());
    QVERIFY(v.voice->sentPackets.isEmpty());
    // A plain hold records and sends.
    press(button, centre);
    v.advance(0);
    v.speak(2);
    release(button, centre);
    v.advance(VentingScreen::kStopSettleMs);
    QCOMPARE(v.voice->sentPackets.size(), 2);
}

// A key cannot be held as the pointer can, so one Space starts the recording and the next one ends
// it and sends it, through the same settle time as a release.
void TestVentingScreen::keyboardTogglesRecording()
{
    Venting v;
    auto *button = v.screen->holdButton();
    QCOMPARE(button->accessibleName(), str("hold_to_speak"));
    QTest::keyClick(button, Qt::Key_Space);
    v.advance(0);
    QVERIFY(v.screen->isRecording());
    QVERIFY(button->isChecked()); // the state assistive technology reads
    v.speak(1);
    QTest::keyClick(button, Qt::Key_Space);
    v.advance(VentingScreen::kStopSettleMs);
    QVERIFY(!v.screen->isRecording());
    QVERIFY(!button->isChecked());
    QCOMPARE(v.voice->sentPackets.size(), 1);
}

void TestVentingScreen::screenReaderVents_data()
{
    QTest::addColumn<QStringList>("actions"); // run on the button, one after another
    QTest::addColumn<int>("sent");            // packets sent: -1 for the typing bar instead
    QTest::newRow("press, press again: sent") << QStringList{"Press", "Press"} << 2;
    QTest::newRow("toggle is the same press") << QStringList{"Toggle", "Toggle"} << 2;
    QTest::newRow("cancel") << QStringList{"Press", "Cancel"} << 0;
    QTest::newRow("type while recording") << QStringList{"Press", "Type"} << -1;
    QTest::newRow("type straight away") << QStringList{"Type"} << -1;
}

// Hold to speak through the accessibility interface alone, as a screen reader drives it.
void TestVentingScreen::screenReaderVents()
{
    // The state of the recording is read back through the interface too, since the checked state
    // is what a screen reader announces.
    QFETCH(QStringList, actions);
    QFETCH(int, sent);
    Venting v;
    auto *button = v.screen->holdButton();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
    QVERIFY(iface && iface->actionInterface());
    QCOMPARE(iface->text(QAccessible::Name), str("hold_to_speak"));
    QVERIFY(!iface->state().checked);
    // The button's own actions first; focusing it (Qt's own) comes after them.
    QCOMPARE(iface->actionInterface()->actionNames().mid(0, 3), (QStringList{"Press", "Toggle", "Type"}));
    for (int i = 0; i < actions.size(); ++i) {
        // doAction() returns nothing, so an action the button does not offer would pass unnoticed;
        // its name is looked up in the current list first.
        QVERIFY2(iface->actionInterface()->actionNames().contains(actions[i]), qPrintable(actions[i]));
        iface->actionInterface()->doAction(actions[i]);
        v.advance(0);
        // Only the first action of a row can start a recording. Sound is added right then, so that
        // the second action has something to send or discard.
        if (i == 0 && actions[i] != "Type") {
            QVERIFY(v.screen->isRecording());
            QVERIFY(iface->state().checked);
            // Cancel appears between Toggle and Type only while a recording runs; the list read
            // before the first action did not have it.
            QCOMPARE(iface->actionInterface()->actionNames().mid(0, 4),
                     (QStringList{"Press", "Toggle", "Cancel", "Type"}));
            v.speak(2);
        }
    }
    v.advance(VentingScreen::kStopSettleMs);
    QVERIFY(!v.screen->isRecording());
    QVERIFY(!v.recordingFlag());
    QVERIFY(!v.audio.recorder || !v.audio.recorder->recording);
    // Rows with -1 end in the typing bar, and the recording that Type interrupted must not have
    // been sent.
    if (sent < 0) {
        QVERIFY(v.screen->isTextInputMode());
        QVERIFY(v.screen->textField()->isVisible());
        QVERIFY(v.voice->sentPackets.isEmpty());
        return;
    }
    QCOMPARE(v.voice->sentPackets.size(), sent);
    QVERIFY(!iface->state().checked);
    // After a send the screen waits for the text; after a cancel it is back at its first prompt.
    if (sent > 0)
        QCOMPARE(v.screen->phase(), VentingScreen::Phase::Recognising);
    else
        QCOMPARE(v.screen->statusText(), str("hold_to_speak"));
}

// The downward drag is the way into typing. The offset stops at 200 however far the finger goes: a
// move of 300 reads as 200.
void TestVentingScreen::dragDownSwitchesToTyping()
{
    Venting v;
    v.press();
    v.speak(2);
    v.moveBy(300);
    QCOMPARE(v.screen->dragOffset(), 200.0);
    QVERIFY(v.screen->willSwitchToText());
    QCOMPARE(v.screen->statusText(), QStringLiteral("0:00"));
    v.release();
    // The typing bar opens on the release itself, without waiting for the settle time, because the
    // recording is discarded and has no tail worth keeping.
    QVERIFY(v.screen->isTextInputMode());
    QCOMPARE(v.screen->dragOffset(), 0.0);
    QVERIFY(!v.recordingFlag());
    QVERIFY(v.screen->textField()->isVisible());
    QVERIFY(!v.screen->holdButton()->isVisible());
    QCOMPARE(v.screen->statusText(), str("input_text_to_send"));
    // Well past the settle time, so a send that had been scheduled after all would show up now.
    v.advance(1000);
    QVERIFY(v.voice->sentPackets.isEmpty());

    // Drag up past 80 discards.
    v.screen->rerecord();
    QTest::mouseClick(v.screen->findChild<QAbstractButton *>("ventingTypingMic"), Qt::LeftButton);
    QVERIFY(!v.screen->isTextInputMode());
    v.press();
    v.speak(2);
    v.moveBy(-120);
    v.release();
    v.advance(1000);
    QVERIFY(v.voice->sentPackets.isEmpty());
    QVERIFY(!v.screen->isRecording());
}

// With the failure card up, one press has to do two things: put the card away and begin a new
// recording.
void TestVentingScreen::pressWhileCardShownDiscardsIt()
{
    Venting v;
    v.recordAndSend(1);
    v.advance(VentingScreen::kPollMs * VentingScreen::kRecognitionPolls);
    QCOMPARE(v.screen->failureText(), str("no_voice_detected"));
    // Emptied so that the comparison below sees only what the press causes and in which order.
    v.voice->calls.clear();
    // The card hides the button; a press that still comes (keyboard, a late event) discards it.
    v.screen->pointerDown({0, 0});
    v.advance(0);
    // The first abort, without a reason, belongs to discarding the card; the second is the one
    // every press sends. The other order would let the clean-up of the old attempt hit the new
    // recording.
    QCOMPARE(v.voice->calls.mid(0, 2), (QStringList{"abort:", "abort:wake_word_detected"}));
    QVERIFY(v.screen->isRecording());
    QVERIFY(!v.screen->showTranscript());
}

// The waiting time is a number of polls times the poll interval. One millisecond before its end
// the screen still waits; at the end it gives up, shows the failure card and leaves the AI
// unasked.
void TestVentingScreen::noTextForTenSeconds()
{
    Venting v;
    v.recordAndSend(2);
    v.advance(VentingScreen::kPollMs * VentingScreen::kRecognitionPolls - 1);
    QCOMPARE(v.screen->phase(), VentingScreen::Phase::Recognising);
    v.advance(1);
    QCOMPARE(v.screen->failureText(), str("no_voice_detected"));
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::ResultCard);
    QVERIFY(v.screen->findChild<QPushButton *>("ventingRerecordPill")->isVisible());
    QVERIFY(v.ai->ventingCalls.empty());
    // Re-record brings the button back.
    QTest::mouseClick(v.screen->findChild<QPushButton *>("ventingRerecordPill"), Qt::LeftButton);
    QVERIFY(v.screen->holdButton()->isVisible());
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::LiquidOrb);
}

// Released while the link is down, the recording waits a limited number of polls for a connection.
// When none comes it is reported as a connection failure, and the microphone and its flag are
// released as on any other ending.
void TestVentingScreen::linkDownAtRelease()
{
    Venting v;
    // Connection attempts are still logged but no longer answered. This has to come before the
    // drop, or the double could connect again at once.
    v.voice->onConnect = {}; // the server stays out of reach
    v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
    v.advance(0);
    v.recordAndSend(2);
    QCOMPARE(v.screen->phase(), VentingScreen::Phase::Recognising);
    v.advance(VentingScreen::kPollMs * VentingScreen::kConnectPolls);
    QCOMPARE(v.screen->failureText(), str("connection_failed"));
    QVERIFY(v.voice->sentPackets.isEmpty());
    QVERIFY(!v.audio.recorder->recording);
    QVERIFY(!v.recordingFlag());
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::ResultCard);
}

void TestVentingScreen::linkDropWhileWaiting()
{
    Venting v;
    v.voice->onConnect = {};
    // The link made when the page opened is still up; only later attempts will go unanswered. The
    // frames are therefore sent normally and the drop comes while the text is awaited.
    v.recordAndSend(2);
    QCOMPARE(v.screen->phase(), VentingScreen::Phase::Recognising);
    v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
    v.advance(0);
    QCOMPARE(v.screen->failureText(), QStringLiteral("连接失败，请重试"));
    // A full recognition time more: the old polling must have ended with the drop, or it would
    // replace this text with the one for a missing voice.
    v.advance(VentingScreen::kPollMs * VentingScreen::kRecognitionPolls);
    QCOMPARE(v.screen->failureText(), QStringLiteral("连接失败，请重试"));
    QVERIFY(v.ai->ventingCalls.empty());
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::ResultCard);
}

// The clock counts whole seconds of the hold and goes from 0:59 to 1:00. The counter returns to 0
// after the release, so the next recording does not go on from the old time.
void TestVentingScreen::recordingTimeTicks()
{
    Venting v;
    v.press();
    QCOMPARE(v.screen->statusText(), QStringLiteral("0:00"));
    v.advance(59 * 1000);
    QCOMPARE(v.screen->statusText(), QStringLiteral("0:59"));
    v.advance(1000);
    QCOMPARE(v.screen->statusText(), QStringLiteral("1:00"));
    v.release();
    v.advance(5000);
    QCOMPARE(v.screen->recordingSeconds(), 0);
}

void TestVentingScreen::failureTexts_data()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("en") << "en";
    QTest::newRow("zh") << "zh";
}

// The AI's own error message is added after the translated text and a colon. The card offers
// re-recording but no accept button, since there is nothing to store.
void TestVentingScreen::failureTexts()
{
    QFETCH(QString, lang);
    Venting v(VentingMode::VoiceInput, lang);
    v.recordAndSend(1);
    v.voice->hear(QStringLiteral("x"));
    v.advance(VentingScreen::kPollMs);
    v.ai->failVenting(QStringLiteral("Please set your API Key"));
    v.advance(0);
    QCOMPARE(v.screen->failureText(), str("processing_failed", lang) + QStringLiteral(": Please set your API Key"));
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::ResultCard);
    QVERIFY(v.screen->findChild<QPushButton *>("ventingRerecordPill")->isVisible());
    QVERIFY(!v.screen->acceptButton()->isVisible());
    QVERIFY(v.tasks().isEmpty());
}

// In each row the part before the separator is empty after trimming. Such an answer counts as
// failed even when it has an encouragement, as there would be nothing to type or to store in the
// note.
void TestVentingScreen::emptyAphorismsFail_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("leading separator") << "|||Go gently.";
    QTest::newRow("missing member") << "|||";
    QTest::newRow("blank aphorisms") << "   |||Go";
}

void TestVentingScreen::emptyAphorismsFail()
{
    QFETCH(QString, answer);
    Venting v;
    v.recordAndSend(1);
    v.voice->hear(QStringLiteral("x"));
    v.advance(VentingScreen::kPollMs);
    v.ai->answerVenting(answer);
    v.advance(0);
    QCOMPARE(v.screen->failureText(), str("processing_failed"));
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::ResultCard);
    QVERIFY(!v.screen->isAnalyzing());
    QVERIFY(v.screen->aphorisms().isEmpty());
}

// A reply in plain prose is still usable: all of it becomes the aphorism, and the letter opens
// with no encouragement. Its 11 characters are typed after 600 ms, well within the time given.
void TestVentingScreen::answerWithoutSeparator()
{
    Venting v;
    v.recordAndSend(1);
    v.voice->hear(QStringLiteral("x"));
    v.advance(VentingScreen::kPollMs);
    v.ai->answerVenting(QStringLiteral("Just prose."));
    v.advance(2000);
    QCOMPARE(v.screen->aphorisms(), QStringLiteral("Just prose."));
    v.screen->acceptResult();
    v.advance(0);
    QVERIFY(v.screen->encouragementView()->encouragement().isEmpty());
}

void TestVentingScreen::sameAnswerAgainTypesAfresh_data()
{
    QTest::addColumn<bool>("byPress"); // again by a press on the card, else by the re-record link
    QTest::newRow("re-record") << false;
    QTest::newRow("a press on the card") << true;
}

// The AI's fallback words, or a server's fixed reply, come back the same: the second answer is
// typed again, its accept button comes after the typing, and accepting it stores it.
void TestVentingScreen::sameAnswerAgainTypesAfresh()
{
    QFETCH(bool, byPress);
    Venting v;
    const QString answer = QStringLiteral("ABCD|||E");
    for (int round = 0; round < 2; ++round) {
        // In the press variant nothing is called here: the press below finds the card still up and
        // has to clear it itself.
        if (round == 1 && !byPress)
            v.screen->rerecord();
        v.press(); // on the card: it goes, and the recording starts
        v.speak(1);
        v.release();
        v.advance(VentingScreen::kStopSettleMs);
        v.voice->hear(QStringLiteral("x"));
        v.advance(VentingScreen::kPollMs);
        // The second argument picks which request is answered, counted from 0, so the second round
        // answers the request it has just made and not the finished one.
        v.ai->answerVenting(answer, round);
        v.advance(0);
        QCOMPARE(v.screen->centre(), VentingScreen::Centre::ResultCard);
        // Given the text it already has, TypewriterText goes on instead of starting over (see
        // typewriterKeepsOrRestarts). Without a reset between the rounds the old text would still
        // stand here in round two.
        QVERIFY(v.screen->typewriter()->shownText().isEmpty());
        QVERIFY(!v.screen->isTypingDone());
        QVERIFY(!v.screen->acceptButton()->isVisible());
        v.advance(200);
        QCOMPARE(v.screen->typewriter()->shownText(), QStringLiteral("ABCD"));
        QVERIFY(!v.screen->acceptButton()->isVisible());
        v.advance(50);
        QVERIFY(v.screen->isTypingDone());
        QVERIFY(v.screen->acceptButton()->isVisible());
    }
    QTest::mouseClick(v.screen->acceptButton(), Qt::LeftButton);
    // Two answers were shown but only the second was accepted, so one record is right. It is
    // stored during the click; no time has to pass.
    QCOMPARE(v.tasks().size(), 1);
}

// ---- mends ------------------------------------------------------------------------------------

void TestVentingScreen::typedTextIsAnalysed()
{
    Venting v;
    v.press();
    v.moveBy(120);
    v.release();
    QVERIFY(v.screen->isTextInputMode());
    v.screen->textField()->setText(QStringLiteral("   "));
    v.screen->sendTextMessage();
    QVERIFY(v.screen->isTextInputMode()); // blank does nothing
    // The keys are added to the blanks already in the field. What reaches the voice service and
    // the AI is trimmed at both ends, and the same trimmed text later begins the note.
    QTest::keyClicks(v.screen->textField(), QStringLiteral("  My boss shouted at me  "));
    QTest::keyClick(v.screen->textField(), Qt::Key_Return);
    v.advance(0);
    QVERIFY(v.voice->calls.contains("sendTextMessage:My boss shouted at me"));
    QCOMPARE(v.ai->ventingCalls.size(), size_t(1));
    QCOMPARE(v.ai->ventingCalls[0].text, QStringLiteral("My boss shouted at me"));
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::ThinkingOrb);
    v.ai->answerVenting(QStringLiteral("You are not his mood.|||Breathe."));
    v.advance(2000);
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::ResultCard);
    v.screen->acceptResult();
    const Task r = v.tasks().first();
    QCOMPARE(r.journalNote(), std::optional<QString>("My boss shouted at me\n\nYou are not his mood."));
    QVERIFY(!r.journalAudioPath().has_value()); // typed: no recording
}

// The voice service is told first, and only a successful send leads to the AI. A refused one ends
// in the failure card with the service's own message in it.
void TestVentingScreen::typedTextSendFailure()
{
    Venting v;
    v.voice->failTextWith = QStringLiteral("socket closed");
    v.press();
    v.moveBy(120);
    v.release();
    v.screen->textField()->setText(QStringLiteral("hello"));
    v.screen->sendTextMessage();
    v.advance(0);
    QCOMPARE(v.screen->failureText(), QStringLiteral("发送失败: socket closed"));
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::ResultCard);
    QVERIFY(v.ai->ventingCalls.empty());
}

// The path of a recording is kept on the screen between attempts. If the second file cannot be
// written, the first path must not be left there, or the new record would point at the wrong
// voice.
void TestVentingScreen::failedWriteAttachesNoEarlierRecording()
{
    Venting v;
    v.recordAndSend(2);
    v.voice->hear(QStringLiteral("first"));
    v.advance(VentingScreen::kPollMs);
    QVERIFY(v.screen->journalAudioPath().has_value());
    const QString first = *v.screen->journalAudioPath();
    v.ai->answerVenting(QStringLiteral("A|||B"));
    v.advance(1000);
    v.screen->rerecord();
    // The folder cannot be made any more: a file stands where it should be.
    QVERIFY(QDir(v.docs.path() + "/journal_audio").removeRecursively());
    // A plain file with the folder's name makes creating the folder fail on any system, with no
    // need to change permissions.
    QFile blocker(v.docs.path() + "/journal_audio");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    platform::DebugLogCapture log;
    v.recordAndSend(2);
    v.voice->hear(QStringLiteral("second"));
    v.advance(VentingScreen::kPollMs);
    QVERIFY(log.contains("Audio save failed: "));
    // The failed write costs only the recording: the analysis goes on, and the record below is
    // stored without an audio path.
    QVERIFY(!v.screen->journalAudioPath().has_value());
    v.ai->answerVenting(QStringLiteral("C|||D"), 1);
    v.advance(1000);
    v.screen->acceptResult();
    const Task r = v.tasks().first();
    QVERIFY(!r.journalAudioPath().has_value());
    QVERIFY(QFile::exists(first) == false); // removed above; the record never points at it
}

void TestVentingScreen::unkeptRecordingIsRemoved_data()
{
    QTest::addColumn<QString>("answer"); // empty: the AI fails
    QTest::addColumn<QString>("then");   // what the user does with what is shown
    QTest::addColumn<bool>("kept");
    QTest::newRow("accepted") << "A|||B"
                              << "accept" << true;
    QTest::newRow("failed analysis") << ""
                                     << "nothing" << false;
    QTest::newRow("answer without aphorisms") << "|||B"
                                              << "nothing" << false;
    QTest::newRow("re-record") << "A|||B"
                               << "re-record" << false;
    QTest::newRow("a press on the card") << "A|||B"
                                         << "press" << false;
    QTest::newRow("the call") << "A|||B"
                              << "call" << false;
    QTest::newRow("leaving") << "A|||B"
                             << "leave" << false;
    // The dash leaves the AI request unanswered, so the page is left in the middle of the
    // analysis.
    QTest::newRow("leaving while analysing") << "-"
                                             << "leave" << false;
}

// A recording is written as its analysis starts; only an accepted record keeps it, every other
// ending removes it.
void TestVentingScreen::unkeptRecordingIsRemoved()
{
    QFETCH(QString, answer);
    QFETCH(QString, then);
    QFETCH(bool, kept);
    Venting v;
    v.recordAndSend(2);
    v.voice->hear(QStringLiteral("x"));
    v.advance(VentingScreen::kPollMs);
    QVERIFY(v.screen->journalAudioPath().has_value());
    // Remembered before anything else happens, since the endings below clear the path on the
    // screen or close it.
    const QString path = *v.screen->journalAudioPath();
    QVERIFY(QFile::exists(path));
    if (answer.isEmpty())
        v.ai->failVenting(QStringLiteral("Please set your API Key"));
    else if (answer != "-")
        v.ai->answerVenting(answer);
    v.advance(1000);
    if (then == "accept") {
        v.screen->acceptResult();
        QCOMPARE(v.tasks().first().journalAudioPath(), std::optional<QString>(path));
    } else if (then == "re-record") {
        v.screen->rerecord();
    } else if (then == "press") {
        // The press itself discards the card with its recording. Nothing is spoken, so the release
        // writes no new file that would upset the count at the end.
        v.press();
        v.release();
        v.advance(VentingScreen::kStopSettleMs);
    } else if (then == "call") {
        v.screen->switchMode();
        v.advance(1000);
    } else if (then == "leave") {
        v.screen->closeScreen();
    }
    // Long enough for the accepted result to close the page by itself; the next check demands the
    // closing for that row only.
    v.advance(VentingScreen::kCloseAfterAcceptMs + 100);
    ScreenFixture::settle();
    QVERIFY(!v.screen || !v.screen->isMounted() || then != "accept");
    QCOMPARE(QFile::exists(path), kept);
    // The whole folder is counted as well as the one path, so a second copy under another name
    // would be noticed.
    const QStringList left = QDir(v.docs.path() + "/journal_audio").entryList({"venting_*.wav"}, QDir::Files);
    QCOMPARE(left.size(), kept ? 1 : 0);
}

void TestVentingScreen::killedWithTheCard_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<bool>("kept");
    QTest::newRow("card shown, not accepted") << "card" << false;
    QTest::newRow("accepted") << "accepted" << true;
}

// Killed while the card shows, the recording no record names is gone at the next start; killed
// once it is accepted, the record and its recording are there.
void TestVentingScreen::killedWithTheCard()
{
    QFETCH(QString, point);
    QFETCH(bool, kept);
    QTemporaryDir folder;
    QProcess child;
    // Passes on what the child prints, so that an error there can be read in the output of this
    // test.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Starts this same executable; main() sees the --child argument and calls runChild() instead
    // of the tests.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), point, folder.path()});
    QVERIFY(child.waitForFinished(60000));
    // A crash exit means the child reached its own SIGKILL. Had it returned 2 or 3 it would have
    // exited normally, and the state on disk would prove nothing.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The documents folder and the store file have to be the very ones the child's world used
    // inside this folder. Opening a fixture on them plays the part of the next start of the app.
    const QString documents = folder.path() + QStringLiteral("/documents");
    ScreenFixture restart(ScreenFixture::defaultNow(), {390, 844},
                          {documentsFolderProvider.overrideWithValue(documents)}, false,
                          folder.path() + QStringLiteral("/prefs.sqlite"));
    // The list is read before the settle, so that work its loading sets off is finished by the
    // time the folder is looked at.
    const QList<Task> tasks = restart.container().read(taskListProvider);
    ScreenFixture::settle();
    const QStringList left = QDir(documents + "/journal_audio").entryList({"venting_*.wav"}, QDir::Files);
    QCOMPARE(left.size(), kept ? 1 : 0);
    QCOMPARE(tasks.size(), kept ? 1 : 0);
    // Taking the first of each list relies on the two sizes compared above: a failed QCOMPARE has
    // already left the test.
    if (kept)
        QCOMPARE(tasks.first().journalAudioPath(),
                 std::optional<QString>(documents + "/journal_audio/" + left.first()));
    // Nothing is left on the ledger in either case: the kept recording now belongs to a record,
    // and the other one has been removed.
    QCOMPARE(restart.storage()->loadMediaLedger(), QStringList());
}

void TestVentingScreen::releaseBeforeRecorderStarted()
{
    Venting v;
    // The request for the microphone stays unanswered until the test answers it. The promise is
    // shared because the handler keeps a copy of the pointer for as long as it is installed.
    auto permission = std::make_shared<QPromise<platform::PermissionStatus>>();
    permission->start();
    platform::Permissions::setRequestHandler([permission](platform::Permission) { return permission->future(); });
    const int made = v.audio.recordersMade;
    v.press();
    // Released while the permission is still pending, so there is a press and a release but no
    // running recorder between them.
    v.release();
    v.advance(VentingScreen::kStopSettleMs);
    QVERIFY(!v.recordingFlag());
    permission->addResult(platform::PermissionStatus::Granted);
    permission->finish();
    v.advance(100);
    // The late answer starts nothing: no recorder records.
    QVERIFY(!v.audio.recorder || !v.audio.recorder->recording);
    // A recorder may have been created while waiting, but one at most, and the checks around this
    // line make sure that it does not record.
    QVERIFY(v.audio.recordersMade <= made + 1);
    QVERIFY(!v.screen->isRecording());
    QVERIFY(!v.recordingFlag());
    // The handler is not part of the world, so it is taken out again here; otherwise later
    // requests would still be given this promise.
    platform::Permissions::setRequestHandler({});
}

void TestVentingScreen::carriedOverPcmIsDropped()
{
    Venting v;
    // An earlier caller left 640 bytes waiting in the encoder (no end flag).
    QVERIFY(AudioUtil::encodeToOpus(QByteArray(640, 1)).result().isEmpty());
    v.recordAndSend(1);
    // Had the 640 bytes been carried over, there would be 2,560: one full frame and a rest of 640
    // that goes out padded as a second packet. A single packet shows that the rest was dropped.
    QCOMPARE(v.voice->sentPackets.size(), 1); // one frame: 1,920 bytes, nothing carried over
    // A recording that ends in a partial frame sends it padded.
    v.voice->hear(QStringLiteral("x"));
    v.advance(VentingScreen::kPollMs);
    v.ai->answerVenting(QStringLiteral("A|||B"));
    v.advance(1000);
    v.screen->rerecord();
    v.voice->sentPackets.clear();
    v.press();
    v.audio.recorder->push(QByteArray(1920 + 700, 3));
    v.release();
    v.advance(VentingScreen::kStopSettleMs);
    // 2,620 bytes are one full frame and 700 bytes over. The rest is filled up to a frame instead
    // of being lost, which makes two packets.
    QCOMPARE(v.voice->sentPackets.size(), 2);
}

// A refusal must leave neither a flag nor a running recorder behind, and the release that follows
// it must not be taken for the end of a recording.
void TestVentingScreen::refusedMicrophoneEndsQuietly()
{
    Venting v;
    v.audio.micGranted = false;
    v.press();
    QVERIFY(!v.screen->isRecording());
    QVERIFY(!v.recordingFlag());
    QVERIFY(!v.audio.recorder || !v.audio.recorder->recording);
    v.release();
    v.advance(1000);
    QVERIFY(v.voice->sentPackets.isEmpty());
    QVERIFY(!v.screen->showTranscript());
}

void TestVentingScreen::refusedHoldSaysSoAndOffersTyping_data()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("en") << "en";
    QTest::newRow("zh") << "zh";
}

// No microphone and no stand-in: the hold says why nothing records, and the typing bar, which
// the drag down would have opened, is there.
void TestVentingScreen::refusedHoldSaysSoAndOffersTyping()
{
    QFETCH(QString, lang);
    Venting v(VentingMode::VoiceInput, lang);
    v.audio.micGranted = false;
    auto *button = v.screen->holdButton();
    const QPoint centre = button->rect().center();
    press(button, centre);
    v.advance(0);
    QCOMPARE(v.messages()->currentText(), str("microphone_needed_to_speak", lang));
    // Ties the start of the Chinese wording down, which the lookup in the table above would let
    // change unnoticed.
    QVERIFY(str("microphone_needed_to_speak", "zh").startsWith(QStringLiteral("需要麦克风权限")));
    QVERIFY(!v.screen->isRecording());
    // The bar opens while the button is still held, so the finger is lifted over a button that is
    // hidden by then.
    QVERIFY(v.screen->isTextInputMode());
    QVERIFY(v.screen->textField()->isVisible());
    QVERIFY(!v.screen->holdButton()->isVisible());
    QCOMPARE(v.screen->statusText(), str("input_text_to_send", lang));
    release(button, centre); // the hidden button's release changes nothing
    v.advance(1000);
    QVERIFY(v.screen->isTextInputMode());
    QVERIFY(v.voice->sentPackets.isEmpty());
    // Typing has to work right through to the AI without a microphone, not just be on display.
    QTest::keyClicks(v.screen->textField(), QStringLiteral("No microphone here"));
    QTest::keyClick(v.screen->textField(), Qt::Key_Return);
    v.advance(0);
    QCOMPARE(v.ai->ventingCalls.size(), size_t(1));
    QCOMPARE(v.ai->ventingCalls[0].text, QStringLiteral("No microphone here"));
    VERIFY_ALL_NAMED(v.screen);
}

// The microphone file is what a hold records: its speech, then silence, sent as Opus and kept
// as the record's WAV.
void TestVentingScreen::microphoneFileIsHeard()
{
    // The folder of the sources comes from the environment. If it is not set, the path begins at
    // the root, the file does not open, and the message shows the path that was tried.
    const QString path = qEnvironmentVariable("VORLO_SOURCE_DIR") + "/tests/data/media/speech_16k.wav";
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QString error;
    // The start and length of the audio are read from the file's own header, since a WAV file may
    // carry other chunks before its data.
    const std::optional<WavPcmLayout> layout = readWavPcmLayout(file, &error);
    QVERIFY2(layout, qPrintable(error));
    QVERIFY(file.seek(layout->dataOffset));
    const QByteArray speech = file.read(layout->dataBytes);
    QVERIFY(speech.size() > 32000);

    Venting v(VentingMode::VoiceInput, QStringLiteral("en"), path);
    v.press();
    QVERIFY(v.screen->isRecording());
    // One millisecond is 32 bytes at this rate, so 64,000 bytes would take 2,000 ms. The extra 100
    // ms make sure the file runs out and silence follows.
    v.advance(int(speech.size() / 32) + 100); // the whole sentence, in real time
    v.release();
    v.advance(VentingScreen::kStopSettleMs);
    QVERIFY(!v.screen->isRecording());
    QVERIFY(v.voice->sentPackets.size() >= int(speech.size() / 1920));
    v.voice->hear(QStringLiteral("I had a long day at work"));
    v.advance(VentingScreen::kPollMs);
    QVERIFY(v.screen->journalAudioPath().has_value());
    QFile wav(*v.screen->journalAudioPath());
    QVERIFY(wav.open(QIODevice::ReadOnly));
    const QByteArray recorded = wav.readAll().mid(44);
    // The recording must begin with the speech byte for byte. Whatever comes after it, up to the
    // end of the hold and the settle, must be zeros.
    QCOMPARE(recorded.left(speech.size()), speech);
    QCOMPARE(recorded.mid(speech.size()), QByteArray(recorded.size() - speech.size(), '\0'));
    // Adding 1,919 before dividing rounds up, because a partial last frame is sent padded: 1,921
    // bytes make two packets.
    QCOMPARE(int(v.voice->sentPackets.size()), int((recorded.size() + 1919) / 1920));
}

// What the user says is private, so the log may give the length of a recognised text but not the
// words. "my secret sorrow" has 16 characters, and each captured line is searched for one of its
// words.
void TestVentingScreen::sttLogCarriesLengthOnly()
{
    Venting v;
    platform::DebugLogCapture log;
    v.voice->hear(QStringLiteral("my secret sorrow"));
    v.advance(0);
    QVERIFY(log.contains("STT result received in UI: 16 characters"));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains("secret"), qPrintable(line));
}

// ---- reconnection -----------------------------------------------------------------------------

void TestVentingScreen::reconnectFiveTimesThenBar()
{
    // Opened in the call, because a drop on an idle page is not followed by a reconnection (see
    // noReconnectWhenIdle).
    Venting v(VentingMode::Realtime);
    v.voice->onConnect = {}; // every attempt stays unanswered
    v.advance(1000);
    // Opening the page has already logged at least one connection, so the attempts are counted
    // from here.
    const int before = v.count("connect");
    for (int i = 1; i <= VentingScreen::kMaxReconnectAttempts; ++i) {
        v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
        v.advance(0);
        // The attempt is counted at the drop, but the connection follows only after the delay.
        // That is why the count of connects lags by one until the last millisecond.
        QCOMPARE(v.screen->reconnectAttempts(), i);
        QVERIFY(v.screen->isReconnecting());
        v.advance(VentingScreen::kReconnectDelayMs - 1);
        QCOMPARE(v.count("connect"), before + i - 1);
        v.advance(1);
        QCOMPARE(v.count("connect"), before + i);
    }
    QVERIFY(!v.messages()->hasSnackBar());
    // One drop more than there are attempts: instead of a further try the counter goes back to 0
    // and the bar asks the user.
    v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
    v.advance(0);
    QCOMPARE(v.screen->reconnectAttempts(), 0);
    QVERIFY(!v.screen->isReconnecting());
    QVERIFY(v.messages()->hasSnackBar());
    QCOMPARE(v.messages()->currentText(), QStringLiteral("网络连接不稳定，请检查重试"));
    v.advance(60000);
    QVERIFY(v.messages()->hasSnackBar()); // stays
    QCOMPARE(v.count("connect"), before + 5);
    // "重试" connects again and resets the count.
    auto *retry = v.messages()->currentSnackBar()->findChild<QAbstractButton *>(QStringLiteral("snackBarAction"));
    QVERIFY(retry);
    QCOMPARE(retry->text(), QStringLiteral("重试"));
    QTest::mouseClick(retry, Qt::LeftButton);
    // The button connects at once, without the delay of the silent attempts; no time has passed
    // since the click.
    QCOMPARE(v.count("connect"), before + 6);
    QCOMPARE(v.screen->reconnectAttempts(), 0);

    // The next bar is dismissed instead: it goes, and nothing connects.
    for (int i = 0; i <= VentingScreen::kMaxReconnectAttempts; ++i) {
        // The loop runs six times: five drops use up the attempts again and the sixth brings the
        // bar.
        v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
        v.advance(VentingScreen::kReconnectDelayMs);
    }
    QVERIFY(v.messages()->hasSnackBar());
    const int connects = v.count("connect");
    auto *close = v.messages()->currentSnackBar()->findChild<QAbstractButton *>(QStringLiteral("snackBarClose"));
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!v.messages()->hasSnackBar());
    QCOMPARE(v.count("connect"), connects);
}

void TestVentingScreen::connectedResetsAttempts()
{
    Venting v(VentingMode::Realtime);
    v.voice->onConnect = {};
    v.advance(1000);
    // Two drops before the delay of the first has passed count as two attempts. A connection then
    // clears both, so later trouble starts again with the full number.
    v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
    v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
    v.advance(0);
    QCOMPARE(v.screen->reconnectAttempts(), 2);
    v.voice->serverEvent({XiaozhiServiceEventType::Connected, {}});
    v.advance(0);
    QCOMPARE(v.screen->reconnectAttempts(), 0);
    QVERIFY(!v.screen->isReconnecting());
    v.advance(100);
    // After a silent reconnection the call's microphone comes back on.
    QVERIFY(v.screen->isMicOn());
}

// Between recordings a lost link disturbs nobody. It is not mended behind the user's back and no
// bar appears.
void TestVentingScreen::noReconnectWhenIdle()
{
    Venting v;
    v.advance(1000);
    const int before = v.count("connect");
    v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
    v.advance(5000);
    QCOMPARE(v.count("connect"), before);
    QCOMPARE(v.screen->reconnectAttempts(), 0);
    QVERIFY(!v.messages()->hasSnackBar());
}

// When the attempts run out, the running recording is ended together with them. The release that
// comes afterwards finds nothing to stop, so the three spoken chunks are not sent however long one
// waits.
void TestVentingScreen::attemptsRunOutWhileRecording()
{
    Venting v;
    v.voice->onConnect = {};
    v.press();
    v.speak(3);
    for (int i = 0; i <= VentingScreen::kMaxReconnectAttempts; ++i) {
        v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
        v.advance(VentingScreen::kReconnectDelayMs);
    }
    QVERIFY(v.messages()->hasSnackBar());
    QVERIFY(!v.screen->isRecording());
    QVERIFY(!v.recordingFlag());
    QVERIFY(!v.audio.recorder->recording);
    v.release();
    v.advance(20000);
    QVERIFY(v.voice->sentPackets.isEmpty());
    QVERIFY(v.ai->ventingCalls.empty());
}

// ---- activation ---------------------------------------------------------------------------------

void TestVentingScreen::activationDialogOnceAndLater()
{
    Venting v;
    // The check reports the missing activation twice, through the event stream and through its
    // return value, which is what could open two dialogs.
    v.voice->onCheckActivation = [](ScriptedVoiceAIService &s) {
        s.needActivation(QStringLiteral("123456"), QStringLiteral("Enter the code"));
        return XiaozhiActivationResult::notActivated(QStringLiteral("123456"), QStringLiteral("Enter the code"));
    };
    v.voice->needActivation(QStringLiteral("123456"), QStringLiteral("Enter the code"));
    v.advance(0);
    QVERIFY(v.screen->isActivationDialogOpen());
    auto *dialog = v.screen->activationDialog();
    QCOMPARE(dialog->findChild<QLabel *>("activationCode")->text(), QStringLiteral("123456"));
    QCOMPARE(dialog->findChild<QLabel *>("activationMessage")->text(), QStringLiteral("Enter the code"));
    VERIFY_ALL_NAMED(dialog);
    const int depth = v.f->navigator()->depth();
    // "已激活" on a device still not activated: the re-check and the stream both report it; one dialog.
    auto buttons = dialog->findChildren<QPushButton *>();
    // Found by its caption, which is Chinese here although the world is in English.
    QPushButton *done = *std::find_if(buttons.begin(), buttons.end(), [](auto *b) { return b->text() == "已激活"; });
    QTest::mouseClick(done, Qt::LeftButton);
    v.advance(0);
    ScreenFixture::settle();
    QVERIFY(v.screen->isActivationDialogOpen());
    // An unchanged depth shows that no second dialog was stacked on the first.
    QCOMPARE(v.f->navigator()->depth(), depth);
    // A tap beside it does not close it.
    QTest::keyClick(v.screen->activationDialog(), Qt::Key_Escape);
    QVERIFY(v.screen->isActivationDialogOpen());
    // Looked up afresh, since the dialog open now need not be the same object as before the check.
    buttons = v.screen->activationDialog()->findChildren<QPushButton *>();
    QPushButton *later = *std::find_if(buttons.begin(), buttons.end(), [](auto *b) { return b->text() == "稍后"; });
    QTest::mouseClick(later, Qt::LeftButton);
    ScreenFixture::settle();
    QVERIFY(!v.screen || !v.screen->isMounted());
    // Putting it off leaves the page as well: dialog and page are both gone and only the root
    // remains.
    QCOMPARE(v.f->navigator()->depth(), 1);
    QVERIFY(!v.busy());
}

void TestVentingScreen::activationDialogMessageFallback()
{
    Venting v;
    // The event carries a code but no message, so the dialog has to fill in a text of its own.
    v.voice->serverEvent({XiaozhiServiceEventType::NeedActivation, QVariantMap{{"code", "777"}}});
    v.advance(0);
    QVERIFY(v.screen->isActivationDialogOpen());
    const QString message = v.screen->activationDialog()->findChild<QLabel *>("activationMessage")->text();
    QVERIFY2(message.startsWith("http"), qPrintable(message)); // the registration site
}

void TestVentingScreen::activationDoneShowsSuccess()
{
    Venting v;
    v.voice->needActivation(QStringLiteral("1"), QStringLiteral("m"));
    v.advance(0);
    // Emptied so that the exact comparison below covers the click alone, without the calls from
    // opening the page.
    v.voice->calls.clear();
    auto buttons = v.screen->activationDialog()->findChildren<QPushButton *>();
    QPushButton *done = *std::find_if(buttons.begin(), buttons.end(), [](auto *b) { return b->text() == "已激活"; });
    QTest::mouseClick(done, Qt::LeftButton);
    v.advance(0);
    QVERIFY(!v.screen->isActivationDialogOpen());
    QCOMPARE(v.messages()->currentText(), QStringLiteral("激活成功！"));
    // Longer than the 800 ms after which a call turns the microphone on. In hold to speak an
    // activation must not start one.
    v.advance(1000);
    QVERIFY(!v.screen->isMicOn()); // voiceInput: nothing else
    QCOMPARE(v.voice->calls, QStringList{"checkOtaActivation"});

    // reset: a new identity, then the check.
    v.voice->needActivation(QStringLiteral("1"), QStringLiteral("m"));
    v.advance(0);
    buttons = v.screen->activationDialog()->findChildren<QPushButton *>();
    QPushButton *reset = *std::find_if(buttons.begin(), buttons.end(), [](auto *b) { return b->text() == "重置"; });
    v.voice->calls.clear();
    QTest::mouseClick(reset, Qt::LeftButton);
    v.advance(0);
    // The order is what matters: a check made before the reset would still ask about the old
    // identity.
    QCOMPARE(v.voice->calls, (QStringList{"resetDevice", "checkOtaActivation"}));
}

// ---- the call -----------------------------------------------------------------------------------

void TestVentingScreen::callStartsMicAfterDelay()
{
    Venting v;
    v.voice->calls.clear();
    QTest::mouseClick(static_cast<QPushButton *>(v.screen->companionPill()), Qt::LeftButton);
    v.advance(0);
    QCOMPARE(v.screen->currentMode(), VentingMode::Realtime);
    QVERIFY(!v.screen->companionPill()->isVisible());
    QVERIFY(v.voice->calls.contains("setSttOnlyMode:false"));
    QVERIFY(v.voice->calls.contains("switchToVoiceCallMode"));
    QVERIFY(!v.screen->isMicOn());
    QCOMPARE(v.screen->statusText(), str("tap_mic_to_start_chat"));
    // 799 ms are one short of the delay before the microphone starts. The further 100 ms below
    // leave time for the start itself to finish.
    v.advance(799);
    QVERIFY(!v.screen->isMicOn());
    v.advance(1);
    v.advance(100);
    QVERIFY(v.screen->isMicOn());
    QVERIFY(v.recordingFlag());
    QVERIFY(v.voice->calls.contains("startListening:auto"));
    QCOMPARE(v.screen->statusText(), str("listening"));
    VERIFY_ALL_NAMED(v.screen);
    // The microphone button switches it off.
    QTest::mouseClick(v.screen->micButton(), Qt::LeftButton);
    v.advance(0);
    QVERIFY(!v.screen->isMicOn());
    QVERIFY(!v.recordingFlag());
}

// While the reply is spoken the focus sound drops to 30 % of its volume, so 0.5 becomes 0.15, and
// at the end it returns to what it was.
void TestVentingScreen::callDucksFocusSound()
{
    Venting v;
    v.focus->setVolume(0.5);
    v.screen->switchMode();
    v.advance(1000);
    v.voice->serverEvent({XiaozhiServiceEventType::TtsStart, {}});
    v.advance(0);
    QCOMPARE(v.focus->volume(), 0.15);
    // A second start without a stop in between. Reckoned from the current volume it would give
    // 0.045, and the original 0.5 would be forgotten.
    v.voice->serverEvent({XiaozhiServiceEventType::TtsStart, {}});
    v.advance(0);
    QCOMPARE(v.focus->volume(), 0.15); // 30 % of the volume before the first, not 9 %
    v.voice->serverEvent({XiaozhiServiceEventType::TextMessage, QStringLiteral("I hear you.")});
    v.advance(0);
    QCOMPARE(v.screen->statusText(), QStringLiteral("I hear you."));
    v.voice->serverEvent({XiaozhiServiceEventType::TtsStop, {}});
    v.advance(0);
    QCOMPARE(v.focus->volume(), 0.5);
    QVERIFY(!v.screen->duckedFocusVolume());
    // "stop" without "start" restores nothing.
    v.focus->setVolume(0.4);
    v.voice->serverEvent({XiaozhiServiceEventType::TtsStop, {}});
    v.advance(0);
    QCOMPARE(v.focus->volume(), 0.4);
}

void TestVentingScreen::callRestartsListeningAfterReply()
{
    Venting v;
    v.screen->switchMode();
    v.advance(1000);
    QVERIFY(v.screen->isMicOn());
    v.voice->setState(VoiceState::Ready);
    // The start of the call has already logged the listening, so the log is emptied to see only
    // the restart. It comes 200 ms after the reply.
    v.voice->calls.clear();
    v.voice->reply(QStringLiteral("Tell me more."));
    v.advance(199);
    QVERIFY(!v.voice->calls.contains("startListening:auto"));
    v.advance(1);
    QVERIFY(v.voice->calls.contains("startListening:auto"));
}

// If the call cannot be set up, the page falls all the way back: mode, dictation setting, button
// and flag. The recording afterwards shows that the failed attempt does not hold on to the
// microphone.
void TestVentingScreen::callSetUpFailureReturnsToHoldToSpeak()
{
    Venting v;
    v.voice->failCallMode = true;
    v.voice->calls.clear();
    v.screen->switchMode();
    v.advance(200);
    QCOMPARE(v.screen->currentMode(), VentingMode::VoiceInput);
    QVERIFY(v.messages()->currentText().startsWith(QStringLiteral("启动录音失败: ")));
    QVERIFY(v.voice->calls.contains("setSttOnlyMode:true"));
    QVERIFY(v.screen->holdButton()->isVisible());
    QVERIFY(!v.recordingFlag());
    // A new press records with a new recorder.
    v.recordAndSend(1);
    QCOMPARE(v.voice->sentPackets.size(), 1);
}

// Without a microphone a call is pointless, so the page hangs up by itself, drops the link and
// says why. No typing bar is offered here, unlike for a refused hold.
void TestVentingScreen::callRefusedMicrophoneHangsUp()
{
    Venting v;
    v.audio.micGranted = false;
    v.voice->calls.clear();
    v.screen->switchMode();
    v.advance(200);
    QCOMPARE(v.screen->currentMode(), VentingMode::VoiceInput);
    QCOMPARE(v.messages()->currentText(), QStringLiteral("需要麦克风权限才能使用陪伴模式"));
    QVERIFY(v.voice->calls.contains("disconnect"));
    QVERIFY(v.voice->calls.contains("setSttOnlyMode:true"));
    QVERIFY(v.screen->companionPill()->isVisible());
    QVERIFY(!v.screen->isMicOn());
}

// No end of speech arrives after the hang-up, so the hang-up itself has to restore the focus
// sound, or it would stay at 0.15.
void TestVentingScreen::hangUpWhileSpeakingRestoresVolume()
{
    Venting v;
    v.focus->setVolume(0.5);
    v.screen->switchMode();
    v.advance(1000);
    v.voice->serverEvent({XiaozhiServiceEventType::TtsStart, {}});
    v.advance(0);
    QCOMPARE(v.focus->volume(), 0.15);
    QTest::mouseClick(v.screen->hangUpButton(), Qt::LeftButton);
    v.advance(200);
    QCOMPARE(v.focus->volume(), 0.5);
}

void TestVentingScreen::hangUpReturnsToHoldToSpeak()
{
    Venting v;
    v.screen->switchMode();
    v.advance(1000);
    QVERIFY(v.screen->isMicOn());
    // The opening of the page logged the dictation setting too; emptied, the log shows that the
    // hang-up sets it again.
    v.voice->calls.clear();
    v.screen->hangUp();
    v.advance(200);
    QCOMPARE(v.screen->currentMode(), VentingMode::VoiceInput);
    QVERIFY(v.screen->isMounted());
    QVERIFY(!v.screen->isMicOn());
    QVERIFY(!v.recordingFlag());
    QVERIFY(v.voice->calls.contains("disconnect"));
    QVERIFY(v.voice->calls.contains("setSttOnlyMode:true"));
    QCOMPARE(v.screen->statusText(), str("hold_to_speak"));
    QVERIFY(v.screen->holdButton()->isVisible());
}

// The microphone is still starting (a slow recorder) when the user hangs up: it never comes on.
void TestVentingScreen::hangUpWhileTheMicrophoneStarts()
{
    Venting v;
    QPromise<void> start;
    start.start();
    // The listening is asked for but does not finish until the test ends this promise. Until then
    // the microphone does not count as on.
    v.voice->startListeningWaits = start.future();
    v.screen->switchMode();
    // Past the 800 ms delay, so the start is already under way when the user hangs up.
    v.advance(900);
    QVERIFY(v.voice->calls.contains("startListening:auto"));
    QVERIFY(!v.screen->isMicOn());
    v.screen->hangUp();
    v.advance(200);
    QCOMPARE(v.screen->currentMode(), VentingMode::VoiceInput);
    // The start finishes only after the hang-up. Its continuation has to notice that the call is
    // over, or it would turn on a microphone no one can see.
    start.finish();
    v.advance(0);
    QVERIFY(!v.screen->isMicOn());
    QVERIFY(!v.recordingFlag());
    QCOMPARE(v.screen->statusText(), str("hold_to_speak"));
    v.advance(VentingScreen::kReconnectDelayMs * 2);
    QVERIFY(!v.screen->isMicOn());
    QVERIFY(!v.recordingFlag());
}

// The link closes because the user hung up: no silent reconnection, no attempt in the log.
void TestVentingScreen::hangUpIsNoLostConnection()
{
    Venting v;
    v.screen->switchMode();
    v.advance(1000);
    QVERIFY(v.screen->isMicOn());
    platform::DebugLogCapture log;
    v.screen->hangUp();
    v.advance(200);
    QCOMPARE(v.screen->currentMode(), VentingMode::VoiceInput);
    // Twice the delay of a reconnection, so an attempt planned by mistake would have run and been
    // logged.
    v.advance(VentingScreen::kReconnectDelayMs * 2);
    QCOMPARE(v.screen->reconnectAttempts(), 0);
    QVERIFY(!v.screen->isReconnecting());
    QVERIFY2(!log.contains("[Silent Reconnect]"), qPrintable(log.lines().join("\n")));
    // A drop during the next call is still one.
    v.screen->switchMode();
    v.advance(1000);
    v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
    v.advance(0);
    // Ignoring the closing link must hold for that one hang-up only. If the mark stayed set, real
    // drops in later calls would go unnoticed.
    QCOMPARE(v.screen->reconnectAttempts(), 1);
}

// Esc closes the page after a call and its hang-up by the pointer, as before the call: the
// keyboard focus stays on the page when the call's controls go.
void TestVentingScreen::escapeAfterACallAndItsHangUp()
{
    Venting v;
    v.f->navigator()->window()->activateWindow();
    v.screen->holdButton()->setFocus();
    QTest::mouseClick(static_cast<QPushButton *>(v.screen->companionPill()), Qt::LeftButton);
    v.advance(1000);
    QVERIFY(v.screen->isMicOn());
    QTest::mouseClick(v.screen->hangUpButton(), Qt::LeftButton);
    v.advance(200);
    QCOMPARE(v.screen->currentMode(), VentingMode::VoiceInput);
    // Hiding the control that has the focus could leave the window with no focus or with one
    // outside the page. Both would keep keys away from the page.
    QWidget *focus = v.f->navigator()->window()->focusWidget();
    QVERIFY2(focus && v.screen->isAncestorOf(focus) && focus->isVisible(),
             focus ? focus->metaObject()->className() : "no focus");
    // Sent to the window and not to a widget, so the key takes the same way as a real one and
    // arrives only where the focus is.
    QTest::keyClick(v.f->navigator()->window()->windowHandle(), Qt::Key_Escape);
    ScreenFixture::settle();
    QVERIFY(!v.screen || !v.screen->isMounted());
    QCOMPARE(v.f->navigator()->depth(), 1);
}

void TestVentingScreen::callStartEndsAPendingRecognition_data()
{
    QTest::addColumn<bool>("analysing"); // the text came and the AI was asked, else still recognising
    QTest::newRow("recognising") << false;
    QTest::newRow("analysing") << true;
}

// Hold to speak still waits for its text (or its answer) when the call starts: the call's first
// sentence never becomes a hold-to-speak result, and nothing is offered for storing after the
// hang-up.
void TestVentingScreen::callStartEndsAPendingRecognition()
{
    QFETCH(bool, analysing);
    Venting v;
    v.recordAndSend(2);
    QCOMPARE(v.screen->phase(), VentingScreen::Phase::Recognising);
    if (analysing) {
        v.voice->hear(QStringLiteral("my words"));
        v.advance(VentingScreen::kPollMs);
        QVERIFY(v.screen->isAnalyzing());
    }
    v.screen->switchMode();
    v.advance(1000);
    QVERIFY(v.screen->isMicOn());
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::LiquidOrb);
    // This arrives while the old recognition would still be polling. If the start of the call had
    // not ended it, the sentence would be taken as the text of the recording.
    v.voice->hear(QStringLiteral("the call's first sentence"));
    if (analysing)
        v.ai->answerVenting(QStringLiteral("Old answer.|||Old letter."));
    // Waiting a full recognition time, both here and after the hang-up, gives leftover polling
    // every chance to show itself.
    v.advance(VentingScreen::kPollMs * VentingScreen::kRecognitionPolls);
    v.screen->hangUp();
    v.advance(VentingScreen::kPollMs * VentingScreen::kRecognitionPolls);
    QCOMPARE(v.screen->currentMode(), VentingMode::VoiceInput);
    // The only request is the one made before the call; neither the call's sentence nor the
    // hang-up adds another.
    QCOMPARE(v.ai->ventingCalls.size(), size_t(analysing ? 1 : 0));
    QCOMPARE(v.screen->centre(), VentingScreen::Centre::LiquidOrb);
    QVERIFY(v.screen->aphorisms().isEmpty());
    QVERIFY(!v.screen->isAnalyzing());
    QVERIFY(v.screen->holdButton()->isVisible());
    v.screen->acceptResult();
    QVERIFY(v.tasks().isEmpty());
}

void TestVentingScreen::pageBarsGoWithThePage_data()
{
    QTest::addColumn<bool>("queued"); // the reconnection bar waits behind the microphone bar
    QTest::newRow("queued") << true;
    QTest::newRow("shown") << false;
}

// The reconnection bar (and the page's other bars) go with the page, on screen or waiting;
// a bar that is not the page's stays.
void TestVentingScreen::pageBarsGoWithThePage()
{
    QFETCH(bool, queued);
    Venting v(VentingMode::Realtime);
    v.voice->onConnect = {};
    v.advance(1000);
    // Uses up the attempts without showing the bar yet; the drop further down is the one that
    // brings it.
    for (int i = 0; i < VentingScreen::kMaxReconnectAttempts; ++i) {
        v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
        v.advance(VentingScreen::kReconnectDelayMs);
    }
    if (queued) {
        v.audio.micGranted = false;
        v.screen->toggleMic(); // the 4 s microphone bar
        v.advance(0);
        QCOMPARE(v.messages()->currentText(), QStringLiteral("需要麦克风权限才能使用陪伴模式"));
    }
    v.voice->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
    v.advance(0);
    // The count leaves out the bar on show. In the queued row the reconnection bar waits behind
    // the microphone bar; in the other row it is the one on show.
    QCOMPARE(v.messages()->queuedCount(), queued ? 1 : 0);
    if (!queued)
        QCOMPARE(v.messages()->currentText(), QStringLiteral("网络连接不稳定，请检查重试"));
    // Comes from outside the page and waits last in line, so it moves up only when the page's own
    // bars have been taken out in front of it.
    platform::rootScaffoldMessengerKey.showSnackBar(QStringLiteral("Saved elsewhere"), 4000);
    QTest::mouseClick(v.screen->findChild<QToolButton *>("ventingClose"), Qt::LeftButton);
    ScreenFixture::settle();
    QVERIFY(!v.screen || !v.screen->isMounted());
    v.advance(500);
    ScreenFixture::settle();
    QCOMPARE(v.messages()->currentText(), QStringLiteral("Saved elsewhere"));
    QCOMPARE(v.messages()->queuedCount(), 0);
    // Long after the 4 s of the remaining bar, when the next in line would appear. The
    // reconnection bar must not come up over another page.
    v.advance(10000);
    ScreenFixture::settle();
    QVERIFY(v.messages()->currentText() != QStringLiteral("网络连接不稳定，请检查重试"));
}

// ---- ways out ---------------------------------------------------------------------------------

void TestVentingScreen::flagsClearedOnEveryWayOut_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("close while recording") << "close";
    QTest::newRow("escape while recording") << "escape";
    QTest::newRow("popped from outside while recording") << "pop";
    QTest::newRow("call closed with mic on") << "call";
    QTest::newRow("closed while analysing") << "analysing";
}

void TestVentingScreen::flagsClearedOnEveryWayOut()
{
    QFETCH(QString, way);
    Venting v;
    v.focus->setVolume(0.5);
    if (way == "call") {
        v.screen->switchMode();
        v.advance(1000);
        // The call is left in the middle of a reply, so the way out has to restore the focus sound
        // too, not just stop the microphone.
        v.voice->serverEvent({XiaozhiServiceEventType::TtsStart, {}});
        v.advance(0);
        QVERIFY(v.screen->isMicOn());
        QCOMPARE(v.focus->volume(), 0.15);
    } else if (way == "analysing") {
        v.recordAndSend(1);
        v.voice->hear(QStringLiteral("x"));
        v.advance(VentingScreen::kPollMs);
        QVERIFY(v.screen->isAnalyzing());
    } else {
        v.press();
        v.speak(1);
    }
    // Makes sure that the flag was set, so that finding it clear afterwards means something.
    QVERIFY(v.busy());
    if (way == "escape")
        QTest::keyClick(v.screen->holdButton(), Qt::Key_Escape);
    else if (way == "pop")
        v.f->navigator()->popUntilFirst();
    else
        QTest::mouseClick(v.screen->findChild<QToolButton *>("ventingClose"), Qt::LeftButton);
    ScreenFixture::settle();
    // Long enough for any delay the page may have left running to end, so a late one that set a
    // flag again would be caught.
    v.advance(20000);
    QVERIFY(!v.screen || !v.screen->isMounted());
    QVERIFY(!v.busy());
    QVERIFY(!v.recordingFlag());
    QCOMPARE(v.audio.recordingNow, 0); // no microphone left running
    QCOMPARE(v.focus->volume(), 0.5);
    QVERIFY(v.voice->calls.contains("disconnect"));
    if (way == "analysing") {
        // The answer comes when the page is gone. It has to be dropped without touching the old
        // screen and without storing a record.
        v.ai->answerVenting(QStringLiteral("A|||B"));
        v.advance(100);
        QVERIFY(v.tasks().isEmpty());
    }
}

void TestVentingScreen::letterTapClosesEarly()
{
    Venting v;
    v.recordAndSend(1);
    v.voice->hear(QStringLiteral("x"));
    v.advance(VentingScreen::kPollMs);
    v.ai->answerVenting(QStringLiteral("A|||B"));
    v.advance(1000);
    v.screen->acceptResult();
    v.advance(100);
    auto *letter = v.screen->encouragementView();
    QVERIFY(letter->isVisible());
    VERIFY_ALL_NAMED(v.screen);
    QTest::mouseClick(letter, Qt::LeftButton);
    ScreenFixture::settle();
    QVERIFY(!v.screen || !v.screen->isMounted());
    v.advance(5000); // the delayed close finds nothing to do
    // Had the delayed close simply popped the top page, it would now take away another one. The
    // depth shows that the root is still in place.
    QCOMPARE(v.f->navigator()->depth(), 1);
    QCOMPARE(v.tasks().size(), 1);
}

// The page is not built again: the texts already on screen have to follow the change of language.
void TestVentingScreen::languageSwitchRedrawsTexts()
{
    Venting v;
    QCOMPARE(v.screen->statusText(), str("hold_to_speak"));
    v.f->setLanguage(QStringLiteral("zh"));
    ScreenFixture::settle();
    QCOMPARE(v.screen->statusText(), str("hold_to_speak", "zh"));
    QCOMPARE(static_cast<QPushButton *>(v.screen->companionPill())->text(), str("companion", "zh"));
}

// ---- typewriter and letter ---------------------------------------------------------------

void TestVentingScreen::typewriter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("graphemes");
    // The number of pieces less one: each line break divides the text, so "A\n\nB" has three
    // pieces and two dividers. The break also counts as a grapheme, which gives that row four
    // steps.
    QTest::addColumn<int>("dividers");
    QTest::newRow("two line breaks") << "A\n\nB" << 4 << 2;
    // Three emoji held together by joiners are one visible sign and have to appear whole. Stepping
    // by code unit would show broken parts of it on the way.
    QTest::newRow("emoji sequence is one step") << QString::fromUtf8("👩‍👩‍👧") << 1 << 0;
    QTest::newRow("combining mark") << QString::fromUtf8("e\u0301x") << 2 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
    QTest::newRow("chinese") << QString::fromUtf8("你好\n世界") << 5 << 1;
}

void TestVentingScreen::typewriter()
{
    QFETCH(QString, text);
    QFETCH(int, graphemes);
    QFETCH(int, dividers);
    // Declared before the widget so that it outlives it: the widget's timers run on this clock
    // until the widget is gone.
    platform::ManualTimers timers;
    TypewriterText w;
    w.resize(300, 400);
    int completions = 0;
    w.onComplete = [&] { ++completions; };
    w.setText(text);
    QCOMPARE(TypewriterText::graphemes(text).size(), graphemes);
    QVERIFY(w.shownText().isEmpty());
    if (graphemes > 0) {
        timers.advance(50);
        QCOMPARE(w.shownText(), TypewriterText::graphemes(text).first());
    }
    // Brings the time to 50 ms for each grapheme, less the step already taken above: with four
    // graphemes 150 ms more make 200.
    timers.advance(50 * graphemes - (graphemes > 0 ? 50 : 0));
    QCOMPARE(w.shownText(), text);
    // An empty text has no pieces, which would give -1, so the result is held at 0 or above.
    QCOMPARE(int(std::max<qsizetype>(0, w.pieces().size() - 1)), dividers);
    // The whole text is shown but the end is reported one step later, after 250 ms for four
    // graphemes. An empty text reports it too, after 50 ms.
    QCOMPARE(completions, 0);
    timers.advance(49);
    QCOMPARE(completions, 0);
    timers.advance(1);
    QCOMPARE(completions, 1);
    // The end is reported once; further time must not bring it again.
    timers.advance(500);
    QCOMPARE(completions, 1);
    if (text.isEmpty())
        QCOMPARE(w.heightForWidth(300), 0);
}

// A redraw may hand over the text once more while it is being typed. The same text must go on from
// where it was, here "ab", while a different one starts from nothing.
void TestVentingScreen::typewriterKeepsOrRestarts()
{
    platform::ManualTimers timers;
    TypewriterText w;
    QStringList done;
    w.onComplete = [&] { done << w.text(); };
    w.setText(QStringLiteral("abcdef"));
    timers.advance(100);
    w.setText(QStringLiteral("abcdef")); // same text: goes on
    QCOMPARE(w.shownText(), QStringLiteral("ab"));
    timers.advance(50);
    QCOMPARE(w.shownText(), QStringLiteral("abc"));
    w.setText(QStringLiteral("xy")); // another: from empty
    QVERIFY(w.shownText().isEmpty());
    timers.advance(1000);
    QCOMPARE(w.shownText(), QStringLiteral("xy"));
    // The first text was replaced after three of its six letters, so only the second one reports
    // its end.
    QCOMPARE(done, QStringList{"xy"});
}

// The widget is destroyed in the middle of its typing. The callback refers to a variable of this
// test, and a step run afterwards would use a widget that no longer exists.
void TestVentingScreen::typewriterStopsWithWidget()
{
    platform::ManualTimers timers;
    int completions = 0;
    {
        TypewriterText w;
        w.onComplete = [&] { ++completions; };
        w.setText(QStringLiteral("abc"));
        timers.advance(100);
    }
    timers.advance(1000);
    QCOMPARE(completions, 0);
    // The timer itself has to be gone; one that still runs and does nothing would not be enough.
    QCOMPARE(timers.pending(), 0);
}

// The entrance is staggered along one progress value from 0 to 1: the card slides first and is in
// place by 0.7, while the text and the stamp are still at nothing halfway through.
void TestVentingScreen::letterEntranceCurves()
{
    ScreenFixture f;
    EncouragementView letter(f.container(), QStringLiteral("Go gently."), false);
    letter.setProgress(0);
    QCOMPARE(letter.cardSlide(), 0.0);
    QCOMPARE(letter.contentOpacity(), 0.0);
    QCOMPARE(letter.stampScale(), 0.0);
    letter.setProgress(0.5); // 750 ms: the card moving, the text starting
    QVERIFY(letter.cardSlide() > 0.5 && letter.cardSlide() < 1.0);
    QCOMPARE(letter.contentOpacity(), 0.0);
    QCOMPARE(letter.stampScale(), 0.0);
    letter.setProgress(0.7);
    QCOMPARE(letter.cardSlide(), 1.0);
    letter.setProgress(1.0);
    QCOMPARE(letter.contentOpacity(), 1.0);
    QVERIFY(qFuzzyCompare(letter.stampScale(), 1.0));
    // The order is a fallback chain: the first text font of the theme, then Gelasio, then the
    // generic serif if neither is installed.
    const QStringList families = EncouragementView::letterFamilies();
    QCOMPARE(families.mid(0, 3),
             (QStringList{AppTheme::fontFamilies(FontRole::Text).first(), QStringLiteral("Gelasio"),
                          QStringLiteral("serif")}));
    VERIFY_ALL_NAMED(&letter);
}

int main(int argc, char **argv)
{
    // This branch has to come before the normal start. It needs the program name, the switch, the
    // point and the folder, so four arguments in all.
    if (argc >= 4 && QByteArray(argv[1]) == "--child") {
        // Qt chooses its platform while QApplication is constructed, so the variable has to be set
        // before it. Offscreen lets the child run without a display of its own.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QApplication app(argc, argv);
    TestVentingScreen test;
    // The result of the run becomes the exit code: 0 if everything passed, otherwise not 0.
    return QTest::qExec(&test, argc, argv);
}
#include "test_venting_screen.moc"
