/*
 * Keeps a stack of routes, each pairing a layer widget with its content and a promise for its
 * result. The push variants build a route with makeRoute() and hand it to pushRoute(); closing
 * goes through takeTop(), or through popRoute() for a route further down. restack() then derives
 * visibility and stacking order from the stack alone, so it can run after each change. A closed
 * layer is passed to retire() and may live on in leaving_ for its exit animation, no longer part
 * of the stack. Barrier taps and Escape end in maybePop(), where a route's guard can refuse.
 */
#include "platform/kit/navigator.h"

#include "platform/kit/route_layers.h"
#include "platform/kit/screen.h"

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

#include <algorithm>
#include <cmath>

namespace vorlo::platform {

NavigatorKey navigatorKey;

namespace {

bool gAnimationsEnabled = true;

const char *const kFillsParentProperty = "_vorloFillsParent";

// Filters the events of both w and its current parent: a new parent moves the filter over, a
// resize of the parent copies its rect to w. As a child of w it is destroyed with it, and parent_
// turns null by itself when the parent goes first.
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
        // The events are only observed; returning true would keep the widgets from handling their
        // own resize or parent change.
        return false;
    }

private:
    void attach()
    {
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

// Callers make this their last step: finishing can run a continuation at once, and that may push,
// pop or otherwise change the stack.
void complete(const std::shared_ptr<QPromise<std::any>> &promise, std::any result)
{
    if (!promise)
        return;
    promise->addResult(std::move(result));
    promise->finish();
}

} // namespace

void keepFillingParent(QWidget *w)
{
    // The property marks w as already served, so a second call does not install a second filler.
    if (!w || w->property(kFillsParentProperty).toBool())
        return;
    w->setProperty(kFillsParentProperty, true);
    new ParentFiller(w);
}

// The layer, content and focus pointers turn null if their widget is deleted elsewhere, so they
// are checked before use. savedFocus first holds the field the content wants focused, later the
// one that had the focus when another route covered this one. Destroying a Route with an
// unfinished promise cancels its future.
struct Navigator::Route {
    RouteInfo info;
    QPointer<RouteLayer> layer;
    std::shared_ptr<QPromise<std::any>> promise;
    WillPopCallback onWillPop;
    QPointer<QWidget> savedFocus;
    bool closesOnEscape = false;
};

// ---------------------------------------------------------------------------------------------

NavigatorObserver::~NavigatorObserver()
{
    // Works on a copy, because removeObserver() erases from navigators_ during the loop.
    const auto navs = navigators_;
    for (const auto &n : navs)
        if (n)
            n->removeObserver(this);
}

OverlayLayer::OverlayLayer(QWidget *area) : QObject(area), area_(area) {}

void OverlayLayer::prune() const
{
    // An entry's widget may be deleted by someone else; its pointer is then null. Callers prune
    // first, so they can use the remaining widgets without a check.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry &e) { return e.widget.isNull(); }),
                   entries_.end());
}

void OverlayLayer::insert(QWidget *w, int level)
{
    if (!w)
        return;
    prune();
    auto it = std::find_if(entries_.begin(), entries_.end(), [w](const Entry &e) { return e.widget == w; });
    // Inserting a widget that is already an entry moves it: it gets the new level and a fresh
    // order, which puts it on top within that level.
    if (it != entries_.end())
        entries_.erase(it);
    if (w->parentWidget() != area_)
        w->setParent(area_);
    entries_.push_back({w, level, nextOrder_++});
    // Level decides first, then insertion. A at level 0, B at level 100 and C at level 0, inserted
    // in that order, end up as A, C, B from bottom to top.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) {
        return a.level != b.level ? a.level < b.level : a.order < b.order;
    });
    w->show();
    // The callback restacks the whole navigator. Raising just these entries would lift a snack bar
    // above the dialogs that belong over it.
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
    // The entry leaves the list before its widget is hidden. Deletion is deferred, so a widget may
    // ask for its own removal from inside one of its event handlers.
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
    // The shortcut works while the focus is on the navigator or inside it, one reason why
    // restoreFocus() falls back to the route's layer when there is no field to focus.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { escapePressed(); });
}

Navigator::~Navigator()
{
    // The link is stored on both sides, so the navigator strikes itself from each observer's list
    // as well as clearing its own.
    for (auto *o : observers_) {
        auto &list = o->navigators_;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const QPointer<Navigator> &n) { return n.data() == this || n.isNull(); }),
                   list.end());
    }
    observers_.clear();
    // Open routes' futures are cancelled (their promises die unfinished).
    auto routes = std::move(routes_);
    // The stack is emptied before the routes are destroyed, so code that runs on a cancelled
    // future finds no half-destroyed routes in it.
    routes_.clear();
    routes.clear();
}

void Navigator::setAnimationsEnabled(bool enabled) { gAnimationsEnabled = enabled; }
bool Navigator::animationsEnabled() { return gAnimationsEnabled; }

Navigator *Navigator::of(const QWidget *w)
{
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
        QPointer<QWidget> old = first->info.widget;
        // The keyboard's place goes with the old root (signing in replaces the sign-in page):
        // it moves to the new root's wanted field or the route, not to nowhere.
        QWidget *focused = QApplication::focusWidget();
        // Judged before the content is swapped, since hiding the old root can move the focus. No
        // focus at all also counts as being here, so the new root receives it.
        const bool focusWasHere = !focused || (first->layer && first->layer->isAncestorOf(focused));
        first->savedFocus = focusWanted(root);
        first->layer->setContent(root); // the old root is hidden and deleted later
        first->info.widget = root;
        // With other routes above, the focus stays where it is; the new root's field waits in
        // savedFocus until those routes are gone.
        if (routes_.size() == 1 && focusWasHere)
            restoreFocus();
        Screen::closeRoutesIn(old);
        return;
    }
    auto route = makeRoute(new detail::PageRoute(this, root), RouteKind::Page, QStringLiteral("/"), root, {});
    pushRoute(std::move(route), false);
}

void Navigator::setRoot(const PageBuilder &build)
{
    // An existing root layer is reused as the parent to build in, and the widget overload does the
    // swap. If build returns null, that overload leaves the old root in place.
    if (!routes_.empty()) {
        setRoot(build(routes_.front()->layer->contentParent()));
        return;
    }
    // The layer is created without content so that build() already has the final parent to work
    // with; makeRoute() hands it the content afterwards.
    auto *layer = new detail::PageRoute(this, nullptr);
    QWidget *root = build(layer->contentParent());
    if (!root) {
        delete layer;
        return;
    }
    pushRoute(makeRoute(layer, RouteKind::Page, QStringLiteral("/"), root, {}), false);
}

QFuture<std::any> Navigator::push(const PageBuilder &build, RouteOptions options)
{
    auto *layer = new detail::PageRoute(this, nullptr);
    QWidget *page = build(layer->contentParent());
    // A null page is let through here: pushRoute() deletes the unused layer and finishes the
    // future.
    auto route = makeRoute(layer, RouteKind::Page, options.name, page, std::move(options.onWillPop));
    route->closesOnEscape = options.closesOnEscape || closesOnEscape(page);
    // The first route of an empty stack appears without animation, as there is nothing below to
    // slide over.
    return pushRoute(std::move(route), !routes_.empty());
}

std::unique_ptr<Navigator::Route> Navigator::makeRoute(RouteLayer *layer, RouteKind kind, const QString &name,
                                                       QWidget *content, WillPopCallback onWillPop)
{
    auto route = std::make_unique<Route>();
    route->info.kind = kind;
    route->info.name = name;
    route->info.widget = content;
    route->onWillPop = std::move(onWillPop);
    // Has to be read before init() takes the content, for the focus may be lost on the way into
    // the layer.
    route->savedFocus = focusWanted(content);
    layer->init(content);
    route->layer = layer;
    return route;
}

QFuture<std::any> Navigator::push(QWidget *page, RouteOptions options)
{
    auto route = makeRoute(new detail::PageRoute(this, page), RouteKind::Page, options.name, page,
                           std::move(options.onWillPop));
    route->closesOnEscape = options.closesOnEscape || closesOnEscape(page);
    return pushRoute(std::move(route), !routes_.empty());
}

QFuture<std::any> Navigator::showDialog(QWidget *content, DialogOptions options)
{
    auto route = makeRoute(new detail::DialogRoute(this, content, options), RouteKind::Dialog, options.name, content,
                           std::move(options.onWillPop));
    return pushRoute(std::move(route), true);
}

QFuture<std::any> Navigator::showModalBottomSheet(QWidget *content, SheetOptions options)
{
    auto route = makeRoute(detail::makeSheetRoute(this, content, options), RouteKind::Sheet, options.name, content,
                           std::move(options.onWillPop));
    return pushRoute(std::move(route), true);
}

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
        // The route about to be covered remembers its focused field. When the focus is outside its
        // layer, an earlier savedFocus is kept.
        Route *top = routes_.back().get();
        previous = top->info;
        QWidget *focused = QApplication::focusWidget();
        if (focused && top->layer && top->layer->isAncestorOf(focused))
            top->savedFocus = focused;
    }
    route->info.id = nextId_++;
    route->promise = std::make_shared<QPromise<std::any>>();
    route->promise->start();
    // The future and a copy of the info are taken before the route moves into the stack. An
    // observer may pop the route during notifyPush(), and the caller still gets a valid future
    // with the result.
    QFuture<std::any> future = route->promise->future();
    const RouteInfo info = route->info;
    RouteLayer *layer = route->layer;
    routes_.push_back(std::move(route));

    layer->show();
    // Runs before restack(), which asks the layer whether it is entering to decide if the page
    // below stays visible.
    layer->enter(animate);
    restack();
    restoreFocus(); // the new route's wanted field, or the route itself
    notifyPush(info, previous ? &*previous : nullptr);
    return future;
}

// Needs a non-empty stack; the callers check canPop() first, so a route remains below. The caller
// receives the route with its promise still open and has to notify and complete it.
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
    layer->setLeaving();
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    const bool visible = layer->isVisible();
    // A hidden layer has no exit to show, so it goes at once, as it does when animations are off.
    if (!animate || !gAnimationsEnabled || !visible) {
        layer->hide();
        layer->deleteLater();
        return;
    }
    // While listed here the layer is still raised by restack() and laid out by resizeEvent(),
    // although findRoute() no longer finds it.
    leaving_.push_back(layer);
    QPointer<RouteLayer> guard(layer);
    layer->animateTo(0.0, layer->exitDuration(), [this, guard] {
        // The layer may have been destroyed before its animation ended; its null entry in leaving_
        // is then cleared by the next restack().
        if (!guard)
            return;
        guard->hide();
        guard->deleteLater();
        leaving_.erase(std::remove(leaving_.begin(), leaving_.end(), guard), leaving_.end());
    });
}

// Raises everything once from bottom to top, which rebuilds the whole order whatever it was
// before. The steps must keep this sequence, as each raise() puts its widget above all those
// raised earlier.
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
    // For the routes page, page, dialog, page, topPage is 3. While that page is entering,
    // firstVisible becomes 1, so the second page and its dialog stay visible beneath it; otherwise
    // firstVisible is 3 and the lower three are hidden.
    if (topPage > 0 && routes_[size_t(topPage)]->layer && routes_[size_t(topPage)]->layer->entering()) {
        firstVisible = 0;
        for (int i = topPage - 1; i >= 0; --i)
            if (routes_[size_t(i)]->info.kind == RouteKind::Page) {
                firstVisible = i;
                break;
            }
    }

    // Without a page there is no layer to sit on, so the messages go below all routes.
    if (topPage < 0)
        messageLayer_->raiseEntries();
    for (int i = 0; i < int(routes_.size()); ++i) {
        RouteLayer *layer = routes_[size_t(i)]->layer;
        if (!layer)
            continue;
        layer->setVisible(i >= firstVisible);
        layer->raise();
        // Raised directly after the top page, so the dialogs and sheets that follow in the loop
        // cover the messages.
        if (i == topPage)
            messageLayer_->raiseEntries();
    }
    // Layers deleted in the meantime are dropped first, as the loop below uses the pointers
    // unchecked.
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
    // The saved field must still lie in this layer and be visible. A widget under a hidden layer
    // is not visible, so restack() has to show the layer before this runs.
    if (top->savedFocus && top->layer && top->layer->isAncestorOf(top->savedFocus) && top->savedFocus->isVisible())
        top->savedFocus->setFocus(Qt::OtherFocusReason);
    else if (top->layer)
        top->layer->setFocus(Qt::OtherFocusReason);
}

void Navigator::pop(std::any result)
{
    if (!canPop())
        return;
    // The route is now owned here, so an observer that changes the stack cannot destroy it before
    // its future completes. The info of the new top is copied for the same reason.
    auto route = takeTop(true);
    const RouteInfo previous = routes_.back()->info;
    notifyPop(route->info, &previous);
    Screen::closeRoutesIn(route->layer);
    complete(route->promise, std::move(result));
}

bool Navigator::maybePop(std::any result)
{
    if (!canPop())
        return false;
    // The guard is copied because it may close its own route while running, which would destroy
    // the function being called.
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
    // Only the top route plays its exit; those under it vanish at once instead of showing up one
    // after another.
    bool animate = true;
    while (canPop()) {
        auto route = takeTop(animate);
        animate = false;
        const RouteInfo previous = routes_.back()->info;
        notifyPop(route->info, &previous);
        Screen::closeRoutesIn(route->layer);
        popped.push_back(std::move(route));
    }
    for (auto &r : popped)
        complete(r->promise, std::any());
}

bool Navigator::popRoute(QWidget *w, std::any result)
{
    Route *route = findRoute(w);
    // The first route cannot be closed this way. Having found a route proves that the stack is not
    // empty, so front() is valid.
    if (!route || route == routes_.front().get())
        return false;
    if (route == routes_.back().get()) {
        pop(std::move(result));
        return true;
    }
    auto it = std::find_if(routes_.begin(), routes_.end(), [route](const auto &r) { return r.get() == route; });
    std::unique_ptr<Route> removed = std::move(*it);
    // There is a route below, since the first one was turned away above. It must be read before
    // erase() makes the iterator invalid.
    const RouteInfo previous = (*(it - 1))->info;
    routes_.erase(it);
    // No animation and no restoreFocus(): the route on top is unchanged and keeps the focus it
    // has.
    retire(removed->layer, false);
    restack();
    notifyRemove(removed->info, &previous);
    Screen::closeRoutesIn(removed->layer);
    complete(removed->promise, std::move(result));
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
    // Searches from the top down and accepts the layer itself as well as anything inside it.
    // Leaving layers are not in routes_, so their widgets belong to no route.
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        RouteLayer *layer = (*it)->layer;
        if (layer && (layer == w || layer->isAncestorOf(w)))
            return it->get();
    }
    return nullptr;
}

QWidget *Navigator::barrierOf(const QWidget *content) const
{
    Route *r = findRoute(content);
    // Unlike routeOf(), this wants the content widget itself; a descendant gives null. The layer
    // that holds a dialog or sheet is its barrier.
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
    // The observer keeps the way back, which lets its destructor detach it from this navigator.
    observer->navigators_.push_back(this);
}

void Navigator::removeObserver(NavigatorObserver *observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
    if (!observer)
        return;
    auto &list = observer->navigators_;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const QPointer<Navigator> &n) { return n.data() == this || n.isNull(); }),
               list.end());
}

void Navigator::notifyPush(const RouteInfo &route, const RouteInfo *previous)
{
    // Loops over a copy, so observers may be added or removed during a callback. Each is looked up
    // in the current list before its call: one removed meanwhile, perhaps already deleted, is
    // skipped, and one added waits for the next change.
    const auto observers = observers_;
    for (auto *o : observers)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end())
            o->didPush(route, previous);
}

void Navigator::notifyPop(const RouteInfo &route, const RouteInfo *previous)
{
    // Copy and lookup serve the same purpose as in notifyPush().
    const auto observers = observers_;
    for (auto *o : observers)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end())
            o->didPop(route, previous);
}

void Navigator::notifyRemove(const RouteInfo &route, const RouteInfo *previous)
{
    // Guarded against changes during the callbacks like notifyPush().
    const auto observers = observers_;
    for (auto *o : observers)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end())
            o->didRemove(route, previous);
}

void Navigator::dismissFromUser(RouteLayer *layer)
{
    // A request from a layer that is covered or already leaving is ignored; otherwise a late tap
    // could close the route that is now on top.
    if (routes_.empty() || routes_.back()->layer != layer)
        return;
    maybePop();
}

void Navigator::escapePressed()
{
    if (routes_.empty())
        return;
    RouteLayer *top = routes_.back()->layer;
    if (!top)
        return;
    // A dialog or sheet goes when it may be dismissed; a page when it asks to and one lies below.
    const bool closes = top->kind() == RouteKind::Page ? routes_.back()->closesOnEscape && canPop()
                                                       : top->dismissible();
    if (closes)
        maybePop();
}

void Navigator::setClosesOnEscape(QWidget *page, bool closes)
{
    // The mark is stored on the page, and push() copies it into the route, so it has to be set
    // before the page is pushed.
    if (page)
        page->setProperty("vorloClosesOnEscape", closes);
}

bool Navigator::closesOnEscape(const QWidget *page) { return page && page->property("vorloClosesOnEscape").toBool(); }

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const auto &r : routes_)
        if (r->layer)
            r->layer->relayout();
    // Leaving layers are still on screen during their exit and have to follow the new size too.
    for (const auto &l : leaving_)
        if (l)
            l->relayout();
    // Sent after the routes are laid out, so a listener placing an entry by a route's geometry
    // finds it up to date.
    emit overlay_->areaResized(size());
    emit messageLayer_->areaResized(size());
}

namespace {
constexpr char kHoldsUserInput[] = "vorloHoldsUserInput";
}

void markHoldsUserInput(QWidget *content)
{
    if (content)
        content->setProperty(kHoldsUserInput, true);
}

bool anyRouteHoldsUserInput(const Navigator &navigator)
{
    const QList<RouteInfo> routes = navigator.routes();
    // The mark is looked up on each route's content widget itself, not on its children, so it
    // belongs on the widget that is pushed. Hidden routes count too.
    return std::any_of(routes.begin(), routes.end(),
                       [](const RouteInfo &r) { return r.widget && r.widget->property(kHoldsUserInput).toBool(); });
}

} // namespace vorlo::platform
