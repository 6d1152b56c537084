#pragma once
// TaskListSheet: the completed or abandoned records in a draggable sheet (opens at 0.6 of the
// height, 0.3 to 0.9): a grab bar, the title with a count pill, and the records as
// TaskListItems made as they scroll into view, or "No tasks".

#include "app/data/models/task.h"
#include "platform/kit/screen.h"

#include <functional>

class QLabel;
class QScrollArea;

namespace vorlo {

class InsightPill;
namespace platform {
class LazyColumn;
}

class TaskListSheet : public platform::Screen {
    Q_OBJECT
public:
    using TaskAction = std::function<void(const Task &)>;
    // onLongPress is given to the items whose steps can be shown.
    TaskListSheet(platform::ProviderContainer &container, const QString &title, QList<Task> tasks, bool isDark,
                  TaskAction onTap, TaskAction onLongPress, QWidget *parent = nullptr);

    static QFuture<std::any> show(platform::Navigator *nav, TaskListSheet *sheet);

    const QList<Task> &tasks() const { return tasks_; }
    platform::LazyColumn *list() const { return list_; }
    QScrollArea *scrollArea() const { return scroll_; }
    QLabel *emptyLabel() const { return empty_; }
    InsightPill *countPill() const { return count_; }

protected:
private:
    QList<Task> tasks_;
    bool dark_;
    QScrollArea *scroll_;
    platform::LazyColumn *list_;
    QLabel *empty_;
    InsightPill *count_;
};

} // namespace vorlo
