/*
 * Shows one toast at a time in the root navigator's overlay. The show functions lead to
 * showGlobal, which cancels and removes the toast on screen, builds a new TopToast and inserts it.
 * The toast then runs itself: controller_ drives progress_, which sets both position and opacity,
 * and holdTimer_ or a tap calls dismiss, which runs the animation backwards. When that ends,
 * onAnimationFinished calls back into dismissCurrent, which takes the toast out of the overlay if
 * g_current still names it. cancelled_ and exiting_ keep the callback from running twice or after
 * a replacement.
 */
#include "app/ui/kit/snack_bar_helper.h"

#include "platform/base/accessibility.h"
#include "platform/kit/navigator.h"
#include "platform/kit/safe_area.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace vorlo {

namespace {

constexpr int kBoxRadius = 12;
constexpr int kPaddingH = 16;
constexpr int kPaddingV = 14;
constexpr int kIconSize = 20;
constexpr int kIconGap = 12;
constexpr int kTextPixelSize = 14;
// Shadow: black at 20 %, 2 px down, blur 8.
constexpr int kShadowOffsetY = 2;
constexpr int kShadowBlur = 8;
constexpr double kShadowOpacity = 0.20;

// The toast on screen and the overlay it lives in.
QPointer<detail::TopToast> g_current;
QPointer<platform::OverlayLayer> g_currentOverlay;

// Compares 8-bit channels, alpha included, so colours given in different colour models still match
// where operator== would not.
bool sameRgba(const QColor &a, const QColor &b) { return a.isValid() && a.rgba() == b.rgba(); }

// The curve of an ease-out: cubic Bézier (0, 0) (0.58, 1).
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// Three passes of a box blur over the alpha channel approximate a Gaussian blur.
void blurAlpha(QImage &img, int radius)
{
    if (radius <= 0)
        return;
    const int w = img.width();
    const int h = img.height();
    // Results are gathered in line first, because the sliding sum still needs the old alpha of
    // pixels already passed.
    std::vector<int> line(size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto alphaAt = [&](int i) -> int {
                if (i < 0 || i >= inner)
                    return 0;
                const int x = horizontal ? i : o;
                const int y = horizontal ? o : i;
                return qAlpha(reinterpret_cast<const QRgb *>(img.constScanLine(y))[x]);
            };
            // The window is 2 * radius + 1 pixels wide, with 0 outside the image. At radius 4 a
            // lone alpha of 255 becomes 255 / 9 = 28 over nine pixels; each step adds the pixel
            // entering the window and subtracts the one leaving.
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += alphaAt(i);
            for (int i = 0; i < inner; ++i) {
                line[size_t(i)] = sum / (2 * radius + 1);
                sum += alphaAt(i + radius + 1) - alphaAt(i - radius);
            }
            for (int i = 0; i < inner; ++i) {
                const int x = horizontal ? i : o;
                const int y = horizontal ? o : i;
                const int a = line[size_t(i)];
                reinterpret_cast<QRgb *>(img.scanLine(y))[x] = qRgba(0, 0, 0, a); // black, premultiplied
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

QImage shadowImage(const QSize &box, int pad)
{
    QImage img(box.width() + 2 * pad, box.height() + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The painter must be closed before blurAlpha writes to the pixels, hence the inner scope.
        // The fill alpha is 255 * 0.20 = 51.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(std::lround(255 * kShadowOpacity))));
        p.drawRoundedRect(QRectF(pad, pad, box.width(), box.height()), kBoxRadius, kBoxRadius);
    }
    // Three box passes of this radius give roughly the spread of a blur of 8.
    blurAlpha(img, kShadowBlur / 2);
    return img;
}

} // namespace

// ---- the toast -----------------------------------------------------------------------------

detail::TopToast::TopToast(QString message, QColor backgroundColor, std::chrono::milliseconds duration,
                           std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent), message_(std::move(message)), background_(backgroundColor), duration_(duration),
      onDismiss_(std::move(onDismiss)), icon_(iconFor(background_))
{
    setObjectName(QStringLiteral("TopToast"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
    // A tap closes it early; a screen reader's press does the same.
    platform::setAccessible(this, message_, QAccessible::Notification);
    platform::setAccessibleBehaviour(this, {.press = [this] { dismiss(); }});

    controller_ = new QVariantAnimation(this);
    controller_->setObjectName(QStringLiteral("controller_"));
    controller_->setStartValue(0.0);
    controller_->setEndValue(1.0);
    controller_->setDuration(kAnimationMs);
    controller_->setEasingCurve(easeOut());
    connect(controller_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        progress_ = v.toDouble();
        place();
        update();
    });
    connect(controller_, &QAbstractAnimation::finished, this, [this] { onAnimationFinished(); });

    holdTimer_ = new QTimer(this);
    holdTimer_->setObjectName(QStringLiteral("toastHoldTimer"));
    holdTimer_->setSingleShot(true);
    // Counted from the start of the entry, less the exit's 300 ms: a toast of 2 s waits 1700 ms. A
    // duration of 300 ms or less gives 0, which fires on the next turn of the event loop.
    holdTimer_->setInterval(int(std::max<qint64>(0, duration_.count() - kAnimationMs)));
    connect(holdTimer_, &QTimer::timeout, this, [this] { onHoldElapsed(); });

    if (platform::Navigator::animationsEnabled()) {
        controller_->start();
    } else {
        progress_ = 1.0;
    }
    holdTimer_->start();
    place();
}

detail::TopToast::~TopToast()
{
    // Releases the controller before anything it drives is gone.
    cancelled_ = true;
    controller_->stop();
}

detail::TopToast::Icon detail::TopToast::iconFor(const QColor &c)
{
    if (sameRgba(c, SnackBarHelper::successColor()))
        return Icon::CheckCircle;
    if (sameRgba(c, SnackBarHelper::errorColor()))
        return Icon::Error;
    if (sameRgba(c, SnackBarHelper::warningColor()))
        return Icon::Warning;
    // An exact match is needed, so one of these colours with another alpha falls through to here.
    return Icon::Info;
}

QMargins detail::TopToast::safeArea(const QSize &area) { return platform::safeAreaInsets(area); }

// The application's font (the theme installs the app's family as the default), at the toast's
// size: the helpers sit below the screens and their theme.
QFont detail::TopToast::textFont() const
{
    QFont f = QApplication::font();
    f.setPixelSize(kTextPixelSize);
    f.setWeight(QFont::Medium);
    return f;
}

int detail::TopToast::boxHeightFor(int width) const
{
    // width includes the side margins. At 390 the text gets 390 - 32 - 32 - 20 - 12 = 294 px, the
    // same width paintEvent leaves for it; the two must agree or the text would wrap differently
    // from its measure. One line no taller than the icon gives a box of 48 px.
    const int textWidth = std::max(1, width - 2 * kHorizontalMargin - 2 * kPaddingH - kIconSize - kIconGap);
    const QFontMetrics fm(textFont());
    const QRect r = fm.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, message_);
    return 2 * kPaddingV + std::max(kIconSize, r.height());
}

QRect detail::TopToast::targetGeometry() const
{
    const QWidget *area = parentWidget();
    const QSize size = area ? area->size() : this->size();
    const QMargins safe = safeArea(size);
    const int width = std::max(0, size.width() - safe.left() - safe.right());
    const int height = boxHeightFor(width) + 2 * kVerticalMargin;
    return QRect(safe.left(), safe.top(), width, height);
}

QRect detail::TopToast::boxRect() const
{
    return QRect(kHorizontalMargin, kVerticalMargin, std::max(0, width() - 2 * kHorizontalMargin),
                 std::max(0, height() - 2 * kVerticalMargin));
}

void detail::TopToast::place()
{
    // Worked out afresh on each animation step, so a resized parent takes effect mid-slide. At
    // progress 0.25 a height of 64 gives a shift of -48 px.
    QRect g = targetGeometry();
    // Slide: offset (0, -1) of its own height at progress 0, (0, 0) at 1.
    g.translate(0, int(std::lround((progress_ - 1.0) * g.height())));
    if (geometry() != g)
        setGeometry(g);
    raise();
}

void detail::TopToast::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the box and its shadow take the pointer; the margins beside it let clicks through.
    const QRect box = boxRect();
    // The mask also clips painting, so it reaches past the box to leave room for the shadow.
    setMask(QRegion(box.adjusted(-kShadowBlur, -kVerticalMargin, kShadowBlur, kShadowBlur + kShadowOffsetY)));
}

bool detail::TopToast::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        place();
    return QWidget::event(event);
}

void detail::TopToast::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(std::clamp(progress_, 0.0, 1.0));
    const QRect box = boxRect();
    if (box.isEmpty())
        return;

    // Three passes of radius 4 spread the shadow by up to 12 px, which this pad just holds.
    const int pad = kShadowBlur + 4;
    p.drawImage(QPoint(box.left() - pad, box.top() - pad + kShadowOffsetY), shadowImage(box.size(), pad));

    p.setPen(Qt::NoPen);
    p.setBrush(background_);
    p.drawRoundedRect(QRectF(box), kBoxRadius, kBoxRadius);

    const QRect content = box.adjusted(kPaddingH, kPaddingV, -kPaddingH, -kPaddingV);
    // center() rounds down for an even height: rows 0 to 19 give 9, and 9 - 10 + 1 puts the icon
    // at 0.
    const QRect iconRect(content.left(), content.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize);
    p.drawImage(iconRect, renderIcon(icon_, kIconSize, devicePixelRatioF()));

    // right() is the last pixel inside, hence the + 1. With a toast width of 390 the text starts
    // at 64 and is 357 - 51 - 12 = 294 wide.
    const QRect textRect(iconRect.right() + 1 + kIconGap, content.top(), content.right() - iconRect.right() - kIconGap,
                         content.height());
    p.setFont(textFont());
    p.setPen(Qt::white);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, message_);
}

QImage detail::TopToast::renderIcon(Icon icon, int size, qreal dpr)
{
    // At size 20 and a ratio of 2 the image has 40 pixels a side, yet the painter still works in
    // 20 units because the ratio is set before it opens.
    const int px = std::max(1, int(std::lround(size * dpr)));
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid: a white shape, then the sign cut out of it.
    p.scale(size / 24.0, size / 24.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (icon == Icon::Warning) {
        QPainterPath triangle;
        triangle.moveTo(12, 2.6);
        triangle.lineTo(22.6, 20.8);
        triangle.lineTo(1.4, 20.8);
        triangle.closeSubpath();
        // Stroking with a round join rounds the corners and widens the triangle by one unit all
        // round.
        QPen rounded(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(rounded);
        p.drawPath(triangle);
        p.setPen(Qt::NoPen);
    } else {
        p.drawEllipse(QPointF(12, 12), 10, 10);
    }

    // Clear mode erases whatever the brush colour, so the toast's background shows through the
    // sign.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    switch (icon) {
    case Icon::CheckCircle: {
        QPen pen(Qt::black, 2.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        // A brush would also cut out the area between the two strokes of the check.
        p.setBrush(Qt::NoBrush);
        QPainterPath check;
        check.moveTo(7.3, 12.4);
        check.lineTo(10.6, 15.6);
        check.lineTo(16.8, 9.0);
        p.drawPath(check);
        break;
    }
    case Icon::Error:
        p.drawRoundedRect(QRectF(10.8, 6.2, 2.4, 8.0), 1.2, 1.2);
        p.drawEllipse(QPointF(12, 17.2), 1.35, 1.35);
        break;
    case Icon::Warning:
        p.drawRoundedRect(QRectF(10.9, 8.6, 2.2, 6.4), 1.1, 1.1);
        p.drawEllipse(QPointF(12, 17.6), 1.25, 1.25);
        break;
    case Icon::Info:
        p.drawEllipse(QPointF(12, 7.4), 1.35, 1.35);
        p.drawRoundedRect(QRectF(10.8, 10.0, 2.4, 8.0), 1.2, 1.2);
        break;
    }
    p.end();
    return img;
}

void detail::TopToast::mousePressEvent(QMouseEvent *event)
{
    // The mask lets in presses on the shadow; ignored here, they pass on to the parent.
    if (event->button() == Qt::LeftButton && boxRect().contains(event->position().toPoint())) {
        pressed_ = true;
        event->accept();
        return;
    }
    event->ignore();
}

void detail::TopToast::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = pressed_ && event->button() == Qt::LeftButton && boxRect().contains(event->position().toPoint());
    // Reset before dismiss(), which with animations off runs the callback before it returns, and
    // that removes the toast from the overlay.
    pressed_ = false;
    if (tap) {
        event->accept();
        dismiss();
        return;
    }
    event->ignore();
}

void detail::TopToast::onHoldElapsed()
{
    // Still on screen (not replaced): leave the way it came.
    if (!cancelled_)
        dismiss();
}

void detail::TopToast::dismiss()
{
    if (cancelled_ || exiting_)
        return;
    exiting_ = true;
    holdTimer_->stop();
    // stop() sends no finished() here, so the end of the exit is reported by hand. At progress 0
    // there is nothing left to slide back.
    if (!platform::Navigator::animationsEnabled() || progress_ <= 0.0) {
        controller_->stop();
        progress_ = 0.0;
        onAnimationFinished();
        return;
    }
    // Runs back from where the entry is now (its end, or midway when tapped early).
    controller_->setDirection(QAbstractAnimation::Backward);
    // A running entry just turns round, so a tap 120 ms in gives an exit of 120 ms. A stopped one
    // is started, and backwards that begins at the end value.
    if (controller_->state() != QAbstractAnimation::Running)
        controller_->start();
}

void detail::TopToast::onAnimationFinished()
{
    // The entry ends here too, and then exiting_ is still false.
    if (cancelled_ || !exiting_)
        return;
    cancelled_ = true; // called back once only
    // Moved to a local first, since the callback may lead to this toast's deletion while it is
    // still running.
    auto callback = std::move(onDismiss_);
    onDismiss_ = nullptr;
    if (callback)
        callback();
}

void detail::TopToast::finishAnimation()
{
    if (controller_->state() != QAbstractAnimation::Running)
        return;
    // Reaching the end this way stops the animation and emits finished(), so during an exit the
    // dismiss callback runs inside this call.
    controller_->setCurrentTime(controller_->direction() == QAbstractAnimation::Forward ? controller_->duration() : 0);
}

void detail::TopToast::cancel()
{
    cancelled_ = true;
    onDismiss_ = nullptr;
    holdTimer_->stop();
    controller_->stop();
}

// ---- the helper ----------------------------------------------------------------------------

void SnackBarHelper::showSuccess(const QString &message)
{
    showGlobal(message, successColor(), std::chrono::seconds(2));
}

void SnackBarHelper::showError(const QString &message) { showGlobal(message, errorColor(), std::chrono::seconds(4)); }

void SnackBarHelper::showWarning(const QString &message)
{
    showGlobal(message, warningColor(), std::chrono::seconds(3));
}

void SnackBarHelper::showInfo(const QString &message) { showGlobal(message, infoColor(), std::chrono::seconds(3)); }

void SnackBarHelper::showGlobal(const QString &message, std::optional<QColor> color, std::chrono::milliseconds duration)
{
    platform::Navigator *navigator = platform::navigatorKey.navigator();
    platform::OverlayLayer *overlay = navigator ? navigator->overlay() : nullptr;
    // Returns before the current toast is touched, so a dropped request leaves it on screen.
    if (!overlay)
        return;

    // The toast on screen goes at once, without its exit.
    if (g_current) {
        g_current->cancel();
        if (g_currentOverlay && g_currentOverlay->contains(g_current))
            g_currentOverlay->remove(g_current);
        else
            g_current->deleteLater();
    }
    g_current = nullptr;
    g_currentOverlay = nullptr;

    const QColor background = color && color->isValid() ? *color : infoColor();
    // The dismiss callback names its own toast: it removes it only while it is the one on screen.
    auto self = std::make_shared<QPointer<detail::TopToast>>();
    // The callback needs the toast's address, which is known only after the constructor returns,
    // so it goes through a shared pointer filled in below. Until then it holds null, which
    // dismissCurrent ignores.
    auto *toast = new detail::TopToast(
        message, background, duration, [self] { dismissCurrent(self->data()); }, overlay->area());
    *self = toast;
    QObject::connect(overlay, &platform::OverlayLayer::areaResized, toast, [toast] { toast->place(); });
    g_current = toast;
    g_currentOverlay = overlay;
    overlay->insert(toast);
    toast->place();
}

detail::TopToast *SnackBarHelper::currentToast() { return g_current.data(); }

void SnackBarHelper::dismissCurrent(const detail::TopToast *toast)
{
    if (!toast || g_current.data() != toast)
        return;
    detail::TopToast *current = g_current.data();
    platform::OverlayLayer *overlay = g_currentOverlay.data();
    // Cleared before the removal, so that code run by it finds no current toast.
    g_current = nullptr;
    g_currentOverlay = nullptr;
    // deleteLater, because this can run inside a signal handler of the toast itself.
    if (overlay && overlay->contains(current))
        overlay->remove(current);
    else
        current->deleteLater();
}

} // namespace vorlo
