#pragma once
// Which step of a Live Activity is running, and how far along it is. Pure rules over the
// content and a reference time, shared by every Live Activity view:
//   - a stored currentStepIndex that names a step of the schedule always wins over the clock;
//   - otherwise the time picks the step whose half-open window [end - duration, end) holds it.

#include "ios/VorloWidget/vorlo_activity_attributes.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace vorlo::widget {

// The index rule of the lock screen and the expanded island's title and counter, for the
// reference time t (a timeline date, or the clock for the compact trailing view).
qint64 getCurrentStepIndex(const ContentState &state, const std::vector<StepInfo> &steps, const QDateTime &t);

// True exactly when t is at or after the last step's end; false for an empty list.
bool allStepsCompleted(const std::vector<StepInfo> &steps, const QDateTime &t);

// The current step's window as the Dynamic Island views see it.
struct DynamicStepInfo {
    QString title;
    QDateTime startTime;
    QDateTime endTime;
    qint64 index = 0;
    qint64 totalSteps = 1;

    // Reads the clock at most once (only when the stored index does not decide).
    static std::optional<DynamicStepInfo> from(const ContentState &state);
    // The elapsed fraction of the window by the clock, in 0...1.
    double progress() const;
    double progressAt(const QDateTime &now) const;
};

// The elapsed fraction of [start, end) at now: 1.0 from end on, 0.0 up to start, never a division
// by a window that is empty or reversed.
double windowProgress(const QDateTime &start, const QDateTime &end, const QDateTime &now);

} // namespace vorlo::widget
