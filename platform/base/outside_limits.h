#pragma once
// Bounds on numbers that come from outside (chat replies, channel payloads, stored records,
// widget files). Inside them every sum and unit change (minutes to seconds to milliseconds, an
// instant plus a duration) stays far from overflow. App, the host and VorloWidget share them, so
// what one side accepts the other can still read.
//
//   if (minutes > limits::kMaxMinutes) reject("Invalid duration");

#include <QtGlobal>

namespace vorlo::platform::limits {

// Any duration: about 1.9 years, far above any task or step.
inline constexpr qint64 kMaxMinutes = 1'000'000;
inline constexpr qint64 kMaxSeconds = kMaxMinutes * 60;
// Instants as seconds since 1970, either way: far beyond any real one, and a millisecond count
// of it plus any number of bounded durations still fits 64 bits.
inline constexpr double kMaxEpochSeconds = 1.0e12;

} // namespace vorlo::platform::limits
