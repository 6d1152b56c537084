#pragma once
// Lifetime: everything a screen (or any owner) started, ended in one place when the owner
// goes. Stream subscriptions, container listeners, timers, network replies and the
// continuations of futures are all registered here; end() (also run by the destructor)
// runs the onEnd callbacks, then drops the context (every connection made with the context
// as receiver goes with it), cancels subscriptions and finally disconnects every tracked
// reply from all its receivers before aborting it: an abort emits finished(), and by then
// nobody may hear it, since the owner can be half-destroyed.
// What the context owned (its timers, animations, the watchers of pending continuations) is
// stopped and silenced at the end but deleted only with the Lifetime itself, so an owner
// that ended early (a screen, before its subclass's destructor) may still call stop() on the
// timer it keeps a pointer to; none of them emits a signal again.
//
//   lifetime.hold(service->onChange().listen(...));
//   lifetime.singleShot(1500, [this] { warmUp(); });
//   lifetime.whenFinished(client->fetch(), [this](QFuture<Digest> f) { ... });
//   lifetime.track(manager->get(request));

#include "platform/base/stream.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/provider.h"
#include "platform/kit/timers.h"

#include <QAbstractAnimation>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace vorlo::platform {

class Lifetime {
public:
    Lifetime() = default;
    ~Lifetime() { end(); }
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;

    // A QObject that dies with the lifetime: a parent for timers, a receiver for connections,
    // a context for continuations. Null once ended.
    QObject *context() { return context_.get(); }
    bool ended() const { return !context_; }

    // Held after the end, a subscription is cancelled at once.
    void hold(StreamSubscription s)
    {
        if (context_)
            subscriptions_.push_back(std::move(s));
        else
            s.cancel();
    }
    void hold(ListenerHandle h)
    {
        if (context_)
            handles_.push_back(std::move(h));
    }
    // Runs at the end, in reverse order of registration; at once when already ended.
    void onEnd(std::function<void()> fn)
    {
        if (context_)
            onEnd_.push_back(std::move(fn));
        else if (fn)
            fn();
    }

    // A reply is aborted at the end when it is still running; it is deleted either way.
    QNetworkReply *track(QNetworkReply *reply)
    {
        if (!reply)
            return reply;
        if (!context_) {
            reply->abort();
            reply->deleteLater();
            return reply;
        }
        replies_.push_back(reply);
        return reply;
    }

    // A timer owned by the lifetime; after the end, one that never fires.
    QTimer *timer(int intervalMs, bool singleShot = false)
    {
        auto *t = new QTimer(context_ ? context_.get() : &retired_);
        t->blockSignals(!context_);
        t->setInterval(intervalMs);
        t->setSingleShot(singleShot);
        return t;
    }
    // Through Timers, so that a test's ManualTimers drives every screen's delays alike.
    template <class F>
    void singleShot(int ms, F fn)
    {
        if (context_)
            Timers::singleShot(ms, context_.get(), std::move(fn));
    }

    // The callback runs once the future is finished, unless the lifetime ended first.
    template <class T, class F>
    QFuture<void> whenFinished(const QFuture<T> &future, F fn)
    {
        if (!context_)
            return readyVoid();
        return platform::whenFinished(future, context_.get(), std::move(fn));
    }

    void end()
    {
        if (!context_ || ending_)
            return;
        ending_ = true;
        auto onEnd = std::move(onEnd_);
        onEnd_.clear();
        for (auto it = onEnd.rbegin(); it != onEnd.rend(); ++it)
            (*it)();
        // Ended from here on: what is registered meanwhile is refused or ended at once.
        auto context = std::move(context_);
        auto subscriptions = std::move(subscriptions_);
        auto handles = std::move(handles_);
        auto replies = std::move(replies_);
        subscriptions_.clear();
        handles_.clear();
        replies_.clear();
        // Timers, animations and continuation watchers stop and never emit again; they stay
        // allocated until the Lifetime goes. The context itself goes now, and with it every
        // connection that used it as receiver.
        const QObjectList owned = context->children();
        for (QObject *child : owned) {
            child->blockSignals(true);
            if (auto *t = qobject_cast<QTimer *>(child))
                t->stop();
            else if (auto *a = qobject_cast<QAbstractAnimation *>(child))
                a->stop();
            child->setParent(&retired_);
        }
        context.reset();
        for (auto &s : subscriptions)
            s.cancel();
        handles.clear();
        for (auto &r : replies) {
            if (!r)
                continue;
            r->disconnect(); // the abort's finished() reaches nobody
            if (r->isRunning())
                r->abort();
            r->deleteLater();
        }
        ending_ = false;
    }

private:
    QObject retired_; // declared first: what the context owned outlives the end, not the Lifetime
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    std::vector<StreamSubscription> subscriptions_;
    std::vector<ListenerHandle> handles_;
    std::vector<QPointer<QNetworkReply>> replies_;
    std::vector<std::function<void()>> onEnd_;
    bool ending_ = false;
};

} // namespace vorlo::platform
