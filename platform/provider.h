#pragma once
// The state container: app-wide named providers, created lazily inside a ProviderContainer
// (the root scope, which takes overrides) and read, watched, listened to or invalidated.
//
// Kinds:
//   Provider<T>               a plain value (services are Provider<std::shared_ptr<S>>)
//   StateProvider<T>          simple mutable state; container.set(p, v) replaces it
//   StateNotifierProvider<N>  a notifier-held state; N derives from StateNotifier<S>
//   FutureProvider<T>         the result of a QFuture<T> as AsyncValue<T>
//   StreamProvider<T>         the latest event of a Stream<T> as AsyncValue<T>
//
// A provider's builder gets a Ref. ref.watch(q) reads q and makes this provider depend on it:
// when q changes or is invalidated, this provider is disposed and made anew at its next use.
// invalidate(p) disposes p's instance (running its onDispose callbacks) and tells p's
// listeners, which read again and so get a new instance. Instances otherwise live as long as
// the container. Widgets watch through a ProviderWatcher, which refreshes them (once per turn
// of the event loop) after any change of what they read.

#include "platform/stream.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlo::platform {

class ProviderContainer;
class ProviderBase;
class Ref;
template <class T>
class StateProvider;

// loading / error / value, the state of a future or stream provider.
template <class T>
class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T v)
    {
        AsyncValue a;
        a.value_ = std::move(v);
        a.kind_ = Kind::Data;
        return a;
    }
    static AsyncValue error(std::string e)
    {
        AsyncValue a;
        a.error_ = std::move(e);
        a.kind_ = Kind::Error;
        return a;
    }
    bool isLoading() const { return kind_ == Kind::Loading; }
    bool hasValue() const { return kind_ == Kind::Data; }
    bool hasError() const { return kind_ == Kind::Error; }
    const T &value() const
    {
        if (!value_)
            throw std::logic_error("AsyncValue has no value");
        return *value_;
    }
    std::optional<T> valueOrNone() const { return value_; }
    const std::string &error() const { return error_; }

private:
    enum class Kind { Loading, Data, Error };
    Kind kind_ = Kind::Loading;
    std::optional<T> value_;
    std::string error_;
};

namespace detail {
struct ElementBase {
    virtual ~ElementBase() = default;
    std::vector<std::function<void()>> disposers;
};
template <class V>
struct ValueElement : ElementBase {
    explicit ValueElement(V v) : value(std::move(v)) {}
    V value;
};
} // namespace detail

// One replacement of a provider's builder, given to the container at construction.
struct Override {
    const ProviderBase *provider = nullptr;
    std::function<std::unique_ptr<detail::ElementBase>(Ref &)> build;
};

class ProviderBase {
public:
    explicit ProviderBase(std::string name) : name_(std::move(name)) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;
    const std::string &name() const { return name_; }
    virtual std::unique_ptr<detail::ElementBase> create(Ref &ref) const = 0;

private:
    std::string name_;
};

// A registration made by listen(); it stops listening when destroyed.
class ListenerHandle {
public:
    ListenerHandle() = default;
    ListenerHandle(std::weak_ptr<bool> alive, ProviderContainer *c, const ProviderBase *p, int id)
        : alive_(std::move(alive)), container_(c), provider_(p), id_(id) {}
    ListenerHandle(const ListenerHandle &) = delete;
    ListenerHandle &operator=(const ListenerHandle &) = delete;
    ListenerHandle(ListenerHandle &&o) noexcept { *this = std::move(o); }
    ListenerHandle &operator=(ListenerHandle &&o) noexcept;
    ~ListenerHandle() { close(); }
    void close();

private:
    std::weak_ptr<bool> alive_;
    ProviderContainer *container_ = nullptr;
    const ProviderBase *provider_ = nullptr;
    int id_ = -1;
};

class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    template <class P>
    auto read(const P &p) -> typename P::ReadType
    {
        return P::readFrom(element(p));
    }
    template <class P>
    auto notifier(const P &p) -> std::shared_ptr<typename P::NotifierType>
    {
        return P::notifierFrom(element(p));
    }
    template <class T, class V>
    void set(const StateProvider<T> &p, V &&value);

    // Calls onChange after every change or invalidation of p.
    [[nodiscard]] ListenerHandle listen(const ProviderBase &p, std::function<void()> onChange);
    void invalidate(const ProviderBase &p);
    bool exists(const ProviderBase &p) const;

    // Internal: used by Ref and the provider kinds.
    detail::ElementBase &element(const ProviderBase &p);
    void notifyChanged(const ProviderBase &p);
    void addDependency(const ProviderBase &dependent, const ProviderBase &dependency);
    void removeListener(const ProviderBase *p, int id);

private:
    struct Slot {
        std::unique_ptr<detail::ElementBase> element;
        std::set<const ProviderBase *> dependencies;
        std::set<const ProviderBase *> dependents;
        std::map<int, std::function<void()>> listeners;
    };
    void disposeElement(const ProviderBase &p, Slot &slot);
    void tellListeners(const ProviderBase &p);

    std::map<const ProviderBase *, Override> overrides_;
    std::map<const ProviderBase *, Slot> slots_;
    std::set<const ProviderBase *> building_;
    int nextListenerId_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What a provider's builder sees of the container.
class Ref {
public:
    Ref(ProviderContainer &c, const ProviderBase &self) : container_(c), self_(self) {}
    template <class P>
    auto watch(const P &p) -> typename P::ReadType
    {
        container_.addDependency(self_, p);
        return container_.read(p);
    }
    template <class P>
    auto read(const P &p) -> typename P::ReadType
    {
        return container_.read(p);
    }
    template <class P>
    auto notifier(const P &p) -> std::shared_ptr<typename P::NotifierType>
    {
        return container_.notifier(p);
    }
    void invalidate(const ProviderBase &p) { container_.invalidate(p); }
    void onDispose(std::function<void()> fn) { disposers.push_back(std::move(fn)); }
    ProviderContainer &container() { return container_; }

    std::vector<std::function<void()>> disposers;

private:
    ProviderContainer &container_;
    const ProviderBase &self_;
};

// ---- plain provider -------------------------------------------------------------------

template <class T>
class Provider : public ProviderBase {
public:
    using ReadType = T;
    using Builder = std::function<T(Ref &)>;
    Provider(std::string name, Builder b) : ProviderBase(std::move(name)), builder_(std::move(b)) {}

    std::unique_ptr<detail::ElementBase> create(Ref &ref) const override
    {
        return std::make_unique<detail::ValueElement<T>>(builder_(ref));
    }
    static T readFrom(detail::ElementBase &e) { return static_cast<detail::ValueElement<T> &>(e).value; }

    Override overrideWithValue(T value) const
    {
        return {this, [value](Ref &) -> std::unique_ptr<detail::ElementBase> {
                    return std::make_unique<detail::ValueElement<T>>(value);
                }};
    }
    Override overrideWith(Builder b) const
    {
        return {this, [b](Ref &ref) -> std::unique_ptr<detail::ElementBase> {
                    return std::make_unique<detail::ValueElement<T>>(b(ref));
                }};
    }

private:
    Builder builder_;
};

// ---- simple mutable state -------------------------------------------------------------

template <class T>
class StateProvider : public ProviderBase {
public:
    using ReadType = T;
    using Builder = std::function<T(Ref &)>;
    StateProvider(std::string name, Builder initial) : ProviderBase(std::move(name)), builder_(std::move(initial)) {}

    std::unique_ptr<detail::ElementBase> create(Ref &ref) const override
    {
        return std::make_unique<detail::ValueElement<T>>(builder_(ref));
    }
    static T readFrom(detail::ElementBase &e) { return static_cast<detail::ValueElement<T> &>(e).value; }
    Override overrideWithValue(T value) const
    {
        return {this, [value](Ref &) -> std::unique_ptr<detail::ElementBase> {
                    return std::make_unique<detail::ValueElement<T>>(value);
                }};
    }

private:
    Builder builder_;
};

template <class T, class V>
void ProviderContainer::set(const StateProvider<T> &p, V &&value)
{
    static_cast<detail::ValueElement<T> &>(element(p)).value = std::forward<V>(value);
    notifyChanged(p);
}

// ---- notifier-held state --------------------------------------------------------------

template <class S>
class StateNotifier {
public:
    using State = S;
    explicit StateNotifier(S initial) : state_(std::move(initial)) {}
    virtual ~StateNotifier() = default;
    StateNotifier(const StateNotifier &) = delete;
    StateNotifier &operator=(const StateNotifier &) = delete;

    const S &state() const { return state_; }
    // Called by the container: who to tell of a change. Empty once the instance is disposed.
    void bindOnChange(std::function<void()> fn) { onChange_ = std::move(fn); }

protected:
    void setState(S s)
    {
        state_ = std::move(s);
        if (onChange_)
            onChange_();
    }

private:
    S state_;
    std::function<void()> onChange_;
};

template <class N>
class StateNotifierProvider : public ProviderBase {
public:
    using NotifierType = N;
    using ReadType = typename N::State;
    using Builder = std::function<std::shared_ptr<N>(Ref &)>;
    StateNotifierProvider(std::string name, Builder b) : ProviderBase(std::move(name)), builder_(std::move(b)) {}

    struct Element : detail::ElementBase {
        std::shared_ptr<N> notifier;
        ~Element() override
        {
            if (notifier)
                notifier->bindOnChange({});
        }
    };

    std::unique_ptr<detail::ElementBase> create(Ref &ref) const override { return make(ref, builder_); }
    static ReadType readFrom(detail::ElementBase &e) { return static_cast<Element &>(e).notifier->state(); }
    static std::shared_ptr<N> notifierFrom(detail::ElementBase &e) { return static_cast<Element &>(e).notifier; }
    Override overrideWith(Builder b) const
    {
        return {this, [this, b](Ref &ref) { return make(ref, b); }};
    }

private:
    std::unique_ptr<detail::ElementBase> make(Ref &ref, const Builder &b) const
    {
        auto e = std::make_unique<Element>();
        e->notifier = b(ref);
        ProviderContainer *c = &ref.container();
        const ProviderBase *self = this;
        e->notifier->bindOnChange([c, self] { c->notifyChanged(*self); });
        return e;
    }
    Builder builder_;
};

// ---- future result --------------------------------------------------------------------

template <class T>
class FutureProvider : public ProviderBase {
public:
    using ReadType = AsyncValue<T>;
    using Builder = std::function<QFuture<T>(Ref &)>;
    FutureProvider(std::string name, Builder b) : ProviderBase(std::move(name)), builder_(std::move(b)) {}

    struct Element : detail::ElementBase {
        AsyncValue<T> value = AsyncValue<T>::loading();
        QFuture<T> future;
        // Destroyed first: a disposed element is never told of its future's end.
        std::unique_ptr<QFutureWatcher<T>> watcher;
    };

    std::unique_ptr<detail::ElementBase> create(Ref &ref) const override { return make(ref, builder_); }
    static ReadType readFrom(detail::ElementBase &e) { return static_cast<Element &>(e).value; }
    static QFuture<T> futureFrom(detail::ElementBase &e) { return static_cast<Element &>(e).future; }
    Override overrideWith(Builder b) const
    {
        return {this, [this, b](Ref &ref) { return make(ref, b); }};
    }

private:
    // The outcome of a finished future. A future cancelled without a result (its promise was
    // dropped) has no value to read and becomes an error rather than staying loading.
    static AsyncValue<T> outcome(const QFuture<T> &f)
    {
        try {
            if (f.resultCount() > 0)
                return AsyncValue<T>::data(f.result());
            QFuture<T>(f).waitForFinished(); // rethrows a stored exception
            return AsyncValue<T>::error("cancelled");
        } catch (const std::exception &ex) {
            return AsyncValue<T>::error(ex.what());
        } catch (...) {
            return AsyncValue<T>::error("unknown error");
        }
    }

    std::unique_ptr<detail::ElementBase> make(Ref &ref, const Builder &b) const
    {
        auto e = std::make_unique<Element>();
        Element *raw = e.get();
        ProviderContainer *c = &ref.container();
        const ProviderBase *self = this;
        try {
            raw->future = b(ref);
        } catch (const std::exception &ex) {
            raw->value = AsyncValue<T>::error(ex.what());
            return e;
        }
        if (raw->future.isFinished()) {
            raw->value = outcome(raw->future);
        } else {
            // A watcher rather than then(context): Qt 6.4 asserts when a continuation's context
            // is gone before the future ends, which is what an invalidated element is. The
            // watcher also reports a cancelled future, which then() would skip.
            raw->watcher = std::make_unique<QFutureWatcher<T>>();
            QObject::connect(raw->watcher.get(), &QFutureWatcherBase::finished, raw->watcher.get(), [raw, c, self] {
                raw->value = outcome(raw->future);
                c->notifyChanged(*self);
            });
            raw->watcher->setFuture(raw->future);
        }
        return e;
    }
    Builder builder_;
};

// ---- stream result --------------------------------------------------------------------

template <class T>
class StreamProvider : public ProviderBase {
public:
    using ReadType = AsyncValue<T>;
    using Builder = std::function<Stream<T>(Ref &)>;
    StreamProvider(std::string name, Builder b) : ProviderBase(std::move(name)), builder_(std::move(b)) {}

    struct Element : detail::ElementBase {
        AsyncValue<T> value = AsyncValue<T>::loading();
        StreamSubscription subscription;
    };

    std::unique_ptr<detail::ElementBase> create(Ref &ref) const override { return make(ref, builder_); }
    static ReadType readFrom(detail::ElementBase &e) { return static_cast<Element &>(e).value; }
    Override overrideWith(Builder b) const
    {
        return {this, [this, b](Ref &ref) { return make(ref, b); }};
    }

private:
    std::unique_ptr<detail::ElementBase> make(Ref &ref, const Builder &b) const
    {
        auto e = std::make_unique<Element>();
        Element *raw = e.get();
        ProviderContainer *c = &ref.container();
        const ProviderBase *self = this;
        Stream<T> s = b(ref);
        raw->subscription = s.listen(
            [raw, c, self](const T &v) {
                raw->value = AsyncValue<T>::data(v);
                c->notifyChanged(*self);
            },
            [raw, c, self](const std::string &err) {
                raw->value = AsyncValue<T>::error(err);
                c->notifyChanged(*self);
            });
        return e;
    }
    Builder builder_;
};

// ---- widgets --------------------------------------------------------------------------

// Held by a widget: watch() reads a provider and subscribes to it once; after any change of
// something watched, onRefresh runs once at the next turn of the event loop.
class ProviderWatcher {
public:
    ProviderWatcher(ProviderContainer &c, QObject *owner, std::function<void()> onRefresh);
    ~ProviderWatcher();
    ProviderWatcher(const ProviderWatcher &) = delete;
    ProviderWatcher &operator=(const ProviderWatcher &) = delete;

    template <class P>
    auto watch(const P &p) -> typename P::ReadType
    {
        subscribe(p);
        return container_.read(p);
    }
    ProviderContainer &container() { return container_; }
    void scheduleRefresh();

private:
    void subscribe(const ProviderBase &p);
    ProviderContainer &container_;
    QPointer<QObject> owner_;
    std::function<void()> onRefresh_;
    std::map<const ProviderBase *, ListenerHandle> handles_;
    bool scheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vorlo::platform
