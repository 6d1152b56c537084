#include "app/data/services/task_scheduler_service.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/notification_service.h"
#include "platform/base/app_lifecycle.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"

#include <QPromise>

#include <array>

namespace vorlo {

using platform::readyVoid;

using platform::debugLog;

namespace {

constexpr qint64 kUpcomingFrom = -190; // seconds from the planned instant to now
constexpr qint64 kUpcomingTo = -5;
constexpr qint64 kDueTo = 300;

platform::NotificationDetails taskNotificationDetails()
{
    platform::NotificationDetails d;
    d.alert = true;
    d.sound = true;
    d.level = platform::InterruptionLevel::TimeSensitive;
    return d;
}

// Today's wall-clock time as an instant. A time the local zone skips (the spring-forward hour)
// reads as the same clock time after the jump, as stored instants do: 02:30 becomes 03:30.
QDateTime localAt(const QDate &day, const QTime &at)
{
    QDateTime t(day, at);
    if (t.isValid())
        return t;
    return day.startOfDay().addMSecs(QTime(0, 0).msecsTo(at));
}

constexpr qint64 kDayMs = 86'400'000;
const qint64 kEpochJulianDay = QDate(1970, 1, 1).toJulianDay();

// A local date and time of day as milliseconds on a clock that never jumps.
qint64 wallMs(const QDate &day, const QTime &at)
{
    return (day.toJulianDay() - kEpochJulianDay) * kDayMs + at.msecsSinceStartOfDay();
}

// The local zone as one pass needs it, read once per pass: the offset from UTC of yesterday,
// today and tomorrow. Nothing planned on another day can be within minutes of now. A day on
// which the offset changes (a daylight-saving switch) is left to QDateTime.
class PassZone {
public:
    explicit PassZone(const QDate &today) : first_(today.addDays(-1))
    {
        for (int i = 0; i < 3; ++i) {
            const QDate day = first_.addDays(i);
            const int start = day.startOfDay().offsetFromUtc();
            const int end = day.endOfDay().offsetFromUtc();
            offsets_[i] = start == end ? std::optional<qint64>(start * 1000LL) : std::nullopt;
        }
    }
    // The instant of a local date and time in ms since 1970; none when the day is not near.
    std::optional<qint64> epochMs(const QDate &day, const QTime &at) const
    {
        const qint64 i = first_.daysTo(day);
        if (i < 0 || i > 2)
            return std::nullopt;
        if (const auto &offset = offsets_[std::size_t(i)])
            return wallMs(day, at) - *offset;
        return localAt(day, at).toMSecsSinceEpoch();
    }

private:
    QDate first_;
    std::array<std::optional<qint64>, 3> offsets_;
};

} // namespace

TaskSchedulerService::TaskSchedulerService(platform::ProviderContainer &container,
                                           platform::LocalNotifications *notifications)
    : container_(container), notifications_(notifications ? notifications : &platform::LocalNotifications::instance()),
      context_(std::make_unique<QObject>())
{}

TaskSchedulerService::~TaskSchedulerService() { *alive_ = false; }

QFuture<void> TaskSchedulerService::init()
{
    // The facility keeps this handler for the run; it must not outlive the service's sources.
    std::weak_ptr<bool> alive = alive_;
    auto onTap = [this, alive](const platform::NotificationResponse &response) {
        const auto a = alive.lock();
        if (!a || !*a || !response.payload)
            return;
        tap_.add(*response.payload);
    };
    return platform::whenFinished(
        notifications_->initialize(taskNotificationSettings(), onTap), context_.get(), [this](QFuture<bool>) {
            timer_ = std::make_unique<QTimer>();
            timer_->setInterval(kCheckIntervalMs);
            QObject::connect(timer_.get(), &QTimer::timeout, context_.get(), [this] { checkScheduledTasks(); });
            timer_->start();
            checkScheduledTasks();
        });
}

void TaskSchedulerService::dispose()
{
    timer_.reset();
    due_.close();
    upcoming_.close();
    tap_.close();
}

int TaskSchedulerService::baseNotificationId(const QString &taskId)
{
    // FNV-1a over the id's UTF-8 bytes: the same id gives the same number in every run.
    quint32 h = 2166136261u;
    for (const char c : taskId.toUtf8()) {
        h ^= static_cast<quint8>(c);
        h *= 16777619u;
    }
    constexpr quint32 kFirst = 101;                // 100 is the daily-summary reminder
    constexpr quint32 kRange = 0x7FFFFFFFu - 102u; // base + 1 still fits in 31 bits
    return static_cast<int>(kFirst + h % kRange);
}

std::optional<QDateTime> TaskSchedulerService::plannedInstant(const Task &task, const QDateTime &now)
{
    if (task.repeatDays().isEmpty())
        return task.scheduledStart();
    const QDate today = now.toLocalTime().date();
    if (!task.repeatDays().contains(today.dayOfWeek()))
        return std::nullopt;
    const QTime at = task.scheduledStart().toLocalTime().time();
    return localAt(today, QTime(at.hour(), at.minute(), 0));
}

bool TaskSchedulerService::isExpiredForTap(const Task &task, const QDateTime &now)
{
    QDateTime start = task.scheduledStart();
    if (!task.repeatDays().isEmpty()) {
        const QDate today = now.toLocalTime().date();
        const QTime at = task.scheduledStart().toLocalTime().time();
        for (int back = 0; back <= 7; ++back) {
            const QDate day = today.addDays(-back);
            if (!task.repeatDays().contains(day.dayOfWeek()))
                continue;
            const QDateTime occurrence = localAt(day, QTime(at.hour(), at.minute(), 0));
            if (back == 0 || occurrence <= now) {
                start = occurrence;
                break;
            }
        }
    }
    return !(now < start.addMSecs(task.totalDuration().count()));
}

bool TaskSchedulerService::isForeground() const
{
    return platform::AppLifecycle::instance().state() == platform::AppLifecycleState::Resumed;
}

QString TaskSchedulerService::text(const QString &key) const
{
    return AppStrings::get(key, container_.read(localeProvider));
}

bool TaskSchedulerService::hasMark(const QString &id, Kind kind, const QDate &day) const
{
    const auto it = marks_.find(id);
    return it != marks_.end() && it->second.count({day, kind}) > 0;
}

void TaskSchedulerService::setMark(const QString &id, Kind kind, const QDate &day) { marks_[id].insert({day, kind}); }

void TaskSchedulerService::pruneMarks(const QDate &today)
{
    // An occurrence older than yesterday is far outside every window; its marks can go.
    const QDate keepFrom = today.addDays(-1);
    for (auto it = marks_.begin(); it != marks_.end();) {
        auto &set = it->second;
        for (auto m = set.begin(); m != set.end();)
            m = m->first < keepFrom ? set.erase(m) : std::next(m);
        it = set.empty() ? marks_.erase(it) : std::next(it);
    }
}

void TaskSchedulerService::resetTaskNotification(const QString &taskId) { marks_.erase(taskId); }

void TaskSchedulerService::setSignedOut(bool signedOut)
{
    if (signedOut && !signedOut_)
        ++account_;
    signedOut_ = signedOut;
}

QFuture<void> TaskSchedulerService::showNotification(int id, const QString &title, const QString &body,
                                                     const QString &payload)
{
    auto logFailure = [](const QString &error) { debugLog(QStringLiteral("Failed to show notification: ") + error); };
    try {
        return platform::whenFinished(notifications_->show(id, title, body, taskNotificationDetails(), payload),
                                      context_.get(), [logFailure](QFuture<void> f) {
                                          try {
                                              f.waitForFinished();
                                          } catch (const std::exception &e) {
                                              logFailure(platform::errorText(e));
                                          }
                                      });
    } catch (const std::exception &e) {
        logFailure(platform::errorText(e));
        return readyVoid();
    }
}

void TaskSchedulerService::showUpcoming(const Task &task)
{
    const QString title = text(QStringLiteral("upcoming_task"));
    const QString body = text(QStringLiteral("upcoming_task_body")).arg(task.title());
    showNotification(baseNotificationId(task.id()) + 1, title, body, task.id());
}

QFuture<void> TaskSchedulerService::showDue(const Task &task)
{
    const QString title = text(QStringLiteral("task_starting_now"));
    return showNotification(baseNotificationId(task.id()), title, task.title(), task.id());
}

void TaskSchedulerService::showConflict(const Task &task)
{
    const QString title = text(QStringLiteral("task_time_reached"));
    const QString body = text(QStringLiteral("task_time_reached_body")).arg(task.title());
    showNotification(baseNotificationId(task.id()), title, body, task.id());
}

void TaskSchedulerService::emitDueAfter(QFuture<void> shown, const Task &task)
{
    platform::whenFinished(shown, context_.get(), [this, task, account = account_](QFuture<void>) {
        if (account == account_ && !signedOut_)
            due_.add(task);
    });
}

void TaskSchedulerService::triggerTaskDue(const Task &task, bool busyUI, bool anyActive)
{
    debugLog(QStringLiteral("Task due: ") + task.title());
    if (!busyUI && !anyActive) {
        due_.add(task);
        return;
    }
    emitDueAfter(showDue(task), task);
}

void TaskSchedulerService::checkScheduledTasks()
{
    if (signedOut_)
        return;
    // Instants are compared in ms since 1970; the local zone is read once for the pass.
    const QDateTime now = platform::Clock::now();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const QDate today = now.toLocalTime().date();
    const int weekday = today.dayOfWeek();
    const PassZone zone(today);
    pruneMarks(today);
    const QList<Task> tasks = container_.read(taskListProvider);
    for (const Task &task : tasks) {
        if (task.isCompleted() || task.isAbandoned() || task.isGenerating())
            continue;
        const QDateTime &start = task.scheduledStart();
        if (!start.isValid())
            continue;
        qint64 plannedMs = 0;
        QDate day;
        if (task.repeatDays().isEmpty()) {
            if (start.timeSpec() == Qt::LocalTime) {
                day = start.date();
                const auto ms = zone.epochMs(day, start.time());
                if (!ms)
                    continue; // days away from now: in no window
                plannedMs = *ms;
            } else {
                plannedMs = start.toMSecsSinceEpoch();
                day = start.toLocalTime().date();
            }
        } else {
            // Today at the hour and minute of its start, on one of its days.
            if (!task.repeatDays().contains(weekday))
                continue;
            const QTime at = start.timeSpec() == Qt::LocalTime ? start.time() : start.toLocalTime().time();
            day = today;
            plannedMs = *zone.epochMs(today, QTime(at.hour(), at.minute(), 0));
        }
        const qint64 d = (nowMs - plannedMs) / 1000; // cut towards zero
        if (d < kUpcomingFrom || d > kDueTo)
            continue;

        // The flags are read for each task: a listener of an earlier event may have changed them.
        const std::optional<QString> active = container_.read(activeTaskIdProvider);
        const bool busyUI = container_.read(isBusyUIProvider);
        const bool isActiveTask = active && *active == task.id();

        if (d <= kUpcomingTo) {
            if (isActiveTask)
                continue;
            const bool busy = busyUI || active.has_value();
            // In front and free, the user needs no warning; look again on the next pass.
            if (hasMark(task.id(), Kind::Upcoming, day) || (isForeground() && !busy))
                continue;
            setMark(task.id(), Kind::Upcoming, day);
            showUpcoming(task);
            upcoming_.add(task);
        } else {
            if (hasMark(task.id(), Kind::Due, day))
                continue;
            setMark(task.id(), Kind::Due, day);
            if (isActiveTask)
                continue;
            if (!isForeground())
                emitDueAfter(showDue(task), task);
            else if (!active)
                triggerTaskDue(task, busyUI, false);
            else
                showConflict(task);
        }
    }
}

const platform::Provider<std::shared_ptr<TaskSchedulerService>> taskSchedulerServiceProvider{
    "taskSchedulerServiceProvider", [](platform::Ref &ref) {
        auto service = std::make_shared<TaskSchedulerService>(ref.container());
        std::weak_ptr<TaskSchedulerService> weak = service;
        ref.onDispose([weak] {
            if (auto s = weak.lock())
                s->dispose();
        });
        return service;
    }};

} // namespace vorlo
