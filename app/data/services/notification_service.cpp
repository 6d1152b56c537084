/*
 * Mirrors a running task into the host's Live Activity and into two in-app streams. init()
 * prepares notifications and settles isSupported_; startTaskActivity() stores the task with a step
 * schedule, updateTaskProgress() resends that schedule with the progress, and endActivity() clears
 * it. State events go out before the platform checks, so in-app listeners are served where the
 * channel stays unused. Replies come back through whenFinished and set the two flags that gate
 * later calls. Presses travel the other way: checkPendingAction() fetches those the host kept and
 * puts them on the stream that triggerComplete() and triggerCancel() feed.
 */
#include "app/data/services/notification_service.h"
#include "platform/base/display_text.h"

#include "platform/base/debug_log.h"
#include "platform/base/host_channels.h"
#include "platform/base/host_context.h"
#include "platform/kit/future_watch.h"

#include <QPromise>

#include <chrono>

namespace vorlo {

using platform::errorText;
using platform::readyVoid;

using platform::debugLog;
using platform::Json;
using platform::whenFinished;

namespace {

QString jsonText(const Json &j) { return QString::fromStdString(j.dump()); }
std::string utf8(const QString &s) { return s.toStdString(); }

} // namespace

platform::NotificationSettings taskNotificationSettings()
{
    // Alert, sound and badge; nothing provisional or critical; every presentation in front.
    return platform::NotificationSettings{};
}

// Neither pointer is owned. A null messenger stays null and is looked up at each call by
// liveActivityChannel(), while null notifications are replaced here by the shared instance.
NotificationService::NotificationService(platform::BinaryMessenger *messenger,
                                         platform::LocalNotifications *notifications)
    : messenger_(messenger), notifications_(notifications ? notifications : &platform::LocalNotifications::instance()),
      context_(std::make_unique<QObject>())
{}

// context_ is declared last and so destroyed first, while the streams and flags used by the
// callbacks tied to it still exist.
NotificationService::~NotificationService() = default;

double NotificationService::channelInstant(const QDateTime &instant)
{
    // The divisor is a double to keep the milliseconds: 1500 ms become 1.5, where an integer
    // division would give 1.
    return static_cast<double>(instant.toMSecsSinceEpoch()) / 1000.0;
}

bool NotificationService::channelAllowed() const
{
    // Tells the platform apart from the host's own answer, which is isSupported_; starting an
    // activity needs both.
    return platform::currentHostPlatform() == platform::HostPlatform::Ios;
}

namespace {
platform::MethodChannel liveActivityChannel(platform::BinaryMessenger *given)
{
    // Built anew for each call, so a messenger the host hands over after construction is still
    // picked up.
    return platform::MethodChannel(given ? given : platform::currentHostMessenger(), platform::channels::kLiveActivity);
}
} // namespace

QFuture<void> NotificationService::init()
{
    // The result of initialize() is not read: the support check follows whether it was true or
    // false.
    return whenFinished(notifications_->initialize(taskNotificationSettings()), context_.get(),
                        [this](QFuture<bool>) { return checkLiveActivitySupport(); });
}

QFuture<void> NotificationService::checkLiveActivitySupport()
{
    if (!channelAllowed()) {
        // Written rather than left at its default, so a repeated init() does not keep an earlier
        // answer.
        isSupported_ = false;
        debugLog(QStringLiteral("Live Activity: not on iOS, the channel stays unused"));
        return readyVoid();
    }
    return whenFinished(liveActivityChannel(messenger_).invokeMethod("isSupported"), context_.get(),
                        [this](QFuture<Json> f) {
                            try {
                                // result() rethrows a channel error, which brings it into the
                                // catch below and ends as unsupported.
                                const Json answer = f.result();
                                if (!answer.is_boolean())
                                    throw std::runtime_error("isSupported answered " + answer.dump());
                                isSupported_ = answer.get<bool>();
                                debugLog(QStringLiteral("📱 Live Activity supported: ")
                                         + (isSupported_ ? QStringLiteral("true") : QStringLiteral("false")));
                            } catch (const std::exception &e) {
                                isSupported_ = false;
                                debugLog(QStringLiteral("❌ Error checking Live Activity support: ") + errorText(e));
                            }
                        });
}

// One entry of the "steps" list: the length in whole seconds, but the end as an absolute instant
// on the channel's scale.
Json NotificationService::stepMap(const QString &title, qint64 durationSeconds, const QDateTime &end)
{
    Json m = Json::object();
    m["title"] = utf8(title);
    m["durationSeconds"] = static_cast<std::int64_t>(durationSeconds);
    m["endTime"] = channelInstant(end);
    return m;
}

// Lays the steps end to end from start. With a start at 10:00 and steps of 5 and 10 minutes the
// entries end at 10:05 and 10:15 and last 300 and 600 seconds. A task without steps gives an empty
// array.
Json NotificationService::buildStepSchedule(const Task &task, const QDateTime &start) const
{
    Json steps = Json::array();
    QDateTime running = start;
    for (const SubTask &step : task.subTasks()) {
        // Advanced before the entry is written, so the entry holds its own end and not its start.
        // Adding the unrounded duration keeps fractions of a second from piling up into a drift.
        running = running.addMSecs(step.estimatedDuration().count());
        steps.push_back(stepMap(platform::displayText(step.title()),
                                recordjson::toWholeSeconds(step.estimatedDuration()), running));
    }
    return steps;
}

QFuture<void> NotificationService::startTaskActivity(const Task &task, const std::optional<QDateTime> &currentStepEnd,
                                                     const QDateTime &start)
{
    // Task, schedule and stream event are set before the support check, so
    // rebuildStepScheduleFromStep() and the in-app island work without a Live Activity too.
    currentTask_ = task;
    const bool hasSteps = !task.subTasks().isEmpty();
    // The activity shows a line of each title: one of megabytes goes no further than its start.
    const QString stepTitle = hasSteps ? platform::displayText(task.subTasks().first().title())
                                       : QString::fromLatin1(kStartingText);
    stepSchedule_ = buildStepSchedule(task, start);
    activity_.add(ActivityState{stepTitle, 0.0, true});

    // Until init() has its answer isSupported_ is false, so a start made earlier stays in the app.
    if (!isSupported_ || !channelAllowed())
        return readyVoid();

    Json map = Json::object();
    map["taskTitle"] = utf8(platform::displayText(task.title()));
    map["currentStep"] = utf8(stepTitle);
    map["progress"] = 0.0;
    // duration_cast cuts off the rest of a minute: 25 min 40 s is sent as 25.
    map["totalDuration"] = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::minutes>(task.totalDuration()).count());
    map["currentStepIndex"] = 0;
    // A copy: a later rebuild of the schedule reaches the host with the next update, not through
    // this map.
    map["steps"] = *stepSchedule_;
    map["startTime"] = channelInstant(start);
    // The first step's own end wins over currentStepEnd, which serves tasks without steps; with
    // neither, the member is left out.
    if (hasSteps)
        map["endTime"] = channelInstant(start.addMSecs(task.subTasks().first().estimatedDuration().count()));
    else if (currentStepEnd)
        map["endTime"] = channelInstant(*currentStepEnd);

    // Taken now because endActivity() may have reset stepSchedule_ by the time the host answers.
    const auto count = stepSchedule_->size();
    return whenFinished(liveActivityChannel(messenger_).invokeMethod("startActivity", map), context_.get(),
                        [this, count](QFuture<Json> f) {
                            try {
                                // A null answer means that no activity was started; any other
                                // value counts as started.
                                isActivityActive_ = !f.result().is_null();
                                debugLog(QStringLiteral("🏝️ Live Activity started with %1 steps").arg(count));
                            } catch (const std::exception &e) {
                                debugLog(QStringLiteral("❌ Error starting Live Activity: ") + errorText(e));
                                isActivityActive_ = false;
                            }
                        });
}

// Sends the whole schedule again with the new position. The gate is isActivityActive_, so a first
// activity gets no updates over the channel before the host has confirmed its start.
QFuture<void> NotificationService::updateTaskProgress(const QString &fullStepTitle, int stepIndex,
                                                      const std::optional<QDateTime> &stepEnd,
                                                      const std::optional<QDateTime> &stepStart, double progress)
{
    const QString stepTitle = platform::displayText(fullStepTitle);
    activity_.add(ActivityState{stepTitle, progress, true});
    if (!isActivityActive_ || !channelAllowed())
        return readyVoid();

    Json map = Json::object();
    map["currentStep"] = utf8(stepTitle);
    map["progress"] = progress;
    map["currentStepIndex"] = stepIndex;
    // The empty list covers an update after endActivity() dropped the schedule but the host failed
    // to end the activity, which leaves the flag set.
    map["steps"] = stepSchedule_ ? *stepSchedule_ : Json::array();
    if (stepStart)
        map["startTime"] = channelInstant(*stepStart);
    if (stepEnd)
        map["endTime"] = channelInstant(*stepEnd);
    return whenFinished(liveActivityChannel(messenger_).invokeMethod("updateActivity", map), context_.get(),
                        [this](QFuture<Json> f) {
                            try {
                                // The host kept an island press this update would have undone: collect it now.
                                const Json answer = f.result();
                                // The fetch runs on its own: the future of this update does not
                                // wait for it.
                                if (answer.is_object() && answer.value("pendingAction", false) == true)
                                    checkPendingAction();
                            } catch (const std::exception &e) {
                                debugLog(QStringLiteral("❌ Error updating Live Activity: ") + errorText(e));
                            }
                        });
}

// Entries before fromIndex keep their old times. For steps of 5, 10 and 5 minutes rebuilt from 0
// at 10:00 with the second one done, the ends become 10:05, 10:05 and 10:10, and the second lasts
// 0 seconds.
void NotificationService::rebuildStepScheduleFromStep(int fromIndex, const QDateTime &start,
                                                      const QList<bool> &completed)
{
    if (!currentTask_ || !stepSchedule_)
        return;
    const QList<SubTask> &steps = currentTask_->subTasks();
    // An index outside the steps, the one just past the last included, leaves the schedule as it
    // is.
    if (fromIndex < 0 || fromIndex >= steps.size())
        return;
    Json &schedule = *stepSchedule_;
    QDateTime running = start;
    // completed may be shorter than the list of steps; a step without an entry there counts as not
    // done.
    for (int i = fromIndex; i < steps.size(); ++i) {
        // The step the run moves to is never skipped, even when it was ticked off before.
        const bool skipped = i != fromIndex && i < completed.size() && completed.at(i);
        // A skipped step leaves the running end alone, so it ends at the instant the step before
        // it ends.
        if (!skipped)
            running = running.addMSecs(steps.at(i).estimatedDuration().count());
        if (static_cast<std::size_t>(i) < schedule.size())
            schedule[static_cast<std::size_t>(i)] = stepMap(
                steps.at(i).title(), skipped ? 0 : recordjson::toWholeSeconds(steps.at(i).estimatedDuration()),
                running);
    }
    debugLog(QStringLiteral("🔄 Rebuilt step schedule from step %1 with skips").arg(fromIndex));
}

// In-app state is cleared at once, whereas isActivityActive_ waits for the host's confirmation.
QFuture<void> NotificationService::endActivity()
{
    currentTask_.reset();
    stepSchedule_.reset();
    activity_.add(ActivityState{QString(), 0.0, false});
    if (!isActivityActive_ || !channelAllowed())
        return readyVoid();
    return whenFinished(liveActivityChannel(messenger_).invokeMethod("endActivity"), context_.get(),
                        [this](QFuture<Json> f) {
                            try {
                                // The future is finished already; the call is made for its
                                // rethrow, so that an error skips the line that clears the flag.
                                f.waitForFinished();
                                isActivityActive_ = false;
                                debugLog(QStringLiteral("🏁 Live Activity ended"));
                            } catch (const std::exception &e) {
                                // Still running as far as we know: later updates keep going out.
                                debugLog(QStringLiteral("❌ Error ending Live Activity: ") + errorText(e));
                            }
                        });
}

// Accepts a plain text or an object: "complete" gives one Complete, an object with action
// "complete" and count 3 gives three. Neither flag is consulted, only the platform, so presses are
// collected even when this instance started no activity.
QFuture<void> NotificationService::checkPendingAction()
{
    if (!channelAllowed())
        return readyVoid();
    return whenFinished(liveActivityChannel(messenger_).invokeMethod("checkPendingAction"), context_.get(),
                        [this](QFuture<Json> f) {
                            try {
                                const Json answer = f.result();
                                if (answer.is_null())
                                    return;
                                debugLog(QStringLiteral("📲 iOS Pending Action result: ") + jsonText(answer));
                                std::optional<std::string> action;
                                // Stands for a plain text answer and for an object without a
                                // count.
                                std::int64_t count = 1;
                                if (answer.is_string()) {
                                    action = answer.get<std::string>();
                                } else if (answer.is_object()) {
                                    const auto a = answer.find("action");
                                    if (a != answer.end() && !a->is_null()) {
                                        // Types are checked before anything is added to the
                                        // stream, so a malformed answer replays no press at all.
                                        if (!a->is_string())
                                            throw std::runtime_error("action is not a text: " + a->dump());
                                        action = a->get<std::string>();
                                    }
                                    const auto c = answer.find("count");
                                    if (c != answer.end() && !c->is_null()) {
                                        if (!c->is_number_integer())
                                            throw std::runtime_error("count is not an integer: " + c->dump());
                                        count = c->get<std::int64_t>();
                                    }
                                }
                                if (action == "complete") {
                                    // A count of zero or less adds nothing.
                                    for (std::int64_t i = 0; i < count; ++i)
                                        actions_.add(IslandAction::Complete);
                                } else if (action == "cancel") {
                                    // Added once whatever the count says.
                                    actions_.add(IslandAction::Cancel);
                                }
                            } catch (const std::exception &e) {
                                debugLog(QStringLiteral("❌ Error checking iOS pending action: ") + errorText(e));
                            }
                        });
}

void NotificationService::triggerComplete() { actions_.add(IslandAction::Complete); }
void NotificationService::triggerCancel() { actions_.add(IslandAction::Cancel); }

const platform::Provider<std::shared_ptr<NotificationService>> notificationServiceProvider{
    "notificationServiceProvider", [](platform::Ref &) { return std::make_shared<NotificationService>(); }};

} // namespace vorlo
