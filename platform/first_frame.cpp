/*
 * An event filter on the application waits for the first paint event, then runs the callback once
 * from a zero timer and deletes itself.
 */
#include "platform/first_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace vorlo::platform {

namespace {

class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QObject *context, std::function<void()> fn) : QObject(context), fn_(std::move(fn))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstFrameWatch() override
    {
        // The application object may already be gone when the context is destroyed.
        if (!seen_ && QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QCoreApplication::instance()->removeEventFilter(this);
            // The filter runs before the receiver paints, so the callback waits for the event
            // loop. With this as timer context, destroying the watch drops the call.
            QTimer::singleShot(0, this, [this] {
                fn_();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> fn_;
    bool seen_ = false;
};

} // namespace

void afterFirstFrame(QObject *context, std::function<void()> fn)
{
    // Without an application no paint can arrive, so the work runs at once.
    if (!QCoreApplication::instance()) {
        fn();
        return;
    }
    new FirstFrameWatch(context, std::move(fn)); // owned by context
}

} // namespace vorlo::platform
