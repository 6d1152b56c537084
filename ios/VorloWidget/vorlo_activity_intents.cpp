#include "ios/VorloWidget/vorlo_activity_intents.h"

#include "platform/base/activity_kit.h"
#include "platform/base/clock.h"
#include "platform/base/outside_limits.h"
#include "platform/base/preferences_store.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlo::widget {

using vorlo::platform::Activity;
using vorlo::platform::ActivityContent;
using vorlo::platform::ActivityStore;
using vorlo::platform::DismissalPolicy;
using vorlo::platform::IntentResult;
using vorlo::platform::PreferencesStore;

namespace {

// A stored count read as an integer: a number (a fraction cut off) or a text that holds one;
// anything else counts as 0.
qint64 storedCount(const PreferencesStore::Values &values)
{
    auto it = values.find(kCompletedStepsCountKey);
    if (it == values.end())
        return 0;
    const QVariant &v = it->second;
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        return std::isfinite(d) && std::fabs(d) < 9.0e18 ? qint64(d) : 0;
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    default:
        return 0;
    }
}

// Writes the suite note in one transaction on the file, so presses from several processes
// at once all count. A suite that cannot be opened is skipped.
void notePending(const QString &action, bool countStep)
{
    std::unique_ptr<PreferencesStore> suite;
    try {
        suite = PreferencesStore::openGroup(kAppGroupId);
    } catch (const std::exception &) {
        return;
    }
    try {
        suite->transact([&](const PreferencesStore::Values &current) {
            PreferencesStore::Values out;
            out[kPendingActionKey] = action;
            if (countStep) {
                const qint64 n = storedCount(current);
                out[kCompletedStepsCountKey] = QVariant::fromValue<qint64>(
                    n < std::numeric_limits<qint64>::max() ? n + 1 : n);
            }
            return out;
        });
    } catch (const std::exception &) {}
}

std::shared_ptr<ActivityStore> openActivities()
{
    try {
        return ActivityStore::openGroup(kAppGroupId);
    } catch (const std::exception &) {
        return nullptr;
    }
}

// The sum stays inside what the activity's reader takes, however many steps follow.
QDateTime plusSeconds(const QDateTime &t, qint64 seconds)
{
    namespace limits = vorlo::platform::limits;
    constexpr qint64 kEdgeMs = qint64(limits::kMaxEpochSeconds) * 1000;
    const qint64 ms = t.toMSecsSinceEpoch() + std::clamp(seconds, -limits::kMaxSeconds, limits::kMaxSeconds) * 1000;
    return QDateTime::fromMSecsSinceEpoch(std::clamp(ms, -kEdgeMs, kEdgeMs));
}

QFuture<IntentResult> done() { return QtFuture::makeReadyFuture(IntentResult{}); }

} // namespace

ContentState completeStep(const ContentState &state, const QDateTime &t)
{
    ContentState next = state;
    if (!state.hasSchedule()) {
        next.progress = 1.0;
        return next;
    }
    auto &steps = *next.steps;
    const auto n = qint64(steps.size());
    const qint64 i = state.currentStepIndex;
    if (i < n - 1) {
        // An index below -1 never comes from App; like -1 it moves on to the first step.
        const qint64 k = std::max<qint64>(i + 1, 0);
        next.currentStepIndex = k;
        next.currentStep = steps[std::size_t(k)].title;
        QDateTime running = t;
        for (qint64 j = k; j < n; ++j) {
            running = plusSeconds(running, steps[std::size_t(j)].durationSeconds);
            steps[std::size_t(j)].endTime = running;
        }
        next.startTime = t;
        next.endTime = steps[std::size_t(k)].endTime;
    } else {
        next.progress = 1.0;
        next.currentStepIndex = n;
    }
    return next;
}

QFuture<IntentResult> CompleteStepIntent::perform()
{
    notePending(QStringLiteral("complete"), true);
    if (auto store = openActivities()) {
        for (auto &activity : Activity<VorloActivityAttributes>::activities(*store)) {
            // The content as stored at the moment of the change: a press in another process
            // that landed meanwhile is built upon, not overwritten.
            activity.update(*store, [](const ContentState &current) {
                return ActivityContent<ContentState>{completeStep(current, vorlo::platform::Clock::now()), std::nullopt,
                                                     0.0};
            });
        }
    }
    return done();
}

QFuture<IntentResult> CancelTaskIntent::perform()
{
    notePending(QStringLiteral("cancel"), false);
    if (auto store = openActivities())
        Activity<VorloActivityAttributes>::endAll(*store, DismissalPolicy::immediate());
    return done();
}

} // namespace vorlo::widget
