#pragma once
// Personal task lists of n tasks as the benchmarks store them: five steps each, journal text on
// some, instants spread over a year.

#include "app/data/models/task.h"

#include <algorithm>
#include <vector>

namespace vorlo::bench {

inline QList<Task> makeTasks(int n)
{
    using namespace std::chrono_literals;
    QList<Task> tasks;
    tasks.reserve(n);
    const QDateTime start(QDate(2026, 1, 5), QTime(9, 0));
    for (int i = 0; i < n; ++i) {
        QList<SubTask> steps;
        for (int s = 0; s < 5; ++s)
            steps.append(SubTask(QStringLiteral("%1-step-%2").arg(i).arg(s),
                                 QStringLiteral("Step %1 of task %2").arg(s).arg(i), 300s));
        Task::Options o{.createdAt = start.addSecs(qint64(i) * 60)};
        if (i % 3 == 0) {
            o.isCompleted = true;
            o.completedAt = start.addSecs(i * 60 + 1500);
            o.actualDuration = 1490s;
            o.journalNote = QStringLiteral("Went well, finished early");
        }
        tasks.append(Task(QStringLiteral("task-%1").arg(i), QStringLiteral("Task number %1").arg(i), 25min,
                          start.addSecs(qint64(i) * 3137), steps, std::move(o)));
    }
    return tasks;
}

// How many of a heavy user's tasks are open: the last ones, spread over today.
inline constexpr int kOpenInHistory = 200;

// A heavy user's list: ten tasks finished a day on the days before today, every one kept, and
// the last few open, spread over today (one is due as the app starts).
inline QList<Task> historyTasks(int n, QDate today = QDate::currentDate())
{
    QList<Task> tasks = makeTasks(n);
    const QDateTime day(today, QTime(0, 0));
    const int open = std::min(n, kOpenInHistory);
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const qsizetype fromEnd = tasks.size() - i;
        if (fromEnd <= open) {
            const qsizetype k = open - fromEnd;
            tasks[i] = tasks[i].copyWith({.isCompleted = false, .scheduledStart = day.addSecs(60 + k * 86000 / open)});
        } else {
            const QDateTime at =
                day.addDays(-1 - (fromEnd - open) / 10).addSecs(qint64(9) * 3600 + (fromEnd % 10) * 3000);
            tasks[i] = tasks[i].copyWith({.completedAt = at.addSecs(1500), .isCompleted = true, .scheduledStart = at});
        }
    }
    return tasks;
}

// The bare side of a scheduler pass: how many starts, held in ms, are within the due windows
// (190 s ahead, 300 s behind) of now.
inline qint64 startsInDueWindows(const std::vector<qint64> &startsMs, qint64 nowMs)
{
    qint64 hits = 0;
    for (const qint64 ms : startsMs) {
        const qint64 d = (nowMs - ms) / 1000;
        hits += (d >= -190 && d <= 300) ? 1 : 0;
    }
    return hits;
}

} // namespace vorlo::bench
