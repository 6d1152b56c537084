#include "app/ui/screens/focus/quick_focus_screen.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/repositories/task_repository.h"
#include "app/data/services/focus_audio_service.h"
#include "app/data/services/gamification_service.h"
#include "app/data/services/sound_effect_service.h"
#include "app/data/services/storage_service.h"
#include "app/ui/kit/achievement_toast.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/page_bar.h"
#include "app/ui/kit/responsive_center.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/screens/focus/focus_sound_sheet.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/kit/device_orientation.h"
#include "platform/kit/message_host.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlo {

using platform::Clock;

namespace {

QFont timeFont() { return AppTheme::font(64, QFont::Bold, FontRole::Courier); }

} // namespace

// ---- the ring -----------------------------------------------------------------------------

namespace detail {

TimerRing::TimerRing(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("quickFocusRing"));
    setFixedSize(250, 250);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

bool TimerRing::event(QEvent *e)
{
    const bool done = QAbstractButton::event(e);
    // It paints the page's background itself, so a turning hourglass repaints the ring alone
    // and not every widget behind it. A style sheet's polish clears the flag: set it after.
    if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return done;
}

void TimerRing::setState(double value, bool running, bool inBreak, double sandTurn)
{
    value_ = std::clamp(value, 0.0, 1.0);
    running_ = running;
    inBreak_ = inBreak;
    sandTurn_ = sandTurn;
    if (!running_)
        dropPictures(); // a stopped hourglass is drawn as a still icon
    update();
}

void TimerRing::setSandTurn(double sandTurn)
{
    const int before = sandPose(sandTurn_);
    sandTurn_ = sandTurn;
    const int pose = sandPose(sandTurn_);
    if (!running_ || pose == before)
        return;
    // At the ratio the pictures were drawn at, which the ring's own ratio would drop after a
    // grab at another; should the ring's change, its paint fills the area before the copy.
    const qreal dpr = posesDpr_ > 0 ? posesDpr_ : devicePixelRatioF();
    // The step from the pose before lies within the new pose's picture: a copy of it.
    if (before == (pose + kSandPoses - 1) % kSandPoses) {
        update(stepArea(pose, dpr));
    } else {
        const QRect left = poseInk(before, dpr);
        update(left | poseInk(pose, dpr));
    }
}

void TimerRing::setValue(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    if (value == value_)
        return;
    const QRect area = arcArea(value_, value);
    value_ = value;
    update(area);
}

QRect TimerRing::arcArea(double from, double to) const
{
    if (from > to)
        std::swap(from, to);
    // The band's corners at both ends, and its outer edge in steps of a degree between them
    // (where it bulges out of their box), in the arc's own terms: from the top, clockwise.
    const QPointF c = QRectF(rect()).center();
    const qreal middle = width() / 2.0 - kStroke / 2;
    const qreal inner = middle - kStroke / 2, outer = middle + kStroke / 2;
    auto at = [&](double turn, qreal r) {
        const double a = turn * 2 * std::numbers::pi;
        return QPointF(c.x() + r * std::sin(a), c.y() - r * std::cos(a));
    };
    QRectF box(at(from, inner), at(from, outer));
    box = box.normalized() | QRectF(at(to, inner), at(to, outer)).normalized();
    for (double turn = from; turn < to; turn += 1.0 / 360)
        box |= QRectF(at(turn, outer), QSizeF(0, 0));
    box |= QRectF(at(to, outer), QSizeF(0, 0));
    // A pixel of antialiasing each side, and the pixels the edges fall in.
    return box.adjusted(-2, -2, 2, 2).toAlignedRect() & rect();
}

std::optional<std::pair<int, int>> TimerRing::anglesOf(const QRect &area) const
{
    const QPointF c = QRectF(rect()).center();
    const QRectF a(area);
    if (a.adjusted(-1, -1, 1, 1).contains(c))
        return std::nullopt;
    // Seen from the middle, a box clear of it spans the angles between two of its corners.
    auto angle = [&](const QPointF &q) { return std::atan2(c.y() - q.y(), q.x() - c.x()) * 180 / std::numbers::pi; };
    const double mid = angle(a.center());
    double low = 0, high = 0;
    for (const QPointF &q : {a.topLeft(), a.topRight(), a.bottomLeft(), a.bottomRight()}) {
        const double d = std::remainder(angle(q) - mid, 360.0);
        low = std::min(low, d);
        high = std::max(high, d);
    }
    if (high - low > 170)
        return std::nullopt;
    // Two degrees more each way: the strokes' flat ends fall outside the box.
    return std::pair{int(std::floor((mid + low - 2) * 16)), int(std::ceil((mid + high + 2) * 16))};
}

int TimerRing::sandPose(double sandTurn)
{
    const double t = sandTurn - std::floor(sandTurn);
    return std::min(kSandPoses - 1, int(std::lround(t * kSandPoses)));
}

void TimerRing::paintPose(QPainter &p, int pose, const QColor &ink) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(QRectF(rect()).center());
    p.rotate(poseAngle(pose));
    AppIcons::paint(p, AppIcon::Hourglass, QRectF(-kGlassSize / 2.0, -kGlassSize / 2.0, kGlassSize, kGlassSize), ink);
    p.restore();
}

void TimerRing::keepPosesFor(qreal dpr, const QColor &ink, const QColor &ground)
{
    if (dpr == posesDpr_ && ink == posesInk_ && ground == posesGround_)
        return;
    dropPictures();
    poseInk_ = {};
    posesDpr_ = dpr;
    posesInk_ = ink;
    posesGround_ = ground;
}

QImage TimerRing::drawPose(int pose, const QRect &area)
{
    ++sandDrawings_;
    QImage image(area.size() * posesDpr_, QImage::Format_RGB32);
    image.setDevicePixelRatio(posesDpr_);
    image.fill(posesGround_);
    {
        QPainter p(&image);
        p.translate(-area.topLeft());
        paintPose(p, pose, posesInk_);
    }
    return image;
}

QRect TimerRing::poseInk(int pose, qreal dpr)
{
    if (posesInk_.isValid()) {
        keepPosesFor(dpr, posesInk_, posesGround_);
    } else { // not painted running yet: in the colours it will be
        const ThemeData &t = AppTheme::of(this);
        keepPosesFor(dpr, inBreak_ ? t.success : t.onBackground, t.scaffoldBackground);
    }
    QRect &ink = poseInk_[std::size_t(pose)];
    if (!ink.isNull())
        return ink;
    // Drawn once to see where it reaches, the icon's strokes and caps turned and antialiased:
    // the step's picture is then cut from the same drawing.
    const QRect glass = glassArea();
    QImage drawn = drawPose(pose, glass);
    QImage groundPixel(1, 1, QImage::Format_RGB32);
    groundPixel.fill(posesGround_);
    const QRgb ground = groundPixel.pixel(0, 0) & RGB_MASK;
    int left = drawn.width(), top = drawn.height(), right = -1, bottom = -1;
    for (int y = 0; y < drawn.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x)
            if ((line[x] & RGB_MASK) != ground) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    drawn_ = std::move(drawn);
    drawnPose_ = pose;
    if (right < 0)
        return ink = QRect(glass.center(), QSize(1, 1));
    // In whole pixels of the ring, so that a picture lands on the device's pixels as drawn.
    ink = QRect(QPoint(int(std::floor(left / dpr)), int(std::floor(top / dpr))),
                QPoint(int(std::ceil((right + 1) / dpr)) - 1, int(std::ceil((bottom + 1) / dpr)) - 1))
              .translated(glass.topLeft());
    return ink;
}

QRect TimerRing::stepArea(int pose, qreal dpr)
{
    // The pose itself last, so that the drawing kept is its own.
    const QRect before = poseInk((pose + kSandPoses - 1) % kSandPoses, dpr);
    return poseInk(pose, dpr) | before;
}

const QPixmap &TimerRing::posePicture(int pose, qreal dpr)
{
    const QRect area = stepArea(pose, dpr); // may drop the pictures of another ratio
    QPixmap &picture = posePictures_[std::size_t(pose)];
    if (picture.isNull()) {
        // Opaque, over the page's ground: a step is a plain copy of its pixels. Cut from the
        // drawing that found the pose's ink where the area starts on a whole pixel of it.
        const QPointF at = QPointF(area.topLeft() - glassArea().topLeft()) * dpr;
        QImage image = drawnPose_ == pose && at == QPointF(at.toPoint())
            ? drawn_.copy(QRect(at.toPoint(), area.size() * dpr))
            : drawPose(pose, area);
        drawn_ = QImage();
        drawnPose_ = -1;
        image.setDevicePixelRatio(dpr);
        picture = QPixmap::fromImage(std::move(image));
    }
    return picture;
}

void TimerRing::dropPictures()
{
    posePictures_ = {};
    drawn_ = QImage();
    drawnPose_ = -1;
}

int TimerRing::sandPictureCount() const
{
    return int(std::count_if(posePictures_.begin(), posePictures_.end(), [](const QPixmap &p) { return !p.isNull(); }));
}

qsizetype TimerRing::sandPictureBytes() const
{
    qsizetype bytes = 0;
    for (const QPixmap &p : posePictures_)
        bytes += qsizetype(p.width()) * p.height() * p.depth() / 8;
    return bytes;
}

QRect TimerRing::glassArea() const
{
    // The square turned any way stays within its circumscribed circle.
    const int reach = int(std::ceil(kGlassSize / 2.0 * std::sqrt(2.0))) + 2;
    return QRect(width() / 2 - reach, height() / 2 - reach, 2 * reach, 2 * reach);
}

bool TimerRing::hitButton(const QPoint &pos) const
{
    const QPointF c = QRectF(rect()).center();
    return std::hypot(pos.x() - c.x(), pos.y() - c.y()) <= width() / 2.0;
}

bool TimerRing::withinTrack(const QRect &area) const
{
    // The farthest corner of the area against the track's inner edge, a pixel of antialiasing
    // short of it.
    const QPointF c = QRectF(rect()).center();
    const QRectF a(area);
    const qreal dx = std::max(std::abs(a.left() - c.x()), std::abs(a.right() - c.x()));
    const qreal dy = std::max(std::abs(a.top() - c.y()), std::abs(a.bottom() - c.y()));
    return std::hypot(dx, dy) < width() / 2.0 - kStroke - 1;
}

void TimerRing::paintEvent(QPaintEvent *event)
{
    const ThemeData &t = AppTheme::of(this);
    QPainter p(this);
    const QColor ink = inBreak_ ? t.success : t.onBackground;
    const int pose = sandPose(sandTurn_);
    const qreal dpr = p.paintEngine()->paintDevice()->devicePixelRatioF();
    // A sand step lies within its pose's picture, ground and all: it copies the picture alone.
    // Pressed, the ripple lies under the hourglass, which is then drawn over it.
    if (running_)
        keepPosesFor(dpr, ink, t.scaffoldBackground);
    const QRect step = running_ ? stepArea(pose, dpr) : QRect();
    if (running_ && !isDown() && step.contains(event->rect())) {
        p.drawPixmap(step.topLeft(), posePicture(pose, dpr));
        return;
    }
    p.fillRect(event->rect(), t.scaffoldBackground); // the page's own, it stands on nothing else
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(rect()).adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2);
    if (isDown()) { // the circular touch ripple
        p.setPen(Qt::NoPen);
        p.setBrush(t.pressed);
        p.drawEllipse(QRectF(rect()));
    }
    // A repaint of the middle alone leaves out the track, its arc and the focus circle, which
    // would be stroked whole there only to be clipped away.
    if (!withinTrack(event->rect())) {
        // A repaint of a piece of the ring (an arc's move) strokes its circles over that piece
        // alone, not whole to be clipped away; a sand step painted with it, in the middle, adds
        // nothing to the piece.
        std::optional<std::pair<int, int>> piece;
        for (const QRect &r : event->region()) {
            if (withinTrack(r))
                continue;
            const std::optional<std::pair<int, int>> angles = anglesOf(r);
            if (!angles
                || (piece
                    && std::max(piece->second, angles->second) - std::min(piece->first, angles->first) > 170 * 16)) {
                piece.reset();
                break;
            }
            piece = piece ? std::pair{std::min(piece->first, angles->first), std::max(piece->second, angles->second)}
                          : *angles;
        }
        auto circle = [&](const QRectF &r) {
            if (piece)
                p.drawArc(r, piece->first, piece->second - piece->first);
            else
                p.drawEllipse(r);
        };
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(t.neutralFill, kStroke, Qt::SolidLine, Qt::FlatCap));
        circle(ring);
        if (value_ > 0) {
            p.setPen(QPen(inBreak_ ? t.success : t.onBackground, kStroke, Qt::SolidLine, Qt::FlatCap));
            // Clockwise from the top, in sixteenths of a degree as drawArc takes them.
            const int top = 90 * 16, end = top - int(std::lround(value_ * 360 * 16));
            if (!piece) {
                p.drawArc(ring, top, end - top);
            } else {
                for (const int turn : {-360 * 16, 0, 360 * 16}) { // the piece's angles a turn either way
                    const int from = std::max(piece->first + turn, end), to = std::min(piece->second + turn, top);
                    if (to > from)
                        p.drawArc(ring, from, to - from);
                }
            }
        }
        if (hasFocus()) {
            p.setPen(QPen(t.info, 2, Qt::SolidLine, Qt::FlatCap));
            circle(ring.adjusted(-kStroke / 2 - 1, -kStroke / 2 - 1, kStroke / 2 + 1, kStroke / 2 + 1));
        }
    }
    if (!event->rect().intersects(glassArea()))
        return; // an arc's move, clear of the hourglass
    if (!running_) {
        const QRectF glass(width() / 2.0 - kGlassSize / 2.0, height() / 2.0 - kGlassSize / 2.0, kGlassSize, kGlassSize);
        AppIcons::paint(p, AppIcon::HourglassEmpty, glass, inBreak_ ? t.success : t.neutralAction);
    } else if (isDown()) {
        paintPose(p, pose, ink);
    } else {
        p.drawPixmap(step.topLeft(), posePicture(pose, dpr));
    }
}

TimeText::TimeText(QWidget *parent) : QWidget(parent), label_(new QLabel(this))
{
    setObjectName(QStringLiteral("quickFocusTimeBox"));
    label_->setObjectName(QStringLiteral("quickFocusTime"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setFont(timeFont());
}

// What the label asks for its text, as a label measures it; not its own sizeHint(), which would
// take in the fixed size it is held at.
QSize TimeText::sizeHint() const
{
    // Uncentred, as the label measures, for the halves centring would round.
    const int flags = int(label_->alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter));
    const QRect text = label_->fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), flags, label_->text());
    const QMargins m = label_->contentsMargins();
    const int margin = 2 * label_->margin();
    return {text.width() + m.left() + m.right() + margin, text.height() + m.top() + m.bottom() + margin};
}

QSize TimeText::minimumSizeHint() const { return sizeHint(); }

void TimeText::setText(const QString &text) { label_->setText(text); }

bool TimeText::event(QEvent *e)
{
    const bool done = QWidget::event(e);
    if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent); // a style sheet's polish clears it
    return done;
}

void TimeText::paintEvent(QPaintEvent *event)
{
    QPainter(this).fillRect(event->rect(), AppTheme::of(this).scaffoldBackground);
}

void TimeText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Fixed at the box's size, the label asks nobody for a layout when its text changes.
    label_->setFixedSize(size());
}

} // namespace detail

// ---- opening --------------------------------------------------------------------------------

QuickFocusScreen::QuickFocusScreen(platform::ProviderContainer &container, bool openedByRotation, QWidget *parent)
    : Screen(container, QStringLiteral("Quick Focus"), parent), openedByRotation_(openedByRotation),
      breakMessages_(std::make_unique<QObject>())
{
    setObjectName(QStringLiteral("QuickFocusScreen"));
    platform::Navigator::setClosesOnEscape(this);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    // Opened by turning the phone, the page has no close control: turning it back closes it.
    bar_ = new PageBar(this, openedByRotation_ ? PageBar::Leading::None : PageBar::Leading::Close);
    bar_->setObjectName(QStringLiteral("quickFocusBar"));
    bar_->title()->setObjectName(QStringLiteral("quickFocusTitle"));
    if (auto *close = bar_->leadingButton())
        close->setObjectName(QStringLiteral("quickFocusClose"));
    connect(bar_, &PageBar::back, this, [this] { closeRoute(); });
    soundButton_ = bar_->addAction(QStringLiteral("quickFocusSound"), AppIcon::Headphones);
    settingsButton_ = bar_->addAction(QStringLiteral("quickFocusSettings"), AppIcon::Tune);
    column->addWidget(bar_);
    connect(soundButton_, &QToolButton::clicked, this, [this] { showSoundSheet(); });
    connect(settingsButton_, &QToolButton::clicked, this, [this] { showSettings(); });

    body_ = new QWidget;
    titleField_ = new QLineEdit(body_);
    titleField_->setObjectName(QStringLiteral("quickFocusTitleField"));
    AppTheme::setRole(titleField_, StyleRole::PlainField);
    titleField_->setAlignment(Qt::AlignCenter);
    titleField_->setFont(AppTheme::font(20, QFont::Bold));
    ring_ = new detail::TimerRing(body_);
    connect(ring_, &QAbstractButton::clicked, this, [this] { toggleTimer(); });
    timeText_ = new detail::TimeText(body_);
    statusLabel_ = new QLabel(body_);
    statusLabel_->setObjectName(QStringLiteral("quickFocusStatus"));
    statusLabel_->setAlignment(Qt::AlignCenter);
    mainButton_ = new QPushButton(body_);
    mainButton_->setObjectName(QStringLiteral("quickFocusMain"));
    AppTheme::setLarge(mainButton_);
    mainButton_->setCursor(Qt::PointingHandCursor);
    mainButton_->setFont(AppTheme::font(16, QFont::Bold));
    connect(mainButton_, &QPushButton::clicked, this, [this] {
        if (elapsed_ < 1 && !inBreak_)
            toggleTimer();
        else
            finishFocus();
    });
    controls_ = new QWidget(body_);
    // Turned to landscape with a message bar up, the page is lower than the ring: it scrolls
    // rather than cutting the ring.
    auto *scroll = new ScrollView(QString(), QAccessible::Pane, this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(new ResponsiveCenter(body_));
    scroll->widget()->setAutoFillBackground(false); // the page paints its ground
    column->addWidget(scroll, 1);

    sandTimer_ = lifetime().timer(kSandStepMs);
    sandTimer_->setObjectName(QStringLiteral("quickFocusSand"));
    QObject::connect(sandTimer_, &QTimer::timeout, lifetime().context(), [this] {
        ++sandSteps_;
        ring_->setSandTurn(sandTurn());
    });

    timer_ = lifetime().timer(kTickMs);
    timer_->setObjectName(QStringLiteral("quickFocusTick"));
    QObject::connect(timer_, &QTimer::timeout, lifetime().context(), [this] {
        if (mounted_)
            tick();
    });

    if (auto *host = platform::rootScaffoldMessengerKey.host()) {
        connect(host, &platform::MessageHost::snackBarShown, lifetime().context(), [this] { applyMargins(); });
        connect(host, &platform::MessageHost::snackBarClosed, lifetime().context(), [this] { applyMargins(); });
    }
    arrange(false);
    lifetime().singleShot(0, [this] { afterFirstFrame(); });
    refreshNow();
}

QuickFocusScreen::~QuickFocusScreen() { left(); }

bool QuickFocusScreen::event(QEvent *e)
{
    const bool done = Screen::event(e);
    // The page's background covers it whole: the page under it is not repainted with it.
    if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return done;
}

void QuickFocusScreen::paintEvent(QPaintEvent *)
{
    // An opaque widget gets no background drawn for it: its style sheet's, drawn here.
    QStyleOption o;
    o.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &o, &p, this);
}

void QuickFocusScreen::afterFirstFrame()
{
    if (!mounted_)
        return;
    auto *nav = platform::Navigator::of(this);
    if (routeIsClosed() || (nav && !nav->routeOf(this))) { // gone before its first frame
        left();
        return;
    }
    container().set(isBusyUIProvider, true);
}

QString QuickFocusScreen::language() const { return container().read(localeProvider); }

QString QuickFocusScreen::titleText() const { return titleField_->text(); }

// ---- the timer ------------------------------------------------------------------------------

QString QuickFocusScreen::formatTime(qint64 seconds)
{
    const qint64 s = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString QuickFocusScreen::timeText() const { return formatTime(inBreak_ ? breakLeft_ : elapsed_); }

double QuickFocusScreen::ringValue() const
{
    if (inBreak_) {
        const double total = breakLength_ * 60.0;
        return total > 0 ? 1.0 - double(breakLeft_) / total : 0.0;
    }
    const qint64 interval = qint64(focusInterval_) * 60;
    return interval > 0 ? double(elapsed_ % interval) / double(interval) : 0.0;
}

void QuickFocusScreen::toggleTimer()
{
    if (!mounted_ || completing_)
        return;
    HapticHelper haptics(container());
    if (running_) {
        haptics.heavyImpact();
        stopTimer();
    } else {
        haptics.mediumImpact();
        startTimer();
    }
}

void QuickFocusScreen::startTimer()
{
    running_ = true;
    updateView();
    if (inBreak_ && breakLeft_ < 1)
        breakLeft_ = qint64(breakLength_) * 60;
    auto audio = read(focusAudioServiceProvider);
    if (inBreak_)
        audio->stopFocusSound();
    else
        audio->startFocusSound();
    sandSteps_ = 0;
    sandTimer_->start();
    timer_->start();
    updateView();
}

void QuickFocusScreen::stopTimer()
{
    timer_->stop();
    sandTimer_->stop();
    sandSteps_ = -1;
    read(focusAudioServiceProvider)->stopFocusSound();
    running_ = false;
    updateView();
}

void QuickFocusScreen::tick()
{
    if (!mounted_ || !running_)
        return;
    if (inBreak_) {
        if (breakLeft_ < 1) {
            stopTimer();
            read(soundEffectServiceProvider)->playSuccess();
            HapticHelper(container()).heavyImpact();
            inBreak_ = false;
        } else {
            --breakLeft_;
        }
    } else {
        ++elapsed_;
        const qint64 interval = qint64(focusInterval_) * 60;
        if (elapsed_ > 0 && interval > 0 && elapsed_ % interval == 0)
            proposeBreak();
    }
    // A second moves the arc and the time; the first also turns START into the finish.
    if (running_ && startShown_ == (elapsed_ < 1 && !inBreak_))
        showTime();
    else
        updateView();
}

void QuickFocusScreen::showTime()
{
    ring_->setValue(ringValue());
    timeText_->setText(timeText());
}

void QuickFocusScreen::proposeBreak()
{
    HapticHelper(container()).mediumImpact();
    read(soundEffectServiceProvider)->playSuccess();
    const AppText t(language());
    platform::SnackBarOptions o;
    o.actionLabel = t.tr(QStringLiteral("start_break"));
    o.persistent = true;
    o.owner = breakMessages_.get();
    QPointer<QuickFocusScreen> self(this);
    o.onAction = [self] {
        if (self && self->mounted_)
            self->switchToBreak();
    };
    platform::rootScaffoldMessengerKey.showSnackBar(t.tr(QStringLiteral("break_timer")), kBreakMessageMs, o);
}

void QuickFocusScreen::switchToBreak()
{
    if (!mounted_ || completing_)
        return;
    stopTimer();
    inBreak_ = true;
    breakLeft_ = qint64(breakLength_) * 60;
    startTimer();
}

void QuickFocusScreen::setFocusInterval(int minutes)
{
    focusInterval_ = std::clamp(minutes, kMinInterval, kMaxInterval);
    updateView();
}

void QuickFocusScreen::setBreakLength(int minutes)
{
    breakLength_ = std::clamp(minutes, kMinBreak, kMaxBreak);
    updateView();
}

// ---- finishing ------------------------------------------------------------------------------

void QuickFocusScreen::finishFocus()
{
    if (!mounted_ || completing_)
        return;
    stopTimer();
    read(soundEffectServiceProvider)->playSuccess();
    HapticHelper(container()).heavyImpact();
    showCompletionSheet();
}

void QuickFocusScreen::showCompletionSheet()
{
    const QDateTime now = Clock::now();
    const Duration elapsed = std::chrono::seconds(elapsed_);
    QString title = titleField_->text();
    if (title.isEmpty())
        title = AppStrings::get(QStringLiteral("quick_focus_title"), language());
    const Task record(QUuid::createUuid().toString(QUuid::WithoutBraces), title, elapsed, now.addSecs(-elapsed_), {},
                      {.isCompleted = true, .completedAt = now, .actualDuration = elapsed, .isQuickFocus = true});
    // The record is stored completed before the sheet opens, so it earns its points in the same
    // write: an app killed while the sheet is open keeps neither without the other.
    auto award = std::make_shared<CompletionAward>(container(), record);
    {
        std::optional<platform::PreferencesStore::WriteGroup> group;
        if (auto storage = read(storageServiceProvider); storage && storage->store())
            group.emplace(*storage->store());
        read(taskRepositoryProvider)->addTask(record);
        award->give();
    }
    auto *nav = navigator();
    if (!nav)
        return;
    completing_ = true;
    lifetime().whenFinished(
        TaskCompletionSheet::show(container(), record, elapsed, true, nav, [award](const Task &) { award->give(); }),
        [this, award](const QFuture<bool> &) {
            completing_ = false;
            const QList<Achievement> &unlocked = award->give();
            if (!unlocked.isEmpty())
                showAchievementToast(unlocked.first(), language());
            if (!mounted_)
                return;
            if (!openedByRotation_) {
                closeRoute();
                return;
            }
            elapsed_ = 0;
            inBreak_ = false;
            breakLeft_ = 0;
            updateView();
        });
}

// ---- sheets ---------------------------------------------------------------------------------

void QuickFocusScreen::showSoundSheet()
{
    if (mounted_)
        FocusSoundSheet::show(container(), navigator());
}

void QuickFocusScreen::showSettings()
{
    auto *nav = navigator();
    if (!nav || !mounted_)
        return;
    auto *sheet = new detail::QuickFocusSettingsSheet(container(), this);
    settingsSheet_ = sheet;
    platform::SheetOptions o;
    o.name = QStringLiteral("focusSettings");
    o.height = 350;
    o.background = AppTheme::of(this).card;
    nav->showModalBottomSheet(sheet, o);
}

// ---- the view -------------------------------------------------------------------------------

void QuickFocusScreen::arrange(bool landscape)
{
    if (arranged_ && landscape == landscape_)
        return;
    arranged_ = true;
    landscape_ = landscape;
    delete body_->layout();
    delete controls_->layout();
    if (!landscape) {
        controls_->hide();
        auto *col = new QVBoxLayout(body_);
        col->setContentsMargins(24, 8, 24, 24);
        col->setSpacing(0);
        col->addWidget(titleField_);
        col->addStretch(1);
        col->addWidget(ring_, 0, Qt::AlignHCenter);
        col->addStretch(1);
        col->addWidget(timeText_);
        col->addSpacing(4);
        col->addWidget(statusLabel_);
        col->addSpacing(32);
        col->addWidget(mainButton_);
    } else {
        auto *row = new QHBoxLayout(body_);
        row->setContentsMargins(24, 0, 24, 8);
        row->setSpacing(0);
        auto *left = new QVBoxLayout;
        left->addStretch(1);
        left->addWidget(ring_, 0, Qt::AlignHCenter);
        left->addStretch(1);
        row->addLayout(left, 1);
        auto *col = new QVBoxLayout(controls_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addStretch(1);
        col->addWidget(titleField_);
        col->addWidget(timeText_);
        col->addWidget(statusLabel_);
        col->addSpacing(32);
        col->addWidget(mainButton_);
        col->addStretch(1);
        controls_->show();
        row->addWidget(controls_, 1);
    }
}

void QuickFocusScreen::resizeEvent(QResizeEvent *e)
{
    Screen::resizeEvent(e);
    applyMargins();
    arrange(width() > height());
}

void QuickFocusScreen::applyMargins()
{
    const QMargins safe = detail::TopToast::safeArea(size());
    int bottom = safe.bottom();
    auto *host = platform::rootScaffoldMessengerKey.host();
    QWidget *bar = host ? host->currentSnackBar() : nullptr;
    if (bar && bar->window() == window()) {
        const int barTop = bar->mapTo(window(), QPoint()).y();
        const int pageBottom = mapTo(window(), QPoint(0, height())).y();
        bottom = std::max(bottom, pageBottom - barTop + kBarGap);
    }
    layout()->setContentsMargins(safe.left(), safe.top(), safe.right(), bottom);
}

void QuickFocusScreen::refresh()
{
    watch(localeProvider);
    updateView();
}

double QuickFocusScreen::sandTurn() const
{
    if (sandSteps_ < 0)
        return 0.0;
    // In whole steps, so that a repaint in between (a tick) draws the same picture.
    return double(sandSteps_ * kSandStepMs % kSandMs) / kSandMs;
}

void QuickFocusScreen::updateView()
{
    const QString language = container().read(localeProvider);
    const AppText t(language);
    setAccessibleName(t.tr(QStringLiteral("quick_focus")));
    bar_->setTitle(t.tr(inBreak_ ? QStringLiteral("break_timer") : QStringLiteral("quick_focus")),
                   AppTheme::font(18, QFont::Bold));
    bar_->setLanguage(language);
    soundButton_->setAccessibleName(t.tr(QStringLiteral("sound_bgm")));
    settingsButton_->setAccessibleName(t.tr(QStringLiteral("focus_setting")));
    titleField_->setPlaceholderText(t.tr(QStringLiteral("what_to_do")));
    titleField_->setAccessibleName(t.tr(QStringLiteral("what_to_do")));
    titleField_->setReadOnly(running_);
    ring_->setState(ringValue(), running_, inBreak_, sandTurn());
    ring_->setAccessibleName(t.tr(running_ ? QStringLiteral("pause_timer") : QStringLiteral("start_timer")));
    timeText_->setText(timeText());
    statusLabel_->setText(t.tr(inBreak_ ? QStringLiteral("break_timer") : QStringLiteral("accumulated_time")));
    AppTheme::setRole(statusLabel_, inBreak_ ? StyleRole::SuccessText : StyleRole::Secondary);
    statusLabel_->setFont(AppTheme::font(16, inBreak_ ? QFont::Bold : QFont::Normal));
    const bool start = elapsed_ < 1 && !inBreak_;
    startShown_ = start;
    mainButton_->setText(t.tr(start ? QStringLiteral("btn_start") : QStringLiteral("record_activity")));
    AppTheme::setRole(mainButton_, start ? StyleRole::None : StyleRole::BoldOutlined);
}

// ---- leaving --------------------------------------------------------------------------------

void QuickFocusScreen::left()
{
    if (leftHandled_)
        return;
    leftHandled_ = true;
    mounted_ = false;
    if (timer_)
        timer_->stop();
    if (sandTimer_)
        sandTimer_->stop();
    running_ = false;
    breakMessages_.reset(); // a proposal still showing or waiting goes with the screen
    platform::SystemChrome::setPreferredOrientations(platform::SystemChrome::allOrientations());
    read(focusAudioServiceProvider)->stopFocusSound();
    container().set(isBusyUIProvider, false);
}

// ---- the settings sheet ---------------------------------------------------------------------

namespace detail {

namespace {

QSlider *settingsSlider(QWidget *parent, const QString &name, int min, int max, int step)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setPageStep(step);
    s->setTickInterval(step);
    s->setCursor(Qt::PointingHandCursor);
    s->setFixedHeight(32);
    return s;
}

// A slider's position cut to its divisions (steps of `step` from its minimum).
int snapped(const QSlider *s, int v, int step)
{
    return s->minimum() + int(std::lround(double(v - s->minimum()) / step)) * step;
}

} // namespace

QuickFocusSettingsSheet::QuickFocusSettingsSheet(platform::ProviderContainer &container, QuickFocusScreen *screen,
                                                 QWidget *parent)
    : Screen(container, QStringLiteral("Focus Settings"), parent), screen_(screen)
{
    setObjectName(QStringLiteral("QuickFocusSettingsSheet"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this); // a landscape window is lower than the sheet
    ScrollView::takeTabOnlyToScroll(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // the sliders take the focus
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(0);
    title_ = new QLabel(content);
    title_->setObjectName(QStringLiteral("focusSettingsTitle"));
    title_->setFont(AppTheme::font(18, QFont::Bold));
    col->addWidget(title_);
    col->addSpacing(24);
    intervalLabel_ = new QLabel(content);
    intervalLabel_->setObjectName(QStringLiteral("focusIntervalText"));
    col->addWidget(intervalLabel_);
    interval_ = settingsSlider(content, QStringLiteral("focusIntervalSlider"), QuickFocusScreen::kMinInterval,
                               QuickFocusScreen::kMaxInterval, 5);
    col->addWidget(interval_);
    col->addSpacing(20);
    breakLabel_ = new QLabel(content);
    breakLabel_->setObjectName(QStringLiteral("breakLengthText"));
    col->addWidget(breakLabel_);
    break_ = settingsSlider(content, QStringLiteral("breakLengthSlider"), QuickFocusScreen::kMinBreak,
                            QuickFocusScreen::kMaxBreak, 1);
    col->addWidget(break_);
    col->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    connect(interval_, &QSlider::valueChanged, this, [this](int v) {
        const int n = snapped(interval_, v, 5);
        if (n != v) {
            const QSignalBlocker block(interval_);
            interval_->setValue(n);
        }
        if (interval_->isSliderDown())
            QToolTip::showText(
                interval_->mapToGlobal(QPoint(interval_->width() * (n - interval_->minimum())
                                                  / std::max(1, interval_->maximum() - interval_->minimum()),
                                              -8)),
                QString::number(n), interval_);
        if (screen_ && n != screen_->focusInterval()) {
            HapticHelper(this->container()).selectionClick();
            screen_->setFocusInterval(n);
            refreshNow();
        }
    });
    connect(interval_, &QSlider::sliderReleased, this, [] { QToolTip::hideText(); });
    connect(break_, &QSlider::valueChanged, this, [this](int v) {
        if (screen_ && v != screen_->breakLength()) {
            HapticHelper(this->container()).selectionClick();
            screen_->setBreakLength(v);
            refreshNow();
        }
    });
    refreshNow();
}

QString QuickFocusSettingsSheet::intervalText() const { return intervalLabel_->text(); }
QString QuickFocusSettingsSheet::breakText() const { return breakLabel_->text(); }

void QuickFocusSettingsSheet::refresh()
{
    const AppText t(watch(localeProvider));
    setAccessibleName(t.tr(QStringLiteral("focus_setting")));
    title_->setText(t.tr(QStringLiteral("focus_setting")));
    const int interval = screen_ ? screen_->focusInterval() : 25;
    const int pause = screen_ ? screen_->breakLength() : 5;
    // " min" is the same in both languages.
    intervalLabel_->setText(t.tr(QStringLiteral("break_interval")) + QStringLiteral(": ") + QString::number(interval)
                            + QStringLiteral(" min"));
    breakLabel_->setText(t.tr(QStringLiteral("break_duration")) + QStringLiteral(": ") + QString::number(pause)
                         + QStringLiteral(" min"));
    interval_->setAccessibleName(t.tr(QStringLiteral("break_interval")));
    break_->setAccessibleName(t.tr(QStringLiteral("break_duration")));
    const QSignalBlocker b1(interval_);
    const QSignalBlocker b2(break_);
    interval_->setValue(interval);
    break_->setValue(pause);
}

} // namespace detail

} // namespace vorlo
