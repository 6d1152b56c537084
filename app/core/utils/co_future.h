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
// Every wait names a context object: when it dies first the coroutine is never resumed (its
// frame is abandoned), so no resumed code can touch a destroyed owner.

#include "platform/timers.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <stdexcept>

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

template <class T>
struct FutureAwaiter {
    QFuture<T> future;
    QPointer<QObject> context;

    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto *watcher = new QFutureWatcher<T>(context.data());
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, h] {
            watcher->deleteLater();
            h.resume();
        });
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
        if (context)
            QTimer::singleShot(ms, context.data(), [h] { h.resume(); });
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
template <class T>
QFuture<T> ready(T value)
{
    QPromise<T> p;
    p.start();
    p.addResult(std::move(value));
    p.finish();
    return p.future();
}

} // namespace vorlo::co

template <class T, class... Args>
struct std::coroutine_traits<QFuture<T>, Args...> {
    using promise_type = vorlo::co::FuturePromise<T>;
};
