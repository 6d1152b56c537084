/*
 * Keeps the activities of a group as one JSON array, stored as text under a single key of a
 * preferences store. Writes go through change(), which reads the stored list, drops dismissed
 * records, lets a callback edit the rest and writes it back in one transaction, then signals the
 * change marker. Reads go through all(), which reloads the store and decodes the list for
 * running(), visible() and find() to filter. Stale and dismissed are worked out from stored dates
 * by stateAt(), so an activity changes state with time without a write.
 */
#include "platform/base/activity_kit.h"

#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"
#include "platform/base/preferences_store.h"

#include <QDir>
#include <QUuid>

#include <cmath>

namespace vorlo::platform {

namespace {

const QString kListKey = QStringLiteral("activities");
const QString kUnreadableKey = QStringLiteral("activities_unreadable");
// Both the default delay and the upper limit for a chosen instant: 14400 seconds.
constexpr qint64 kDefaultDismissalSecs = qint64(4) * 60 * 60;

// Seconds since the epoch with milliseconds as the fraction, so 1500 ms is stored as 1.5. A
// missing or invalid instant becomes null, which instantFrom() reads back as no value.
Json instantJson(const std::optional<QDateTime> &t)
{
    if (!t || !t->isValid())
        return nullptr;
    return double(t->toMSecsSinceEpoch()) / 1000.0;
}

std::optional<QDateTime> instantFrom(const Json &j)
{
    if (!j.is_number())
        return std::nullopt;
    const double s = j.get<double>();
    // Checked before rounding, because llround has no defined result for a NaN or a value beyond
    // its range. At the limit, 1.0e12 s times 1000 is 1.0e15 ms, which still fits in 64 bits.
    if (!std::isfinite(s) || std::fabs(s) > 1.0e12)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(s * 1000.0));
}

} // namespace

QString activityStateName(ActivityState s)
{
    switch (s) {
    case ActivityState::Active:
        return QStringLiteral("active");
    case ActivityState::Stale:
        return QStringLiteral("stale");
    case ActivityState::Ended:
        return QStringLiteral("ended");
    case ActivityState::Dismissed:
        return QStringLiteral("dismissed");
    }
    return {};
}

// Holds a chosen instant between the end and four hours after it. For an activity ended at 10:00,
// a date of 09:00 gives 10:00, 12:00 stays 12:00, and 20:00 gives 14:00.
QDateTime DismissalPolicy::dismissalInstant(const QDateTime &ended) const
{
    QDateTime latest = ended.addSecs(kDefaultDismissalSecs);
    switch (kind_) {
    case Kind::Immediate:
        return ended;
    case Kind::After:
        return date_ < latest ? (date_ < ended ? ended : date_) : latest;
    case Kind::Default:
        break;
    }
    return latest;
}

// ---- ActivityRecord ------------------------------------------------------------------

ActivityState ActivityRecord::stateAt(const QDateTime &now) const
{
    // Tested before the stale date, so an ended activity is never reported as stale. An ended
    // record without a dismissal instant counts as dismissed, which keeps it from staying listed
    // for good.
    if (ended)
        return (!dismissAt || now >= *dismissAt) ? ActivityState::Dismissed : ActivityState::Ended;
    if (staleDate && now >= *staleDate)
        return ActivityState::Stale;
    return ActivityState::Active;
}

Json ActivityRecord::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["type"] = type.toStdString();
    j["attributes"] = attributes;
    j["content"] = Json{{"state", state}, {"staleDate", instantJson(staleDate)}, {"relevanceScore", relevanceScore}};
    j["ended"] = ended;
    j["requestedAt"] = instantJson(requestedAt);
    j["dismissAt"] = instantJson(dismissAt);
    return j;
}

// Only a text id, a text type and a content object are required. Other members that are missing or
// of the wrong kind fall back to null, zero, false or no date, so a partly damaged record can
// still be shown and ended.
std::optional<ActivityRecord> ActivityRecord::fromJson(const Json &j)
{
    if (!j.is_object())
        return std::nullopt;
    auto text = [&](const char *key) -> std::optional<QString> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto id = text("id");
    const auto type = text("type");
    auto content = j.find("content");
    if (!id || !type || content == j.end() || !content->is_object())
        return std::nullopt;
    ActivityRecord r;
    r.id = *id;
    r.type = *type;
    r.attributes = j.value("attributes", Json());
    r.state = content->value("state", Json());
    r.staleDate = instantFrom(content->value("staleDate", Json()));
    const Json rel = content->value("relevanceScore", Json());
    r.relevanceScore = rel.is_number() ? rel.get<double>() : 0.0;
    const Json ended = j.value("ended", Json());
    r.ended = ended.is_boolean() && ended.get<bool>();
    r.requestedAt = instantFrom(j.value("requestedAt", Json())).value_or(QDateTime());
    r.dismissAt = instantFrom(j.value("dismissAt", Json()));
    return r;
}

// ---- ActivityStore -------------------------------------------------------------------

QString ActivityStore::folderOfGroup(const QString &groupName)
{
    return QDir(PreferencesStore::groupFolder(groupName)).filePath(QStringLiteral("ActivityKit"));
}

std::shared_ptr<ActivityStore> ActivityStore::openGroup(const QString &groupName)
{
    return openFolder(folderOfGroup(groupName));
}

std::shared_ptr<ActivityStore> ActivityStore::openFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw ActivityError("cannot create the activity folder " + folder.toStdString());
    // Failures of the store are turned into ActivityError, so callers have one type to catch for
    // both the folder and the file.
    try {
        auto store = PreferencesStore::open(QDir(folder).filePath(QStringLiteral("activities.sqlite")));
        // The constructor is private, which rules out make_shared here.
        return std::shared_ptr<ActivityStore>(new ActivityStore(folder, std::move(store)));
    } catch (const std::exception &e) {
        throw ActivityError(std::string("cannot open the activity store: ") + e.what());
    }
}

ActivityStore::ActivityStore(QString folder, std::unique_ptr<PreferencesStore> store)
    : folder_(std::move(folder)), store_(std::move(store))
{}

// Defined here because the header only forward-declares PreferencesStore, and unique_ptr needs the
// complete type to delete it.
ActivityStore::~ActivityStore() = default;

QString ActivityStore::changeMarkerPath() const { return QDir(folder_).filePath(QStringLiteral("changed")); }

bool ActivityStore::change(const std::function<bool(Json &list)> &fn)
{
    bool changed = false;
    const bool ok = store_->transact([&](const PreferencesStore::Values &current) {
        PreferencesStore::Values out;
        // Reset inside the callback, so that if the store runs it again, nothing carries over from
        // the earlier run.
        changed = false;
        Json list = Json::array();
        auto it = current.find(kListKey);
        if (it != current.end()) {
            const QString text = it->second.toString();
            Json parsed = readOutsideJson(text, JsonSource::storedValue).value;
            if (parsed.is_array()) {
                list = std::move(parsed);
            } else {
                // Keep the unreadable text aside before the list is written anew.
                out[kUnreadableKey] = text;
                debugLog(QStringLiteral("[ActivityKit] stored activity list unreadable; kept under ") + kUnreadableKey);
            }
        }
        // Dismissed activities leave the list.
        const QDateTime now = Clock::now();
        Json kept = Json::array();
        for (auto &item : list) {
            // A record that cannot be decoded gives no value here and is kept as it stands; only
            // one known to be dismissed is dropped.
            auto r = ActivityRecord::fromJson(item);
            if (r && r->stateAt(now) == ActivityState::Dismissed) {
                // Dropping a record counts as a change by itself, so the shorter list is written
                // even when fn then reports none.
                changed = true;
                continue;
            }
            kept.push_back(std::move(item));
        }
        if (fn(kept))
            changed = true;
        // The second condition covers an unreadable list: its text was put aside in out, so a
        // fresh list must replace it even if fn changed nothing.
        if (changed || !out.empty())
            out[kListKey] = QString::fromStdString(kept.dump());
        return out;
    });
    // Signalled after the transaction has returned, so a watcher that reads at once finds the new
    // list.
    if (ok && changed)
        ChangeMarker(changeMarkerPath()).signal();
    return ok;
}

QString ActivityStore::request(const QString &type, const Json &attributes, const Json &state,
                               std::optional<QDateTime> staleDate, double relevanceScore)
{
    ActivityRecord r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    r.type = type;
    r.attributes = attributes;
    r.state = state;
    r.staleDate = std::move(staleDate);
    r.relevanceScore = relevanceScore;
    r.requestedAt = Clock::now();
    // Built outside the transaction, so the id and request time stay the same however often the
    // callback runs. Appending it at the end is what keeps the list in request order.
    const Json item = r.toJson();
    if (!change([&](Json &list) {
            list.push_back(item);
            return true;
        }))
        throw ActivityError("the activity could not be stored");
    return r.id;
}

bool ActivityStore::modify(const QString &id,
                           const std::function<std::optional<ContentChange>(const ActivityRecord &)> &fn)
{
    bool found = false;
    const bool ok = change([&](Json &list) {
        found = false;
        for (auto &item : list) {
            auto r = ActivityRecord::fromJson(item);
            if (!r || r->id != id || r->ended)
                continue;
            // Set before fn answers, so a declined change is not reported as a missing activity.
            // Activity::update tells the two apart by also checking whether it has a result.
            found = true;
            const auto next = fn(*r);
            if (!next)
                return false;
            r->state = next->state;
            r->staleDate = next->staleDate;
            r->relevanceScore = next->relevanceScore;
            item = r->toJson();
            return true;
        }
        return false;
    });
    return ok && found;
}

bool ActivityStore::update(const QString &id, const Json &state, std::optional<QDateTime> staleDate,
                           double relevanceScore)
{
    return modify(id, [&](const ActivityRecord &) { return ContentChange{state, staleDate, relevanceScore}; });
}

bool ActivityStore::end(const QString &id, const std::optional<Json> &finalState, const DismissalPolicy &policy)
{
    bool found = false;
    const bool ok = change([&](Json &list) {
        found = false;
        for (auto it = list.begin(); it != list.end(); ++it) {
            auto r = ActivityRecord::fromJson(*it);
            if (!r || r->id != id || r->ended)
                continue;
            found = true;
            // One instant serves both the end and the check below. With the immediate policy
            // dismissAt equals now, stateAt() compares with >=, and the record is erased in this
            // same transaction instead of being stored as ended.
            const QDateTime now = Clock::now();
            // Only the state is replaced; the stale date and relevance score keep their last
            // values.
            if (finalState)
                r->state = *finalState;
            r->ended = true;
            r->dismissAt = policy.dismissalInstant(now);
            if (r->stateAt(now) == ActivityState::Dismissed)
                list.erase(it);
            else
                *it = r->toJson();
            // Returning here also matters after the erase, which leaves the loop's iterator
            // unusable.
            return true;
        }
        return false;
    });
    return ok && found;
}

// A failed read, a missing key or an unreadable list gives an empty result, and single records
// that cannot be decoded are skipped. Dismissed records may still appear, since only change()
// removes them.
std::vector<ActivityRecord> ActivityStore::all() const
{
    // Another process may have written since: read what is on disk.
    store_->reload();
    std::vector<ActivityRecord> out;
    std::optional<QString> text;
    try {
        text = store_->getString(kListKey);
    } catch (const std::exception &) {
        return out;
    }
    if (!text)
        return out;
    const Json list = readOutsideJson(*text, JsonSource::storedValue).value;
    if (!list.is_array())
        return out;
    for (const auto &item : list)
        if (auto r = ActivityRecord::fromJson(item))
            out.push_back(std::move(*r));
    return out;
}

std::vector<ActivityRecord> ActivityStore::running(const QString &type) const
{
    std::vector<ActivityRecord> out;
    for (auto &r : all())
        if (r.type == type && !r.ended)
            out.push_back(std::move(r));
    return out;
}

std::vector<ActivityRecord> ActivityStore::visible(const QString &type, const QDateTime &now) const
{
    std::vector<ActivityRecord> out;
    // Compares with the caller's now, so an activity past its dismissal instant disappears from
    // view even before a write removes it.
    for (auto &r : all())
        if (r.type == type && r.stateAt(now) != ActivityState::Dismissed)
            out.push_back(std::move(r));
    return out;
}

// Looks at every decoded record whatever its state, so an ended activity can still be found.
std::optional<ActivityRecord> ActivityStore::find(const QString &id) const
{
    for (auto &r : all())
        if (r.id == id)
            return r;
    return std::nullopt;
}

} // namespace vorlo::platform
