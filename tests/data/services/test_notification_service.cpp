// The Live Activity bridge against a scripted host on the channel.

#include "app/data/services/notification_service.h"
#include "platform/base/debug_log.h"
#include "platform/base/display_text.h"
#include "platform/base/host_channels.h"
#include "platform/base/host_context.h"

#include <QtTest>

using namespace vorlo;
using platform::DebugLogCapture;
using platform::Json;
using platform::MethodCall;
using platform::MethodResult;

// Runs NotificationService against a scripted host at the other end of the Live Activity channel,
// and checks both what the host is sent and what the app hears on the service's state and action
// streams. Each test gets a fresh host, service and pair of subscriptions. It changes script
// entries before the call that will meet them, calls the service, pumps the event loop until the
// future finishes, then reads the recorded calls and collected events. Expected times are counted
// from one fixed instant. The metatype declared here lets data rows carry a channel answer as
// Json.
Q_DECLARE_METATYPE(Json)

namespace {

using Answer = std::function<void(const MethodCall &, MethodResult)>;

// The Json is copied into the lambda, so a script entry can be used for many calls after the
// argument is gone. value(nullptr) is a successful answer of null, which is not the same as an
// error.
Answer value(const Json &v)
{
    return [v](const MethodCall &, MethodResult r) { r.success(v); };
}
// Answers through error() instead of success(), so the service takes its error path and not the
// path for a null answer.
Answer failure(const std::string &code = "host_error")
{
    return [code](const MethodCall &, MethodResult r) { r.error(code, "scripted failure"); };
}

// The host side of the channel: answers from a script and records every call.
struct ScriptedHost {
    platform::BinaryMessenger messenger;
    // The defaults play a host that supports activities and accepts everything, so a test scripts
    // only the answer it is about.
    std::map<std::string, Answer> script{{"isSupported", value(true)},
                                         {"startActivity", value("activity-1")},
                                         {"updateActivity", value(nullptr)},
                                         {"endActivity", value(nullptr)},
                                         {"checkPendingAction", value(nullptr)}};
    QList<MethodCall> calls;
    ScriptedHost()
    {
        // The handler keeps a pointer to this host, so the object must stay at one address while
        // the messenger can call it; the suite holds it in a unique_ptr.
        messenger.setMethodHandler(platform::channels::kLiveActivity, [this](const MethodCall &call, MethodResult r) {
            // Recorded before it is answered, so a call scripted to fail still shows up in
            // methods() and last().
            calls.append(call);
            // at() throws for a method that has no entry: a new channel method needs a default
            // answer in the script above.
            script.at(call.method)(call, r);
        });
    }
    QStringList methods() const
    {
        QStringList m;
        for (const auto &c : calls)
            m.append(QString::fromStdString(c.method));
        return m;
    }
    // Searches from the newest call back and gives nullptr if the method was never called. The
    // pointer leads into the calls list, so it must be fetched again after the service makes
    // another call, since appending can move the elements.
    const MethodCall *last(const std::string &method) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->method == method)
                return &*it;
        return nullptr;
    }
};

// Pumps the event loop for at most 1000 passes, without sleeping, so a future that never finishes
// fails the test instead of hanging it. True means finished and no more: a future that ended with
// an exception counts as finished too, and the exception is not rethrown here.
template <class T>
bool await(const QFuture<T> &f)
{
    for (int i = 0; i < 1000 && !f.isFinished(); ++i)
        QCoreApplication::processEvents();
    return f.isFinished();
}

// Gives the keys in the object's own iteration order. The expected lists are in sending order, not
// alphabetical, so these checks cover the order of the keys as well as their presence.
QStringList keysOf(const Json &obj)
{
    QStringList k;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        k.append(QString::fromStdString(it.key()));
    return k;
}

// The odd 123 ms are there to be lost: a conversion to whole seconds would show up in every time
// compared with at().
const QDateTime T = QDateTime::fromMSecsSinceEpoch(1'741'000'000'123);
// Seconds since the epoch with a fraction: at(300) is (1741000000123 + 300000) / 1000 =
// 1741000300.123. QCOMPARE accepts doubles that differ by about one part in 10^12, here some 2 ms,
// so losing the 123 ms still fails.
double at(qint64 secondsAfterT) { return double(T.toMSecsSinceEpoch() + secondsAfterT * 1000) / 1000.0; }

// Ids and titles count from 0, and the task's length is the sum of its steps: {300, 600} gives
// "Step 0" and "Step 1" in a task of 900 s.
Task taskWithSteps(const QList<int> &seconds)
{
    QList<SubTask> steps;
    int n = 0;
    qint64 total = 0;
    for (int s : seconds) {
        steps.append(SubTask(QStringLiteral("s%1").arg(n), QStringLiteral("Step %1").arg(n), std::chrono::seconds(s)));
        total += s;
        ++n;
    }
    return Task(QStringLiteral("t1"), QStringLiteral("Clean the desk"), std::chrono::seconds(total), T, steps);
}

} // namespace

class TestNotificationService : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedHost> host_;
    // The service is given plain pointers to the host's messenger and to this object. Both are
    // declared before it, so they are destroyed after it.
    std::unique_ptr<platform::LocalNotifications> notifications_;
    std::unique_ptr<NotificationService> service_;
    // Holds what the streams delivered since init(), in order, so tests can check the number of
    // events as well as their content.
    QList<ActivityState> states_;
    QList<IslandAction> actions_;
    platform::StreamSubscription stateSub_, actionSub_;

    // Subscribes right after construction, before any call on the service, so the first state a
    // test causes is already collected.
    void make()
    {
        service_ = std::make_unique<NotificationService>(&host_->messenger, notifications_.get());
        stateSub_ = service_->activityStream().listen([this](const ActivityState &s) { states_.append(s); });
        actionSub_ = service_->actionStream().listen([this](const IslandAction &a) { actions_.append(a); });
    }
    // The end passed here, T + 5 s, matches no step length used in the suite, so a test can tell
    // whether the service sent it or worked out its own. A failed QVERIFY leaves only this helper;
    // the calling test runs on.
    void started(const Task &task)
    {
        QVERIFY(await(service_->init()));
        QVERIFY(await(service_->startTaskActivity(task, T.addSecs(5), T)));
    }

private slots:
    // Runs before every test and every data row. The platform is switched to iOS because on Linux
    // the service makes no channel calls, and the host must exist before make() takes its
    // messenger.
    void init()
    {
        platform::setCurrentHostPlatform(platform::HostPlatform::Ios);
        host_ = std::make_unique<ScriptedHost>();
        // No notification service in this suite: the facility only logs.
        notifications_ = std::make_unique<platform::LocalNotifications>(QDBusConnection(QStringLiteral("none")));
        states_.clear();
        actions_.clear();
        make();
    }
    // The subscriptions go before the service whose streams they listen to. The platform is a
    // process-wide setting, so it is put back for whatever runs next. Host and notifications stay
    // until the next init() replaces them, when no service points at them any more.
    void cleanup()
    {
        stateSub_.cancel();
        actionSub_.cancel();
        service_.reset();
        platform::setCurrentHostPlatform(platform::HostPlatform::Linux);
    }

    // Titles of megabytes (a stored record, an AI step) reach the activity and the island as
    // their start, never whole.
    void hugeTitlesGoAsTheirStart()
    {
        const QString huge = QStringLiteral("Move ") + QString(qsizetype(10) * 1024 * 1024, QLatin1Char('x'));
        const QString start = huge.left(platform::kDisplayChars);
        Task task = taskWithSteps({300, 600});
        // Only the title and the first step become huge; the second step is kept as it was, so the
        // schedule still has two entries.
        task = task.copyWith(
            {.subTasks = QList<SubTask>{SubTask("s0", huge, std::chrono::seconds(300)), task.subTasks().at(1)},
             .title = huge});
        started(task);
        const Json &map = host_->last("startActivity")->arguments;
        QCOMPARE(map["taskTitle"], Json(start.toStdString()));
        QCOMPARE(map["currentStep"], Json(start.toStdString()));
        QCOMPARE(map["steps"][0]["title"], Json(start.toStdString()));
        QCOMPARE(states_.last().currentStep, start);
        // An update takes its step title from the caller and not from the stored task, so it has
        // to be shortened on this path too.
        QVERIFY(await(service_->updateTaskProgress(huge, 0, T.addSecs(300), T, 0.5)));
        QCOMPARE(host_->last("updateActivity")->arguments["currentStep"], Json(start.toStdString()));
        QCOMPARE(states_.last().currentStep, start);
    }

    void startMapForATaskWithSteps()
    {
        started(taskWithSteps({300, 600}));
        QCOMPARE(host_->methods(), (QStringList{QStringLiteral("isSupported"), QStringLiteral("startActivity")}));
        const Json &map = host_->last("startActivity")->arguments;
        QCOMPARE(keysOf(map),
                 (QStringList{"taskTitle", "currentStep", "progress", "totalDuration", "currentStepIndex", "steps",
                              "startTime", "endTime"}));
        QCOMPARE(map["taskTitle"], Json("Clean the desk"));
        QCOMPARE(map["currentStep"], Json("Step 0"));
        // get<double>() would convert an integer without complaint, so the JSON type is checked
        // separately: progress and times go as floats, durations and counts as integers.
        QVERIFY(map["progress"].is_number_float());
        QCOMPARE(map["progress"].get<double>(), 0.0);
        QVERIFY(map["totalDuration"].is_number_integer());
        // Whole minutes: 300 + 600 = 900 s, and 900 / 60 = 15. The step entries below are in
        // seconds.
        QCOMPARE(map["totalDuration"].get<int>(), 15);
        QCOMPARE(map["currentStepIndex"].get<int>(), 0);
        QVERIFY(map["startTime"].is_number_float());
        QCOMPARE(map["startTime"].get<double>(), at(0)); // milliseconds kept
        // The given end of the current step is replaced by start + first step.
        QCOMPARE(map["endTime"].get<double>(), at(300));
        const Json &steps = map["steps"];
        QCOMPARE(steps.size(), std::size_t(2));
        QCOMPARE(keysOf(steps[0]), (QStringList{"title", "durationSeconds", "endTime"}));
        QCOMPARE(steps[0]["title"], Json("Step 0"));
        QVERIFY(steps[0]["durationSeconds"].is_number_integer());
        QCOMPARE(steps[0]["durationSeconds"].get<int>(), 300);
        QVERIFY(steps[0]["endTime"].is_number_float());
        QCOMPARE(steps[0]["endTime"].get<double>(), at(300));
        QCOMPARE(steps[1]["durationSeconds"].get<int>(), 600);
        // Step ends add up from the start: the second step ends at 300 + 600 = 900 s, not 600 s
        // after T.
        QCOMPARE(steps[1]["endTime"].get<double>(), at(900));

        QVERIFY(service_->isActivityActive());
        // Exactly one state: init() emits none and the start emits one, with the first step's
        // title and zero progress.
        QCOMPARE(states_, QList<ActivityState>{(ActivityState{QStringLiteral("Step 0"), 0.0, true})});
    }

    void startMapForATaskWithoutSteps_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("withEnd");
        QTest::addColumn<int>("minutes");
        // Minutes are cut, not rounded: 90 s gives 1 and 59 s gives 0.
        QTest::newRow("90 s, end given") << 90 << true << 1;
        QTest::newRow("90 s, no end") << 90 << false << 1;
        QTest::newRow("59 s") << 59 << false << 0;
        QTest::newRow("25 min") << 1500 << true << 25;
    }
    void startMapForATaskWithoutSteps()
    {
        QFETCH(int, seconds);
        QFETCH(bool, withEnd);
        QFETCH(int, minutes);
        const Task task(QStringLiteral("t2"), QStringLiteral("Call mum"), std::chrono::seconds(seconds), T, {});
        QVERIFY(await(service_->init()));
        // With no steps to calculate from, the caller's end is sent as given; with no end the key
        // is left out altogether instead of being sent as null.
        const auto end = withEnd ? std::optional<QDateTime>(T.addSecs(seconds)) : std::nullopt;
        QVERIFY(await(service_->startTaskActivity(task, end, T)));
        const Json &map = host_->last("startActivity")->arguments;
        QCOMPARE(map["currentStep"], Json("Starting..."));
        QCOMPARE(map["steps"], Json::array());
        QCOMPARE(map["totalDuration"].get<int>(), minutes);
        QCOMPARE(map.contains("endTime"), withEnd);
        if (withEnd)
            QCOMPARE(map["endTime"].get<double>(), at(seconds));
        // value(0) gives a default state when nothing was collected, so a missing event is a
        // failed comparison and not an out-of-range access.
        QCOMPARE(states_.value(0).currentStep, QStringLiteral("Starting..."));
    }

    void updateMapCarriesTheScheduleAndOnlyGivenInstants()
    {
        started(taskWithSteps({60, 60}));
        // The end comes before the start in the argument list: T + 120 s is the end of step 1 and
        // T + 60 s its start.
        QVERIFY(await(service_->updateTaskProgress(QStringLiteral("Step 1"), 1, T.addSecs(120), T.addSecs(60), 0.25)));
        const Json &map = host_->last("updateActivity")->arguments;
        QCOMPARE(keysOf(map),
                 (QStringList{"currentStep", "progress", "currentStepIndex", "steps", "startTime", "endTime"}));
        QCOMPARE(map["currentStep"], Json("Step 1"));
        QCOMPARE(map["progress"].get<double>(), 0.25);
        QCOMPARE(map["currentStepIndex"].get<int>(), 1);
        // Every step goes with the update, not just the current one, exactly as the service holds
        // the schedule at that moment.
        QCOMPARE(map["steps"], *service_->stepSchedule());
        QCOMPARE(map["startTime"].get<double>(), at(60));
        QCOMPARE(map["endTime"].get<double>(), at(120));

        QVERIFY(await(service_->updateTaskProgress(QStringLiteral("Step 1"), 1, std::nullopt, std::nullopt, 0.5)));
        QCOMPARE(keysOf(host_->last("updateActivity")->arguments),
                 (QStringList{"currentStep", "progress", "currentStepIndex", "steps"}));
        QCOMPARE(states_.last(), (ActivityState{QStringLiteral("Step 1"), 0.5, true}));
    }

    void rebuildRetimesFromAStepAndSkipsDoneOnes()
    {
        started(taskWithSteps({60, 60, 60, 60}));
        // A copy, so the rebuild cannot change the value that step 0 is compared with.
        const Json before = *service_->stepSchedule();
        const QDateTime t2 = T.addSecs(1000);
        DebugLogCapture log;
        // Retimes from step 1 at T + 1000 s. Step 0 lies before the start index and keeps its old
        // entry. Step 1 ends at base + 60, step 2 is flagged and takes no time, so it also ends at
        // base + 60, and step 3 ends at base + 120.
        service_->rebuildStepScheduleFromStep(1, t2, {true, false, true, false});
        const Json &s = *service_->stepSchedule();
        const double base = double(t2.toMSecsSinceEpoch()) / 1000.0;
        QCOMPARE(s[0], before[0]);
        QCOMPARE(s[1]["durationSeconds"].get<int>(), 60);
        QCOMPARE(s[1]["endTime"].get<double>(), base + 60);
        // A skipped step stays in the list with zero length and the end of the step before it, so
        // the indices of later steps do not shift.
        QCOMPARE(s[2]["durationSeconds"].get<int>(), 0);
        QCOMPARE(s[2]["endTime"].get<double>(), base + 60);
        QCOMPARE(s[3]["durationSeconds"].get<int>(), 60);
        QCOMPARE(s[3]["endTime"].get<double>(), base + 120);
        QCOMPARE(s[2]["title"], Json("Step 2"));
        QVERIFY(log.contains(QStringLiteral("🔄 Rebuilt step schedule from step 1 with skips")));

        // The step moved to is never skipped, even when its flag is set.
        service_->rebuildStepScheduleFromStep(2, t2, {false, false, true, true});
        // The first rebuild left step 2 at 0 s, and now it has 60 s again, so lengths are not
        // carried over from the previous schedule. Step 3 is flagged this time and shares step 2's
        // end, base + 60.
        QCOMPARE((*service_->stepSchedule())[2]["durationSeconds"].get<int>(), 60);
        QCOMPARE((*service_->stepSchedule())[3]["durationSeconds"].get<int>(), 0);
        QCOMPARE((*service_->stepSchedule())[3]["endTime"].get<double>(), base + 60);

        // Nothing is sent until the next update, which carries the new schedule.
        QCOMPARE(host_->methods().count(QStringLiteral("updateActivity")), 0);
        QVERIFY(await(service_->updateTaskProgress(QStringLiteral("Step 2"), 2, std::nullopt, t2, 0.0)));
        QCOMPARE(host_->last("updateActivity")->arguments["steps"], *service_->stepSchedule());
    }

    void rebuildOutsideTheStepsChangesNothing_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("ended");
        // Three steps make 0 to 2 the valid range, so 3 is the first index past it. The "after
        // end" row uses the valid index 0, so only the ended activity can be the reason nothing
        // changes.
        QTest::newRow("index = count") << 3 << false;
        QTest::newRow("negative") << -1 << false;
        QTest::newRow("after end") << 0 << true;
    }
    void rebuildOutsideTheStepsChangesNothing()
    {
        QFETCH(int, from);
        QFETCH(bool, ended);
        started(taskWithSteps({60, 60, 60}));
        if (ended)
            QVERIFY(await(service_->endActivity()));
        const auto before = service_->stepSchedule();
        // Capturing starts after the optional end, so the lines logged by ending do not count
        // against the empty log expected below.
        DebugLogCapture log;
        service_->rebuildStepScheduleFromStep(from, T.addSecs(500), {});
        QCOMPARE(service_->stepSchedule(), before);
        QVERIFY(log.lines().isEmpty());
    }

    void pendingActionIsReplayed_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<int>("completes");
        QTest::addColumn<int>("cancels");
        QTest::addColumn<bool>("errorLogged");
        QTest::newRow("null") << Json(nullptr) << 0 << 0 << false;
        QTest::newRow("text complete") << Json("complete") << 1 << 0 << false;
        QTest::newRow("complete x3") << Json{{"action", "complete"}, {"count", 3}} << 3 << 0 << false;
        // A missing or null count means one. A count of zero or below replays nothing, and neither
        // is treated as an error.
        QTest::newRow("complete, no count") << Json{{"action", "complete"}} << 1 << 0 << false;
        QTest::newRow("complete, null count") << Json{{"action", "complete"}, {"count", nullptr}} << 1 << 0 << false;
        QTest::newRow("complete x0") << Json{{"action", "complete"}, {"count", 0}} << 0 << 0 << false;
        QTest::newRow("complete x-2") << Json{{"action", "complete"}, {"count", -2}} << 0 << 0 << false;
        // The count applies to complete only; five cancels still reach the app as one.
        QTest::newRow("cancel x5") << Json{{"action", "cancel"}, {"count", 5}} << 0 << 1 << false;
        QTest::newRow("text cancel") << Json("cancel") << 0 << 1 << false;
        QTest::newRow("other text") << Json("pause") << 0 << 0 << false;
        QTest::newRow("null action") << Json{{"action", nullptr}, {"count", 2}} << 0 << 0 << false;
        QTest::newRow("a list") << Json::array({"complete"}) << 0 << 0 << false;
        // A count or action of the wrong type rejects the whole answer: the error is logged and no
        // action is emitted. A null action, an unknown text or a list is passed over without an
        // error.
        QTest::newRow("fractional count") << Json{{"action", "complete"}, {"count", 2.5}} << 0 << 0 << true;
        QTest::newRow("count as text") << Json{{"action", "complete"}, {"count", "3"}} << 0 << 0 << true;
        QTest::newRow("action not text") << Json{{"action", 1}} << 0 << 0 << true;
    }
    void pendingActionIsReplayed()
    {
        QFETCH(Json, answer);
        QFETCH(int, completes);
        QFETCH(int, cancels);
        QFETCH(bool, errorLogged);
        host_->script["checkPendingAction"] = value(answer);
        DebugLogCapture log;
        // Asked even before init and without an activity: the flags are not consulted.
        QVERIFY(await(service_->checkPendingAction()));
        QCOMPARE(host_->methods(), QStringList{QStringLiteral("checkPendingAction")});
        QCOMPARE(int(actions_.count(IslandAction::Complete)), completes);
        QCOMPARE(int(actions_.count(IslandAction::Cancel)), cancels);
        QCOMPARE(log.contains(QStringLiteral("❌ Error checking iOS pending action: ")), errorLogged);
        // The result line is expected for every answer except null, including those that then fail
        // to parse, so it has to be logged before the answer is taken apart.
        QCOMPARE(log.contains(QStringLiteral("📲 iOS Pending Action result: ")), !answer.is_null());
    }

    void pendingActionChannelErrorIsSwallowed()
    {
        host_->script["checkPendingAction"] = failure();
        DebugLogCapture log;
        QVERIFY(await(service_->checkPendingAction()));
        QVERIFY(actions_.isEmpty());
        QVERIFY(log.contains(QStringLiteral("❌ Error checking iOS pending action: ")));
    }

    void unsupportedHostGetsNoActivityCalls_data()
    {
        // The column names the case instead of holding a Json, because one of the cases is a
        // channel error and not a value.
        QTest::addColumn<QString>("answer");
        QTest::newRow("null") << QStringLiteral("null");
        QTest::newRow("false") << QStringLiteral("false");
        QTest::newRow("text") << QStringLiteral("text");
        QTest::newRow("error") << QStringLiteral("error");
    }
    void unsupportedHostGetsNoActivityCalls()
    {
        QFETCH(QString, answer);
        if (answer == QLatin1String("null"))
            host_->script["isSupported"] = value(nullptr);
        else if (answer == QLatin1String("false"))
            host_->script["isSupported"] = value(false);
        else if (answer == QLatin1String("text"))
            host_->script["isSupported"] = value("yes");
        else
            host_->script["isSupported"] = failure();
        DebugLogCapture log;
        started(taskWithSteps({60}));
        QVERIFY(await(service_->updateTaskProgress(QStringLiteral("Step 0"), 0, std::nullopt, std::nullopt, 0.5)));
        QVERIFY(await(service_->endActivity()));
        // The failed support check is the only call; start, update and end finish without reaching
        // the host.
        QCOMPARE(host_->methods(), QStringList{QStringLiteral("isSupported")});
        QVERIFY(!service_->isSupported());
        // Only a plain false is a quiet no. Null and text are not booleans and are logged like a
        // channel error.
        QCOMPARE(log.contains(QStringLiteral("❌ Error checking Live Activity support: ")),
                 answer != QLatin1String("false"));
        // The in-app island still follows.
        QCOMPARE(states_.size(), 3);
        QCOMPARE(states_.last(), (ActivityState{QString(), 0.0, false}));
    }

    void nullStartAnswerSendsNoUpdatesOrEnd()
    {
        // A null answer is a success without an activity id, so the service counts no activity as
        // running and has nothing to update or end.
        host_->script["startActivity"] = value(nullptr);
        started(taskWithSteps({60}));
        QVERIFY(!service_->isActivityActive());
        QVERIFY(await(service_->updateTaskProgress(QStringLiteral("Step 0"), 0, std::nullopt, std::nullopt, 0.1)));
        QVERIFY(await(service_->endActivity()));
        QCOMPARE(host_->methods(), (QStringList{QStringLiteral("isSupported"), QStringLiteral("startActivity")}));
    }

    void channelErrorsAreSwallowed()
    {
        // A failed start leaves no activity.
        host_->script["startActivity"] = failure();
        DebugLogCapture log;
        started(taskWithSteps({60}));
        QVERIFY(!service_->isActivityActive());
        QVERIFY(log.contains(QStringLiteral("❌ Error starting Live Activity: ")));

        // A running one: a failed update changes nothing; a failed end keeps it running, so
        // later updates still go out.
        host_->script["startActivity"] = value("a2");
        // Starts again on the same service without another init(): the failed start did not undo
        // the support found earlier.
        QVERIFY(await(service_->startTaskActivity(taskWithSteps({60}), std::nullopt, T)));
        QVERIFY(service_->isActivityActive());
        host_->script["updateActivity"] = failure();
        QVERIFY(await(service_->updateTaskProgress(QStringLiteral("Step 0"), 0, std::nullopt, std::nullopt, 0.2)));
        QVERIFY(log.contains(QStringLiteral("❌ Error updating Live Activity: ")));
        QVERIFY(service_->isActivityActive());
        host_->script["endActivity"] = failure();
        QVERIFY(await(service_->endActivity()));
        QVERIFY(log.contains(QStringLiteral("❌ Error ending Live Activity: ")));
        QVERIFY(service_->isActivityActive());
        // The task is dropped even though the host refused to end the activity, which is why the
        // update below carries an empty list of steps.
        QVERIFY(!service_->currentTask().has_value());
        host_->script["updateActivity"] = value(nullptr);
        QVERIFY(await(service_->updateTaskProgress(QStringLiteral("x"), 0, std::nullopt, std::nullopt, 0.0)));
        QCOMPARE(host_->last("updateActivity")->arguments["steps"], Json::array());

        host_->script["endActivity"] = value(nullptr);
        QVERIFY(await(service_->endActivity()));
        QVERIFY(!service_->isActivityActive());
        QVERIFY(log.contains(QStringLiteral("🏁 Live Activity ended")));
        QVERIFY(await(service_->updateTaskProgress(QStringLiteral("x"), 0, std::nullopt, std::nullopt, 0.0)));
        // Two updates reached the host: the one that failed and the one sent after the failed end.
        // The last one came after a successful end and was held back.
        QCOMPARE(host_->methods().count(QStringLiteral("updateActivity")), 2);
    }

    void aHostWithoutHandlerIsAnError()
    {
        // An empty handler takes the place of the scripted one, so the support check gets no
        // answer from a host and ends in the error path.
        host_->messenger.setMethodHandler(platform::channels::kLiveActivity, {});
        DebugLogCapture log;
        QVERIFY(await(service_->init()));
        QVERIFY(!service_->isSupported());
        QVERIFY(log.contains(QStringLiteral("❌ Error checking Live Activity support: ")));
    }

    void noChannelCallOnLinux()
    {
        // The service was built while the platform was iOS, so this test passes only if the
        // platform is looked at when a call is made, not once at construction.
        platform::setCurrentHostPlatform(platform::HostPlatform::Linux);
        // Were the channel asked, this answer would add a Complete to the actions compared at the
        // end.
        host_->script["checkPendingAction"] = value("complete");
        started(taskWithSteps({60, 60}));
        QVERIFY(await(service_->updateTaskProgress(QStringLiteral("Step 1"), 1, T, T, 0.3)));
        QVERIFY(await(service_->endActivity()));
        QVERIFY(await(service_->checkPendingAction()));
        QVERIFY(host_->calls.isEmpty());
        QVERIFY(!service_->isSupported());
        QCOMPARE(states_.size(), 3);
        QCOMPARE(states_.at(1), (ActivityState{QStringLiteral("Step 1"), 0.3, true}));
        // The island imitation's buttons still reach the run screen.
        service_->triggerComplete();
        service_->triggerCancel();
        QCOMPARE(actions_, (QList<IslandAction>{IslandAction::Complete, IslandAction::Cancel}));
    }
};

QTEST_MAIN(TestNotificationService)
#include "test_notification_service.moc"
