#include "platform/screen.h"

#include <QEvent>

namespace vorlo::platform {

Screen::Screen(ProviderContainer &container, const QString &accessibleName, QWidget *parent)
    : QWidget(parent), container_(container), watcher_(container, this, [this] {
          refreshedOnce_ = true;
          ++refreshes_;
          refresh();
      })
{
    setAccessibleName(accessibleName);
    setAttribute(Qt::WA_StyledBackground);
}

// The lifetime ends before the widgets go, so no callback of a subscription, timer or reply
// reaches a half-destroyed screen.
Screen::~Screen() { lifetime_.end(); }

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
    // A screen whose constructor did not refresh is refreshed before it is first shown.
    if (e->type() == QEvent::Polish && !refreshedOnce_)
        refreshNow();
    // A change between the light and dark look reaches refresh() too: it may pick theme values.
    // The theme re-applies its style sheet only when the look changes, which re-styles us.
    else if (e->type() == QEvent::StyleChange && refreshedOnce_)
        refreshNow();
    return QWidget::event(e);
}

} // namespace vorlo::platform
