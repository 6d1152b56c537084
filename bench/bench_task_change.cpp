// One task change as the user feels it: the task list screen is shown and listens, a task is
// renamed, and the time runs until the window's next frame is drawn: the change, the store's
// snapshot, the home widget's update and the screen's refresh, at 100, 1,000, 10,000 and
// 100,000 tasks. The baseline renames the same task in place in a plain list in memory, sets
// the row's text in a bare QListView (uniform item sizes) of the same rows and draws its
// window. Then a task on the screen deleted, at the same sizes, against the baseline's row
// removed from its list and from its QListView's model (removeRows), to its frame. Then the
// store alone at 100,000 tasks (no screen): the UI thread's time for one change, for one
// change made while the write of the change before is still being made (the writer holds a
// snapshot of the list; the baseline's list is shared with a copy likewise) and for one
// deletion, against the bare change (or removal) in place of the list in memory. Elsewhere
// the writes behind the changes are waited for outside the timings. Between the two, at each
// size, the changes a user makes most, against the baseline's one row of its model inserted,
// moved, removed or set: a task added today at the top of the list and one added for another
// day, a task finished, one moved to another day and one to another time of the day, and a
// task whose steps were being written getting them.
// Goals: under 5 ms at 100,000 tasks, with the screen and without.

#include "app/data/providers/task_list_provider.h"
#include "app/data/services/storage_service.h"
#include "app/ui/screens/home/home_screen.h"
#include "app/ui/screens/home/slidable_task_card.h"
#include "bench/bench_tasks.h"
#include "bench/paired.h"
#include "platform/base/debug_log.h"
#include "support/screen_fixture.h"

#include <QApplication>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using namespace vorlo;
using platform::PreferencesStore;

namespace {

// n tasks, all listed today, so that the renamed one shows on the screen.
QList<Task> todayTasks(int n)
{
    QList<Task> tasks = bench::makeTasks(n);
    const QDateTime day(testing::ScreenFixture::defaultNow().date(), QTime(0, 0));
    for (qsizetype i = 0; i < tasks.size(); ++i)
        tasks[i] = tasks[i].copyWith({.isCompleted = false, .scheduledStart = day.addSecs(60 + i * 86000 / n)});
    return tasks;
}

void frame(QWidget *window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    window->repaint();
}

// What a Qt developer writes for one changed record: replaced where it is.
void replace(QList<Task> &list, qsizetype row, const Task &changed) { list[row] = changed; }

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::DebugLog::setEnabled(false);

    for (const int n : {100, 1000, 10000, 100000}) {
        testing::ScreenFixture f;
        f.storage()->saveTasks(todayTasks(n)).waitForFinished();
        auto *home = new HomeScreen(f.container());
        f.setRoot(home);
        auto list = f.container().notifier(taskListProvider);
        // A long list comes by continuation: the changes below are made on all of it.
        while (list->isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        frame(f.window());
        const int target =
            int(HomeScreen::tasksListed(list->state(), false, testing::ScreenFixture::defaultNow()).size()) > 2 ? 1 : 0;
        const QString targetId =
            HomeScreen::tasksListed(list->state(), false, testing::ScreenFixture::defaultNow()).at(target).id();

        QList<Task> plain = list->state();
        plain.detach(); // the baseline's own list
        qsizetype plainRow = 0;
        while (plain.at(plainRow).id() != targetId)
            ++plainRow;
        QWidget bare;
        bare.resize(390, 844);
        auto *layout = new QVBoxLayout(&bare);
        auto *view = new QListView(&bare);
        view->setUniformItemSizes(true);
        QStringListModel model;
        QStringList rows;
        for (const Task &t : HomeScreen::tasksListed(plain, false, testing::ScreenFixture::defaultNow()))
            rows << t.title();
        model.setStringList(rows);
        view->setModel(&model);
        layout->addWidget(view);
        bare.show();
        frame(&bare);

        int i = 0;
        const int rounds = n >= 100000 ? 9 : (n >= 10000 ? 15 : 30);
        // Vorlo's side of a step: the change made, timed to its frame; the write behind it untimed.
        const auto onScreen = [&](const std::function<void()> &act) {
            const double ms = bench::timeMs([&] {
                act();
                frame(f.window());
            });
            f.storage()->store()->waitForWrites();
            // What the write posts back is Vorlo's: done here, untimed, not in the baseline's turn.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            return ms;
        };
        const auto print = [n](const char *what, const bench::Paired &p) {
            const QByteArray label = QByteArray(what) + ", list screen shown, to its frame at " + QByteArray::number(n)
                + (n == 100000 ? " (goal < 5 ms)" : "");
            bench::print(label.constData(), p);
        };
        const auto change = bench::paired(
            rounds,
            [&] {
                Task changed = list->state().at(0);
                for (const Task &t : list->state())
                    if (t.id() == targetId)
                        changed = t.copyWith({.title = QStringLiteral("Renamed %1").arg(++i)});
                return onScreen([&] { list->updateTask(changed); });
            },
            [&] {
                const Task changed = plain.at(plainRow).copyWith({.title = QStringLiteral("Renamed %1").arg(++i)});
                return bench::timeMs([&] {
                    replace(plain, plainRow, changed);
                    model.setData(model.index(target), changed.title());
                    frame(&bare);
                });
            });
        print("task change", change);

        // The task in the same row on the screen deleted, round by round: the next one moves up.
        const auto deletion = bench::paired(
            rounds,
            [&] {
                const QString id =
                    HomeScreen::tasksListed(list->state(), false, testing::ScreenFixture::defaultNow()).at(target).id();
                return onScreen([&] { list->removeTask(id); });
            },
            [&] {
                // Every task is listed in its stored order: the row on the screen is plainRow.
                return bench::timeMs([&] {
                    plain.removeAt(plainRow);
                    model.removeRows(target, 1);
                    frame(&bare);
                });
            });
        print("task deleted", deletion);

        // The changes a user makes most, each to its frame. The baseline keeps, beside its
        // list, the start and list row of each row its view shows, sorted as the screen sorts
        // (earliest first, then in list order), and inserts, moves or removes the one row in
        // its model, or sets its text.
        std::vector<std::pair<qint64, qsizetype>> shown;
        for (qsizetype r = 0; r < plain.size(); ++r)
            shown.emplace_back(plain.at(r).scheduledStart().toMSecsSinceEpoch(), r);
        std::sort(shown.begin(), shown.end());
        const auto placeOf = [&](qint64 at, qsizetype row) {
            return qsizetype(std::lower_bound(shown.begin(), shown.end(), std::pair(at, row)) - shown.begin());
        };
        const QDateTime day(testing::ScreenFixture::defaultNow().date(), QTime(0, 0));
        const auto newTask = [&](const QDateTime &start) {
            ++i;
            QList<SubTask> steps;
            for (int s = 0; s < 5; ++s)
                steps.append(SubTask(QStringLiteral("added-%1-%2").arg(i).arg(s), QStringLiteral("Step %1").arg(s),
                                     std::chrono::seconds(300)));
            return Task(QStringLiteral("added-%1").arg(i), QStringLiteral("Added %1").arg(i), std::chrono::minutes(25),
                        start, steps);
        };
        // The task in the listed row the user taps, as the screen shows it.
        const auto tapped = [&] { return home->cards().at(target)->task(); };

        // Added today before every other task: it takes the first row and the rest move down.
        int earlier = 0;
        print("task added today at the top",
              bench::paired(
                  rounds,
                  [&] {
                      const Task t = newTask(day.addSecs(30 - ++earlier));
                      return onScreen([&] { list->addTask(t); });
                  },
                  [&] {
                      const Task t = newTask(day.addSecs(30 - earlier));
                      return bench::timeMs([&] {
                          plain.append(t);
                          const qsizetype row = placeOf(t.scheduledStart().toMSecsSinceEpoch(), plain.size() - 1);
                          shown.insert(shown.begin() + row, {t.scheduledStart().toMSecsSinceEpoch(), plain.size() - 1});
                          model.insertRows(int(row), 1);
                          model.setData(model.index(int(row)), t.title());
                          frame(&bare);
                      });
                  }));

        // Added for tomorrow: not listed today; the baseline's view is left as it is.
        print("task added for another day",
              bench::paired(
                  rounds,
                  [&] {
                      const Task t = newTask(day.addDays(1).addSecs(36000));
                      return onScreen([&] { list->addTask(t); });
                  },
                  [&] {
                      const Task t = newTask(day.addDays(1).addSecs(36000));
                      return bench::timeMs([&] {
                          plain.append(t);
                          frame(&bare);
                      });
                  }));

        // The tapped task changed so that it leaves today's list: the baseline's row is removed.
        const auto leaving = [&](const char *what, const std::function<Task(const Task &)> &change) {
            print(what,
                  bench::paired(
                      rounds,
                      [&] {
                          const Task changed = change(tapped());
                          return onScreen([&] { list->updateTask(changed); });
                      },
                      [&] {
                          const qsizetype row = shown.at(target).second;
                          const Task changed = change(plain.at(row));
                          return bench::timeMs([&] {
                              plain[row] = changed;
                              shown.erase(shown.begin() + target);
                              model.removeRows(target, 1);
                              frame(&bare);
                          });
                      }));
        };
        leaving("task finished", [](const Task &t) { return t.copyWith({.isCompleted = true}); });
        leaving("task moved to another day",
                [](const Task &t) { return t.copyWith({.scheduledStart = t.scheduledStart().addDays(1)}); });

        // Moved to noon of the same day: its card goes from the top to the middle of the list;
        // the baseline moves its row (moveRows).
        int later = 0;
        print("task moved to another time of the day",
              bench::paired(
                  rounds,
                  [&] {
                      const Task changed = tapped().copyWith({.scheduledStart = day.addSecs(43200 + ++later)});
                      return onScreen([&] { list->updateTask(changed); });
                  },
                  [&] {
                      const qsizetype row = shown.at(target).second;
                      const Task changed = plain.at(row).copyWith({.scheduledStart = day.addSecs(43200 + later)});
                      return bench::timeMs([&] {
                          plain[row] = changed;
                          shown.erase(shown.begin() + target);
                          const qsizetype to = placeOf(changed.scheduledStart().toMSecsSinceEpoch(), row);
                          shown.insert(shown.begin() + to, {changed.scheduledStart().toMSecsSinceEpoch(), row});
                          if (to != target)
                              model.moveRows({}, target, 1, {}, int(to > target ? to + 1 : to));
                          frame(&bare);
                      });
                  }));

        // A task whose steps are being written gets them: its placeholder becomes a card. Each
        // round first makes the tapped task a generating one (untimed); the baseline's row
        // shows a placeholder text, then the title.
        print("generating task ready",
              bench::paired(
                  rounds,
                  [&] {
                      const Task t = tapped();
                      list->updateTask(t.copyWith({.isGenerating = true, .subTasks = QList<SubTask>()}));
                      frame(f.window());
                      f.storage()->store()->waitForWrites();
                      return onScreen([&] { list->updateTask(t); });
                  },
                  [&] {
                      const qsizetype row = shown.at(target).second;
                      const Task t = plain.at(row);
                      plain[row] = t.copyWith({.isGenerating = true, .subTasks = QList<SubTask>()});
                      model.setData(model.index(target), QStringLiteral("…"));
                      frame(&bare);
                      return bench::timeMs([&] {
                          plain[row] = t;
                          model.setData(model.index(target), t.title());
                          frame(&bare);
                      });
                  }));
    }

    // The store alone at 100,000 tasks: what the UI thread spends on one change.
    {
        QTemporaryDir changeDir;
        qputenv("VORLO_GROUP_DIR", changeDir.filePath(QStringLiteral("groups")).toUtf8());
        auto store = std::shared_ptr<PreferencesStore>(
            PreferencesStore::open(changeDir.filePath(QStringLiteral("prefs.sqlite"))));
        auto service = std::make_shared<StorageService>(store);
        service->init().waitForFinished();
        service->saveTasks(bench::makeTasks(100000)).waitForFinished();
        TaskListNotifier list(service, std::make_shared<HomeWidgetService>());
        while (list.isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QList<Task> plain = list.state();
        plain.detach();
        int i = 0;
        const auto change = bench::paired(
            15,
            [&] {
                const Task changed = list.state().at(50000).copyWith({.title = QStringLiteral("Renamed %1").arg(++i)});
                const double ms = bench::timeMs([&] { list.updateTask(changed); });
                store->waitForWrites(); // untimed: the write behind it
                return ms;
            },
            [&] {
                const Task changed = plain.at(50000).copyWith({.title = QStringLiteral("Renamed %1").arg(++i)});
                return bench::timeMs([&] { replace(plain, 50000, changed); });
            });
        bench::print("task change at 100,000 tasks, UI thread, no screen (goal < 5 ms)", change);

        // Changes in a row without waiting for the writes: each finds the writer still holding
        // the list of the change before. The baseline's list is likewise shared with a copy
        // that a writer would hold (a QList copied, not detached), so its change in place
        // copies the list as Vorlo's does.
        const auto unwaited = bench::paired(
            15,
            [&] {
                const Task changed = list.state().at(50000).copyWith({.title = QStringLiteral("Renamed %1").arg(++i)});
                return bench::timeMs([&] { list.updateTask(changed); });
            },
            [&] {
                const Task changed = plain.at(50000).copyWith({.title = QStringLiteral("Renamed %1").arg(++i)});
                const QList<Task> writerSnapshot = plain;
                return bench::timeMs([&] { replace(plain, 50000, changed); });
            });
        store->waitForWrites();
        bench::print("task change while the last write is made, 100,000, no screen (goal < 5 ms)", unwaited);

        const auto deletion = bench::paired(
            15,
            [&] {
                const QString id = list.state().at(50000).id();
                const double ms = bench::timeMs([&] { list.removeTask(id); });
                store->waitForWrites(); // untimed: the write behind it
                return ms;
            },
            [&] { return bench::timeMs([&] { plain.removeAt(50000); }); });
        bench::print("task deleted at 100,000 tasks, UI thread, no screen (goal < 5 ms)", deletion);
    }
    return 0;
}
