#pragma once
// VentingScreen: the full-screen page on which the user talks out what weighs on them.
//
// Two modes. Hold to speak (voiceInput, how every opener starts it): the user holds the big
// button and speaks, drags up to discard or down to type instead; on release the recording goes
// to the voice server as Opus frames for recognition, the recognised text to the AI service,
// and its answer (aphorisms, "|||", an encouragement) shows on a result card. Accepting it stores
// a completed venting record (with the recording as a WAV file) and shows the farewell letter;
// the page closes 4 s later or at a tap. The companion call (realtime): a spoken conversation
// with the voice server's assistant, whose sentence stands in the status line while the
// ambient focus sound is lowered to 0.3x.
//
// While the page is open the user is busy (isBusyUIProvider, set just after the first frame);
// while its microphone records, isRecordingProvider is true. Both are cleared on every way
// out, and so are the voice session (disconnected) and a lowered focus sound (restored).
//
// What the page does is one value, its phase (Phase below): the view is drawn from it, and every
// flow checks it after each wait. The transcript holds only the user's words; a failure has
// its own text, and the recognition is awaited as the event it is, not read from the screen.
//
// Waits (the 250 ms after a release, the 100 ms polls, the 10 s for a recognition, the 1 s
// reconnect, the 4 s close) go through platform::Timers, so tests run them on virtual time.
// Once the page has left (Phase::Gone), nothing more happens.
//
// Deliberate differences from a literal reading, each for a fault it would have:
// - one activation dialog at a time ("稍后" closes the dialog, then the page);
// - typed text is analysed like a recognised transcript (the thinking orb never stays for
//   good), with no recording attached;
// - each analysis starts with no recording path: a failed file write never attaches the
//   previous recording;
// - a recording whose answer is not kept (a failed analysis, a re-record, a press on the card,
//   the call, leaving the page) is removed; only an accepted record keeps its file;
// - a release before the recorder has started cancels the late start (the microphone never
//   keeps running), and PCM the encoder held back from an earlier recording is dropped;
// - an answer whose aphorisms are empty counts as "processing_failed";
// - a failing call set-up shows a snack bar and returns to hold to speak; a refused
//   microphone at the call start hangs up; hanging up while the assistant speaks restores
//   the focus sound;
// - the recognition log line carries the text's length, not what the user said;
// - the page's snack bars (the reconnection bar among them) go with the page, shown or queued;
// - a recognised text that no recording awaits is kept as the user's words and shows nothing
//   (the thinking orb would wait for good); a link that drops while the button is held is
//   said once the recording's own sending finds it down.

#include "app/data/services/voice_ai_service.h"
#include "platform/kit/navigator.h"
#include "platform/kit/screen.h"
#include "platform/kit/timers.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QWidget;

namespace vorlo {

class PageBar;
class EncouragementView;
class MediaLedger;
class HoldToSpeakButton;
class LiquidBackground;
class LiquidOrb;
class PaintedLabel;
class PcmRecorder;
class RoundIconButton;
class TypewriterText;

enum class VentingMode { Realtime, VoiceInput };

class VentingScreen : public platform::Screen {
    Q_OBJECT
public:
    static constexpr int kMaxReconnectAttempts = 5;
    static constexpr int kReconnectDelayMs = 1000;
    static constexpr int kStopSettleMs = 250;
    static constexpr int kPollMs = 100;
    static constexpr int kConnectPolls = 30;
    static constexpr int kRecognitionPolls = 100; // of kPollMs: how long a recognition is awaited
    static constexpr int kCloseAfterAcceptMs = 4000;
    static constexpr int kTypingIntervalMs = 50;
    static constexpr double kDuckFactor = 0.3;
    static constexpr double kDragLimit = 200;
    static constexpr double kDragThreshold = 80;

    VentingScreen(platform::ProviderContainer &container, VentingMode initialMode, QWidget *parent = nullptr);
    ~VentingScreen() override;

    VentingMode initialMode() const { return initialMode_; }

    // What the page does now.
    enum class Phase {
        Idle,        // hold to speak: the button waits for a press
        Recording,   // the button is held (or pressed once) and the recorder runs
        Typing,      // the typing bar stands in for the button
        Recognising, // the recording went out; its text is awaited
        Analysing,   // the AI answers the user's words
        Answering,   // the card types the answer
        Answered,    // typed: "I know what to do" is offered
        Failed,      // the card shows a failure (failureText)
        Letter,      // accepted: the farewell letter covers the page
        Call,        // the companion call
        HangingUp,   // the call ends; hold to speak follows
        Gone,        // the page has left
    };
    Phase phase() const { return phase_; }

    // What the centre shows.
    enum class Centre { LiquidOrb, ThinkingOrb, ResultCard };
    Centre centre() const;

    // State, for tests and the gallery.
    VentingMode currentMode() const
    {
        return phase_ == Phase::Call || phase_ == Phase::HangingUp ? VentingMode::Realtime : VentingMode::VoiceInput;
    }
    bool isConnected() const { return isConnected_; }
    bool isMicOn() const { return isMicOn_; }
    bool isRecording() const { return phase_ == Phase::Recording; }
    // The centre shows the card or the thinking orb instead of the button.
    bool showTranscript() const;
    // The user's words: recognised, typed, or heard in the call.
    const QString &transcript() const { return transcript_; }
    // What went wrong, as the card shows it (in Phase::Failed).
    const QString &failureText() const { return failure_; }
    const QString &aphorisms() const { return aphorisms_; }
    const QString &encouragement() const { return encouragement_; }
    const QString &aiReply() const { return aiReply_; }
    int recordingSeconds() const { return recordingSeconds_; }
    double audioLevel() const { return audioLevel_; }
    bool isAnalyzing() const { return phase_ == Phase::Analysing; }
    const std::optional<QString> &journalAudioPath() const { return journalAudioPath_; }
    bool isTextInputMode() const { return phase_ == Phase::Typing; }
    // Releasing now discards the recording (dragged up past the threshold) or types instead
    // (dragged down past it).
    bool willCancel() const { return phase_ == Phase::Recording && dragOffset_ < -kDragThreshold; }
    bool willSwitchToText() const { return phase_ == Phase::Recording && dragOffset_ > kDragThreshold; }
    double dragOffset() const { return dragOffset_; }
    bool isShowingEncouragement() const { return phase_ == Phase::Letter; }
    bool isTypingDone() const { return phase_ == Phase::Answered || phase_ == Phase::Letter; }
    int reconnectAttempts() const { return reconnectAttempts_; }
    bool isReconnecting() const { return isReconnecting_; }
    std::optional<double> duckedFocusVolume() const { return duckedFocusVolume_; }
    bool isActivationDialogOpen() const { return activationDialog_ != nullptr; }
    bool isMounted() const { return phase_ != Phase::Gone; }
    // The status line as shown (empty when it shows nothing).
    QString statusText() const;

    // Parts, for tests and the gallery.
    HoldToSpeakButton *holdButton() const { return holdButton_; }
    QLineEdit *textField() const { return textField_; }
    QWidget *activationDialog() const { return activationDialog_; }
    TypewriterText *typewriter() const { return typewriter_; }
    QPushButton *acceptButton() const { return acceptButton_; }
    EncouragementView *encouragementView() const { return letter_; }
    QWidget *companionPill() const;
    RoundIconButton *micButton() const { return micButton_; }
    RoundIconButton *hangUpButton() const { return hangUpButton_; }
    // Pins the animations' phase (the gallery draws a fixed frame).
    void setAnimationPhase(double liquid, double intro = 1.0);

    // The user's actions (the controls call them).
    void pointerDown(QPointF globalPos);
    void pointerMove(QPointF globalPos);
    void pointerUp();
    // The keyboard's and a screen reader's press: starts a recording, or sends the one running.
    void toggleRecording();
    // Ends the recording as a release after a drag up (Cancel) or down (Type) does; Type opens
    // the typing bar when nothing records.
    enum class Release { Cancel, Type };
    void releaseAs(Release release);
    void switchMode();
    void toggleMic();
    void hangUp();
    void sendTextMessage();
    void acceptResult();
    void rerecord();
    void closeScreen();

    // "m:ss": whole minutes unpadded, seconds two digits.
    static QString formatDuration(std::chrono::seconds duration);
    // The AI answer split at "|||": aphorisms and encouragement, both trimmed; without "|||"
    // the whole answer unchanged and "".
    static std::pair<QString, QString> splitAnswer(const QString &answer);
    // A transcript that stands for a failure ("失败", "重试", "retry", "failed" in any case).
    static bool isFailureText(const QString &text);
    // The venting recording's file: the 44-byte WAV header and the PCM.
    static QByteArray wavFile(const QByteArray &pcm);

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void routeClosed() override;

private:
    // start and the link
    QFuture<void> preConnect();
    void onState(VoiceState state);
    void onStt(const QString &text);
    void onTtsState(const QString &event);
    void onActivation(const XiaozhiActivationResult &result);
    void onEvent(const XiaozhiEvent &event);
    QFuture<void> checkActivation();
    QFuture<void> resetAndRecheck();
    void showActivationDialog(const QString &code, const std::optional<QString> &message);
    void showReconnectBar();
    void showSnack(const QString &text, int durationMs, const QColor &background = {});

    // hold to speak
    QFuture<void> startVoiceInputRecording();
    QFuture<void> stopVoiceInputRecording(bool cancel);
    QFuture<void> sendRecording(QList<QByteArray> chunks);
    QFuture<void> autoAnalyzeAndFinish(QString analysed, QList<QByteArray> chunks);
    QFuture<void> sendTypedText(QString text);
    void onChunk(const QByteArray &chunk);
    QFuture<void> releaseRecorder();
    // Stops hearing the recorder and lets it go; a failure only writes failureLine and why.
    void disposeRecorder(const QString &failureLine);
    bool writeRecording(const QList<QByteArray> &chunks, const QString &path, QString *error);
    MediaLedger ledger();
    // Removes the last written recording unless an accepted record keeps it.
    void discardRecording();

    // the call
    QFuture<void> startCall();
    QFuture<void> toggleMicFlow();
    QFuture<void> hangUpFlow();
    QFuture<void> restartAutoListeningIfNeeded();
    void duckBackgroundAudioForTts();
    void restoreBackgroundAudioAfterTts();

    // leaving
    void afterFirstFrame();
    void left();

    void setRecordingFlag(bool on);
    bool shown() const { return phase_ != Phase::Gone; }
    // Ends the recognition and analysis under way: their results reach nobody.
    void endPendingFlows();
    // Hands the awaited recognition its text ("" for none) and stops awaiting it.
    void settleRecognition(const QString &text);
    // The card with a failure text.
    void fail(const QString &text);
    void updateHoldActions();
    void runTranscriptFade(bool forward);
    void showCard();
    QString t(const QString &key) const;
    QString language() const;
    QObject *ctx() { return lifetime().context(); }
    void buildWidgets();
    void layoutOverlays();

    VentingMode initialMode_;
    Phase phase_;
    std::shared_ptr<VoiceAIService> voiceService_;
    std::unique_ptr<PcmRecorder> recorder_;
    platform::StreamSubscription recordingSubscription_;
    int reconnectAttempts_ = 0;
    bool isReconnecting_ = false;
    bool isConnected_ = false;
    bool isMicOn_ = false; // in a call: the microphone streams to the assistant
    QString aiReply_;
    QString transcript_;
    QString failure_;
    int recordingSeconds_ = 0;
    platform::Ticker recordingTimer_;
    double audioLevel_ = 0;
    QString aphorisms_;
    std::optional<double> duckedFocusVolume_;
    QList<QByteArray> recordedChunks_;
    int chunkCount_ = 0;
    std::optional<QString> journalAudioPath_;
    QString encouragement_;
    QPointF pressPosition_;
    double dragOffset_ = 0;
    quint64 recordingGeneration_ = 0; // bumped by every start and stop: a late start sees it
    quint64 calls_ = 0;               // bumped by every call start and hang-up: a late mic start sees it
    quint64 flows_ = 0;               // bumped when a recognition or an analysis is given up
    // The recognised text the recording waits for; "" when none came (or the link dropped).
    std::shared_ptr<QPromise<QString>> recognition_;
    QPointer<QObject> nav_;
    // Owns the page's message bars: they go (on screen or queued) when it does, as the page is
    // left, before the screen itself is deleted after its exit.
    std::unique_ptr<QObject> barsOwner_ = std::make_unique<QObject>();

    QVariantAnimation *liquidController_ = nullptr;
    QVariantAnimation *introController_ = nullptr;
    QVariantAnimation *transcriptController_ = nullptr;
    QVariantAnimation *acceptEntrance_ = nullptr;

    LiquidBackground *background_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    PageBar *bar_ = nullptr;
    QToolButton *closeButton_ = nullptr;
    QLabel *title_ = nullptr;
    QPushButton *pill_ = nullptr;
    QWidget *orbBox_ = nullptr;
    LiquidOrb *orb_ = nullptr;
    QLabel *thinkingLabel_ = nullptr;
    QWidget *card_ = nullptr;
    QLabel *quoteMark_ = nullptr;
    TypewriterText *typewriter_ = nullptr;
    QLabel *failureLabel_ = nullptr;
    QPushButton *acceptButton_ = nullptr;
    QPushButton *rerecordPill_ = nullptr;
    QPushButton *rerecordLink_ = nullptr;
    PaintedLabel *replyLabel_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    QWidget *recordingStatus_ = nullptr;
    QLabel *durationLabel_ = nullptr;
    QLabel *cancelHint_ = nullptr;
    QLabel *typeHint_ = nullptr;
    QLabel *cancelArrow_ = nullptr;
    QLabel *typeArrow_ = nullptr;
    HoldToSpeakButton *holdButton_ = nullptr;
    QWidget *holdBox_ = nullptr;
    QWidget *typingBar_ = nullptr;
    RoundIconButton *typingMic_ = nullptr;
    QLineEdit *textField_ = nullptr;
    RoundIconButton *sendButton_ = nullptr;
    QWidget *callControls_ = nullptr;
    RoundIconButton *micButton_ = nullptr;
    RoundIconButton *hangUpButton_ = nullptr;
    EncouragementView *letter_ = nullptr;
    QPointer<QWidget> activationDialog_;
};

} // namespace vorlo
