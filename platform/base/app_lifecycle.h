#pragma once
// App lifecycle on the desktop: the app is paused when its window is minimised or hidden,
// inactive when the window loses focus, and resumed when it is shown and active again.
// One instance for the run; attach() watches the host window.

#include "platform/base/platform_export.h"
#include "platform/base/stream.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace vorlo::platform {

enum class AppLifecycleState { Resumed, Inactive, Paused };

class VORLO_PLATFORM_EXPORT AppLifecycle : public QObject {
    Q_OBJECT
public:
    static AppLifecycle &instance();
    void attach(QWidget *window);
    AppLifecycleState state() const { return state_; }
    Stream<AppLifecycleState> changes() const { return controller_.stream(); }
    // Sets the state directly (tests; the window's events end up here too).
    void setState(AppLifecycleState s);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppLifecycle() = default;
    void evaluate();
    QPointer<QWidget> window_;
    AppLifecycleState state_ = AppLifecycleState::Resumed;
    StreamController<AppLifecycleState> controller_;
};

} // namespace vorlo::platform
