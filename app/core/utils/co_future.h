#pragma once
// Coroutines that return QFuture<T>: the voice link's operations are long chains of waits
// (secure store, HTTP, WebSocket upgrade, 300 ms pauses) that read best written in order.
//
// A function declared to return QFuture<T> becomes a coroutine when its body uses co_await or
// co_return. It starts at once, runs on the caller's (UI) thread and resumes on the event loop.
// A thrown exception finishes the future with that exception.
//
//   co_await co::on(future, this)   waits for a future; rethrows its exception
//   co_await co::delay(300, this)   waits 300 ms of the event loop
//   co_await co::wait(300, this)    the same through platform::Timers (virtual time in tests)
//
// Every wait names a context object: when it dies first (or is gone already) the coroutine is
// destroyed where it waits, never resumed: its locals run their destructors and its own
// future is cancelled, so whoever waits on it learns it ended; no resumed code can touch a
// destroyed owner.

#include "platform/kit/future_watch.h"
#include "platform/kit/timers.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <stdexcept>
#include <utility>

namespace vorlo::co {

class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("operation cancelled") {}
};

template <class T>
struct PromiseBase {
    QPromise<T> promise;
    PromiseBase() { promise.start(); }
    QFuture<T> get_return_object() { return promise.future(); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception()
    {
        promise.setException(std::current_exception());
        promise.finish();
    }
};

template <class T>
struct FuturePromise : PromiseBase<T> {
    void return_value(T value)
    {
        this->promise.addResult(std::move(value));
        this->promise.finish();
    }
};

template <>
struct FuturePromise<void> : PromiseBase<void> {
    void return_void() { promise.finish(); }
};

namespace detail {

// Resumes a suspended coroutine once, or destroys it when its context dies first: the frame's
// locals run their destructors and the coroutine's own future is cancelled (its promise goes
// unfinished). A child of the context, and the parent of what the wait needs.
class Resumer : public QObject {
public:
    Resumer(QObject *context, std::coroutine_handle<> h) : QObject(context), handle_(h) {}
    ~Resumer() override
    {
        if (handle_)
            std::exchange(handle_, {}).destroy();
    }
    Resumer(const Resumer &) = delete;
    Resumer &operator=(const Resumer &) = delete;
    void resume()
    {
        deleteLater();
        if (handle_)
            std::exchange(handle_, {}).resume(); // may delete this (the context dies): touch nothing after
    }

private:
    std::coroutine_handle<> handle_;
};

} // namespace detail

template <class T>
struct FutureAwaiter {
    QFuture<T> future;
    QPointer<QObject> context;

    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        if (!context) {
            h.destroy(); // its context is gone already: it never resumes
            return;
        }
        auto *resumer = new detail::Resumer(context.data(), h);
        auto *watcher = new QFutureWatcher<T>(resumer);
        QObject::connect(watcher, &QFutureWatcherBase::finished, resumer, [resumer] { resumer->resume(); });
        watcher->setFuture(future);
    }
    T await_resume()
    {
        future.waitForFinished(); // finished already; rethrows a stored exception
        if constexpr (!std::is_void_v<T>) {
            if (future.resultCount() == 0)
                throw Cancelled();
            return future.result();
        } else if (future.isCanceled()) {
            throw Cancelled();
        }
    }
};

template <class T>
FutureAwaiter<T> on(QFuture<T> future, QObject *context)
{
    return FutureAwaiter<T>{std::move(future), context};
}

struct DelayAwaiter {
    int ms;
    QPointer<QObject> context;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        if (!context) {
            h.destroy();
            return;
        }
        auto *resumer = new detail::Resumer(context.data(), h);
        QTimer::singleShot(ms, resumer, [resumer] { resumer->resume(); });
    }
    void await_resume() {}
};

inline DelayAwaiter delay(int ms, QObject *context) { return DelayAwaiter{ms, context}; }

// The same wait through platform::Timers, so tests can run it on virtual time (screens).
struct TimersAwaiter {
    int ms;
    QPointer<QObject> context;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        if (context)
            vorlo::platform::Timers::singleShot(ms, context.data(), [h] { h.resume(); });
    }
    void await_resume() {}
};

inline TimersAwaiter wait(int ms, QObject *context) { return TimersAwaiter{ms, context}; }

// A future that has already finished with a value.
using platform::ready;

} // namespace vorlo::co

template <class T, class... Args>
struct std::coroutine_traits<QFuture<T>, Args...> {
    using promise_type = vorlo::co::FuturePromise<T>;
};
