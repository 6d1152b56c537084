/*
 * Runs a page on which the user talks to a voice companion, either by hold to speak with a local
 * recorder or in a call where the voice service listens itself. phase_ names the current step, and
 * stream callbacks, timers and coroutines test it before they act. startCall gives up the local
 * recorder, toggleMicFlow turns listening on and off, and hangUpFlow makes a new recorder and goes
 * back to Phase::Idle. Flows that suspend recheck shown() or the counter calls_ before they touch
 * the page again. left() ends it all once, whichever way the page closes.
 */
#include "app/ui/screens/venting/venting_screen.h"

#include "app/core/utils/audio_util.h"
#include "app/core/utils/co_future.h"
#include "app/data/localization/app_strings.h"
#include "app/data/models/task.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/media_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/ai_service.h"
#include "app/data/services/focus_audio_service.h"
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

using detail::kVentingLinkFailure;
using detail::kVentingNeedMic;
using platform::debugLog;
using platform::errorText;

// ---- start ------------------------------------------------------------------------------------

VentingScreen::VentingScreen(platform::ProviderContainer &container, VentingMode initialMode, QWidget *parent)
    : Screen(container, QStringLiteral("Venting"), parent), initialMode_(initialMode),
      phase_(initialMode == VentingMode::Realtime ? Phase::Call : Phase::Idle)
{
    setObjectName(QStringLiteral("ventingScreen"));
    // 1. Mode, recorder, facade.
    recorder_ = AudioUtil::makeRecorder();
    voiceService_ = read(voiceAIServiceProvider);
    // 2. The animations.
    liquidController_ = new QVariantAnimation(this);
    liquidController_->setStartValue(0.0);
    liquidController_->setEndValue(1.0);
    liquidController_->setDuration(4000);
    // Loops without end, so it has to be stopped explicitly, as left() and setAnimationPhase do.
    liquidController_->setLoopCount(-1);
    introController_ = new QVariantAnimation(this);
    introController_->setStartValue(0.0);
    introController_->setEndValue(1.0);
    introController_->setDuration(800);
    transcriptController_ = new QVariantAnimation(this);
    transcriptController_->setStartValue(0.0);
    transcriptController_->setEndValue(1.0);
    transcriptController_->setDuration(500);
    acceptEntrance_ = new QVariantAnimation(this);
    acceptEntrance_->setStartValue(0.0);
    acceptEntrance_->setEndValue(1.0);
    acceptEntrance_->setDuration(600);
    acceptEntrance_->setEasingCurve(QEasingCurve::OutCubic);
    // The callbacks connected below use background_, orb_, thinkingLabel_, card_ and
    // acceptButton_, so the widgets must exist before an animation can tick.
    buildWidgets();
    auto frame = [this] {
        const double phase = liquidController_->currentValue().toDouble();
        background_->setLook(AppTheme::isDarkAt(this), phase);
        // Works on a copy of the current look, so the fields set elsewhere survive and only phase
        // and opacity change.
        LiquidOrb::Look look = orb_->look();
        look.phase = phase;
        look.opacity = introController_->currentValue().toDouble();
        orb_->setLook(look);
        // The loop's phase also counts the dots: 0.2 gives none, 0.5 one and 0.8 two.
        if (thinkingLabel_->isVisible())
            thinkingLabel_->setText(t(QStringLiteral("thinking")) + QString(int(phase * 3) % 4, QLatin1Char('.')));
    };
    connect(liquidController_, &QVariantAnimation::valueChanged, this, frame);
    connect(introController_, &QVariantAnimation::valueChanged, this, frame);
    connect(transcriptController_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (auto *fx = qobject_cast<QGraphicsOpacityEffect *>(card_->graphicsEffect()))
            fx->setOpacity(v.toDouble());
    });
    connect(acceptEntrance_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // The cast is unchecked, so acceptButton_ must be a GlowPill. entrance is a plain field,
        // hence the update() after it.
        static_cast<detail::GlowPill *>(acceptButton_)->entrance = v.toDouble();
        acceptButton_->update();
    });
    if (platform::Navigator::animationsEnabled()) {
        liquidController_->start();
        introController_->start();
    } else {
        // Without animations the intro is set to its full 800 ms, so the orb has its final opacity
        // at once, and the liquid loop is not started.
        introController_->setCurrentTime(800);
    }
    transcriptController_->setCurrentTime(0);

    // 3. The facade's streams.
    lifetime().hold(voiceService_->stateStream().listen([this](const VoiceState &s) { onState(s); }));
    // Each text replaces the reply shown so far; nothing is appended.
    lifetime().hold(voiceService_->textStream().listen([this](const QString &text) {
        if (!shown())
            return;
        aiReply_ = text;
        refreshNow();
    }));
    lifetime().hold(voiceService_->sttStream().listen([this](const QString &text) { onStt(text); }));
    lifetime().hold(voiceService_->ttsStateStream().listen([this](const QString &e) { onTtsState(e); }));
    lifetime().hold(
        voiceService_->activationStream().listen([this](const XiaozhiActivationResult &r) { onActivation(r); }));
    lifetime().hold(voiceService_->eventStream().listen([this](const XiaozhiEvent &e) { onEvent(e); }));
    // 4. The pre-connection, not awaited.
    preConnect();
    // 5. Busy from just after the first frame.
    lifetime().singleShot(0, [this] { afterFirstFrame(); });

    refreshNow();
}

// For a page destroyed without its route being closed. After routeClosed() this second call
// returns at once, because the phase is already Gone.
VentingScreen::~VentingScreen() { left(); }

void VentingScreen::afterFirstFrame()
{
    if (!shown())
        return;
    // Kept in a member because left() needs the navigator to take down the activation dialog.
    nav_ = platform::Navigator::of(this);
    auto *nav = qobject_cast<platform::Navigator *>(nav_.data());
    // A page that is already gone must not set the busy flag below, since its cleanup may have run
    // and nothing would clear the flag again.
    if (routeIsClosed() || (nav && !nav->routeOf(this))) { // gone before its first frame
        left();
        return;
    }
    container().set(isBusyUIProvider, true);
}

QString VentingScreen::language() const { return container().read(localeProvider); }
QString VentingScreen::t(const QString &key) const { return AppStrings::get(key, language()); }

void VentingScreen::setRecordingFlag(bool on)
{
    // Writes only on a real change, so repeated calls do not set the provider again.
    if (container().read(isRecordingProvider) != on)
        container().set(isRecordingProvider, on);
}

// Fades the result card in or out. With animations off it sets both the clock and the opacity
// directly, so the card does not depend on a valueChanged signal.
void VentingScreen::runTranscriptFade(bool forward)
{
    transcriptController_->stop();
    if (!platform::Navigator::animationsEnabled()) {
        transcriptController_->setCurrentTime(forward ? 500 : 0);
        if (auto *fx = qobject_cast<QGraphicsOpacityEffect *>(card_->graphicsEffect()))
            fx->setOpacity(forward ? 1.0 : 0.0);
        return;
    }
    // Starting from the stopped state begins at the far end for the chosen direction: a backward
    // run goes from 500 ms down to 0.
    transcriptController_->setDirection(forward ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    transcriptController_->start();
}

// Freezes both animations at given points. liquid wraps, so 1.25 becomes 0.25 and 1000 ms, while
// intro is clamped and 0.5 becomes 400 ms.
void VentingScreen::setAnimationPhase(double liquid, double intro)
{
    liquidController_->stop();
    introController_->stop();
    liquidController_->setCurrentTime(int(std::fmod(liquid, 1.0) * 4000));
    introController_->setCurrentTime(int(std::clamp(intro, 0.0, 1.0) * 800));
    refreshNow();
}

QFuture<void> VentingScreen::preConnect()
{
    debugLog(QStringLiteral("Pre-connecting to voice service..."));
    auto voice = voiceService_;
    // The mode is set before connecting, so that the connection is opened with it already in
    // place.
    voice->setSttOnlyMode(currentMode() == VentingMode::VoiceInput);
    co_await co::on(voice->connect(), ctx());
    if (shown() && voice->currentState() == VoiceState::Ready)
        debugLog(QStringLiteral("Pre-connection successful, ready for recording"));
}

// ---- stream reactions ---------------------------------------------------------------------

void VentingScreen::onState(VoiceState state)
{
    if (!shown())
        return;
    // Every state from Connecting onwards counts as connected here, even though the link may not
    // be ready yet; Idle, Error and the rest do not.
    switch (state) {
    case VoiceState::Connecting:
    case VoiceState::Ready:
    case VoiceState::Listening:
    case VoiceState::Processing:
    case VoiceState::Speaking:
        isConnected_ = true;
        break;
    default:
        isConnected_ = false;
    }
    if (state == VoiceState::Idle || state == VoiceState::Error) {
        // The link dropped under a recording or its recognition: that one cannot be heard. A
        // held recording shows it once it is let go (its sending finds the link down too).
        if (phase_ == Phase::Recording)
            failure_ = kVentingLinkFailure;
        // Only while the text is still awaited: the session closes by itself once it came.
        if (phase_ == Phase::Recognising && recognition_) {
            // The empty text ends the wait of the pending flow first, and only then is the failure
            // reported.
            settleRecognition({});
            fail(kVentingLinkFailure);
        }
    }
    refreshNow();
}

void VentingScreen::onStt(const QString &text)
{
    if (!shown())
        return;
    // The length only: what the user said stays out of the log.
    debugLog(QStringLiteral("STT result received in UI: %1 characters").arg(text.size()));
    // An empty result is ignored, so a pending recognition keeps waiting for real text.
    if (text.isEmpty())
        return;
    // Stored before the recognition is settled, so the text is in place when the waiting flow goes
    // on.
    transcript_ = text;
    // The recording's own text: the flow that sent it goes on.
    if (phase_ == Phase::Recognising)
        settleRecognition(text);
    refreshNow();
}

void VentingScreen::onActivation(const XiaozhiActivationResult &result)
{
    // Only an inactive device needs the dialog here; success is announced by checkActivation.
    if (!shown() || result.isActivated)
        return;
    showActivationDialog(result.code, result.message);
}

// Reconnects silently when the link is lost in a phase that needs it. The count grows with each
// loss and falls back to 0 on Connected, so kMaxReconnectAttempts limits losses in a row, not
// losses over the page's life.
void VentingScreen::onEvent(const XiaozhiEvent &event)
{
    if (!shown())
        return;
    if (event.type == XiaozhiEventType::Connected) {
        reconnectAttempts_ = 0;
        if (isReconnecting_) {
            // Cleared before the microphone is touched, so a further Connected event does not
            // toggle it a second time.
            isReconnecting_ = false;
            if (phase_ == Phase::Call && !isMicOn_)
                toggleMic();
        }
        return;
    }
    if (event.type != XiaozhiEventType::Disconnected)
        return;
    // A hang-up closes the link on purpose: that is no loss to make good.
    const bool needed = phase_ == Phase::Call || phase_ == Phase::Recording || phase_ == Phase::Analysing;
    if (needed && reconnectAttempts_ < kMaxReconnectAttempts) {
        isReconnecting_ = true;
        ++reconnectAttempts_;
        debugLog(
            QStringLiteral("[Silent Reconnect] Attempt %1/%2...").arg(reconnectAttempts_).arg(kMaxReconnectAttempts));
        auto voice = voiceService_;
        // The page may close during the delay, so shown() is asked again when the timer fires.
        lifetime().singleShot(kReconnectDelayMs, [this, voice] {
            if (shown())
                voice->connect();
        });
        return;
    }
    // The silent attempts are used up: from here the user decides through the bar's button, and a
    // hold in progress is stopped.
    if (reconnectAttempts_ >= kMaxReconnectAttempts) {
        debugLog(QStringLiteral("Max reconnection attempts reached."));
        isReconnecting_ = false;
        showReconnectBar();
        if (phase_ == Phase::Recording)
            stopVoiceInputRecording(true);
        // Back to 0, so a later loss gets the full number of silent attempts again.
        reconnectAttempts_ = 0;
        refreshNow();
    }
}

void VentingScreen::showSnack(const QString &text, int durationMs, const QColor &background)
{
    if (!barsOwner_)
        return; // the page has gone
    platform::SnackBarOptions o;
    o.background = background;
    // The bar is tied to this page's owner object. left() releases that object, after which both
    // bar methods return without showing anything.
    o.owner = barsOwner_.get();
    platform::rootScaffoldMessengerKey.showSnackBar(text, durationMs, o);
}

void VentingScreen::showReconnectBar()
{
    if (!barsOwner_)
        return;
    platform::SnackBarOptions o;
    o.owner = barsOwner_.get();
    o.actionLabel = QStringLiteral("重试");
    o.persistent = true; // it stays, so it can be dismissed too
    // The bar is shown by the root messenger, not by this page, so its action holds a guarded
    // pointer and does nothing once the screen is gone.
    QPointer<VentingScreen> self(this);
    o.onAction = [self] {
        if (!self || !self->shown())
            return;
        // A manual retry starts the count afresh, so a failed one is again followed by silent
        // attempts.
        self->reconnectAttempts_ = 0;
        self->voiceService_->connect();
    };
    platform::rootScaffoldMessengerKey.showSnackBar(QStringLiteral("网络连接不稳定，请检查重试"),
                                                    platform::MessageHost::kPersistent, o);
}

// ---- activation -------------------------------------------------------------------------

QFuture<void> VentingScreen::checkActivation()
{
    // Asks the service whether the device is activated. If not, the dialog comes up again with the
    // new code; if so, success is shown and, in a call, the microphone opens after a short delay.
    auto voice = voiceService_;
    const XiaozhiActivationResult result = co_await co::on(voice->checkOtaActivation(), ctx());
    if (!shown())
        co_return;
    if (!result.isActivated) {
        showActivationDialog(result.code, result.message);
        co_return;
    }
    isConnected_ = true;
    if (phase_ == Phase::Call)
        lifetime().singleShot(500, [this] {
            // Checked again after 500 ms: the call may have ended, or the microphone may be on
            // already, in which case toggling would turn it off.
            if (phase_ == Phase::Call && !isMicOn_)
                toggleMic();
        });
    HapticHelper(container()).success();
    showSnack(QStringLiteral("激活成功！"), 2000, AppTheme::of(false).success);
    refreshNow();
}

QFuture<void> VentingScreen::resetAndRecheck()
{
    // The reset has to finish before the check, so that the check sees the device's state after
    // it.
    auto voice = voiceService_;
    co_await co::on(voice->resetDevice(), ctx());
    if (!shown())
        co_return;
    co_await co::on(checkActivation(), ctx());
}

void VentingScreen::showActivationDialog(const QString &code, const std::optional<QString> &message)
{
    // One at a time: a re-check that still finds the device inactive reports it twice (its
    // own result and the facade's activation stream).
    if (activationDialog_ || !shown())
        return;
    platform::Navigator *nav = navigator();
    if (!nav)
        return;
    // The dialog is gone before its action runs, so a re-check may show the next one.
    QPointer<VentingScreen> self(this);
    // Wraps a button's step: it is dropped if the screen no longer exists, and activationDialog_
    // is cleared first, because the guard at the top would otherwise refuse the next dialog.
    auto then = [self](std::function<void(VentingScreen &)> step) {
        return [self, step = std::move(step)] {
            if (!self)
                return;
            self->activationDialog_ = nullptr;
            step(*self);
        };
    };
    ActivationDialog::Content c;
    c.title = QStringLiteral("设备激活");
    c.line = QStringLiteral("请在后台输入以下激活码");
    c.code = code;
    // Without a message from the service, the text comes from the build setting.
    c.message = message ? *message : VORLO_SETTING(REGISTER_SITE);
    c.codePixelSize = 30;
    c.messagePixelSize = 13;
    c.keyColor = VentingPalette::get().blue;
    c.actions = {
        {QStringLiteral("重置"), StyleRole::WarningTextButton, then([](VentingScreen &v) { v.resetAndRecheck(); })},
        {QStringLiteral("稍后"), StyleRole::MutedTextButton, then([](VentingScreen &v) { v.closeScreen(); })},
        {QStringLiteral("已激活"), StyleRole::InfoFilled, then([](VentingScreen &v) { v.checkActivation(); })}};
    auto *dialog = new ActivationDialog(container(), std::move(c));
    activationDialog_ = dialog;
    lifetime().whenFinished(ActivationDialog::show(nav, dialog, QStringLiteral("ventingActivation"), false),
                            [this, dialog](const QFuture<std::any> &) {
                                // By the time this dialog's future finishes, a re-check may have
                                // opened another. Comparing the pointers keeps the newer dialog
                                // from being forgotten.
                                if (activationDialog_ == dialog)
                                    activationDialog_ = nullptr;
                            });
}

// ---- the call ---------------------------------------------------------------------------------

void VentingScreen::switchMode()
{
    // During a call this does nothing, so a repeated press cannot start a second set-up.
    if (!shown() || currentMode() == VentingMode::Realtime)
        return;
    startCall();
}

QFuture<void> VentingScreen::startCall()
{
    // toggleMic flips the state, so it is called only while the microphone is on. This must come
    // before the counter moves on.
    if (isMicOn_)
        toggleMic();
    if (phase_ == Phase::Recording)
        stopVoiceInputRecording(true);
    // Marks a new call. A microphone flow begun under the old number sees the difference after its
    // next wait and stops.
    ++calls_;
    // A recognition or an analysis still pending belongs to the hold to speak: it ends here, so
    // the call's first sentence never becomes its result.
    endPendingFlows();
    discardRecording();
    // Set before the first suspension, so stream events that arrive during the set-up are already
    // treated as part of the call.
    phase_ = Phase::Call;
    transcript_.clear();
    aiReply_.clear();
    refreshNow();
    auto voice = voiceService_;
    voice->setSttOnlyMode(false);
    // The error is carried out of the handler as text because C++ does not allow co_await inside a
    // catch block, and the way back needs one.
    QString setUpError;
    try {
        co_await co::on(voice->switchToVoiceCallMode(), ctx());
    } catch (const std::exception &e) {
        setUpError = errorText(e);
        if (setUpError.isEmpty())
            setUpError = QStringLiteral("?");
    }
    if (!setUpError.isEmpty()) {
        // The call cannot be set up: say so and go back to hold to speak.
        debugLog(QStringLiteral("Companion mode: call set-up failed: ") + setUpError);
        if (!shown())
            co_return;
        showSnack(QStringLiteral("启动录音失败: ") + setUpError, platform::MessageHost::kDefaultDurationMs);
        // hangUpFlow undoes the set-up completely, including the phase and the local recorder.
        co_await co::on(hangUpFlow(), ctx());
        co_return;
    }
    if (!shown())
        co_return;
    // The call's own recorder takes the microphone.
    try {
        // Awaited so that the local recorder has let go before the service starts to listen. An
        // error here does not stop the call.
        co_await co::on(releaseRecorder(), ctx());
    } catch (const std::exception &) {}
    if (!shown())
        co_return;
    bool granted = co_await co::on(AudioUtil::checkMicrophonePermission(), ctx());
    if (!shown())
        co_return;
    // Asks only if permission is not there yet. The user may take any time to answer, so shown()
    // is tested again after the request.
    if (!granted) {
        debugLog(QStringLiteral("Companion mode: Pre-requesting microphone permission..."));
        granted = co_await co::on(AudioUtil::requestMicrophonePermission(), ctx());
        if (!shown())
            co_return;
        if (granted)
            co_await co::on(AudioUtil::resetRecorderState(), ctx());
    }
    if (!shown())
        co_return;
    if (granted) {
        voice->connect();
        // Gives the link 800 ms to come up. The microphone opens only if the call still runs, the
        // link is up and nothing else has turned the microphone on, since toggling would then turn
        // it off.
        lifetime().singleShot(800, [this] {
            if (phase_ == Phase::Call && isConnected_ && !isMicOn_)
                toggleMic();
        });
    } else {
        showSnack(kVentingNeedMic, 4000);
        // Back to hold to speak the whole way: the call mode ends and a recorder returns.
        co_await co::on(hangUpFlow(), ctx());
        if (!shown())
            co_return;
    }
    HapticHelper(container()).selectionClick();
}

// Never suspends: the recorder is already released when the call returns, and co_return only makes
// this a coroutine that callers can await.
QFuture<void> VentingScreen::releaseRecorder()
{
    disposeRecorder(QStringLiteral("Companion mode: Error cleaning up local recorder: "));
    co_return;
}

// Cancels the audio subscription before stopping the recorder, so no more data is handled from it.
// Without a recorder it is harmless to call again, and failureLine is the prefix of the log entry
// if stopping throws.
void VentingScreen::disposeRecorder(const QString &failureLine)
{
    recordingSubscription_.cancel();
    if (!recorder_)
        return;
    try {
        if (recorder_->isRecording())
            recorder_->stop();
        recorder_->dispose();
    } catch (const std::exception &e) {
        debugLog(failureLine + errorText(e));
    }
    // Outside the try block, so recorder_ is null afterwards even when stop() or dispose() threw.
    recorder_.reset();
}

void VentingScreen::toggleMic()
{
    if (!shown())
        return;
    // Started without waiting; the flow reports its own errors and checks for itself whether it is
    // still wanted.
    toggleMicFlow();
}

QFuture<void> VentingScreen::toggleMicFlow()
{
    auto voice = voiceService_;
    // The number is remembered at the start. If it was 3 and a hang-up makes calls_ 4, ended() is
    // true at the next check and the flow leaves the microphone alone.
    const quint64 call = calls_;
    // Hung up (or left) while the microphone was starting: it stays off.
    auto ended = [this, call] { return !shown() || call != calls_; };
    // Turning off has no suspension in it, so a caller such as startCall or hangUpFlow finds
    // isMicOn_ false as soon as toggleMic() returns.
    if (isMicOn_) {
        recordingSubscription_.cancel();
        voice->stopListening();
        isMicOn_ = false;
        setRecordingFlag(false);
        HapticHelper(container()).mediumImpact();
        refreshNow();
        co_return;
    }
    bool granted = co_await co::on(AudioUtil::checkMicrophonePermission(), ctx());
    if (ended())
        co_return;
    if (!granted) {
        debugLog(QStringLiteral("Companion mode: Requesting microphone permission..."));
        granted = co_await co::on(AudioUtil::requestMicrophonePermission(), ctx());
        debugLog(QStringLiteral("Companion mode: Permission result: ")
                 + (granted ? QStringLiteral("true") : QStringLiteral("false")));
        if (ended())
            co_return;
        if (!granted) {
            debugLog(QStringLiteral("Companion mode: Microphone permission denied"));
            showSnack(kVentingNeedMic, 4000);
            HapticHelper(container()).mediumImpact();
            co_return;
        }
        co_await co::on(AudioUtil::resetRecorderState(), ctx());
        if (ended())
            co_return;
    }
    // A local recorder still holding the microphone is released first, with 100 ms for the device
    // to become free before the service opens it.
    if (recorder_) {
        co_await co::on(releaseRecorder(), ctx());
        co_await co::wait(100, ctx());
        if (ended())
            co_return;
    }
    try {
        co_await co::on(voice->startListening(QStringLiteral("auto")), ctx());
        if (ended())
            co_return;
        // Set only after listening has really started and the call is still the same, so a failed
        // or outdated start leaves both flags off.
        isMicOn_ = true;
        setRecordingFlag(true);
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Companion mode: Failed to start listening: ") + errorText(e));
        // The error is always logged, but shown only while this call still runs.
        if (!ended())
            showSnack(QStringLiteral("启动录音失败: ") + errorText(e), platform::MessageHost::kDefaultDurationMs);
    }
    if (ended())
        co_return;
    HapticHelper(container()).mediumImpact();
    refreshNow();
}

void VentingScreen::onTtsState(const QString &event)
{
    // TTS events count only in a call, which is why the flows that end one restore the volume
    // themselves.
    if (phase_ != Phase::Call)
        return;
    if (event == QLatin1String("start")) {
        // A second "start" without a "stop" between them first puts the old volume back; otherwise
        // the lowered one could be taken for the original.
        restoreBackgroundAudioAfterTts();
        duckBackgroundAudioForTts();
        debugLog(QStringLiteral("[TTS] Started"));
    } else if (event == QLatin1String("stop")) {
        restoreBackgroundAudioAfterTts();
        // A short pause after the speech before listening starts again; the callee checks whether
        // the call and the microphone are still on.
        lifetime().singleShot(200, [this] { restartAutoListeningIfNeeded(); });
    }
}

void VentingScreen::duckBackgroundAudioForTts()
{
    // duckedFocusVolume_ is both the saved volume and the mark that ducking is in force, so a
    // volume is saved only once until it is restored.
    if (duckedFocusVolume_)
        return;
    try {
        auto audio = read(focusAudioServiceProvider);
        const double volume = audio->volume();
        duckedFocusVolume_ = volume;
        audio->setVolume(std::clamp(volume * kDuckFactor, 0.0, 1.0));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("[TTS Duck] Failed to duck focus audio: ") + errorText(e));
        // After a failure nothing counts as ducked, so a later restore leaves the volume alone.
        duckedFocusVolume_.reset();
    }
}

void VentingScreen::restoreBackgroundAudioAfterTts()
{
    if (!duckedFocusVolume_)
        return;
    const double volume = *duckedFocusVolume_;
    // Cleared before the volume is written, so an error cannot leave the ducked mark behind. A
    // user's change of volume during the speech is overwritten by the saved value.
    duckedFocusVolume_.reset();
    try {
        read(focusAudioServiceProvider)->setVolume(volume);
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("[TTS Duck] Failed to restore focus audio: ") + errorText(e));
    }
}

QFuture<void> VentingScreen::restartAutoListeningIfNeeded()
{
    if (phase_ != Phase::Call || !isMicOn_)
        co_return;
    auto voice = voiceService_;
    // One attempt to bring the link back, with 200 ms to settle. The state is then read again, and
    // without Ready listening is not started.
    if (voice->currentState() != VoiceState::Ready) {
        co_await co::on(voice->connect(), ctx());
        co_await co::wait(200, ctx());
        if (!shown())
            co_return;
    }
    if (voice->currentState() == VoiceState::Ready)
        co_await co::on(voice->startListening(QStringLiteral("auto")), ctx());
}

void VentingScreen::hangUp()
{
    // Lets the first press through only: the flow leaves Phase::Call before it first suspends.
    if (phase_ != Phase::Call)
        return;
    hangUpFlow();
}

QFuture<void> VentingScreen::hangUpFlow()
{
    // Listening is stopped while the link is still open, and before the counter moves on.
    if (isMicOn_)
        toggleMic();
    ++calls_;
    // The link closes because the user hung up: no silent reconnection for it.
    phase_ = Phase::HangingUp;
    auto voice = voiceService_;
    voice->disconnect();
    // The assistant may have been speaking: its "stop" will not be heard in hold to speak.
    restoreBackgroundAudioAfterTts();
    try {
        // A failure to stop is only logged, so the hang-up still reaches its end and the page does
        // not stay in HangingUp.
        co_await co::on(AudioUtil::stopRecording(), ctx());
        debugLog(QStringLiteral("Hang up: AudioUtil recording stopped"));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Hang up: Error stopping AudioUtil: ") + errorText(e));
    }
    co_await co::wait(100, ctx());
    if (!shown())
        co_return;
    // startCall disposed of the earlier recorder, so hold to speak needs a new one before the
    // phase returns to Idle.
    recorder_ = AudioUtil::makeRecorder();
    phase_ = Phase::Idle;
    isConnected_ = false;
    isMicOn_ = false;
    aiReply_.clear();
    setRecordingFlag(false);
    HapticHelper(container()).heavyImpact();
    refreshNow();
    // Opens the link again for the next hold, now with the mode that fits the phase just set.
    preConnect();
}

// ---- leaving ------------------------------------------------------------------------------------

void VentingScreen::routeClosed() { left(); }

void VentingScreen::left()
{
    // Both the closing route and the destructor come here; the phase makes the second call do
    // nothing.
    if (phase_ == Phase::Gone)
        return;
    // Before anything else: every flow and reaction from here on finds the page gone.
    const bool accepted = phase_ == Phase::Letter;
    phase_ = Phase::Gone;
    // Ends a recognition that is still awaited, with no text, so its flow does not wait for a
    // result that cannot come.
    settleRecognition({});
    // The flags first: the checks the root shell runs after a closed route find the user free.
    container().set(isBusyUIProvider, false);
    setRecordingFlag(false);
    recordingTimer_.stop();
    disposeRecorder(QStringLiteral("Releasing the recorder failed: "));
    liquidController_->stop();
    introController_->stop();
    transcriptController_->stop();
    acceptEntrance_->stop();
    // After the phase is Gone, so the Disconnected event this may cause does not start a
    // reconnection.
    if (voiceService_)
        voiceService_->disconnect();
    // onTtsState ignores events from now on, so a volume lowered for speech has to be put back
    // here.
    restoreBackgroundAudioAfterTts();
    if (!accepted)
        discardRecording(); // kept only by an accepted record
    // What belongs to this page goes with it: its dialog and its bars, shown or queued.
    if (activationDialog_) {
        QWidget *dialog = activationDialog_;
        // Cleared before the route is popped, because popping can finish the dialog's future,
        // whose callback looks at this pointer.
        activationDialog_ = nullptr;
        // The navigator may already be destroyed; the guarded pointer is then null and the cast
        // yields null too.
        if (auto *nav = qobject_cast<platform::Navigator *>(nav_.data()))
            nav->popRoute(dialog);
    }
    // Releasing the owner also makes showSnack and showReconnectBar return early, so a late flow
    // cannot put up a new bar.
    barsOwner_.reset();
}

} // namespace vorlo
