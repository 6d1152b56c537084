/*
 * Builds provider instances on first use and tears them down when something they depend on
 * changes. element() runs a builder through a Ref, whose watch() calls record edges between slots;
 * invalidate() and notifyChanged() follow those edges to dispose dependents first, and only then
 * call listeners, which may read again and so rebuild. Zero-delay timers remove unused
 * auto-disposed instances and fold several changes into one watcher refresh. Nothing is locked, so
 * calls belong on the application object's thread.
 */
#include "platform/kit/provider.h"

#include <QCoreApplication>

#include <algorithm>

namespace vorlo::platform {

ListenerHandle &ListenerHandle::operator=(ListenerHandle &&o) noexcept
{
    if (this != &o) {
        // Ends the registration held so far. Clearing o.container_ below makes o's own close() do
        // nothing, so the listener is removed only once.
        close();
        alive_ = std::move(o.alive_);
        container_ = o.container_;
        provider_ = o.provider_;
        id_ = o.id_;
        o.container_ = nullptr;
        o.id_ = -1;
    }
    return *this;
}

void ListenerHandle::close()
{
    if (container_ && !alive_.expired())
        container_->removeListener(provider_, id_);
    container_ = nullptr;
    id_ = -1;
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
{
    for (auto &o : overrides) {
        // An overridden family member stays while the container does.
        if (!overrides_.count(o.provider) && hold(o.provider))
            heldOverrides_.push_back(o.provider);
        overrides_[o.provider] = std::move(o);
    }
}

bool ProviderContainer::hold(const ProviderBase *p)
{
    if (!p->onUnused_)
        return false;
    ++p->holds_;
    return true;
}

void ProviderContainer::release(const ProviderBase *p)
{
    if (--p->holds_ == 0 && p->onUnused_) {
        auto erase = p->onUnused_; // erasing p destroys its own copy
        erase();
    }
}

ProviderContainer::Slot &ProviderContainer::slotOf(const ProviderBase *p)
{
    auto [it, made] = slots_.try_emplace(p);
    // One hold per slot. If this container also overrides the member, the count is 2, and the
    // member goes only after both are released.
    if (made)
        it->second.holdsMember = hold(p);
    return it->second;
}

ProviderContainer::~ProviderContainer()
{
    // Reset first: from here on, handles closed by disposers and timers still pending leave the
    // container alone.
    alive_.reset();
    // Reverse order of creation: an instance is made after everything it watched while
    // building, so dependents go before what they depend on.
    std::vector<Slot *> live;
    for (auto &[p, slot] : slots_)
        if (slot.element)
            live.push_back(&slot);
    std::sort(live.begin(), live.end(), [](const Slot *a, const Slot *b) { return a->order > b->order; });
    for (Slot *slot : live) {
        // All these callbacks run before the first instance is destroyed, so they can still use
        // what they depended on.
        for (auto &d : slot->element->disposers)
            d();
        slot->element->disposers.clear();
    }
    for (Slot *slot : live)
        slot->element.reset();
    // Family members nobody else holds go with the container's slots and overrides.
    std::vector<const ProviderBase *> held = std::move(heldOverrides_);
    // Noted before clear() loses the flags, and released last, since release() may destroy the
    // provider itself.
    for (auto &[p, slot] : slots_)
        if (slot.holdsMember)
            held.push_back(p);
    slots_.clear();
    overrides_.clear();
    for (const ProviderBase *p : held)
        release(p);
}

detail::ElementBase &ProviderContainer::element(const ProviderBase &p)
{
    auto &slot = slotOf(&p);
    if (slot.element)
        return *slot.element;
    // p stays in building_ while its builder runs, so a builder that reaches p again, directly or
    // through others, throws here instead of recursing without end.
    if (building_.count(&p))
        throw std::logic_error("provider " + p.name() + " depends on itself");
    building_.insert(&p);
    Ref ref(*this, p, std::move(slot.previous));
    slot.previous.reset();
    std::unique_ptr<detail::ElementBase> e;
    try {
        auto it = overrides_.find(&p);
        e = it != overrides_.end() ? it->second.build(ref) : p.create(ref);
    } catch (...) {
        building_.erase(&p);
        // The builder may have registered listeners before it threw; no instance will own their
        // disposers, so they run now.
        for (auto &d : ref.disposers)
            d();
        throw;
    }
    building_.erase(&p);
    e->disposers = std::move(ref.disposers);
    auto &s = slotOf(&p); // the map may have grown while building
    s.element = std::move(e);
    // Numbered after the builder returns. In a fresh container, if A watches B, B is made during
    // A's build and gets 0, A gets 1, so the destructor disposes A first.
    s.order = nextOrder_++;
    if (p.autoDispose())
        scheduleAutoDispose(p); // read once and never listened to: gone at the next turn
    return *s.element;
}

bool ProviderContainer::exists(const ProviderBase &p) const
{
    auto it = slots_.find(&p);
    return it != slots_.end() && it->second.element;
}

int ProviderContainer::listenerCount(const ProviderBase &p) const
{
    auto it = slots_.find(&p);
    return it == slots_.end() ? 0 : int(it->second.listeners.size());
}

void ProviderContainer::addDependency(const ProviderBase &dependent, const ProviderBase &dependency)
{
    slotOf(&dependent).dependencies.insert(&dependency);
    slotOf(&dependency).dependents.insert(&dependent);
}

void ProviderContainer::disposeElement(const ProviderBase &p, Slot &slot)
{
    // Taken out first, so exists() is already false while the disposers run, yet the instance
    // lives until this returns.
    auto element = std::move(slot.element);
    const auto dependencies = std::move(slot.dependencies);
    slot.dependencies.clear();
    for (auto *dep : dependencies) {
        slotOf(dep).dependents.erase(&p);
        if (dep->autoDispose())
            scheduleAutoDispose(*dep);
    }
    if (element) {
        slotOf(&p).previous = element->snapshot();
        for (auto &d : element->disposers)
            d();
    }
}

void ProviderContainer::disposeTree(const ProviderBase &p, std::vector<const ProviderBase *> &disposed)
{
    auto it = slots_.find(&p);
    if (it == slots_.end())
        return;
    // Copied, since disposing a dependent erases it from this very set. With B and C watching p
    // and D watching both, the order is D, B, C, p (or D, C, B, p), each listed once.
    const auto dependents = it->second.dependents;
    for (auto *d : dependents)
        disposeTree(*d, disposed);
    auto &slot = slotOf(&p);
    if (!slot.element)
        return;
    disposeElement(p, slot);
    disposed.push_back(&p);
}

void ProviderContainer::invalidate(const ProviderBase &p)
{
    std::vector<const ProviderBase *> disposed;
    // Every disposal comes before the first listener call, so listeners do not read instances
    // built on old state. A provider that had no instance is not listed, and its listeners hear
    // nothing.
    disposeTree(p, disposed);
    for (auto *q : disposed)
        tellListeners(*q);
}

void ProviderContainer::notifyChanged(const ProviderBase &p)
{
    std::vector<const ProviderBase *> disposed;
    const auto dependents = slotOf(&p).dependents;
    for (auto *d : dependents)
        disposeTree(*d, disposed);
    for (auto *q : disposed)
        tellListeners(*q);
    tellListeners(p);
}

void ProviderContainer::tellListeners(const ProviderBase &p)
{
    auto it = slots_.find(&p);
    if (it == slots_.end())
        return;
    // Only ids are collected, because a callback may change the map: a listener added meanwhile is
    // not called in this round, one removed meanwhile is skipped.
    std::vector<int> ids;
    for (auto &[id, fn] : it->second.listeners)
        ids.push_back(id);
    for (int id : ids) {
        auto &listeners = slotOf(&p).listeners;
        auto l = listeners.find(id);
        if (l == listeners.end())
            continue;
        // Calling a copy loses changes to values the callback captured; what must last between
        // calls sits behind a pointer, like current in select().
        auto fn = l->second; // a listener may remove itself
        fn();
    }
}

void ProviderContainer::scheduleAutoDispose(const ProviderBase &p)
{
    auto *app = QCoreApplication::instance();
    if (!app || !pendingAutoDispose_.insert(&p).second)
        return;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, app, [this, alive, &p] {
        if (alive.expired())
            return;
        pendingAutoDispose_.erase(&p);
        autoDisposeIfUnused(p);
    });
}

void ProviderContainer::autoDisposeIfUnused(const ProviderBase &p)
{
    auto it = slots_.find(&p);
    if (it == slots_.end() || !it->second.listeners.empty() || !it->second.dependents.empty())
        return;
    if (it->second.element) {
        invalidate(p);
        it = slots_.find(&p);
        if (it == slots_.end())
            return;
        it->second.previous.reset(); // nothing carries over to an instance made from scratch
    }
    // The slot goes too, unless its disposal made it used again; a family member nobody holds
    // any more is erased with it (p may be gone after release()).
    const Slot &slot = it->second;
    // The slot must outlast a pending timer, which refers to p, and a running build.
    if (slot.element || !slot.listeners.empty() || !slot.dependents.empty() || !slot.dependencies.empty()
        || pendingAutoDispose_.count(&p) || building_.count(&p))
        return;
    const bool member = slot.holdsMember;
    slots_.erase(it);
    if (member)
        release(&p);
}

ListenerHandle ProviderContainer::listen(const ProviderBase &p, std::function<void()> onChange)
{
    const int id = nextListenerId_++;
    // This makes a slot but no instance; callers read p first, because invalidate() passes over
    // providers without one.
    slotOf(&p).listeners.emplace(id, std::move(onChange));
    return ListenerHandle(alive_, this, &p, id);
}

void ProviderContainer::removeListener(const ProviderBase *p, int id)
{
    auto it = slots_.find(p);
    if (it == slots_.end())
        return;
    it->second.listeners.erase(id);
    if (p->autoDispose() && it->second.listeners.empty())
        scheduleAutoDispose(*p);
}

ProviderWatcher::ProviderWatcher(ProviderContainer &c, QObject *owner, std::function<void()> onRefresh)
    : container_(c), owner_(owner), onRefresh_(std::move(onRefresh))
{}

ProviderWatcher::~ProviderWatcher() { alive_.reset(); }

void ProviderWatcher::subscribe(const ProviderBase &p)
{
    if (stopped_ || handles_.count(&p))
        return;
    // A subscription of the last refresh moves over instead of being made again. Going from A, B
    // to A, C keeps A's handle, adds C's and leaves B's for refreshNow() to drop.
    auto kept = previousHandles_.find(&p);
    if (kept != previousHandles_.end()) {
        handles_.emplace(&p, std::move(kept->second));
        previousHandles_.erase(kept);
        return;
    }
    handles_.emplace(&p, container_.listen(p, [this] { scheduleRefresh(); }));
}

void ProviderWatcher::stop()
{
    stopped_ = true;
    scheduled_ = false;
    // Moved out first: dropping a handle may dispose a provider, whose listeners run.
    auto handles = std::move(handles_);
    auto previous = std::move(previousHandles_);
    auto selections = std::move(selections_);
    auto listeners = std::move(listeners_);
    handles_.clear();
    previousHandles_.clear();
    selections_.clear();
    listeners_.clear();
}

void ProviderWatcher::refreshNow()
{
    if (stopped_)
        return;
    // Cleared before the callback, so a change during the refresh can schedule another, and a
    // timer still queued otherwise finds nothing to do.
    scheduled_ = false;
    std::weak_ptr<bool> alive = alive_;
    // What this refresh does not watch again is dropped after it; a select is made anew.
    previousHandles_ = std::move(handles_);
    handles_.clear();
    // Held until the function returns, so a provider selected again does not lose its last
    // listener in between.
    auto previousSelections = std::move(selections_);
    selections_.clear();
    if (onRefresh_)
        onRefresh_();
    // onRefresh_ may have destroyed this watcher, and then its members must not be touched.
    if (alive.expired())
        return;
    previousHandles_.clear();
}

void ProviderWatcher::scheduleRefresh()
{
    if (scheduled_ || stopped_)
        return;
    scheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, owner_ ? owner_.data() : QCoreApplication::instance(), [this, alive] {
        if (alive.expired() || !scheduled_)
            return;
        refreshNow();
    });
}

} // namespace vorlo::platform
