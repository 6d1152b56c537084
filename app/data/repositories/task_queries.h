#pragma once
// Questions asked of the task list as a whole: pure functions of the tasks, so that a screen only
// shows their answers and they are tested on their own.

#include "app/data/models/task.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace vorlo {

// When a record happened: its completion, or its planned start for one never completed.
QDateTime recordTime(const Task &task);

// The tasks whose title or note holds query (not empty; case-insensitive, spaces as typed),
// latest record time first; equal times keep list order.
QList<Task> searchTasks(const QString &query, const QList<Task> &tasks);

} // namespace vorlo
