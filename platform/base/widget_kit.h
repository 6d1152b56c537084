#pragma once
// Our WidgetKit: static widget configurations with timeline providers, and the reload
// requests that reach the widget program from other processes.
//
// Reloads: WidgetCenter::reloadTimelines(kind) (called by App's home-widget bridge, or by
// anyone) replaces the kind's reload marker <group folder>/reload/<kind>; the widget program's
// TimelineHost watches that marker (ChangeWatcher, no polling of the store) and fetches a new
// timeline. A timeline's own policy (reload after an instant, at the end of its entries, or
// never) is applied by TimelineHost::tick, which the program's timer calls every second and
// tests call with the time they choose.
//
// Links: a widget's link opens its URL through openUrl(); by default the host program
// beside this program receives it on its command line (VORLO_HOST_PROGRAM names another).

#include "platform/base/change_marker.h"
#include "platform/base/platform_export.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlo::platform {

enum class WidgetFamily { SystemSmall, SystemMedium };
VORLO_PLATFORM_EXPORT QString widgetFamilyName(WidgetFamily f);

class VORLO_PLATFORM_EXPORT TimelineReloadPolicy {
public:
    enum class Kind { AtEnd, After, Never };
    static TimelineReloadPolicy atEnd() { return TimelineReloadPolicy(Kind::AtEnd, {}); }
    static TimelineReloadPolicy after(QDateTime t) { return TimelineReloadPolicy(Kind::After, std::move(t)); }
    static TimelineReloadPolicy never() { return TimelineReloadPolicy(Kind::Never, {}); }
    Kind kind() const { return kind_; }
    const QDateTime &date() const { return date_; }

private:
    TimelineReloadPolicy(Kind k, QDateTime d) : kind_(k), date_(std::move(d)) {}
    Kind kind_;
    QDateTime date_;
};

template <class Entry>
struct Timeline {
    std::vector<Entry> entries; // each Entry has a `date`
    TimelineReloadPolicy policy = TimelineReloadPolicy::atEnd();
};

// What a widget's provider answers; completions may be called at once or later.
template <class Entry>
class TimelineProvider {
public:
    virtual ~TimelineProvider() = default;
    virtual Entry placeholder() const = 0;
    virtual void getSnapshot(std::function<void(Entry)> completion) const = 0;
    virtual void getTimeline(std::function<void(Timeline<Entry>)> completion) const = 0;
};

// Asks the widget program to reload timelines; usable from any process of the group.
class VORLO_PLATFORM_EXPORT WidgetCenter {
public:
    explicit WidgetCenter(const QString &groupName);
    void reloadTimelines(const QString &kind) const;
    void reloadAllTimelines() const;
    QString markerPath(const QString &kind) const;
    static QString folderOfGroup(const QString &groupName);

private:
    QString folder_;
};

// Runs one static widget's timeline inside the widget program: fetches, keeps the timeline,
// answers the entry to show at an instant, and fetches again when the policy says so or a
// reload of its kind is requested.
template <class Entry>
class TimelineHost {
public:
    TimelineHost(QString kind, std::shared_ptr<const TimelineProvider<Entry>> provider)
        : kind_(std::move(kind)), provider_(std::move(provider))
    {}

    const QString &kind() const { return kind_; }
    // Fetches a new timeline now.
    void reload()
    {
        ++fetches_;
        auto alive = alive_;
        provider_->getTimeline([this, alive](Timeline<Entry> t) {
            if (!*alive)
                return;
            timeline_ = std::move(t);
            if (onChange)
                onChange();
        });
    }
    // Applies the reload policy at now; true when it fetched.
    bool tick(const QDateTime &now)
    {
        if (!timeline_) {
            reload();
            return true;
        }
        const auto &p = timeline_->policy;
        bool due = false;
        if (p.kind() == TimelineReloadPolicy::Kind::After)
            due = now >= p.date();
        else if (p.kind() == TimelineReloadPolicy::Kind::AtEnd)
            due = timeline_->entries.empty() || now >= timeline_->entries.back().date;
        if (due)
            reload();
        return due;
    }
    // The entry on screen at now: the last whose date is not after now, else the first.
    std::optional<Entry> entryAt(const QDateTime &now) const
    {
        if (!timeline_ || timeline_->entries.empty())
            return std::nullopt;
        const Entry *shown = &timeline_->entries.front();
        for (const auto &e : timeline_->entries)
            if (e.date <= now)
                shown = &e;
        return *shown;
    }
    const std::optional<Timeline<Entry>> &timeline() const { return timeline_; }
    int fetchCount() const { return fetches_; }
    // Called after every new timeline.
    std::function<void()> onChange;

    ~TimelineHost() { *alive_ = false; }

private:
    QString kind_;
    std::shared_ptr<const TimelineProvider<Entry>> provider_;
    std::optional<Timeline<Entry>> timeline_;
    int fetches_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Sees reload requests for one kind (and "all") from any process.
class VORLO_PLATFORM_EXPORT TimelineReloadWatcher : public QObject {
    Q_OBJECT
public:
    TimelineReloadWatcher(const QString &groupName, const QString &kind, QObject *parent = nullptr);
    // Checks the markers now (the file watcher does this by itself); true when a request was seen.
    bool poll();

signals:
    void reloadRequested();

private:
    ChangeWatcher kindWatcher_;
    ChangeWatcher allWatcher_;
};

// Opens a widget link's URL. Replace the handler in tests; an empty handler restores the default.
VORLO_PLATFORM_EXPORT bool openUrl(const QUrl &url);
VORLO_PLATFORM_EXPORT void setOpenUrlHandler(std::function<bool(const QUrl &)> handler);

} // namespace vorlo::platform
