/*
 * Picks the running step of a task and turns its time window into a fraction. The two step pickers
 * work apart: getCurrentStepIndex judges by a time handed in, while DynamicStepInfo::from falls
 * back on the clock and carries the chosen window along. progress and progressAt both end in
 * windowProgress, so the limits of the fraction are kept in one place.
 */
#include "ios/VorloWidget/dynamic_step_info.h"

#include "platform/base/clock.h"

namespace vorlo::widget {

qint64 getCurrentStepIndex(const ContentState &state, const std::vector<StepInfo> &steps, const QDateTime &t)
{
    const auto n = qint64(steps.size());
    if (state.currentStepIndex >= 0 && state.currentStepIndex < n)
        return state.currentStepIndex;
    for (qint64 i = 0; i < n; ++i) {
        const StepInfo &s = steps[std::size_t(i)];
        if (s.startTime() <= t && t < s.endTime)
            return i;
    }
    if (n == 0)
        return 0;
    // Outside every window the last step stands once its end has passed; before the first start,
    // or in a gap between two steps, the answer is step 0.
    return t >= steps.back().endTime ? n - 1 : 0;
}

bool allStepsCompleted(const std::vector<StepInfo> &steps, const QDateTime &t)
{
    return !steps.empty() && t >= steps.back().endTime;
}

std::optional<DynamicStepInfo> DynamicStepInfo::from(const ContentState &state)
{
    if (state.hasSchedule()) {
        const auto &steps = *state.steps;
        const auto n = qint64(steps.size());
        qint64 chosen = -1;
        if (state.currentStepIndex >= 0 && state.currentStepIndex < n) {
            chosen = state.currentStepIndex;
        } else {
            const QDateTime now = vorlo::platform::Clock::now();
            // Only the ends are compared, so in a gap between two steps this takes the coming one,
            // where getCurrentStepIndex gives 0.
            for (qint64 i = 0; i < n && chosen < 0; ++i)
                if (now < steps[std::size_t(i)].endTime)
                    chosen = i;
            if (chosen < 0)
                chosen = n - 1;
        }
        const StepInfo &s = steps[std::size_t(chosen)];
        return DynamicStepInfo{s.title, s.startTime(), s.endTime, chosen, n};
    }
    if (!state.startTime || !state.endTime)
        return std::nullopt;
    return DynamicStepInfo{state.currentStep, *state.startTime, *state.endTime, state.currentStepIndex, 1};
}

double DynamicStepInfo::progress() const { return progressAt(vorlo::platform::Clock::now()); }

double DynamicStepInfo::progressAt(const QDateTime &now) const { return windowProgress(startTime, endTime, now); }

double windowProgress(const QDateTime &start, const QDateTime &end, const QDateTime &now)
{
    if (now >= end)
        return 1.0;
    if (now <= start)
        return 0.0;
    // Here start < now < end, so the divisor is positive: 150 s into a 600 s window gives 0.25.
    return double(start.msecsTo(now)) / double(start.msecsTo(end));
}

} // namespace vorlo::widget
