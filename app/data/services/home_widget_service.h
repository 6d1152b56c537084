#pragma once
// Writes the home-screen widget's data into the app group suite and asks for a redraw.

#include "app/data/models/task.h"

#include <QFuture>
#include <QList>
#include <QString>

namespace vorlo {

inline constexpr const char kAppGroupId[] = "group.com.vorlo.app";
inline constexpr const char kHomeWidgetKind[] = "VorloHomeWidget";

class HomeWidgetService {
public:
    // Completes when every key is written and the reload was requested; never fails.
    // Overlapping calls end with the values of the last one: the store persists writes in the
    // order they were made.
    QFuture<void> updateWidget(const QList<Task> &tasks, const QString &languageCode);
};

} // namespace vorlo
