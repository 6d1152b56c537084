#pragma once
// NotificationService: the bridge to the Live Activity, which the host drives on App's behalf
// over the channel "com.vorlo.app/live_activity", and the two in-app streams that stand in for
// it everywhere: ActivityState (what the activity shows, for the in-app island) and IslandAction
// (complete / cancel presses, for the run screen).
//
// The channel is called only when the host reports iOS (platform::currentHostPlatform()) and
// answered isSupported with true; on every other platform only the streams work. Instants on
// the channel are doubles: whole milliseconds since 1970 divided by 1000. No operation throws:
// channel errors are logged.
//
// One instance per provider container; it is never disposed and its streams never close.

#include "app/data/models/task.h"
#include "platform/base/method_channel.h"
#include "platform/base/stream.h"
#include "platform/kit/local_notifications.h"
#include "platform/kit/provider.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vorlo {

struct ActivityState {
    QString currentStep; // empty once the activity ended
    double progress = 0.0;
    bool isActive = false;
    bool operator==(const ActivityState &) const = default;
};

enum class IslandAction { Complete, Cancel };

class NotificationService {
public:
    static constexpr const char *kStartingText = "Starting...";

    // messenger: the host's channels (none: the one the host handed over at start-up);
    // notifications: the shared local-notifications facility unless given.
    explicit NotificationService(platform::BinaryMessenger *messenger = nullptr,
                                 platform::LocalNotifications *notifications = nullptr);
    ~NotificationService();
    NotificationService(const NotificationService &) = delete;
    NotificationService &operator=(const NotificationService &) = delete;

    // Sets the facility up (no tap handler), then asks the host whether Live Activities work.
    QFuture<void> init();

    QFuture<void> startTaskActivity(const Task &task, const std::optional<QDateTime> &currentStepEnd,
                                    const QDateTime &start);
    QFuture<void> updateTaskProgress(const QString &stepTitle, int stepIndex, const std::optional<QDateTime> &stepEnd,
                                     const std::optional<QDateTime> &stepStart, double progress);
    // Re-times the schedule from that step on; done steps after it take no time. Sends nothing.
    void rebuildStepScheduleFromStep(int fromIndex, const QDateTime &start, const QList<bool> &completed);
    QFuture<void> endActivity();
    // Replays the presses the island's buttons left behind on actionStream.
    QFuture<void> checkPendingAction();

    void triggerComplete();
    void triggerCancel();

    platform::Stream<IslandAction> actionStream() const { return actions_.stream(); }
    platform::Stream<ActivityState> activityStream() const { return activity_.stream(); }

    bool isSupported() const { return isSupported_; }
    bool isActivityActive() const { return isActivityActive_; }
    const std::optional<Task> &currentTask() const { return currentTask_; }
    const std::optional<platform::Json> &stepSchedule() const { return stepSchedule_; }

    // Seconds since 1970 as a double with millisecond resolution.
    static double channelInstant(const QDateTime &instant);

private:
    bool channelAllowed() const;
    QFuture<void> checkLiveActivitySupport();
    platform::Json buildStepSchedule(const Task &task, const QDateTime &start) const;
    static platform::Json stepMap(const QString &title, qint64 durationSeconds, const QDateTime &end);

    platform::BinaryMessenger *messenger_;
    platform::LocalNotifications *notifications_;
    platform::StreamController<ActivityState> activity_;
    platform::StreamController<IslandAction> actions_;
    std::optional<Task> currentTask_;
    bool isSupported_ = false;
    bool isActivityActive_ = false;
    std::optional<platform::Json> stepSchedule_; // array of step maps
    std::unique_ptr<QObject> context_;
};

// The facility settings both the bridge and the scheduler initialise with.
platform::NotificationSettings taskNotificationSettings();

extern const platform::Provider<std::shared_ptr<NotificationService>> notificationServiceProvider;

} // namespace vorlo
