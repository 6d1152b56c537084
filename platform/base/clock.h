#pragma once
// The injectable clock: every "now" of the system comes from here, so tests set the time
// instead of sleeping. Local time; calendar arithmetic goes through QDate.

#include "platform/base/platform_export.h"
#include <QDateTime>
#include <functional>

namespace vorlo::platform {

class VORLO_PLATFORM_EXPORT Clock {
public:
    static QDateTime now();
    // Replaces the source of "now"; an empty function restores the system clock.
    static void setSource(std::function<QDateTime()> source);
};

// A fixed, steppable time for tests; restores the system clock when destroyed.
class VORLO_PLATFORM_EXPORT FakeClock {
public:
    explicit FakeClock(QDateTime start);
    ~FakeClock();
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;
    void set(QDateTime t) { now_ = std::move(t); }
    void advanceSecs(qint64 s) { now_ = now_.addSecs(s); }
    void advanceMSecs(qint64 ms) { now_ = now_.addMSecs(ms); }
    QDateTime now() const { return now_; }

private:
    QDateTime now_;
};

} // namespace vorlo::platform
