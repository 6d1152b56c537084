#pragma once
// The Live Activity record shared by the host program and VorloWidget: the fixed attributes
// of a running task, its changing content and the step schedule inside it.
//
// Encoded form: one JSON object per type whose keys are exactly the field names. Absent
// optionals write no key; on reading, a missing or null optional is absent. A missing
// required key or a value of the wrong kind fails the whole record with DecodingError.
// Instants are seconds since 1970 as a floating-point number (millisecond precision).

#include "platform/base/method_channel.h"

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vorlo::widget {

using Json = vorlo::platform::Json;

// A record that cannot be read: which key and why.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StepInfo {
    QString title;
    qint64 durationSeconds = 0;
    QDateTime endTime;

    // The window runs from endTime minus durationSeconds to endTime.
    QDateTime startTime() const;

    Json toJson() const;
    static StepInfo fromJson(const Json &j);
    bool operator==(const StepInfo &o) const;
    std::size_t hash() const;
};

struct ContentState {
    QString currentStep;
    double progress = 0.0;
    std::optional<QDateTime> startTime;
    std::optional<QDateTime> endTime;
    std::optional<std::vector<StepInfo>> steps;
    qint64 currentStepIndex = 0;

    // A used schedule: steps present and not empty.
    bool hasSchedule() const { return steps && !steps->empty(); }

    Json toJson() const;
    static ContentState fromJson(const Json &j);
    // The host's builder from App's channel map; nothing when the map cannot be read.
    static std::optional<ContentState> createFromDictionary(const Json &map);
    bool operator==(const ContentState &o) const;
    std::size_t hash() const;
};

struct VorloActivityAttributes {
    using ContentState = vorlo::widget::ContentState;
    // The ActivityKit type name under which activities of this kind are kept.
    static constexpr const char kActivityType[] = "VorloActivityAttributes";

    QString taskTitle;
    qint64 totalDuration = 0; // whole minutes

    Json toJson() const;
    static VorloActivityAttributes fromJson(const Json &j);
    static std::optional<VorloActivityAttributes> createFromDictionary(const Json &map);
    bool operator==(const VorloActivityAttributes &o) const = default;
};

// Instants as they travel: seconds since 1970, floating point, millisecond precision.
double toEpochSeconds(const QDateTime &t);
QDateTime fromEpochSeconds(double seconds);

} // namespace vorlo::widget
