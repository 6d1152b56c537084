// What a user with years of history does on the analysis tab, at 1,000, 10,000 and 100,000
// tasks of a heavy user's list (ten finished a day on the days before, every one kept, the last
// 200 open over today), each action up to the frame that shows its result:
//   open the tab (figures, streak, the calendar month, the day's timeline);
//   move the calendar a month back, and forward again;
//   pick a day with records (its timeline), and a day without;
//   a keystroke of the search: typing "number 1" letter by letter (every task matches the
//   first letters, fewer the later ones; the median keystroke), one of a word that matches
//   nothing ("季度"), and the first keystroke after the search opens;
//   one task changed on the home tab while the analysis tab, opened before, is behind it;
//   and one pass of the task scheduler (every 10 s on the UI thread) over the whole list.
// The baseline is what a Qt developer would write for the same screen in a window of the same
// size: labels for the figures and a QCalendarWidget, a QHash of the records by local day made
// in one pass when the tab opens (the figures counted in the same pass), the month's marked
// days set from that hash, and a QListView whose model formats a record's line when the view
// asks for it, given the picked day's records from the hash, or for a search the titles and
// notes that contain the typed text, filtered from the whole list at every keystroke.
// For the last, the baseline is the same tab shell in which the analysis tab was never opened:
// the difference is what the tab behind costs. For the scheduler's pass, a bare loop that
// compares every task's start, already held in ms since 1970, with the two windows.
// Goals: no action over 50 ms of UI time at 100,000 tasks, a keystroke under 16 ms, and each
// action's ratio not growing with the list.

#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/task_scheduler_service.h"
#include "app/ui/screens/analysis/analysis_screen.h"
#include "app/ui/screens/home/main_screen.h"
#include "bench/bench_tasks.h"
#include "bench/paired.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/kit/local_notifications.h"
#include "support/screen_fixture.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace vorlo;
using namespace std::chrono_literals;

namespace {

void frame(QWidget *window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    window->repaint();
}

// One line of text per record, made when the view asks for it.
class RecordModel : public QAbstractListModel {
public:
    void setRecords(QList<Task> records)
    {
        beginResetModel();
        records_ = std::move(records);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(records_.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        const Task &t = records_.at(index.row());
        const QDateTime at = t.completedAt().value_or(t.scheduledStart());
        return at.toString(QStringLiteral("MMM d, HH:mm")) + QStringLiteral("  ") + t.title();
    }

private:
    QList<Task> records_;
};

// The bare screen: figures, a month calendar, one list for the day or the search.
class Bare {
public:
    explicit Bare(const QList<Task> &tasks) : tasks_(tasks)
    {
        window_.resize(390, 844);
        auto *v = new QVBoxLayout(&window_);
        figures_ = new QLabel(&window_);
        v->addWidget(figures_);
        calendar_ = new QCalendarWidget(&window_);
        v->addWidget(calendar_);
        field_ = new QLineEdit(&window_);
        v->addWidget(field_);
        view_ = new QListView(&window_);
        view_->setUniformItemSizes(true);
        view_->setModel(&model_);
        v->addWidget(view_, 1);
        window_.show();
        frame(&window_);
    }
    void open(QDate today)
    {
        byDay_.clear();
        qint64 minutes = 0;
        int completed = 0;
        for (qsizetype i = 0; i < tasks_.size(); ++i) {
            const Task &t = tasks_.at(i);
            if (!t.isCompleted())
                continue;
            ++completed;
            if (t.actualDuration())
                minutes += std::chrono::duration_cast<std::chrono::minutes>(*t.actualDuration()).count();
            if (t.completedAt())
                byDay_[t.completedAt()->toLocalTime().date()].append(i);
        }
        int streak = 0;
        for (QDate d = byDay_.contains(today) ? today : today.addDays(-1); byDay_.contains(d); d = d.addDays(-1))
            ++streak;
        figures_->setText(QStringLiteral("%1 min, %2 done, %3 days").arg(minutes).arg(completed).arg(streak));
        calendar_->setSelectedDate(today);
        markMonth();
        pick(today);
        frame(&window_);
    }
    void month(int delta)
    {
        if (delta < 0)
            calendar_->showPreviousMonth();
        else
            calendar_->showNextMonth();
        markMonth();
        frame(&window_);
    }
    void pick(QDate day)
    {
        calendar_->setSelectedDate(day);
        QList<Task> records;
        for (const qsizetype i : byDay_.value(day))
            records.append(tasks_.at(i));
        model_.setRecords(records);
        frame(&window_);
    }
    void type(const QString &text)
    {
        field_->setText(text);
        const QString q = text.toLower();
        QList<Task> found;
        for (const Task &t : tasks_)
            if (!q.isEmpty()
                && (t.title().toLower().contains(q) || (t.journalNote() && t.journalNote()->toLower().contains(q))))
                found.append(t);
        model_.setRecords(found);
        frame(&window_);
    }

private:
    void markMonth()
    {
        calendar_->setDateTextFormat(QDate(), QTextCharFormat());
        QTextCharFormat marked;
        marked.setFontUnderline(true);
        const QDate first(calendar_->yearShown(), calendar_->monthShown(), 1);
        for (QDate d = first; d.month() == first.month(); d = d.addDays(1))
            if (byDay_.contains(d))
                calendar_->setDateTextFormat(d, marked);
    }

    const QList<Task> &tasks_;
    QWidget window_;
    QLabel *figures_;
    QCalendarWidget *calendar_;
    QLineEdit *field_;
    QListView *view_;
    RecordModel model_;
    QHash<QDate, QList<qsizetype>> byDay_;
};

// The analysis tab on the real screen in the tests' fixture, the list loaded as at start-up.
class Ours {
public:
    explicit Ours(const QList<Task> &tasks) { f_.loadTasks(tasks); }
    void open()
    {
        delete screen_;
        screen_ = new AnalysisScreen(f_.container());
        f_.navigator()->setRoot(screen_);
        frame(f_.window());
    }
    void month(int delta)
    {
        (delta < 0 ? screen_->calendar()->previousButton() : screen_->calendar()->nextButton())->click();
        frame(f_.window());
    }
    void pick(QDate day)
    {
        screen_->onDaySelected(day, day);
        frame(f_.window());
    }
    // As a user: the search view drawn, then the field focused before a key can go into it.
    void search()
    {
        screen_->enterSearch();
        frame(f_.window());
        QElapsedTimer t;
        t.start();
        while (f_.window()->focusWidget() != screen_->searchField() && t.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        frame(f_.window());
    }
    void leaveSearch()
    {
        screen_->leaveSearch();
        frame(f_.window());
    }
    void type(const QString &text)
    {
        screen_->searchField()->setText(text);
        frame(f_.window());
    }

private:
    testing::ScreenFixture f_;
    QPointer<AnalysisScreen> screen_;
};

// The tab shell on the home tab, with the analysis tab opened before or never: one task on the
// list changed (as an edit on the home tab does), to the next frame.
class Shell {
public:
    Shell(const QList<Task> &tasks, bool analysisOpened) : task_(tasks.last())
    {
        f_.loadTasks(tasks);
        f_.setRoot(new MainScreen(f_.container()));
        frame(f_.window());
        if (analysisOpened) {
            f_.container().set(mainTabIndexProvider, 1);
            frame(f_.window());
            f_.container().set(mainTabIndexProvider, 0);
            frame(f_.window());
        }
    }
    void change()
    {
        task_ = task_.copyWith({.scheduledStart = task_.scheduledStart().addSecs(++turn_ % 2 ? 60 : -60)});
        f_.container().notifier(taskListProvider)->updateTask(task_);
        frame(f_.window());
    }

private:
    testing::ScreenFixture f_;
    Task task_;
    int turn_ = 0;
};

class SilentNotifications : public platform::LocalNotifications {
public:
    SilentNotifications() : LocalNotifications(QDBusConnection(QStringLiteral("none"))) {}
    QFuture<void> show(int, const QString &, const QString &, const platform::NotificationDetails &,
                       const std::optional<QString> &) override
    {
        return QtFuture::makeReadyFuture();
    }
};

void report(int n, const char *what, const bench::Paired &p)
{
    const QByteArray at = QLocale::c().toString(n).toLatin1() + " tasks: " + what;
    bench::print(at.constData(), p);
}

} // namespace

int main(int argc, char **argv)
{
    // The zone fixed once, as the host does at start (else each conversion looks at the zone file).
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
    tzset();
    QApplication app(argc, argv);
    platform::DebugLog::setEnabled(false);
    platform::Navigator::setAnimationsEnabled(false);
    const QDate today = testing::ScreenFixture::defaultNow().date();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    std::printf("vorlo: the analysis tab on the real screen (figures, streak, calendar, the day's timeline; search)\n"
                "baseline: labels, a QCalendarWidget and a QListView; a QHash of the records by day made in one pass\n"
                "at open (the figures counted in it), a month's marks and a day's records read from it, a search\n"
                "filtering every title and note at each keystroke; the list's model formats a line when asked;\n"
                "for a change at home, the same tab shell in which the analysis tab was never opened; for the\n"
                "scheduler's pass, a bare loop comparing every task's start, held in ms, with the two windows\n"
                "goals: each action under 50 ms at 100,000 tasks, a keystroke under 16 ms\n");
    constexpr int kRounds = 5;
    const QString word = QStringLiteral("number 1");
    for (const int n : sizes) {
        const QList<Task> tasks = bench::historyTasks(n, today);
        Ours ours(tasks);
        Bare bare(tasks);
        ours.open();
        bare.open(today);
        report(n, "open the analysis tab",
               bench::paired(
                   kRounds, [&] { return bench::timeMs([&] { ours.open(); }); },
                   [&] { return bench::timeMs([&] { bare.open(today); }); }));
        report(n, "calendar a month back",
               bench::paired(
                   kRounds,
                   [&] {
                       const double ms = bench::timeMs([&] { ours.month(-1); });
                       ours.month(1);
                       return ms;
                   },
                   [&] {
                       const double ms = bench::timeMs([&] { bare.month(-1); });
                       bare.month(1);
                       return ms;
                   }));
        report(n, "calendar a month forward",
               bench::paired(
                   kRounds,
                   [&] {
                       ours.month(-1);
                       return bench::timeMs([&] { ours.month(1); });
                   },
                   [&] {
                       bare.month(-1);
                       return bench::timeMs([&] { bare.month(1); });
                   }));
        // Yesterday holds ten records; alternate with the day before so each pick changes the day.
        int turn = 0;
        report(n, "pick a day with records",
               bench::paired(
                   kRounds, [&] { return bench::timeMs([&] { ours.pick(today.addDays(-1 - (++turn % 2))); }); },
                   [&] { return bench::timeMs([&] { bare.pick(today.addDays(-1 - (turn % 2))); }); }));
        report(n, "pick a day without records",
               bench::paired(
                   kRounds,
                   [&] {
                       ours.pick(today.addDays(-1));
                       return bench::timeMs([&] { ours.pick(today.addDays(3)); });
                   },
                   [&] {
                       bare.pick(today.addDays(-1));
                       return bench::timeMs([&] { bare.pick(today.addDays(3)); });
                   }));
        ours.pick(today);
        ours.search();
        // Each keystroke of the word, its time to the results' frame; the median over the word.
        auto typeWord = [&](auto &side, const QString &text) {
            std::vector<double> keys;
            for (qsizetype k = 1; k <= text.size(); ++k)
                keys.push_back(bench::timeMs([&] { side.type(text.left(k)); }));
            side.type(QString());
            return bench::median(keys);
        };
        report(n, "a search keystroke, typing \"number 1\"",
               bench::paired(
                   kRounds, [&] { return typeWord(ours, word); }, [&] { return typeWord(bare, word); }));
        const QString none = QStringLiteral("季度");
        report(n, "a search keystroke, no match (CJK)",
               bench::paired(
                   kRounds, [&] { return typeWord(ours, none); }, [&] { return typeWord(bare, none); }));
        // The first keystroke after the search opens: the search's order is made then.
        report(n, "the first search keystroke, the search just opened",
               bench::paired(
                   kRounds,
                   [&] {
                       ours.leaveSearch();
                       ours.search();
                       const double ms = bench::timeMs([&] { ours.type(QStringLiteral("n")); });
                       ours.type(QString());
                       return ms;
                   },
                   [&] {
                       const double ms = bench::timeMs([&] { bare.type(QStringLiteral("n")); });
                       bare.type(QString());
                       return ms;
                   }));
        ours.leaveSearch();

        {
            // The pass the scheduler makes every 10 s on the UI thread over the whole list.
            testing::ScreenFixture f;
            f.loadTasks(tasks);
            SilentNotifications notifications;
            TaskSchedulerService scheduler(f.container(), &notifications);
            std::vector<qint64> startsMs;
            startsMs.reserve(std::size_t(tasks.size()));
            for (const Task &t : tasks)
                startsMs.push_back(t.scheduledStart().toMSecsSinceEpoch());
            volatile qint64 hits = 0;
            report(n, "one scheduler pass",
                   bench::paired(
                       kRounds * 4, [&] { return bench::timeMs([&] { scheduler.checkScheduledTasks(); }); },
                       [&] {
                           return bench::timeMs([&] {
                               hits = hits
                                   + bench::startsInDueWindows(startsMs, platform::Clock::now().toMSecsSinceEpoch());
                           });
                       }));
        }
        Shell opened(tasks, true), never(tasks, false);
        report(n, "a task changed at home, the analysis tab behind",
               bench::paired(
                   kRounds, [&] { return bench::timeMs([&] { opened.change(); }); },
                   [&] { return bench::timeMs([&] { never.change(); }); }));
    }
    return 0;
}
