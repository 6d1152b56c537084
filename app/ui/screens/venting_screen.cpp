/*
 * Runs a page where the user speaks or types and gets an analysed answer, or talks live with a
 * voice service. In hold to speak, a press records into memory, the release encodes and sends the
 * chunks, the recognised text returns through a stream into transcript_, and the analysis turns it
 * into the text of the result card. In a call the service takes over the microphone. Handlers
 * change plain members and then call refreshNow, and refresh derives the widgets from them.
 * Coroutines test mounted_ after their waits, because left() clears it and releases the recorder,
 * the connection and the flags once.
 */
#include "app/ui/screens/venting_screen.h"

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
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/venting_palette.h"
#include "app/ui/widgets/activation_dialog.h"
#include "app/ui/widgets/encouragement_view.h"
#include "app/ui/widgets/responsive_center.h"
#include "app/ui/widgets/typewriter_text.h"
#include "app/ui/widgets/venting_visuals.h"
#include "app/utils/haptic_helper.h"
#include "platform/accessibility.h"
#include "platform/build_config.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/message_host.h"
#include "platform/safe_area.h"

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

using platform::debugLog;

namespace {

// Also serves as a marker. sendRecording compares the transcript with it so as not to analyse it,
// and its wording makes isFailureText true, which brings up the card with the button to record
// again.
const QString kLinkFailure = QStringLiteral("连接失败，请重试");
const QString kNeedMic = QStringLiteral("需要麦克风权限才能使用陪伴模式");

// Multiplies the opacity the colour already has: a colour at 0.5 faded by 0.4 ends at 0.2.
QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0) * c.alphaF()));
    return c;
}

QString what(const std::exception &e) { return platform::errorText(e); }

// The result card's panel: a faint white fill on dark, white with a soft shadow on light.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDarkAt(this);
        // The margins leave room for the shadow. Its largest outline reaches 5 pixels to the
        // sides, 1 above and 9 below the card.
        const QRectF box = QRectF(rect()).adjusted(8, 4, -8, -12);
        // Five translucent outlines stacked on each other imitate a blur: next to the card they
        // all overlap, and the outermost lies alone. The 4 pixel shift makes the shadow fall
        // downwards.
        if (!dark)
            for (int i = 5; i >= 1; --i) {
                QPainterPath shadow;
                shadow.addRoundedRect(box.adjusted(-i, -i + 4, i, i + 4), 24 + i, 24 + i);
                p.fillPath(shadow, AppTheme::fade255(AppTheme::lightTheme().shade, 5));
            }
        QPainterPath card;
        card.addRoundedRect(box, 24, 24);
        p.fillPath(card, dark ? AppTheme::fade255(AppTheme::of(dark).ink, 13) : AppTheme::of(dark).card);
        if (dark) {
            p.setPen(QPen(AppTheme::fade255(AppTheme::darkTheme().ink, 20), 1));
            p.drawPath(card);
        }
    }
};

// The quotation mark between two short lines that fade towards the edges.
class QuoteMark : public QWidget {
public:
    explicit QuoteMark(QWidget *parent) : QWidget(parent) { setFixedHeight(28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        const QColor faint = alpha(VentingPalette::get().blue, 0.4);
        for (int side : {-1, 1}) {
            // Runs outwards on both sides, from 20 to 60 pixels from the centre, so each line is
            // strongest next to the quotation mark.
            QLinearGradient g(c + QPointF(side * 20, 0), c + QPointF(side * 60, 0));
            g.setColorAt(0, alpha(VentingPalette::get().blue, 0.3));
            g.setColorAt(1, alpha(VentingPalette::get().blue, 0));
            // The gradient changes direction with the side but the rectangle is given by its left
            // edge, hence -60 on the left and +20 on the right.
            p.fillRect(QRectF(side < 0 ? c.x() - 60 : c.x() + 20, c.y() - 0.5, 40, 1), g);
        }
        AppIcons::paint(p, AppIcon::FormatQuote, QRectF(c.x() - 12, c.y() - 12, 24, 24), faint);
    }
};

// The accept button: a glowing white pill with bold text, entering over 600 ms (fade and a
// 20 px rise).
class GlowPill : public QPushButton {
public:
    explicit GlowPill(QWidget *parent) : QPushButton(parent) { setCursor(Qt::PointingHandCursor); }
    // Progress of the entrance, 0..1, written by the screen's animation. It starts at 1 so that a
    // pill which is not animated is fully visible.
    double entrance = 1.0;
    // The style sheet's button metrics do not apply: the pill paints itself.
    QSize sizeHint() const override { return {240, 72}; }
    QSize minimumSizeHint() const override { return {120, 72}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(entrance);
        // At 0.25 the pill still sits 15 pixels below its final place.
        p.translate(0, (1 - entrance) * 20);
        QFont f = AppTheme::font(16, QFont::Bold);
        const double w = QFontMetricsF(f).horizontalAdvance(text()) + 64;
        // The text plus 32 pixels at either end, but at least 12 pixels stay free on each side,
        // which is as far as the widest glow outline reaches.
        QRectF pill(0, 0, std::min(w, double(width() - 24)), 52);
        pill.moveCenter(QPointF(width() / 2.0, 30));
        for (int i = 8; i >= 1; --i) {
            QPainterPath glow;
            glow.addRoundedRect(pill.adjusted(-i * 1.5, -i * 1.5, i * 1.5, i * 1.5), 26 + i * 1.5, 26 + i * 1.5);
            // One of these two fills has opacity 0, depending on the theme: the glow is light on
            // dark pages and blue on light ones.
            p.fillPath(glow, AppTheme::fade255(AppTheme::darkTheme().ink, AppTheme::isDarkAt(this) ? 10 : 0));
            p.fillPath(glow, AppTheme::fade255(VentingPalette::get().blue, AppTheme::isDarkAt(this) ? 0 : 5));
        }
        QPainterPath path;
        path.addRoundedRect(pill, 26, 26);
        p.fillPath(path, AppTheme::of(this).lightPanel);
        if (!AppTheme::isDarkAt(this)) {
            p.setPen(QPen(AppTheme::fade255(AppTheme::lightTheme().shade, 20), 1));
            p.drawPath(path);
        }
        if (hasFocus()) {
            p.setPen(QPen(alpha(VentingPalette::get().blue, 0.7), 1.5, Qt::DotLine));
            p.drawPath(path);
        }
        p.setFont(f);
        p.setPen(VentingPalette::get().text);
        p.drawText(pill, Qt::AlignCenter, text());
    }
};

} // namespace

// ---- start ------------------------------------------------------------------------------------

VentingScreen::VentingScreen(platform::ProviderContainer &container, VentingMode initialMode, QWidget *parent)
    : Screen(container, QStringLiteral("Venting"), parent), initialMode_(initialMode), currentMode_(initialMode)
{
    // The order of the steps matters: the widgets must exist before the animations and streams are
    // connected, since their handlers use them.
    setObjectName(QStringLiteral("ventingScreen"));
    // 1. Mode, recorder, facade.
    recorder_ = AudioUtil::makeRecorder();
    voiceService_ = read(voiceAIServiceProvider);
    // 2. The animations.
    liquidController_ = new QVariantAnimation(this);
    liquidController_->setStartValue(0.0);
    liquidController_->setEndValue(1.0);
    liquidController_->setDuration(4000);
    // Repeats without end; its value is the phase that moves the orb, the background and the dots
    // of the thinking text.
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
    buildWidgets();
    // Runs on each animation step. It changes only the phase and the opacity and takes the rest
    // from the orb's present look, so it leaves alone what refresh and onChunk have set.
    auto frame = [this] {
        const double phase = liquidController_->currentValue().toDouble();
        background_->setLook(AppTheme::isDarkAt(this), phase);
        LiquidOrb::Look look = orb_->look();
        look.phase = phase;
        look.opacity = introController_->currentValue().toDouble();
        orb_->setLook(look);
        if (thinkingLabel_->isVisible())
            thinkingLabel_->setText(t(QStringLiteral("thinking")) + QString(int(phase * 3) % 4, QLatin1Char('.')));
    };
    connect(liquidController_, &QVariantAnimation::valueChanged, this, frame);
    connect(introController_, &QVariantAnimation::valueChanged, this, frame);
    // Passes the animation's value to the card's opacity effect, fading the whole card with
    // everything in it.
    connect(transcriptController_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (auto *fx = qobject_cast<QGraphicsOpacityEffect *>(card_->graphicsEffect()))
            fx->setOpacity(v.toDouble());
    });
    connect(acceptEntrance_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        static_cast<GlowPill *>(acceptButton_)->entrance = v.toDouble();
        acceptButton_->update();
    });
    // Without animations the intro jumps to its end, because an orb left at the start value would
    // have opacity 0 and stay invisible.
    if (platform::Navigator::animationsEnabled()) {
        liquidController_->start();
        introController_->start();
    } else {
        introController_->setCurrentTime(800);
    }
    transcriptController_->setCurrentTime(0);

    // 3. The facade's streams.
    lifetime().hold(voiceService_->stateStream().listen([this](const VoiceState &s) { onState(s); }));
    // Collects the service's reply text. It is shown in a call only; refresh leaves it out in hold
    // to speak.
    lifetime().hold(voiceService_->textStream().listen([this](const QString &text) {
        if (!mounted_)
            return;
        aiReply_ = text;
        refreshNow();
    }));
    // Recognised speech arrives here and not as the result of sending: sendRecording waits for
    // onStt to change transcript_.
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

// Closing the route normally runs left() first. It does its work once, so calling it again here is
// harmless and covers a page destroyed without a route close.
VentingScreen::~VentingScreen() { left(); }

void VentingScreen::afterFirstFrame()
{
    if (!mounted_)
        return;
    // Kept for left(), which needs the navigator to take down an open activation dialog.
    nav_ = platform::Navigator::of(this);
    auto *nav = qobject_cast<platform::Navigator *>(nav_.data());
    if (routeIsClosed() || (nav && !nav->routeOf(this))) { // gone before its first frame
        left();
        return;
    }
    // Set only once the page is known to be on a route; left() sets it back.
    container().set(isBusyUIProvider, true);
}

QString VentingScreen::language() const { return container().read(localeProvider); }
QString VentingScreen::t(const QString &key) const { return AppStrings::get(key, language()); }

// Writes the shared flag only when it changes, so callers may set it on all their exit paths
// without checking first.
void VentingScreen::setRecordingFlag(bool on)
{
    if (container().read(isRecordingProvider) != on)
        container().set(isRecordingProvider, on);
}

// Shows the result card (true) or hides it (false). As the animation is stopped first, a fade runs
// its full course from 0 or from 1 and does not continue from the present opacity.
void VentingScreen::runTranscriptFade(bool forward)
{
    transcriptController_->stop();
    if (!platform::Navigator::animationsEnabled()) {
        // With animations off the end state is set directly. The effect is written as well, since
        // moving to a time with an unchanged value need not report a change.
        transcriptController_->setCurrentTime(forward ? 500 : 0);
        if (auto *fx = qobject_cast<QGraphicsOpacityEffect *>(card_->graphicsEffect()))
            fx->setOpacity(forward ? 1.0 : 0.0);
        return;
    }
    transcriptController_->setDirection(forward ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    transcriptController_->start();
}

// Freezes both animations at given points. A liquid phase of 1.25 wraps to 0.25, which is 1000 ms
// of the 4000; an intro of 0.5 is 400 ms of the 800.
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
    // Tells the service before connecting whether it is to recognise speech only. hangUpFlow
    // therefore sets the mode back before it calls this method.
    voice->setSttOnlyMode(currentMode_ == VentingMode::VoiceInput);
    co_await co::on(voice->connect(), ctx());
    if (mounted_ && voice->currentState() == VoiceState::Ready)
        debugLog(QStringLiteral("Pre-connection successful, ready for recording"));
}

// ---- stream reactions ---------------------------------------------------------------------

void VentingScreen::onState(VoiceState state)
{
    if (!mounted_)
        return;
    // States not listed here, such as Idle and Error, count as not connected.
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
    // True while a sent recording still waits for its text. The placeholder in transcript_ is what
    // marks that wait.
    const bool waitingForText = currentMode_ == VentingMode::VoiceInput && showTranscript_
        && transcript_ == t(QStringLiteral("identifying"));
    // A lost link is reported only when the user is waiting for something, so a finished result on
    // the card is not overwritten. Replacing the placeholder also ends the polling in
    // sendRecording, which then skips the analysis.
    if ((state == VoiceState::Idle || state == VoiceState::Error) && (isRecording_ || waitingForText)) {
        transcript_ = kLinkFailure;
        showTranscript_ = true;
        runTranscriptFade(true);
    }
    refreshNow();
}

void VentingScreen::onStt(const QString &text)
{
    if (!mounted_)
        return;
    // The length only: what the user said stays out of the log.
    debugLog(QStringLiteral("STT result received in UI: %1 characters").arg(text.size()));
    // An empty result leaves the placeholder in place, so sendRecording goes on waiting for a real
    // one.
    if (text.isEmpty())
        return;
    // This assignment ends the wait in sendRecording. Until the aphorisms arrive, centre() keeps
    // the thinking orb on screen for the recognised text.
    transcript_ = text;
    if (currentMode_ == VentingMode::VoiceInput) {
        showTranscript_ = true;
        runTranscriptFade(true);
    }
    refreshNow();
}

void VentingScreen::onActivation(const XiaozhiActivationResult &result)
{
    // Only a device that is not activated needs the dialog; a positive result is handled in
    // checkActivation.
    if (!mounted_ || result.isActivated)
        return;
    showActivationDialog(result.code, result.message);
}

void VentingScreen::onEvent(const XiaozhiEvent &event)
{
    if (!mounted_)
        return;
    if (event.type == XiaozhiEventType::Connected) {
        // A successful connection ends the series, so the next loss has its full number of
        // attempts again.
        reconnectAttempts_ = 0;
        if (isReconnecting_) {
            isReconnecting_ = false;
            // Brings the microphone back after a silent reconnection during a call. The test on
            // isMicOn_ matters because toggleMic would switch a running microphone off.
            if (currentMode_ == VentingMode::Realtime && !isMicOn_)
                toggleMic();
        }
        return;
    }
    if (event.type != XiaozhiEventType::Disconnected)
        return;
    // A lost connection is repaired silently only while something depends on it: a call, a
    // recording or an analysis.
    const bool needed = currentMode_ == VentingMode::Realtime || isRecording_ || isAnalyzing_;
    if (needed && reconnectAttempts_ < kMaxReconnectAttempts) {
        isReconnecting_ = true;
        ++reconnectAttempts_;
        debugLog(
            QStringLiteral("[Silent Reconnect] Attempt %1/%2...").arg(reconnectAttempts_).arg(kMaxReconnectAttempts));
        auto voice = voiceService_;
        // The outcome is not looked at here. It comes back as an event: Connected clears the
        // count, and another Disconnected uses up the next attempt.
        platform::Timers::singleShot(kReconnectDelayMs, ctx(), [this, voice] {
            if (mounted_)
                voice->connect();
        });
        return;
    }
    // Out of attempts: the user gets a bar with a retry button, and a recording in progress is
    // thrown away. The count returns to 0 so that a later loss starts a new series.
    if (reconnectAttempts_ >= kMaxReconnectAttempts) {
        debugLog(QStringLiteral("Max reconnection attempts reached."));
        isReconnecting_ = false;
        showReconnectBar();
        if (isRecording_)
            stopVoiceInputRecording(true);
        reconnectAttempts_ = 0;
        refreshNow();
    }
}

void VentingScreen::showSnack(const QString &text, int durationMs, const QColor &background)
{
    platform::SnackBarOptions o;
    o.background = background;
    platform::rootScaffoldMessengerKey.showSnackBar(text, durationMs, o);
}

void VentingScreen::showReconnectBar()
{
    platform::SnackBarOptions o;
    o.actionLabel = QStringLiteral("重试");
    // The bar belongs to the root messenger and not to this page, so its action may run after the
    // page is gone.
    QPointer<VentingScreen> self(this);
    o.onAction = [self] {
        if (!self || !self->mounted_)
            return;
        // A retry by hand starts a fresh series of silent attempts.
        self->reconnectAttempts_ = 0;
        self->voiceService_->connect();
    };
    platform::rootScaffoldMessengerKey.showSnackBar(QStringLiteral("网络连接不稳定，请检查重试"),
                                                    platform::MessageHost::kPersistent, o);
}

// ---- activation -------------------------------------------------------------------------

QFuture<void> VentingScreen::checkActivation()
{
    auto voice = voiceService_;
    // Asks the service whether the device is activated. If not, the dialog comes up again, which
    // lets the user repeat the check as often as needed.
    const XiaozhiActivationResult result = co_await co::on(voice->checkOtaActivation(), ctx());
    if (!mounted_)
        co_return;
    if (!result.isActivated) {
        showActivationDialog(result.code, result.message);
        co_return;
    }
    isConnected_ = true;
    // In a call the microphone goes on half a second later, unless something else has turned it on
    // in the meantime.
    if (currentMode_ == VentingMode::Realtime)
        platform::Timers::singleShot(500, ctx(), [this] {
            if (mounted_ && !isMicOn_)
                toggleMic();
        });
    HapticHelper(container()).success();
    showSnack(QStringLiteral("激活成功！"), 2000, AppTheme::of(false).success);
    refreshNow();
}

QFuture<void> VentingScreen::resetAndRecheck()
{
    auto voice = voiceService_;
    co_await co::on(voice->resetDevice(), ctx());
    if (!mounted_)
        co_return;
    // The check runs only after the reset has finished, so its answer, and a code it may bring,
    // belong to the state after the reset.
    co_await co::on(checkActivation(), ctx());
}

void VentingScreen::showActivationDialog(const QString &code, const std::optional<QString> &message)
{
    // One at a time: a re-check that still finds the device inactive reports it twice (its
    // own result and the facade's activation stream).
    if (activationDialog_ || !mounted_)
        return;
    // Without a navigator there is nowhere to show the dialog, and activationDialog_ stays empty
    // so that a later attempt can succeed.
    platform::Navigator *nav = navigator();
    if (!nav)
        return;
    // The dialog is gone before its action runs, so a re-check may show the next one.
    QPointer<VentingScreen> self(this);
    // Wraps the action of a button: it does nothing once the page is gone, and it clears
    // activationDialog_ before the step, because the guard at the top would otherwise refuse the
    // next dialog.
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
    // The service's own message is preferred; the configured site is the fallback when there is
    // none.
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
    // Covers a dialog that closes without one of its actions. The comparison is needed because an
    // action may already have opened the next dialog, whose pointer must not be cleared.
    lifetime().whenFinished(
        nav->showDialog(dialog, ActivationDialog::options(QStringLiteral("ventingActivation"), false)),
        [this, dialog](const QFuture<std::any> &) {
            if (activationDialog_ == dialog)
                activationDialog_ = nullptr;
        });
}

// ---- hold to speak ------------------------------------------------------------------------------

void VentingScreen::pointerDown(QPointF globalPos)
{
    // A second press while recording is ignored, and so is a press during a call, where the
    // microphone is switched with toggleMic.
    if (!mounted_ || isRecording_ || currentMode_ != VentingMode::VoiceInput)
        return;
    // An earlier text is still marked as shown: the service is told to drop what it is doing and
    // the text is faded out before the new recording starts.
    if (showTranscript_) {
        voiceService_->abort();
        showTranscript_ = false;
        transcript_.clear();
        runTranscriptFade(false);
    }
    // The drag is measured from this point, so it has to be set before moves arrive.
    pressPosition_ = globalPos;
    startVoiceInputRecording();
}

void VentingScreen::pointerMove(QPointF globalPos)
{
    if (!isRecording_)
        return;
    // Screen coordinates grow downwards: a negative offset is a drag up, which cancels, and a
    // positive one is a drag down, which switches to typing. The two flags cannot both be true.
    dragOffset_ = std::clamp(globalPos.y() - pressPosition_.y(), -kDragLimit, kDragLimit);
    willCancel_ = dragOffset_ < -kDragThreshold;
    willSwitchToText_ = dragOffset_ > kDragThreshold;
    refreshNow();
}

void VentingScreen::pointerUp()
{
    if (!mounted_)
        return;
    // Switching to typing discards the recording, hence the cancel argument.
    if (willSwitchToText_) {
        stopVoiceInputRecording(true);
        HapticHelper(container()).mediumImpact();
        isTextInputMode_ = true;
        willSwitchToText_ = false;
        dragOffset_ = 0;
        refreshNow();
        // Comes after refreshNow, which makes the typing bar visible, so the field can take the
        // focus.
        textField_->setFocus();
        return;
    }
    // Sends the recording, or throws it away if the drag had gone past the cancel threshold at the
    // time of release.
    stopVoiceInputRecording(willCancel_);
    dragOffset_ = 0;
    willSwitchToText_ = false;
    refreshNow();
}

QFuture<void> VentingScreen::startVoiceInputRecording()
{
    debugLog(QStringLiteral("Starting voice input recording..."));
    HapticHelper(container()).mediumImpact();
    // Interrupts whatever the service is still doing, so that its output does not run into the new
    // recording.
    voiceService_->abort(QStringLiteral("wake_word_detected"));
    recordedChunks_.clear();
    chunkCount_ = 0;
    // Set before the permission is asked. The page shows the recording at once, and a release
    // during the question finds a recording to end.
    isRecording_ = true;
    willCancel_ = false;
    transcript_.clear();
    showTranscript_ = false;
    aphorisms_.clear();
    recordingSeconds_ = 0;
    setRecordingFlag(true);
    runTranscriptFade(false);
    // Counts whole seconds for the display only; the length of the audio sent comes from the
    // chunks.
    recordingTimer_.start(1000, ctx(), [this] {
        if (!mounted_)
            return;
        ++recordingSeconds_;
        refreshNow();
    });
    // A number for this recording. Stopping raises it too: if this start took 5 and a quick
    // release made it 6, the comparison after the permission question fails and the microphone
    // stays off.
    const quint64 generation = ++recordingGeneration_;
    refreshNow();
    if (!recorder_)
        recorder_ = AudioUtil::makeRecorder();
    const bool granted = co_await co::on(AudioUtil::requestMicrophonePermission(), ctx());
    debugLog(QStringLiteral("Microphone permission: ") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
    if (!mounted_)
        co_return;
    // Released (or cancelled) while the permission was being asked: the microphone stays off.
    if (generation != recordingGeneration_ || !isRecording_) {
        debugLog(QStringLiteral("Recording ended before the microphone started; not starting it"));
        co_return;
    }
    // A refusal undoes what was set above, in particular the shared recording flag.
    if (!granted) {
        debugLog(QStringLiteral("No microphone permission!"));
        recordingTimer_.stop();
        isRecording_ = false;
        setRecordingFlag(false);
        refreshNow();
        co_return;
    }
    // Checked a second time because starting a call during the permission question releases the
    // recorder.
    if (!recorder_)
        recorder_ = AudioUtil::makeRecorder();
    try {
        PcmRecordConfig config;
        config.echoCancel = true;
        config.noiseSuppress = true;
        config.autoGain = false;
        const platform::Stream<QByteArray> chunks = recorder_->startStream(config);
        debugLog(QStringLiteral("Audio stream started"));
        // Chunks go to onChunk until the subscription is cancelled. An error in the stream is
        // logged and does not end the recording by itself.
        recordingSubscription_ = chunks.listen([this](const QByteArray &chunk) { onChunk(chunk); },
                                               [](const std::string &error) {
                                                   debugLog(QStringLiteral("Audio stream error: ")
                                                            + QString::fromStdString(error));
                                               });
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Failed to start audio stream: ") + what(e));
    }
}

void VentingScreen::onChunk(const QByteArray &chunk)
{
    ++chunkCount_;
    // One line in ten chunks keeps the log readable.
    if (chunkCount_ % 10 == 0)
        debugLog(QStringLiteral("Recording: received chunk #%1, %2 bytes").arg(chunkCount_).arg(chunk.size()));
    if (!chunk.isEmpty() && mounted_) {
        const double b = double(static_cast<unsigned char>(chunk.at(0)));
        // Smooths the level so that the orb does not jump: with a steady input of 1 it goes 0.3,
        // 0.51, 0.657 and on towards 1.
        audioLevel_ = 0.7 * audioLevel_ + 0.3 * std::min(1.0, b / 128.0);
        // Updates the orb alone. A full refresh for each chunk would rebuild texts and icons many
        // times over.
        LiquidOrb::Look look = orb_->look();
        look.audioLevel = audioLevel_;
        orb_->setLook(look);
    }
    // The audio is kept in memory and sent after the release; the same chunks are later written to
    // the journal file.
    recordedChunks_.append(chunk);
}

QFuture<void> VentingScreen::stopVoiceInputRecording(bool cancel)
{
    recordingTimer_.stop();
    // Makes a start that is still waiting for permission give up, and marks this stop as the
    // latest action.
    const quint64 generation = ++recordingGeneration_;
    // A normal release leaves the recorder running a little longer, so the last words still reach
    // the buffer. A cancelled recording needs no such wait.
    if (!cancel) {
        co_await co::wait(kStopSettleMs, ctx());
        if (!mounted_)
            co_return;
        if (generation != recordingGeneration_)
            co_return; // a new recording began meanwhile; it owns the state now
    }
    // Cancelled before the recorder stops, so nothing is added to the buffer while it is being
    // taken over.
    recordingSubscription_.cancel();
    try {
        if (recorder_ && recorder_->isRecording())
            recorder_->stop();
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Stopping the recorder failed: ") + what(e));
    }
    // Moves the chunks out and leaves an empty list behind: a new recording can begin while these
    // are still being sent.
    const QList<QByteArray> chunks = std::exchange(recordedChunks_, {});
    debugLog(QStringLiteral("Stopped recording: %1 audio chunks captured").arg(chunks.size()));
    isRecording_ = false;
    willCancel_ = false;
    dragOffset_ = 0;
    recordingSeconds_ = 0;
    audioLevel_ = 0;
    // Nothing to send: the page returns to its idle state and the heavier vibration tells the user
    // that the recording is gone.
    if (cancel || chunks.isEmpty()) {
        HapticHelper(container()).heavyImpact();
        transcript_.clear();
        setRecordingFlag(false);
        refreshNow();
        co_return;
    }
    HapticHelper(container()).success();
    // More than a text: this placeholder makes centre() show the thinking orb, tells onState that
    // an answer is awaited and keeps sendRecording polling.
    transcript_ = t(QStringLiteral("identifying"));
    showTranscript_ = true;
    runTranscriptFade(true);
    setRecordingFlag(false);
    refreshNow();
    co_await co::on(sendRecording(chunks), ctx());
}

QFuture<void> VentingScreen::sendRecording(QList<QByteArray> chunks)
{
    auto voice = voiceService_;
    try {
        // The connection made when the page opened is used if it still stands, which saves the
        // wait below.
        if (voice->isConnected()) {
            debugLog(QStringLiteral("Using existing connection"));
        } else {
            debugLog(QStringLiteral("Connecting to send audio..."));
            co_await co::on(voice->connect(), ctx());
            // connect() may return before the link is up, so its state is polled for at most
            // kConnectPolls × kPollMs.
            for (int i = 0; mounted_ && i < kConnectPolls && !voice->isConnected(); ++i)
                co_await co::wait(kPollMs, ctx());
            if (!mounted_)
                co_return;
            if (!voice->isConnected()) {
                debugLog(QStringLiteral("Failed to connect for sending audio"));
                transcript_ = t(QStringLiteral("connection_failed"));
                showTranscript_ = true;
                refreshNow();
                co_return;
            }
        }
        // The service has to be listening before the first packet is sent. In the manual mode used
        // here, stopListening marks the end of the speech.
        co_await co::on(voice->startListening(QStringLiteral("manual"), true), ctx());
        if (!mounted_)
            co_return;
        debugLog(QStringLiteral("Started listening, sending %1 audio chunks...").arg(chunks.size()));
        // Whole 60 ms frames across the chunks; nothing left over from an earlier recording.
        AudioUtil::discardPendingEncoding();
        // The chunks are encoded and sent in the order they were recorded. The flag is true for
        // the last one alone, so with three chunks the encoder gets false, false, true.
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            const QList<QByteArray> packets = co_await co::on(
                AudioUtil::encodeToOpus(chunks.at(i), i + 1 == chunks.size()), ctx());
            for (const QByteArray &packet : packets)
                voice->sendBinaryMessage(packet);
        }
        debugLog(QStringLiteral("All audio sent, stopping listening..."));
        // Comes after the last packet, or the end of the speech would be cut off.
        voice->stopListening();
        const QString placeholder = t(QStringLiteral("identifying"));
        // Waits for onStt to bring the text or for onState to report a lost link. Both do it by
        // changing transcript_, and the number of rounds is limited in case neither happens.
        for (int i = 0; mounted_ && i < kRecognitionPolls && (transcript_.isEmpty() || transcript_ == placeholder); ++i)
            co_await co::wait(kPollMs, ctx());
        if (!mounted_)
            co_return;
        // Three outcomes: real text is analysed, an empty transcript or a leftover placeholder
        // becomes the message that no voice was found, and a link failure stays as onState wrote
        // it.
        if (!transcript_.isEmpty() && transcript_ != placeholder && transcript_ != kLinkFailure) {
            isAnalyzing_ = true;
            showTranscript_ = true;
            refreshNow();
            // The transcript is passed as a copy, because the analysis overwrites transcript_ with
            // a progress text.
            co_await co::on(autoAnalyzeAndFinish(transcript_, chunks), ctx());
        } else if (transcript_ != kLinkFailure) {
            transcript_ = t(QStringLiteral("no_voice_detected"));
            showTranscript_ = true;
            refreshNow();
        }
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error sending audio: ") + what(e));
        if (mounted_) {
            transcript_ = t(QStringLiteral("send_failed")) + QStringLiteral(": ") + what(e);
            showTranscript_ = true;
            refreshNow();
        }
    }
}

QByteArray VentingScreen::wavFile(const QByteArray &pcm)
{
    // writeRecording expects the result to be exactly 44 bytes longer than the samples.
    return AudioUtil::buildWavHeader(quint32(pcm.size())) + pcm;
}

// Returns the path of the new file, or nothing with the reason in *error, so the caller must pass
// a valid pointer.
std::optional<QString> VentingScreen::writeRecording(const QList<QByteArray> &chunks, QString *error)
{
    QByteArray pcm;
    for (const QByteArray &c : chunks)
        pcm += c;
    if (pcm.isEmpty()) {
        *error = QStringLiteral("no audio");
        return std::nullopt;
    }
    // The size field of a WAV file has 32 bits and also counts 36 bytes of header, so the samples
    // may take up at most 4294967259 bytes.
    if (quint64(pcm.size()) > quint64(0xFFFFFFFFu) - 36) {
        *error = QStringLiteral("recording too long for a WAV file");
        return std::nullopt;
    }
    const QString folder = read(documentsFolderProvider) + QStringLiteral("/journal_audio");
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create ") + folder;
        return std::nullopt;
    }
    // The time in milliseconds keeps the names of recordings apart.
    const QString path = folder + QStringLiteral("/venting_%1.wav").arg(platform::Clock::now().toMSecsSinceEpoch());
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure at any
    // step leaves no half-written recording under this name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wavFile(pcm)) != pcm.size() + 44 || !file.commit()) {
        *error = file.errorString();
        return std::nullopt;
    }
    return path;
}

QFuture<void> VentingScreen::autoAnalyzeAndFinish(QString analysed, QList<QByteArray> chunks)
{
    debugLog(QStringLiteral("Starting auto analysis..."));
    auto ai = read(aiServiceProvider);
    if (mounted_) {
        // Replaces the user's words with a progress text. The words themselves survive in the
        // parameter and are put back when the answer is there.
        transcript_ = t(QStringLiteral("analyzing_insight"));
        refreshNow();
    }
    // The request is made before the recording is written and awaited after it, so the analysis
    // does not depend on the outcome of the write.
    const QFuture<QString> answer = ai->analyzeVentingContent(analysed);
    // Each analysis carries only its own recording: a failed write leaves none.
    journalAudioPath_.reset();
    if (!chunks.isEmpty()) {
        QString error;
        if (const std::optional<QString> path = writeRecording(chunks, &error)) {
            debugLog(QStringLiteral("Audio saved to: ") + *path);
            journalAudioPath_ = path;
        } else {
            // A recording that cannot be saved does not spoil the answer: the entry is then stored
            // without audio.
            debugLog(QStringLiteral("Audio save failed: ") + error);
        }
    }
    try {
        // A failed request throws here and ends in the handler below, which shows the reason.
        const QString text = co_await co::on(answer, ctx());
        if (!mounted_)
            co_return;
        const auto [aphorisms, encouragement] = splitAnswer(text);
        isAnalyzing_ = false;
        showTranscript_ = true;
        if (aphorisms.trimmed().isEmpty()) {
            // Nothing to show on the card and nothing worth storing.
            debugLog(QStringLiteral("Venting processing error: the answer has no aphorisms"));
            transcript_ = t(QStringLiteral("processing_failed"));
            refreshNow();
            co_return;
        }
        // Text in aphorisms_ is what makes centre() choose the result card and refresh start the
        // typewriter.
        aphorisms_ = aphorisms;
        encouragement_ = encouragement;
        // The user's own words return, because acceptResult stores them in the journal note.
        transcript_ = analysed;
        runTranscriptFade(true);
        HapticHelper(container()).success();
        refreshNow();
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Venting processing error: ") + what(e));
        if (mounted_) {
            // Must be cleared on failure as well: centre() shows the thinking orb for as long as
            // it is set.
            isAnalyzing_ = false;
            transcript_ = t(QStringLiteral("processing_failed")) + QStringLiteral(": ") + what(e);
            showTranscript_ = true;
            refreshNow();
        }
    }
}

void VentingScreen::sendTextMessage()
{
    const QString text = textField_->text().trimmed();
    // Text made up of blanks is not sent, and the field keeps it.
    if (text.isEmpty() || !mounted_)
        return;
    HapticHelper(container()).mediumImpact();
    textField_->clear();
    // Leaves the typing bar, so the page shows the thinking orb while the text is on its way.
    isTextInputMode_ = false;
    transcript_ = text;
    showTranscript_ = true;
    runTranscriptFade(true);
    refreshNow();
    sendTypedText(text);
}

QFuture<void> VentingScreen::sendTypedText(QString text)
{
    auto voice = voiceService_;
    try {
        co_await co::on(voice->sendTextMessage(text), ctx());
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error sending text message: ") + what(e));
        if (mounted_) {
            // Contains one of the words isFailureText looks for, so the result card comes up with
            // this message and the button to record again.
            transcript_ = QStringLiteral("发送失败: ") + what(e);
            refreshNow();
        }
        co_return;
    }
    if (!mounted_)
        co_return;
    // Typed text gets the same answer as spoken text, with no recording.
    isAnalyzing_ = true;
    refreshNow();
    // The empty list means that no audio file is written and the path of an earlier recording is
    // dropped.
    co_await co::on(autoAnalyzeAndFinish(text, {}), ctx());
}

// Takes apart an answer of the form "A|||B|||C": A becomes the aphorisms, B the encouragement, and
// the rest is ignored. Without a separator the whole answer is returned as aphorisms; "|||B" gives
// an empty first part, which the caller treats as a failure.
std::pair<QString, QString> VentingScreen::splitAnswer(const QString &answer)
{
    const QString sep = QStringLiteral("|||");
    const qsizetype first = answer.indexOf(sep);
    if (first < 0)
        return {answer, QString()};
    const QString aphorisms = answer.left(first).trimmed();
    const qsizetype from = first + sep.size();
    const qsizetype second = answer.indexOf(sep, from);
    const QString encouragement = (second < 0 ? answer.mid(from) : answer.mid(from, second - from)).trimmed();
    return {aphorisms, encouragement};
}

// Failure messages share transcript_ with ordinary text and are told apart by these words. A new
// message has to contain one of them, or centre() keeps showing the thinking orb.
bool VentingScreen::isFailureText(const QString &text)
{
    return text.contains(QStringLiteral("失败")) || text.contains(QStringLiteral("重试"))
        || text.contains(QStringLiteral("retry")) || text.contains(QStringLiteral("failed"), Qt::CaseInsensitive);
}

// 5 seconds become 0:05 and 75 become 1:15. Minutes are not turned into hours, so 3600 gives
// 60:00, and a negative duration gives 0:00.
QString VentingScreen::formatDuration(std::chrono::seconds duration)
{
    const qint64 s = std::max<qint64>(0, duration.count());
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// ---- result card ---------------------------------------------------------------------------

VentingScreen::Centre VentingScreen::centre() const
{
    // Tested first, because an analysis takes precedence in both modes.
    if (isAnalyzing_)
        return Centre::ThinkingOrb;
    if (currentMode_ == VentingMode::VoiceInput) {
        if (transcript_ == t(QStringLiteral("identifying")))
            return Centre::ThinkingOrb;
        // Recognised text alone is not yet a result: without aphorisms the orb goes on thinking,
        // unless the text is a failure message.
        if (showTranscript_ && !transcript_.isEmpty())
            return !aphorisms_.isEmpty() || isFailureText(transcript_) ? Centre::ResultCard : Centre::ThinkingOrb;
    }
    return Centre::LiquidOrb;
}

void VentingScreen::acceptResult()
{
    // Guards against a second tap and against accepting before the typewriter has shown the whole
    // text.
    if (!mounted_ || showEncouragement_ || aphorisms_.isEmpty() || !isTypingDone_)
        return;
    HapticHelper(container()).mediumImpact();
    const QDateTime now = platform::Clock::now();
    Task::Options options;
    // The entry is stored as a task that is already done, with start and completion at the same
    // moment.
    options.isCompleted = true;
    options.completedAt = now;
    // Empty for typed text and for a recording that could not be written.
    options.journalAudioPath = journalAudioPath_;
    // The user's words, a blank line, then the aphorisms.
    options.journalNote = transcript_ + QStringLiteral("\n\n") + aphorisms_;
    options.isVenting = true;
    const Task record(QUuid::createUuid().toString(QUuid::WithoutBraces), t(QStringLiteral("venting")), Duration(0),
                      now, {}, options);
    notifier(taskListProvider)->addTask(record);
    showEncouragement_ = true;
    // A child of the page laid over its full area. refresh hides the column beneath it, and
    // layoutOverlays keeps its size in step with the page.
    letter_ = new EncouragementView(container(), encouragement_, AppTheme::isDarkAt(this), this);
    letter_->onTap = [this] { closeScreen(); };
    letter_->setGeometry(rect());
    letter_->show();
    letter_->raise();
    letter_->setFocus();
    refreshNow();
    // The page closes by itself if the user does not tap. If both happen, closing_ turns the
    // second call into nothing.
    platform::Timers::singleShot(kCloseAfterAcceptMs, ctx(), [this] {
        if (mounted_)
            closeScreen();
    });
}

void VentingScreen::rerecord()
{
    if (!mounted_)
        return;
    // Read before aphorisms_ is cleared further down: the vibration and the handling of the buffer
    // depend on it.
    const bool afterResult = !aphorisms_.isEmpty();
    if (afterResult)
        HapticHelper(container()).mediumImpact();
    else
        HapticHelper(container()).selectionClick();
    // Connects ahead of time, so the next recording is less likely to wait when it is sent.
    voiceService_->connect();
    showTranscript_ = false;
    transcript_.clear();
    // Without this the next result would show its accept button at once, and the typewriter's
    // completion would be ignored.
    isTypingDone_ = false;
    isConnected_ = true;
    aphorisms_.clear();
    if (!afterResult)
        recordedChunks_.clear();
    runTranscriptFade(false);
    refreshNow();
}

void VentingScreen::closeScreen()
{
    if (!mounted_ || closing_)
        return;
    // closing_ is set only if the route agreed to close, so a refused attempt can be repeated.
    if (closeRoute())
        closing_ = true;
}

// ---- the call ---------------------------------------------------------------------------------

void VentingScreen::switchMode()
{
    if (!mounted_ || currentMode_ == VentingMode::Realtime)
        return;
    startCall();
}

QFuture<void> VentingScreen::startCall()
{
    // A microphone or a recording left over from before is ended first; the recording is
    // discarded.
    if (isMicOn_)
        toggleMic();
    if (isRecording_)
        stopVoiceInputRecording(true);
    currentMode_ = VentingMode::Realtime;
    showTranscript_ = false;
    transcript_.clear();
    aiReply_.clear();
    isTextInputMode_ = false;
    refreshNow();
    auto voice = voiceService_;
    // A call needs spoken answers, so the recognition-only mode set by preConnect is lifted.
    voice->setSttOnlyMode(false);
    // co_await is not allowed inside a catch block. The error is kept in this string, and the way
    // back to hold to speak is taken after the block.
    QString setUpError;
    try {
        co_await co::on(voice->switchToVoiceCallMode(), ctx());
    } catch (const std::exception &e) {
        setUpError = what(e);
        if (setUpError.isEmpty())
            setUpError = QStringLiteral("?");
    }
    if (!setUpError.isEmpty()) {
        // The call cannot be set up: say so and go back to hold to speak.
        debugLog(QStringLiteral("Companion mode: call set-up failed: ") + setUpError);
        if (!mounted_)
            co_return;
        showSnack(QStringLiteral("启动录音失败: ") + setUpError, platform::MessageHost::kDefaultDurationMs);
        co_await co::on(hangUpFlow(), ctx());
        co_return;
    }
    if (!mounted_)
        co_return;
    // The call's own recorder takes the microphone.
    try {
        // The page's own recorder gives up the microphone before the service opens it.
        co_await co::on(releaseRecorder(), ctx());
    } catch (const std::exception &) {}
    if (!mounted_)
        co_return;
    // Checks first, so a user who has already agreed is not asked again.
    bool granted = co_await co::on(AudioUtil::checkMicrophonePermission(), ctx());
    if (!mounted_)
        co_return;
    if (!granted) {
        debugLog(QStringLiteral("Companion mode: Pre-requesting microphone permission..."));
        granted = co_await co::on(AudioUtil::requestMicrophonePermission(), ctx());
        if (!mounted_)
            co_return;
        // A recorder state from before the permission was granted is cleared.
        if (granted)
            co_await co::on(AudioUtil::resetRecorderState(), ctx());
    }
    if (!mounted_)
        co_return;
    if (granted) {
        voice->connect();
        // Gives the connection time to come up. By then the user may have hung up or pressed the
        // microphone button, so the conditions are tested when the timer fires.
        platform::Timers::singleShot(800, ctx(), [this] {
            if (mounted_ && currentMode_ == VentingMode::Realtime && isConnected_ && !isMicOn_)
                toggleMic();
        });
    } else {
        showSnack(kNeedMic, 4000);
        // Back to hold to speak the whole way: the call mode ends and a recorder returns.
        co_await co::on(hangUpFlow(), ctx());
        if (!mounted_)
            co_return;
    }
    HapticHelper(container()).selectionClick();
}

// Ends the page's recorder and leaves recorder_ empty; startVoiceInputRecording makes a new one
// when it finds none. Errors are logged and not passed on, and the pointer is reset even then.
QFuture<void> VentingScreen::releaseRecorder()
{
    recordingSubscription_.cancel();
    if (recorder_) {
        try {
            if (recorder_->isRecording())
                recorder_->stop();
            recorder_->dispose();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Companion mode: Error cleaning up local recorder: ") + what(e));
        }
        recorder_.reset();
    }
    // Nothing here waits. This statement is what makes the function a coroutine, so callers can
    // await it like the others.
    co_return;
}

void VentingScreen::toggleMic()
{
    if (!mounted_)
        return;
    toggleMicFlow();
}

QFuture<void> VentingScreen::toggleMicFlow()
{
    auto voice = voiceService_;
    // Switching off needs no permission and no waiting, so it is done at once.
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
    if (!mounted_)
        co_return;
    // In a call the permission can still be missing here, for instance when the user takes it away
    // and then presses the button.
    if (!granted) {
        debugLog(QStringLiteral("Companion mode: Requesting microphone permission..."));
        granted = co_await co::on(AudioUtil::requestMicrophonePermission(), ctx());
        debugLog(QStringLiteral("Companion mode: Permission result: ")
                 + (granted ? QStringLiteral("true") : QStringLiteral("false")));
        if (!mounted_)
            co_return;
        if (!granted) {
            debugLog(QStringLiteral("Companion mode: Microphone permission denied"));
            showSnack(kNeedMic, 4000);
            HapticHelper(container()).mediumImpact();
            co_return;
        }
        co_await co::on(AudioUtil::resetRecorderState(), ctx());
        if (!mounted_)
            co_return;
    }
    // The pause of 100 ms after the release gives the system time to free the microphone before
    // the service opens it.
    if (recorder_) {
        co_await co::on(releaseRecorder(), ctx());
        co_await co::wait(100, ctx());
        if (!mounted_)
            co_return;
    }
    try {
        co_await co::on(voice->startListening(QStringLiteral("auto")), ctx());
        if (!mounted_)
            co_return;
        // Set only after listening has really begun, so a failed start leaves the button showing
        // the microphone as off.
        isMicOn_ = true;
        setRecordingFlag(true);
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Companion mode: Failed to start listening: ") + what(e));
        if (mounted_)
            showSnack(QStringLiteral("启动录音失败: ") + what(e), platform::MessageHost::kDefaultDurationMs);
    }
    if (!mounted_)
        co_return;
    // Reached after a failed start as well, so the page is brought up to date in both cases.
    HapticHelper(container()).mediumImpact();
    refreshNow();
}

void VentingScreen::onTtsState(const QString &event)
{
    // In hold to speak the service's voice is not followed, so the background sound keeps its
    // volume there.
    if (!mounted_ || currentMode_ == VentingMode::VoiceInput)
        return;
    if (event == QLatin1String("start")) {
        // If a "stop" was missed, the volume is put back first, so that the value remembered next
        // is the user's own and not a lowered one.
        restoreBackgroundAudioAfterTts();
        duckBackgroundAudioForTts();
        debugLog(QStringLiteral("[TTS] Started"));
    } else if (event == QLatin1String("stop")) {
        restoreBackgroundAudioAfterTts();
        // A short pause after the voice ends, then the microphone listens for the next turn.
        platform::Timers::singleShot(200, ctx(), [this] { restartAutoListeningIfNeeded(); });
    }
}

void VentingScreen::duckBackgroundAudioForTts()
{
    // A value here means the sound is already lowered. Doing it again would remember the lowered
    // volume as the one to return to.
    if (duckedFocusVolume_)
        return;
    try {
        auto audio = read(focusAudioServiceProvider);
        const double volume = audio->volume();
        duckedFocusVolume_ = volume;
        audio->setVolume(std::clamp(volume * kDuckFactor, 0.0, 1.0));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("[TTS Duck] Failed to duck focus audio: ") + what(e));
        // Nothing is to be restored if the volume could not be changed.
        duckedFocusVolume_.reset();
    }
}

// Does nothing unless the sound was lowered, so hanging up and leaving can call it without asking.
// The remembered value is cleared before it is used, so one lowering is undone once.
void VentingScreen::restoreBackgroundAudioAfterTts()
{
    if (!duckedFocusVolume_)
        return;
    const double volume = *duckedFocusVolume_;
    duckedFocusVolume_.reset();
    try {
        read(focusAudioServiceProvider)->setVolume(volume);
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("[TTS Duck] Failed to restore focus audio: ") + what(e));
    }
}

QFuture<void> VentingScreen::restartAutoListeningIfNeeded()
{
    // Between the end of the voice and this call the user may have hung up or switched the
    // microphone off.
    if (!mounted_ || currentMode_ != VentingMode::Realtime || !isMicOn_)
        co_return;
    auto voice = voiceService_;
    // A service that is not ready is connected again and given 200 ms. If it is still not ready
    // afterwards, listening is not restarted here.
    if (voice->currentState() != VoiceState::Ready) {
        co_await co::on(voice->connect(), ctx());
        co_await co::wait(200, ctx());
        if (!mounted_)
            co_return;
    }
    if (voice->currentState() == VoiceState::Ready)
        co_await co::on(voice->startListening(QStringLiteral("auto")), ctx());
}

void VentingScreen::hangUp()
{
    // Guards the user's button. startCall goes straight to hangUpFlow when a call cannot be set
    // up.
    if (!mounted_ || currentMode_ != VentingMode::Realtime)
        return;
    hangUpFlow();
}

QFuture<void> VentingScreen::hangUpFlow()
{
    // Switched off while the service is still connected, so that it can be told to stop listening.
    if (isMicOn_)
        toggleMic();
    auto voice = voiceService_;
    voice->disconnect();
    // The assistant may have been speaking: its "stop" will not be heard in hold to speak.
    restoreBackgroundAudioAfterTts();
    try {
        co_await co::on(AudioUtil::stopRecording(), ctx());
        debugLog(QStringLiteral("Hang up: AudioUtil recording stopped"));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Hang up: Error stopping AudioUtil: ") + what(e));
    }
    co_await co::wait(100, ctx());
    if (!mounted_)
        co_return;
    // startCall released the page's recorder, so hold to speak needs a new one.
    recorder_ = AudioUtil::makeRecorder();
    // Has to come before preConnect, which reads the mode to decide whether the service only
    // recognises speech.
    currentMode_ = VentingMode::VoiceInput;
    isConnected_ = false;
    isMicOn_ = false;
    aiReply_.clear();
    setRecordingFlag(false);
    HapticHelper(container()).heavyImpact();
    refreshNow();
    preConnect();
}

// ---- leaving ------------------------------------------------------------------------------------

void VentingScreen::routeClosed() { left(); }

void VentingScreen::left()
{
    // Reached from the route, the destructor and afterFirstFrame, in whichever order they come.
    if (leftHandled_)
        return;
    leftHandled_ = true;
    // From here on the waiting coroutines, timers and stream handlers that test this flag return
    // without touching the page.
    mounted_ = false;
    // The flags first: the checks the root shell runs after a closed route find the user free.
    container().set(isBusyUIProvider, false);
    setRecordingFlag(false);
    recordingTimer_.stop();
    recordingSubscription_.cancel();
    if (recorder_) {
        try {
            if (recorder_->isRecording())
                recorder_->stop();
            recorder_->dispose();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Releasing the recorder failed: ") + what(e));
        }
        recorder_.reset();
    }
    liquidController_->stop();
    introController_->stop();
    transcriptController_->stop();
    acceptEntrance_->stop();
    if (voiceService_)
        voiceService_->disconnect();
    restoreBackgroundAudioAfterTts();
    // What belongs to this page goes with it: its dialog and its reconnection bar.
    if (activationDialog_) {
        QWidget *dialog = activationDialog_;
        // Cleared before the dialog is popped, so the handler that runs when it finishes finds
        // nothing left to do.
        activationDialog_ = nullptr;
        if (auto *nav = qobject_cast<platform::Navigator *>(nav_.data()))
            nav->popRoute(dialog);
    }
    // The bar is recognised by its text, so this string must stay the same as the one in
    // showReconnectBar. Messages from elsewhere are left alone.
    if (auto *host = platform::rootScaffoldMessengerKey.host())
        if (host->currentText() == QStringLiteral("网络连接不稳定，请检查重试"))
            host->hideCurrentSnackBar();
}

// ---- the view ---------------------------------------------------------------------------------

void VentingScreen::buildWidgets()
{
    // Created before the scroll area so that it lies beneath it.
    background_ = new LiquidBackground(this);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the column stay unpainted, so the drifting background shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget;
    column->setAutoFillBackground(false);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 12, 0, 0);
    v->setSpacing(0);

    // Header: close, title, companion pill.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 16, 0);
    closeButton_ = new QToolButton(column);
    closeButton_->setObjectName(QStringLiteral("ventingClose"));
    closeButton_->setAutoRaise(true);
    closeButton_->setFixedSize(44, 44);
    closeButton_->setIconSize(QSize(24, 24));
    closeButton_->setCursor(Qt::PointingHandCursor);
    connect(closeButton_, &QToolButton::clicked, this, [this] { closeScreen(); });
    header->addWidget(closeButton_);
    header->addStretch(1);
    title_ = new QLabel(column);
    title_->setFont(AppTheme::font(18, QFont::DemiBold));
    title_->setAlignment(Qt::AlignCenter);
    header->addWidget(title_);
    header->addStretch(1);
    pill_ = new QPushButton(column);
    pill_->setObjectName(QStringLiteral("companionPill"));
    AppTheme::setRole(pill_, StyleRole::AccentButton);
    pill_->setIconSize(QSize(16, 16));
    pill_->setCursor(Qt::PointingHandCursor);
    connect(pill_, &QPushButton::clicked, this, [this] { switchMode(); });
    header->addWidget(pill_);
    v->addLayout(header);
    v->addSpacing(40);

    // Centre: the orb (idle or thinking) or the result card.
    orbBox_ = new QWidget(column);
    auto *ov = new QVBoxLayout(orbBox_);
    ov->setContentsMargins(0, 0, 0, 0);
    ov->setSpacing(32);
    orb_ = new LiquidOrb(orbBox_);
    ov->addWidget(orb_, 0, Qt::AlignHCenter);
    thinkingLabel_ = new QLabel(orbBox_);
    thinkingLabel_->setFixedWidth(200);
    thinkingLabel_->setAlignment(Qt::AlignCenter);
    thinkingLabel_->setVisible(false);
    ov->addWidget(thinkingLabel_, 0, Qt::AlignHCenter);
    v->addWidget(orbBox_);

    card_ = new QWidget(column);
    card_->setObjectName(QStringLiteral("ventingResult"));
    // Starts fully transparent. Only runTranscriptFade raises it, so a path that shows the card
    // has to run that fade too.
    auto *fade = new QGraphicsOpacityEffect(card_);
    fade->setOpacity(0);
    card_->setGraphicsEffect(fade);
    auto *cv = new QVBoxLayout(card_);
    cv->setContentsMargins(16, 0, 16, 0);
    cv->setSpacing(12);
    auto *frame = new CardFrame(card_);
    auto *fv = new QVBoxLayout(frame);
    fv->setContentsMargins(40, 28, 40, 36);
    fv->setSpacing(16);
    fv->addWidget(new QuoteMark(frame));
    typewriter_ = new TypewriterText(frame);
    typewriter_->setInterval(kTypingIntervalMs);
    typewriter_->setAlignment(Qt::AlignLeft);
    typewriter_->onComplete = [this] {
        // The completion counts once per result, until rerecord clears the flag.
        if (!mounted_ || isTypingDone_)
            return;
        isTypingDone_ = true;
        refreshNow();
        acceptEntrance_->stop();
        if (platform::Navigator::animationsEnabled()) {
            // Set to 0 before the animation starts, so the button does not flash at full strength
            // in its first frame.
            static_cast<GlowPill *>(acceptButton_)->entrance = 0;
            acceptEntrance_->start();
        } else {
            static_cast<GlowPill *>(acceptButton_)->entrance = 1;
        }
    };
    fv->addWidget(typewriter_);
    failureLabel_ = new QLabel(frame);
    failureLabel_->setWordWrap(true);
    failureLabel_->setAlignment(Qt::AlignCenter);
    failureLabel_->setFont(AppTheme::font(20, QFont::Medium));
    fv->addWidget(failureLabel_);
    cv->addWidget(frame);
    // Kept in a plain QPushButton pointer, but the entrance code casts it back to GlowPill, so it
    // must remain one.
    acceptButton_ = new GlowPill(card_);
    acceptButton_->setObjectName(QStringLiteral("ventingAccept"));
    connect(acceptButton_, &QPushButton::clicked, this, [this] { acceptResult(); });
    cv->addWidget(acceptButton_);
    // Two buttons lead to rerecord: this pill is for a failure, and the quieter link below it is
    // for a finished result.
    rerecordPill_ = new QPushButton(card_);
    rerecordPill_->setObjectName(QStringLiteral("ventingRerecordPill"));
    AppTheme::setRole(rerecordPill_, StyleRole::Outlined);
    rerecordPill_->setCursor(Qt::PointingHandCursor);
    connect(rerecordPill_, &QPushButton::clicked, this, [this] { rerecord(); });
    cv->addWidget(rerecordPill_, 0, Qt::AlignHCenter);
    rerecordLink_ = new QPushButton(card_);
    rerecordLink_->setObjectName(QStringLiteral("ventingRerecordLink"));
    AppTheme::setRole(rerecordLink_, StyleRole::MutedTextButton);
    rerecordLink_->setCursor(Qt::PointingHandCursor);
    connect(rerecordLink_, &QPushButton::clicked, this, [this] { rerecord(); });
    cv->addWidget(rerecordLink_, 0, Qt::AlignHCenter);
    v->addWidget(card_);

    // Takes up the free height and pushes the status line and the controls to the bottom.
    v->addStretch(1);

    // Status line.
    replyLabel_ = new PaintedLabel(column);
    replyLabel_->setObjectName(QStringLiteral("ventingReply"));
    auto *replyRow = new QHBoxLayout;
    replyRow->setContentsMargins(24, 0, 24, 0);
    replyRow->addWidget(replyLabel_);
    v->addLayout(replyRow);
    statusLabel_ = new QLabel(column);
    statusLabel_->setObjectName(QStringLiteral("ventingStatus"));
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setFont(AppTheme::font(15));
    v->addWidget(statusLabel_);
    recordingStatus_ = new QWidget(column);
    auto *rv = new QVBoxLayout(recordingStatus_);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(8);
    durationLabel_ = new QLabel(recordingStatus_);
    durationLabel_->setObjectName(QStringLiteral("ventingDuration"));
    durationLabel_->setAlignment(Qt::AlignCenter);
    durationLabel_->setFont(AppTheme::font(48, QFont::ExtraLight));
    rv->addWidget(durationLabel_);
    auto *hints = new QHBoxLayout;
    hints->setSpacing(20);
    hints->addStretch(1);
    cancelArrow_ = new QLabel(recordingStatus_);
    cancelHint_ = new QLabel(recordingStatus_);
    typeArrow_ = new QLabel(recordingStatus_);
    typeHint_ = new QLabel(recordingStatus_);
    for (QLabel *l : {cancelHint_, typeHint_})
        l->setFont(AppTheme::font(13));
    auto *up = new QHBoxLayout;
    up->setSpacing(4);
    up->addWidget(cancelArrow_);
    up->addWidget(cancelHint_);
    auto *down = new QHBoxLayout;
    down->setSpacing(4);
    down->addWidget(typeArrow_);
    down->addWidget(typeHint_);
    hints->addLayout(up);
    hints->addLayout(down);
    hints->addStretch(1);
    rv->addLayout(hints);
    v->addWidget(recordingStatus_);
    v->addSpacing(30);

    // Controls.
    holdBox_ = new QWidget(column);
    auto *hb = new QHBoxLayout(holdBox_);
    hb->setContentsMargins(0, 0, 0, 0);
    holdButton_ = new HoldToSpeakButton(holdBox_);
    holdButton_->setObjectName(QStringLiteral("holdToSpeak"));
    // The button only reports the pointer; the rules for recording, cancelling and switching to
    // typing are in these three methods.
    holdButton_->onPointerDown = [this](QPointF p) { pointerDown(p); };
    holdButton_->onPointerMove = [this](QPointF p) { pointerMove(p); };
    holdButton_->onPointerUp = [this] { pointerUp(); };
    // The keyboard plays a press at the button's centre and, the next time, its release. There are
    // no moves in between, so the recording is sent and neither cancelled nor switched to typing.
    holdButton_->onToggle = [this] {
        if (isRecording_)
            pointerUp();
        else
            pointerDown(holdButton_->mapToGlobal(QRectF(holdButton_->rect()).center()));
    };
    hb->addWidget(holdButton_, 0, Qt::AlignHCenter);
    v->addWidget(holdBox_);

    typingBar_ = new QWidget(column);
    typingBar_->setObjectName(QStringLiteral("ventingTypingBar"));
    auto *tb = new QHBoxLayout(typingBar_);
    tb->setContentsMargins(32, 6, 32, 6);
    tb->setSpacing(8);
    typingMic_ = new RoundIconButton(40, typingBar_);
    typingMic_->setObjectName(QStringLiteral("ventingTypingMic"));
    // Back from typing to the hold button. What was typed is dropped, so the field is empty the
    // next time.
    connect(typingMic_, &QAbstractButton::clicked, this, [this] {
        HapticHelper(container()).selectionClick();
        isTextInputMode_ = false;
        textField_->clear();
        refreshNow();
    });
    tb->addWidget(typingMic_);
    textField_ = new QLineEdit(typingBar_);
    textField_->setObjectName(QStringLiteral("ventingTextField"));
    textField_->setPlaceholderText(QStringLiteral("输入文字..."));
    textField_->setAccessibleName(QStringLiteral("输入文字..."));
    AppTheme::setRole(textField_, StyleRole::PlainField);
    textField_->setFont(AppTheme::font(16));
    connect(textField_, &QLineEdit::returnPressed, this, [this] { sendTextMessage(); });
    tb->addWidget(textField_, 1);
    sendButton_ = new RoundIconButton(40, typingBar_);
    sendButton_->setObjectName(QStringLiteral("ventingSend"));
    // This look does not depend on the page's state and is set once; those of the two microphone
    // buttons are set in refresh. The empty border colour means no border.
    sendButton_->setLook(VentingPalette::get().blue, {}, AppIcon::Send, AppTheme::of(this).onAction, 20);
    connect(sendButton_, &QAbstractButton::clicked, this, [this] { sendTextMessage(); });
    tb->addWidget(sendButton_);
    // The bar's rounded blue outline.
    typingBar_->installEventFilter(this);
    v->addWidget(typingBar_);

    callControls_ = new QWidget(column);
    auto *cc = new QHBoxLayout(callControls_);
    cc->setContentsMargins(0, 0, 0, 0);
    cc->setSpacing(40);
    cc->addStretch(1);
    micButton_ = new RoundIconButton(70, callControls_);
    micButton_->setObjectName(QStringLiteral("ventingMic"));
    connect(micButton_, &QAbstractButton::clicked, this, [this] { toggleMic(); });
    cc->addWidget(micButton_);
    hangUpButton_ = new RoundIconButton(70, callControls_);
    hangUpButton_->setObjectName(QStringLiteral("ventingHangUp"));
    hangUpButton_->setLook(VentingPalette::get().rose, {}, AppIcon::CallEnd, AppTheme::of(this).onAction, 28);
    connect(hangUpButton_, &QAbstractButton::clicked, this, [this] { hangUp(); });
    cc->addWidget(hangUpButton_);
    cc->addStretch(1);
    v->addWidget(callControls_);
    v->addSpacing(80);

    // The column is wrapped so that it keeps to a readable width in the middle of a wide window.
    scroll_->setWidget(new ResponsiveCenter(column, ResponsiveCenter::kMaxWidth));
    layoutOverlays();
}

bool VentingScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the paint event before the bar does. Returning false lets the event go on,
    // so the field and the buttons are drawn over this outline.
    if (watched == typingBar_ && event->type() == QEvent::Paint) {
        QPainter p(typingBar_);
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixels put the 1 pixel line exactly on a pixel row, which keeps it sharp.
        const QRectF bar = QRectF(typingBar_->rect()).adjusted(24.5, 0.5, -24.5, -0.5);
        p.setPen(QPen(alpha(VentingPalette::get().blue, 0.3), 1));
        p.setBrush(AppTheme::fade255(AppTheme::of(this).lightPanel, AppTheme::isDarkAt(this) ? 10 : 200));
        p.drawRoundedRect(bar, 30, 30);
        return false;
    }
    return Screen::eventFilter(watched, event);
}

QWidget *VentingScreen::companionPill() const { return pill_; }

bool VentingScreen::event(QEvent *e)
{
    // Escape closes the page on a desktop; the key is ours before any shortcut sees it.
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
        // Accepting the override makes Qt send the key as an ordinary key press, which
        // keyPressEvent then turns into closing the page.
        e->accept();
        return true;
    }
    return Screen::event(e);
}

void VentingScreen::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        closeScreen();
        return;
    }
    Screen::keyPressEvent(e);
}

void VentingScreen::layoutOverlays()
{
    background_->setGeometry(rect());
    // The column lies inside the safe area; the background behind it runs to the edges.
    scroll_->setGeometry(rect().marginsRemoved(platform::safeAreaInsets(window() ? window()->size() : size())));
    // The content is at least as tall as the visible area, so the stretch can push the controls
    // down. Taller content scrolls.
    if (QWidget *content = scroll_->widget())
        content->setMinimumHeight(scroll_->viewport()->height());
    if (letter_)
        letter_->setGeometry(rect());
}

void VentingScreen::resizeEvent(QResizeEvent *event)
{
    Screen::resizeEvent(event);
    layoutOverlays();
}

QString VentingScreen::statusText() const
{
    if (currentMode_ == VentingMode::Realtime) {
        // In a call the order decides: a reply hides the other texts, then comes the microphone's
        // state, and without a connection the text says that it is being made.
        if (!aiReply_.isEmpty())
            return aiReply_;
        if (isConnected_ && isMicOn_)
            return t(QStringLiteral("listening"));
        if (isConnected_)
            return t(QStringLiteral("tap_mic_to_start_chat"));
        return t(QStringLiteral("connecting"));
    }
    if (isRecording_)
        return formatDuration(std::chrono::seconds(recordingSeconds_));
    if (isTextInputMode_)
        return t(QStringLiteral("input_text_to_send"));
    // An empty text makes refresh hide the status line, since the centre already shows what is
    // going on.
    if (showTranscript_)
        return {};
    return t(QStringLiteral("hold_to_speak"));
}

namespace {

// A QLabel in a colour of its own: the style sheet fixes label colours, so the colour goes in
// as rich text.
void setColouredText(QLabel *label, const QString &text, const QColor &colour)
{
    label->setTextFormat(Qt::RichText);
    // The text is escaped first, so characters such as < in the user's words appear as typed and
    // are not read as markup. The colour is written with its alpha, which keeps faded texts faded.
    label->setText(QStringLiteral("<span style=\"color:%1\">%2</span>")
                       .arg(colour.name(QColor::HexArgb),
                            text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    // Screen readers get the plain text without the markup.
    label->setAccessibleName(text);
}

} // namespace

// Derives the whole view from the members, so a handler changes its fields and then asks for a
// refresh. It must stay repeatable, as it also runs once a second while recording.
void VentingScreen::refresh()
{
    // Ties the page to the language setting, so its texts are set again when the language changes.
    watch(localeProvider);
    const bool dark = AppTheme::isDarkAt(this);
    const QColor mainText = dark ? AppTheme::of(dark).ink : VentingPalette::get().text;
    const QColor secondary = dark ? AppTheme::fade255(AppTheme::of(dark).ink, 138) : VentingPalette::get().mutedText;
    const bool voice = currentMode_ == VentingMode::VoiceInput;
    const QString lang = language();

    // The closing letter is a separate child of the page and stays visible when the column is
    // hidden.
    scroll_->setVisible(!showEncouragement_);
    background_->setLook(dark, liquidController_->currentValue().toDouble());

    // Header.
    closeButton_->setIcon(AppIcons::icon(AppIcon::Close, mainText, 24));
    closeButton_->setAccessibleName(lang == QLatin1String("zh") ? QStringLiteral("关闭") : QStringLiteral("Close"));
    title_->setVisible(voice);
    setColouredText(title_, t(QStringLiteral("venting")), mainText);
    pill_->setVisible(voice);
    pill_->setText(t(QStringLiteral("companion")));
    pill_->setIcon(AppIcons::icon(AppIcon::Phone, VentingPalette::get().blue, 16));

    // Centre.
    const Centre c = centre();
    orbBox_->setVisible(c != Centre::ResultCard);
    card_->setVisible(c == Centre::ResultCard);
    // Starts from the present look so that fields not set here keep their values.
    LiquidOrb::Look look = orb_->look();
    look.dark = dark;
    look.processing = c == Centre::ThinkingOrb;
    look.accent = look.processing ? QColor(Qt::transparent) : VentingPalette::get().rose;
    look.willCancel = willCancel_;
    look.swelling = isMicOn_ || isRecording_;
    look.audioLevel = audioLevel_;
    look.phase = liquidController_->currentValue().toDouble();
    look.opacity = introController_->currentValue().toDouble();
    orb_->setLook(look);
    thinkingLabel_->setVisible(c == Centre::ThinkingOrb);
    {
        QFont f = AppTheme::font(16, QFont::Medium);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        thinkingLabel_->setFont(f);
        // The number of dots follows the phase: none below 1/3, one up to 2/3, then two, and three
        // only at exactly 1.
        const int dots = int(liquidController_->currentValue().toDouble() * 3) % 4;
        setColouredText(thinkingLabel_, t(QStringLiteral("thinking")) + QString(dots, QLatin1Char('.')),
                        AppTheme::fade255(AppTheme::of(dark).ink, dark ? 178 : 138));
    }
    const bool hasAphorisms = !aphorisms_.isEmpty();
    typewriter_->setVisible(hasAphorisms);
    failureLabel_->setVisible(!hasAphorisms);
    QFont typed = AppTheme::font(18);
    typewriter_->setStyle(typed, mainText, 2.0);
    // The text is handed over only when the card is shown, so the typing does not run unseen while
    // the orb is still there.
    if (c == Centre::ResultCard && hasAphorisms)
        typewriter_->setText(aphorisms_);
    if (!hasAphorisms)
        setColouredText(failureLabel_, transcript_, mainText);
    acceptButton_->setText(t(QStringLiteral("i_know_what_to_do")));
    // The accept button waits for the typewriter, in line with the guard in acceptResult.
    acceptButton_->setVisible(hasAphorisms && isTypingDone_);
    rerecordPill_->setVisible(!hasAphorisms);
    rerecordPill_->setText(t(QStringLiteral("rerecord")));
    rerecordPill_->setIcon(AppIcons::icon(AppIcon::Refresh, secondary, 18));
    rerecordLink_->setVisible(hasAphorisms);
    rerecordLink_->setText(t(QStringLiteral("rerecord")));

    // Status line.
    const QString status = statusText();
    const bool reply = !voice && !aiReply_.isEmpty();
    replyLabel_->setVisible(reply);
    statusLabel_->setVisible(!reply && !isRecording_ && !status.isEmpty());
    recordingStatus_->setVisible(voice && isRecording_);
    if (reply) {
        // A reply takes up at most three lines, with an ellipsis on the last, so a long one does
        // not push the call buttons away.
        replyLabel_->setStyle(AppTheme::font(16), mainText, Qt::AlignHCenter, 3, 1.5);
        replyLabel_->setText(aiReply_);
    }
    if (statusLabel_->isVisible()) {
        QColor colour = secondary;
        if (voice && isTextInputMode_)
            colour = alpha(VentingPalette::get().blue, 0.6);
        else if (voice)
            colour = alpha(secondary, 0.4);
        setColouredText(statusLabel_, status, colour);
    }
    if (voice && isRecording_) {
        setColouredText(durationLabel_, status, mainText);
        // The same thresholds as in pointerMove, so the highlighted hint matches what a release
        // will do.
        const bool up = dragOffset_ < -kDragThreshold;
        const bool downward = dragOffset_ > kDragThreshold;
        const QColor idleHint = alpha(secondary, 0.3);
        const QColor upColour = up ? VentingPalette::get().rose : idleHint;
        const QColor downColour = downward ? VentingPalette::get().blue : idleHint;
        cancelArrow_->setPixmap(AppIcons::pixmap(AppIcon::ArrowUp, upColour, 16));
        typeArrow_->setPixmap(AppIcons::pixmap(AppIcon::ArrowDown, downColour, 16));
        setColouredText(cancelHint_, t(up ? QStringLiteral("release_to_cancel") : QStringLiteral("swipe_up_to_cancel")),
                        upColour);
        setColouredText(typeHint_,
                        t(downward ? QStringLiteral("release_to_input") : QStringLiteral("swipe_down_to_type")),
                        downColour);
    }

    // Controls. The button stays while it is held, so that its release is never lost.
    callControls_->setVisible(!voice);
    typingBar_->setVisible(voice && isTextInputMode_);
    // A lost link sets showTranscript_ even while the user is still holding. Without the test on
    // isRecording_ the button would vanish under the finger, and its hideEvent would end the
    // press.
    holdBox_->setVisible(voice && !isTextInputMode_ && (!showTranscript_ || isRecording_));
    // The values are given by position: dark, recording, cancel, switch to text. A change in the
    // order of the Look fields has to be repeated here.
    holdButton_->setLook({dark, isRecording_, willCancel_, willSwitchToText_});
    holdButton_->setAccessibleName(t(QStringLiteral("hold_to_speak")));
    const QColor iconColour = (dark ? AppTheme::of(dark).ink : AppTheme::fade255(AppTheme::of(dark).ink, 222));
    typingMic_->setLook(Qt::transparent, {}, AppIcon::Mic, alpha(iconColour, 0.6), 22, 0);
    typingMic_->setAccessibleName(t(QStringLiteral("hold_to_speak")));
    sendButton_->setAccessibleName(lang == QLatin1String("zh") ? QStringLiteral("发送") : QStringLiteral("Send"));
    // On is a solid blue circle, off a faint one with a thin border and a crossed-out microphone,
    // so the state shows in more than the colour.
    if (isMicOn_)
        micButton_->setLook(VentingPalette::get().blue, VentingPalette::get().blue, AppIcon::Mic,
                            AppTheme::of(this).onAction, 28);
    else
        micButton_->setLook(AppTheme::fade255(AppTheme::of(dark).ink, dark ? 20 : 10),
                            AppTheme::fade255(AppTheme::of(dark).ink, dark ? 26 : 20), AppIcon::MicOff,
                            AppTheme::fade255(AppTheme::of(dark).ink, dark ? 128 : 111), 28);
    micButton_->setAccessibleName(t(isMicOn_ ? QStringLiteral("listening") : QStringLiteral("tap_mic_to_start_chat")));
    hangUpButton_->setAccessibleName(lang == QLatin1String("zh") ? QStringLiteral("挂断") : QStringLiteral("Hang up"));
    // Repeated here because a refresh can change what is visible without the page being resized.
    if (QWidget *content = scroll_->widget())
        content->setMinimumHeight(scroll_->viewport()->height());
}

} // namespace vorlo
