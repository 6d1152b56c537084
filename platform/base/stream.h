/*
 * Controller, streams and subscriptions meet in one shared StreamCore, which holds the listener
 * map, the id counter and the closed flag. Stream::listen files three callbacks under a new id and
 * returns a subscription whose cancel erases that id. The controller's add, addError and close
 * walk a snapshot of the map, so a callback may listen, cancel or close while an event is being
 * delivered. Nothing here takes a lock, so the users of one core have to share a thread or
 * synchronise outside.
 */
#pragma once
// Broadcast streams: one controller, any number of listeners, each with a cancellable
// subscription. Events are delivered synchronously, in subscription order, to the listeners
// present when the event is added; a listener added later sees only later events.
// A subscription cancels itself when destroyed, so an owner that drops it stops listening.

#include "platform/base/platform_export.h"
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlo::platform {

// Owns one cancel action that runs at most once; move-only, because two copies would both cancel
// the same listener.
class VORLO_PLATFORM_EXPORT StreamSubscription {
public:
    StreamSubscription() = default;
    explicit StreamSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    StreamSubscription(const StreamSubscription &) = delete;
    StreamSubscription &operator=(const StreamSubscription &) = delete;
    StreamSubscription(StreamSubscription &&other) noexcept : cancel_(std::move(other.cancel_))
    {
        // A moved-from std::function may still hold its target; without this reset the source's
        // destructor could cancel the subscription just handed over.
        other.cancel_ = nullptr;
    }
    StreamSubscription &operator=(StreamSubscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            cancel_ = std::move(other.cancel_);
            other.cancel_ = nullptr;
        }
        return *this;
    }
    ~StreamSubscription() { cancel(); }

    void cancel()
    {
        if (cancel_) {
            // The action leaves the member before it runs, so a nested cancel() finds nothing to
            // call.
            auto c = std::move(cancel_);
            cancel_ = nullptr;
            c();
        }
    }
    bool isActive() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

namespace detail {
template <class T>
struct StreamCore {
    struct Listener {
        std::function<void(const T &)> onData;
        std::function<void(const std::string &)> onError;
        std::function<void()> onDone;
    };
    // Ids count up, so map order is subscription order. Shared pointers let a snapshot keep a
    // callback alive while it erases its own entry.
    std::map<int, std::shared_ptr<Listener>> listeners;
    int nextId = 0;
    bool closed = false;

    std::vector<std::pair<int, std::shared_ptr<Listener>>> snapshot() const
    {
        return {listeners.begin(), listeners.end()};
    }
};
} // namespace detail

template <class T>
class Stream {
public:
    Stream() : core_(std::make_shared<detail::StreamCore<T>>()) {}
    explicit Stream(std::shared_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}

    [[nodiscard]] StreamSubscription listen(std::function<void(const T &)> onData,
                                            std::function<void(const std::string &)> onError = {},
                                            std::function<void()> onDone = {}) const
    {
        // Listening after close calls onDone before listen returns, and the subscription handed
        // back is inactive.
        if (core_->closed) {
            if (onDone)
                onDone();
            return {};
        }
        const int id = core_->nextId++;
        core_->listeners.emplace(
            id,
            std::make_shared<typename detail::StreamCore<T>::Listener>(
                typename detail::StreamCore<T>::Listener{std::move(onData), std::move(onError), std::move(onDone)}));
        // The subscription holds the core weakly: it may outlive the core, and cancelling then
        // does nothing.
        std::weak_ptr<detail::StreamCore<T>> weak = core_;
        return StreamSubscription([weak, id] {
            if (auto core = weak.lock())
                core->listeners.erase(id);
        });
    }

    int listenerCount() const { return static_cast<int>(core_->listeners.size()); }

private:
    std::shared_ptr<detail::StreamCore<T>> core_;
};

template <class T>
class StreamController {
public:
    StreamController() : core_(std::make_shared<detail::StreamCore<T>>()) {}
    StreamController(const StreamController &) = delete;
    StreamController &operator=(const StreamController &) = delete;

    Stream<T> stream() const { return Stream<T>(core_); }

    void add(const T &value)
    {
        if (core_->closed)
            return;
        auto core = core_; // a listener may drop the controller's owner
        // The second lookup skips listeners cancelled during this event: with ids 0, 1 and 2, if 0
        // cancels 1, the snapshot still lists 1 but count(1) is 0, so 2 is called next.
        for (auto &[id, l] : core->snapshot())
            if (core->listeners.count(id) && l->onData)
                l->onData(value);
    }
    void addError(const std::string &error)
    {
        if (core_->closed)
            return;
        auto core = core_;
        for (auto &[id, l] : core->snapshot())
            if (core->listeners.count(id) && l->onError)
                l->onError(error);
    }
    void close()
    {
        if (core_->closed)
            return;
        // Set before any onDone runs, so a callback that calls add or close again returns at the
        // guard.
        core_->closed = true;
        auto core = core_;
        auto listeners = core->snapshot();
        core->listeners.clear();
        for (auto &[id, l] : listeners)
            if (l->onDone)
                l->onDone();
    }
    bool isClosed() const { return core_->closed; }
    bool hasListener() const { return !core_->listeners.empty(); }

private:
    std::shared_ptr<detail::StreamCore<T>> core_;
};

} // namespace vorlo::platform
