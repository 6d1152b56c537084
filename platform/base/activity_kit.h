#pragma once
// Our ActivityKit: running Live Activities of a type, shared by the processes of one app
// group. The host program requests, updates and ends them for App; VorloWidget draws them
// and its intents change or end them.
//
// Storage: one PreferencesStore file in the group folder (<group folder>/ActivityKit/
// activities.sqlite) holding the list of activity records under one key. Each record keeps
// the activity's attributes and content in their keyed JSON form. Every change is one store
// transaction on the file (read what is on disk, change it, write it back), so several
// processes can request, update and end at once without losing a write. After every change
// the store's change marker is replaced, which a ChangeWatcher in another process sees.
//
// Lifecycle of an activity: active -> (stale once its content's stale date has passed) ->
// ended -> dismissed. An ended activity stays listed (visible on the lock screen with its
// last content) until its dismissal instant: 4 hours after the end by default, at once for
// the immediate policy, or at the given instant (at most 4 hours on). Operations are
// synchronous: a small SQLite transaction with a busy timeout.

#include "platform/base/change_marker.h"
#include "platform/base/method_channel.h"
#include "platform/base/platform_export.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vorlo::platform {

class PreferencesStore;

class VORLO_PLATFORM_EXPORT ActivityError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ActivityState { Active, Stale, Ended, Dismissed };
VORLO_PLATFORM_EXPORT QString activityStateName(ActivityState s);

class VORLO_PLATFORM_EXPORT DismissalPolicy {
public:
    enum class Kind { Default, Immediate, After };
    static DismissalPolicy defaultPolicy() { return DismissalPolicy(Kind::Default, {}); }
    static DismissalPolicy immediate() { return DismissalPolicy(Kind::Immediate, {}); }
    static DismissalPolicy after(QDateTime t) { return DismissalPolicy(Kind::After, std::move(t)); }
    Kind kind() const { return kind_; }
    const QDateTime &date() const { return date_; }
    // The instant an activity ended at `ended` is taken off the screen.
    QDateTime dismissalInstant(const QDateTime &ended) const;

private:
    DismissalPolicy(Kind k, QDateTime d) : kind_(k), date_(std::move(d)) {}
    Kind kind_;
    QDateTime date_;
};

// One stored activity, untyped: attributes and content state in their encoded form.
struct VORLO_PLATFORM_EXPORT ActivityRecord {
    QString id;
    QString type;
    Json attributes;
    Json state;
    std::optional<QDateTime> staleDate;
    double relevanceScore = 0.0;
    bool ended = false;
    QDateTime requestedAt;
    std::optional<QDateTime> dismissAt; // set once ended

    // The state at `now`: stale once the stale date has passed, dismissed after the dismissal instant.
    ActivityState stateAt(const QDateTime &now) const;
    Json toJson() const;
    static std::optional<ActivityRecord> fromJson(const Json &j);
};

class VORLO_PLATFORM_EXPORT ActivityStore {
public:
    // The store of an app group's activities (created when missing); throws ActivityError.
    static std::shared_ptr<ActivityStore> openGroup(const QString &groupName);
    // A store in the given folder (tests); throws ActivityError.
    static std::shared_ptr<ActivityStore> openFolder(const QString &folder);
    static QString folderOfGroup(const QString &groupName);

    ~ActivityStore();
    ActivityStore(const ActivityStore &) = delete;
    ActivityStore &operator=(const ActivityStore &) = delete;

    // Starts an activity and returns its id; throws ActivityError when it cannot be stored.
    QString request(const QString &type, const Json &attributes, const Json &state, std::optional<QDateTime> staleDate,
                    double relevanceScore);
    // Replaces the content of an activity that has not ended; false when there is none.
    bool update(const QString &id, const Json &state, std::optional<QDateTime> staleDate, double relevanceScore);
    // Replaces the content from the content stored at this moment, in the same transaction
    // (so a change made meanwhile by another process is never overwritten). fn answers the new
    // content, or nothing to leave the activity as it is. False when the activity has ended.
    struct ContentChange {
        Json state;
        std::optional<QDateTime> staleDate;
        double relevanceScore = 0.0;
    };
    bool modify(const QString &id, const std::function<std::optional<ContentChange>(const ActivityRecord &)> &fn);
    // Ends an activity that has not ended, with an optional final content; false when there is none.
    bool end(const QString &id, const std::optional<Json> &finalState, const DismissalPolicy &policy);

    // Activities of the type that have not ended (active or stale), in the order they were requested.
    std::vector<ActivityRecord> running(const QString &type) const;
    // Activities of the type still on screen at now: running ones and ended ones not yet dismissed.
    std::vector<ActivityRecord> visible(const QString &type, const QDateTime &now) const;
    std::optional<ActivityRecord> find(const QString &id) const;

    // Replaced after every change; watch it with ChangeWatcher.
    QString changeMarkerPath() const;
    QString folder() const { return folder_; }

private:
    ActivityStore(QString folder, std::unique_ptr<PreferencesStore> store);
    std::vector<ActivityRecord> all() const;
    // One transaction over the stored list; fn changes it and says whether anything changed.
    bool change(const std::function<bool(Json &list)> &fn);

    QString folder_;
    std::unique_ptr<PreferencesStore> store_;
};

// The content of an activity in its typed form.
template <class S>
struct ActivityContent {
    S state;
    std::optional<QDateTime> staleDate;
    double relevanceScore = 0.0;
};

// A typed view of one activity. A is the attributes type: it has kActivityType, toJson and
// fromJson, and a nested ContentState with toJson and fromJson (fromJson throws on a record
// that cannot be read).
template <class A>
class Activity {
public:
    using ContentState = typename A::ContentState;

    // The running activities of type A whose records can be read, in request order.
    static std::vector<Activity> activities(ActivityStore &store)
    {
        std::vector<Activity> out;
        for (const auto &r : store.running(QString::fromLatin1(A::kActivityType)))
            if (auto a = decode(r))
                out.push_back(std::move(*a));
        return out;
    }
    // Activities of type A still on screen at now (ended ones with their last content).
    static std::vector<Activity> visibleActivities(ActivityStore &store, const QDateTime &now)
    {
        std::vector<Activity> out;
        for (const auto &r : store.visible(QString::fromLatin1(A::kActivityType), now))
            if (auto a = decode(r))
                out.push_back(std::move(*a));
        return out;
    }
    // Ends every running activity of type A, also one whose stored record can no longer be
    // read: such a record would otherwise stay on screen for good.
    static void endAll(ActivityStore &store, const DismissalPolicy &policy)
    {
        for (const auto &r : store.running(QString::fromLatin1(A::kActivityType)))
            store.end(r.id, std::nullopt, policy);
    }
    static Activity request(ActivityStore &store, const A &attributes, const ActivityContent<ContentState> &content)
    {
        const QString id = store.request(QString::fromLatin1(A::kActivityType), attributes.toJson(),
                                         content.state.toJson(), content.staleDate, content.relevanceScore);
        auto record = store.find(id);
        auto a = record ? decode(*record) : std::nullopt;
        if (!a)
            throw ActivityError("activity could not be read back after its request");
        return std::move(*a);
    }

    const QString &id() const { return record_.id; }
    const A &attributes() const { return attributes_; }
    const ActivityContent<ContentState> &content() const { return content_; }
    ActivityState activityState(const QDateTime &now) const { return record_.stateAt(now); }

    bool update(ActivityStore &store, const ActivityContent<ContentState> &content)
    {
        const bool ok = store.update(record_.id, content.state.toJson(), content.staleDate, content.relevanceScore);
        if (ok)
            content_ = content;
        return ok;
    }
    // Changes the content as stored at this moment (see ActivityStore::modify); a stored
    // content that cannot be read is left alone.
    bool update(ActivityStore &store, const std::function<ActivityContent<ContentState>(const ContentState &)> &fn)
    {
        std::optional<ActivityContent<ContentState>> result;
        const bool ok = store.modify(
            record_.id, [&](const ActivityRecord &r) -> std::optional<ActivityStore::ContentChange> {
                try {
                    result = fn(ContentState::fromJson(r.state));
                } catch (const std::exception &) {
                    return std::nullopt;
                }
                return ActivityStore::ContentChange{result->state.toJson(), result->staleDate, result->relevanceScore};
            });
        if (ok && result)
            content_ = *result;
        return ok && result;
    }
    bool end(ActivityStore &store, const std::optional<ActivityContent<ContentState>> &finalContent,
             const DismissalPolicy &policy)
    {
        std::optional<Json> state;
        if (finalContent)
            state = finalContent->state.toJson();
        return store.end(record_.id, state, policy);
    }

private:
    static std::optional<Activity> decode(const ActivityRecord &r)
    {
        try {
            Activity a;
            a.record_ = r;
            a.attributes_ = A::fromJson(r.attributes);
            a.content_ = ActivityContent<ContentState>{ContentState::fromJson(r.state), r.staleDate, r.relevanceScore};
            return a;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    Activity() = default;
    ActivityRecord record_;
    A attributes_;
    ActivityContent<ContentState> content_;
};

} // namespace vorlo::platform
