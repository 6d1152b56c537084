/*
 * Runs hold-to-speak turns against the voice service and paints the button for them. A long press
 * or an assistive press enters startRecording(), which subscribes to the service's streams,
 * connects and starts listening; the end of the hold enters stopRecording(), which waits for a
 * transcript. onTranscript() passes the text to onResult, and timers bring the button back to idle
 * when none arrives. The two state flags change through setFlags(), which also runs the
 * animations, and painting blends from lookFrom_ to state().
 */
#include "app/ui/kit/voice_input_button.h"
#include "app/ui/kit/focus_ring.h"

#include "app/data/services/voice_ai_service.h"
#include "app/ui/kit/activation_dialog.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/build_config.h"
#include "platform/kit/long_press.h"
#include "platform/kit/navigator.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace vorlo {

VoiceInputButton::VoiceInputButton(platform::ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("voice_input"));
    setFixedSize(44, 44);
    platform::setAccessible(this, QStringLiteral("Hold to speak"), QAccessible::Button);
    // Without a finger to hold down: a press starts the turn, the next press ends it.
    platform::setAccessibleBehaviour(this,
                                     {.press = [this] { isRecording_ ? stopRecording() : startRecording(); },
                                      .checked = [this] { return isRecording_; },
                                      .standsForHold = true});
    FocusRing::attach(this, 22);
    longPress_ = new platform::LongPressDetector(this);
    connect(longPress_, &platform::LongPressDetector::longPressStarted, this, [this] { startRecording(); });
    connect(longPress_, &platform::LongPressDetector::longPressEnded, this, [this] { stopRecording(); });
    spin_ = new QVariantAnimation(this);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(1000);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    look_ = new QVariantAnimation(this);
    look_->setObjectName(QStringLiteral("lookChange"));
    look_->setStartValue(0.0);
    look_->setEndValue(1.0);
    look_->setDuration(kLookChangeMs);
    connect(look_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

VoiceInputButton::~VoiceInputButton()
{
    // The stream callbacks capture this, so they must not outlive the button.
    for (auto &s : subscriptions_)
        s.cancel();
}

VoiceInputButton::State VoiceInputButton::state() const
{
    return isRecording_ ? State::Recording : isProcessing_ ? State::Processing : State::Idle;
}

void VoiceInputButton::setFlags(bool recording, bool processing)
{
    const State before = state();
    isRecording_ = recording;
    isProcessing_ = processing;
    // Only a real change of state() starts the cross-fade; setting the same flags again leaves a
    // running one alone. With animations off look_ is not started here, and the new look shows at
    // once.
    if (state() != before && platform::Navigator::animationsEnabled()) {
        lookFrom_ = before;
        look_->stop();
        look_->start();
    }
    if (processing && platform::Navigator::animationsEnabled())
        spin_->start();
    else
        spin_->stop();
    update();
}

void VoiceInputButton::startRecording()
{
    // A new turn has to wait until a transcript, a timer or an error has ended the processing of
    // the last one.
    if (isRecording_ || isProcessing_)
        return;
    // The flag is set before the service is looked up, so the button answers the finger at once.
    // Without a service it still shows recording, and stopRecording() brings it back by timer.
    setFlags(true, false);
    HapticHelper(container_).mediumImpact();
    voiceService_ = container_.read(voiceAIServiceProvider);
    if (!voiceService_)
        return;
    voiceService_->setSttOnlyMode(true);
    // Subscriptions of the previous turn go first, or each transcript would be delivered once per
    // turn made so far.
    for (auto &s : subscriptions_)
        s.cancel();
    subscriptions_.clear();
    subscriptions_.push_back(voiceService_->sttStream().listen([this](const QString &t) { onTranscript(t); }));
    subscriptions_.push_back(
        voiceService_->activationStream().listen([this](const XiaozhiActivationResult &r) { onActivation(r); }));
    subscriptions_.push_back(voiceService_->stateStream().listen([this](const VoiceState &s) { onState(int(s)); }));
    auto service = voiceService_;
    lifetime_.whenFinished(voiceService_->connect(), [this, service](QFuture<void>) {
        // The finger may have been lifted while connect() was running, so isRecording_ is asked
        // again: listening started after the release would have no release left to end it.
        const VoiceState s = service->currentState();
        if (s == VoiceState::NeedActivation) {
            setFlags(false, false);
        } else if (s == VoiceState::Ready && isRecording_) {
            service->startListening(QStringLiteral("manual"));
        }
    });
}

void VoiceInputButton::stopRecording()
{
    // The hold can end after the turn has already been called off, for instance by a needed
    // activation; there is nothing to stop then.
    if (!isRecording_)
        return;
    setFlags(false, true);
    HapticHelper(container_).lightImpact();
    if (voiceService_) {
        lifetime_.whenFinished(voiceService_->stopListening(), [this](QFuture<void> f) {
            try {
                // The future is already finished, so this does not block; it rethrows an exception
                // stored in it, which would otherwise go unnoticed.
                f.waitForFinished();
            } catch (const std::exception &e) {
                platform::debugLog(QStringLiteral("Voice input error: ") + QString::fromUtf8(e.what()));
                setFlags(false, false);
                return;
            }
            // The transcript may come at any time before this fires, hence the check: only a
            // button still processing is returned to idle.
            lifetime_.singleShot(stopFallbackMs, [this] {
                if (isProcessing_)
                    setFlags(false, false);
            });
        });
    } else {
        lifetime_.singleShot(stopFallbackMs, [this] {
            if (isProcessing_)
                setFlags(false, false);
        });
    }
}

void VoiceInputButton::onState(int state)
{
    if (VoiceState(state) != VoiceState::Ready || !isProcessing_)
        return;
    // Ready can arrive ahead of the transcript, so the button waits a little longer instead of
    // going idle at once.
    lifetime_.singleShot(readyFallbackMs, [this] {
        if (isProcessing_)
            setFlags(false, false);
    });
}

void VoiceInputButton::onTranscript(const QString &text)
{
    platform::debugLog(QStringLiteral("[VoiceInput] STT received: ") + text);
    // Texts that are empty or contain either marker leave the flags alone, so processing goes on
    // until another text or a timer ends it.
    if (text.isEmpty() || text.contains(QStringLiteral("识别")) || text.contains(QLatin1String("Recognizing")))
        return;
    if (onResult)
        onResult(text);
    // A transcript can arrive while the finger is still down; keep recording so that the
    // release still ends the turn and the microphone stops.
    setFlags(isRecording_, false);
    HapticHelper(container_).mediumImpact();
}

void VoiceInputButton::onActivation(const XiaozhiActivationResult &result)
{
    if (result.isActivated)
        return;
    setFlags(false, false);
    showActivationDialog(result.code, result.message);
}

void VoiceInputButton::showActivationDialog(const QString &code, const std::optional<QString> &message)
{
    // Prefers the navigator the button sits in and falls back to the application's; with neither,
    // no dialog is shown.
    platform::Navigator *nav = platform::Navigator::of(this);
    if (!nav)
        nav = platform::navigatorKey.navigator();
    if (!nav)
        return;
    ActivationDialog::Content c;
    c.title = QStringLiteral("首次使用需激活");
    c.code = code;
    c.keyColor = AppTheme::of(nav).info; // the key icon in blue, not a coloured emoji
    c.message = message && !message->isEmpty()
        ? *message
        : QStringLiteral("请访问 ") + VORLO_SETTING(REGISTER_SITE) + QStringLiteral(" 使用上述激活码注册设备");
    c.actions = {{QStringLiteral("知道了"), StyleRole::InfoTextButton, {}}};
    ActivationDialog::show(nav, new ActivationDialog(container_, std::move(c)), QStringLiteral("ActivationDialog"));
}

VoiceInputButton::Look VoiceInputButton::lookOf(State s) const
{
    const bool dark = AppTheme::isDarkAt(this);
    const ThemeData &theme = AppTheme::of(dark);
    Look look;
    switch (s) {
    case State::Idle:
        look.circle = AppTheme::fade255(AppTheme::of(dark).ink, dark ? 26 : 13);
        look.content = AppTheme::fade255(AppTheme::of(dark).ink, dark ? 153 : 115);
        break;
    case State::Recording:
        look.circle = theme.error;
        look.circle.setAlphaF(0.2f);
        look.content = theme.error;
        break;
    case State::Processing:
        look.circle = theme.info;
        look.circle.setAlphaF(0.1f);
        look.content = AppTheme::fade255(AppTheme::of(dark).ink, 138);
        break;
    }
    return look;
}

double VoiceInputButton::lookProgress() const
{
    // A stopped animation counts as finished, whatever value it last held, so the current look is
    // painted in full.
    return look_->state() == QAbstractAnimation::Stopped ? 1.0 : look_->currentValue().toDouble();
}

QColor VoiceInputButton::circleColor() const
{
    const double t = lookProgress();
    const QColor a = lookOf(lookFrom_).circle;
    const QColor b = lookOf(state()).circle;
    if (t >= 1.0)
        return b;
    // Mixes each channel, alpha included: halfway from recording (0.2) to processing (0.1) the
    // circle's alpha is 0.15.
    auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

void VoiceInputButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(circleColor());
    p.drawEllipse(rect());
    const double t = lookProgress();
    // The old content fades out while the new fades in: at t 0.25 they are drawn at 0.75 and 0.25.
    if (t < 1.0) {
        p.setOpacity(1.0 - t);
        paintContent(p, lookFrom_, lookOf(lookFrom_).content);
    }
    p.setOpacity(t);
    paintContent(p, state(), lookOf(state()).content);
}

void VoiceInputButton::paintContent(QPainter &p, State s, const QColor &fg)
{
    // A 22 pixel box centred in the 44 pixel button: (44 - 22) / 2 = 11.
    const QRectF icon(11, 11, 22, 22);
    if (s == State::Processing) {
        QPen pen(fg, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double angle = spin_->currentValue().toDouble();
        p.drawArc(QRectF(12, 12, 20, 20), int(-angle * 16), 270 * 16);
        return;
    }
    // A microphone: capsule, cradle and stand.
    QPen pen(fg, 1.8);
    p.setPen(pen);
    p.setBrush(s == State::Recording ? QBrush(fg) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(QRectF(icon.center().x() - 4, icon.top() + 1, 8, 13), 4, 4);
    p.setBrush(Qt::NoBrush);
    // Half a turn counter-clockwise from the left end runs through the bottom, so this is the
    // lower half of the ellipse, open at the top around the capsule.
    p.drawArc(QRectF(icon.center().x() - 7, icon.top() + 5, 14, 13), 180 * 16, 180 * 16);
    p.drawLine(QPointF(icon.center().x(), icon.top() + 18), QPointF(icon.center().x(), icon.bottom() - 1));
}

} // namespace vorlo
