#pragma once
// A personal task list of n tasks as the benchmarks store it: five steps each, journal text on
// some, instants spread over a year.

#include "app/data/models/task.h"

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

} // namespace vorlo::bench
