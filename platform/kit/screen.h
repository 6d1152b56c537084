#pragma once
// Screen: the one way to write a screen, dialog or sheet.
//
// A screen holds the container it was built with, a Lifetime that ends everything it started
// when it goes, and the providers it watches. Its view is refreshed from state in one place,
// refresh(): what refresh() watches is what the screen follows, and a change of any of it
// runs refresh() again once, at the next turn of the event loop; so does a new style that
// changes the screen's look (the theme's light/dark change, see setLookOf()), so colours and
// icons picked in refresh() follow it. Side effects never run in
// refresh(); they go into listen() callbacks, slots or the lifetime's continuations.
// Every screen has an accessible name (the constructor asks for it); hand-painted controls
// get theirs with setAccessible() (platform/base/accessibility.h).
//
//   class CounterScreen : public platform::Screen {
//   public:
//       explicit CounterScreen(platform::ProviderContainer &c, QWidget *parent = nullptr)
//           : Screen(c, tr("Counter"), parent)
//       {
//           label_ = new QLabel(this);                          // build the widgets once
//           auto *add = new QPushButton(tr("Add"), this);       // named by its text
//           connect(add, &QPushButton::clicked, this, [this] { notifier(counterProvider)->increment(); });
//           listen(counterProvider, [this](int n) { if (n == 10) haptics().success(); });
//           lifetime().hold(service()->events().listen([this](auto e) { ... }));
//           refreshNow();                                       // the first refresh
//       }
//   protected:
//       void refresh() override { label_->setText(QString::number(watch(counterProvider))); }
//   private:
//       QLabel *label_;
//   };
//
// A screen reaches the navigator that hosts it with navigator() (the root stack's key when
// it is not on a stack yet) and closes itself with closeRoute(result).
//
// Its route closing: routeClosed() is called once when the route that shows the screen (or
// a screen it is inside of) is popped, removed below the top, closed with everything above
// the root (popUntilFirst), or replaced as the root; after the navigator's observers and
// before the route's future completes. The screen is whole then (it is deleted later, after
// the exit animation): the place to stop a camera, end an activity or cancel what only made
// sense while it was shown. It is never called after the screen is gone, nor for a screen
// that goes without its route closing (its window closed): cleanup that must also happen
// then goes into the lifetime's onEnd().
//
//   void routeClosed() override { camera_->stop(); }
//
// Its end: before a screen is destroyed its watches stop and its lifetime ends, while the
// subclass is still whole: the navigator ends the screens of a route before destroying it,
// and a screen given to deleteLater() ends itself before it is deleted. A screen deleted
// directly (delete, a parent that is not a route) ends in ~Screen, after its subclass's
// members are gone; a tracked reply is disconnected before it is aborted, so no slot hears
// the abort, but onEnd callbacks must then not touch the subclass: such a screen calls
// endScreensIn(this) first in its own destructor.

#include "platform/kit/lifetime.h"
#include "platform/kit/navigator.h"
#include "platform/kit/provider.h"

#include <QWidget>

#include <any>
#include <functional>

namespace vorlo::platform {

class Screen : public QWidget {
    Q_OBJECT
public:
    Screen(ProviderContainer &container, const QString &accessibleName, QWidget *parent = nullptr);
    ~Screen() override;

    ProviderContainer &container() const { return container_; }
    Lifetime &lifetime() { return lifetime_; }
    // The navigator hosting this screen, else the root stack's; null when neither exists.
    Navigator *navigator() const;
    // Closes the route this screen is shown in, completing its future with result.
    bool closeRoute(std::any result = {});
    // Whether the route that showed this screen has closed (routeClosed() was called).
    bool routeIsClosed() const { return routeClosed_; }

    // Ends the screens in w (w itself when it is one, and every screen inside it), innermost
    // first: their watches stop and their lifetimes end while they are whole. For whoever
    // destroys widgets that hold screens; the navigator does it for its routes.
    static void endScreensIn(QWidget *w);

    // Runs refresh() now; the constructor's last step. Later refreshes follow watched state.
    void refreshNow() { watcher_.refreshNow(); }
    int refreshCount() const { return refreshes_; }
    // The look a widget is drawn in (the theme's light or dark), as the app defines it. A new
    // style then refreshes a screen only when its look differs from its last refresh's: moving
    // a built screen into its route restyles it without changing how it looks. Unset, every
    // new style refreshes.
    static void setLookOf(std::function<int(const QWidget *)> lookOf);
    // Subscriptions of the last refresh (watch and select), for tests.
    int watchCount() const { return watcher_.subscriptionCount(); }

protected:
    // The one place where the view is refreshed from state.
    virtual void refresh() {}
    // The route that shows this screen closed (see above); called once.
    virtual void routeClosed() {}

    template <class P>
    auto watch(const P &p) -> typename P::ReadType
    {
        return watcher_.watch(p);
    }
    template <class P, class F>
    auto select(const P &p, F f)
    {
        return watcher_.select(p, std::move(f));
    }
    template <class P, class F>
    void listen(const P &p, F fn, bool fireImmediately = false)
    {
        watcher_.listen(p, std::move(fn), fireImmediately);
    }
    template <class P>
    auto read(const P &p) -> typename P::ReadType
    {
        return container_.read(p);
    }
    template <class P>
    auto notifier(const P &p)
    {
        return container_.notifier(p);
    }
    bool event(QEvent *e) override;

private:
    friend class Navigator;
    // Calls routeClosed() of every screen in w (w included), once each, outermost first.
    static void closeRoutesIn(QWidget *w);
    void endNow();

    ProviderContainer &container_;
    Lifetime lifetime_;
    ProviderWatcher watcher_;
    int refreshes_ = 0;
    bool refreshedOnce_ = false;
    int look_ = 0; // lookOf(this) at the last refresh
    bool routeClosed_ = false;
    bool destroying_ = false;
};

} // namespace vorlo::platform
