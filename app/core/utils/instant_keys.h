#pragma once
// The instants of many stored starts in ms since 1970, for sorting or comparing a whole list.
// A local date and time costs a look-up of the time zone on each conversion; here the zone is
// asked once per calendar day, and a day on which the offset changes (a daylight-saving
// switch) is left to QDateTime.

#include <QDate>
#include <QDateTime>

#include <optional>
#include <unordered_map>

namespace vorlo {

class InstantKeys {
public:
    qint64 msOf(const QDateTime &at)
    {
        if (at.timeSpec() != Qt::LocalTime)
            return at.toMSecsSinceEpoch();
        const QDate day = at.date();
        const qint64 julian = day.toJulianDay();
        auto it = offsetMs_.find(julian);
        if (it == offsetMs_.end()) {
            const int start = day.startOfDay(Qt::LocalTime).offsetFromUtc();
            const int end = day.endOfDay(Qt::LocalTime).offsetFromUtc();
            it = offsetMs_.emplace(julian, start == end ? std::optional<qint64>(start * 1000LL) : std::nullopt).first;
        }
        if (!it->second)
            return at.toMSecsSinceEpoch();
        return (julian - kEpochJulianDay) * 86'400'000LL + at.time().msecsSinceStartOfDay() - *it->second;
    }

private:
    static constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01
    std::unordered_map<qint64, std::optional<qint64>> offsetMs_;
};

} // namespace vorlo
