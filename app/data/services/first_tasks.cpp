/*
 * Picks the few records of a stored task list that today's screen needs, without building a Task
 * for each record. The scan gives the raw text of four members per record, and small readers judge
 * that text directly. A record ends up dropped, listed with its start instant, or chosen for full
 * reading because its text is not plain enough to judge. The earliest listed ones then join the
 * chosen ones, and only these are parsed. Where the shortcut cannot be sure of the list, it
 * returns nothing, and the caller has to read the whole.
 */
#include "app/data/services/first_tasks.h"

#include "app/data/services/stored_list.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vorlo {

namespace {

// These values index both kNames and the values of each scanned element, so their order must stay
// that of the names in readTodaysFirstTasks.
enum Member { kCompleted, kAbandoned, kRepeatDays, kStart, kMembers };

// A bool member as Task::fromJson reads it: missing or null is false; none for anything else.
std::optional<bool> flag(QByteArrayView v)
{
    if (v.isNull() || v == "null" || v == "false")
        return false;
    if (v == "true")
        return true;
    return std::nullopt;
}

struct Days {
    bool any = false; // a repeating task
    bool on = false;  // on the weekday
};

// The repeat days as Task::fromJson reads them; none when they are not a plain list of small
// integers.
std::optional<Days> repeatDays(QByteArrayView v, int weekday)
{
    // With weekday 3, "[1, 3]" gives any and on, "[1, 5]" gives any alone, and "[]" gives neither,
    // which makes it a task that does not repeat.
    Days days;
    if (v.isNull() || v == "null")
        return days;
    qsizetype i = 0;
    const auto space = [&] {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r'))
            ++i;
    };
    if (v.isEmpty() || v[0] != '[')
        return std::nullopt;
    ++i;
    space();
    if (i < v.size() && v[i] == ']')
        return i + 1 == v.size() ? std::optional<Days>(days) : std::nullopt;
    days.any = true;
    for (;;) {
        space();
        const bool negative = i < v.size() && v[i] == '-';
        if (negative)
            ++i;
        int value = 0;
        int digits = 0;
        for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i, ++digits)
            value = value * 10 + (v[i] - '0');
        // No digits covers "[1,]", a quoted day and a lone minus; such a text is left to the full
        // reader.
        if (digits == 0 || digits > 6)
            return std::nullopt;
        // A negative number counts as a repeat day but matches no weekday, which run from 1
        // (Monday) to 7 (Sunday).
        if (!negative && value == weekday)
            days.on = true;
        space();
        if (i < v.size() && v[i] == ',') {
            ++i;
            continue;
        }
        // The bracket must be the last character; anything after it makes the text unclear.
        if (i < v.size() && v[i] == ']' && i + 1 == v.size())
            return days;
        return std::nullopt;
    }
}

// The text of the form the app writes ("2025-03-01T09:30:00.000", three more digits at most):
// its first ten characters are its local date.
bool isWrittenForm(QByteArrayView s)
{
    // The size is tested first, which keeps the fixed positions within the text. A time with a
    // trailing Z has 24 characters, so it fails here and goes to parseInstant, which handles its
    // zone.
    return (s.size() == 23 || s.size() == 26) && s[4] == '-' && s[7] == '-' && s[10] == 'T' && s[13] == ':'
        && s[16] == ':' && s[19] == '.';
}

} // namespace

std::optional<QList<Task>> readTodaysFirstTasks(const QByteArray &utf8, const QDate &today, qsizetype count)
{
    static constexpr std::array<QByteArrayView, kMembers> kNames{"isCompleted", "isAbandoned", "repeatDays",
                                                                 "scheduledStart"};
    const auto elements = detail::scanList(QByteArrayView(utf8), kNames);
    if (!elements)
        return std::nullopt;
    recordjson::LocalOffsetCache zone; // as the whole list's reader converts them
    recordjson::SharedTexts texts;
    const QByteArray todayText = today.toString(Qt::ISODate).toLatin1();
    const int weekday = today.dayOfWeek();
    const QDateTime dayStart = today.startOfDay(Qt::LocalTime);
    const qint64 dayStartMs = dayStart.toMSecsSinceEpoch();
    // True when the day starts at midnight and keeps one offset to its end. On a day when the
    // clocks change, adding hours to the start could miss the real instant by the shift.
    const bool steady = dayStart.time() == QTime(0, 0)
        && dayStart.offsetFromUtc() == today.endOfDay(Qt::LocalTime).offsetFromUtc();
    struct Listed {
        qint64 at;
        std::size_t index;
    };
    std::vector<Listed> listed;
    std::vector<std::size_t> chosen; // the records to read
    for (std::size_t i = 0; i < elements->size(); ++i) {
        const auto &e = (*elements)[i];
        const std::optional<bool> completed = flag(e.values[kCompleted]);
        const std::optional<bool> abandoned = flag(e.values[kAbandoned]);
        const std::optional<Days> days = repeatDays(e.values[kRepeatDays], weekday);
        const QByteArrayView start = e.values[kStart];
        // Without a backslash the bytes between the quotes are the text itself. A missing or null
        // start is not plain either.
        const bool plainStart = start.size() >= 2 && start.front() == '"' && start.back() == '"'
            && !start.sliced(1, start.size() - 2).contains('\\');
        if (e.escapedKey || !completed || !abandoned || !days || !plainStart) {
            chosen.push_back(i); // the screen sorts it out
            continue;
        }
        if (*completed || *abandoned)
            continue;
        const QByteArrayView text = start.sliced(1, start.size() - 2);
        // A repeating task is judged by its weekday alone; the date in its start is not compared
        // with today.
        if (days->any && !days->on)
            continue;
        if (!days->any && isWrittenForm(text) && text.first(10) != QByteArrayView(todayText))
            continue; // another day's, without reading it
        if (!days->any && steady && isWrittenForm(text)) {
            // Today's start on a day of one offset: its instant without a conversion.
            const auto two = [&](int at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
            const int h = two(11), m = two(14), sec = two(17);
            const int ms = (text[20] - '0') * 100 + two(21);
            bool digits = true;
            for (qsizetype at = 11; at < text.size(); ++at)
                if (at != 13 && at != 16 && at != 19)
                    digits = digits && text[at] >= '0' && text[at] <= '9';
            if (digits && h < 24 && m < 60 && sec < 60) {
                // For 09:30:00.000 this adds (9 * 60 + 30) * 60 * 1000 = 34200000 ms to the start
                // of the day. Digits past the milliseconds are checked but not added.
                listed.push_back({dayStartMs + ((h * 60 + m) * 60 + sec) * 1000LL + ms, i});
                continue;
            }
        }
        const std::optional<QDateTime> at = recordjson::parseInstant(QString::fromUtf8(text));
        if (!at) {
            chosen.push_back(i);
            continue;
        }
        // An instant given with a zone is moved to local time first: 23:30 UTC is already the next
        // day at an offset of two hours.
        if (!days->any && (at->timeSpec() == Qt::LocalTime ? at->date() : at->toLocalTime().date()) != today)
            continue;
        listed.push_back({at->toMSecsSinceEpoch(), i});
    }
    // Not worth it when most records cannot be told: the whole list comes soon after.
    if (qsizetype(chosen.size()) > 4 * count + 64)
        return std::nullopt;
    // Equal starts fall back to the stored position, so the choice at the cut does not vary
    // between runs.
    const auto earlier = [](const Listed &a, const Listed &b) {
        return a.at != b.at ? a.at < b.at : a.index < b.index;
    };
    if (qsizetype(listed.size()) > count) {
        // Only the split matters here, not the order within it, so a full sort is not needed.
        std::nth_element(listed.begin(), listed.begin() + count, listed.end(), earlier);
        listed.resize(std::size_t(count));
    }
    for (const Listed &l : listed)
        chosen.push_back(l.index);
    // Back to stored order. Each index went to one list or was dropped, so none appears twice.
    std::sort(chosen.begin(), chosen.end());
    QList<Task> tasks;
    tasks.reserve(qsizetype(chosen.size()));
    try {
        for (const std::size_t i : chosen) {
            const auto &e = (*elements)[i];
            tasks.append(detail::readPiece<Task>(e.begin, e.end));
        }
    } catch (const std::exception &) {
        // One unreadable record discards the whole result, since a partial list would pass for a
        // complete one.
        return std::nullopt;
    }
    return tasks;
}

QList<Task> openTasks(const QList<Task> &tasks)
{
    QList<Task> open;
    // Dates and repeat days are not looked at, so the result serves any day.
    for (const Task &t : tasks)
        if (!t.isCompleted() && !t.isAbandoned())
            open.append(t);
    return open;
}

} // namespace vorlo
