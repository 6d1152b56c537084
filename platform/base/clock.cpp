/*
 * Keeps one replaceable source of the current time for the whole process, with the system clock as
 * the fallback.
 */
#include "platform/base/clock.h"

namespace vorlo::platform {

namespace {
std::function<QDateTime()> &sourceRef()
{
    static std::function<QDateTime()> source;
    return source;
}
} // namespace

QDateTime Clock::now()
{
    if (auto &s = sourceRef())
        return s();
    return QDateTime::currentDateTime();
}

void Clock::setSource(std::function<QDateTime()> source) { sourceRef() = std::move(source); }

FakeClock::FakeClock(QDateTime start) : now_(std::move(start))
{
    // The source captures this, so the destructor must clear it before now_ goes away.
    Clock::setSource([this] { return now_; });
}

FakeClock::~FakeClock() { Clock::setSource({}); }

} // namespace vorlo::platform
