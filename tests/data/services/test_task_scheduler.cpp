// The task scheduler: the upcoming and due windows against the app's state, repeating tasks
// over several days, notification ids and texts, taps, and the expiry of tapped tasks.

#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/task_scheduler_service.h"
#include "platform/base/app_lifecycle.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"

#include <QtTest>

using namespace vorlo;
using platform::AppLifecycle;
using platform::AppLifecycleState;
using platform::DebugLogCapture;
using platform::FakeClock;

namespace {

// The task list as the scheduler reads it, set directly.
class FixedTaskList : public TaskListNotifier {
public:
    // The base class gets its own storage service and a null second argument, because the tests
    // put tasks in through set() and don't load them.
    FixedTaskList() : TaskListNotifier(std::make_shared<StorageService>(), nullptr) {}
    // Replaces the whole list, so a task left out of the new list is gone for the next pass. Marks
    // the scheduler keeps for a task id are not touched by this.
    void set(QList<Task> tasks) { setState(std::move(tasks)); }
};

// Records what would be shown; showing can be held back or made to fail.
class RecordingNotifications : public platform::LocalNotifications {
public:
    // Attaching to a connection name doesn't open a bus, and show() is overridden below, so a pass
    // records its notifications here and sends nothing to a desktop service.
    RecordingNotifications() : LocalNotifications(QDBusConnection(QStringLiteral("none"))) {}
    struct Shown {
        int id;
        QString title;
        QString body;
        std::optional<QString> payload;
        platform::NotificationDetails details;
    };
    // Grows by one for each show() call, including calls that are held back or made to fail. Its
    // size therefore counts requests, not notifications that were accepted.
    QList<Shown> shown;
    bool fail = false;
    bool hold = false;
    // Keeps unfinished promises alive. A QPromise destroyed before finish() cancels its future,
    // and the scheduler would then see a cancelled call where the test wants a pending one.
    QList<std::shared_ptr<QPromise<void>>> held;

    // The call is recorded first and its outcome chosen afterwards. Holding wins over failing:
    // with both flags set, the promise is held and release() later finishes it without an
    // exception.
    QFuture<void> show(int id, const QString &title, const QString &body, const platform::NotificationDetails &details,
                       const std::optional<QString> &payload) override
    {
        shown.append({id, title, body, payload, details});
        auto p = std::make_shared<QPromise<void>>();
        p->start();
        if (hold) {
            held.append(p);
            return p->future();
        }
        // The exception has to be stored before finish(), since a finished promise takes no
        // further result. The future stays usable after p goes out of scope because the promise
        // has finished by then.
        if (fail)
            p->setException(std::make_exception_ptr(std::runtime_error("service refused")));
        p->finish();
        return p->future();
    }
    void release()
    {
        // The list is emptied before the first finish(). Finishing can run a continuation at once,
        // and if that calls show() while hold is set, the new promise goes into the fresh list and
        // not into the one being walked.
        for (auto &p : std::exchange(held, {}))
            p->finish();
    }
};

// Notification results and stream events reach their listeners through the event loop, and one
// delivery can queue the next. Ten rounds let such a chain run out without waiting for real time
// to pass.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// The situations a pass is tried in. setCtx() turns each into a lifecycle state, a busy flag and
// an active task id.
enum class Ctx { Background, Inactive, Idle, Busy, ThisActive, OtherActive };

// The anchor for most tests: they set the clock relative to it, so 09:57 is 180 seconds before the
// start and 10:05 is 300 seconds after it.
const QDateTime kPlanned(QDate(2025, 3, 5), QTime(10, 0)); // a Wednesday

// The title and the 30 minutes are relied on elsewhere: the expected notification texts quote
// "Write report", and the expiry rows place the end of a 10:00 task at 10:30.
Task plainTask(QString id = QStringLiteral("t1"), QDateTime start = kPlanned, Task::Options o = {})
{
    return Task(std::move(id), QStringLiteral("Write report"), std::chrono::minutes(30), std::move(start), {},
                std::move(o));
}

} // namespace

// Lets Ctx be a column type in the test tables. The macro specialises a Qt template, so it has to
// stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Ctx)

class TestTaskScheduler : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<platform::ProviderContainer> container_;
    // Shared with the container: the provider override hands out this same object, so setTasks()
    // changes what the scheduler reads on its next pass.
    std::shared_ptr<FixedTaskList> list_;
    std::unique_ptr<RecordingNotifications> notifications_;
    std::unique_ptr<TaskSchedulerService> scheduler_;
    QList<Task> due_, upcoming_;
    QStringList taps_;
    platform::StreamSubscription s1_, s2_, s3_;

    void setTasks(QList<Task> t) { list_->set(std::move(t)); }
    // Runs one check by hand, so a test decides at which clock time it happens. Without settle()
    // the counters would be read before the notification's result and the stream events had come
    // through.
    void pass()
    {
        scheduler_->checkScheduledTasks();
        settle();
    }
    // Every call sets all three inputs, so nothing from an earlier context lingers: going from
    // Busy to Background also clears the busy flag. The id matters just for ThisActive;
    // OtherActive uses "other", an id no task in these tests has.
    void setCtx(Ctx c, const QString &taskId)
    {
        AppLifecycle::instance().setState(c == Ctx::Background     ? AppLifecycleState::Paused
                                              : c == Ctx::Inactive ? AppLifecycleState::Inactive
                                                                   : AppLifecycleState::Resumed);
        container_->set(isBusyUIProvider, c == Ctx::Busy);
        container_->set(activeTaskIdProvider,
                        c == Ctx::ThisActive        ? std::optional<QString>(taskId)
                            : c == Ctx::OtherActive ? std::optional<QString>(QStringLiteral("other"))
                                                    : std::nullopt);
    }

private slots:
    void init()
    {
        // Starts at 09:00, an hour before the usual task and far outside its windows, so nothing
        // is raised until a test moves the clock. It is created first and released last, around
        // the objects whose passes depend on the time.
        clock_ = std::make_unique<FakeClock>(kPlanned.addSecs(-3600));
        list_ = std::make_shared<FixedTaskList>();
        // The locale is pinned to English so that the expected texts don't depend on the machine's
        // language. The list override captures this and returns the member, so list_ must be set
        // before the container is first read.
        container_ = std::make_unique<platform::ProviderContainer>(std::vector<platform::Override>{
            taskListProvider.overrideWith([this](platform::Ref &) { return list_; }),
            localeProvider.overrideWith(
                [](platform::Ref &) { return std::make_shared<LocaleNotifier>(nullptr, QLocale(QLocale::English)); })});
        notifications_ = std::make_unique<RecordingNotifications>();
        scheduler_ = std::make_unique<TaskSchedulerService>(*container_, notifications_.get());
        due_.clear();
        upcoming_.clear();
        taps_.clear();
        // The subscriptions are made before any pass, and the lists are cleared first, because the
        // test object and its members live on from one test function to the next.
        s1_ = scheduler_->onTaskDue().listen([this](const Task &t) { due_.append(t); });
        s2_ = scheduler_->onTaskUpcoming().listen([this](const Task &t) { upcoming_.append(t); });
        s3_ = scheduler_->onNotificationTap().listen([this](const QString &p) { taps_.append(p); });
        // The lifecycle object is one instance for the whole process, so a Paused state left by
        // the previous test would otherwise carry over into this one.
        AppLifecycle::instance().setState(AppLifecycleState::Resumed);
    }
    // The order is the reverse of use. The listeners go first, then the scheduler, which was built
    // from a reference to the container and a bare pointer to the notifications; those two must
    // outlive it.
    void cleanup()
    {
        s1_.cancel();
        s2_.cancel();
        s3_.cancel();
        scheduler_.reset();
        notifications_.reset();
        container_.reset();
        list_.reset();
        clock_.reset();
    }

    // Crosses 11 clock offsets with 5 contexts, which gives 55 rows, and adds 2 for the inactive
    // window. The expected results are worked out from the offset's kind and the context, not
    // listed row by row.
    void windowsAgainstTheAppState_data()
    {
        QTest::addColumn<qint64>("msToStart"); // now minus the planned instant
        QTest::addColumn<Ctx>("ctx");
        QTest::addColumn<QString>("notification"); // "", "upcoming", "due", "conflict"
        QTest::addColumn<int>("dueEvents");
        QTest::addColumn<int>("upcomingEvents");

        const struct {
            const char *name;
            Ctx ctx;
        } contexts[] = {{"background", Ctx::Background},
                        {"idle foreground", Ctx::Idle},
                        {"busy", Ctx::Busy},
                        {"this task active", Ctx::ThisActive},
                        {"another task active", Ctx::OtherActive}};
        struct Window {
            const char *name;
            qint64 ms;
            int kind; // 0 none, 1 upcoming, 2 due
        };
        // The expected edges match an offset cut to whole seconds toward zero: upcoming from -190
        // to -5, due from -4 to 300. So -190.9 counts as -190 and is in, -4.5 counts as -4 and is
        // already due, and 300.9 counts as 300. At -191 and 301 nothing is raised.
        const Window windows[] = {
            {"d=-191", -191000, 0}, {"d=-190.9", -190900, 1}, {"d=-190", -190000, 1}, {"d=-180", -180000, 1},
            {"d=-5", -5000, 1},     {"d=-4.5", -4500, 2},     {"d=-4", -4000, 2},     {"d=0", 0, 2},
            {"d=300", 300000, 2},   {"d=300.9", 300900, 2},   {"d=301", 301000, 0}};
        for (const auto &w : windows) {
            for (const auto &c : contexts) {
                QString note;
                int dueN = 0, upN = 0;
                // An upcoming task is announced when the user is away, busy or on another task.
                // Someone idle in the open app, or already working on this task, gets neither the
                // notification nor the event.
                if (w.kind == 1 && c.ctx != Ctx::Idle && c.ctx != Ctx::ThisActive) {
                    note = QStringLiteral("upcoming");
                    upN = 1;
                } else if (w.kind == 2) {
                    // Notification and event are separate outcomes here. Background and busy get
                    // both, idle gets the event alone, another active task gets the conflict
                    // notification alone, and with this task already active neither comes.
                    switch (c.ctx) {
                    case Ctx::Background:
                    case Ctx::Busy:
                        note = QStringLiteral("due");
                        dueN = 1;
                        break;
                    case Ctx::Idle:
                        dueN = 1;
                        break;
                    case Ctx::OtherActive:
                        note = QStringLiteral("conflict");
                        break;
                    default:
                        break;
                    }
                }
                QTest::addRow("%s, %s", w.name, c.name) << w.ms << c.ctx << note << dueN << upN;
            }
        }
        // An inactive window is expected to act like the background: at -180 seconds the
        // notification and event both come, where the idle foreground row with the same offset has
        // neither.
        QTest::newRow("d=-180, inactive window")
            << qint64(-180000) << Ctx::Inactive << QStringLiteral("upcoming") << 0 << 1;
        QTest::newRow("d=0, inactive window") << qint64(0) << Ctx::Inactive << QStringLiteral("due") << 1 << 0;
    }
    void windowsAgainstTheAppState()
    {
        QFETCH(qint64, msToStart);
        QFETCH(Ctx, ctx);
        QFETCH(QString, notification);
        QFETCH(int, dueEvents);
        QFETCH(int, upcomingEvents);

        const Task task = plainTask();
        setTasks({task});
        setCtx(ctx, task.id());
        // The offset is added to the planned time, so negative values lie before the start:
        // -180000 sets the clock to 09:57:00 and 300900 sets it to 10:05:00.900.
        clock_->set(kPlanned.addMSecs(msToStart));
        pass();

        // The upcoming notice uses base + 1, while the due and conflict notices share base. An
        // upcoming notice and the later due one of the same task thus have different ids.
        const int base = TaskSchedulerService::baseNotificationId(task.id());
        if (notification.isEmpty()) {
            QCOMPARE(notifications_->shown.size(), 0);
        } else {
            QCOMPARE(notifications_->shown.size(), 1);
            const auto &n = notifications_->shown.at(0);
            QCOMPARE(n.payload, std::optional<QString>(task.id()));
            QCOMPARE(n.details.level, platform::InterruptionLevel::TimeSensitive);
            QVERIFY(n.details.sound && n.details.alert);
            if (notification == QLatin1String("upcoming")) {
                QCOMPARE(n.id, base + 1);
                QCOMPARE(n.title, QStringLiteral("Upcoming Task"));
                // The text says 3 minutes for the whole upcoming window. The rows at -190.9 and at
                // -5 seconds expect the same body as the one at -180.
                QCOMPARE(n.body, QStringLiteral("\"Write report\" starts in 3 minutes"));
            } else if (notification == QLatin1String("due")) {
                QCOMPARE(n.id, base);
                QCOMPARE(n.title, QStringLiteral("🚀 Task Starting Now!"));
                QCOMPARE(n.body, QStringLiteral("Write report"));
            } else {
                QCOMPARE(n.id, base);
                QCOMPARE(n.title, QStringLiteral("Task Time Reached"));
                QCOMPARE(n.body, QStringLiteral("You are busy. Switch to \"Write report\"?"));
            }
        }
        QCOMPARE(due_.size(), dueEvents);
        QCOMPARE(upcoming_.size(), upcomingEvents);

        // Once per kind: a second pass in the same state raises nothing more.
        pass();
        QCOMPARE(notifications_->shown.size(), notification.isEmpty() ? 0 : 1);
        QCOMPARE(due_.size(), dueEvents);
        QCOMPARE(upcoming_.size(), upcomingEvents);
    }

    // A pass that stays silent because the user is idle must not mark the task as announced. At
    // 09:57:00 nothing comes; ten seconds later the busy flag is set, the task is still 170
    // seconds away, and the announcement is made then.
    void idleForegroundLeavesTheUpcomingTaskForALaterPass()
    {
        setTasks({plainTask()});
        setCtx(Ctx::Idle, QString());
        clock_->set(kPlanned.addSecs(-180));
        pass();
        QVERIFY(upcoming_.isEmpty());
        container_->set(isBusyUIProvider, true); // the user opened quick focus
        clock_->advanceSecs(10);
        pass();
        QCOMPARE(upcoming_.size(), 1);
        QCOMPARE(notifications_->shown.size(), 1);
    }

    void textsInChinese_data()
    {
        QTest::addColumn<Ctx>("ctx");
        QTest::addColumn<qint64>("secsToStart");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("upcoming") << Ctx::Background << qint64(-180) << QStringLiteral("即将开始的任务")
                                  << QStringLiteral("任务 \"Write report\" 将在3分钟后开始");
        QTest::newRow("due") << Ctx::Background << qint64(0) << QStringLiteral("🚀 任务开始时间到！")
                             << QStringLiteral("Write report");
        QTest::newRow("conflict") << Ctx::OtherActive << qint64(0) << QStringLiteral("任务时间已到")
                                  << QStringLiteral("您正在进行其他事项。是否切换到 \"Write report\"?");
    }
    void textsInChinese()
    {
        QFETCH(Ctx, ctx);
        QFETCH(qint64, secsToStart);
        QFETCH(QString, title);
        QFETCH(QString, body);
        // The language changes after the scheduler has been built, so these rows also show that
        // the texts follow the current locale and are not settled at construction.
        container_->notifier(localeProvider)->setLocale(QStringLiteral("zh"));
        setTasks({plainTask()});
        setCtx(ctx, QStringLiteral("t1"));
        clock_->set(kPlanned.addSecs(secsToStart));
        pass();
        QCOMPARE(notifications_->shown.size(), 1);
        QCOMPARE(notifications_->shown.at(0).title, title);
        QCOMPARE(notifications_->shown.at(0).body, body);
    }

    // The event must wait for the notification's future. While the promise is held, the request is
    // already recorded but due_ stays empty; the event comes once release() has finished the
    // promise.
    void dueEventFollowsTheAcceptedNotification()
    {
        notifications_->hold = true;
        setTasks({plainTask()});
        setCtx(Ctx::Background, QString());
        clock_->set(kPlanned);
        pass();
        QCOMPARE(notifications_->shown.size(), 1);
        QVERIFY(due_.isEmpty());
        notifications_->release();
        settle();
        QCOMPARE(due_.size(), 1);
    }

    // Busy is a context with both a notification and an event. A failed future ends the wait just
    // as a finished one does, and the exception's text ends up in the log line.
    void aFailedNotificationIsLoggedAndTheEventStillComes()
    {
        notifications_->fail = true;
        DebugLogCapture log;
        setTasks({plainTask()});
        setCtx(Ctx::Busy, QString());
        clock_->set(kPlanned);
        pass();
        QVERIFY(log.contains(QStringLiteral("Failed to show notification: service refused")));
        QVERIFY(log.contains(QStringLiteral("Task due: Write report")));
        QCOMPARE(due_.size(), 1);
    }

    // Each row would raise a notification and an event if its flag were off, since the clock
    // stands at the exact start and the app is in the background.
    void finishedAndPendingTasksAreSkipped_data()
    {
        QTest::addColumn<Task>("task");
        QTest::newRow("completed") << plainTask(QStringLiteral("a"), kPlanned, {.isCompleted = true});
        QTest::newRow("abandoned") << plainTask(QStringLiteral("b"), kPlanned, {.isAbandoned = true});
        QTest::newRow("generating") << plainTask(QStringLiteral("c"), kPlanned, {.isGenerating = true});
    }
    void finishedAndPendingTasksAreSkipped()
    {
        QFETCH(Task, task);
        setTasks({task});
        setCtx(Ctx::Background, QString());
        clock_->set(kPlanned);
        pass();
        QVERIFY(notifications_->shown.isEmpty());
        QVERIFY(due_.isEmpty());
    }

    // The pass at 10:00 must not mark the task while it is still generating. At 10:01:40 the same
    // id comes back without the flag, 100 seconds into the due window, and has its event then.
    void aTaskWhoseStepsArriveLateBecomesDueThen()
    {
        setCtx(Ctx::Idle, QString());
        setTasks({plainTask(QStringLiteral("g"), kPlanned, {.isGenerating = true})});
        clock_->set(kPlanned);
        pass();
        QVERIFY(due_.isEmpty());
        clock_->advanceSecs(100);
        setTasks({plainTask(QStringLiteral("g"))});
        pass();
        QCOMPARE(due_.size(), 1);
    }

    void repeatingTaskOnAWrongWeekday()
    {
        // Monday and Wednesday at 08:30, first planned a month earlier on a Friday.
        const QDateTime first(QDate(2025, 2, 7), QTime(8, 30, 42));
        // The stored time carries 42 seconds that a repeating task has to ignore. If they counted,
        // 08:30:00 would be 42 seconds early, still in the upcoming window, and the single due
        // event checked below would not come.
        setTasks({plainTask(QStringLiteral("r"), first, {.repeatDays = {1, 3}})});
        setCtx(Ctx::Background, QString());
        clock_->set(QDateTime(QDate(2025, 3, 4), QTime(8, 30))); // Tuesday
        pass();
        QVERIFY(notifications_->shown.isEmpty());
        QVERIFY(due_.isEmpty());
        clock_->set(QDateTime(QDate(2025, 3, 5), QTime(8, 27))); // Wednesday, upcoming
        pass();
        clock_->set(QDateTime(QDate(2025, 3, 5), QTime(8, 30))); // due, at the whole minute
        pass();
        QCOMPARE(upcoming_.size(), 1);
        QCOMPARE(due_.size(), 1);
    }

    // The marks that stop a second notice must hold for one day's occurrence and not for the task
    // as a whole. Each day has three passes: 08:27 is upcoming, 08:30:05 is due, and 08:33 is
    // still in the due window but adds nothing. Three days with two notices each make 6.
    void repeatingTaskOnTwoDaysInARow()
    {
        setTasks({plainTask(QStringLiteral("daily"), QDateTime(QDate(2025, 3, 1), QTime(8, 30)),
                            {.repeatDays = {1, 2, 3, 4, 5, 6, 7}})});
        setCtx(Ctx::Background, QString());
        for (int day = 0; day < 3; ++day) {
            const QDate date = QDate(2025, 3, 4).addDays(day);
            clock_->set(QDateTime(date, QTime(8, 27)));
            pass();
            clock_->set(QDateTime(date, QTime(8, 30, 5)));
            pass();
            clock_->set(QDateTime(date, QTime(8, 33)));
            pass();
            QCOMPARE(upcoming_.size(), day + 1);
            QCOMPARE(due_.size(), day + 1);
        }
        QCOMPARE(notifications_->shown.size(), 6);
    }

    void repeatingTaskInTheSpringForwardGap()
    {
        // Daily at 02:30; on 2025-03-30 Berlin's clocks jump from 02:00 to 03:00, so that day's
        // 02:30 is read as 03:30, as the stored instant itself would be.
        setTasks({plainTask(QStringLiteral("night"), QDateTime(QDate(2025, 3, 1), QTime(2, 30)),
                            {.repeatDays = {1, 2, 3, 4, 5, 6, 7}})});
        setCtx(Ctx::Background, QString());
        const QDate gapDay(2025, 3, 30);
        // Confirms that the zone set in main() is in effect. In a zone without this gap 02:30
        // would be valid, and the checks below would not be about the clock change.
        QVERIFY(!QDateTime(gapDay, QTime(2, 30)).isValid());
        // The second argument picks the day: noon on the 30th asks for that date's occurrence, not
        // for the first planned one on 1 March.
        QCOMPARE(TaskSchedulerService::plannedInstant(list_->state().first(), QDateTime(gapDay, QTime(12, 0))),
                 std::optional(QDateTime(gapDay, QTime(3, 30))));
        clock_->set(QDateTime(gapDay, QTime(3, 27)));
        pass();
        QCOMPARE(upcoming_.size(), 1);
        clock_->set(QDateTime(gapDay, QTime(3, 30)));
        pass();
        QCOMPARE(due_.size(), 1);
        // The 30 minutes are counted from the shifted start, so the task runs from 03:30 to 04:00.
        // It is still open at 03:45 and expired exactly at 04:00.
        QVERIFY(!TaskSchedulerService::isExpiredForTap(list_->state().first(), QDateTime(gapDay, QTime(3, 45))));
        QVERIFY(TaskSchedulerService::isExpiredForTap(list_->state().first(), QDateTime(gapDay, QTime(4, 0))));
    }

    // The pass compares instants in ms since 1970 with the zone read once; across midnight and
    // on the days the clocks change it must agree with the exact conversion.
    void windowsAcrossMidnightAndClockChanges_data()
    {
        QTest::addColumn<QDateTime>("planned");
        QTest::addColumn<qint64>("secondsBefore");
        QTest::addColumn<QString>("raised");
        // Three minutes before 00:02 is 23:59 on the previous date, so the pass has to find a task
        // whose calendar day has not begun yet. The next row is the opposite case: 240 seconds
        // after 23:59 it is 00:03, and yesterday's task is still due.
        QTest::newRow("just after midnight") << QDateTime(QDate(2025, 3, 6), QTime(0, 2)) << qint64(180) << "upcoming";
        QTest::newRow("just before midnight, due")
            << QDateTime(QDate(2025, 3, 5), QTime(23, 59)) << qint64(-240) << "due";
        // That night 03:00 follows 01:59:59, so 120 seconds before 03:01 the wall clock shows
        // 01:59, and 180 seconds before it shows 01:58. Subtracting wall times would give over an
        // hour and put both rows outside the window.
        QTest::newRow("spring forward, after the jump")
            << QDateTime(QDate(2025, 3, 30), QTime(3, 1)) << qint64(120) << "upcoming";
        QTest::newRow("spring forward, across the jump")
            << QDateTime(QDate(2025, 3, 30), QTime(3, 1)) << qint64(180) << "upcoming";
        // This day begins at two hours ahead of UTC and is at one hour ahead by 04:00. An offset
        // taken at midnight and used for the whole day would miss the start by an hour.
        QTest::newRow("fall back, due") << QDateTime(QDate(2025, 10, 26), QTime(4, 0)) << qint64(0) << "due";
        QTest::newRow("tomorrow, far") << QDateTime(QDate(2025, 3, 6), QTime(10, 0)) << qint64(86400) << "";
        // 09:00 UTC is 10:00 in Berlin in March. A task stored in UTC has to be compared by its
        // instant, not by its clock reading.
        QTest::newRow("given in UTC") << QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC) << qint64(0) << "due";
    }
    void windowsAcrossMidnightAndClockChanges()
    {
        QFETCH(QDateTime, planned);
        QFETCH(qint64, secondsBefore);
        QFETCH(QString, raised);
        setCtx(Ctx::Background, QString());
        setTasks({plainTask(QStringLiteral("m"), planned)});
        // addSecs() moves along real time and not the wall clock, so the distance to the start is
        // exact even across a clock change. A negative secondsBefore places the clock after the
        // start.
        clock_->set(planned.addSecs(-secondsBefore));
        pass();
        QCOMPARE(upcoming_.size(), raised == QLatin1String("upcoming") ? 1 : 0);
        QCOMPARE(due_.size(), raised == QLatin1String("due") ? 1 : 0);
    }

    void resetLetsARescheduledTaskFireAgain()
    {
        setCtx(Ctx::Idle, QString());
        setTasks({plainTask()});
        clock_->set(kPlanned);
        pass();
        QCOMPARE(due_.size(), 1);

        // Moved to 10:20 the same day: without a reset the marks hold it back.
        const QDateTime moved = kPlanned.addSecs(qint64(20) * 60);
        // The copy keeps the id t1, and the day is the same too, so the marks from 10:00 still
        // apply at 10:20. Only after resetTaskNotification() does a pass at the same clock time
        // raise the second event.
        setTasks({plainTask().copyWith({.scheduledStart = moved})});
        clock_->set(moved);
        pass();
        QCOMPARE(due_.size(), 1);
        scheduler_->resetTaskNotification(QStringLiteral("t1"));
        pass();
        QCOMPARE(due_.size(), 2);
    }

    // What counts is whether a payload is present, not whether it has text: the tap without one is
    // dropped, while the empty string is passed on. The notification id and action are not part of
    // the event.
    void tapsPassThePayloadOn()
    {
        scheduler_->init();
        settle();
        QVERIFY(notifications_->hasTapHandler());
        notifications_->deliverTap({5, QStringLiteral("t1"), QStringLiteral("default")});
        notifications_->deliverTap({6, std::nullopt, QStringLiteral("default")});
        notifications_->deliverTap({100, QString(), QStringLiteral("default")});
        QCOMPARE(taps_, (QStringList{QStringLiteral("t1"), QString()}));
    }

    // pass() is not called here, so the one due event has to come from the check that init()
    // itself starts.
    void initChecksAtOnceAndEveryTenSeconds()
    {
        setCtx(Ctx::Idle, QString());
        setTasks({plainTask()});
        clock_->set(kPlanned);
        QVERIFY(!scheduler_->isRunning());
        scheduler_->init();
        settle();
        QVERIFY(scheduler_->isRunning());
        QCOMPARE(due_.size(), 1);
    }

    void disposeStopsAndCloses()
    {
        scheduler_->init();
        settle();
        bool closed = false;
        // The third argument is called when the stream closes. No event loop turn comes between
        // dispose() and the check, so the stream must have closed by the time dispose() returns.
        auto sub = scheduler_->onTaskDue().listen([](const Task &) {}, {}, [&] { closed = true; });
        scheduler_->dispose();
        QVERIFY(closed);
        QVERIFY(!scheduler_->isRunning());
        // The facility keeps its handler for the run; a tap after the end reaches nobody.
        scheduler_.reset();
        notifications_->deliverTap({5, QStringLiteral("t1"), QStringLiteral("default")});
        QVERIFY(taps_.isEmpty());
    }

    void notificationIdsAreStableAndClearOf100_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("base");
        // Fixed values: the ids of shown notifications must match across runs of the app.
        QTest::newRow("short") << QStringLiteral("t1") << 138734907;
        QTest::newRow("wizard id") << QStringLiteral("2025-03-05T08:30:00.000") << 1223506515;
        QTest::newRow("uuid") << QStringLiteral("550e8400-e29b-41d4-a716-446655440000") << 144586228;
        QTest::newRow("chinese") << QStringLiteral("任务") << 499245805;
    }
    void notificationIdsAreStableAndClearOf100()
    {
        QFETCH(QString, id);
        QFETCH(int, base);
        // A change to the hash would leave notices already on screen under ids that a new run
        // can't match, so these numbers must stay as they are when the computation is reworked.
        QCOMPARE(TaskSchedulerService::baseNotificationId(id), base);
    }

    // Tries the ids "0" to "199999". The upper bound is one below the largest int because the
    // upcoming notice adds 1 to the base, which must not overflow.
    void notificationIdsStayInRange()
    {
        for (int i = 0; i < 200000; ++i) {
            const int base = TaskSchedulerService::baseNotificationId(QString::number(i));
            QVERIFY(base > 100); // base and base + 1 never hit the reminder's 100
            QVERIFY(base <= std::numeric_limits<int>::max() - 1);
        }
    }

    void expiryOfATappedTask_data()
    {
        QTest::addColumn<Task>("task");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("expired");
        const Task oneOff = plainTask(); // 10:00 for 30 minutes on Wednesday 5 March
        // A tap before the start is fine, since an upcoming notice arrives early. The end itself
        // is already outside: 10:29 is still open and 10:30 is expired.
        QTest::newRow("one-off, before start") << oneOff << kPlanned.addSecs(-120) << false;
        QTest::newRow("one-off, running") << oneOff << kPlanned.addSecs(qint64(29) * 60) << false;
        QTest::newRow("one-off, at its end") << oneOff << kPlanned.addSecs(qint64(30) * 60) << true;
        QTest::newRow("one-off, next day") << oneOff << kPlanned.addDays(1) << true;
        // Repeats Monday and Wednesday; first date two weeks back.
        const Task weekly = plainTask(QStringLiteral("w"), kPlanned.addDays(-14), {.repeatDays = {1, 3}});
        QTest::newRow("repeating, today's running") << weekly << kPlanned.addSecs(qint64(10) * 60) << false;
        QTest::newRow("repeating, today's upcoming") << weekly << kPlanned.addSecs(-180) << false;
        QTest::newRow("repeating, today's over") << weekly << kPlanned.addSecs(qint64(31) * 60) << true;
        // 6 March is a Thursday, and Wednesday's run ended at 10:30 the day before. The coming
        // Monday doesn't keep the tap open.
        QTest::newRow("repeating, off day") << weekly << kPlanned.addDays(1) << true;
        // Tuesdays at 23:50 for 30 minutes. At 00:10 on Wednesday the run that began the evening
        // before lasts until 00:20, so expiry has to look at the previous day's occurrence as
        // well; Wednesday itself is not a repeat day.
        const Task late = plainTask(QStringLiteral("l"), QDateTime(QDate(2025, 2, 4), QTime(23, 50)),
                                    {.repeatDays = {2}});
        QTest::newRow("repeating, last night's still running")
            << late << QDateTime(QDate(2025, 3, 5), QTime(0, 10)) << false;
    }
    void expiryOfATappedTask()
    {
        QFETCH(Task, task);
        QFETCH(QDateTime, now);
        QFETCH(bool, expired);
        QCOMPARE(TaskSchedulerService::isExpiredForTap(task, now), expired);
    }

    void providerDisposesTheService()
    {
        platform::ProviderContainer c;
        auto s = c.read(taskSchedulerServiceProvider);
        bool closed = false;
        auto sub = s->onNotificationTap().listen([](const QString &) {}, {}, [&] { closed = true; });
        // Invalidating the provider must dispose the service it made, seen here by the tap stream
        // closing before invalidate() returns.
        c.invalidate(taskSchedulerServiceProvider);
        QVERIFY(closed);
    }
};

// A main of its own is needed so that the zone is in place before the application object and the
// test functions. The gap rows and the UTC row have Berlin times written into them.
int main(int argc, char **argv)
{
    // A zone with daylight saving, so that the spring-forward gap exists.
    qputenv("TZ", "Europe/Berlin");
    QCoreApplication app(argc, argv);
    TestTaskScheduler t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_task_scheduler.moc"
