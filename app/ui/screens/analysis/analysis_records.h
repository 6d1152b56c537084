#pragma once
// What the analysis tab, its search, its record views and the daily review compute from the
// task list: pure functions of the tasks and a date, so the screens stay thin and the figures
// are tested on their own.
//
// Days are calendar days in local time (QDate), never "minus 86,400 seconds": a streak or a
// day's records stay right across a daylight-saving change.

#include "app/data/models/task.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vorlo::analysis {

qint64 wholeMinutes(Duration d);

// A record of the day: completed, with a completion time on that local date.
bool isRecordOf(const Task &task, QDate day);
bool hasCompletedTasks(QDate day, const QList<Task> &tasks);
// The day's records, earliest completion first (equal times keep list order).
QList<Task> tasksForDay(QDate day, const QList<Task> &tasks);
// The local dates that hold at least one record.
QSet<QDate> recordDays(const QList<Task> &tasks);

// Days in a row with records, ending today, or yesterday when today has none yet.
int calculateStreak(const QList<Task> &tasks, QDate today);
int calculateStreak(const QSet<QDate> &days, QDate today);

struct Figures {
    QList<Task> completed; // isCompleted, list order
    QList<Task> abandoned; // isAbandoned, list order (a task may be in both)
    qint64 focusMinutes = 0;
    int rate = 0; // percent, truncated
    int streak = 0;
    QSet<QDate> days;
};
Figures figures(const QList<Task> &tasks, QDate today);
// completed / all * 100, in double precision, truncated; 0 for no tasks.
int completionRate(qsizetype completed, qsizetype all);

// The figures and each day's records of one list, read in one pass, so that picking a day or
// moving the calendar costs that day, not the history.
class RecordIndex {
public:
    RecordIndex() = default;
    RecordIndex(const QList<Task> &tasks, QDate today);
    const Figures &figures() const { return figures_; }
    // As tasksForDay(day, tasks) of the list it was made from.
    QList<Task> tasksForDay(QDate day) const;

private:
    Figures figures_;
    QHash<QDate, QList<Task>> byDay_; // list order
};

// Search (the query itself is the data layer's searchTasks, app/data/repositories/task_queries.h).
bool matches(const QString &text, const QString &query);

// searchTasks over one list, made once: its order by record time and the lower case of every
// title and note in one text, so that a keystroke reads that text in order and touches no
// record.
class SearchIndex {
public:
    SearchIndex() = default;
    explicit SearchIndex(const QList<Task> &tasks);
    // As searchTasks(query, tasks) of the list it was made from, as places in order().
    std::vector<int> find(const QString &query) const;
    // The list, latest record time first, equal times in list order.
    const QList<Task> &order() const { return ordered_; }
    QList<Task> tasksAt(const std::vector<int> &places) const;

private:
    QList<Task> ordered_;
    QString lowered_;
    // Record i's title is lowered_[ends_[2i] .. ends_[2i+1]), its note up to ends_[2i+2].
    std::vector<qsizetype> ends_;
};
// The first match of query in text, found in the unchanged text (so a lower case that is
// longer than the text never shifts it); nullopt when there is none.
struct Match {
    qsizetype start = 0;
    qsizetype length = 0;
};
std::optional<Match> firstMatch(const QString &text, const QString &query);
// Rich text of text with its first match emphasised by the given style; every run escaped.
QString highlightedHtml(const QString &text, const QString &query, const QString &matchStyle);
// The note itself up to 80 code units, else its first 80 (fewer when that would split a
// character or a grapheme) and "...".
QString noteExcerpt(const QString &note);
// "12 min" from the actual minutes when at least one, else the planned ones; none else.
std::optional<QString> resultMinutesText(const Task &task);
QString resultCountText(qsizetype count, const QString &language);

// Timeline.
enum class RecordKind { Decision, Venting, QuickFocus, Plain };
RecordKind kindOf(const Task &task);
// actual - planned whole minutes, for a completed non-decision record with an actual length.
std::optional<qint64> timelineDeviation(const Task &task);
QString deviationText(qint64 d); // "+5m" / "-3m"
// "25m", "25m→32m".
QString plannedActualText(const Task &task);
// Minutes with at least two digits (not capped at 59), ":", seconds: 01:05, 75:00.
QString formatDuration(qint64 ms);
// A venting record saved less than 15 s ago (or in the future) opens unfolded.
bool startsExpanded(const Task &task, const QDateTime &now);
// The long-press rule: a plain-kind task (no decision, no quick focus) with steps.
bool showsSteps(const Task &task);

// Record dialog.
enum class StatusColor { Green, Red, Blue };
struct RecordStatus {
    QString key;
    StatusColor color;
};
RecordStatus recordStatus(const Task &task);

// Daily review.
// Tasks judged by their completion time, or, without one, abandoned tasks by their planned start.
QList<Task> summaryDayTasks(const QList<Task> &tasks, QDate day);
struct Section {
    QString title;
    qint64 minutes = 0;
    bool others = false;
    int rank = 0;
};
// Minutes per exact title (under one minute skipped), largest first, at most five groups and
// "Others" for the rest when there are seven or more.
QList<Section> focusBreakdown(const QList<Task> &dayTasks);
int sectionPercent(qint64 minutes, qint64 total);
// actual - planned whole minutes of a completed task with an actual length.
std::optional<qint64> summaryDeviation(const Task &task);

} // namespace vorlo::analysis
