// The task list as a user feels it, at 100, 1,000, 10,000, 30,000 and 100,000 stored tasks: the
// first frame of the list, one wheel step, scrolling page by page to the very end, switching
// Today -> Planning -> Today, and task changes after reaching the end. Every step is timed up
// to its frame drawn. The baseline is a bare QListView (uniform item sizes) in a window of the
// same size over a model of the same listed tasks that formats a row as one line of text
// (start time, title, length, steps) when the view asks for it, doing the same steps: the same
// wheel event, the same page scrolls, the same listing for each mode (a model reset), one row's
// task changed (the median of seven changes in a row on either side), the last listed task
// deleted (seven in a row; the baseline's model removes its row). A long list's rest is
// waited for, untimed, after Vorlo's first frame. The scroll gives up after three minutes;
// per row scrolled is over the rows actually scrolled past, in wall time and in the CPU time of
// all the process's threads (on a shared machine the wall clock also counts the turns other
// programs took), with the CPU time of a page over the first and the last 50 pages.
// Goals: the scroll's cost per row the same at every size (the last pages as cheap as the
// first); filtering <= 2x the bare list; a task change or deletion after scrolling to the end
// < 5 ms.

#include "app/data/providers/task_list_provider.h"
#include "app/data/services/storage_service.h"
#include "app/ui/screens/home/home_screen.h"
#include "bench/paired.h"
#include "platform/base/debug_log.h"
#include "support/screen_fixture.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace vorlo;
using namespace std::chrono_literals;

namespace {

// Even rows today (listed in both modes), odd rows on the following days (planning only).
QList<Task> listTasks(int n, const QDateTime &now)
{
    QList<Task> tasks;
    tasks.reserve(n);
    const QDateTime today(now.date(), QTime(0, 0));
    for (int i = 0; i < n; ++i) {
        QList<SubTask> steps;
        for (int s = 0; s < 5; ++s)
            steps.append(SubTask(QStringLiteral("%1-s%2").arg(i).arg(s), QStringLiteral("Step %1").arg(s), 300s));
        const QDateTime start = i % 2 == 0 ? today.addSecs(qint64(i) * 86400 / n)
                                           : today.addDays(1 + i % 30).addSecs(qint64(i % 1440) * 60);
        tasks.append(Task(QStringLiteral("task-%1").arg(i), QStringLiteral("Task number %1").arg(i), 25min, start,
                          steps, Task::Options{.createdAt = today}));
    }
    return tasks;
}

// One line of text for a listed task (start time, title, length, steps), made when the view
// asks for it, as a Qt developer's model for a long list would.
QString rowText(const Task &t)
{
    return t.scheduledStart().toLocalTime().toString(QStringLiteral("HH:mm")) + QStringLiteral("  ") + t.title()
        + QStringLiteral("  25 min  %1 steps").arg(t.subTasks().size());
}

class BareTaskModel : public QAbstractListModel {
public:
    void setTasks(QList<Task> tasks)
    {
        beginResetModel();
        tasks_ = std::move(tasks);
        endResetModel();
    }
    void setTask(int row, const Task &task)
    {
        tasks_[row] = task;
        emit dataChanged(index(row), index(row), {Qt::DisplayRole});
    }
    void removeTask(int row)
    {
        beginRemoveRows({}, row, row);
        tasks_.removeAt(row);
        endRemoveRows();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(tasks_.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return rowText(tasks_.at(index.row()));
    }

private:
    QList<Task> tasks_;
};

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Posted work done, then the window drawn.
void frame(QWidget *window)
{
    settle();
    window->repaint();
}

void wheel(QWidget *viewport)
{
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &e);
}

struct Steps {
    double show = 0, wheel = 0, toEnd = 0, filter = 0, change = 0, deletion = 0;
    double toEndCpu = 0;         // the CPU time of every thread of the process over the scroll
    std::vector<double> pageCpu; // each page's, to its frame
    bool reachedEnd = false;
    double scrolled = 0; // how much of the list was scrolled past, 0 .. 1
    int pages() const { return int(pageCpu.size()); }
    // The mean CPU time of a page over the first (or last) k pages.
    double edgePagesCpu(bool last, std::size_t k = 50) const
    {
        k = std::min(k, pageCpu.size());
        if (k == 0)
            return 0;
        const auto from = last ? pageCpu.end() - long(k) : pageCpu.begin();
        return std::accumulate(from, from + long(k), 0.0) / double(k);
    }
};

constexpr double kGiveUpMs = 180000;
constexpr int kChanges = 7; // task changes after reaching the end, the median taken

// Page by page to the end; a list that grows as it scrolls is followed until it stops growing.
template <class Frame>
void scrollToEnd(QScrollBar *bar, Steps &s, Frame &&draw)
{
    const double cpu = bench::processCpuMs();
    s.toEnd = bench::timeMs([&] {
        QElapsedTimer t;
        t.start();
        while (double(t.elapsed()) < kGiveUpMs) {
            if (bar->value() >= bar->maximum()) {
                draw();
                if (bar->value() >= bar->maximum()) {
                    s.reachedEnd = true;
                    break;
                }
            }
            const double before = bench::processCpuMs();
            bar->setValue(bar->value() + bar->pageStep());
            draw();
            s.pageCpu.push_back(bench::processCpuMs() - before);
        }
    });
    s.toEndCpu = bench::processCpuMs() - cpu;
    s.scrolled = s.reachedEnd ? 1.0 : double(bar->value()) / std::max(1, bar->maximum());
}

Steps runVorlo(int n)
{
    Steps s;
    testing::ScreenFixture f;
    const QList<Task> tasks = listTasks(n, testing::ScreenFixture::defaultNow());
    f.storage()->saveTasks(tasks).waitForFinished();
    HomeScreen *home = nullptr;
    s.show = bench::timeMs([&] {
        home = new HomeScreen(f.container());
        f.navigator()->setRoot(home);
        frame(f.window());
    });
    // A long list comes by continuation, the first of today's tasks first: the rest is waited for
    // (untimed), so that the steps below go over all of it.
    const auto list = f.container().notifier(taskListProvider);
    while (list->isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    frame(f.window());
    QScrollBar *bar = home->list()->verticalScrollBar();
    s.wheel = bench::timeMs([&] {
        wheel(home->list()->viewport());
        frame(f.window());
    });
    scrollToEnd(bar, s, [&] { frame(f.window()); });
    const QList<Task> listed = HomeScreen::tasksListed(f.container().read(taskListProvider), false,
                                                       testing::ScreenFixture::defaultNow());
    const Task &last = listed.last();
    // The median of a few changes in a row (each a new title), so that one slow frame on a
    // shared machine does not stand for the step.
    std::vector<double> changes;
    for (int i = 0; i < kChanges; ++i) {
        changes.push_back(bench::timeMs([&] {
            f.container()
                .notifier(taskListProvider)
                ->updateTask(last.copyWith({.title = QStringLiteral("Renamed %1").arg(i)}));
            frame(f.window());
        }));
        f.storage()->store()->waitForWrites(); // untimed: the write behind it
    }
    s.change = bench::median(changes);
    // The last listed task deleted, seven times: the one before it is shown at the end then.
    std::vector<double> deletions;
    for (int i = 0; i < kChanges; ++i) {
        const QString id = HomeScreen::tasksListed(f.container().read(taskListProvider), false,
                                                   testing::ScreenFixture::defaultNow())
                               .last()
                               .id();
        deletions.push_back(bench::timeMs([&] {
            f.container().notifier(taskListProvider)->removeTask(id);
            frame(f.window());
        }));
        f.storage()->store()->waitForWrites(); // untimed: the write behind it
    }
    s.deletion = bench::median(deletions);
    s.filter = bench::timeMs([&] {
        home->setPlanningMode(true);
        frame(f.window());
        home->setPlanningMode(false);
        frame(f.window());
    });
    f.storage()->store()->waitForWrites();
    return s;
}

Steps runBare(int n)
{
    Steps s;
    const QDateTime now = testing::ScreenFixture::defaultNow();
    const QList<Task> tasks = listTasks(n, now);
    QWidget window;
    window.resize(390, 844);
    auto *layout = new QVBoxLayout(&window);
    QListView *view = nullptr;
    BareTaskModel model;
    window.show();
    settle();
    s.show = bench::timeMs([&] {
        model.setTasks(HomeScreen::tasksListed(tasks, false, now));
        view = new QListView(&window);
        view->setUniformItemSizes(true);
        view->setModel(&model);
        layout->addWidget(view);
        frame(&window);
    });
    s.wheel = bench::timeMs([&] {
        wheel(view->viewport());
        frame(&window);
    });
    scrollToEnd(view->verticalScrollBar(), s, [&] { frame(&window); });
    const int lastRow = model.rowCount() - 1;
    const Task last = HomeScreen::tasksListed(tasks, false, now).last();
    std::vector<double> changes;
    changes.reserve(kChanges);
    for (int i = 0; i < kChanges; ++i)
        changes.push_back(bench::timeMs([&] {
            model.setTask(lastRow, last.copyWith({.title = QStringLiteral("Renamed %1").arg(i)}));
            frame(&window);
        }));
    s.change = bench::median(changes);
    std::vector<double> deletions;
    deletions.reserve(kChanges);
    for (int i = 0; i < kChanges; ++i)
        deletions.push_back(bench::timeMs([&] {
            model.removeTask(model.rowCount() - 1);
            frame(&window);
        }));
    s.deletion = bench::median(deletions);
    s.filter = bench::timeMs([&] {
        model.setTasks(HomeScreen::tasksListed(tasks, true, now));
        frame(&window);
        model.setTasks(HomeScreen::tasksListed(tasks, false, now));
        frame(&window);
    });
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::DebugLog::setEnabled(false);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {100, 1000, 10000, 30000, 100000};
    for (const int n : sizes) {
        const int rounds = n >= 10000 ? 1 : 3;
        std::vector<Steps> ours, bare;
        if (n < 100000)
            runVorlo(n); // warm-up (the largest warms itself: a minute more is not worth it)
        for (int r = 0; r < rounds; ++r) {
            ours.push_back(runVorlo(n));
            bare.push_back(runBare(n));
        }
        auto pick = [&](double Steps::*field) {
            std::vector<double> a, b, q;
            for (int r = 0; r < rounds; ++r) {
                a.push_back(ours[r].*field);
                b.push_back(bare[r].*field);
                q.push_back(b.back() > 0 ? a.back() / b.back() : 0);
            }
            return bench::Paired{bench::median(a), bench::median(b), bench::median(q)};
        };
        const QByteArray at = " at " + QByteArray::number(n);
        bench::print(("list shown, first frame" + at).constData(), pick(&Steps::show));
        bench::print(("one wheel step" + at).constData(), pick(&Steps::wheel));
        bench::print(("scroll to the end, page by page" + at).constData(), pick(&Steps::toEnd));
        const Steps &o = ours.back();
        const Steps &b = bare.back();
        const int listed = (n + 1) / 2;
        // Per row actually scrolled past: a run that gave up is divided by what it reached.
        const double ourRows = std::max(1.0, listed * o.scrolled);
        const double bareRows = std::max(1.0, listed * b.scrolled);
        std::printf("%-58s vorlo %6d pages, %7.0f of %d rows%s   baseline %6d pages, %7.0f rows%s\n", "  scrolled past",
                    o.pages(), ourRows, listed, o.reachedEnd ? "" : " (gave up)", b.pages(), bareRows,
                    b.reachedEnd ? "" : " (gave up)");
        const auto line = [&at](const char *what, double a, double z) {
            bench::print((what + at).constData(), {a, z, z > 0 ? a / z : 0});
        };
        line("  per row scrolled past, wall", o.toEnd / ourRows, b.toEnd / bareRows);
        line("  per row scrolled past, CPU (goal: the same at every size)", o.toEndCpu / ourRows,
             b.toEndCpu / bareRows);
        line("  a page's CPU, first 50 pages", o.edgePagesCpu(false), b.edgePagesCpu(false));
        line("  a page's CPU, last 50 pages", o.edgePagesCpu(true), b.edgePagesCpu(true));
        bench::print(("filter Today -> Planning -> Today (goal <= 2x)" + at).constData(), pick(&Steps::filter));
        bench::print(("task change after the end (goal < 5 ms)" + at).constData(), pick(&Steps::change));
        bench::print(("task deleted after the end (goal < 5 ms)" + at).constData(), pick(&Steps::deletion));
    }
    return 0;
}
