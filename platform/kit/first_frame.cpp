/*
 * Each of the two functions creates a small QObject, owned by the caller's context, that filters
 * the whole application's events until a paint passes through. The callback then runs from a later
 * turn of the event loop, and the watch schedules its own deletion. Both filters return false, so
 * they observe events without swallowing them.
 */
#include "platform/kit/first_frame.h"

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
        if (!seen_ && QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QCoreApplication::instance()->removeEventFilter(this);
            // The filter sees the paint before its receiver handles it, so a zero timer puts the
            // callback after the drawing. With the watch as its context, the call is dropped if
            // the watch dies first.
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

namespace {

class NextFrameWatch : public QObject {
public:
    NextFrameWatch(QObject *context, std::function<void()> fn, int settleMs)
        : QObject(context), fn_(std::move(fn)), settleMs_(settleMs)
    {
        QCoreApplication::instance()->installEventFilter(this);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (!QCoreApplication::instance())
                return;
            QCoreApplication::instance()->removeEventFilter(this);
            fn_();
            deleteLater();
        });
        // Started at once so that the callback also runs when nothing is painted. With settleMs
        // 200, no paint means a run at 200 ms, while a paint at 150 ms restarts the timer and
        // moves the run to 350 ms.
        timer_.start(settleMs_);
    }
    ~NextFrameWatch() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !drawn_) {
            drawn_ = true;
            QCoreApplication::instance()->removeEventFilter(this);
            timer_.start(settleMs_); // counted from the frame
        }
        return false;
    }

private:
    std::function<void()> fn_;
    int settleMs_;
    QTimer timer_;
    bool drawn_ = false;
};

} // namespace

void afterNextFrameSettled(QObject *context, std::function<void()> fn, int settleMs)
{
    // Without an application there is no event loop to wait on, so the callback runs before this
    // returns.
    if (!QCoreApplication::instance()) {
        fn();
        return;
    }
    new NextFrameWatch(context, std::move(fn), settleMs); // owned by context
}

void afterFirstFrame(QObject *context, std::function<void()> fn)
{
    if (!QCoreApplication::instance()) {
        fn();
        return;
    }
    new FirstFrameWatch(context, std::move(fn)); // owned by context
}

} // namespace vorlo::platform
