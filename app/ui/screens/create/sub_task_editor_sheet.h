#pragma once
// The step editor: a bottom sheet in which the user edits a task's timed steps against a
// fixed total. It can only be confirmed while the steps' whole minutes add up exactly to the
// target (and there is at least one step). It stores nothing itself: on confirmation it
// closes, hands the edited steps to onSave and then, in start mode, calls onSaved.
//
//   auto *editor = new SubTaskEditorSheet(container, steps, 30min, true, onSave, onSaved);
//   nav->showModalBottomSheet(editor, SubTaskEditorSheet::sheetOptions());

#include "app/data/models/sub_task.h"
#include "platform/kit/screen.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace vorlo::platform {
class ItemWheelPicker;
class Slidable;
class SlidableGroup;
} // namespace vorlo::platform

namespace vorlo {

class SubTaskEditorSheet : public platform::Screen {
    Q_OBJECT
public:
    using OnSave = std::function<void(const QList<SubTask> &)>;
    using OnSaved = std::function<void()>;

    SubTaskEditorSheet(platform::ProviderContainer &container, QList<SubTask> subTasks, Duration targetDuration,
                       bool isStartMode, OnSave onSave, OnSaved onSaved = {}, QWidget *parent = nullptr);
    ~SubTaskEditorSheet() override;

    // How callers show it: scroll-controlled, the sheet paints its own background.
    static platform::SheetOptions sheetOptions();

    // The steps and target it was opened with.
    const QList<SubTask> &subTasks() const { return initial_; }
    Duration targetTotal() const { return target_; }
    bool isStartMode() const { return isStartMode_; }

    int targetMinutes() const;
    int totalMinutes() const;
    int remainingMinutes() const { return targetMinutes() - totalMinutes(); }
    bool isValid() const;
    int stepCount() const { return int(steps_.size()); }
    int stepMinutes(int index) const { return steps_.at(index).minutes; }
    QLineEdit *titleField(int index) const { return steps_.at(index).title; }
    platform::Slidable *stepRow(int index) const { return steps_.at(index).row; }
    QPushButton *confirmButton() const { return confirm_; }
    QPushButton *addButton() const { return add_; }
    // The steps as the confirm button would hand them over.
    QList<SubTask> editedSubTasks() const;

    // The add row: remaining minutes when at least 1, else 5.
    void addSubTask();
    // The row's delete action: removed at once, without asking.
    void removeSubTask(int index);
    void setStepMinutes(int index, int minutes);
    // The minutes wheel of a step; nothing while the target has no whole minute.
    void showDurationPicker(int index);
    // The confirm button; nothing while the sheet is not valid.
    void confirm();

    QSize sizeHint() const override;

protected:
    void refresh() override;

private:
    struct EditableSubTask {
        QString id;
        int minutes = 0;
        QString whole; // the title as it came; the field shows its start
        platform::Slidable *row = nullptr;
        QLineEdit *title = nullptr;
        QLabel *position = nullptr;
        QPushButton *chip = nullptr;
    };

    void appendRow(const QString &id, const QString &title, int minutes);
    int indexOf(const QString &id) const;
    QString text(const QString &key) const;
    void updateKeyboardState();
    void scrollToEnd();

    QList<SubTask> initial_;
    Duration target_;
    bool isStartMode_;
    OnSave onSave_;
    OnSaved onSaved_;
    QString language_;
    bool saved_ = false;

    QList<EditableSubTask> steps_;
    QLabel *title_;
    QLabel *badge_;
    QLabel *status_;
    QScrollArea *scroll_;
    QWidget *list_;
    QVBoxLayout *rows_;
    QPushButton *add_;
    QWidget *buttons_;
    QPushButton *cancel_;
    QPushButton *confirm_;
    QPushButton *done_;
    platform::SlidableGroup *group_;
};

namespace detail {

// The minutes wheel of one step: 1 … target, the step's own value bold, values past what the
// other steps leave orange. Save hands the value under the centre line to onSave.
class StepMinutesPicker : public platform::Screen {
    Q_OBJECT
public:
    StepMinutesPicker(platform::ProviderContainer &container, const QString &language, int position, int current,
                      int targetMinutes, int available, std::function<void(int)> onSave, QWidget *parent = nullptr);

    platform::ItemWheelPicker *wheel() const { return wheel_; }
    QLabel *recommendation() const { return recommendation_; }
    int value() const { return value_; }
    void save();

private:
    platform::ItemWheelPicker *wheel_;
    QLabel *recommendation_ = nullptr;
    int value_;
    std::function<void(int)> onSave_;
};

} // namespace detail

} // namespace vorlo
