// The analysis tab as a user waits for it, with 10,000 completed records (100 a day over the
// last 100 days, so today's timeline alone holds 100): opening the tab up to its first frame
// (figures, streak, calendar and today's timeline), typing a search that finds 1,111 of them up
// to the results' frame, and opening the completed list sheet (all 10,000) up to its frame.
// Then the list sheet of 3,000, 10,000 and 100,000 records scrolled page by page to its end,
// each page up to its frame: per row scrolled past, in wall time and in the CPU time of all the
// process's threads (on a shared machine the wall clock also counts the turns other programs
// took); a page's CPU time over the first 50 pages and over the last 50; and the resident
// memory the scroll added (the rows that went out of view given back).
// The baseline is a bare QListView in a window of the same size over a model of the same
// records that formats a row as one line of text (time, title, minutes) when the view asks for
// it, as a Qt developer's model for a long list would: all records, the records the search
// keeps (found by the same match), all records again. For the scroll, its rows are as tall
// and as far apart as the sheet's, in a view as tall as the sheet's, scrolled the same way.
// Goals: opening the tab under 100 ms of UI time; scrolling to the end linear in the rows
// scrolled past (the last pages as fast as the first), its memory bounded by the rows in view.

#include "app/data/providers/task_list_provider.h"
#include "app/data/services/storage_service.h"
#include "app/ui/screens/analysis/analysis_screen.h"
#include "app/ui/screens/analysis/stat_card.h"
#include "app/ui/screens/analysis/task_list_sheet.h"
#include "bench/paired.h"
#include "platform/base/debug_log.h"
#include "platform/kit/lazy_column.h"
#include "support/screen_fixture.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <numeric>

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

QList<Task> matching(const QList<Task> &tasks, const QString &query)
{
    QList<Task> found;
    const QString q = query.toLower();
    for (const Task &t : tasks)
        if (q.isEmpty() || t.title().toLower().contains(q)
            || (t.journalNote() && t.journalNote()->toLower().contains(q)))
            found.append(t);
    return found;
}

// One line of text per record, made when the view asks for it.
class RecordModel : public QAbstractListModel {
public:
    void setRecords(QList<Task> records, int rowHeight = 0)
    {
        beginResetModel();
        records_ = std::move(records);
        rowHeight_ = rowHeight;
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(records_.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::SizeHintRole && rowHeight_ > 0)
            return QSize(0, rowHeight_);
        if (role != Qt::DisplayRole)
            return {};
        const Task &t = records_.at(index.row());
        return t.completedAt()->toString(QStringLiteral("MMM d, HH:mm")) + QStringLiteral("  ") + t.title()
            + QStringLiteral("  24 min");
    }

private:
    QList<Task> records_;
    int rowHeight_ = 0;
};

void frame(QWidget *window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    window->repaint();
}

// This process's resident memory now.
double residentMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct Steps {
    double open = 0, search = 0, sheet = 0;
};

Steps runVorlo(const QList<Task> &tasks)
{
    Steps s;
    testing::ScreenFixture f;
    f.loadTasks(tasks); // loaded before the tab opens, as at start-up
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
    RecordModel model;
    view->setUniformItemSizes(true);
    view->setModel(&model);
    layout->addWidget(view);
    window.show();
    frame(&window);
    s.open = bench::timeMs([&] {
        model.setRecords(tasks);
        frame(&window);
    });
    s.search = bench::timeMs([&] {
        model.setRecords(matching(tasks, QStringLiteral("number 1")));
        frame(&window);
    });
    s.sheet = bench::timeMs([&] {
        model.setRecords(tasks);
        frame(&window);
    });
    return s;
}

// ---- the list sheet scrolled to its end ----------------------------------------------------

constexpr double kGiveUpMs = 180000;
constexpr int kEdgePages = 50;

struct Scroll {
    std::vector<double> pageCpu; // each page to its frame: the CPU time of all the process's threads
    double wallMs = 0;
    double scrolled = 0; // the share of the list scrolled past, 0 .. 1
    bool reachedEnd = false;
    double addedMiB = 0;
    // The mean CPU time of a page over the first (or last) kEdgePages pages.
    double edgePagesCpu(bool last) const
    {
        const std::size_t k = std::min<std::size_t>(kEdgePages, pageCpu.size());
        if (k == 0)
            return 0;
        const auto from = last ? pageCpu.end() - long(k) : pageCpu.begin();
        return std::accumulate(from, from + long(k), 0.0) / double(k);
    }
    double cpuMs() const { return std::accumulate(pageCpu.begin(), pageCpu.end(), 0.0); }
};

template <class Draw>
void scrollToEnd(QScrollBar *bar, Scroll &s, Draw &&draw)
{
    const double before = residentMiB();
    QElapsedTimer t;
    t.start();
    while (double(t.elapsed()) < kGiveUpMs) {
        if (bar->value() >= bar->maximum()) {
            s.reachedEnd = true;
            break;
        }
        const double cpu = bench::processCpuMs();
        bar->setValue(bar->value() + bar->pageStep());
        draw();
        s.pageCpu.push_back(bench::processCpuMs() - cpu);
    }
    s.wallMs = double(t.elapsed());
    s.scrolled = s.reachedEnd ? 1.0 : double(bar->value()) / std::max(1, bar->maximum());
    draw();
    s.addedMiB = residentMiB() - before;
}

struct SheetGeometry {
    QSize viewport;
    int pitch = 76; // a row and the gap under it
    int rowHeight = 64;
};

Scroll scrollVorlo(const QList<Task> &tasks, SheetGeometry &g)
{
    Scroll s;
    testing::ScreenFixture f;
    f.loadTasks(tasks);
    auto *screen = new AnalysisScreen(f.container());
    f.navigator()->setRoot(screen);
    frame(f.window());
    screen->completedCard()->click();
    frame(f.window());
    auto *sheet = qobject_cast<TaskListSheet *>(f.navigator()->topWidget());
    if (!sheet)
        return s;
    QWidget *first = sheet->list()->ensureRow(0);
    g.viewport = sheet->scrollArea()->viewport()->size();
    g.rowHeight = first->height();
    g.pitch = first->height() + sheet->list()->spacing();
    frame(f.window());
    scrollToEnd(sheet->scrollArea()->verticalScrollBar(), s, [&] { frame(f.window()); });
    return s;
}

Scroll scrollBare(const QList<Task> &tasks, const SheetGeometry &g)
{
    Scroll s;
    QWidget window;
    window.resize(390, 844);
    auto *view = new QListView(&window);
    view->setGeometry(QRect(QPoint(20, 844 - g.viewport.height()), g.viewport));
    view->setFrameShape(QFrame::NoFrame);
    view->setUniformItemSizes(true);
    view->setSpacing((g.pitch - g.rowHeight) / 2);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    RecordModel model;
    model.setRecords(tasks, g.rowHeight);
    view->setModel(&model);
    window.show();
    frame(&window);
    scrollToEnd(view->verticalScrollBar(), s, [&] { frame(&window); });
    return s;
}

void reportScroll(int n, const Scroll &o, const Scroll &b)
{
    const QByteArray at = "list sheet of " + QLocale::c().toString(n).toLatin1();
    auto rows = [n](const Scroll &s) { return std::max(1.0, n * s.scrolled); };
    const auto line = [&at](const char *what, double a, double z) {
        bench::print((at + what).constData(), {a, z, z > 0 ? a / z : 0});
    };
    std::printf("%-58s vorlo %6zu pages, %7.0f of %d rows%s   baseline %6zu pages, %7.0f rows%s\n",
                (at + ", scrolled past").constData(), o.pageCpu.size(), rows(o), n, o.reachedEnd ? "" : " (gave up)",
                b.pageCpu.size(), rows(b), b.reachedEnd ? "" : " (gave up)");
    line(": per row, wall", o.wallMs / rows(o), b.wallMs / rows(b));
    line(": per row, CPU (goal: the same at every size)", o.cpuMs() / rows(o), b.cpuMs() / rows(b));
    line(": a page's CPU, first 50 pages", o.edgePagesCpu(false), b.edgePagesCpu(false));
    line(": a page's CPU, last 50 pages (goal: as the first)", o.edgePagesCpu(true), b.edgePagesCpu(true));
    // The bare list adds next to nothing, so no ratio: the figure should not grow with the list.
    std::printf("%-58s vorlo %10.3f MiB   baseline %10.3f MiB   (goal: the same at every size)\n",
                (at + ": memory the scroll added").constData(), o.addedMiB, b.addedMiB);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    platform::DebugLog::setEnabled(false);
    platform::Navigator::setAnimationsEnabled(false);
    const QDateTime now = testing::ScreenFixture::defaultNow();
    const QList<Task> tasks = records(10000, now);
    std::printf(
        "vorlo: the analysis tab (figures, streak, calendar, today's 100-record timeline; search; the list sheet)\n"
        "baseline: a bare QListView over a model of the same records that formats a row's line of text when the\n"
        "view asks for it; for each step the model is given the records the step shows\n");
    const auto open = bench::paired(
        7, [&] { return runVorlo(tasks).open; }, [&] { return runBare(tasks).open; });
    bench::print("open the analysis tab, 10,000 records, to its frame (goal < 100 ms)", open);
    const auto search = bench::paired(
        7, [&] { return runVorlo(tasks).search; }, [&] { return runBare(tasks).search; });
    bench::print("search 10,000 records (1,111 found), to the results' frame", search);
    const auto sheet = bench::paired(
        7, [&] { return runVorlo(tasks).sheet; }, [&] { return runBare(tasks).sheet; });
    bench::print("open the list sheet of 10,000 records, to its frame", sheet);

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {3000, 10000, 100000};
    std::printf("the list sheet scrolled page by page to its end (goal: the last pages as fast as the first, the\n"
                "memory added bounded by the rows in view); baseline: the bare list with rows of the sheet's height\n"
                "and gaps, in a view of the sheet's size\n");
    for (const int n : sizes) {
        const QList<Task> all = records(n, now);
        SheetGeometry g;
        const Scroll ours = scrollVorlo(all, g);
        const Scroll bare = scrollBare(all, g);
        reportScroll(n, ours, bare);
    }
    return 0;
}
