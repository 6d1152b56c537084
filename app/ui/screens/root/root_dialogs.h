#pragma once
// The dialogs and the sheet the root shell shows over whatever screen is open: the due
// dialog of a task that comes due while the user is busy, the upcoming dialog and its
// reschedule sheet. Each is a platform::Screen shown on the root navigation stack; nothing
// happens while that stack does not exist.

#include "app/data/models/task.h"
#include "platform/kit/screen.h"

#include <QDateTime>
#include <QStringList>
#include <QVBoxLayout>

namespace vorlo {

// What the dialogs need of the root shell: its container, language and look, and the queue of
// due tasks that wait until the user is free. The root shell's state implements it.
class RootDialogHost {
public:
    virtual ~RootDialogHost() = default;
    virtual platform::ProviderContainer &container() const = 0;
    virtual QString languageCode() const = 0;
    virtual bool isDark() const = 0;
    virtual const QStringList &deferredTaskIds() const = 0;
    // Queues a due task; an id is queued once.
    virtual void enqueue(const QString &taskId) = 0;
};

// Opens the root shell's dialogs for its state (the deferred-task queue, the language).
class RootDialogs {
public:
    explicit RootDialogs(RootDialogHost &state) : state_(state) {}
    void showTaskDueDialog(const Task &task);
    void showUpcomingDialog(const Task &task);
    void showRescheduleSheet(const Task &task);
    // HH:MM, 24-hour, zero-padded.
    static QString formatTime(const QDateTime &instant);
    // The message of a deferred task that starts, with left more still queued.
    static QString resumingMessage(const QString &title, int left, const QString &language);

private:
    RootDialogHost &state_;
};

class CustomDialog;

// A root dialog: a screen holding the kit's dialog (its font, sizes and blurred backdrop), so
// that it looks as every other dialog of the app does. A tap beside it does not close it.
class RootDialogCard : public platform::Screen {
    Q_OBJECT
public:
    CustomDialog *dialog() const { return dialog_; }
    // Shows it on the root navigation stack.
    static void show(RootDialogCard *card);

protected:
    RootDialogCard(platform::ProviderContainer &container, const QString &heading, QWidget *parent);
    // The kit's dialog with this content (a text, or a view of its own) and actions.
    void setDialog(CustomDialog *dialog);

private:
    CustomDialog *dialog_ = nullptr;
};

// "Task is starting now!": confirming queues the task.
class TaskDueDialog : public RootDialogCard {
    Q_OBJECT
public:
    TaskDueDialog(platform::ProviderContainer &container, const Task &task, const QString &language,
                  std::function<void()> onConfirm, QWidget *parent = nullptr);
};

// "Upcoming Task": "OK" closes, "Delay" closes and opens the reschedule sheet.
class UpcomingTaskDialog : public RootDialogCard {
    Q_OBJECT
public:
    UpcomingTaskDialog(platform::ProviderContainer &container, const Task &task, const QString &language,
                       std::function<void()> onDelay, QWidget *parent = nullptr);
};

// A new start for a task: a date-and-time picker from now on, first at now plus 15 minutes.
class RescheduleSheet : public platform::Screen {
    Q_OBJECT
public:
    RescheduleSheet(platform::ProviderContainer &container, Task task, const QString &language,
                    QWidget *parent = nullptr);
    const QDateTime &chosen() const { return chosen_; }

private:
    void save();
    Task task_;
    QDateTime chosen_;
};

} // namespace vorlo
