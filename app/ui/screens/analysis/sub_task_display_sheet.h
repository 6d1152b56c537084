#pragma once
// SubTaskDisplaySheet: the steps of one finished task, read-only, in a draggable sheet (half
// the screen, between 30 % and 85 %). The look follows the task, not its steps: a completed
// task shows every step ticked and struck through, an abandoned one every step numbered.

#include "app/data/models/task.h"
#include "platform/kit/screen.h"

class QLabel;

namespace vorlo {

class SubTaskDisplaySheet : public platform::Screen {
    Q_OBJECT
public:
    SubTaskDisplaySheet(platform::ProviderContainer &container, Task task, QWidget *parent = nullptr);

    static QFuture<std::any> show(platform::Navigator *nav, SubTaskDisplaySheet *sheet);

    const Task &task() const { return task_; }
    // The badge text of each row ("✓" when the task is completed, else 1, 2, 3 ...).
    QStringList badges() const;
    QList<QLabel *> stepTitles() const { return titles_; }
    QLabel *statusPill() const { return pill_; }
    QLabel *countLabel() const { return count_; }
    QLabel *emptyLabel() const { return empty_; }

protected:
    void refresh() override;
    bool event(QEvent *event) override;

private:
    Task task_;
    QLabel *title_;
    QLabel *pill_;
    QLabel *count_;
    QLabel *empty_;
    QWidget *list_;
    QList<QLabel *> titles_;
    QList<QLabel *> minutes_;
    QList<QWidget *> badges_;
};

} // namespace vorlo
