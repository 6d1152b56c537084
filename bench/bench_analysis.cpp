// The analysis tab as a user waits for it, with 10,000 completed records (100 a day over the
// last 100 days, so today's timeline alone holds 100): opening the tab up to its first frame
// (figures, streak, calendar and today's timeline), typing a search that finds 1,111 of them up
// to the results' frame, and opening the completed list sheet (all 10,000) up to its frame.
// The baseline is a bare QListView in a window of the same size showing the same records as
// one line of text each (time, title, minutes), rebuilt from the task list for each step: all
// records, the records the search keeps, all records again.
// Goal: opening the tab under 100 ms of UI time.

#include "app/data/providers/task_list_provider.h"
#include "app/data/services/storage_service.h"
#include "app/ui/screens/analysis/analysis_screen.h"
#include "app/ui/screens/analysis/stat_card.h"
#include "bench/paired.h"
#include "platform/base/debug_log.h"
#include "support/screen_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

using namespace vorlo;
using namespace std::chrono_literals;

namespace {

QList<Task> records(int n, const QDateTime &now)
{
    QList<Task> tasks;
    tasks.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QDateTime done = QDateTime(now.date().addDays(-(i / 100)), QTime(0, 0)).addSecs(60 + (i % 100) * 60);
        tasks.append(
            Task(QStringLiteral("r%1").arg(i), QStringLiteral("Task number %1").arg(i), 25min, done.addSecs(-1500),
                 {SubTask(QStringLiteral("r%1-s").arg(i), QStringLiteral("Step"), 25min)},
                 {.isCompleted = true,
                  .completedAt = done,
                  .actualDuration = 24min,
                  .journalNote = i % 3 == 0 ? std::optional<QString>(QStringLiteral("Went well")) : std::nullopt}));
    }
    return tasks;
}

QStringList rowsOf(const QList<Task> &tasks, const QString &query)
{
    QStringList rows;
    const QString q = query.toLower();
    for (const Task &t : tasks)
        if (q.isEmpty() || t.title().toLower().contains(q)
            || (t.journalNote() && t.journalNote()->toLower().contains(q)))
            rows << t.completedAt()->toString(QStringLiteral("MMM d, HH:mm")) + QStringLiteral("  ") + t.title()
                    + QStringLiteral("  24 min");
    return rows;
}

void frame(QWidget *window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    window->repaint();
}

struct Steps {
    double open = 0, search = 0, sheet = 0;
};

Steps runVorlo(const QList<Task> &tasks)
{
    Steps s;
    testing::ScreenFixture f;
    f.storage()->saveTasks(tasks).waitForFinished();
    f.container().invalidate(taskListProvider);
    f.container().read(taskListProvider); // loaded before the tab opens, as at start-up
    AnalysisScreen *screen = nullptr;
    s.open = bench::timeMs([&] {
        screen = new AnalysisScreen(f.container());
        f.navigator()->setRoot(screen);
        frame(f.window());
    });
    s.search = bench::timeMs([&] {
        screen->enterSearch();
        screen->searchField()->setText(QStringLiteral("number 1"));
        frame(f.window());
    });
    screen->leaveSearch();
    frame(f.window());
    s.sheet = bench::timeMs([&] {
        screen->completedCard()->click();
        frame(f.window());
    });
    return s;
}

Steps runBare(const QList<Task> &tasks)
{
    Steps s;
    QWidget window;
    window.resize(390, 844);
    auto *layout = new QVBoxLayout(&window);
    auto *view = new QListView(&window);
    auto *model = new QStringListModel(&window);
    view->setUniformItemSizes(true); // the bare list at its fastest
    view->setModel(model);
    layout->addWidget(view);
    window.show();
    frame(&window);
    s.open = bench::timeMs([&] {
        model->setStringList(rowsOf(tasks, {}));
        frame(&window);
    });
    s.search = bench::timeMs([&] {
        model->setStringList(rowsOf(tasks, QStringLiteral("number 1")));
        frame(&window);
    });
    s.sheet = bench::timeMs([&] {
        model->setStringList(rowsOf(tasks, {}));
        frame(&window);
    });
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    platform::DebugLog::setEnabled(false);
    platform::Navigator::setAnimationsEnabled(false);
    const QList<Task> tasks = records(10000, testing::ScreenFixture::defaultNow());
    std::printf(
        "vorlo: the analysis tab (figures, streak, calendar, today's 100-record timeline; search; the list sheet)\n"
        "baseline: a bare QListView of the same records as one line of text each, rebuilt for each step\n");
    const auto open = bench::paired(
        7, [&] { return runVorlo(tasks).open; }, [&] { return runBare(tasks).open; });
    bench::print("open the analysis tab, 10,000 records, to its frame (goal < 100 ms)", open);
    const auto search = bench::paired(
        7, [&] { return runVorlo(tasks).search; }, [&] { return runBare(tasks).search; });
    bench::print("search 10,000 records (1,111 found), to the results' frame", search);
    const auto sheet = bench::paired(
        7, [&] { return runVorlo(tasks).sheet; }, [&] { return runBare(tasks).sheet; });
    bench::print("open the list sheet of 10,000 records, to its frame", sheet);
    return 0;
}
