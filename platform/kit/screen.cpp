#include "platform/kit/screen.h"

#include <QEvent>

namespace vorlo::platform {

namespace {
std::function<int(const QWidget *)> &lookOf()
{
    static std::function<int(const QWidget *)> probe;
    return probe;
}
} // namespace

void Screen::setLookOf(std::function<int(const QWidget *)> probe) { lookOf() = std::move(probe); }

Screen::Screen(ProviderContainer &container, const QString &accessibleName, QWidget *parent)
    : QWidget(parent), container_(container), watcher_(container, this, [this] {
          refreshedOnce_ = true;
          ++refreshes_;
          if (lookOf())
              look_ = lookOf()(this);
          refresh();
      })
{
    setAccessibleName(accessibleName);
    setAttribute(Qt::WA_StyledBackground);
}

// Normally ended already, before the subclass went (see the header). Deleted directly, the
// screens inside it are still whole and end first; then this one, whose lifetime disconnects
// its replies before aborting them.
Screen::~Screen()
{
    destroying_ = true;
    endScreensIn(this);
}

void Screen::endNow()
{
    watcher_.stop();
    lifetime_.end();
}

void Screen::endScreensIn(QWidget *w)
{
    if (!w)
        return;
    // findChildren lists parents before their children: reversed, the innermost come first.
    const QList<Screen *> inner = w->findChildren<Screen *>();
    QList<QPointer<Screen>> screens;
    screens.reserve(inner.size() + 1);
    for (auto it = inner.rbegin(); it != inner.rend(); ++it)
        screens.append(*it);
    if (auto *self = qobject_cast<Screen *>(w))
        screens.append(self);
    for (const auto &s : screens)
        if (s)
            s->endNow();
}

void Screen::closeRoutesIn(QWidget *w)
{
    if (!w)
        return;
    QList<QPointer<Screen>> screens;
    if (auto *self = qobject_cast<Screen *>(w))
        screens.append(self);
    for (Screen *s : w->findChildren<Screen *>())
        screens.append(s);
    for (const auto &s : screens) {
        // A hook may delete other screens; one that is going hears nothing.
        if (!s || s->routeClosed_ || s->destroying_)
            continue;
        s->routeClosed_ = true;
        s->routeClosed();
    }
}

Navigator *Screen::navigator() const
{
    if (auto *n = Navigator::of(this))
        return n;
    return navigatorKey.navigator();
}

bool Screen::closeRoute(std::any result)
{
    auto *n = Navigator::of(this);
    return n && n->popRoute(this, std::move(result));
}

bool Screen::event(QEvent *e)
{
    // deleteLater(): ended while the subclass is whole, just before the delete.
    if (e->type() == QEvent::DeferredDelete)
        endScreensIn(this);
    // A screen whose constructor did not refresh is refreshed before it is first shown.
    if (e->type() == QEvent::Polish && !refreshedOnce_)
        refreshNow();
    // A change between the light and dark look reaches refresh() too: it may pick theme values.
    // The theme re-applies its style sheet only when the look changes, which re-styles us; so
    // does a move under another parent, which changes nothing when the look stays.
    if (e->type() == QEvent::StyleChange && refreshedOnce_ && (!lookOf() || lookOf()(this) != look_))
        refreshNow();
    return QWidget::event(e);
}

} // namespace vorlo::platform
