/*
 * Turns a list of tasks into what the analysis views show: records per day, streaks, rates, search
 * hits, deviations and the focus breakdown. The functions are free of shared state and compute
 * from their arguments; two classes hold prepared data instead. One groups completed tasks by
 * local day, the other keeps tasks newest first beside one lower-cased text of all titles and
 * notes. A search yields places in that order, which are then exchanged for tasks. Durations are
 * cut to whole minutes before they are added or compared, so the figures agree with each other.
 */
#include "app/ui/screens/analysis/analysis_records.h"
#include "app/data/localization/app_strings.h"
#include "app/data/repositories/task_queries.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <unordered_map>

namespace vorlo::analysis {

// Truncates toward zero: 119 seconds count as 1 minute.
qint64 wholeMinutes(Duration d) { return std::chrono::duration_cast<std::chrono::minutes>(d).count(); }

bool isRecordOf(const Task &task, QDate day)
{
    // The day is the local one: 23:30 UTC already belongs to the next day in a zone one hour
    // ahead.
    return task.isCompleted() && task.completedAt() && task.completedAt()->toLocalTime().date() == day;
}

bool hasCompletedTasks(QDate day, const QList<Task> &tasks)
{
    return std::any_of(tasks.begin(), tasks.end(), [day](const Task &t) { return isRecordOf(t, day); });
}

QList<Task> tasksForDay(QDate day, const QList<Task> &tasks)
{
    QList<Task> out;
    for (const Task &t : tasks)
        if (isRecordOf(t, day))
            out.append(t);
    // The filter above guarantees a completion time, so the comparison may dereference it; records
    // with equal times keep their input order.
    std::stable_sort(out.begin(), out.end(),
                     [](const Task &a, const Task &b) { return *a.completedAt() < *b.completedAt(); });
    return out;
}

QSet<QDate> recordDays(const QList<Task> &tasks)
{
    QSet<QDate> days;
    for (const Task &t : tasks)
        if (t.isCompleted() && t.completedAt())
            days.insert(t.completedAt()->toLocalTime().date());
    return days;
}

// Counts back from today, or from yesterday when today has no record yet, so a streak isn't lost
// before the day is over. With records on the 3rd, 4th and 5th, the result on the 6th is 3, and on
// the 7th it is 0.
int calculateStreak(const QSet<QDate> &days, QDate today)
{
    QDate probe = today;
    if (!days.contains(probe))
        probe = probe.addDays(-1);
    int count = 0;
    while (days.contains(probe)) {
        ++count;
        probe = probe.addDays(-1);
    }
    return count;
}

int calculateStreak(const QList<Task> &tasks, QDate today) { return calculateStreak(recordDays(tasks), today); }

int completionRate(qsizetype completed, qsizetype all)
{
    if (all == 0)
        return 0;
    // Cut, not rounded: 2 of 3 gives 66.
    return int(double(completed) / double(all) * 100.0);
}

Figures figures(const QList<Task> &tasks, QDate today)
{
    Figures f;
    for (const Task &t : tasks) {
        if (t.isCompleted()) {
            f.completed.append(t);
            // Each task is cut to minutes before adding: two tasks of 90 seconds give 2 minutes,
            // not 3.
            if (t.actualDuration())
                f.focusMinutes += wholeMinutes(*t.actualDuration());
        }
        if (t.isAbandoned())
            f.abandoned.append(t);
    }
    // The divisor is the whole list, so tasks neither completed nor abandoned lower the rate too.
    f.rate = completionRate(f.completed.size(), tasks.size());
    f.days = recordDays(tasks);
    f.streak = calculateStreak(f.days, today);
    return f;
}

// Gathers the same figures as figures() and groups the records by day in the same pass, so a later
// look at one day needn't walk all tasks.
RecordIndex::RecordIndex(const QList<Task> &tasks, QDate today)
{
    for (const Task &t : tasks) {
        if (t.isCompleted()) {
            figures_.completed.append(t);
            if (t.actualDuration())
                figures_.focusMinutes += wholeMinutes(*t.actualDuration());
            // A completed task without a completion time counts in the totals and the rate but
            // belongs to no day or streak.
            if (t.completedAt())
                byDay_[t.completedAt()->toLocalTime().date()].append(t);
        }
        if (t.isAbandoned())
            figures_.abandoned.append(t);
    }
    figures_.rate = completionRate(figures_.completed.size(), tasks.size());
    figures_.days.reserve(byDay_.size());
    for (auto it = byDay_.cbegin(); it != byDay_.cend(); ++it)
        figures_.days.insert(it.key());
    figures_.streak = calculateStreak(figures_.days, today);
}

QList<Task> RecordIndex::tasksForDay(QDate day) const
{
    // A day without records gives an empty list. Groups are stored in input order, so sorting
    // happens here on the returned list.
    QList<Task> out = byDay_.value(day);
    std::stable_sort(out.begin(), out.end(),
                     [](const Task &a, const Task &b) { return *a.completedAt() < *b.completedAt(); });
    return out;
}

// An empty query matches every text here, whereas firstMatch and SearchIndex::find turn it away.
bool matches(const QString &text, const QString &query) { return text.toLower().contains(query.toLower()); }

namespace {

// A local date and time as ms since 1970, the zone asked once per calendar day (at its start,
// which the day before shares as its end); a day whose offset is not the next one's (a
// daylight-saving switch) is left to QDateTime.
class DayOffsets {
public:
    qint64 msOf(const QDateTime &at)
    {
        // The cached offsets are those of the system zone, so times with another spec convert
        // themselves.
        if (at.timeSpec() != Qt::LocalTime)
            return at.toMSecsSinceEpoch();
        const qint64 julian = at.date().toJulianDay();
        if (julian != lastDay_) { // records of one day mostly come together
            lastDay_ = julian;
            const int offset = startOffset(julian);
            // Equal offsets at both ends of the day let one offset serve all its times; otherwise
            // nothing is stored and each time of that day goes the slow way.
            lastOffset_ = offset == startOffset(julian + 1) ? std::optional<qint64>(offset * 1000LL) : std::nullopt;
        }
        if (!lastOffset_)
            return at.toMSecsSinceEpoch();
        // Local wall time minus the offset: 1970-01-02 00:30 at UTC+1 is 86,400,000 + 1,800,000 -
        // 3,600,000 = 84,600,000.
        return (julian - kEpochJulianDay) * 86'400'000LL + at.time().msecsSinceStartOfDay() - *lastOffset_;
    }

private:
    int startOffset(qint64 julian)
    {
        auto it = offsets_.find(julian);
        if (it == offsets_.end())
            it = offsets_.emplace(julian, QDate::fromJulianDay(julian).startOfDay(Qt::LocalTime).offsetFromUtc()).first;
        return it->second;
    }
    static constexpr qint64 kEpochJulianDay = 2440588; // 1970-01-01
    std::unordered_map<qint64, int> offsets_;
    // A value no real day has, so the first call always looks up its offset.
    qint64 lastDay_ = std::numeric_limits<qint64>::min();
    std::optional<qint64> lastOffset_;
};

} // namespace

SearchIndex::SearchIndex(const QList<Task> &tasks)
{
    // Instants in ms, read once: comparing local times asks the zone at every comparison.
    DayOffsets zone;
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(std::size_t(tasks.size()));
    qsizetype length = 0;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const Task &t = tasks.at(i);
        const QDateTime at = recordTime(t);
        // Records without a valid time get the smallest key and so end up last in the descending
        // order.
        keys.emplace_back(at.isValid() ? zone.msOf(at) : std::numeric_limits<qint64>::min(), i);
        length += t.title().size() + (t.journalNote() ? t.journalNote()->size() : 0);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    ordered_.reserve(tasks.size());
    ends_.reserve(keys.size() * 2 + 1);
    // The leading 0 lets text n span ends_[n] to ends_[n + 1] without a special case for the
    // first.
    ends_.push_back(0);
    lowered_.reserve(length);
    // The lower case of a text in ASCII is made in place; any other through QString's.
    const auto append = [this](const QString &text) {
        const qsizetype from = lowered_.size();
        lowered_.append(text);
        QChar *c = lowered_.data() + from;
        for (QChar *end = lowered_.data() + lowered_.size(); c != end; ++c) {
            const char16_t u = c->unicode();
            // Drops the part already lowered and redoes the whole text, since QString's lower case
            // may change its length.
            if (u >= 0x80) {
                lowered_.truncate(from);
                lowered_.append(text.toLower());
                break;
            }
            if (u >= 'A' && u <= 'Z')
                *c = QChar(char16_t(u + ('a' - 'A')));
        }
        ends_.push_back(lowered_.size());
    };
    for (const auto &k : keys) {
        const Task &t = tasks.at(k.second);
        ordered_.append(t);
        append(t.title());
        // A missing note still adds an empty text: record i must own texts 2i and 2i + 1, because
        // find() gets the record by halving.
        append(t.journalNote() ? *t.journalNote() : QString());
    }
    lowered_.squeeze();
}

// Returns ascending places in the newest-first order, each record at most once. With records
// "Ab"/"c" and "bc"/no note the text is "abcbc" and the ends are 0, 2, 3, 5, 5. The query "bc"
// first hits at 1, but crosses the end at 2 and is passed over; the hit at 3 lies within text 2,
// so the result is record 1.
std::vector<int> SearchIndex::find(const QString &query) const
{
    std::vector<int> found;
    if (query.isEmpty())
        return found;
    const QString q = query.toLower();
    const QStringView all(lowered_);
    // One scan of the whole text from match to match, not a search in each record: a word
    // that few records hold costs one pass. A match counts inside one text (a title or a
    // note), not across the seam of two.
    std::size_t text = 0; // the text holding from: lowered_[ends_[text] .. ends_[text + 1])
    const std::size_t texts = ends_.size() - 1;
    for (qsizetype from = 0;;) {
        const qsizetype at = all.indexOf(q, from);
        if (at < 0)
            break;
        // Moves forward only, and also steps over empty texts, whose end equals their start.
        while (text < texts && ends_[text + 1] <= at)
            ++text;
        if (text == texts)
            break;
        if (at + q.size() <= ends_[text + 1]) {
            const std::size_t record = text / 2;
            found.push_back(int(record));
            // Skipping to the next record keeps a second hit in the same title or note from
            // listing it twice.
            text = 2 * record + 2; // the rest of this record's texts
            from = ends_[text];
        } else {
            // One step, not the query's length, since a valid match may begin inside the rejected
            // one.
            from = at + 1;
        }
    }
    return found;
}

// Places must come from find() on this same index, as they point into its own order.
QList<Task> SearchIndex::tasksAt(const std::vector<int> &places) const
{
    QList<Task> out;
    out.reserve(qsizetype(places.size()));
    for (const int i : places)
        out.append(ordered_.at(i));
    return out;
}

std::optional<Match> firstMatch(const QString &text, const QString &query)
{
    if (query.isEmpty() || !matches(text, query))
        return std::nullopt;
    // Per-character case folding keeps the lengths of the text, so the position is one of
    // the text itself.
    const qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive);
    // The two tests compare differently (lower-cased copies against case folding), so a text may
    // pass the first and still have no position here.
    if (at < 0)
        return std::nullopt;
    return Match{at, query.size()};
}

QString highlightedHtml(const QString &text, const QString &query, const QString &matchStyle)
{
    auto run = [](const QString &s) { return s.toHtmlEscaped(); };
    QString body;
    // Cut first, escaped after: the position counts characters of the raw text, and escaping "<"
    // to "&lt;" would shift it.
    if (const auto m = firstMatch(text, query))
        body = run(text.left(m->start)) + QStringLiteral("<span style=\"%1\">").arg(matchStyle)
            + run(text.mid(m->start, m->length)) + QStringLiteral("</span>") + run(text.mid(m->start + m->length));
    else
        body = run(text);
    // Spaces are kept as typed (a query of spaces is a query).
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + body + QStringLiteral("</span>");
}

QString noteExcerpt(const QString &note)
{
    constexpr qsizetype kLimit = 80;
    if (note.size() <= kLimit)
        return note;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, note);
    // The limit may fall inside a character made of several code units, such as an emoji at 79 and
    // 80; the cut then moves back to 79 rather than splitting it.
    graphemes.setPosition(kLimit);
    qsizetype cut = kLimit;
    if (!graphemes.isAtBoundary())
        cut = std::max<qsizetype>(0, graphemes.toPreviousBoundary());
    return note.left(cut) + QStringLiteral("...");
}

std::optional<QString> resultMinutesText(const Task &task)
{
    // An actual time under one minute falls through to the planned one: 45 seconds of a 25 minute
    // plan shows "25 min".
    if (task.actualDuration() && wholeMinutes(*task.actualDuration()) >= 1)
        return QString::number(wholeMinutes(*task.actualDuration())) + QStringLiteral(" min");
    if (wholeMinutes(task.totalDuration()) >= 1)
        return QString::number(wholeMinutes(task.totalDuration())) + QStringLiteral(" min");
    return std::nullopt;
}

QString resultCountText(qsizetype count, const QString &language)
{
    return AppStrings::get(count == 1 ? QStringLiteral("result_count_one") : QStringLiteral("result_count"),
                           AppStrings::shownLanguage(language))
        .arg(count);
}

// The order decides when several flags are set: decision before venting before quick focus.
RecordKind kindOf(const Task &task)
{
    if (task.isDecision())
        return RecordKind::Decision;
    if (task.isVenting())
        return RecordKind::Venting;
    if (task.isQuickFocus())
        return RecordKind::QuickFocus;
    return RecordKind::Plain;
}

// Minutes over (positive) or under (negative) the plan. None for decisions, and none when whole
// minutes agree: 25:40 against 25:00 shows no deviation.
std::optional<qint64> timelineDeviation(const Task &task)
{
    if (!task.isCompleted() || !task.actualDuration() || task.isDecision())
        return std::nullopt;
    const qint64 d = wholeMinutes(*task.actualDuration()) - wholeMinutes(task.totalDuration());
    if (d == 0)
        return std::nullopt;
    return d;
}

// The negative branch flips the value because the sign is already in the text: -3 gives "-3m".
QString deviationText(qint64 d) { return d > 0 ? QStringLiteral("+%1m").arg(d) : QStringLiteral("-%1m").arg(-d); }

QString plannedActualText(const Task &task)
{
    QString s = QString::number(wholeMinutes(task.totalDuration())) + QLatin1Char('m');
    if (task.actualDuration())
        s += QStringLiteral("→") + QString::number(wholeMinutes(*task.actualDuration())) + QLatin1Char('m');
    return s;
}

// Minutes run past 59 instead of becoming hours: 3,725,000 ms gives "62:05". Negative input shows
// "00:00".
QString formatDuration(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool startsExpanded(const Task &task, const QDateTime &now)
{
    if (!task.isVenting() || !task.completedAt())
        return false;
    // Whole seconds, truncated toward zero; a time in the future counts as just now.
    const qint64 secs = task.completedAt()->msecsTo(now) / 1000;
    // 14,999 ms ago still counts as 14 seconds and starts expanded; 15,000 ms does not.
    return secs < 15;
}

bool showsSteps(const Task &task) { return !task.isDecision() && !task.isQuickFocus() && !task.subTasks().isEmpty(); }

RecordStatus recordStatus(const Task &task)
{
    if (task.isCompleted())
        return {QStringLiteral("completed"), StatusColor::Green};
    if (task.isAbandoned())
        return {QStringLiteral("abandoned"), StatusColor::Red};
    return {QStringLiteral("pending_tasks"), StatusColor::Blue};
}

QList<Task> summaryDayTasks(const QList<Task> &tasks, QDate day)
{
    QList<Task> out;
    for (const Task &t : tasks) {
        // A completion time alone decides the day when there is one; only abandoned tasks without
        // it fall back to their scheduled start, and other tasks without it are left out.
        if (t.completedAt()) {
            if (t.completedAt()->toLocalTime().date() == day)
                out.append(t);
        } else if (t.isAbandoned() && t.scheduledStart().toLocalTime().date() == day) {
            out.append(t);
        }
    }
    return out;
}

// Adds up focus minutes per title, largest first; equal sums stay in order of first appearance.
// Records below one minute are skipped one by one, so several short ones never add up to an entry.
QList<Section> focusBreakdown(const QList<Task> &dayTasks)
{
    QList<Section> groups;
    for (const Task &t : dayTasks) {
        if (!t.isCompleted() || !t.actualDuration())
            continue;
        const qint64 m = wholeMinutes(*t.actualDuration());
        if (m < 1)
            continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Section &s) { return s.title == t.title(); });
        if (it == groups.end())
            groups.append(Section{t.title(), m, false, 0});
        else
            it->minutes += m;
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Section &a, const Section &b) { return a.minutes > b.minutes; });
    for (int i = 0; i < groups.size(); ++i)
        groups[i].rank = i;
    // Six groups fit as they are. From seven on, the first five stay and the rest merge, so the
    // merged entry stands for at least two: 30, 20, 10, 8, 6, 4, 3 ends in a sixth entry of 7.
    if (groups.size() <= 6)
        return groups;
    QList<Section> out = groups.mid(0, 5);
    Section others{QString(), 0, true, 5};
    for (int i = 5; i < groups.size(); ++i)
        others.minutes += groups[i].minutes;
    out.append(others);
    return out;
}

int sectionPercent(qint64 minutes, qint64 total)
{
    if (total <= 0)
        return 0;
    // Cut, so shares may add up to less than 100: three equal parts give 33 each.
    return int(double(minutes) / double(total) * 100.0);
}

// Unlike timelineDeviation, this also reports decisions.
std::optional<qint64> summaryDeviation(const Task &task)
{
    if (!task.isCompleted() || !task.actualDuration())
        return std::nullopt;
    const qint64 d = wholeMinutes(*task.actualDuration()) - wholeMinutes(task.totalDuration());
    if (d == 0)
        return std::nullopt;
    return d;
}

} // namespace vorlo::analysis
