// One task change with 10,000 stored tasks: the time the UI thread spends on it (the change,
// the store's snapshot and the home widget's update), against the bare change of the list in
// memory. Goal: under 5 ms. The write behind it is waited for outside the timing.

#include "app/data/providers/task_list_provider.h"
#include "app/data/services/storage_service.h"
#include "bench/bench_tasks.h"
#include "bench/paired.h"
#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace vorlo;
using platform::PreferencesStore;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::DebugLog::setEnabled(false);
    // One task change at 10,000 tasks: what the UI thread spends on it.
    {
        QTemporaryDir changeDir;
        qputenv("VORLO_GROUP_DIR", changeDir.filePath(QStringLiteral("groups")).toUtf8());
        auto store = std::shared_ptr<PreferencesStore>(PreferencesStore::open(changeDir.filePath(QStringLiteral("prefs.sqlite"))));
        auto service = std::make_shared<StorageService>(store);
        service->init().waitForFinished();
        service->saveTasks(bench::makeTasks(10000)).waitForFinished();
        TaskListNotifier list(service, std::make_shared<HomeWidgetService>());
        QList<Task> plain = list.state();
        int i = 0;
        const auto change = bench::paired(
            30,
            [&] {
                const Task changed = list.state().at(5000).copyWith({.title = QStringLiteral("Renamed %1").arg(++i)});
                const double ms = bench::timeMs([&] { list.updateTask(changed); });
                store->waitForWrites(); // untimed: the write behind it
                return ms;
            },
            [&] {
                const Task changed = plain.at(5000).copyWith({.title = QStringLiteral("Renamed %1").arg(++i)});
                return bench::timeMs([&] {
                    QList<Task> next;
                    next.reserve(plain.size());
                    for (const Task &t : plain)
                        next.append(t.id() == changed.id() ? changed : t);
                    plain = std::move(next);
                });
            });
        bench::print("task change at 10,000 tasks, UI thread (goal < 5 ms)", change);
    }
    return 0;
}
