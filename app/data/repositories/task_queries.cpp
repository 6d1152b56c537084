/*
 * Plain linear search over the given tasks, with one fallback rule for a record's time.
 */
#include "app/data/repositories/task_queries.h"

#include <algorithm>

namespace vorlo {

QDateTime recordTime(const Task &task) { return task.completedAt() ? *task.completedAt() : task.scheduledStart(); }

QList<Task> searchTasks(const QString &query, const QList<Task> &tasks)
{
    // Every string contains the empty string, so without this return an empty query would match
    // each task.
    if (query.isEmpty())
        return {};
    const QString q = query.toLower();
    QList<Task> out;
    for (const Task &t : tasks)
        if (t.title().toLower().contains(q) || (t.journalNote() && t.journalNote()->toLower().contains(q)))
            out.append(t);
    std::stable_sort(out.begin(), out.end(),
                     [](const Task &a, const Task &b) { return recordTime(a) > recordTime(b); });
    return out;
}

} // namespace vorlo
