#pragma once
// When the C library reads the local time zone again. With TZ unset, glibc's tzset looks at the
// zone file on every call (that is how it notices a change of the system zone), under its lock,
// and Qt calls tzset before every conversion to local time: thousands of times while the stored
// tasks are read at start, on several threads at once, which then wait on that lock in turn.
// The host lets it look again once a second, and at once whenever TZ itself changes.

#include <QtGlobal>

#include <array>

namespace vorlo::host {

class ZoneRecheck {
public:
    static constexpr qint64 kIntervalMs = 1000;

    // Whether the real tzset runs now, for TZ as it is now (nullptr: unset), at a monotonic time.
    bool due(const char *tz, qint64 nowMs);

private:
    bool checked_ = false;
    bool hadTz_ = false;
    bool tzTooLong_ = false;     // a TZ too long to keep is never taken as unchanged
    std::array<char, 256> tz_{}; // TZ at the last real call
    qint64 at_ = 0;
};

// The real tzset of the C library, run when the recheck above says so.
void recheckedTzset();

} // namespace vorlo::host
