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
// Waits (the 250 ms after a release, the 100 ms polls, the 1 s reconnect, the 4 s close) go
// through platform::Timers, so tests run them on virtual time. Every flow checks after each
// wait that the page is still open; once it has left, nothing more happens.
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
// - the page's snack bars (the reconnection bar among them) go with the page, shown or queued.

#include "app/data/services/voice_ai_service.h"
#include "platform/navigator.h"
#include "platform/screen.h"
#include "platform/timers.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPointF>
#include <QPointer>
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

class EncouragementView;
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
    static constexpr int kRecognitionPolls = 100;
    static constexpr int kCloseAfterAcceptMs = 4000;
    static constexpr int kTypingIntervalMs = 50;
    static constexpr double kDuckFactor = 0.3;
    static constexpr double kDragLimit = 200;
    static constexpr double kDragThreshold = 80;

    VentingScreen(platform::ProviderContainer &container, VentingMode initialMode, QWidget *parent = nullptr);
    ~VentingScreen() override;

    VentingMode initialMode() const { return initialMode_; }

    // What the centre shows.
    enum class Centre { LiquidOrb, ThinkingOrb, ResultCard };
    Centre centre() const;

    // State, for tests and the gallery.
    VentingMode currentMode() const { return currentMode_; }
    bool isConnected() const { return isConnected_; }
    bool isMicOn() const { return isMicOn_; }
    bool isRecording() const { return isRecording_; }
    bool showTranscript() const { return showTranscript_; }
    const QString &transcript() const { return transcript_; }
    const QString &aphorisms() const { return aphorisms_; }
    const QString &encouragement() const { return encouragement_; }
    const QString &aiReply() const { return aiReply_; }
    int recordingSeconds() const { return recordingSeconds_; }
    double audioLevel() const { return audioLevel_; }
    bool isAnalyzing() const { return isAnalyzing_; }
    const std::optional<QString> &journalAudioPath() const { return journalAudioPath_; }
    bool isTextInputMode() const { return isTextInputMode_; }
    bool willCancel() const { return willCancel_; }
    bool willSwitchToText() const { return willSwitchToText_; }
    double dragOffset() const { return dragOffset_; }
    bool isShowingEncouragement() const { return showEncouragement_; }
    bool isTypingDone() const { return isTypingDone_; }
    int reconnectAttempts() const { return reconnectAttempts_; }
    bool isReconnecting() const { return isReconnecting_; }
    std::optional<double> duckedFocusVolume() const { return duckedFocusVolume_; }
    bool isActivationDialogOpen() const { return activationDialog_ != nullptr; }
    bool isMounted() const { return mounted_; }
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
    std::optional<QString> writeRecording(const QList<QByteArray> &chunks, QString *error);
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
    void updateHoldActions();
    void runTranscriptFade(bool forward);
    void showCard();
    QString t(const QString &key) const;
    QString language() const;
    QObject *ctx() { return lifetime().context(); }
    void buildWidgets();
    void layoutOverlays();

    VentingMode initialMode_;
    VentingMode currentMode_;
    std::shared_ptr<VoiceAIService> voiceService_;
    std::unique_ptr<PcmRecorder> recorder_;
    platform::StreamSubscription recordingSubscription_;
    int reconnectAttempts_ = 0;
    bool isReconnecting_ = false;
    bool isConnected_ = false;
    bool isMicOn_ = false;
    bool isRecording_ = false;
    bool showTranscript_ = false;
    QString aiReply_;
    QString transcript_;
    int recordingSeconds_ = 0;
    platform::Ticker recordingTimer_;
    double audioLevel_ = 0;
    bool isAnalyzing_ = false;
    QString aphorisms_;
    std::optional<double> duckedFocusVolume_;
    QList<QByteArray> recordedChunks_;
    int chunkCount_ = 0;
    std::optional<QString> journalAudioPath_;
    QString encouragement_;
    QPointF pressPosition_;
    double dragOffset_ = 0;
    bool willSwitchToText_ = false;
    bool isTextInputMode_ = false;
    bool willCancel_ = false;
    bool showEncouragement_ = false;
    bool isTypingDone_ = false;
    quint64 recordingGeneration_ = 0; // bumped by every start and stop: a late start sees it
    quint64 calls_ = 0;               // bumped by every call start and hang-up: a late mic start sees it
    quint64 analysisFlows_ = 0;       // bumped by a call start: a pending recognition sees it
    bool hangingUp_ = false;
    bool mounted_ = true;
    bool leftHandled_ = false;
    bool closing_ = false;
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
