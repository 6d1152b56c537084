#include "app/data/services/task_scheduler_service.h"

#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/notification_service.h"
#include "platform/app_lifecycle.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/future_watch.h"

#include <QPromise>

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

const QString q = QStringLiteral("\"");

// Today's wall-clock time as an instant. A time the local zone skips (the spring-forward hour)
// reads as the same clock time after the jump, as stored instants do: 02:30 becomes 03:30.
QDateTime localAt(const QDate &day, const QTime &at)
{
    const QDateTime t(day, at);
    if (t.isValid())
        return t;
    return day.startOfDay().addMSecs(QTime(0, 0).msecsTo(at));
}

} // namespace

TaskSchedulerService::TaskSchedulerService(platform::ProviderContainer &container, platform::LocalNotifications *notifications)
    : container_(container), notifications_(notifications ? notifications : &platform::LocalNotifications::instance()),
      context_(std::make_unique<QObject>())
{
}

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
    return platform::whenFinished(notifications_->initialize(taskNotificationSettings(), onTap), context_.get(), [this](QFuture<bool>) {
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
    constexpr quint32 kFirst = 101; // 100 is the daily-summary reminder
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

bool TaskSchedulerService::isZh() const { return container_.read(localeProvider) == QLatin1String("zh"); }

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

QFuture<void> TaskSchedulerService::showNotification(int id, const QString &title, const QString &body, const QString &payload)
{
    auto logFailure = [](const QString &error) { debugLog(QStringLiteral("Failed to show notification: ") + error); };
    try {
        return platform::whenFinished(notifications_->show(id, title, body, taskNotificationDetails(), payload),
                                      context_.get(), [logFailure](QFuture<void> f) {
                try {
                    f.waitForFinished();
                } catch (const std::exception &e) {
                    logFailure(QString::fromUtf8(e.what()));
                }
            });
    } catch (const std::exception &e) {
        logFailure(QString::fromUtf8(e.what()));
        return readyVoid();
    }
}

void TaskSchedulerService::showUpcoming(const Task &task)
{
    const bool zh = isZh();
    const QString title = zh ? QStringLiteral("即将开始的任务") : QStringLiteral("Upcoming Task");
    const QString body = zh ? QStringLiteral("任务 ") + q + task.title() + q + QStringLiteral(" 将在3分钟后开始")
                            : q + task.title() + q + QStringLiteral(" starts in 3 minutes");
    showNotification(baseNotificationId(task.id()) + 1, title, body, task.id());
}

QFuture<void> TaskSchedulerService::showDue(const Task &task)
{
    const QString title = isZh() ? QStringLiteral("🚀 任务开始时间到！") : QStringLiteral("🚀 Task Starting Now!");
    return showNotification(baseNotificationId(task.id()), title, task.title(), task.id());
}

void TaskSchedulerService::showConflict(const Task &task)
{
    const bool zh = isZh();
    const QString title = zh ? QStringLiteral("任务时间已到") : QStringLiteral("Task Time Reached");
    const QString body = zh ? QStringLiteral("您正在进行其他事项。是否切换到 ") + q + task.title() + q + QStringLiteral("?")
                            : QStringLiteral("You are busy. Switch to ") + q + task.title() + q + QStringLiteral("?");
    showNotification(baseNotificationId(task.id()), title, body, task.id());
}

void TaskSchedulerService::emitDueAfter(QFuture<void> shown, const Task &task)
{
    platform::whenFinished(shown, context_.get(), [this, task](QFuture<void>) { due_.add(task); });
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
    const QDateTime now = platform::Clock::now();
    pruneMarks(now.toLocalTime().date());
    const QList<Task> tasks = container_.read(taskListProvider);
    for (const Task &task : tasks) {
        if (task.isCompleted() || task.isAbandoned() || task.isGenerating())
            continue;
        const std::optional<QDateTime> planned = plannedInstant(task, now);
        if (!planned || !planned->isValid())
            continue;
        const qint64 d = planned->msecsTo(now) / 1000; // cut towards zero
        const QDate day = planned->toLocalTime().date();

        // The flags are read for each task: a listener of an earlier event may have changed them.
        const std::optional<QString> active = container_.read(activeTaskIdProvider);
        const bool busyUI = container_.read(isBusyUIProvider);
        const bool isActiveTask = active && *active == task.id();

        if (d >= kUpcomingFrom && d <= kUpcomingTo) {
            if (isActiveTask)
                continue;
            const bool busy = busyUI || active.has_value();
            // In front and free, the user needs no warning; look again on the next pass.
            if (hasMark(task.id(), Kind::upcoming, day) || (isForeground() && !busy))
                continue;
            setMark(task.id(), Kind::upcoming, day);
            showUpcoming(task);
            upcoming_.add(task);
        } else if (d > kUpcomingTo && d <= kDueTo) {
            if (hasMark(task.id(), Kind::due, day))
                continue;
            setMark(task.id(), Kind::due, day);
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
