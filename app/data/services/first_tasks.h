#pragma once
// The first tasks of today's list, read from a long stored task list before the whole of it:
// the first screen shows them while the rest is read.

#include "app/data/models/task.h"

#include <QByteArray>
#include <QDate>
#include <QList>

#include <optional>

namespace vorlo {

// The records of a stored task list that today's list shows first (the home screen's: open
// tasks that start on `today` or repeat on its weekday, earliest first): its `count` earliest,
// and every record whose members a look at its text cannot tell (the screen sorts those out),
// in stored order, as the whole list's reader gives them. None when the text does not scan as
// a list of records, or one of those records does not read: the whole list's read decides then.
std::optional<QList<Task>> readTodaysFirstTasks(const QByteArray &utf8, const QDate &today, qsizetype count);

// The records any day's list can show (neither finished nor abandoned), in stored order: what
// is kept beside a long stored list, so that the first tasks of any day are found in them.
QList<Task> openTasks(const QList<Task> &tasks);

} // namespace vorlo
