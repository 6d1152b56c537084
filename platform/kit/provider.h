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
// ref.select(q, f) depends only on f(q): the provider is rebuilt when that derived value
// changes. ref.listen(q, fn) calls fn with q's new value on every change, without a rebuild.
//
// invalidate(p) disposes p's instance and, before it, every instance that depends on it
// (dependents first, then what they depend on, running their onDispose callbacks), then tells
// the listeners, which read again and so get new instances. A future or stream provider made
// anew keeps its previous value while it loads (AsyncValue::isRefreshing). Instances otherwise
// live as long as the container, which disposes them in reverse order of creation; a provider
// made with Retention::AutoDispose is disposed at the next turn of the event loop once nothing
// listens to it and nothing depends on it (for state only a screen uses).
//
// Families: ProviderFamily<P, Arg> makes one provider P per argument (family(arg)); each is
// an ordinary provider, overridable like any other. A member of an auto-disposed family is
// erased, with the slots containers kept for it, once no container uses it (nothing listens,
// depends on or overrides it): reading ever new arguments does not grow memory.
//
// Widgets watch through a ProviderWatcher (or a Screen, platform/kit/screen.h, which holds one):
// it refreshes them once per turn of the event loop after any change of what the last refresh
// read, and drops what the last refresh no longer read.

#include "platform/base/stream.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <any>
#include <concepts>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace vorlo::platform {

class ProviderContainer;
class ProviderBase;
class Ref;
template <class T>
class StateProvider;

// loading / error / value, the state of a future or stream provider. The error keeps the
// thrown object (errorObject(), rethrow()) as well as its text. A refresh loads with the
// previous value still readable: isLoading() and isRefreshing() are true, valueOrNone() and
// value() give the previous value, hasValue() stays false until the new one arrives.
template <class T>
class AsyncValue {
public:
    static AsyncValue loading(std::optional<T> previous = std::nullopt)
    {
        AsyncValue a;
        a.value_ = std::move(previous);
        return a;
    }
    static AsyncValue data(T v)
    {
        AsyncValue a;
        a.value_ = std::move(v);
        a.kind_ = Kind::Data;
        return a;
    }
    static AsyncValue error(std::exception_ptr e)
    {
        AsyncValue a;
        a.kind_ = Kind::Error;
        a.errorObject_ = e;
        a.error_ = describe(e);
        return a;
    }
    static AsyncValue error(const std::string &text)
    {
        return error(std::make_exception_ptr(std::runtime_error(text)));
    }
    bool isLoading() const { return kind_ == Kind::Loading; }
    bool isRefreshing() const { return kind_ == Kind::Loading && value_.has_value(); }
    bool hasValue() const { return kind_ == Kind::Data; }
    bool hasError() const { return kind_ == Kind::Error; }
    const T &value() const
    {
        if (!value_)
            throw std::logic_error("AsyncValue has no value");
        return *value_;
    }
    std::optional<T> valueOrNone() const { return value_; }
    // The error's text (what() of a standard exception), empty without an error.
    const std::string &error() const { return error_; }
    std::exception_ptr errorObject() const { return errorObject_; }
    void rethrow() const
    {
        if (errorObject_)
            std::rethrow_exception(errorObject_);
    }

private:
    static std::string describe(std::exception_ptr e)
    {
        if (!e)
            return "unknown error";
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &ex) {
            return ex.what();
        } catch (...) {
            return "unknown error";
        }
    }
    enum class Kind { Loading, Data, Error };
    Kind kind_ = Kind::Loading;
    std::optional<T> value_;
    std::string error_;
    std::exception_ptr errorObject_;
};

// Whether an instance lives as long as the container or only while it is used.
enum class Retention { KeepAlive, AutoDispose };

namespace detail {
struct ElementBase {
    virtual ~ElementBase() = default;
    // What a new instance of the same provider may carry over (the previous value of a
    // future or stream result); empty for the other kinds.
    virtual std::any snapshot() const { return {}; }
    std::vector<std::function<void()>> disposers;
};

// Names family members after their argument.
inline std::string argText(const std::string &a) { return a; }
inline std::string argText(const QString &a) { return a.toStdString(); }
template <class A>
requires std::is_arithmetic_v<A> std::string argText(A a) { return std::to_string(a); }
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
    explicit ProviderBase(std::string name, Retention retention = Retention::KeepAlive)
        : name_(std::move(name)), retention_(retention)
    {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;
    const std::string &name() const { return name_; }
    bool autoDispose() const { return retention_ == Retention::AutoDispose; }
    virtual std::unique_ptr<detail::ElementBase> create(Ref &ref) const = 0;

private:
    template <class, class>
    friend class ProviderFamily;
    friend class ProviderContainer;
    std::string name_;
    Retention retention_;
    // Slots and overrides containers hold for this provider; at zero, onUnused_ (set by an
    // auto-disposed family for its members) erases it.
    mutable int holds_ = 0;
    std::function<void()> onUnused_;
};

// A registration made by listen(); it stops listening when destroyed.
class ListenerHandle {
public:
    ListenerHandle() = default;
    ListenerHandle(std::weak_ptr<bool> alive, ProviderContainer *c, const ProviderBase *p, int id)
        : alive_(std::move(alive)), container_(c), provider_(p), id_(id)
    {}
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
    // Calls onChange with p's new value after every change or invalidation of p (and once at
    // once with the current value when fireImmediately). Keeps p alive while it listens.
    template <class P, class F>
    requires std::invocable<F &, const typename P::ReadType &>
    [[nodiscard]] ListenerHandle listen(const P &p, F onChange, bool fireImmediately = false)
    {
        if (fireImmediately)
            onChange(read(p));
        else
            element(p); // made now, so that later changes reach the listener
        return listen(static_cast<const ProviderBase &>(p), [this, &p, onChange]() mutable { onChange(read(p)); });
    }
    void invalidate(const ProviderBase &p);
    // Invalidates p and reads it anew.
    template <class P>
    auto refresh(const P &p) -> typename P::ReadType
    {
        invalidate(p);
        return read(p);
    }
    bool exists(const ProviderBase &p) const;
    int listenerCount(const ProviderBase &p) const;
    // Providers this container keeps a slot for, for tests.
    int slotCount() const { return int(slots_.size()); }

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
        std::any previous;        // carried over from a disposed instance to the next one
        long order = 0;           // when the instance was made, for disposal in reverse order
        bool holdsMember = false; // counted in a family member's holds (released with the slot)
    };
    // The slot of p, made when missing.
    Slot &slotOf(const ProviderBase *p);
    // Only family members are counted: any other provider may be gone before the container
    // (a test's local one), so the container never touches it at its end.
    static bool hold(const ProviderBase *p);
    static void release(const ProviderBase *p);
    void disposeElement(const ProviderBase &p, Slot &slot);
    void disposeTree(const ProviderBase &p, std::vector<const ProviderBase *> &disposed);
    void tellListeners(const ProviderBase &p);
    void scheduleAutoDispose(const ProviderBase &p);
    void autoDisposeIfUnused(const ProviderBase &p);

    std::map<const ProviderBase *, Override> overrides_;
    std::vector<const ProviderBase *> heldOverrides_; // overridden family members
    std::map<const ProviderBase *, Slot> slots_;
    std::set<const ProviderBase *> building_;
    std::set<const ProviderBase *> pendingAutoDispose_;
    int nextListenerId_ = 0;
    long nextOrder_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What a provider's builder sees of the container.
class Ref {
public:
    Ref(ProviderContainer &c, const ProviderBase &self, std::any previous = {})
        : container_(c), self_(self), previous_(std::move(previous))
    {}
    template <class P>
    auto watch(const P &p) -> typename P::ReadType
    {
        container_.addDependency(self_, p);
        return container_.read(p);
    }
    // Depends on f(p) only: this provider is rebuilt when that value changes.
    template <class P, class F>
    auto select(const P &p, F f) -> std::decay_t<std::invoke_result_t<F &, const typename P::ReadType &>>
    {
        using R = std::decay_t<std::invoke_result_t<F &, const typename P::ReadType &>>;
        auto current = std::make_shared<R>(f(container_.read(p)));
        ProviderContainer *c = &container_;
        const ProviderBase *self = &self_;
        auto handle = std::make_shared<ListenerHandle>(
            c->listen(static_cast<const ProviderBase &>(p), [c, self, &p, f, current]() mutable {
                R next = f(c->read(p));
                if (next == *current)
                    return;
                *current = std::move(next);
                c->invalidate(*self);
            }));
        disposers.push_back([handle] { handle->close(); });
        return *current;
    }
    // Calls fn with p's new value on every change, as long as this instance lives.
    template <class P, class F>
    requires std::invocable<F &, const typename P::ReadType &>
    void listen(const P &p, F fn, bool fireImmediately = false)
    {
        auto handle = std::make_shared<ListenerHandle>(container_.listen(p, std::move(fn), fireImmediately));
        disposers.push_back([handle] { handle->close(); });
    }
    // The previous instance's value of a future or stream provider being made anew.
    template <class T>
    std::optional<T> previousValue() const
    {
        if (const auto *v = std::any_cast<std::optional<T>>(&previous_))
            return *v;
        return std::nullopt;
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
    std::any previous_;
};

// ---- plain value and simple mutable state ---------------------------------------------

namespace detail {
// What a plain provider and a state provider share: a value made by the builder, read by copy.
template <class T>
class ValueProvider : public ProviderBase {
public:
    using ReadType = T;
    using Builder = std::function<T(Ref &)>;
    ValueProvider(std::string name, Builder b, Retention r = Retention::KeepAlive)
        : ProviderBase(std::move(name), r), builder_(std::move(b))
    {}

    std::unique_ptr<ElementBase> create(Ref &ref) const override
    {
        return std::make_unique<ValueElement<T>>(builder_(ref));
    }
    static T readFrom(ElementBase &e) { return static_cast<ValueElement<T> &>(e).value; }
    Override overrideWithValue(T value) const
    {
        return {this,
                [value](Ref &) -> std::unique_ptr<ElementBase> { return std::make_unique<ValueElement<T>>(value); }};
    }

private:
    Builder builder_;
};
} // namespace detail

template <class T>
class Provider : public detail::ValueProvider<T> {
public:
    using typename detail::ValueProvider<T>::Builder;
    using detail::ValueProvider<T>::ValueProvider;

    Override overrideWith(Builder b) const
    {
        return {this, [b](Ref &ref) -> std::unique_ptr<detail::ElementBase> {
                    return std::make_unique<detail::ValueElement<T>>(b(ref));
                }};
    }
};

// Replaced whole by container.set(p, v).
template <class T>
class StateProvider : public detail::ValueProvider<T> {
public:
    using detail::ValueProvider<T>::ValueProvider;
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
    // Changes the state where it is and tells the watchers, as setState does. Copies handed
    // out before keep what they had (Qt containers copy on write); a state nobody else holds
    // changes without being copied whole.
    template <class F>
    void modifyState(F &&change)
    {
        change(state_);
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
    StateNotifierProvider(std::string name, Builder b, Retention r = Retention::KeepAlive)
        : ProviderBase(std::move(name), r), builder_(std::move(b))
    {}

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
    FutureProvider(std::string name, Builder b, Retention r = Retention::KeepAlive)
        : ProviderBase(std::move(name), r), builder_(std::move(b))
    {}

    struct Element : detail::ElementBase {
        std::any snapshot() const override { return value.valueOrNone(); }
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
            return AsyncValue<T>::error(std::string("cancelled"));
        } catch (...) {
            return AsyncValue<T>::error(std::current_exception());
        }
    }

    std::unique_ptr<detail::ElementBase> make(Ref &ref, const Builder &b) const
    {
        auto e = std::make_unique<Element>();
        Element *raw = e.get();
        raw->value = AsyncValue<T>::loading(ref.previousValue<T>());
        ProviderContainer *c = &ref.container();
        const ProviderBase *self = this;
        try {
            raw->future = b(ref);
        } catch (...) {
            raw->value = AsyncValue<T>::error(std::current_exception());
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
    // The value already known when the stream is made, read right after the builder: with one,
    // the provider starts with that value instead of loading until the stream's first event.
    using Seed = std::function<std::optional<T>(Ref &)>;
    StreamProvider(std::string name, Builder b, Retention r = Retention::KeepAlive)
        : ProviderBase(std::move(name), r), builder_(std::move(b))
    {}
    StreamProvider(std::string name, Builder b, Seed seed, Retention r = Retention::KeepAlive)
        : ProviderBase(std::move(name), r), builder_(std::move(b)), seed_(std::move(seed))
    {}

    struct Element : detail::ElementBase {
        std::any snapshot() const override { return value.valueOrNone(); }
        AsyncValue<T> value = AsyncValue<T>::loading();
        StreamSubscription subscription;
    };

    std::unique_ptr<detail::ElementBase> create(Ref &ref) const override { return make(ref, builder_, seed_); }
    static ReadType readFrom(detail::ElementBase &e) { return static_cast<Element &>(e).value; }
    // An override has no seed: it loads until its stream's first event.
    Override overrideWith(Builder b) const
    {
        return {this, [this, b](Ref &ref) { return make(ref, b, nullptr); }};
    }

private:
    std::unique_ptr<detail::ElementBase> make(Ref &ref, const Builder &b, const Seed &seed) const
    {
        auto e = std::make_unique<Element>();
        Element *raw = e.get();
        raw->value = AsyncValue<T>::loading(ref.previousValue<T>());
        ProviderContainer *c = &ref.container();
        const ProviderBase *self = this;
        Stream<T> s = b(ref);
        if (seed)
            if (std::optional<T> known = seed(ref))
                raw->value = AsyncValue<T>::data(std::move(*known));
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
    Seed seed_;
};

// ---- families -------------------------------------------------------------------------

// One provider of kind P per argument. The builder takes the argument after the Ref:
//   const ProviderFamily<FutureProvider<Digest>, QString> digestProvider("digest",
//       [](Ref &ref, const QString &day) { return fetchDigest(ref, day); });
//   container.read(digestProvider(day));
// Members of a keep-alive family live as long as the family (the program); their instances
// follow the container. A member of an auto-disposed family goes once no container holds it
// (its last listener gone, nothing depending on it, no override of it); family(arg) then makes
// a new one. So no one keeps a member's address beyond what it listens to.
template <class P, class Arg>
class ProviderFamily {
public:
    using Result = typename P::Builder::result_type;
    using Builder = std::function<Result(Ref &, const Arg &)>;
    ProviderFamily(std::string name, Builder b, Retention r = Retention::KeepAlive)
        : name_(std::move(name)), builder_(std::move(b)), retention_(r)
    {}
    ProviderFamily(const ProviderFamily &) = delete;
    ProviderFamily &operator=(const ProviderFamily &) = delete;

    const P &operator()(const Arg &arg) const
    {
        auto it = members_.find(arg);
        if (it == members_.end()) {
            Builder b = builder_;
            auto member = std::make_unique<P>(
                name_ + "(" + detail::argText(arg) + ")", [b, arg](Ref &ref) { return b(ref, arg); }, retention_);
            if (retention_ == Retention::AutoDispose)
                member->onUnused_ = [this, arg] { members_.erase(arg); };
            it = members_.emplace(arg, std::move(member)).first;
        }
        return *it->second;
    }
    // Members alive now, for tests.
    int memberCount() const { return int(members_.size()); }

private:
    std::string name_;
    Builder builder_;
    Retention retention_;
    mutable std::map<Arg, std::unique_ptr<P>> members_;
};

// ---- widgets --------------------------------------------------------------------------

// Held by a widget: watch() reads a provider and subscribes to it; after any change of
// something watched, onRefresh runs once at the next turn of the event loop. refreshNow()
// runs it at once; a refresh keeps the subscriptions it renews and drops the others, so the
// subscriptions follow what the last refresh read. select() subscribes to one derived value
// and schedules a refresh only when that value changes. listen() calls back on every change
// without a refresh; its subscriptions last as long as the watcher.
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
    template <class P, class F>
    auto select(const P &p, F f) -> std::decay_t<std::invoke_result_t<F &, const typename P::ReadType &>>
    {
        using R = std::decay_t<std::invoke_result_t<F &, const typename P::ReadType &>>;
        auto current = std::make_shared<R>(f(container_.read(p)));
        if (stopped_)
            return *current;
        ProviderContainer *c = &container_;
        selections_.push_back(c->listen(static_cast<const ProviderBase &>(p), [this, c, &p, f, current]() mutable {
            R next = f(c->read(p));
            if (next == *current)
                return;
            *current = std::move(next);
            scheduleRefresh();
        }));
        return *current;
    }
    template <class P, class F>
    requires std::invocable<F &, const typename P::ReadType &>
    void listen(const P &p, F fn, bool fireImmediately = false)
    {
        if (!stopped_)
            listeners_.push_back(container_.listen(p, std::move(fn), fireImmediately));
    }
    ProviderContainer &container() { return container_; }
    void scheduleRefresh();
    void refreshNow();
    // Drops every subscription and listen; no refresh runs afterwards (the owner is going).
    void stop();
    // Subscriptions held for watch() and select(), for tests and diagnostics.
    int subscriptionCount() const { return int(handles_.size() + selections_.size()); }

private:
    void subscribe(const ProviderBase &p);
    ProviderContainer &container_;
    QPointer<QObject> owner_;
    std::function<void()> onRefresh_;
    std::map<const ProviderBase *, ListenerHandle> handles_;
    std::map<const ProviderBase *, ListenerHandle> previousHandles_; // of the refresh under way
    std::vector<ListenerHandle> selections_;
    std::vector<ListenerHandle> listeners_;
    bool scheduled_ = false;
    bool stopped_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vorlo::platform
