/*
 * Places, animates and paints the pages, dialogs and bottom sheets a navigator stacks, and turns
 * presses, drags and wheel turns on them into moves or dismissals. One number drives the motion,
 * the progress from 0 (gone) to 1 (shown): animateTo steps it, setProgress stores it, and relayout
 * and the painting derive position and opacity from it. Geometry comes from the navigator's
 * rectangle, while dialogs and content-sized sheets also ask their panel for a size. A layer is
 * constructed first and gets its content through init. Dismissals by the user are passed to the
 * navigator, which may destroy the layer during that call.
 */
#include "platform/kit/route_layers.h"

#include <QApplication>
#include <QCoreApplication>

#include "platform/base/accessibility.h"
#include "platform/kit/backdrop_blur.h"
#include "platform/kit/screen.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vorlo::platform::detail {

namespace {

constexpr int kDialogInsetH = 40;
constexpr int kDialogInsetV = 24;
constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
constexpr int kWheelStepPx = 48;

// setContent casts the holder's layout to QVBoxLayout unchecked, so each widget that holds content
// needs this layout.
QVBoxLayout *bareLayout(QWidget *w)
{
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

// The rounded surface behind a dialog's or sheet's content. It takes every mouse press, so a
// press inside the panel never reaches the barrier behind it.
class Panel : public QWidget {
public:
    explicit Panel(QWidget *parent) : QWidget(parent) { bareLayout(this); }

    QColor background;
    bool painted = true;
    int radius = 0;
    bool topCornersOnly = false;
    // Left empty, the event is still accepted and goes no further.
    std::function<void(QMouseEvent *)> onPress, onMove, onRelease;
    // Returns whether the wheel was used up; if not, the event passes on to the parent widget.
    std::function<bool(QWheelEvent *)> onWheel;

protected:
    bool event(QEvent *e) override
    {
        // Content that changes its size asks its panel again; the layer sizes the panel.
        const bool relayout = e->type() == QEvent::LayoutRequest;
        // The panel's own layout handles the request first. The layer's turn is posted, not
        // called, so it sizes the panel after this event is done; RouteLayer::event answers it
        // with relayout.
        const bool handled = QWidget::event(e);
        if (relayout && parentWidget())
            QCoreApplication::postEvent(parentWidget(), new QEvent(QEvent::LayoutRequest));
        return handled;
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!painted)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(background.isValid() ? background : palette().color(QPalette::Window));
        QRectF r = rect();
        if (topCornersOnly)
            r.adjust(0, 0, 0, radius); // the bottom corners fall outside the widget
        p.drawRoundedRect(r, radius, radius);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        e->accept();
        if (onPress)
            onPress(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        e->accept();
        if (onMove)
            onMove(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        if (onRelease)
            onRelease(e);
    }
    void wheelEvent(QWheelEvent *e) override
    {
        if (onWheel && onWheel(e))
            e->accept();
        else
            e->ignore();
    }
};

// ---- base -------------------------------------------------------------------------------

RouteLayer::RouteLayer(Navigator *nav, RouteKind kind, QWidget *content) : QWidget(nav), nav_(nav), kind_(kind)
{
    // To hear Escape when nothing inside has the focus; never a Tab stop of its own (it does nothing).
    setFocusPolicy(Qt::ClickFocus);
    // Assistive technology sees the layer as the page or dialog its content is.
    setAccessible(this, content ? content->accessibleName() : QString(),
                  kind == RouteKind::Page ? QAccessible::Pane : QAccessible::Dialog);
}

RouteLayer::~RouteLayer() { Screen::endScreensIn(this); }

// Separate from the constructor because holder() and relayout() are virtual: called from the base
// constructor they would not reach the derived class.
void RouteLayer::init(QWidget *content)
{
    if (content) // built inside the layer, it was not there to name it
        setAccessible(this, content->accessibleName(),
                      kind_ == RouteKind::Page ? QAccessible::Pane : QAccessible::Dialog);
    setContent(content);
}

void RouteLayer::setContent(QWidget *w)
{
    QWidget *h = holder();
    auto *layout = static_cast<QVBoxLayout *>(h->layout());
    if (content_) {
        layout->removeWidget(content_);
        // Hidden at once because deleteLater keeps it alive until the event loop runs, which also
        // lets code inside the old content finish its call.
        content_->hide();
        content_->deleteLater();
    }
    content_ = w;
    if (w) {
        layout->addWidget(w);
        w->show();
    }
    relayout();
}

// The value is stored first, since progressChanged and relayout read it. The update is needed too:
// a barrier's colour depends on the progress even when its geometry stays the same.
void RouteLayer::setProgress(double p)
{
    progress_ = p;
    progressChanged();
    relayout();
    update();
}

// Starts from the current progress, so a layer sent away at 0.4 runs from 0.4 to 0. A run still
// under way is dropped and its done is never called.
void RouteLayer::animateTo(double target, int ms, std::function<void()> done)
{
    if (anim_) {
        // Disconnected before the stop, so no signal of the old run can reach the layer any more.
        anim_->disconnect(this);
        anim_->stop();
        anim_->deleteLater();
        anim_ = nullptr;
    }
    // Here done runs before animateTo returns. The layer is not touched after it.
    if (!Navigator::animationsEnabled() || ms <= 0 || progress_ == target) {
        setProgress(target);
        if (done)
            done();
        return;
    }
    auto *a = new QVariantAnimation(this);
    a->setStartValue(progress_);
    a->setEndValue(target);
    a->setDuration(ms);
    a->setEasingCurve(target > progress_ ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setProgress(v.toDouble()); });
    connect(a, &QVariantAnimation::finished, this, [this, a, target, done = std::move(done)] {
        // anim_ is cleared and the progress set to its exact target before done runs, so done may
        // start another animation.
        if (anim_ == a)
            anim_ = nullptr;
        a->deleteLater();
        setProgress(target);
        if (done)
            done();
    });
    anim_ = a;
    a->start();
}

void RouteLayer::enter(bool animate)
{
    // The progress of a new layer is already 1; without the reset to 0, animateTo would find its
    // target reached and skip the animation.
    entering_ = true;
    if (animate && Navigator::animationsEnabled())
        setProgress(0.0);
    QPointer<Navigator> n = nav_;
    animateTo(1.0, animate ? enterDuration() : 0, [this, n] {
        entering_ = false;
        if (n)
            n->restack();
    });
}

void RouteLayer::restackNavigator() { nav_->restack(); }

void RouteLayer::dismissByUser() { nav_->dismissFromUser(this); }

bool RouteLayer::event(QEvent *e)
{
    if (e->type() == QEvent::LayoutRequest)
        relayout();
    return QWidget::event(e);
}

void RouteLayer::showEvent(QShowEvent *e)
{
    relayout();
    QWidget::showEvent(e);
}

// ---- page -------------------------------------------------------------------------------

PageRoute::PageRoute(Navigator *nav, QWidget *content) : RouteLayer(nav, RouteKind::Page, content)
{
    // A plain child widget paints no background, and the routes below would show through the page.
    setAutoFillBackground(true);
    bareLayout(this);
}

void PageRoute::relayout()
{
    const QRect area = nav()->rect();
    // Slides by whole pixels: at progress 0.25 in an area 400 wide the page starts at x = 300.
    setGeometry(area.translated(int(std::lround((1.0 - progress()) * area.width())), 0));
}

// ---- barrier ----------------------------------------------------------------------------

BarrierRoute::BarrierRoute(Navigator *nav, RouteKind kind, QColor barrierColor, bool dismissible)
    : RouteLayer(nav, kind, nullptr), panel_(new Panel(this)), barrierColor_(barrierColor), dismissible_(dismissible)
{
    // A tap on the barrier closes it: a screen reader gets that as an action.
    if (dismissible_)
        setAccessibleBehaviour(this, {.actions = {{QStringLiteral("Close"), [this] { dismissByUser(); }}}});
}

QWidget *BarrierRoute::panel() const { return panel_; }

QWidget *BarrierRoute::holder() { return panel_; }

// Picture and colour fade together: a barrier of alpha 0.5 is painted with 0.25 at progress 0.5.
// The painter's opacity goes back to 1 in between, or the colour would be faded twice.
void BarrierRoute::paintEvent(QPaintEvent *)
{
    const double shown = std::clamp(progress(), 0.0, 1.0);
    QPainter p(this);
    if (!backdrop_.isNull()) {
        p.setOpacity(shown);
        p.drawImage(QPoint(), backdrop_);
        p.setOpacity(1.0);
    }
    QColor c = barrierColor_;
    c.setAlphaF(float(c.alphaF() * shown));
    if (c.alpha() == 0)
        return;
    p.fillRect(rect(), c);
}

// A still picture: later changes in the routes below do not appear in it. A resize before the
// layer is visible takes none; showEvent does that.
void BarrierRoute::grabBackdrop()
{
    if (backdropBlur_ > 0 && isVisible())
        backdrop_ = blurredBackdrop(this, backdropBlur_);
}

void BarrierRoute::showEvent(QShowEvent *e)
{
    // The base lays the layer out first, so the picture is taken at the final size.
    RouteLayer::showEvent(e);
    grabBackdrop();
}

void BarrierRoute::resizeEvent(QResizeEvent *e)
{
    RouteLayer::resizeEvent(e);
    grabBackdrop();
}

void BarrierRoute::mousePressEvent(QMouseEvent *e)
{
    // Any other button clears the mark, so only a left press can begin a tap.
    barrierPressed_ = e->button() == Qt::LeftButton;
    e->accept();
}

void BarrierRoute::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    // The press must have landed on the barrier, as the panel keeps its own presses. The release
    // may fall anywhere within the layer, even over the panel.
    const bool tapped = barrierPressed_ && rect().contains(e->position().toPoint());
    // Cleared before the dismissal, which may destroy the layer.
    barrierPressed_ = false;
    if (tapped && dismissible_)
        dismissByUser();
}

// Tab and Backtab go round the dialog's or sheet's own controls: what lies under its barrier
// cannot be operated, so the keyboard does not reach it either.
bool BarrierRoute::focusNextPrevChild(bool next)
{
    QWidget *start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        return RouteLayer::focusNextPrevChild(next);
    const Qt::FocusPolicy wanted = Qt::TabFocus;
    // Walks the window's whole focus ring and skips what lies outside: with A, B and C in the
    // panel, Tab on C passes the other widgets and comes round to A. Back at the start, no other
    // control qualifies; true then keeps the focus where it is.
    for (QWidget *w = start;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            return true;
        // A widget with a focus proxy is passed over, since the focus would land on its proxy
        // instead. The mask accepts any policy that includes Tab, such as StrongFocus.
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && !w->focusProxy()
            && (w->focusPolicy() & wanted) == wanted) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

// ---- dialog -----------------------------------------------------------------------------

DialogRoute::DialogRoute(Navigator *nav, QWidget *content, const DialogOptions &o)
    : BarrierRoute(nav, RouteKind::Dialog, o.barrierColor, o.barrierDismissible), fullScreen_(o.fullScreen)
{
    Panel *p = panelWidget();
    p->painted = !o.transparentBackground && !o.fullScreen;
    p->background = o.background;
    p->radius = o.cornerRadius;
    setBackdropBlur(o.backdropBlur);
    // BarrierRoute passes no content to the base constructor, so the name is set here.
    if (content)
        setAccessibleName(content->accessibleName());
}

void DialogRoute::progressChanged()
{
    Panel *p = panelWidget();
    // One effect on the panel fades its content as well. It is reused from step to step and
    // removed at full progress, because Qt draws a widget with an effect through an extra
    // offscreen picture; setGraphicsEffect deletes the old effect.
    if (progress() < 1.0) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(p->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(p);
            p->setGraphicsEffect(effect);
        }
        effect->setOpacity(progress());
    } else if (p->graphicsEffect()) {
        p->setGraphicsEffect(nullptr);
    }
}

void DialogRoute::relayout()
{
    const QRect area = nav()->rect();
    const int areaW = area.width();
    const int areaH = area.height();
    setGeometry(area);
    Panel *p = panelWidget();
    if (fullScreen_) {
        p->setGeometry(0, 0, areaW, areaH);
        return;
    }
    // The insets count on both sides: an area of 800 by 600 leaves 720 by 552.
    const int availW = std::max(0, areaW - 2 * kDialogInsetH);
    const int availH = std::max(0, areaH - 2 * kDialogInsetV);
    // In an area 300 wide only 220 is available, so the minimum of 280 drops to 220 as well;
    // std::clamp requires a lower bound no greater than the upper one.
    const int w = std::clamp(p->sizeHint().width(), std::min(kDialogMinWidth, availW),
                             std::min(kDialogMaxWidth, availW));
    // Taken after the width, because wrapped text grows taller as it gets narrower.
    int h = p->hasHeightForWidth() ? p->heightForWidth(w) : p->sizeHint().height();
    h = std::clamp(h, 0, availH);
    p->setGeometry((areaW - w) / 2, (areaH - h) / 2, w, h);
}

// ---- modal sheet ------------------------------------------------------------------------

ModalSheetRoute::ModalSheetRoute(Navigator *nav, QWidget *content, const SheetOptions &o)
    : BarrierRoute(nav, RouteKind::Sheet, o.barrierColor, o.isDismissible), options_(o)
{
    Panel *p = panelWidget();
    p->painted = !o.transparentBackground;
    p->background = o.background;
    p->radius = o.topCornerRadius;
    p->topCornersOnly = true;
    // The panel sees the presses its content leaves unhandled, so a drag begins there and not on a
    // button.
    p->onPress = [this](QMouseEvent *e) { dragStart(e); };
    p->onMove = [this](QMouseEvent *e) { dragMove(e); };
    p->onRelease = [this](QMouseEvent *) { dragEnd(); };
    if (content)
        setAccessibleName(content->accessibleName());
}

int ModalSheetRoute::sheetHeight(int width, int areaH) const
{
    // For an area 800 high the cap is 450, or the full 800 when scroll controlled; a
    // maxHeightFraction of 0.5 lowers either to 400. A fixed height replaces the content's own but
    // still obeys the cap.
    int maxH = options_.isScrollControlled ? areaH : areaH * 9 / 16;
    if (options_.maxHeightFraction > 0)
        maxH = std::min(maxH, int(areaH * options_.maxHeightFraction));
    if (options_.height > 0)
        return std::min(options_.height, maxH);
    Panel *p = panelWidget();
    const int h = p->hasHeightForWidth() ? p->heightForWidth(width) : p->sizeHint().height();
    return std::clamp(h, 0, maxH);
}

void ModalSheetRoute::relayout()
{
    const QRect area = nav()->rect();
    const int areaW = area.width();
    const int areaH = area.height();
    setGeometry(area);
    const int w = options_.maxWidth > 0 ? std::min(areaW, options_.maxWidth) : areaW;
    const int h = sheetHeight(w, areaH);
    // The sheet rises from below the edge: 400 high in an area of 800 at progress 0.25, it starts
    // at y = 700 and shows 100 pixels. A drag adds its offset to that.
    const int y = areaH - h + dragOffset_ + int(std::lround((1.0 - progress()) * h));
    panelWidget()->setGeometry((areaW - w) / 2, y, w, h);
}

// An upward drag gives 0, so a modal sheet never rises above its resting place.
int ModalSheetRoute::dragTo(double dy) { return options_.enableDrag ? std::max(0, int(std::lround(dy))) : 0; }

void ModalSheetRoute::dragStart(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    // Global coordinates, because the panel moves under the pointer during the drag and local ones
    // would shift with it.
    dragStartY_ = e->globalPosition().y();
    dragBegan();
}

void ModalSheetRoute::dragMove(QMouseEvent *e)
{
    if (!dragging_)
        return;
    // Measured from the start of the drag, not from the last move, so rounding does not add up.
    dragOffset_ = dragTo(e->globalPosition().y() - dragStartY_);
    relayout();
}

void ModalSheetRoute::dragEnd()
{
    if (!dragging_)
        return;
    dragging_ = false;
    const int h = panelWidget()->height();
    // More than half the height is needed: a sheet 400 high closes at an offset of 201 and returns
    // at 200.
    const bool close = dragOffset_ > 0 && dragOffset_ * 2 > h;
    if (close) {
        // The dismissal may delete this sheet, so members are touched again only if the pointer
        // still holds.
        QPointer<ModalSheetRoute> self(this);
        dismissByUser();
        // Still here and not leaving means the sheet was not dismissed, and it returns to its
        // place. A leaving sheet keeps its offset, so its exit goes on from where it was let go.
        if (self && !leaving()) {
            dragOffset_ = 0;
            relayout();
        }
        return;
    }
    dragOffset_ = 0;
    relayout();
}

// ---- draggable sheet --------------------------------------------------------------------

namespace {
// The order matters: each clamp relies on the bounds fixed before it. A min of 0.5 with a max of
// 0.3 gives 0.5 for both, and then for initial too.
SheetFractions clamped(SheetFractions f)
{
    f.min = std::clamp(f.min, 0.0, 1.0);
    f.max = std::clamp(f.max, f.min, 1.0);
    f.initial = std::clamp(f.initial, f.min, f.max);
    return f;
}
} // namespace

// o.fractions must hold a value, which makeSheetRoute checks. fractions_ is declared before
// fraction_ and so is ready when initial is read.
DraggableSheetRoute::DraggableSheetRoute(Navigator *nav, QWidget *content, const SheetOptions &o)
    : ModalSheetRoute(nav, content, o), fractions_(clamped(*o.fractions)), fraction_(fractions_.initial)
{
    // Handles the wheel where no list lies under it; the null area counts as a list at its top.
    panelWidget()->onWheel = [this](QWheelEvent *e) { return wheelResize(e, nullptr); };
}

void DraggableSheetRoute::setFraction(double f)
{
    fraction_ = std::clamp(f, fractions_.min, fractions_.max);
    relayout();
}

void DraggableSheetRoute::init(QWidget *content)
{
    ModalSheetRoute::init(content);
    // The lists can be found only once the content is in place.
    watchScrollAreas();
}

// The fraction alone decides: the content's size and the modal sheet's fixed height and caps play
// no part.
int DraggableSheetRoute::sheetHeight(int, int areaH) const { return int(std::lround(fraction_ * areaH)); }

// Resizes first and slides only below the minimum. In an area 800 high, from 0.5 with a min of
// 0.25, a pull of 300 asks for 0.125: the fraction stops at 0.25 and the remaining 100 pixels
// become the offset. Without enableDrag the sheet still resizes but does not slide. The fraction
// reached stays after the release.
int DraggableSheetRoute::dragTo(double dy)
{
    const int areaH = std::max(1, nav()->height());
    const double wanted = dragStartFraction_ - dy / areaH;
    fraction_ = std::clamp(wanted, fractions_.min, fractions_.max);
    return (wanted < fractions_.min && options().enableDrag) ? int(std::lround((fractions_.min - wanted) * areaH)) : 0;
}

bool DraggableSheetRoute::event(QEvent *e)
{
    // A layout request may mean that new lists have appeared. Repeating this is harmless, since Qt
    // keeps a filter installed once per object.
    if (e->type() == QEvent::LayoutRequest)
        watchScrollAreas();
    return ModalSheetRoute::event(e);
}

bool DraggableSheetRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // The filter sits on viewports, whose parent is the scroll area. Returning true keeps the
        // event from the list, so it does not scroll.
        auto *area = qobject_cast<QAbstractScrollArea *>(watched->parent());
        return wheelResize(static_cast<QWheelEvent *>(event), area);
    }
    return false;
}

void DraggableSheetRoute::watchScrollAreas()
{
    QWidget *c = content();
    if (!c)
        return;
    const auto areas = c->findChildren<QAbstractScrollArea *>();
    for (auto *a : areas)
        a->viewport()->installEventFilter(this);
    // findChildren leaves out the content itself, which may be a scroll area.
    if (auto *a = qobject_cast<QAbstractScrollArea *>(c))
        a->viewport()->installEventFilter(this);
}

bool DraggableSheetRoute::wheelResize(QWheelEvent *e, QAbstractScrollArea *area)
{
    if (nav()->height() <= 0)
        return false;
    const int dy = e->angleDelta().y();
    if (dy == 0)
        return false;
    // A wheel notch is 120 units and moves 48 pixels: in an area 800 high that is 0.06, taking 0.5
    // to 0.56.
    const double step = double(kWheelStepPx) * std::abs(dy) / 120.0 / nav()->height();
    // Turning down grows the sheet up to its max; from then on false lets the list scroll.
    if (dy < 0 && fraction_ < fractions_.max) {
        setFraction(fraction_ + step);
        return true;
    }
    // Turning up scrolls the list back to its top before the sheet begins to shrink.
    const bool listAtTop = !area || area->verticalScrollBar()->value() == area->verticalScrollBar()->minimum();
    if (dy > 0 && listAtTop && fraction_ > fractions_.min) {
        setFraction(fraction_ - step);
        return true;
    }
    return false;
}

RouteLayer *makeSheetRoute(Navigator *nav, QWidget *content, const SheetOptions &options)
{
    // The presence of fractions alone picks the resizable kind.
    if (options.fractions)
        return new DraggableSheetRoute(nav, content, options);
    return new ModalSheetRoute(nav, content, options);
}

} // namespace vorlo::platform::detail
