/*
 * Turns the events of one window into a paused, inactive or resumed state. attach() filters the
 * window's events, the relevant ones make evaluate() read the window afresh, and setState() passes
 * a state on only if it differs from the last.
 */
#include "platform/app_lifecycle.h"

#include <QEvent>

namespace vorlo::platform {

AppLifecycle &AppLifecycle::instance()
{
    static AppLifecycle *lifecycle = new AppLifecycle; // lives for the run
    return *lifecycle;
}

void AppLifecycle::attach(QWidget *window)
{
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window_)
        window_->installEventFilter(this);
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
    // Tested before focus, so it wins: a minimized window is Paused, a visible one without focus
    // Inactive.
    if (!window_->isVisible() || window_->isMinimized())
        setState(AppLifecycleState::Paused);
    else if (!window_->isActiveWindow())
        setState(AppLifecycleState::Inactive);
    else
        setState(AppLifecycleState::Resumed);
}

} // namespace vorlo::platform
