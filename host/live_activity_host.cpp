/*
 * Answers the Live Activity channel by driving two stores of one app group: the activity store,
 * which holds the running activities, and the preferences suite, where a press on the island
 * leaves its action and count. handle() sends each call to one private method, and that method
 * answers through the result it is given. Both stores open on first use and are kept. The suite's
 * two keys tie the methods together: starting clears them, updating holds back while an action is
 * there, and checkPendingAction() takes them.
 */
#include "host/live_activity_host.h"

#include "ios/VorloWidget/vorlo_activity_attributes.h"
#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "platform/base/activity_kit.h"
#include "platform/base/debug_log.h"
#include "platform/base/preferences_store.h"

#include <utility>

namespace vorlo::host {

using platform::Activity;
using platform::ActivityContent;
using platform::DismissalPolicy;
using platform::Json;
using platform::PreferencesStore;
using widget::ContentState;
using widget::VorloActivityAttributes;

namespace {

constexpr double kRelevance = 100.0;

// steps is dereferenced only behind hasSchedule(). With steps ending at 10:05, 10:15 and 10:30 the
// content goes stale at 10:30, whichever step is current.
std::optional<QDateTime> staleDateOf(const ContentState &c)
{
    if (c.hasSchedule())
        return c.steps->back().endTime;
    return c.endTime;
}

ActivityContent<ContentState> contentOf(const ContentState &c) { return {c, staleDateOf(c), kRelevance}; }

} // namespace

LiveActivityHost::LiveActivityHost(platform::HostPlatform platform) : LiveActivityHost(platform, widget::kAppGroupId) {}

LiveActivityHost::LiveActivityHost(platform::HostPlatform platform, QString groupName)
    : platform_(platform), groupName_(std::move(groupName))
{}

LiveActivityHost::~LiveActivityHost() = default;

// Null when the store cannot be opened, so each caller checks. A failure is logged but not
// remembered: the pointer stays empty and the next call tries again.
platform::ActivityStore *LiveActivityHost::activities()
{
    if (!activities_) {
        try {
            activities_ = platform::ActivityStore::openGroup(groupName_);
        } catch (const std::exception &e) {
            platform::debugLog(QStringLiteral("[LiveActivity] activity store unavailable: ")
                               + QString::fromUtf8(e.what()));
        }
    }
    return activities_.get();
}

// Opens and retries like activities(). Where the suite only serves to clear or peek at a press,
// null skips that step; checkPendingAction() cannot do without it and answers an error.
PreferencesStore *LiveActivityHost::suite()
{
    if (!suite_) {
        try {
            suite_ = PreferencesStore::openGroup(groupName_);
        } catch (const std::exception &e) {
            platform::debugLog(QStringLiteral("[LiveActivity] app group suite unavailable: ")
                               + QString::fromUtf8(e.what()));
        }
    }
    return suite_.get();
}

void LiveActivityHost::handle(const platform::MethodCall &call, platform::MethodResult result)
{
    // Off iOS every call ends here, before either store is opened.
    if (platform_ != platform::HostPlatform::Ios) {
        if (call.method == "isSupported")
            result.success(false);
        else
            result.notImplemented();
        return;
    }
    if (call.method == "isSupported") {
        // Leftovers go before the answer, so App has not yet been told that it may start an
        // activity of its own.
        endLeftovers();
        result.success(activities() != nullptr);
    } else if (call.method == "startActivity")
        startActivity(call.arguments, result);
    else if (call.method == "updateActivity")
        updateActivity(call.arguments, result);
    else if (call.method == "endActivity")
        endActivity(result);
    else if (call.method == "checkPendingAction")
        checkPendingAction(result);
    else
        result.notImplemented();
}

void LiveActivityHost::endLeftovers()
{
    // The flag is set before the work and stays set even if the store fails to open. A later
    // isSupported must not end an activity that this run has started.
    if (std::exchange(leftoversEnded_, true))
        return;
    auto *store = activities();
    if (!store || store->running(QString::fromLatin1(VorloActivityAttributes::kActivityType)).empty())
        return;
    platform::debugLog(QStringLiteral("[LiveActivity] ending the activity of a run that ended with the program"));
    Activity<VorloActivityAttributes>::endAll(*store, DismissalPolicy::immediate());
    if (auto *s = suite()) {
        // An empty QVariant clears its key; both go in one transaction, so a count is not left
        // behind without its action.
        s->transact([](const PreferencesStore::Values &) {
            return PreferencesStore::Values{{widget::kPendingActionKey, QVariant()},
                                            {widget::kCompletedStepsCountKey, QVariant()}};
        });
    }
}

void LiveActivityHost::startActivity(const Json &args, const platform::MethodResult &result)
{
    // One map feeds both: the fixed attributes and the first content. Either being unreadable
    // stops the start before a running activity is touched.
    const auto attributes = VorloActivityAttributes::createFromDictionary(args);
    const auto content = ContentState::createFromDictionary(args);
    if (!attributes || !content) {
        platform::debugLog(QStringLiteral("[LiveActivity] start map unreadable; no activity started"));
        result.success(nullptr);
        return;
    }
    auto *store = activities();
    if (!store) {
        result.error("unavailable", "Live Activities are unavailable");
        return;
    }
    // Comes after the map and store checks, so those failures leave the running activity alone,
    // and before request(), so the new one is not ended with the old.
    Activity<VorloActivityAttributes>::endAll(*store, DismissalPolicy::immediate());
    // A note left for an earlier run must not be replayed onto this one.
    if (auto *s = suite()) {
        s->transact([](const PreferencesStore::Values &) {
            return PreferencesStore::Values{{widget::kPendingActionKey, QVariant()},
                                            {widget::kCompletedStepsCountKey, QVariant()}};
        });
    }
    // An exception from request() becomes the call's answer here and does not leave handle().
    try {
        auto activity = Activity<VorloActivityAttributes>::request(*store, *attributes, contentOf(*content));
        result.success(activity.id().toStdString());
    } catch (const std::exception &e) {
        platform::debugLog(QStringLiteral("[LiveActivity] start failed: ") + QString::fromUtf8(e.what()));
        result.error("start_failed", e.what());
    }
}

void LiveActivityHost::updateActivity(const Json &args, const platform::MethodResult &result)
{
    const auto content = ContentState::createFromDictionary(args);
    // Unlike startActivity(), which answers null for an unreadable map, this is an error.
    if (!content) {
        result.error("bad_arguments", "update map unreadable");
        return;
    }
    auto *store = activities();
    if (!store) {
        result.error("unavailable", "Live Activities are unavailable");
        return;
    }
    // A press on the island that App has not collected yet: this update was made before it,
    // and applying it would undo the step the intent moved to. App is told to collect the
    // press instead; its own report of the new step follows.
    if (auto *s = suite()) {
        // Reload first, so that the check sees a press stored since the suite was last read.
        s->reload();
        const std::optional<QString> pending = s->getString(widget::kPendingActionKey);
        // The key is only looked at, not cleared: checkPendingAction() remains the one place that
        // collects it. Empty text counts as no press, as it does there.
        if (pending && !pending->isEmpty()) {
            result.success(Json{{"pendingAction", true}});
            return;
        }
    }
    for (auto &activity : Activity<VorloActivityAttributes>::activities(*store))
        activity.update(*store, contentOf(*content));
    // Also the answer when no activity is running and the loop had nothing to do.
    result.success(nullptr);
}

void LiveActivityHost::endActivity(const platform::MethodResult &result)
{
    auto *store = activities();
    if (!store) {
        result.error("unavailable", "Live Activities are unavailable");
        return;
    }
    // The suite is left as it is; a press still stored can be collected, or is cleared by the next
    // start.
    Activity<VorloActivityAttributes>::endAll(*store, DismissalPolicy::immediate());
    result.success(nullptr);
}

void LiveActivityHost::checkPendingAction(const platform::MethodResult &result)
{
    auto *s = suite();
    if (!s) {
        result.error("unavailable", "app group suite unavailable");
        return;
    }
    QVariant action;
    QVariant count;
    bool ok = false;
    try {
        // The copies are taken inside the same transaction that clears the keys, so no press can
        // land between reading and clearing.
        ok = s->transact([&](const PreferencesStore::Values &current) {
            auto a = current.find(widget::kPendingActionKey);
            auto c = current.find(widget::kCompletedStepsCountKey);
            action = a == current.end() ? QVariant() : a->second;
            count = c == current.end() ? QVariant() : c->second;
            return PreferencesStore::Values{{widget::kPendingActionKey, QVariant()},
                                            {widget::kCompletedStepsCountKey, QVariant()}};
        });
    } catch (const std::exception &e) {
        ok = false;
        platform::debugLog(QStringLiteral("[LiveActivity] pending action unreadable: ") + QString::fromUtf8(e.what()));
    }
    // Whatever was copied is dropped when the transaction did not succeed: the press may still be
    // stored, and answering it now could report it twice.
    if (!ok) {
        result.error("store_failed", "pending action could not be read");
        return;
    }
    // The keys are already cleared at this point, so an action that is empty or not text is
    // discarded, along with its count.
    if (action.metaType().id() != QMetaType::QString || action.toString().isEmpty()) {
        result.success(nullptr);
        return;
    }
    // A stored action with a count of 3 answers both "action" and "count": 3; with no count, or
    // one stored as text, only "action" is sent.
    Json answer = Json::object();
    answer["action"] = action.toString().toStdString();
    // Without a stored count App counts one press; a count of another type is not a count.
    if (count.metaType().id() == QMetaType::LongLong || count.metaType().id() == QMetaType::Int)
        answer["count"] = count.toLongLong();
    result.success(answer);
}

} // namespace vorlo::host
