// One pass of the task scheduler over 10,000 stored tasks (a year of one-off tasks and some
// repeating ones), against the bare loop that compares 10,000 instants already held in ms
// since 1970 with the two windows. The goal is a pass under 0.5 ms.

#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/task_scheduler_service.h"
#include "bench/bench_tasks.h"
#include "bench/paired.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"

#include <QCoreApplication>
#include <QDBusConnection>

using namespace vorlo;
using namespace std::chrono_literals;

namespace {

// Lets main put a ready-made list into the notifier's state through setState, so the tasks need
// not be written to storage and read back.
class FixedTaskList : public TaskListNotifier {
public:
    FixedTaskList() : TaskListNotifier(std::make_shared<StorageService>(), nullptr) {}
    void set(QList<Task> tasks) { setState(std::move(tasks)); }
};

// Answers each show() with an already finished future, so no notification work is timed and a
// caller waiting on it goes straight on.
class SilentNotifications : public platform::LocalNotifications {
public:
    // No D-Bus connection is registered under this name here, so the base class gets a
    // disconnected one.
    SilentNotifications() : LocalNotifications(QDBusConnection(QStringLiteral("none"))) {}
    QFuture<void> show(int, const QString &, const QString &, const platform::NotificationDetails &,
                       const std::optional<QString> &) override
    {
        return QtFuture::makeReadyFuture();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::DebugLog::setEnabled(false);
    const int n = 10000;
    const QDateTime first(QDate(2026, 1, 5), QTime(8, 0));
    QList<Task> tasks;
    std::vector<qint64> epochMs;
    for (int i = 0; i < n; ++i) {
        // Steps of 52 min 17 s move through the hours of the day: task 1 starts at 08:52:17, task
        // 9,999 some 363 days after the first.
        const QDateTime start = first.addSecs(qint64(i) * 3137); // about a year, all hours
        Task::Options o{.createdAt = first};
        // Every tenth task repeats: 1,000 of the 10,000.
        if (i % 10 == 0)
            o.repeatDays = {1, 3, 5};
        tasks.append(
            Task(QStringLiteral("t%1").arg(i), QStringLiteral("Task %1").arg(i), 25min, start, {}, std::move(o)));
        // Converted here, outside the timing, so the bare loop pays only for comparing integers.
        epochMs.push_back(start.toMSecsSinceEpoch());
    }
    auto list = std::make_shared<FixedTaskList>();
    // Filled before the container exists, so the provider's first read already finds all the
    // tasks.
    list->set(tasks);
    platform::ProviderContainer container(
        std::vector<platform::Override>{taskListProvider.overrideWith([list](platform::Ref &) { return list; }),
                                        localeProvider.overrideWith([](platform::Ref &) {
                                            return std::make_shared<LocaleNotifier>(nullptr, QLocale(QLocale::English));
                                        })});
    // The scheduler is given a pointer to this, so it is declared first and destroyed after it.
    SilentNotifications notifications;
    TaskSchedulerService scheduler(container, &notifications);
    platform::FakeClock clock(QDateTime(QDate(2026, 6, 17), QTime(13, 37, 12))); // a Wednesday

    // Volatile, so the compiler cannot drop the bare loop as having no effect.
    volatile qint64 hits = 0;
    const auto p = bench::paired(
        200, [&] { return bench::timeMs([&] { scheduler.checkScheduledTasks(); }); },
        [&] {
            return bench::timeMs(
                [&] { hits = hits + bench::startsInDueWindows(epochMs, platform::Clock::now().toMSecsSinceEpoch()); });
        });
    bench::print("scheduler pass, 10,000 tasks (goal < 0.5 ms)", p);
    return 0;
}
