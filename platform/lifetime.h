#pragma once
// Lifetime: everything a screen (or any owner) started, ended in one place when the owner
// goes. Stream subscriptions, container listeners, timers, network replies and the
// continuations of futures are all registered here; end() (also run by the destructor)
// cancels subscriptions, stops timers, aborts replies still running and drops pending
// continuations, which then never run.
//
//   lifetime.hold(service->onChange().listen(...));
//   lifetime.singleShot(1500, [this] { warmUp(); });
//   lifetime.whenFinished(client->fetch(), [this](QFuture<Digest> f) { ... });
//   lifetime.track(manager->get(request));

#include "platform/future_watch.h"
#include "platform/provider.h"
#include "platform/stream.h"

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
    // Runs at the end, in reverse order of registration.
    void onEnd(std::function<void()> fn) { onEnd_.push_back(std::move(fn)); }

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

    // A timer owned by the lifetime.
    QTimer *timer(int intervalMs, bool singleShot = false)
    {
        auto *t = new QTimer(context_.get());
        t->setInterval(intervalMs);
        t->setSingleShot(singleShot);
        return t;
    }
    template <class F>
    void singleShot(int ms, F fn)
    {
        if (context_)
            QTimer::singleShot(ms, context_.get(), std::move(fn));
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
        if (!context_)
            return;
        for (auto it = onEnd_.rbegin(); it != onEnd_.rend(); ++it)
            (*it)();
        onEnd_.clear();
        for (auto &s : subscriptions_)
            s.cancel();
        subscriptions_.clear();
        handles_.clear();
        for (auto &r : replies_) {
            if (!r)
                continue;
            if (r->isRunning())
                r->abort();
            r->deleteLater();
        }
        replies_.clear();
        context_.reset(); // stops timers and drops pending continuations with it
    }

private:
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    std::vector<StreamSubscription> subscriptions_;
    std::vector<ListenerHandle> handles_;
    std::vector<QPointer<QNetworkReply>> replies_;
    std::vector<std::function<void()>> onEnd_;
};

} // namespace vorlo::platform
