#pragma once
// TaskSchedulerService: watches the current user's task list while the app runs and announces
// tasks whose planned start is near: upcoming about three minutes ahead, due at the start.
// Depending on whether the app is in front, a task is being run or a full-screen activity is
// open, it raises the task in the app, shows a local notification, or both. It owns the only tap
// handler of the local-notifications facility and republishes tapped payloads (task ids).
//
// Every 10 seconds one pass over the task list (see checkScheduledTasks). Each announcement is
// made once per planned occurrence: its mark is the task id, the kind and the planned day, so a
// repeating task is announced again on each of its days however long the app runs, and a task
// moved to another time is announced again after resetTaskNotification.
//
// Notification ids: one stable base id per task (hash of its id) in 101 .. 2^31 - 3, clear of
// the daily-summary reminder's 100; due and conflict notifications use the base, the upcoming
// one base + 1. The payload is the task id.

#include "app/data/models/task.h"
#include "platform/base/stream.h"
#include "platform/kit/local_notifications.h"
#include "platform/kit/provider.h"

#include <QDate>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace vorlo {

class TaskSchedulerService {
public:
    static constexpr int kCheckIntervalMs = 10 * 1000;

    // container: where the task list, the busy flags and the language are read on each pass;
    // notifications: the shared facility unless given.
    explicit TaskSchedulerService(platform::ProviderContainer &container,
                                  platform::LocalNotifications *notifications = nullptr);
    ~TaskSchedulerService();
    TaskSchedulerService(const TaskSchedulerService &) = delete;
    TaskSchedulerService &operator=(const TaskSchedulerService &) = delete;

    // Sets the facility up with the tap handler, then checks every 10 seconds, starting now.
    QFuture<void> init();
    platform::Stream<Task> onTaskDue() const { return due_.stream(); }
    platform::Stream<Task> onTaskUpcoming() const { return upcoming_.stream(); }
    platform::Stream<QString> onNotificationTap() const { return tap_.stream(); }
    // Forgets the task's upcoming and due marks, so both can fire again (after a reschedule).
    void resetTaskNotification(const QString &taskId);
    // While nobody is signed in a pass announces nothing, and a due event still waiting for
    // its notification is dropped: the last account's tasks stay on disk, not on screen.
    void setSignedOut(bool signedOut);
    bool isSignedOut() const { return signedOut_; }
    void dispose();

    // One pass over the task list (what the timer runs; tests call it directly).
    void checkScheduledTasks();
    bool isRunning() const { return timer_ != nullptr && timer_->isActive(); }

    static int baseNotificationId(const QString &taskId);
    // The instant the task is planned for on now's day: today at its hour and minute for a
    // repeating task (none when today is not one of its days), otherwise its scheduledStart.
    static std::optional<QDateTime> plannedInstant(const Task &task, const QDateTime &now);
    // For a tapped notification: whether the task's planned time is over, judged for a repeating
    // task against the occurrence the tap can refer to (today's on one of its days, else the
    // latest one before now) rather than its first date.
    static bool isExpiredForTap(const Task &task, const QDateTime &now);

    // Test seams: raise the events as the scheduler would.
    void emitDue(const Task &t) { due_.add(t); }
    void emitUpcoming(const Task &t) { upcoming_.add(t); }
    void emitTap(const QString &payload) { tap_.add(payload); }

private:
    enum class Kind { Upcoming, Due };
    bool isForeground() const;
    QString text(const QString &key) const; // in the app's language
    bool hasMark(const QString &id, Kind kind, const QDate &day) const;
    void setMark(const QString &id, Kind kind, const QDate &day);
    void pruneMarks(const QDate &today);
    // Shows now; a failure is logged. The returned future always completes normally.
    QFuture<void> showNotification(int id, const QString &title, const QString &body, const QString &payload);
    void showUpcoming(const Task &task);
    QFuture<void> showDue(const Task &task);
    void showConflict(const Task &task);
    void emitDueAfter(QFuture<void> shown, const Task &task);
    void triggerTaskDue(const Task &task, bool busyUI, bool anyActive);

    platform::ProviderContainer &container_;
    std::unique_ptr<QTimer> timer_;
    platform::LocalNotifications *notifications_;
    platform::StreamController<Task> due_;
    platform::StreamController<Task> upcoming_;
    platform::StreamController<QString> tap_;
    std::map<QString, std::set<std::pair<QDate, Kind>>> marks_; // task id -> (planned day, kind)
    std::unique_ptr<QObject> context_;
    bool signedOut_ = false;
    quint64 account_ = 0; // raised by every sign-out: older pending due events are dropped
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // seen by the facility's tap handler
};

extern const platform::Provider<std::shared_ptr<TaskSchedulerService>> taskSchedulerServiceProvider;

} // namespace vorlo
