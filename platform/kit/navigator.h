#pragma once
// The navigation stack: a widget that fills its parent (the app's root area) and holds a
// stack of routes, the first of which is the root screen.
//
// Route kinds
//   page    fills the area; only the topmost page and the routes above it are shown, the
//           pages (and anything) below it are hidden but keep their state.
//   dialog  drawn inside the window above the routes below it, centred, over a dimming
//           barrier; its panel takes the content's preferred size, 280..560 wide, keeping
//           40 px from the sides and 24 px from top and bottom (fullScreen: the whole area).
//           A tap on the barrier pops it with no result when barrierDismissible.
//   sheet   a modal bottom sheet anchored at the bottom edge over a barrier; sized by its
//           content (at most 9/16 of the area, the whole area when isScrollControlled) or by
//           a fixed height within the same cap; dragged down past half its height it closes.
//           With fractions it is a draggable sheet: its height is that fraction of the area
//           (no 9/16 cap), a drag or the wheel moves it between min and max (the wheel over
//           a list grows the sheet before the list scrolls, and shrinks it once the list is
//           back at its top); dragged below min by more than half of that height it closes.
//
// Stacking, bottom to top: the routes in push order, with the message layer (snack bars)
// just above the topmost page; routes that are leaving; then the overlay (top toasts, the
// island imitation). The overlay's entries are children of the navigator like the routes,
// so the places between them take no mouse events.
//
// Results: push/showDialog/showModalBottomSheet return a future that pop() completes with
// its result (an empty std::any means "no result"); the future always gets exactly one
// result, so `.then(ctx, [](std::any v) {...})` is safe. It completes synchronously inside
// the pop, after the stack has changed and the observers were told; continuations on the
// UI thread run right there. popUntilFirst completes its futures after the last pop. A null
// widget is not pushed: its future is finished at once with no result. Destroying the
// navigator cancels the futures of the routes still open.
//
// Screens (platform/kit/screen.h) in a route hear routeClosed() when it leaves the stack, after
// the observers and before its future completes; a replaced root's screens hear it too.
//
// Ownership: the navigator takes every route widget and deletes it (deleteLater) after its
// route left the stack and its exit animation, if any, ended; the screens in it are ended
// (platform::Screen::endScreensIn) before they are destroyed. Animations (page slide,
// dialog fade, sheet slide) never delay a result, and a leaving route takes no clicks; tests
// switch them off with setAnimationsEnabled(false), which makes every change immediate.
//
// Focus and keys: a pushed route gets the focus (a field its content focused beforehand
// keeps it); after a pop the route on top gets back the focus it had. Escape pops the top
// dialog or sheet when a tap on its barrier would, and a top page pushed with closesOnEscape
// or whose widget asked for it (setClosesOnEscape). A route's content closes itself with
// Navigator::of(this)->popRoute(this, result).

#include <QColor>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlo::platform {

class Navigator;
namespace detail {
class RouteLayer;
}

enum class RouteKind { Page, Dialog, Sheet };

// What observers and callers learn about a route. `id` is unique within one navigator and
// grows with every push; `widget` is the route's content (still alive while observers run).
struct RouteInfo {
    int id = 0;
    RouteKind kind = RouteKind::Page;
    QString name;
    QPointer<QWidget> widget;
};

// Asked by maybePop() and by barrier taps, drags and Escape; pop() itself never asks.
using WillPopCallback = std::function<bool()>;

struct RouteOptions {
    QString name;
    WillPopCallback onWillPop;
    // Escape pops the page while it is on top (a full page with a close or back control);
    // pages that must not go on a key press (a running task) leave it off.
    bool closesOnEscape = false;
};

struct DialogOptions {
    QString name;
    WillPopCallback onWillPop;
    bool barrierDismissible = true;
    QColor barrierColor = QColor(0, 0, 0, 138);
    // Content fills the whole area (no insets, no panel).
    bool fullScreen = false;
    // No panel drawn behind the content: the content paints itself.
    bool transparentBackground = false;
    QColor background; // panel colour; invalid: the palette's window colour
    int cornerRadius = 28;
    // Sigma of a Gaussian blur of everything behind the barrier (0: no blur).
    double backdropBlur = 0;
};

// Fractions of the area height for a draggable sheet.
struct SheetFractions {
    double initial = 0.5;
    double min = 0.25;
    double max = 1.0;
};

struct SheetOptions {
    QString name;
    WillPopCallback onWillPop;
    bool isDismissible = true;       // a barrier tap (and Escape) closes it
    bool enableDrag = true;          // dragging it down past half its height closes it
    bool isScrollControlled = false; // may take the whole height (else at most 9/16 of it)
    int height = -1;                 // fixed height in pixels (clamped to the allowed maximum)
    // Otherwise as tall as the content for the sheet's width, at most this share of the area
    // (0: the maximum above).
    double maxHeightFraction = 0;
    std::optional<SheetFractions> fractions; // a draggable sheet with fractional heights
    bool transparentBackground = false;
    QColor background; // panel colour; invalid: the palette's window colour
    int topCornerRadius = 28;
    int maxWidth = 640;
    QColor barrierColor = QColor(0, 0, 0, 138);
};

// Told of every push and pop (and removal of a route below the top). `previous` is the
// route below the pushed one, or the one that is on top after the pop; null when none.
// An observer detaches itself from its navigators when destroyed.
class NavigatorObserver {
public:
    NavigatorObserver() = default;
    NavigatorObserver(const NavigatorObserver &) = delete;
    NavigatorObserver &operator=(const NavigatorObserver &) = delete;
    virtual ~NavigatorObserver();
    virtual void didPush(const RouteInfo &route, const RouteInfo *previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }
    virtual void didPop(const RouteInfo &route, const RouteInfo *previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }
    virtual void didRemove(const RouteInfo &route, const RouteInfo *previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }

private:
    friend class Navigator;
    std::vector<QPointer<Navigator>> navigators_;
};

// Widgets stacked above the routes of a navigator (or, for the message layer, just above the
// topmost page). Entries are children of area() and are positioned by their owner in its
// coordinates; they are raised in order of level, then of insertion.
class OverlayLayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultLevel = 0;
    static constexpr int kMenuLevel = 50;    // menus over the whole window (the add button's)
    static constexpr int kIslandLevel = 100; // the island imitation stays above toasts and menus

    QWidget *area() const { return area_; }
    // Takes ownership, makes w a child of area() and shows it.
    void insert(QWidget *w, int level = kDefaultLevel);
    // Hides w and deletes it (deleteLater); nothing when w is not an entry.
    void remove(QWidget *w);
    bool contains(const QWidget *w) const;
    QList<QWidget *> entries() const; // bottom to top

signals:
    void areaResized(QSize size);

private:
    friend class Navigator;
    explicit OverlayLayer(QWidget *area);
    void prune() const;
    void raiseEntries() const;

    struct Entry {
        QPointer<QWidget> widget;
        int level = 0;
        quint64 order = 0;
    };
    QWidget *area_;
    std::function<void()> changed_; // the navigator restacks
    mutable std::vector<Entry> entries_;
    quint64 nextOrder_ = 0;
};

class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // Whether pushes and pops animate (process-wide; tests turn it off).
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

    // The navigator that hosts w (w or its nearest ancestor), or null.
    static Navigator *of(const QWidget *w);

    // The first route. On an empty stack it is pushed (observers see that push); otherwise
    // the first route's widget is replaced in place: no pop, no push, routes above stay.
    void setRoot(QWidget *root);
    void replaceRoot(QWidget *root) { setRoot(root); }

    QFuture<std::any> push(QWidget *page, RouteOptions options = {});

    // The same, the page built by `build` inside the route that shows it: a widget built
    // without a parent is restyled, with every widget in it, when it moves under the app's
    // style sheet; built in place it is styled once. `build` returning null shows nothing.
    using PageBuilder = std::function<QWidget *(QWidget *parent)>;
    void setRoot(const PageBuilder &build);
    QFuture<std::any> push(const PageBuilder &build, RouteOptions options = {});
    QFuture<std::any> showDialog(QWidget *content, DialogOptions options = {});
    QFuture<std::any> showModalBottomSheet(QWidget *content, SheetOptions options = {});

    // Pops the top route, completing its future with result. No-op at the first route.
    void pop(std::any result = {});
    // Pops the top route when it can be popped and its onWillPop (if any) agrees.
    bool maybePop(std::any result = {});
    // Pops every route above the first, top first, each with no result.
    void popUntilFirst();
    // Closes the route whose content is w or contains w: a pop when it is on top, otherwise
    // a removal (didRemove). False when w is in no route above the first.
    bool popRoute(QWidget *w, std::any result = {});

    bool canPop() const { return routes_.size() > 1; }
    int depth() const { return int(routes_.size()); }
    QWidget *topWidget() const;
    QWidget *rootWidget() const;
    QList<RouteInfo> routes() const; // bottom to top
    // The route hosting w (content or descendant); nullopt when none.
    std::optional<RouteInfo> routeOf(const QWidget *w) const;

    // The barrier of the dialog or sheet whose content is w (null for pages and unknown w).
    QWidget *barrierOf(const QWidget *content) const;
    // The panel holding a dialog's or sheet's content (null for pages and unknown content).
    QWidget *panelOf(const QWidget *content) const;
    // The current height fraction of a draggable sheet, or -1 when content is not one.
    double sheetFraction(const QWidget *content) const;
    void setSheetFraction(const QWidget *content, double fraction);

    // A page that Escape closes (through maybePop, so its onWillPop is asked) while it is
    // the top route above the first.
    static void setClosesOnEscape(QWidget *page, bool closes = true);
    static bool closesOnEscape(const QWidget *page);

    void addObserver(NavigatorObserver *observer);
    void removeObserver(NavigatorObserver *observer);

    // Top toasts and the island imitation: above every route.
    OverlayLayer *overlay() const { return overlay_; }
    // Snack bars: just above the topmost page, below the dialogs and sheets over it.
    OverlayLayer *messageLayer() const { return messageLayer_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class detail::RouteLayer;
    using RouteLayer = detail::RouteLayer;
    struct Route;
    QFuture<std::any> pushRoute(std::unique_ptr<Route> route, bool animate);
    std::unique_ptr<Route> makeRoute(RouteLayer *layer, RouteKind kind, const QString &name, QWidget *content,
                                     WillPopCallback onWillPop);
    std::unique_ptr<Route> takeTop(bool animate);
    void retire(RouteLayer *layer, bool animate);
    void restack();
    void restoreFocus();
    Route *findRoute(const QWidget *w) const;
    void notifyPush(const RouteInfo &route, const RouteInfo *previous);
    void notifyPop(const RouteInfo &route, const RouteInfo *previous);
    void notifyRemove(const RouteInfo &route, const RouteInfo *previous);
    void dismissFromUser(RouteLayer *layer);
    void escapePressed();

    std::vector<std::unique_ptr<Route>> routes_;
    std::vector<QPointer<RouteLayer>> leaving_;
    std::vector<NavigatorObserver *> observers_;
    OverlayLayer *overlay_;
    OverlayLayer *messageLayer_;
    int nextId_ = 1;
};

// Keeps w's geometry equal to its parent's rect (now and whenever the parent is resized or
// w is moved to another parent).
void keepFillingParent(QWidget *w);

// An app-wide handle on one navigator: false/null until one is set and after it is gone.
class NavigatorKey {
public:
    void setNavigator(Navigator *navigator) { navigator_ = navigator; }
    bool hasContext() const { return navigator() != nullptr; }
    // Null once the navigator is gone or going (its destructor has run).
    Navigator *navigator() const { return qobject_cast<Navigator *>(navigator_.data()); }

private:
    QPointer<QObject> navigator_;
};

// The root navigation stack's key.
extern NavigatorKey navigatorKey;

// Content that holds what the user is typing (a wizard, an editor) marks itself, so that
// nothing that arrives unasked (a task falling due) replaces it.
void markHoldsUserInput(QWidget *content);
// True when a route of the stack shows content so marked.
bool anyRouteHoldsUserInput(const Navigator &navigator);

} // namespace vorlo::platform
