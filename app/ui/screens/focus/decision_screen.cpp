/*
 * Runs a coin flip and records the user's decision as a completed task. Button, coin and shake
 * lead to flipCoin(), which plans the whole motion as tween sequences; after a delay a frame timer
 * samples them by elapsed time, plays the cues and ends in endFlip(), which counts the face.
 * flipping_ covers delay and flight and shuts out another flip, while running_ covers the flight
 * alone. updateView() derives the controls from this state, and left() undoes what opening the
 * screen set up.
 */
#include "app/ui/screens/focus/decision_screen.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/device_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/services/gamification_service.h"
#include "app/data/services/sound_effect_service.h"
#include "app/ui/kit/achievement_toast.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/page_bar.h"
#include "app/ui/kit/responsive_center.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/display_text.h"
#include "platform/kit/message_host.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace vorlo {

using platform::Clock;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kPerspective = 0.001; // row 3, column 2 of the 4x4 transform
} // namespace

namespace detail {

// ---- tween sequences ------------------------------------------------------------------------

TweenSequence &TweenSequence::add(double from, double to, double weight, QEasingCurve curve)
{
    items_.push_back({from, to, weight, std::move(curve), nullptr});
    return *this;
}

TweenSequence &TweenSequence::add(TweenSequence nested, double weight, QEasingCurve curve)
{
    // The two zeros are never used, since at() looks at the nested sequence first. Copies of the
    // outer sequence share the nested one.
    items_.push_back({0, 0, weight, std::move(curve), std::make_shared<TweenSequence>(std::move(nested))});
    return *this;
}

double TweenSequence::totalWeight() const
{
    // Weights are relative shares: items of 40, 20, 20 and 20 end at 0.4, 0.6, 0.8 and 1.0 of the
    // sequence.
    double w = 0;
    for (const auto &i : items_)
        w += i.weight;
    return w;
}

double TweenSequence::at(double t) const
{
    // Lays the items' shares end to end over 0 to 1 and maps t into the one it falls in. In the
    // height sequence of CoinFlip::make(), t = 0.2 is halfway through the first item; OutQuart
    // turns 0.5 into 0.9375, so the height is -281.25.
    if (items_.empty())
        return 0;
    t = std::clamp(t, 0.0, 1.0);
    const double total = totalWeight();
    double start = 0;
    for (size_t k = 0; k < items_.size(); ++k) {
        const Item &i = items_[k];
        const double end = start + i.weight / total;
        // The last item also takes t = 1.0, which lies before no item's end, and any t left over
        // when the rounded shares add up to slightly less than 1.
        const bool last = k + 1 == items_.size();
        if (t < end || last) {
            // An item of zero weight has no width to divide by; as the last item it gives its end
            // value.
            const double local = end > start ? std::clamp((t - start) / (end - start), 0.0, 1.0) : 1.0;
            const double c = i.curve.valueForProgress(local);
            // A nested sequence gets the eased progress as its own t, so the outer curve bends the
            // timing of the whole inner run.
            return i.nested ? i.nested->at(c) : i.from + (i.to - i.from) * c;
        }
        start = end;
    }
    return 0;
}

CoinFlip CoinFlip::make(double current, int n, bool wholeTurnsOnly)
{
    // Whole turns keep the face that is showing, and the extra half turn changes it. From angle 0
    // with n = 2 and wholeTurnsOnly false, the target is 14π + π = 15π, whose cosine is -1, so
    // tails shows.
    CoinFlip f;
    const double d = current;
    const double t = d + 2 * kPi * (n + 5) + (wholeTurnsOnly ? 0.0 : kPi);
    f.start = d;
    f.target = t;
    TweenSequence bounce;
    // Heights are negative upwards, as y grows downwards on screen. This hop of 40 fills the last
    // fifth of the flight.
    bounce.add(0, -40, 40, QEasingCurve::OutCubic).add(-40, 0, 60, QEasingCurve::OutBounce);
    // Height, scale and angle share the split 40, 20, 20, 20, so that rise, hang, fall and landing
    // change together at 0.4, 0.6 and 0.8. Changing the weights of one alone puts them out of
    // step.
    f.height.add(0, -300, 40, QEasingCurve::OutQuart)
        .add(-300, -300, 20)
        .add(-300, 0, 20, QEasingCurve::InQuart)
        .add(bounce, 20);
    f.scale.add(1, 1.5, 40).add(1.5, 1.5, 20).add(1.5, 1, 20).add(1, 1, 20);
    TweenSequence wobble;
    // The swings of 0.15, 0.08 and 0.04 radians, about 9, 5 and 2 degrees, die away and end
    // exactly at t. endFlip() rests the coin at that angle, so any other end value would show as a
    // jump.
    wobble.add(t, t + 0.15, 25).add(t + 0.15, t - 0.08, 25).add(t - 0.08, t + 0.04, 25).add(t + 0.04, t, 25);
    // Each leg starts where the one before it ended. Going from 0 to 15π, the coin is at 6.75π at
    // 0.4, at 8.25π at 0.6 and at 15π at 0.8, where the wobble begins.
    f.angle.add(d, d + 0.45 * (t - d), 40)
        .add(d + 0.45 * (t - d), d + 0.55 * (t - d), 20)
        .add(d + 0.55 * (t - d), t, 20, QEasingCurve::InCubic)
        .add(wobble, 20, QEasingCurve::InOutCubic);
    return f;
}

CoinFlip CoinFlip::resting(double angle)
{
    // Single items with equal ends give the same pose at every moment, so applyPose() needs no
    // special case for a coin at rest.
    CoinFlip f;
    f.start = f.target = angle;
    f.height.add(0, 0, 1);
    f.scale.add(1, 1, 1);
    f.angle.add(angle, angle, 1);
    return f;
}

std::vector<FlipCues::Cue> FlipCues::frame(double v)
{
    // Returns the cues that have fallen due and marks them, so none is repeated within a flip
    // however unevenly the frames come. flipCoin() clears the marks.
    std::vector<Cue> out;
    if (v >= 0.75 && !landed) {
        landed = true;
        out.push_back(Cue::Land);
    }
    // At most one stage is passed per call. After a frame at 0.8, one at 0.92 gives the first
    // Bounce and the next frame the second; a jump from 0.7 straight to 1.0 gives Land and one
    // Bounce, as no frame follows.
    if (v >= 0.85 && stage < 1) {
        stage = 1;
        out.push_back(Cue::Bounce);
    } else if (v >= 0.9 && stage < 2) {
        stage = 2;
        out.push_back(Cue::Bounce);
    } else if (v >= 0.95 && stage < 3) {
        stage = 3;
        out.push_back(Cue::Settle);
    }
    return out;
}

// ---- the coin -------------------------------------------------------------------------------

CoinView::CoinView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("decisionCoin"));
    setAttribute(Qt::WA_TransparentForMouseEvents); // its tap target lies below
    setAttribute(Qt::WA_NoSystemBackground);
}

void CoinView::setImages(QImage head, QImage tail)
{
    head_ = std::move(head);
    tail_ = std::move(tail);
    update();
}

void CoinView::setPose(double angle, double height, double scale)
{
    // An unchanged pose asks for no repaint, which matters because this widget is as large as the
    // screen.
    if (angle == angle_ && height == height_ && scale == scale_)
        return;
    angle_ = angle;
    height_ = height;
    scale_ = scale;
    update();
}

// Heads faces the viewer while the angle is within a quarter turn of a whole number of turns: 14π
// gives cosine 1, 15π gives -1.
bool CoinView::showsHead() const { return std::cos(angle_) > 0; }

QTransform CoinView::coinTransform(double angle, double height, double scale, QPointF centre)
{
    // Turned about the horizontal axis, then seen in perspective: a point (x, y, 0) goes to
    // (x, y cos a, y sin a) and is divided by w = 1 + 0.001 z.
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // QTransform multiplies row vectors, so the third column feeds the divisor w. For y = 100 at
    // 30 degrees, w is 1 + 0.001 * 50 = 1.05 and y becomes 86.6 / 1.05, about 82.5.
    const QTransform turn(1, 0, 0, 0, c, kPerspective * s, 0, 0, 1);
    // The factors apply from left to right: the turn has to come first, about the coin's own
    // centre, before the coin is enlarged and moved into place.
    return turn * QTransform::fromScale(scale, scale) * QTransform::fromTranslate(centre.x(), centre.y() + height);
}

void CoinView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // From here on the origin is the coin's centre, so all that follows is drawn around (0, 0) and
    // turns with the coin.
    p.setTransform(coinTransform(angle_, height_, scale_, QRectF(rect()).center()));
    const double r = kDiameter / 2.0;
    const QRectF disc(-r, -r, kDiameter, kDiameter);
    // The shadow: soft rings under the disc, a little below it.
    p.setPen(Qt::NoPen);
    // Goes from the widest ring, 12 units beyond the disc, to the narrowest, 2 beyond; the faint
    // layers pile up inwards. They have to be drawn before the clip is set, which would cut them
    // off.
    for (int i = 6; i >= 1; --i) {
        p.setBrush(AppTheme::fade255(AppTheme::of(this).shade, 10));
        p.drawEllipse(disc.translated(0, 8).adjusted(-i * 2, -i * 2, i * 2, i * 2));
    }
    QPainterPath clip;
    clip.addEllipse(disc);
    p.setClipPath(clip);
    const bool head = showsHead();
    const QImage &image = head ? head_ : tail_;
    // Until afterOpening() sets the faces, and whenever one is a null image, the side is a plain
    // coloured disc.
    if (image.isNull()) {
        p.fillPath(clip, head ? AppTheme::of(this).coinHead : AppTheme::of(this).coinTail);
        return;
    }
    p.save();
    if (head) {
        p.scale(1.1, 1.1); // the head side is drawn a little larger inside the rim
    } else {
        p.scale(1, -1); // turned by π: upright on the back of the coin
    }
    // Keeps the picture's proportions: one twice as wide as it is high fills the disc's full width
    // and half its height.
    const QSizeF fitted = QSizeF(image.size()).scaled(disc.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height()), image);
    p.restore();
}

} // namespace detail

// ---- opening --------------------------------------------------------------------------------

DecisionScreen::DecisionScreen(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("Flip Coin"), parent), lastShake_(Clock::now()),
      flip_(detail::CoinFlip::resting(0))
{
    setObjectName(QStringLiteral("DecisionScreen"));
    platform::Navigator::setClosesOnEscape(this);

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    column_ = new QWidget;
    auto *col = new QVBoxLayout(column_);
    col->setContentsMargins(16, 8, 16, 24);
    col->setSpacing(0);
    // The header row: as tall as its controls (the screen has no app bar).
    bar_ = new PageBar(column_, PageBar::Leading::Close);
    bar_->setFixedHeight(PageBar::kButtonSize);
    bar_->leadingButton()->setObjectName(QStringLiteral("decisionClose"));
    bar_->title()->setObjectName(QStringLiteral("decisionTitle"));
    connect(bar_, &PageBar::back, this, [this] { closeRoute(); });
    col->addWidget(bar_);
    col->addSpacing(16);

    // Takes the member pointers by reference and fills them in, so one routine builds both the
    // heads and the tails column.
    auto counter = [this](QLabel *&label, QLabel *&count, const QString &name) {
        auto *box = new QVBoxLayout;
        box->setSpacing(4);
        label = new QLabel(column_);
        AppTheme::setRole(label, StyleRole::Secondary);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(AppTheme::font(13));
        count = new QLabel(column_);
        count->setObjectName(name);
        count->setAlignment(Qt::AlignCenter);
        count->setFont(AppTheme::font(24, QFont::Bold));
        box->addWidget(label);
        box->addWidget(count);
        return box;
    };
    auto *counters = new QHBoxLayout;
    counters->addStretch(1);
    counters->addLayout(counter(headsLabel_, headsCountLabel_, QStringLiteral("headsCount")));
    counters->addSpacing(40);
    counters->addLayout(counter(tailsLabel_, tailsCountLabel_, QStringLiteral("tailsCount")));
    counters->addStretch(1);
    col->addLayout(counters);
    col->addSpacing(20);

    question_ = new QLineEdit(column_);
    question_->setObjectName(QStringLiteral("decisionQuestion"));
    AppTheme::setRole(question_, StyleRole::PlainField);
    question_->setAlignment(Qt::AlignCenter);
    question_->setFont(AppTheme::font(20, QFont::Bold));
    col->addWidget(question_);
    col->addStretch(1);

    flipButton_ = new QPushButton(column_);
    flipButton_->setObjectName(QStringLiteral("decisionFlip"));
    AppTheme::setLarge(flipButton_);
    flipButton_->setCursor(Qt::PointingHandCursor);
    flipButton_->setFont(AppTheme::font(16, QFont::Bold));
    connect(flipButton_, &QPushButton::clicked, this, [this] { flipCoin(); });
    col->addWidget(flipButton_);
    decidedButton_ = new QPushButton(column_);
    decidedButton_->setObjectName(QStringLiteral("decisionMade"));
    AppTheme::setRole(decidedButton_, StyleRole::MutedTextButton);
    decidedButton_->setCursor(Qt::PointingHandCursor);
    connect(decidedButton_, &QPushButton::clicked, this, [this] { confirmDecision(); });
    col->addSpacing(8);
    col->addWidget(decidedButton_, 0, Qt::AlignHCenter);
    acceptButton_ = new QPushButton(column_);
    acceptButton_->setObjectName(QStringLiteral("decisionAccept"));
    AppTheme::setRole(acceptButton_, StyleRole::SuccessFilled);
    AppTheme::setLarge(acceptButton_);
    acceptButton_->setCursor(Qt::PointingHandCursor);
    acceptButton_->setFont(AppTheme::font(16, QFont::Bold));
    connect(acceptButton_, &QPushButton::clicked, this, [this] { confirmDecision(); });
    col->addWidget(acceptButton_);
    outer->addWidget(new ResponsiveCenter(column_), 1);

    // The coin lies above the content, centred on the whole screen.
    coinTarget_ = new detail::CoinTapTarget(this);
    coinTarget_->setObjectName(QStringLiteral("decisionCoinTarget"));
    coinTarget_->setCursor(Qt::PointingHandCursor);
    coinTarget_->setFixedSize(detail::CoinView::kDiameter, detail::CoinView::kDiameter);
    connect(coinTarget_, &QAbstractButton::clicked, this, [this] {
        if (!flipping_ && flipCount_ < kMaxFlips)
            flipCoin();
    });
    coin_ = new detail::CoinView(this);

    flipStart_ = lifetime().timer(kFlipDelayMs, true);
    flipStart_->setObjectName(QStringLiteral("decisionFlipStart"));
    QObject::connect(flipStart_, &QTimer::timeout, lifetime().context(), [this] { runFlip(); });
    frames_ = lifetime().timer(kFrameMs);
    frames_->setObjectName(QStringLiteral("decisionFrames"));
    QObject::connect(frames_, &QTimer::timeout, lifetime().context(), [this] { frameTick(); });

    auto *shake = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")), this);
    shake->setContext(Qt::WindowShortcut); // the focus may rest on the route around the screen
    connect(shake, &QShortcut::activated, this, [this] {
        if (motion_)
            motion_->shake();
    });

    initShakeDetection();
    // Waits for the event loop, because the route checks in afterOpening() need the constructor to
    // have returned and the caller to have shown the screen.
    lifetime().singleShot(0, [this] { afterOpening(); });
    refreshNow();
}

// Members are still alive in the destructor's body, so left() can stop the timers and the sensor
// here if it has not run before.
DecisionScreen::~DecisionScreen() { left(); }

void DecisionScreen::initShakeDetection()
{
    motion_ = read(motionSensorProvider);
    if (!motion_)
        return;
    // The subscription is kept because left() has to cancel it: the reading callback captures
    // this.
    sensor_ = motion_->listen(
        kSensorIntervalMs, [this](const platform::Acceleration &a) { onAcceleration(a); },
        [](const QString &why) {
            // Without readings the button and the coin still flip.
            platform::DebugLog::write(QStringLiteral("Decision coin: no shake detection (") + why + QLatin1Char(')'));
        });
}

void DecisionScreen::afterOpening()
{
    // left() takes effect only once, so a busy flag set after it would stay set. Both exits
    // therefore come before the flag.
    if (!mounted_)
        return;
    auto *nav = platform::Navigator::of(this);
    if (routeIsClosed() || (nav && !nav->routeOf(this))) { // gone before its first frame
        left();
        return;
    }
    container().set(isBusyUIProvider, true);
    SoundEffectService::prepareOutput(); // for the coin's sounds
    // Both faces ready before the first flip turns the coin over.
    coin_->setImages(AppIcons::bundledPng(QStringLiteral(":/") + QLatin1String(kHeadImage)),
                     AppIcons::bundledPng(QStringLiteral(":/") + QLatin1String(kTailImage)));
}

QString DecisionScreen::language() const { return container().read(localeProvider); }

// ---- flipping -------------------------------------------------------------------------------

void DecisionScreen::onAcceleration(const platform::Acceleration &a)
{
    if (!mounted_ || flipping_)
        return;
    // Only the x axis counts, in either direction, and the reading must exceed the threshold. The
    // negated comparison also drops a NaN reading.
    if (!(std::abs(a.x) > kShakeThreshold))
        return;
    const QDateTime now = Clock::now();
    // lastShake_ starts at the opening time, so movement right after opening is ignored too. It
    // moves on only with an accepted shake, so steady shaking does not keep pushing the next flip
    // back.
    if (lastShake_.msecsTo(now) <= kShakeDebounceMs)
        return;
    lastShake_ = now;
    flipCoin();
}

void DecisionScreen::flipCoin()
{
    // Button, coin and shake all pass this gate, so no flip starts in the air or beyond the limit.
    if (!mounted_ || flipping_ || flipCount_ >= kMaxFlips)
        return;
    HapticHelper(container()).mediumImpact();
    read(soundEffectServiceProvider)->playCoinThrow();
    // The coin and the button are disabled in the air, which sends the focus on: it comes back.
    QWidget *focused = QApplication::focusWidget();
    // Noted before updateView() disables both widgets, as the focus would be elsewhere afterwards.
    // Focus on another widget, such as the question field, is not recorded and so not moved later.
    keyboardOnFlip_ = focused == flipButton_ || focused == coinTarget_ ? focused : nullptr;
    flipping_ = true;
    cues_ = {};
    auto random = read(randomSourceProvider);
    // The draws keep a fixed order, number before boolean, so a repeatable source gives repeatable
    // flips. The boolean alone decides the face: true lands on the side now showing, false on the
    // other.
    const int n = random->nextInt(4);
    const bool b = random->nextBool();
    flip_ = detail::CoinFlip::make(coinAngle_, n, b);
    applyPose(0);
    updateView();
    flipStart_->start(kFlipDelayMs);
}

void DecisionScreen::runFlip()
{
    if (!mounted_ || !flipping_)
        return;
    running_ = true;
    runStarted_ = Clock::now();
    frames_->start();
}

void DecisionScreen::frameTick()
{
    if (!mounted_ || !running_)
        return;
    // Progress comes from the clock and not from a count of ticks: late ticks skip poses but do
    // not lengthen the flight. Clamping covers a tick after the end and a clock that was set back.
    const double v = std::clamp(double(runStarted_.msecsTo(Clock::now())) / kFlipMs, 0.0, 1.0);
    applyPose(v);
    HapticHelper haptics(container());
    for (const auto cue : cues_.frame(v)) {
        switch (cue) {
        case detail::FlipCues::Cue::Land:
            read(soundEffectServiceProvider)->playCoinLand();
            haptics.heavyImpact();
            break;
        case detail::FlipCues::Cue::Bounce:
            haptics.lightImpact();
            break;
        case detail::FlipCues::Cue::Settle:
            haptics.selectionClick();
            break;
        }
    }
    if (v >= 1.0)
        endFlip();
}

void DecisionScreen::endFlip()
{
    frames_->stop();
    running_ = false;
    flipping_ = false;
    // flipCount_ and one of the two face counts rise together here, so a flight cut short by
    // leaving is not counted.
    ++flipCount_;
    // The angle keeps all its turns. Apart from rounding it is a multiple of π, where the cosine
    // is close to 1 or -1, so testing its sign is reliable.
    coinAngle_ = flip_.target;
    if (std::cos(coinAngle_) > 0)
        ++headsCount_;
    else
        ++tailsCount_;
    flip_ = detail::CoinFlip::resting(coinAngle_);
    applyPose(1);
    updateView();
    // Has to follow updateView(), which enables the flip button and the coin again or, after the
    // last flip, hides the one and leaves the other disabled. In that case the accept button takes
    // the focus.
    if (QWidget *back = keyboardOnFlip_) {
        keyboardOnFlip_ = nullptr;
        if (!back->isVisible() || !back->isEnabled())
            back = acceptButton_; // no flip left
        if (back->isVisible() && back->isEnabled())
            back->setFocus(Qt::OtherFocusReason);
    }
}

void DecisionScreen::applyPose(double v)
{
    pose_ = {flip_.angle.at(v), flip_.height.at(v), flip_.scale.at(v)};
    coin_->setPose(pose_.angle, pose_.height, pose_.scale);
}

bool DecisionScreen::showsHead() const { return coin_->showsHead(); }

// ---- confirming -----------------------------------------------------------------------------

void DecisionScreen::confirmDecision()
{
    // confirming_ stays true until the sheet finishes, so a second press cannot open another.
    if (!mounted_ || confirming_)
        return;
    const QDateTime now = Clock::now();
    const QString lang = language();
    const QString typed = question_->text();
    // Trimming only tests for emptiness: blank input gets the default title, while other text is
    // recorded with its spaces as typed.
    const QString title = typed.trimmed().isEmpty() ? AppStrings::get(QStringLiteral("make_decision"), lang) : typed;
    const Task record(QUuid::createUuid().toString(QUuid::WithoutBraces), title, Duration(0), now, {},
                      {.isCompleted = true, .completedAt = now, .journalNote = QString(), .isDecision = true});
    auto *nav = navigator();
    if (!nav)
        return;
    // Set after the navigator check, since with no navigator there is no sheet whose end would
    // clear it.
    confirming_ = true;
    // The points are stored as the sheet writes the record, in the same write.
    auto award = std::make_shared<CompletionAward>(container(), record);
    // Both callbacks share the award: one gives it during the write, the other reads afterwards
    // what it unlocked, so it has to outlive this method.
    auto closed = TaskCompletionSheet::show(container(), record, Duration(0), true, nav,
                                            [award](const Task &) { award->give(); });
    lifetime().whenFinished(closed, [this, lang, award](const QFuture<bool> &f) {
        confirming_ = false;
        const bool written = !f.isCanceled() && f.resultCount() > 0 && f.result();
        if (!written)
            return; // the counts stay; a later confirmation is a new record
        if (!mounted_)
            return;
        closeRoute();
        platform::rootScaffoldMessengerKey.showSnackBar(AppStrings::get(QStringLiteral("decision_recorded"), lang));
        if (!award->unlocked().isEmpty())
            showAchievementToast(award->unlocked().first(), lang);
    });
}

// ---- the view -------------------------------------------------------------------------------

QString DecisionScreen::titleText() const
{
    const AppText t(language());
    if (flipCount_ == 0)
        return t.tr(QStringLiteral("flip_coin"));
    // The bracket shows the flips left: with a limit of 3 and one flip made, the title ends in
    // (2).
    if (flipCount_ < kMaxFlips)
        return t.tr(QStringLiteral("flip_again")) + QStringLiteral(" (") + QString::number(kMaxFlips - flipCount_)
            + QLatin1Char(')');
    return t.tr(QStringLiteral("final_advice"));
}

void DecisionScreen::refresh()
{
    // Watching, unlike the plain read in updateView(), ties the screen to the locale, so a
    // language change renews the texts.
    watch(localeProvider);
    updateView();
}

void DecisionScreen::updateView()
{
    const QString language = container().read(localeProvider);
    const AppText t(language);
    setAccessibleName(titleText());
    bar_->setTitle(titleText(), AppTheme::font(20, QFont::Bold));
    bar_->setLanguage(language);
    headsLabel_->setText(t.tr(QStringLiteral("coin_heads")));
    tailsLabel_->setText(t.tr(QStringLiteral("coin_tails")));
    headsCountLabel_->setText(QString::number(headsCount_));
    tailsCountLabel_->setText(QString::number(tailsCount_));
    question_->setPlaceholderText(t.tr(QStringLiteral("decision_hint")));
    question_->setAccessibleName(t.tr(QStringLiteral("decision_hint")));
    // flipCount_ gives three stages: at zero the flip button stands alone, after that the decided
    // button joins it, and at the limit only the accept button is left.
    flipButton_->setVisible(flipCount_ < kMaxFlips);
    flipButton_->setText(t.tr(flipCount_ == 0 ? QStringLiteral("flip_coin") : QStringLiteral("flip_again")));
    flipButton_->setEnabled(!flipping_);
    decidedButton_->setVisible(flipCount_ >= 1 && flipCount_ < kMaxFlips);
    decidedButton_->setText(t.tr(QStringLiteral("decision_made")));
    acceptButton_->setVisible(flipCount_ >= kMaxFlips);
    acceptButton_->setText(platform::buttonText(t.tr(QStringLiteral("accept_fate"))));
    // The coin says what a tap on it does, and after a flip the face it shows; with no flip
    // left it is only that face.
    const QString face = flipCount_ == 0
        ? QString()
        : t.tr(std::cos(coinAngle_) > 0 ? QStringLiteral("coin_heads") : QStringLiteral("coin_tails"));
    coinTarget_->setAccessibleName(
        flipCount_ >= kMaxFlips ? face
                                : t.tr(flipCount_ == 0 ? QStringLiteral("flip_coin") : QStringLiteral("flip_again")));
    // The face comes from coinAngle_, which changes only at landing, so during a later flight this
    // keeps the last result instead of following the turning coin.
    coinTarget_->setAccessibleDescription(face);
    coinTarget_->setEnabled(!flipping_ && flipCount_ < kMaxFlips);
}

void DecisionScreen::placeCoin()
{
    // The coin widget covers the whole screen because the flight and the enlarged disc go beyond
    // the resting coin, and a widget cannot paint outside itself.
    coin_->setGeometry(rect());
    coinTarget_->move((width() - coinTarget_->width()) / 2, (height() - coinTarget_->height()) / 2);
    // The later raise() wins, so the coin is painted above its tap target; the other order would
    // let the target cover it.
    coinTarget_->raise();
    coin_->raise();
}

void DecisionScreen::resizeEvent(QResizeEvent *e)
{
    Screen::resizeEvent(e);
    // The margins keep the column inside the safe area, while the coin stays centred on the full
    // widget.
    const QMargins safe = detail::TopToast::safeArea(size());
    layout()->setContentsMargins(safe.left(), safe.top(), safe.right(), safe.bottom());
    placeCoin();
}

// ---- leaving --------------------------------------------------------------------------------

void DecisionScreen::left()
{
    // Both afterOpening() and the destructor call this. The flag makes a second call do nothing,
    // so it cannot clear a busy state set elsewhere in between.
    if (leftHandled_)
        return;
    leftHandled_ = true;
    mounted_ = false;
    if (flipStart_)
        flipStart_->stop();
    if (frames_)
        frames_->stop();
    running_ = false;
    sensor_.cancel();
    container().set(isBusyUIProvider, false);
}

} // namespace vorlo
