#pragma once
// The local time zone, fixed once at start. With TZ unset, glibc's tzset looks at the zone file
// on every call, under its lock, and Qt calls tzset before every conversion to local time:
// thousands of times while the stored tasks are read, on several threads at once. Naming the
// system's zone file in TZ gives the same zone, read once; a zone the user set is kept as it is.
// A change of the system zone is seen at the next start.

namespace vorlo::host {

inline constexpr char kSystemZone[] = ":/etc/localtime";

// Sets TZ to the system's zone file when it is unset; before any thread or conversion.
void fixLocalZone();

} // namespace vorlo::host
