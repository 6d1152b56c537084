/*
 * Limits how often the C library's tzset really runs. recheckedTzset() asks one shared ZoneRecheck
 * under a mutex and calls the real function after releasing it, so threads that need no new look
 * do not wait for one.
 */
#include "host/zone_recheck.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>

namespace vorlo::host {

bool ZoneRecheck::due(const char *tz, qint64 nowMs)
{
    const std::size_t length = tz ? std::strlen(tz) : 0;
    const bool sameTz = !tzTooLong_ && (tz != nullptr) == hadTz_ && (!tz || std::strcmp(tz_.data(), tz) == 0);
    // The interval's end is outside: after a look at 5000, a call at 5999 is skipped and one at
    // 6000 runs. A time before the last look is due as well.
    if (checked_ && sameTz && nowMs >= at_ && nowMs - at_ < kIntervalMs)
        return false;
    checked_ = true;
    hadTz_ = tz != nullptr;
    // The closing null needs room too, so at most 255 characters can be kept.
    tzTooLong_ = length >= tz_.size();
    if (tz && !tzTooLong_)
        std::memcpy(tz_.data(), tz, length + 1);
    else
        tz_[0] = '\0';
    at_ = nowMs;
    return true;
}

namespace {

// Both trivially destructible: a conversion made while the program's statics are destroyed
// still finds them.
std::mutex recheckLock;
ZoneRecheck recheck;

qint64 monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

} // namespace

void recheckedTzset()
{
    using Tzset = void (*)();
    static const auto real = reinterpret_cast<Tzset>(dlsym(RTLD_NEXT, "tzset"));
    bool run = false;
    {
        const std::lock_guard lock(recheckLock);
        run = recheck.due(std::getenv("TZ"), monotonicMs());
    }
    if (run && real)
        real();
}

} // namespace vorlo::host
