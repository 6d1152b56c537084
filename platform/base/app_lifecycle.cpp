#include "platform/base/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace vorlo::platform {

AppLifecycle &AppLifecycle::instance()
{
    static auto *lifecycle = new AppLifecycle; // lives for the run
    return *lifecycle;
}

void AppLifecycle::attach(QWidget *window)
{
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window_)
        window_->installEventFilter(this);
    // Focus moving between windows does not always reach the widget as an event (see evaluate).
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &AppLifecycle::evaluate, Qt::UniqueConnection);
}

void AppLifecycle::setState(AppLifecycleState s)
{
    if (s == state_)
        return;
    state_ = s;
    controller_.add(s);
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            evaluate();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppLifecycle::evaluate()
{
    if (!window_)
        return;
    // The widget's active flag alone misses a window shown again while its QWindow kept the
    // focus (the offscreen platform does that): no activation event follows, so ask both.
    const QWindow *handle = window_->windowHandle();
    const bool active = window_->isActiveWindow() || (handle && handle->isActive());
    if (!window_->isVisible() || window_->isMinimized())
        setState(AppLifecycleState::Paused);
    else if (!active)
        setState(AppLifecycleState::Inactive);
    else
        setState(AppLifecycleState::Resumed);
}

} // namespace vorlo::platform
