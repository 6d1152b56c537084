#pragma once
// Writes the home-screen widget's data into the app group suite and asks for a redraw.

#include "app/data/models/task.h"

#include <QDate>
#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

namespace vorlo {

inline constexpr const char kAppGroupId[] = "group.com.vorlo.app";
inline constexpr const char kHomeWidgetKind[] = "VorloHomeWidget";

class HomeWidgetService {
public:
    // What the widget shows of a list: how many of today's tasks are open, and the earliest of
    // them (the first listed of equals).
    struct Summary {
        qsizetype pending = 0;
        std::optional<Task> next;
    };
    static Summary summarize(const QList<Task> &tasks, const QDate &today);

    // Completes when every key is written and the reload was requested; never fails.
    // Overlapping calls end with the values of the last one: the store persists writes in the
    // order they were made.
    QFuture<void> updateWidget(const QList<Task> &tasks, const QString &languageCode);
    // The same from a summary the caller made (the task list keeps what it needs per row).
    QFuture<void> updateFromSummary(const Summary &summary, const QString &languageCode);
};

} // namespace vorlo
