#pragma once
// whenFinished: run a callback on the event loop once a future is finished, bound to a context
// object that may die first. Qt 6.4's then(context, ...) asserts when the context is gone by the
// time the future finishes (a service released while a channel call or a playback is pending);
// a QFutureWatcher owned by the context is simply dropped with it.
//
// The callback gets the finished future (result() rethrows its exception, so callers catch).
// The returned future completes once the callback ran, and, when the callback itself returns a
// QFuture<void>, once that one is finished too. When the context dies first it is cancelled.

#include "platform/base/debug_log.h"

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <memory>
#include <type_traits>
#include <utility>

namespace vorlo::platform {

// A future that has already finished: for operations that complete at once (or do nothing).
inline QFuture<void> readyVoid()
{
    QPromise<void> p;
    p.start();
    p.finish();
    return p.future();
}

// A future that has already finished with value.
template <class T>
QFuture<T> ready(T value)
{
    QPromise<T> p;
    p.start();
    p.addResult(std::move(value));
    p.finish();
    return p.future();
}

// A future that has already failed with e.
inline QFuture<void> failedVoid(std::exception_ptr e)
{
    QPromise<void> p;
    p.start();
    p.setException(e);
    p.finish();
    return p.future();
}

template <class T, class F>
QFuture<void> whenFinished(const QFuture<T> &future, QObject *context, F fn)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, promise, context, fn]() mutable {
        watcher->deleteLater();
        if constexpr (std::is_same_v<std::invoke_result_t<F &, QFuture<T>>, QFuture<void>>) {
            const QFuture<void> next = fn(watcher->future());
            whenFinished(next, context, [promise](const QFuture<void> &) { promise->finish(); });
        } else {
            (void)context; // used by the branch above only
            fn(watcher->future());
            promise->finish();
        }
    });
    watcher->setFuture(future);
    return done;
}

// The text of the exception a finished future carries; empty when it carries none.
template <class T>
QString exceptionText(const QFuture<T> &f)
{
    try {
        QFuture<T>(f).waitForFinished(); // rethrows a stored exception
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
    return {};
}

// Why a finished future failed, for a diagnostic line: its exception's text, else "unknown error".
template <class T>
QString failureOf(const QFuture<T> &f)
{
    const QString text = exceptionText(f);
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// For a write nobody waits for: when the future fails, one debug line "<what>: <error>".
template <class T>
void logFailure(const QFuture<T> &future, const QString &what)
{
    auto report = [what](const QFuture<T> &f) {
        const QString text = exceptionText(f);
        if (!text.isEmpty())
            debugLog(what + QStringLiteral(": ") + text);
    };
    if (future.isFinished()) {
        report(future);
        return;
    }
    if (auto *app = QCoreApplication::instance())
        whenFinished(future, app, report);
}

} // namespace vorlo::platform
