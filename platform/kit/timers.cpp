/*
 * Sends each delay through one function held for the whole process, or to QTimer while that
 * function is empty. Ticker builds repetition from single shots, each firing queuing the next one.
 * ManualTimers puts its own queue in place of QTimer and runs the entries itself as advance()
 * moves its clock.
 */
#include "platform/kit/timers.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace vorlo::platform {

namespace {
Timers::Source &source()
{
    static Timers::Source s;
    return s;
}
} // namespace

void Timers::singleShot(int ms, QObject *context, std::function<void()> fn)
{
    if (!context)
        return;
    if (source()) {
        source()(ms, context, std::move(fn));
        return;
    }
    QTimer::singleShot(std::max(0, ms), context, std::move(fn));
}

void Timers::setSource(Source s) { source() = std::move(s); }

void Ticker::start(int intervalMs, QObject *context, std::function<void()> fn)
{
    // Bumps generation_, so a delay still pending from an earlier start() finds a different number
    // and does nothing.
    stop();
    intervalMs_ = intervalMs;
    context_ = context;
    fn_ = std::move(fn);
    active_ = true;
    schedule();
}

void Ticker::schedule()
{
    if (!context_)
        return;
    const quint64 generation = generation_;
    // The ticker may die with its owner before the delay fires: the context guards that,
    // since owner and context go together, and the generation guards a stop or restart.
    Timers::singleShot(intervalMs_, context_, [this, generation] {
        if (generation != generation_ || !active_)
            return;
        schedule(); // first, so a tick that stops the ticker wins
        fn_();
    });
}

ManualTimers::ManualTimers()
{
    Timers::setSource([this](int ms, QObject *context, std::function<void()> fn) {
        queue_.push_back({now_ + std::max(0, ms), seq_++, context, std::move(fn)});
    });
}

ManualTimers::~ManualTimers() { Timers::setSource({}); }

void ManualTimers::advance(int ms)
{
    const qint64 target = now_ + std::max(0, ms);
    for (;;) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        auto next = std::min_element(queue_.begin(), queue_.end(), [](const Entry &a, const Entry &b) {
            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        if (next == queue_.end() || next->due > target)
            break;
        // Taken out of the queue before it runs, because fn may schedule another delay, and
        // growing the vector would invalidate next.
        Entry e = std::move(*next);
        queue_.erase(next);
        // The clock stands at the due time while fn runs, so follow-up delays count from there:
        // advance(250) from 0 runs a 100 ms tick at 100 and 200, then ends at 250.
        now_ = std::max(now_, e.due);
        if (e.context)
            e.fn();
    }
    now_ = target;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

int ManualTimers::pending() const
{
    return int(std::count_if(queue_.begin(), queue_.end(), [](const Entry &e) { return !e.context.isNull(); }));
}

} // namespace vorlo::platform
