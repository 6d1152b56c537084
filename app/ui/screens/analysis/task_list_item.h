#pragma once
// TaskListItem: one record of the completed / abandoned list sheet: a green or red square,
// the title (struck through when abandoned), the completion time (else the planned start)
// as "MMM d, HH:mm", and a touch hint. A tap emits onTap, a long press onLongPress (when
// given). Painted in one widget, so a list of thousands stays light.

#include "app/data/models/task.h"

#include <QAbstractButton>

#include <functional>

namespace vorlo {

namespace platform {
class LongPressDetector;
}

class TaskListItem : public QAbstractButton {
    Q_OBJECT
public:
    TaskListItem(Task task, bool isDark, std::function<void()> onLongPress, std::function<void()> onTap,
                 QWidget *parent = nullptr);

    const Task &task() const { return task_; }
    bool hasLongPress() const { return static_cast<bool>(onLongPress_); }
    // The long press as a named action for assistive technology (and the Menu key's): call it
    // once, before the item is shown.
    void nameLongPress(const QString &name);
    QString timeText() const;
    QSize sizeHint() const override { return {300, 64}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Task task_;
    bool dark_;
    std::function<void()> onLongPress_;
    std::function<void()> onTap_;
};

} // namespace vorlo
