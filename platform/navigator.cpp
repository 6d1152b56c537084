/*
 * Keeps a stack of pages, dialogs and bottom sheets inside one widget and gives the caller a
 * future for each. Opening one builds a Route with its RouteLayer widget, and pushRoute puts it on
 * routes_. Closing one takes it off, tells the observers and then completes its promise, while the
 * layer may live on in leaving_ until its exit animation ends. After a change to the stack,
 * restack settles visibility and stacking order, and restoreFocus follows when the top route
 * changes. Two OverlayLayers hold loose widgets: messages sit just above the top page, overlays
 * above everything else.
 */
#include "platform/navigator.h"

#include "platform/accessibility.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vorlo::platform {

NavigatorKey navigatorKey;

namespace {

// Shared by all navigators. It is read when an animation is about to start, so changing it does
// not affect one already running.
bool gAnimationsEnabled = true;

// Dialog limits in pixels: 40 stay free on the left and right, 24 above and below, and the width
// is kept between 280 and 560 where the area allows it.
constexpr int kDialogInsetH = 40;
constexpr int kDialogInsetV = 24;
constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
// Height a draggable sheet gains or loses per 120 units of wheel delta.
constexpr int kWheelStepPx = 48;

// Milliseconds for a route to come in; animateTo treats 0 as no animation.
int enterDuration(RouteKind k)
{
    switch (k) {
    case RouteKind::Page: return 300;
    case RouteKind::Dialog: return 150;
    case RouteKind::Sheet: return 250;
    }
    return 0;
}

// Milliseconds to go out, 50 shorter than coming in for each kind.
int exitDuration(RouteKind k)
{
    switch (k) {
    case RouteKind::Page: return 250;
    case RouteKind::Dialog: return 100;
    case RouteKind::Sheet: return 200;
    }
    return 0;
}

// Marks a widget that already has its filler, so a second keepFillingParent call does not add
// another.
const char *const kFillsParentProperty = "_vorloFillsParent";

// Keeps a widget as large as its parent by watching both: a resize of the parent copies the size,
// and a new parent moves the watch over. It is a child of the widget and is deleted with it.
class ParentFiller : public QObject {
public:
    explicit ParentFiller(QWidget *w) : QObject(w), w_(w)
    {
        w->installEventFilter(this);
        attach();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == w_ && event->type() == QEvent::ParentChange)
            attach();
        else if (watched == parent_ && event->type() == QEvent::Resize)
            w_->setGeometry(parent_->rect());
        // Only observes; both widgets still get their events.
        return false;
    }

private:
    void attach()
    {
        // Without this the former parent would go on sending its events here. The pointer is null
        // if that parent has been deleted.
        if (parent_)
            parent_->removeEventFilter(this);
        parent_ = w_->parentWidget();
        if (parent_) {
            parent_->installEventFilter(this);
            w_->setGeometry(parent_->rect());
        }
    }

    QWidget *w_;
    QPointer<QWidget> parent_;
};

// The focus a content set while it was built; reparenting it into a route would drop it.
QPointer<QWidget> focusWanted(QWidget *content)
{
    QWidget *f = content ? content->focusWidget() : nullptr;
    return (f && (f == content || content->isAncestorOf(f))) ? f : nullptr;
}

// Code attached to the future may run inside finish, so callers settle the stack and tell the
// observers before calling this.
void complete(const std::shared_ptr<QPromise<std::any>> &promise, const std::any &result)
{
    if (!promise)
        return;
    promise->addResult(result);
    promise->finish();
}

// The rounded surface behind a dialog's or sheet's content. It takes every mouse press, so a
// press inside the panel never reaches the barrier behind it.
class Panel : public QWidget {
public:
    explicit Panel(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    QColor background;
    bool painted = true;
    int radius = 0;
    bool topCornersOnly = false;
    // Set by the owning layer. Presses are accepted even when these are empty.
    std::function<void(QMouseEvent *)> onPress, onMove, onRelease;
    // Returns whether the wheel event was used; an unused one is ignored and so offered to the
    // parent widget.
    std::function<bool(QWheelEvent *)> onWheel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!painted)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // An invalid colour means the palette's window colour.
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

} // namespace

void keepFillingParent(QWidget *w)
{
    if (!w || w->property(kFillsParentProperty).toBool())
        return;
    w->setProperty(kFillsParentProperty, true);
    new ParentFiller(w);
}

// ---------------------------------------------------------------------------------------------
// One route's widget: the page itself, or a barrier filling the area with the panel on it.

class Navigator::RouteLayer : public QWidget {
public:
    RouteLayer(Navigator *nav, RouteKind kind, QWidget *content) : QWidget(nav), nav_(nav), kind_(kind)
    {
        setFocusPolicy(Qt::StrongFocus); // to hear Escape
        // Assistive technology sees the layer as the page or dialog its content is.
        setAccessible(this, content ? content->accessibleName() : QString(),
                      kind_ == RouteKind::Page ? QAccessible::Pane : QAccessible::Dialog);
        // A page holds its content directly in its own layout. A dialog or sheet holds it in a
        // panel, so panel_ is null for pages.
        if (kind_ == RouteKind::Page) {
            setAutoFillBackground(true);
            auto *layout = new QVBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
        } else {
            panel_ = new Panel(this);
            panel_->onPress = [this](QMouseEvent *e) { dragStart(e); };
            panel_->onMove = [this](QMouseEvent *e) { dragMove(e); };
            panel_->onRelease = [this](QMouseEvent *) { dragEnd(); };
            panel_->onWheel = [this](QWheelEvent *e) { return wheelResize(e, nullptr); };
        }
        // Comes after the layout or panel is set up, because setContent looks for the layout
        // there.
        setContent(content);
    }

    RouteKind kind() const { return kind_; }
    QWidget *content() const { return content_; }
    QWidget *panel() const { return panel_; }
    bool dismissible() const { return dismissible_; }
    bool entering() const { return entering_; }
    // True only for a sheet with fractions. A sheet without them can still be pulled down to close
    // it if enableDrag is set.
    bool draggable() const { return sheet_.fractions.has_value(); }
    double fraction() const { return fraction_; }

    // For dialog layers only: panel_ is used without a check, and a page has none.
    void configureDialog(const DialogOptions &o)
    {
        barrierColor_ = o.barrierColor;
        dismissible_ = o.barrierDismissible;
        fullScreen_ = o.fullScreen;
        // A full-screen dialog gets no painted surface; its content is stretched over the whole
        // area.
        panel_->painted = !o.transparentBackground && !o.fullScreen;
        panel_->background = o.background;
        panel_->radius = o.cornerRadius;
    }

    void configureSheet(const SheetOptions &o)
    {
        sheet_ = o;
        if (sheet_.fractions) {
            auto &f = *sheet_.fractions;
            // The order matters: each bound is fixed before it limits the next, so clamp never
            // gets a lower bound above its upper one. For example min 0.5, max 0.3 and initial 0.9
            // become 0.5, 0.5 and 0.5.
            f.min = std::clamp(f.min, 0.0, 1.0);
            f.max = std::clamp(f.max, f.min, 1.0);
            f.initial = std::clamp(f.initial, f.min, f.max);
            fraction_ = f.initial;
        }
        barrierColor_ = o.barrierColor;
        dismissible_ = o.isDismissible;
        panel_->painted = !o.transparentBackground;
        panel_->background = o.background;
        panel_->radius = o.topCornerRadius;
        panel_->topCornersOnly = true;
        // The content was placed by the constructor, before the fractions were known, so its lists
        // are looked up now.
        watchScrollAreas();
    }

    // Puts w in place of the current content (which is deleted later).
    void setContent(QWidget *w)
    {
        // The widget whose layout holds the content: the panel if there is one, otherwise the
        // layer. The new content must differ from the current one, which gets deleted; setRoot
        // checks this.
        QWidget *holder = panel_ ? static_cast<QWidget *>(panel_) : this;
        auto *layout = static_cast<QVBoxLayout *>(holder->layout());
        if (content_) {
            layout->removeWidget(content_);
            content_->hide();
            // Deferred, so content that asks for its own replacement can finish the call it is in.
            content_->deleteLater();
        }
        content_ = w;
        if (w) {
            layout->addWidget(w);
            w->show();
        }
        relayout();
    }

    // Has no effect on a route without fractions; otherwise the value is held between min and max.
    void setFraction(double f)
    {
        if (!sheet_.fractions)
            return;
        fraction_ = std::clamp(f, sheet_.fractions->min, sheet_.fractions->max);
        relayout();
    }

    void setProgress(double p)
    {
        progress_ = p;
        // Dialogs fade, while pages and sheets slide, which relayout works out from progress_. The
        // effect is there only during the fade: at 1.0 it is removed, and the panel paints
        // directly again.
        if (kind_ == RouteKind::Dialog && panel_) {
            if (p < 1.0) {
                auto *effect = qobject_cast<QGraphicsOpacityEffect *>(panel_->graphicsEffect());
                if (!effect) {
                    effect = new QGraphicsOpacityEffect(panel_);
                    panel_->setGraphicsEffect(effect);
                }
                effect->setOpacity(p);
            } else if (panel_->graphicsEffect()) {
                panel_->setGraphicsEffect(nullptr);
            }
        }
        relayout();
        // The barrier's opacity depends on the progress too, so it must be repainted even if
        // nothing moved.
        update();
    }

    // Runs the progress to target (1 shown, 0 gone), then done; at once without animations.
    void animateTo(double target, int ms, std::function<void()> done)
    {
        // A new run replaces the current one, whose done callback is then never called.
        if (anim_) {
            anim_->disconnect(this);
            anim_->stop();
            anim_->deleteLater();
            anim_ = nullptr;
        }
        // Here done runs before animateTo returns, so callers must have their state ready
        // beforehand.
        if (!gAnimationsEnabled || ms <= 0 || progress_ == target) {
            setProgress(target);
            if (done)
                done();
            return;
        }
        auto *a = new QVariantAnimation(this);
        // Starts from where the layer stands, so a route closed at 0.4 of its entry leaves from
        // 0.4 without a jump.
        a->setStartValue(progress_);
        a->setEndValue(target);
        a->setDuration(ms);
        a->setEasingCurve(target > progress_ ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
        connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setProgress(v.toDouble()); });
        connect(a, &QVariantAnimation::finished, this, [this, a, target, done] {
            // Cleared before done runs, because done may start another animation.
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

    void enter(bool animate)
    {
        // Set before animateTo, which may finish at once and clear it again.
        entering_ = true;
        // progress_ starts at 1.0. Without this step animateTo would find the target already
        // reached and skip the animation.
        if (animate && gAnimationsEnabled)
            setProgress(0.0);
        QPointer<Navigator> nav = nav_;
        animateTo(1.0, animate ? enterDuration(kind_) : 0, [this, nav] {
            entering_ = false;
            // The page has arrived, so restack can now hide what lies below it.
            if (nav)
                nav->restack();
        });
    }

    // Places the layer by hand from the navigator's size, the progress and the drag offset. Call
    // it after changing any of these.
    void relayout()
    {
        const QRect area = nav_->rect();
        const int W = area.width();
        const int H = area.height();
        if (kind_ == RouteKind::Page) {
            // Pages come in from the right: with a width of 400 and progress 0.25 the left edge is
            // at 300.
            setGeometry(area.translated(int(std::lround((1.0 - progress_) * W)), 0));
            return;
        }
        setGeometry(area);
        if (!panel_)
            return;
        if (kind_ == RouteKind::Dialog) {
            if (fullScreen_) {
                panel_->setGeometry(0, 0, W, H);
                return;
            }
            const int availW = std::max(0, W - 2 * kDialogInsetH);
            const int availH = std::max(0, H - 2 * kDialogInsetV);
            // The insets win over the minimum width. An area 1000 wide turns a hint of 700 into
            // 560 and one of 200 into 280, but an area 320 wide leaves 240, which then is both
            // bounds.
            const int w = std::clamp(panel_->sizeHint().width(), std::min(kDialogMinWidth, availW),
                                     std::min(kDialogMaxWidth, availW));
            // Content that wraps needs its height worked out for the width just chosen, not for
            // its preferred width.
            int h = panel_->hasHeightForWidth() ? panel_->heightForWidth(w) : panel_->sizeHint().height();
            h = std::clamp(h, 0, availH);
            panel_->setGeometry((W - w) / 2, (H - h) / 2, w, h);
            return;
        }
        // A maximum width of 0 or less means the full width.
        const int w = sheet_.maxWidth > 0 ? std::min(W, sheet_.maxWidth) : W;
        const int h = sheetHeight(w, H);
        // Rests on the bottom edge and slides up into place. With H 800, h 400 and progress 0.5
        // the top is at 400 + 200 = 600; a drag offset of 50 moves it to 650.
        const int y = H - h + dragOffset_ + int(std::lround((1.0 - progress_) * h));
        panel_->setGeometry((W - w) / 2, y, w, h);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Wheel over a list inside a draggable sheet grows the sheet before the list scrolls.
        if (event->type() == QEvent::Wheel) {
            // The filter is installed on viewports, whose parent is the scroll area itself.
            auto *area = qobject_cast<QAbstractScrollArea *>(watched->parent());
            // Returning true swallows the event, so the list does not scroll in the same step.
            return wheelResize(static_cast<QWheelEvent *>(event), area);
        }
        return false;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::LayoutRequest) {
            // Lists may have been added or the content replaced since the last look. Installing
            // the filter again on a viewport that has it does not make it run twice.
            watchScrollAreas();
            relayout();
        }
        return QWidget::event(e);
    }

    void showEvent(QShowEvent *e) override
    {
        relayout();
        QWidget::showEvent(e);
    }

    void paintEvent(QPaintEvent *) override
    {
        if (kind_ == RouteKind::Page)
            return;
        QColor c = barrierColor_;
        // The barrier fades with the route: an alpha of 0.5 at progress 0.5 is painted as 0.25.
        c.setAlphaF(c.alphaF() * std::clamp(progress_, 0.0, 1.0));
        if (c.alpha() == 0)
            return;
        QPainter p(this);
        p.fillRect(rect(), c);
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (kind_ == RouteKind::Page) {
            e->ignore();
            return;
        }
        // The barrier swallows every press so the routes below stay untouched.
        barrierPressed_ = e->button() == Qt::LeftButton;
        e->accept();
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (kind_ == RouteKind::Page) {
            e->ignore();
            return;
        }
        e->accept();
        // A tap needs the left press and the release both on the barrier; letting go outside the
        // layer cancels it.
        const bool tapped = barrierPressed_ && rect().contains(e->position().toPoint());
        barrierPressed_ = false;
        if (tapped && dismissible_)
            nav_->dismissFromUser(this);
    }

private:
    int sheetHeight(int w, int H) const
    {
        // Fractions come first, then a fixed height, then the content's own height. The last two
        // are capped by maxH, but fractions are not.
        if (sheet_.fractions)
            return int(std::lround(fraction_ * H));
        // Unless the sheet is scroll controlled it gets at most 9/16 of the area: 450 of 800.
        const int maxH = sheet_.isScrollControlled ? H : H * 9 / 16;
        if (sheet_.height > 0)
            return std::min(sheet_.height, maxH);
        const int h = panel_->hasHeightForWidth() ? panel_->heightForWidth(w) : panel_->sizeHint().height();
        return std::clamp(h, 0, maxH);
    }

    void watchScrollAreas()
    {
        if (!sheet_.fractions || !content_)
            return;
        const auto areas = content_->findChildren<QAbstractScrollArea *>();
        for (auto *a : areas)
            a->viewport()->installEventFilter(this);
        // findChildren does not return the content itself, which may be a list too.
        if (auto *a = qobject_cast<QAbstractScrollArea *>(content_.data()))
            a->viewport()->installEventFilter(this);
    }

    // Resizes the sheet by wheel and returns whether the event was used. A null area means the
    // pointer is over the panel and not over a list.
    bool wheelResize(QWheelEvent *e, QAbstractScrollArea *area)
    {
        if (!sheet_.fractions || kind_ != RouteKind::Sheet || nav_->height() <= 0)
            return false;
        const int dy = e->angleDelta().y();
        if (dy == 0)
            return false;
        // One step of 120 moves the sheet by 48 pixels: 48 / 800 = 0.06 of a navigator 800 high.
        const double step = double(kWheelStepPx) * std::abs(dy) / 120.0 / nav_->height();
        const auto &f = *sheet_.fractions;
        if (dy < 0 && fraction_ < f.max) {
            setFraction(fraction_ + step);
            return true;
        }
        // Scrolling up shrinks the sheet only once the list is at its top; before that the list
        // gets the event.
        const bool listAtTop = !area || area->verticalScrollBar()->value() == area->verticalScrollBar()->minimum();
        if (dy > 0 && listAtTop && fraction_ > f.min) {
            setFraction(fraction_ - step);
            return true;
        }
        return false;
    }

    void dragStart(QMouseEvent *e)
    {
        if (kind_ != RouteKind::Sheet || e->button() != Qt::LeftButton)
            return;
        dragging_ = true;
        // Global, because the panel moves under the pointer during the drag and local positions
        // would shift with it.
        dragStartY_ = e->globalPosition().y();
        dragStartFraction_ = fraction_;
    }

    void dragMove(QMouseEvent *e)
    {
        if (!dragging_)
            return;
        const double dy = e->globalPosition().y() - dragStartY_;
        // Keeps the division below from dividing by zero.
        const int H = std::max(1, nav_->height());
        if (sheet_.fractions) {
            const auto &f = *sheet_.fractions;
            // Pulling down gives a positive dy and a smaller fraction. With H 800, start 0.5 and
            // min 0.3, a pull of 80 gives 0.4. A pull of 240 wants 0.2, so the fraction stops at
            // 0.3 and the missing 0.1 becomes an offset of 80 pixels.
            const double wanted = dragStartFraction_ - dy / H;
            fraction_ = std::clamp(wanted, f.min, f.max);
            dragOffset_ = (wanted < f.min && sheet_.enableDrag) ? int(std::lround((f.min - wanted) * H)) : 0;
        } else {
            // Without fractions the sheet can be pulled down but not up past its resting place.
            dragOffset_ = sheet_.enableDrag ? std::max(0, int(std::lround(dy))) : 0;
        }
        relayout();
    }

    void dragEnd()
    {
        if (!dragging_)
            return;
        dragging_ = false;
        const int h = panel_->height();
        // Closes when pulled down by more than half the panel's height: with a height of 240, 120
        // springs back and 121 closes. This depends on enableDrag and not on isDismissible.
        const bool close = dragOffset_ > 0 && dragOffset_ * 2 > h;
        if (close) {
            // Dismissing runs callbacks that may delete this layer, so it is checked before its
            // fields are touched again.
            QPointer<RouteLayer> self(this);
            nav_->dismissFromUser(this);
            // Still here and not leaving means the close was refused, so the sheet springs back. A
            // leaving sheet keeps its offset and slides out from where it was dropped.
            if (self && !leaving_) {
                dragOffset_ = 0;
                relayout();
            }
            return;
        }
        dragOffset_ = 0;
        relayout();
    }

public:
    // Set by Navigator::retire when the route is off the stack and the layer is on its way out.
    bool leaving_ = false;

private:
    Navigator *nav_;
    RouteKind kind_;
    QPointer<QWidget> content_;
    Panel *panel_ = nullptr;
    QColor barrierColor_;
    bool dismissible_ = false;
    bool fullScreen_ = false;
    SheetOptions sheet_;
    // Sheet height as a share of the navigator's height; used only when the sheet has fractions.
    double fraction_ = 1.0;
    // Pixels the sheet is pulled below its resting place; zero or more.
    int dragOffset_ = 0;
    bool dragging_ = false;
    double dragStartY_ = 0;
    double dragStartFraction_ = 0;
    bool barrierPressed_ = false;
    // 1 is fully shown and 0 is gone. It starts at 1, so a layer that is not animated stands in
    // place at once.
    double progress_ = 1.0;
    // Read by restack, which keeps the routes below visible while this is true.
    bool entering_ = false;
    QVariantAnimation *anim_ = nullptr;
};

// One entry of the stack. The layer is a child widget of the navigator, not owned by this struct,
// and may be deleted while the entry exists, hence the guarded pointer. onWillPop is asked by
// maybePop only, and savedFocus is where the focus returns when the route is on top again.
struct Navigator::Route {
    RouteInfo info;
    QPointer<RouteLayer> layer;
    std::shared_ptr<QPromise<std::any>> promise;
    WillPopCallback onWillPop;
    QPointer<QWidget> savedFocus;
};

// ---------------------------------------------------------------------------------------------

NavigatorObserver::~NavigatorObserver()
{
    // A copy, because removeObserver changes navigators_ during the loop.
    const auto navs = navigators_;
    for (const auto &n : navs)
        if (n)
            n->removeObserver(this);
}

OverlayLayer::OverlayLayer(QWidget *area) : QObject(area), area_(area) {}

// Drops entries whose widget was deleted elsewhere. It is const so that the lookups below can call
// it.
void OverlayLayer::prune() const
{
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry &e) { return e.widget.isNull(); }),
                   entries_.end());
}

void OverlayLayer::insert(QWidget *w, int level)
{
    if (!w)
        return;
    prune();
    // Inserting a widget again moves it to the top of its level, which may be a new one.
    auto it = std::find_if(entries_.begin(), entries_.end(), [w](const Entry &e) { return e.widget == w; });
    if (it != entries_.end())
        entries_.erase(it);
    if (w->parentWidget() != area_)
        w->setParent(area_);
    entries_.push_back({w, level, nextOrder_++});
    // Sorted by level, then by insertion: A at level 1, B at level 0 and C at level 1 end up as B,
    // A, C from bottom to top.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) {
        return a.level != b.level ? a.level < b.level : a.order < b.order;
    });
    // Needed even for a widget that was visible, since setParent hides it.
    w->show();
    // In a navigator this is restack, which puts both overlay layers and the routes in order.
    // Raising just these entries could lift a message above an open dialog.
    if (changed_)
        changed_();
    else
        raiseEntries();
}

void OverlayLayer::remove(QWidget *w)
{
    auto it = std::find_if(entries_.begin(), entries_.end(), [w](const Entry &e) { return e.widget == w; });
    if (it == entries_.end())
        return;
    // Forgotten first, then hidden and deleted: the layer disposes of a widget it removes. A
    // widget it does not hold is left alone.
    entries_.erase(it);
    w->hide();
    w->deleteLater();
}

bool OverlayLayer::contains(const QWidget *w) const
{
    prune();
    return std::any_of(entries_.begin(), entries_.end(), [w](const Entry &e) { return e.widget == w; });
}

QList<QWidget *> OverlayLayer::entries() const
{
    prune();
    QList<QWidget *> out;
    for (const auto &e : entries_)
        out.append(e.widget);
    return out;
}

void OverlayLayer::raiseEntries() const
{
    prune();
    // Goes from bottom to top, so the last entry raised ends up in front.
    for (const auto &e : entries_)
        e.widget->raise();
}

// ---------------------------------------------------------------------------------------------

Navigator::Navigator(QWidget *parent)
    : QWidget(parent), overlay_(new OverlayLayer(this)), messageLayer_(new OverlayLayer(this))
{
    overlay_->changed_ = [this] { restack(); };
    messageLayer_->changed_ = [this] { restack(); };
    keepFillingParent(this);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape is heard only while the focus is inside the navigator. This is one reason why
    // restoreFocus gives it to the layer when no field wants it.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { escapePressed(); });
}

Navigator::~Navigator()
{
    // Unlinks from the observers, so none of them keeps an entry for this navigator.
    for (auto *o : observers_) {
        auto &list = o->navigators_;
        list.erase(std::remove_if(list.begin(), list.end(), [this](const QPointer<Navigator> &n) { return n.data() == this || n.isNull(); }),
                   list.end());
    }
    observers_.clear();
    // Open routes' futures are cancelled (their promises die unfinished).
    auto routes = std::move(routes_);
    // The routes are destroyed from the local list, so code that runs when a future is cancelled
    // finds an empty stack.
    routes_.clear();
    routes.clear();
}

void Navigator::setAnimationsEnabled(bool enabled) { gAnimationsEnabled = enabled; }
bool Navigator::animationsEnabled() { return gAnimationsEnabled; }

Navigator *Navigator::of(const QWidget *w)
{
    // Starts with w itself, so a navigator is its own result; with nested navigators the nearest
    // one wins.
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (auto *n = qobject_cast<const Navigator *>(p))
            return const_cast<Navigator *>(n);
    return nullptr;
}

void Navigator::setRoot(QWidget *root)
{
    if (!root)
        return;
    if (!routes_.empty()) {
        Route *first = routes_.front().get();
        if (first->info.widget == root)
            return;
        // Swaps the content inside the first route, which keeps its id, name and future. The
        // former root is deleted later, and observers are not told.
        first->layer->setContent(root);
        first->info.widget = root;
        return;
    }
    auto route = makeRoute(RouteKind::Page, QStringLiteral("/"), root, {});
    pushRoute(std::move(route), false);
}

std::unique_ptr<Navigator::Route> Navigator::makeRoute(RouteKind kind, const QString &name, QWidget *content,
                                                      WillPopCallback onWillPop)
{
    auto route = std::make_unique<Route>();
    route->info.kind = kind;
    route->info.name = name;
    route->info.widget = content;
    route->onWillPop = std::move(onWillPop);
    // Must be read before the layer is made, since that moves the content to a new parent and
    // loses its focus.
    route->savedFocus = focusWanted(content);
    route->layer = new RouteLayer(this, kind, content);
    return route;
}

QFuture<std::any> Navigator::push(QWidget *page, RouteOptions options)
{
    auto route = makeRoute(RouteKind::Page, options.name, page, std::move(options.onWillPop));
    // The first page of an empty navigator appears without sliding in.
    return pushRoute(std::move(route), !routes_.empty());
}

QFuture<std::any> Navigator::showDialog(QWidget *content, DialogOptions options)
{
    auto route = makeRoute(RouteKind::Dialog, options.name, content, std::move(options.onWillPop));
    // Must come before pushRoute, which shows the layer and starts its animation.
    route->layer->configureDialog(options);
    return pushRoute(std::move(route), true);
}

QFuture<std::any> Navigator::showModalBottomSheet(QWidget *content, SheetOptions options)
{
    auto route = makeRoute(RouteKind::Sheet, options.name, content, std::move(options.onWillPop));
    route->layer->configureSheet(options);
    return pushRoute(std::move(route), true);
}

// Puts a prepared route on the stack and shows it. The id and promise are assigned here, so a
// route without content uses up no id.
QFuture<std::any> Navigator::pushRoute(std::unique_ptr<Route> route, bool animate)
{
    if (!route->info.widget) {
        // Nothing to show: the caller gets "no result" at once.
        delete route->layer.data();
        QPromise<std::any> promise;
        promise.start();
        promise.addResult(std::any());
        promise.finish();
        return promise.future();
    }
    std::optional<RouteInfo> previous;
    if (!routes_.empty()) {
        Route *top = routes_.back().get();
        previous = top->info;
        QWidget *focused = QApplication::focusWidget();
        // Remembers the field in use on the route being covered; focus outside that route is not
        // recorded.
        if (focused && top->layer && top->layer->isAncestorOf(focused))
            top->savedFocus = focused;
    }
    route->info.id = nextId_++;
    route->promise = std::make_shared<QPromise<std::any>>();
    route->promise->start();
    // Future, info and layer are taken now, because the route is moved into routes_ below and
    // callbacks may remove it before this method ends.
    QFuture<std::any> future = route->promise->future();
    const RouteInfo info = route->info;
    RouteLayer *layer = route->layer;
    routes_.push_back(std::move(route));

    layer->show();
    layer->enter(animate);
    // Follows enter, which sets the entering state that restack reads to keep the page below
    // visible.
    restack();
    restoreFocus(); // the new route's wanted field, or the route itself
    // Comes last, so observers see the finished stack and may change it themselves.
    notifyPush(info, previous ? &*previous : nullptr);
    return future;
}

// Needs a stack that is not empty; its callers check canPop. The returned route still holds its
// promise, which the caller must complete.
std::unique_ptr<Navigator::Route> Navigator::takeTop(bool animate)
{
    auto route = std::move(routes_.back());
    routes_.pop_back();
    retire(route->layer, animate);
    restack();
    restoreFocus();
    return route;
}

void Navigator::retire(RouteLayer *layer, bool animate)
{
    if (!layer)
        return;
    layer->leaving_ = true;
    // During the exit animation, clicks already go to the routes below.
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    const bool visible = layer->isVisible();
    if (!animate || !gAnimationsEnabled || !visible) {
        layer->hide();
        layer->deleteLater();
        return;
    }
    // Added before animateTo, which may call the callback at once. While listed, the layer stays
    // above the routes and follows resizes.
    leaving_.push_back(layer);
    QPointer<RouteLayer> guard(layer);
    layer->animateTo(0.0, exitDuration(layer->kind()), [this, guard] {
        if (!guard)
            return;
        guard->hide();
        guard->deleteLater();
        // deleteLater has not deleted the layer yet, so guard still matches its entry.
        leaving_.erase(std::remove(leaving_.begin(), leaving_.end(), guard), leaving_.end());
    });
}

// Sets which routes are visible and rebuilds the stacking order from the bottom by raising things
// one after another. For page A, page B and dialog C, A is hidden and the order is B, messages, C,
// leaving layers, overlays. While B is still entering, A stays visible too.
void Navigator::restack()
{
    int topPage = -1;
    for (int i = int(routes_.size()) - 1; i >= 0; --i)
        if (routes_[size_t(i)]->info.kind == RouteKind::Page) {
            topPage = i;
            break;
        }
    // While the top page slides in, what lay below it stays visible.
    int firstVisible = std::max(topPage, 0);
    if (topPage > 0 && routes_[size_t(topPage)]->layer && routes_[size_t(topPage)]->layer->entering()) {
        firstVisible = 0;
        for (int i = topPage - 1; i >= 0; --i)
            if (routes_[size_t(i)]->info.kind == RouteKind::Page) {
                firstVisible = i;
                break;
            }
    }

    // With no page on the stack, the messages go beneath the routes.
    if (topPage < 0)
        messageLayer_->raiseEntries();
    for (int i = 0; i < int(routes_.size()); ++i) {
        RouteLayer *layer = routes_[size_t(i)]->layer;
        if (!layer)
            continue;
        layer->setVisible(i >= firstVisible);
        layer->raise();
        if (i == topPage)
            messageLayer_->raiseEntries();
    }
    // Layers deleted during their exit leave null pointers, which the loop below would otherwise
    // use.
    leaving_.erase(std::remove(leaving_.begin(), leaving_.end(), nullptr), leaving_.end());
    for (const auto &l : leaving_)
        l->raise();
    overlay_->raiseEntries();
}

void Navigator::restoreFocus()
{
    if (routes_.empty())
        return;
    Route *top = routes_.back().get();
    // The saved field may have been deleted, moved or hidden meanwhile. Then the layer itself
    // takes the focus, which keeps Escape working.
    if (top->savedFocus && top->layer && top->layer->isAncestorOf(top->savedFocus) && top->savedFocus->isVisible())
        top->savedFocus->setFocus(Qt::OtherFocusReason);
    else if (top->layer)
        top->layer->setFocus(Qt::OtherFocusReason);
}

// Closes the top route without asking its onWillPop; maybePop is the one that asks.
void Navigator::pop(std::any result)
{
    if (!canPop())
        return;
    auto route = takeTop(true);
    // A copy, since an observer may change the stack while it holds the pointer.
    const RouteInfo previous = routes_.back()->info;
    notifyPop(route->info, &previous);
    // Last, so code resuming on the future sees the new stack after the observers have been told.
    complete(route->promise, result);
}

bool Navigator::maybePop(std::any result)
{
    if (!canPop())
        return false;
    // A copy, because the guard may close its own route and would otherwise be destroyed while
    // running.
    const WillPopCallback guard = routes_.back()->onWillPop;
    if (guard && !guard())
        return false;
    // The guard may have changed the stack.
    if (!canPop())
        return false;
    pop(std::move(result));
    return true;
}

void Navigator::popUntilFirst()
{
    // Every pop happens (and is observed) first; the futures complete afterwards, so code
    // resuming on them sees the stack at its first route.
    std::vector<std::unique_ptr<Route>> popped;
    // Only the topmost route is animated; those beneath it vanish at once. No onWillPop is asked.
    bool animate = true;
    while (canPop()) {
        auto route = takeTop(animate);
        animate = false;
        const RouteInfo previous = routes_.back()->info;
        notifyPop(route->info, &previous);
        popped.push_back(std::move(route));
    }
    for (auto &r : popped)
        complete(r->promise, std::any());
}

bool Navigator::popRoute(QWidget *w, std::any result)
{
    Route *route = findRoute(w);
    // The first route cannot be closed. w may be any widget inside the route, and findRoute
    // returns null for an empty stack, so front is not reached then.
    if (!route || route == routes_.front().get())
        return false;
    // The top route closes like any pop. One further down goes without animation, and observers
    // get didRemove instead of didPop.
    if (route == routes_.back().get()) {
        pop(std::move(result));
        return true;
    }
    auto it = std::find_if(routes_.begin(), routes_.end(), [route](const auto &r) { return r.get() == route; });
    std::unique_ptr<Route> removed = std::move(*it);
    // There is a route before this one, as the first was ruled out above. It must be read before
    // erase makes the iterator invalid.
    const RouteInfo previous = (*(it - 1))->info;
    routes_.erase(it);
    retire(removed->layer, false);
    restack();
    notifyRemove(removed->info, &previous);
    complete(removed->promise, result);
    return true;
}

QWidget *Navigator::topWidget() const { return routes_.empty() ? nullptr : routes_.back()->info.widget.data(); }

QWidget *Navigator::rootWidget() const { return routes_.empty() ? nullptr : routes_.front()->info.widget.data(); }

QList<RouteInfo> Navigator::routes() const
{
    QList<RouteInfo> out;
    for (const auto &r : routes_)
        out.append(r->info);
    return out;
}

std::optional<RouteInfo> Navigator::routeOf(const QWidget *w) const
{
    if (Route *r = findRoute(w))
        return r->info;
    return std::nullopt;
}

Navigator::Route *Navigator::findRoute(const QWidget *w) const
{
    if (!w)
        return nullptr;
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        RouteLayer *layer = (*it)->layer;
        // isAncestorOf looks within one window only, so a separate window opened from a page
        // belongs to no route here.
        if (layer && (layer == w || layer->isAncestorOf(w)))
            return it->get();
    }
    return nullptr;
}

QWidget *Navigator::barrierOf(const QWidget *content) const
{
    Route *r = findRoute(content);
    // Takes the content itself, unlike findRoute, which also accepts widgets inside it.
    if (!r || r->info.widget != content || r->info.kind == RouteKind::Page)
        return nullptr;
    return r->layer;
}

QWidget *Navigator::panelOf(const QWidget *content) const
{
    Route *r = findRoute(content);
    if (!r || r->info.widget != content || !r->layer)
        return nullptr;
    return r->layer->panel();
}

double Navigator::sheetFraction(const QWidget *content) const
{
    Route *r = findRoute(content);
    // -1 stands for "not a sheet with fractions"; real values lie between 0 and 1.
    if (!r || r->info.widget != content || !r->layer || !r->layer->draggable())
        return -1.0;
    return r->layer->fraction();
}

void Navigator::setSheetFraction(const QWidget *content, double fraction)
{
    Route *r = findRoute(content);
    if (r && r->info.widget == content && r->layer)
        r->layer->setFraction(fraction);
}

void Navigator::addObserver(NavigatorObserver *observer)
{
    if (!observer || std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
        return;
    observers_.push_back(observer);
    // Linked in both directions, so whichever is destroyed first can unlink itself from the other.
    observer->navigators_.push_back(this);
}

void Navigator::removeObserver(NavigatorObserver *observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
    if (!observer)
        return;
    auto &list = observer->navigators_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const QPointer<Navigator> &n) { return n.data() == this || n.isNull(); }),
               list.end());
}

void Navigator::notifyPush(const RouteInfo &route, const RouteInfo *previous)
{
    // Observers may add or remove observers while being told. The loop runs over a copy and checks
    // the live list before each call: one removed meanwhile is skipped, and one added waits for
    // the next event.
    const auto observers = observers_;
    for (auto *o : observers)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end())
            o->didPush(route, previous);
}

void Navigator::notifyPop(const RouteInfo &route, const RouteInfo *previous)
{
    const auto observers = observers_;
    for (auto *o : observers)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end())
            o->didPop(route, previous);
}

void Navigator::notifyRemove(const RouteInfo &route, const RouteInfo *previous)
{
    const auto observers = observers_;
    for (auto *o : observers)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end())
            o->didRemove(route, previous);
}

void Navigator::dismissFromUser(RouteLayer *layer)
{
    // Only the top route can be dismissed by tap or drag; onWillPop may still refuse through
    // maybePop.
    if (routes_.empty() || routes_.back()->layer != layer)
        return;
    maybePop();
}

void Navigator::escapePressed()
{
    if (routes_.empty())
        return;
    RouteLayer *top = routes_.back()->layer;
    // Escape closes dialogs and sheets that a tap on the barrier could close too, but no pages.
    if (top && top->kind() != RouteKind::Page && top->dismissible())
        maybePop();
}

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layers are in no layout, so each one is placed by hand, including those still sliding
    // out.
    for (const auto &r : routes_)
        if (r->layer)
            r->layer->relayout();
    for (const auto &l : leaving_)
        if (l)
            l->relayout();
    emit overlay_->areaResized(size());
    emit messageLayer_->areaResized(size());
}

} // namespace vorlo::platform
