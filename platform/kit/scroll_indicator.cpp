/*
 * Lays a transparent child widget over a scroll area's viewport and paints thin thumbs there from
 * the values of the area's own scroll bars. A changed bar value runs flash(), which shows the
 * thumbs at full strength and restarts the hold timer; its timeout starts the fade, whose last
 * step hides the widget. An event filter on the viewport keeps the overlay on the same rectangle.
 * Areas are fitted one at a time through attach(), or by an application-wide filter that calls it
 * on polish.
 */
#include "platform/kit/scroll_indicator.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>

namespace vorlo::platform {

namespace {
constexpr const char kIndicatorProperty[] = "vorloScrollIndicator";
}

ScrollIndicator *ScrollIndicator::attach(QAbstractScrollArea *area)
{
    if (!area)
        return nullptr;
    // The property holds the indicator as a plain QObject pointer, so a repeated attach, such as a
    // second polish of the same area, finds it instead of stacking another overlay.
    if (auto *existing = area->property(kIndicatorProperty).value<QObject *>())
        return static_cast<ScrollIndicator *>(existing);
    auto *indicator = new ScrollIndicator(area);
    area->setProperty(kIndicatorProperty, QVariant::fromValue<QObject *>(indicator));
    return indicator;
}

namespace {
// Hears every widget's first polish and gives scrolling views their indicator.
class EveryScrollView : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish)
            if (auto *area = qobject_cast<QAbstractScrollArea *>(watched))
                ScrollIndicator::attach(area);
        return false;
    }
};
} // namespace

void ScrollIndicator::attachToEveryScrollView()
{
    // The filter is a child of the application, so this pointer clears itself when the application
    // goes. A call made before an application exists installs nothing and can be repeated later.
    static QPointer<QObject> filter;
    auto *app = QCoreApplication::instance();
    if (filter || !app)
        return;
    filter = new EveryScrollView(app);
    app->installEventFilter(filter);
}

ScrollIndicator::ScrollIndicator(QAbstractScrollArea *area) : QWidget(area), area_(area)
{
    setObjectName(QStringLiteral("scroll_indicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hold_.setSingleShot(true);
    hold_.setInterval(kHoldMs);
    connect(&hold_, &QTimer::timeout, this, [this] { fade_.start(); });
    fade_.setDuration(kFadeMs);
    fade_.setStartValue(1.0);
    fade_.setEndValue(0.0);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        opacity_ = v.toDouble();
        update();
        if (opacity_ <= 0.0)
            hide();
    });
    for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        // A new value flashes the thumbs, but a new range only repaints them: content that grows
        // while nobody scrolls does not bring them up.
        connect(bar, &QScrollBar::valueChanged, this, [this] { flash(); });
        connect(bar, &QScrollBar::rangeChanged, this, [this] { update(); });
    }
    viewport_ = area->viewport();
    viewport_->installEventFilter(this);
    follow();
    // Shown only while it shows a thumb: a hidden one is not repainted with every change of
    // the content under it.
    hide();
}

void ScrollIndicator::follow()
{
    if (!viewport_)
        return;
    setGeometry(viewport_->geometry());
    raise();
}

bool ScrollIndicator::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && watched == viewport_)
        follow();
    return QWidget::eventFilter(watched, event);
}

void ScrollIndicator::flash()
{
    // A fade still running would overwrite the full opacity at its next step, so it stops first.
    // Restarting the hold timer on each change puts the fade off while scrolling goes on.
    fade_.stop();
    opacity_ = 1.0;
    hold_.start();
    show();
    update();
}

void ScrollIndicator::finishFade()
{
    hold_.stop();
    fade_.stop();
    opacity_ = 0.0;
    hide();
}

QRectF ScrollIndicator::thumb(const QScrollBar *bar, double length, bool vertical, double across)
{
    const int range = bar->maximum() - bar->minimum();
    if (range <= 0 || length <= 0)
        return {};
    const double track = length - 2.0 * kEdgeInset;
    const double page = std::max(1, bar->pageStep());
    // The thumb takes the page's share of the whole content. With length 206, page 100 and range 0
    // to 300, the track is 200 and the thumb 200 * 100 / 400 = 50; at value 150 it starts at 3 +
    // 150 * 0.5 = 78.
    const double size = std::clamp(track * page / (range + page), double(kMinLength), track);
    const double pos = kEdgeInset + (track - size) * double(bar->value() - bar->minimum()) / range;
    const double at = across - kEdgeInset - kThickness;
    return vertical ? QRectF(at, pos, kThickness, size) : QRectF(pos, at, size, kThickness);
}

QRectF ScrollIndicator::verticalThumb() const
{
    return area_ ? thumb(area_->verticalScrollBar(), height(), true, width()) : QRectF();
}

QRectF ScrollIndicator::horizontalThumb() const
{
    return area_ ? thumb(area_->horizontalScrollBar(), width(), false, height()) : QRectF();
}

void ScrollIndicator::paintEvent(QPaintEvent *)
{
    if (opacity_ <= 0.0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(float(0.35 * opacity_));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (const QRectF &r : {verticalThumb(), horizontalThumb()})
        if (!r.isEmpty())
            p.drawRoundedRect(r, kThickness / 2.0, kThickness / 2.0);
}

} // namespace vorlo::platform
