// The venting screen's hold-to-speak recording, its analysis and the result card.
#include "app/ui/screens/venting/venting_screen.h"

#include "app/core/utils/audio_util.h"
#include "app/core/utils/co_future.h"
#include "app/data/localization/app_strings.h"
#include "app/data/models/task.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/media_providers.h"
#include "app/data/repositories/task_repository.h"
#include "app/data/services/ai_service.h"
#include "app/data/services/focus_audio_service.h"
#include "app/data/services/media_ledger.h"
#include "app/data/services/storage_service.h"
#include "app/ui/kit/activation_dialog.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/responsive_center.h"
#include "app/ui/kit/typewriter_text.h"
#include "app/ui/screens/venting/encouragement_view.h"
#include "app/ui/screens/venting/venting_parts.h"
#include "app/ui/screens/venting/venting_visuals.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/venting_palette.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/kit/build_config.h"
#include "platform/kit/message_host.h"
#include "platform/kit/safe_area.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vorlo {

using platform::debugLog;
using platform::errorText;

// ---- hold to speak ------------------------------------------------------------------------------

bool VentingScreen::showTranscript() const
{
    // The six cases are the phases for which centre() gives something other than LiquidOrb. A new
    // phase has to be placed in both switches, because default quietly treats it as one that shows
    // the button.
    switch (phase_) {
    case Phase::Recognising:
    case Phase::Analysing:
    case Phase::Answering:
    case Phase::Answered:
    case Phase::Failed:
    case Phase::Letter:
        return true;
    default:
        return false;
    }
}

// Begins a hold. From Idle or the typing bar it goes straight to recording; from a wait, an answer
// or a failure it first gives that up. A press during a recording, under the letter or in the call
// is ignored.
void VentingScreen::pointerDown(QPointF globalPos)
{
    // currentMode() reports VoiceInput for a page that has left too, so shown() needs its own
    // test.
    if (!shown() || currentMode() != VentingMode::VoiceInput || phase_ == Phase::Recording || phase_ == Phase::Letter)
        return;
    if (showTranscript()) {
        // The card (or the orb's wait) goes, and with it what it waited for or showed.
        voiceService_->abort();
        // Bumping flows_ is what stops the old coroutines. The phase alone would not do: the new
        // recording can reach Recognising or Analysing itself before an old answer arrives, and
        // that answer would then land on the new card.
        endPendingFlows();
        discardRecording();
        runTranscriptFade(false);
    }
    pressPosition_ = globalPos;
    startVoiceInputRecording();
}

void VentingScreen::pointerMove(QPointF globalPos)
{
    if (phase_ != Phase::Recording)
        return;
    // Screen y grows downwards, so a drag up is negative. From a press at y 600, a move to 500
    // gives -100, past the 80 needed to discard; a move to 300 gives -300, held at -200.
    dragOffset_ = std::clamp(globalPos.y() - pressPosition_.y(), -kDragLimit, kDragLimit);
    refreshNow();
}

// Ends a hold by where the drag stands: past the threshold down it types, past it up it discards,
// anywhere between it sends. It may also come when nothing records, for instance after a refused
// microphone opened the typing bar.
void VentingScreen::pointerUp()
{
    if (!shown())
        return;
    if (willSwitchToText()) {
        // The recording is dropped first, as stopping with cancel sets the phase to Idle and would
        // undo a Typing set before it.
        stopVoiceInputRecording(true);
        HapticHelper(container()).mediumImpact();
        phase_ = Phase::Typing;
        dragOffset_ = 0;
        refreshNow();
        textField_->setFocus();
        return;
    }
    // willCancel() reads dragOffset_, so the offset may be reset only after this call. The phase
    // stays Recording during the settle wait that follows, so pointerDown() ignores a new press
    // until it is over.
    stopVoiceInputRecording(willCancel());
    dragOffset_ = 0;
    refreshNow();
}

void VentingScreen::toggleRecording()
{
    // A keyboard press has no position, so the button's centre stands in as the press point. With
    // no move after it the drag stays 0, and the second press sends the recording.
    if (phase_ == Phase::Recording)
        pointerUp();
    else
        pointerDown(holdButton_->mapToGlobal(QRectF(holdButton_->rect()).center()));
}

void VentingScreen::releaseAs(Release release)
{
    if (!shown() || currentMode() != VentingMode::VoiceInput)
        return;
    // The drag limit of 200 lies beyond the threshold of 80, so pointerUp() takes the wanted
    // branch whatever the real drag was.
    if (phase_ == Phase::Recording) {
        // Where the drag would have ended: past the threshold up, or down.
        dragOffset_ = release == Release::Cancel ? -kDragLimit : kDragLimit;
        pointerUp();
        return;
    }
    if (release != Release::Type || phase_ != Phase::Idle)
        return;
    // Not recording: straight to the typing bar, as a hold dragged down and let go would end.
    HapticHelper(container()).mediumImpact();
    phase_ = Phase::Typing;
    refreshNow();
    textField_->setFocus();
}

// Resets the page to a fresh recording at once, then asks for the microphone and opens the stream.
// Everything after the permission wait has to check again that this hold is still the current one.
QFuture<void> VentingScreen::startVoiceInputRecording()
{
    debugLog(QStringLiteral("Starting voice input recording..."));
    HapticHelper(container()).mediumImpact();
    voiceService_->abort(QStringLiteral("wake_word_detected"));
    recordedChunks_.clear();
    chunkCount_ = 0;
    // Set before the permission is awaited, so a release during the wait finds a recording to end.
    phase_ = Phase::Recording;
    dragOffset_ = 0;
    transcript_.clear();
    failure_.clear();
    aphorisms_.clear();
    typewriter_->clear();
    recordingSeconds_ = 0;
    setRecordingFlag(true);
    runTranscriptFade(false);
    // Seconds count from the press, so time spent on the permission question is included.
    recordingTimer_.start(1000, ctx(), [this] {
        if (!shown())
            return;
        ++recordingSeconds_;
        refreshNow();
    });
    // The number of this hold. Each stop and each later start raises the counter, so a difference
    // after the wait means the button was let go or pressed anew.
    const quint64 generation = ++recordingGeneration_;
    refreshNow();
    if (!recorder_)
        recorder_ = AudioUtil::makeRecorder();
    const bool granted = co_await co::on(AudioUtil::requestMicrophonePermission(), ctx());
    debugLog(QStringLiteral("Microphone permission: ") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
    if (!shown())
        co_return;
    // Released (or cancelled) while the permission was being asked: the microphone stays off.
    if (generation != recordingGeneration_ || phase_ != Phase::Recording) {
        debugLog(QStringLiteral("Recording ended before the microphone started; not starting it"));
        co_return;
    }
    if (!granted) {
        debugLog(QStringLiteral("No microphone permission!"));
        recordingTimer_.stop();
        setRecordingFlag(false);
        // Said, and the typing bar opened: without a microphone the drag down to it never comes.
        showSnack(t(QStringLiteral("microphone_needed_to_speak")), 4000);
        phase_ = Phase::Typing;
        refreshNow();
        textField_->setFocus();
        co_return;
    }
    // The recorder made before the wait may have been let go during it, so it is made again if
    // needed.
    if (!recorder_)
        recorder_ = AudioUtil::makeRecorder();
    try {
        PcmRecordConfig config;
        config.echoCancel = true;
        config.noiseSuppress = true;
        config.autoGain = false;
        const platform::Stream<QByteArray> chunks = recorder_->startStream(config);
        debugLog(QStringLiteral("Audio stream started"));
        // The subscription is kept because stopVoiceInputRecording() cancels it; until then each
        // chunk goes to onChunk().
        recordingSubscription_ = chunks.listen([this](const QByteArray &chunk) { onChunk(chunk); },
                                               [](const std::string &error) {
                                                   debugLog(QStringLiteral("Audio stream error: ")
                                                            + QString::fromStdString(error));
                                               });
    } catch (const std::exception &e) {
        // The phase stays Recording with no chunks, so the release that follows takes the empty
        // path and returns to Idle.
        debugLog(QStringLiteral("Failed to start audio stream: ") + errorText(e));
    }
}

void VentingScreen::onChunk(const QByteArray &chunk)
{
    ++chunkCount_;
    if (chunkCount_ % 10 == 0)
        debugLog(QStringLiteral("Recording: received chunk #%1, %2 bytes").arg(chunkCount_).arg(chunk.size()));
    if (!chunk.isEmpty() && shown()) {
        const auto b = double(static_cast<unsigned char>(chunk.at(0)));
        // Smooths the level from the chunk's first byte: 128 and above count as 1, and the old
        // level keeps 70 percent. Starting at 0, a byte of 64 gives 0.15 and a second one 0.255.
        audioLevel_ = 0.7 * audioLevel_ + 0.3 * std::min(1.0, b / 128.0);
        LiquidOrb::Look look = orb_->look();
        look.audioLevel = audioLevel_;
        orb_->setLook(look);
    }
    // Kept as raw PCM, since both the Opus packets and the WAV file are made from the same chunks
    // after the release.
    recordedChunks_.append(chunk);
}

// Ends the hold. With cancel it drops the chunks without waiting; otherwise it lets the recorder
// settle, takes the chunks and hands them to sendRecording(). A recording without chunks ends like
// a cancelled one.
QFuture<void> VentingScreen::stopVoiceInputRecording(bool cancel)
{
    recordingTimer_.stop();
    const quint64 generation = ++recordingGeneration_;
    if (!cancel) {
        // The subscription is still open here, so audio delivered during these 250 ms is appended
        // and the last word is not cut off.
        co_await co::wait(kStopSettleMs, ctx());
        if (!shown())
            co_return;
        if (generation != recordingGeneration_)
            co_return; // a new recording began meanwhile; it owns the state now
    }
    recordingSubscription_.cancel();
    try {
        // A recorder that throws on stopping is only logged, so the audio captured so far is still
        // sent.
        if (recorder_ && recorder_->isRecording())
            recorder_->stop();
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Stopping the recorder failed: ") + errorText(e));
    }
    // Moves the chunks out and leaves the member empty, so the next recording cannot mix with the
    // one being sent.
    const QList<QByteArray> chunks = std::exchange(recordedChunks_, {});
    debugLog(QStringLiteral("Stopped recording: %1 audio chunks captured").arg(chunks.size()));
    // Remembered because a stop can arrive in another phase. After a refused microphone the page
    // is in Typing, and the later release must not push it back to Idle.
    const bool wasRecording = phase_ == Phase::Recording;
    dragOffset_ = 0;
    recordingSeconds_ = 0;
    audioLevel_ = 0;
    if (cancel || chunks.isEmpty()) {
        HapticHelper(container()).heavyImpact();
        transcript_.clear();
        if (wasRecording)
            phase_ = Phase::Idle;
        setRecordingFlag(false);
        refreshNow();
        co_return;
    }
    HapticHelper(container()).success();
    // Must be set before sendRecording() runs, whose ended() test takes any other phase as a sign
    // to give up.
    phase_ = Phase::Recognising;
    runTranscriptFade(true);
    setRecordingFlag(false);
    refreshNow();
    co_await co::on(sendRecording(chunks), ctx());
}

// Connects if needed, streams the chunks as Opus packets, waits for the recognised text and passes
// it on to autoAnalyzeAndFinish(). Each wait is followed by ended(), so a flow given up midway
// touches nothing on the page.
QFuture<void> VentingScreen::sendRecording(QList<QByteArray> chunks)
{
    // A shared copy keeps the service alive across the waits, during which the page may leave.
    auto voice = voiceService_;
    const quint64 flow = flows_;
    // Left, pressed again or the call began: this recognition has nobody to show its result to.
    auto ended = [this, flow] { return !shown() || flow != flows_ || phase_ != Phase::Recognising; };
    try {
        if (voice->isConnected()) {
            debugLog(QStringLiteral("Using existing connection"));
        } else {
            debugLog(QStringLiteral("Connecting to send audio..."));
            co_await co::on(voice->connect(), ctx());
            // connect() may return before the link is up, so it is polled: 30 times 100 ms, about
            // 3 s at most.
            for (int i = 0; !ended() && i < kConnectPolls && !voice->isConnected(); ++i)
                co_await co::wait(kPollMs, ctx());
            if (ended())
                co_return;
            if (!voice->isConnected()) {
                debugLog(QStringLiteral("Failed to connect for sending audio"));
                fail(t(QStringLiteral("connection_failed")));
                co_return;
            }
        }
        // The text is awaited from here on: one that comes while the frames still go out counts,
        // and so does a drop of the link.
        const auto recognition = std::make_shared<QPromise<QString>>();
        recognition->start();
        recognition_ = recognition;
        co_await co::on(voice->startListening(QStringLiteral("manual"), true), ctx());
        if (ended())
            co_return;
        debugLog(QStringLiteral("Started listening, sending %1 audio chunks...").arg(chunks.size()));
        // Whole 60 ms frames across the chunks; nothing left over from an earlier recording.
        AudioUtil::discardPendingEncoding();
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            // The flag is true for the last chunk only. Up to then samples short of a full frame
            // wait for the next chunk; with three chunks, only the third call closes the stream.
            const QList<QByteArray> packets = co_await co::on(
                AudioUtil::encodeToOpus(chunks.at(i), i + 1 == chunks.size()), ctx());
            if (ended())
                co_return;
            for (const QByteArray &packet : packets)
                voice->sendBinaryMessage(packet);
        }
        debugLog(QStringLiteral("All audio sent, stopping listening..."));
        voice->stopListening();
        // At most this long after the last frame; a drop of the link ends the wait too.
        lifetime().singleShot(kPollMs * kRecognitionPolls, [this, recognition] {
            // The comparison keeps this timer from settling a later recording's promise. After the
            // text has arrived recognition_ is null or another promise, and the timer does
            // nothing.
            if (recognition_ == recognition)
                settleRecognition({});
        });
        const QString heard = co_await co::on(recognition->future(), ctx());
        if (ended())
            co_return; // also when the link dropped: the card says so already
        // An empty text stands for both silence and the end of the 10 s wait (100 polls of 100
        // ms).
        if (heard.isEmpty()) {
            fail(t(QStringLiteral("no_voice_detected")));
            co_return;
        }
        co_await co::on(autoAnalyzeAndFinish(heard, chunks), ctx());
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error sending audio: ") + errorText(e));
        if (!ended()) {
            // Clears the awaited promise before the failure is shown, so a text that comes late
            // finds no recording waiting for it.
            settleRecognition({});
            fail(t(QStringLiteral("send_failed")) + QStringLiteral(": ") + errorText(e));
        }
    }
}

void VentingScreen::settleRecognition(const QString &text)
{
    // Taking the promise out of the member first means it is finished once at most. A second call,
    // from the timeout or a dropped link, finds null and does nothing.
    if (const std::shared_ptr<QPromise<QString>> recognition = std::exchange(recognition_, nullptr)) {
        recognition->addResult(text);
        recognition->finish();
    }
}

void VentingScreen::endPendingFlows()
{
    // Raised before the promise is settled: the coroutine woken by the empty text must already see
    // itself as ended, or it would show "no_voice_detected".
    ++flows_;
    settleRecognition({});
}

void VentingScreen::fail(const QString &text)
{
    failure_ = text;
    // Leaving the earlier phase also ends the flow that was under way, as its ended() test no
    // longer holds.
    phase_ = Phase::Failed;
    runTranscriptFade(true);
    refreshNow();
}

QByteArray VentingScreen::wavFile(const QByteArray &pcm)
{
    return AudioUtil::buildWavHeader(quint32(pcm.size())) + pcm;
}

// Joins the chunks and writes them as one WAV file. On failure it returns false with the reason in
// error, and the caller removes whatever stands at the path.
bool VentingScreen::writeRecording(const QList<QByteArray> &chunks, const QString &path, QString *error)
{
    QByteArray pcm;
    for (const QByteArray &c : chunks)
        pcm += c;
    if (pcm.isEmpty()) {
        *error = QStringLiteral("no audio");
        return false;
    }
    // The WAV header stores the size of what follows its first 8 bytes, which is the data plus 36,
    // in 32 bits. The largest PCM accepted is therefore 4294967259 bytes; one more would wrap the
    // field.
    if (quint64(pcm.size()) > quint64(0xFFFFFFFFu) - 36) {
        *error = QStringLiteral("recording too long for a WAV file");
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    QSaveFile file(path);
    // The 44 is the header that wavFile() puts in front, so a short write is noticed. QSaveFile
    // writes to a temporary file and puts it in place on commit(), so a failure before that leaves
    // no half-written recording.
    if (!file.open(QIODevice::WriteOnly) || file.write(wavFile(pcm)) != pcm.size() + 44 || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Built anew for each use from the current storage and documents folder; the page keeps no ledger
// of its own.
MediaLedger VentingScreen::ledger() { return MediaLedger(read(storageServiceProvider), read(documentsFolderProvider)); }

// Shared end of the spoken and the typed way: asks the AI about the words, saves the recording if
// there are chunks, then shows the answer. A failed save is only logged, and the answer still
// appears without a recording.
QFuture<void> VentingScreen::autoAnalyzeAndFinish(QString analysed, QList<QByteArray> chunks)
{
    debugLog(QStringLiteral("Starting auto analysis..."));
    auto ai = read(aiServiceProvider);
    const quint64 flow = flows_;
    transcript_ = analysed;
    phase_ = Phase::Analysing;
    refreshNow();
    // Requested before the file work, so the answer is already under way while the recording is
    // saved; it is awaited further down.
    const QFuture<QString> answer = ai->analyzeVentingContent(analysed);
    // Each analysis carries only its own recording: a failed write leaves none.
    discardRecording();
    auto ended = [this, flow] { return !shown() || flow != flows_ || phase_ != Phase::Analysing; };
    if (!chunks.isEmpty()) {
        // The name carries the time in milliseconds, which keeps recordings made one after another
        // apart.
        const QString path = read(documentsFolderProvider)
            + QStringLiteral("/journal_audio/venting_%1.wav").arg(platform::Clock::now().toMSecsSinceEpoch());
        const QStringList paths(path);
        // Listed on disk before it is written, and taken off with the record that names it: an
        // app killed while the card is shown leaves a file the next start removes.
        QString error;
        try {
            co_await co::on(ledger().expect(paths), ctx());
        } catch (const std::exception &e) {
            error = errorText(e);
        }
        // Given up while the ledger was written: no file exists yet, so taking the path off the
        // ledger is all the tidying needed.
        if (ended()) {
            ledger().settle(paths);
            co_return;
        }
        // If the ledger entry failed, error is set and the file is not written at all, since
        // nothing would list it for removal after a crash. journalAudioPath_ is set only once the
        // file is complete.
        if (error.isEmpty() && writeRecording(chunks, path, &error)) {
            debugLog(QStringLiteral("Audio saved to: ") + path);
            journalAudioPath_ = path;
        } else {
            QFile::remove(path);
            ledger().settle(paths);
            debugLog(QStringLiteral("Audio save failed: ") + error);
        }
    }
    try {
        const QString text = co_await co::on(answer, ctx());
        if (ended())
            co_return;
        const auto [aphorisms, encouragement] = splitAnswer(text);
        // Trimmed here because splitAnswer() returns an answer without a separator untouched, so
        // one of blanks alone would otherwise pass.
        if (aphorisms.trimmed().isEmpty()) {
            // Nothing to show on the card and nothing worth storing.
            debugLog(QStringLiteral("Venting processing error: the answer has no aphorisms"));
            discardRecording();
            fail(t(QStringLiteral("processing_failed")));
            co_return;
        }
        aphorisms_ = aphorisms;
        encouragement_ = encouragement;
        // Each result types afresh, the same words as the last one too: its typing ends in
        // the accept button.
        phase_ = Phase::Answering;
        // The phase is already Answering when typing starts, so the page is in the right state for
        // whatever the typewriter reports.
        typewriter_->typeAfresh(aphorisms_);
        runTranscriptFade(true);
        HapticHelper(container()).success();
        refreshNow();
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Venting processing error: ") + errorText(e));
        if (!ended()) {
            discardRecording();
            fail(t(QStringLiteral("processing_failed")) + QStringLiteral(": ") + errorText(e));
        }
    }
}

void VentingScreen::sendTextMessage()
{
    const QString text = textField_->text().trimmed();
    // Requiring Typing also stops a double send: the first one moves the phase to Analysing, and a
    // second finds it changed.
    if (text.isEmpty() || phase_ != Phase::Typing)
        return;
    HapticHelper(container()).mediumImpact();
    textField_->clear();
    transcript_ = text;
    phase_ = Phase::Analysing;
    runTranscriptFade(true);
    refreshNow();
    sendTypedText(text);
}

// Sends the words to the voice service first and analyses them only if that succeeds; a failure
// ends on the card without asking the AI.
QFuture<void> VentingScreen::sendTypedText(QString text)
{
    auto voice = voiceService_;
    const quint64 flow = flows_;
    auto ended = [this, flow] { return !shown() || flow != flows_ || phase_ != Phase::Analysing; };
    try {
        co_await co::on(voice->sendTextMessage(text), ctx());
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error sending text message: ") + errorText(e));
        if (!ended())
            fail(QStringLiteral("发送失败: ") + errorText(e));
        co_return;
    }
    if (ended())
        co_return;
    // Typed text gets the same answer as spoken text, with no recording.
    co_await co::on(autoAnalyzeAndFinish(text, {}), ctx());
}

std::pair<QString, QString> VentingScreen::splitAnswer(const QString &answer)
{
    const QString sep = QStringLiteral("|||");
    const qsizetype first = answer.indexOf(sep);
    // No separator means the whole answer is aphorisms, returned untrimmed and with an empty
    // encouragement.
    if (first < 0)
        return {answer, QString()};
    const QString aphorisms = answer.left(first).trimmed();
    const qsizetype from = first + sep.size();
    const qsizetype second = answer.indexOf(sep, from);
    // Only the text up to a second separator counts: "a ||| b ||| c" gives "a" and "b", and "c" is
    // dropped. "|||b" gives empty aphorisms, which autoAnalyzeAndFinish() treats as a failure.
    const QString encouragement = (second < 0 ? answer.mid(from) : answer.mid(from, second - from)).trimmed();
    return {aphorisms, encouragement};
}

bool VentingScreen::isFailureText(const QString &text)
{
    return text.contains(QStringLiteral("失败")) || text.contains(QStringLiteral("重试"))
        || text.contains(QStringLiteral("retry")) || text.contains(QStringLiteral("failed"), Qt::CaseInsensitive);
}

QString VentingScreen::formatDuration(std::chrono::seconds duration)
{
    // Negative durations show as "0:00". Minutes are not split into hours: 65 s gives "1:05" and
    // 3661 s gives "61:01".
    const qint64 s = std::max<qint64>(0, duration.count());
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// ---- result card ---------------------------------------------------------------------------

VentingScreen::Centre VentingScreen::centre() const
{
    switch (phase_) {
    case Phase::Recognising:
    case Phase::Analysing:
        return Centre::ThinkingOrb;
    case Phase::Answering:
    case Phase::Answered:
    case Phase::Failed:
    case Phase::Letter:
        return Centre::ResultCard;
    default:
        return Centre::LiquidOrb;
    }
}

void VentingScreen::acceptResult()
{
    // Only a fully typed answer can be accepted. The phase becomes Letter below, so a second press
    // stores no second record.
    if (phase_ != Phase::Answered)
        return;
    HapticHelper(container()).mediumImpact();
    const QDateTime now = platform::Clock::now();
    Task::Options options;
    options.isCompleted = true;
    options.completedAt = now;
    options.journalAudioPath = journalAudioPath_;
    // The note holds the user's words, a blank line and the aphorisms. The encouragement is not
    // stored; it is shown only in the letter.
    options.journalNote = transcript_ + QStringLiteral("\n\n") + aphorisms_;
    options.isVenting = true;
    const Task record(QUuid::createUuid().toString(QUuid::WithoutBraces), t(QStringLiteral("venting")), Duration(0),
                      now, {}, options);
    {
        // The record and the end of its recording's time on the ledger reach the file together.
        std::optional<platform::PreferencesStore::WriteGroup> group;
        // The group lives until the end of this block, so both changes below fall inside it.
        // Without a store it stays empty and they are made one by one.
        if (auto storage = read(storageServiceProvider); storage && storage->store())
            group.emplace(*storage->store());
        read(taskRepositoryProvider)->addTask(record);
        if (journalAudioPath_)
            ledger().settle({*journalAudioPath_});
    }
    // From here on discardRecording() leaves the file alone, as the stored record now names it.
    phase_ = Phase::Letter;
    // A child of the page laid over its whole area; the page owns it and deletes it with itself.
    letter_ = new EncouragementView(container(), encouragement_, AppTheme::isDarkAt(this), this);
    letter_->onTap = [this] { closeScreen(); };
    letter_->setGeometry(rect());
    letter_->show();
    letter_->raise();
    letter_->setFocus();
    refreshNow();
    lifetime().singleShot(kCloseAfterAcceptMs, [this] { closeScreen(); });
}

void VentingScreen::rerecord()
{
    // In these three phases no recognition or analysis is still awaited, so flows_ need not be
    // raised here as it is in pointerDown().
    if (phase_ != Phase::Answering && phase_ != Phase::Answered && phase_ != Phase::Failed)
        return;
    const bool afterResult = phase_ != Phase::Failed;
    if (afterResult)
        HapticHelper(container()).mediumImpact();
    else
        HapticHelper(container()).selectionClick();
    voiceService_->connect();
    discardRecording();
    phase_ = Phase::Idle;
    transcript_.clear();
    failure_.clear();
    typewriter_->clear();
    isConnected_ = true;
    aphorisms_.clear();
    if (!afterResult)
        recordedChunks_.clear();
    runTranscriptFade(false);
    refreshNow();
}

void VentingScreen::discardRecording()
{
    // Only an accepted record names its recording; any other is of no use to anyone.
    if (!journalAudioPath_ || phase_ == Phase::Letter)
        return;
    // The path is forgotten even if the removal fails, so it cannot be attached to a later record.
    const QString path = *std::exchange(journalAudioPath_, std::nullopt);
    // A file that is already gone counts as removed, and its ledger entry is then cleared as
    // usual.
    if (!QFile::remove(path) && QFile::exists(path)) {
        debugLog(QStringLiteral("Removing an unkept recording failed: ") + path);
        return; // still listed: the next start removes it
    }
    ledger().settle({path});
}

// A second close (the letter's tap, then its 4 s) finds the route gone and does nothing.
void VentingScreen::closeScreen()
{
    if (shown())
        closeRoute();
}

} // namespace vorlo
