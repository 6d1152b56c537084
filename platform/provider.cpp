/*
 * Builds provider instances on first use, keeps them in slots and passes changes on to dependents
 * and listeners. element() runs a builder with a Ref, whose watch() records the dependency edges;
 * invalidate() and notifyChanged() follow those edges to drop dependents, which are rebuilt when
 * next read. Listener handles and queued refreshes check a weak liveness flag before touching the
 * object they point to.
 */
#include "platform/provider.h"

#include <QCoreApplication>

namespace vorlo::platform {

ListenerHandle &ListenerHandle::operator=(ListenerHandle &&o) noexcept
{
    if (this != &o) {
        close();
        alive_ = std::move(o.alive_);
        container_ = o.container_;
        provider_ = o.provider_;
        id_ = o.id_;
        // Emptied so that the source's destructor does not remove the listener that has just moved
        // here.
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
    for (auto &o : overrides)
        overrides_[o.provider] = std::move(o);
}

ProviderContainer::~ProviderContainer()
{
    // Expires the handles first: one closed by a disposer below then leaves the container alone.
    // Elements are destroyed in a second pass, after the disposers have run.
    alive_.reset();
    // Dispose in reverse order of creation is not tracked; dependents first is enough here.
    for (auto &[p, slot] : slots_) {
        if (slot.element) {
            for (auto &d : slot.element->disposers)
                d();
            slot.element->disposers.clear();
        }
    }
    for (auto &[p, slot] : slots_)
        slot.element.reset();
}

detail::ElementBase &ProviderContainer::element(const ProviderBase &p)
{
    auto &slot = slots_[&p];
    if (slot.element)
        return *slot.element;
    // A provider reached again while its own builder runs is a cycle: A reads B, B reads A, and
    // the second element(A) throws.
    if (building_.count(&p))
        throw std::logic_error("provider " + p.name() + " depends on itself");
    building_.insert(&p);
    Ref ref(*this, p);
    std::unique_ptr<detail::ElementBase> e;
    try {
        auto it = overrides_.find(&p);
        e = it != overrides_.end() ? it->second.build(ref) : p.create(ref);
    } catch (...) {
        // Without this, a retry after a failed build would be mistaken for a cycle.
        building_.erase(&p);
        throw;
    }
    building_.erase(&p);
    e->disposers = std::move(ref.disposers);
    auto &s = slots_[&p]; // the map may have grown while building
    s.element = std::move(e);
    return *s.element;
}

bool ProviderContainer::exists(const ProviderBase &p) const
{
    // A slot alone proves nothing, since listen() and addDependency() create slots without an
    // instance.
    auto it = slots_.find(&p);
    return it != slots_.end() && it->second.element;
}

void ProviderContainer::addDependency(const ProviderBase &dependent, const ProviderBase &dependency)
{
    slots_[&dependent].dependencies.insert(&dependency);
    slots_[&dependency].dependents.insert(&dependent);
}

void ProviderContainer::disposeElement(const ProviderBase &p, Slot &slot)
{
    // Taken out of the slot before the disposers run, so they no longer find the dying instance
    // through the container.
    auto element = std::move(slot.element);
    for (auto *dep : slot.dependencies)
        slots_[dep].dependents.erase(&p);
    slot.dependencies.clear();
    if (element) {
        for (auto &d : element->disposers)
            d();
    }
}

void ProviderContainer::invalidate(const ProviderBase &p)
{
    auto it = slots_.find(&p);
    if (it == slots_.end())
        return;
    const bool had = static_cast<bool>(it->second.element);
    disposeElement(p, it->second);
    // Copied because each nested invalidate() erases its provider from this set through
    // disposeElement().
    auto dependents = slots_[&p].dependents;
    for (auto *d : dependents)
        invalidate(*d);
    // If B and C watch A and C also watches B, C is reached twice; its second visit finds no
    // element and stays silent.
    if (had)
        tellListeners(p);
}

void ProviderContainer::notifyChanged(const ProviderBase &p)
{
    // The provider keeps its own instance, which already holds the new state; dependents go first,
    // so listeners that read them get fresh ones.
    auto dependents = slots_[&p].dependents;
    for (auto *d : dependents)
        invalidate(*d);
    tellListeners(p);
}

void ProviderContainer::tellListeners(const ProviderBase &p)
{
    auto it = slots_.find(&p);
    if (it == slots_.end())
        return;
    // Callbacks may add or remove listeners, so ids are collected first and looked up again:
    // removed ones are skipped, new ones wait for the next change.
    std::vector<int> ids;
    for (auto &[id, fn] : it->second.listeners)
        ids.push_back(id);
    for (int id : ids) {
        auto &listeners = slots_[&p].listeners;
        auto l = listeners.find(id);
        if (l == listeners.end())
            continue;
        auto fn = l->second; // a listener may remove itself
        fn();
    }
}

ListenerHandle ProviderContainer::listen(const ProviderBase &p, std::function<void()> onChange)
{
    const int id = nextListenerId_++;
    slots_[&p].listeners.emplace(id, std::move(onChange));
    return ListenerHandle(alive_, this, &p, id);
}

void ProviderContainer::removeListener(const ProviderBase *p, int id)
{
    auto it = slots_.find(p);
    if (it != slots_.end())
        it->second.listeners.erase(id);
}

ProviderWatcher::ProviderWatcher(ProviderContainer &c, QObject *owner, std::function<void()> onRefresh)
    : container_(c), owner_(owner), onRefresh_(std::move(onRefresh))
{
}

ProviderWatcher::~ProviderWatcher() { alive_.reset(); }

void ProviderWatcher::subscribe(const ProviderBase &p)
{
    // Repeated watch() calls keep a single registration per provider.
    if (handles_.count(&p))
        return;
    handles_.emplace(&p, container_.listen(p, [this] { scheduleRefresh(); }));
}

void ProviderWatcher::scheduleRefresh()
{
    // Several changes before the timer fires share one refresh.
    if (scheduled_)
        return;
    scheduled_ = true;
    // The timer's context object may outlive this watcher, so the flag is tested before any member
    // is used.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, owner_ ? owner_.data() : QCoreApplication::instance(), [this, alive] {
        if (alive.expired())
            return;
        // Cleared before the callback, so a change made during the refresh can schedule another.
        scheduled_ = false;
        if (onRefresh_)
            onRefresh_();
    });
}

} // namespace vorlo::platform
