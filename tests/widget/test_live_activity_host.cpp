// The host's side of the Live Activity channel: App's maps become activities of our
// ActivityKit, a new start clears an earlier run's pending action, updates and ends reach the
// running activity, the pending action is handed over once and cleared, also while another
// process keeps pressing, and an activity left by a program that was killed ends as the next
// one starts.
//
// Child processes are this binary started again with "--child-press" as first argument.

#include "host/live_activity_host.h"

#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "platform/base/activity_kit.h"
#include "platform/base/clock.h"
#include "platform/base/host_channels.h"
#include "platform/base/method_channel.h"
#include "platform/base/preferences_store.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>

using namespace vorlo;
using platform::Activity;
using platform::ActivityStore;
using platform::Json;
using platform::MethodChannel;
using platform::PreferencesStore;
using widget::ContentState;
using widget::VorloActivityAttributes;

Q_DECLARE_METATYPE(Json)

namespace {

struct Answer {
    Json value;
    QString errorCode;
};

Answer await(QFuture<Json> f)
{
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    try {
        return {f.result(), {}};
    } catch (const platform::MethodError &e) {
        return {nullptr, QString::fromStdString(e.code)};
    }
}

// The start map as App builds it for steps of 300 s and 600 s from t (seconds since 1970).
Json startMap(const QString &title, double t)
{
    return Json{{"taskTitle", title.toStdString()},
                {"currentStep", "Outline"},
                {"progress", 0.0},
                {"totalDuration", 15},
                {"currentStepIndex", 0},
                {"steps",
                 {{{"title", "Outline"}, {"durationSeconds", 300}, {"endTime", t + 300}},
                  {{"title", "Draft"}, {"durationSeconds", 600}, {"endTime", t + 900}}}},
                {"startTime", t},
                {"endTime", t + 300}};
}

const double kT = 1734516000.5;

// Presses "complete" `presses` times as fast as it can, then answers "done".
int childPress(int presses)
{
    std::cout << "ready" << std::endl;
    for (int i = 0; i < presses; ++i)
        widget::CompleteStepIntent().perform().waitForFinished();
    std::cout << "done" << std::endl;
    return 0;
}

} // namespace

class LiveActivityHostTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void linuxSupportsNothing();
    void startBuildsTheActivity();
    void startClearsAnEarlierRunsAction();
    void startEndsTheEarlierActivity();
    void unreadableStartMapAnswersNull();
    void updateAndEnd();
    void nonFiniteProgressIsUnreadable();
    void pendingAction_data();
    void pendingAction();
    void pendingActionIsHandedOverOnce();
    void everyPressIsReportedOnceWhileAnotherProcessPresses();
    void startOfTheProgramEndsAKilledRunsActivity();

private:
    void startHost();
    Answer call(const char *method, const Json &args = nullptr) { return await(channel_->invokeMethod(method, args)); }
    std::shared_ptr<ActivityStore> activities() { return ActivityStore::openGroup(widget::kAppGroupId); }
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<platform::BinaryMessenger> messenger_;
    std::unique_ptr<host::LiveActivityHost> host_;
    std::unique_ptr<MethodChannel> channel_;
    std::unique_ptr<platform::FakeClock> clock_;
};

void LiveActivityHostTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("VORLO_GROUP_DIR", dir_->path().toUtf8());
    clock_ = std::make_unique<platform::FakeClock>(widget::fromEpochSeconds(kT));
    startHost();
}

// The host of a program that has just started, on the group of the test.
void LiveActivityHostTest::startHost()
{
    channel_.reset();
    host_.reset();
    messenger_ = std::make_unique<platform::BinaryMessenger>();
    host_ = std::make_unique<host::LiveActivityHost>(platform::HostPlatform::Ios);
    auto *h = host_.get();
    messenger_->setMethodHandler(
        platform::channels::kLiveActivity,
        [h](const platform::MethodCall &c, platform::MethodResult r) { h->handle(c, std::move(r)); });
    channel_ = std::make_unique<MethodChannel>(messenger_.get(), platform::channels::kLiveActivity);
}

void LiveActivityHostTest::cleanup()
{
    channel_.reset();
    host_.reset();
    messenger_.reset();
    clock_.reset();
    dir_.reset();
}

void LiveActivityHostTest::linuxSupportsNothing()
{
    host::LiveActivityHost linuxHost(platform::HostPlatform::Linux);
    platform::BinaryMessenger m;
    m.setMethodHandler(platform::channels::kLiveActivity, [&](const platform::MethodCall &c, platform::MethodResult r) {
        linuxHost.handle(c, std::move(r));
    });
    MethodChannel ch(&m, platform::channels::kLiveActivity);
    QCOMPARE(await(ch.invokeMethod("isSupported")).value, Json(false));
    QCOMPARE(await(ch.invokeMethod("startActivity", startMap("A", kT))).errorCode,
             QString(platform::MethodError::kNotImplemented));
    QCOMPARE(activities()->running(QString::fromLatin1(VorloActivityAttributes::kActivityType)).size(), std::size_t(0));
    QCOMPARE(call("isSupported").value, Json(true));
    QCOMPARE(call("somethingElse").errorCode, QString(platform::MethodError::kNotImplemented));
}

void LiveActivityHostTest::startBuildsTheActivity()
{
    const Answer a = call("startActivity", startMap("Write report", kT));
    QVERIFY(a.value.is_string()); // the activity's id: non-null means "running"
    const auto list = Activity<VorloActivityAttributes>::activities(*activities());
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].id().toStdString(), a.value.get<std::string>());
    QCOMPARE(list[0].attributes(), (VorloActivityAttributes{QStringLiteral("Write report"), 15}));
    const ContentState &s = list[0].content().state;
    QCOMPARE(s, *ContentState::createFromDictionary(startMap("Write report", kT)));
    // Stale once the whole schedule has run out.
    QCOMPARE(list[0].content().staleDate, std::optional(widget::fromEpochSeconds(kT + 900)));
}

void LiveActivityHostTest::startClearsAnEarlierRunsAction()
{
    QVERIFY(call("startActivity", startMap("First", kT)).value.is_string());
    widget::CompleteStepIntent().perform().waitForFinished();
    widget::CompleteStepIntent().perform().waitForFinished();
    // App never asked; a new run starts. Its island must not replay the old presses.
    QVERIFY(call("startActivity", startMap("Second", kT + 1000)).value.is_string());
    QVERIFY(call("checkPendingAction").value.is_null());
    auto suite = PreferencesStore::openGroup(widget::kAppGroupId);
    QVERIFY(!suite->contains(widget::kPendingActionKey));
    QVERIFY(!suite->contains(widget::kCompletedStepsCountKey));
}

void LiveActivityHostTest::startEndsTheEarlierActivity()
{
    call("startActivity", startMap("First", kT));
    call("startActivity", startMap("Second", kT + 1000));
    const auto list = Activity<VorloActivityAttributes>::activities(*activities());
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].attributes().taskTitle, QStringLiteral("Second"));
    // Off the screen at once, not left on the lock screen.
    QCOMPARE(Activity<VorloActivityAttributes>::visibleActivities(*activities(), platform::Clock::now()).size(),
             std::size_t(1));
    // One press now moves only the running task on.
    widget::CompleteStepIntent().perform().waitForFinished();
    QCOMPARE(Activity<VorloActivityAttributes>::activities(*activities())[0].content().state.currentStepIndex,
             qint64(1));
}

void LiveActivityHostTest::unreadableStartMapAnswersNull()
{
    Json map = startMap("A", kT);
    map["steps"][1].erase("endTime");
    const Answer a = call("startActivity", map);
    QCOMPARE(a.errorCode, QString());
    QVERIFY(a.value.is_null());
    QCOMPARE(call("startActivity", Json("not a map")).value, Json());
    QCOMPARE(activities()->running(QString::fromLatin1(VorloActivityAttributes::kActivityType)).size(), std::size_t(0));
}

void LiveActivityHostTest::updateAndEnd()
{
    call("startActivity", startMap("A", kT));
    // The update map as App sends it after a step change: no instants unless passed.
    const Json update = {{"currentStep", "Draft"},
                         {"progress", 0.0},
                         {"currentStepIndex", 1},
                         {"steps",
                          {{{"title", "Outline"}, {"durationSeconds", 300}, {"endTime", kT + 300}},
                           {{"title", "Draft"}, {"durationSeconds", 600}, {"endTime", kT + 720}}}},
                         {"startTime", kT + 120},
                         {"endTime", kT + 720}};
    const Answer u = call("updateActivity", update);
    QCOMPARE(u.errorCode, QString());
    auto list = Activity<VorloActivityAttributes>::activities(*activities());
    QCOMPARE(list[0].content().state, *ContentState::createFromDictionary(update));
    QCOMPARE(list[0].attributes().taskTitle, QStringLiteral("A")); // attributes never change
    QCOMPARE(call("updateActivity", Json{{"progress", "half"}}).errorCode, QStringLiteral("bad_arguments"));

    QCOMPARE(call("endActivity").errorCode, QString());
    QCOMPARE(Activity<VorloActivityAttributes>::activities(*activities()).size(), std::size_t(0));
    // With nothing running both still answer.
    QCOMPARE(call("updateActivity", update).errorCode, QString());
    QCOMPARE(call("endActivity").errorCode, QString());
}

void LiveActivityHostTest::nonFiniteProgressIsUnreadable()
{
    // A progress the record cannot hold must not reach the store: stored, it would make the
    // activity unreadable, so it could neither be drawn, updated nor ended any more.
    const QString type = QString::fromLatin1(VorloActivityAttributes::kActivityType);
    Json bad = startMap("A", kT);
    bad["progress"] = std::numeric_limits<double>::infinity();
    QVERIFY(call("startActivity", bad).value.is_null());
    QCOMPARE(activities()->running(type).size(), std::size_t(0));

    QVERIFY(call("startActivity", startMap("A", kT)).value.is_string());
    const ContentState before = Activity<VorloActivityAttributes>::activities(*activities())[0].content().state;
    Json update = startMap("A", kT);
    update.erase("taskTitle");
    update.erase("totalDuration");
    update["progress"] = std::numeric_limits<double>::quiet_NaN();
    QCOMPARE(call("updateActivity", update).errorCode, QStringLiteral("bad_arguments"));
    auto list = Activity<VorloActivityAttributes>::activities(*activities());
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].content().state, before);
    QCOMPARE(call("endActivity").errorCode, QString());
    QCOMPARE(activities()->running(type).size(), std::size_t(0));
}

void LiveActivityHostTest::pendingAction_data()
{
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<Json>("answer");
    QTest::newRow("nothing pressed") << QStringList{} << Json();
    QTest::newRow("one complete") << QStringList{"complete"} << Json{{"action", "complete"}, {"count", 1}};
    QTest::newRow("three completes") << QStringList{"complete", "complete", "complete"}
                                     << Json{{"action", "complete"}, {"count", 3}};
    QTest::newRow("cancel alone") << QStringList{"cancel"} << Json{{"action", "cancel"}};
    QTest::newRow("cancel after two completes")
        << QStringList{"complete", "complete", "cancel"} << Json{{"action", "cancel"}, {"count", 2}};
}

void LiveActivityHostTest::pendingAction()
{
    QFETCH(QStringList, presses);
    QFETCH(Json, answer);
    call("startActivity", startMap("A", kT));
    for (const auto &p : presses) {
        if (p == QLatin1String("complete"))
            widget::CompleteStepIntent().perform().waitForFinished();
        else
            widget::CancelTaskIntent().perform().waitForFinished();
    }
    QCOMPARE(call("checkPendingAction").value, answer);
    QVERIFY(call("checkPendingAction").value.is_null()); // cleared with the read
}

void LiveActivityHostTest::pendingActionIsHandedOverOnce()
{
    call("startActivity", startMap("A", kT));
    widget::CompleteStepIntent().perform().waitForFinished();
    QCOMPARE(call("checkPendingAction").value, (Json{{"action", "complete"}, {"count", 1}}));
    // A press after the read is reported by the next read, counted from zero.
    widget::CompleteStepIntent().perform().waitForFinished();
    QCOMPARE(call("checkPendingAction").value, (Json{{"action", "complete"}, {"count", 1}}));
    // A value of another type in the suite is no action, and is cleared too.
    {
        auto suite = PreferencesStore::openGroup(widget::kAppGroupId);
        suite->setInt(widget::kPendingActionKey, 5);
        suite->setString(widget::kCompletedStepsCountKey, QStringLiteral("x"));
        suite->waitForWrites();
    }
    QVERIFY(call("checkPendingAction").value.is_null());
    auto suite = PreferencesStore::openGroup(widget::kAppGroupId);
    QVERIFY(!suite->contains(widget::kPendingActionKey));
    QVERIFY(!suite->contains(widget::kCompletedStepsCountKey));
}

void LiveActivityHostTest::everyPressIsReportedOnceWhileAnotherProcessPresses()
{
    clock_.reset();
    constexpr int kPresses = 60;
    call("startActivity", startMap("A", kT));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-press"), QString::number(kPresses)});
    QVERIFY(child.waitForStarted());
    qint64 reported = 0;
    int reads = 0;
    // Read while the child presses; then once more for what came after the last read.
    while (child.state() != QProcess::NotRunning || reads == 0) {
        const Json a = call("checkPendingAction").value;
        ++reads;
        if (!a.is_null()) {
            QCOMPARE(a.at("action"), Json("complete"));
            reported += a.value("count", qint64(1));
        }
        child.waitForFinished(1);
    }
    QCOMPARE(child.exitCode(), 0);
    const Json last = call("checkPendingAction").value;
    if (!last.is_null())
        reported += last.value("count", qint64(1));
    QCOMPARE(reported, qint64(kPresses));
}

// A run's activity outlives its program when the program is killed; the run is never resumed,
// so the next program's first question (App asks it as it starts) takes the activity off the
// lock screen and the island, and drops what was pressed on it.
void LiveActivityHostTest::startOfTheProgramEndsAKilledRunsActivity()
{
    const QString type = QString::fromLatin1(VorloActivityAttributes::kActivityType);
    QCOMPARE(call("isSupported").value, Json(true));
    QVERIFY(call("startActivity", startMap("Killed run", kT)).value.is_string());
    widget::CompleteStepIntent().perform().waitForFinished();
    startHost(); // killed, started again
    QCOMPARE(activities()->running(type).size(), std::size_t(1));
    QCOMPARE(call("isSupported").value, Json(true));
    QCOMPARE(activities()->running(type).size(), std::size_t(0));
    QCOMPARE(Activity<VorloActivityAttributes>::visibleActivities(*activities(), platform::Clock::now()).size(),
             std::size_t(0));
    QVERIFY(call("checkPendingAction").value.is_null());
    // Within one program a question ends nothing.
    QVERIFY(call("startActivity", startMap("Next", kT + 1000)).value.is_string());
    QCOMPARE(call("isSupported").value, Json(true));
    QCOMPARE(activities()->running(type).size(), std::size_t(1));
}

int main(int argc, char **argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--child-press") {
        QCoreApplication app(argc, argv);
        return childPress(QByteArray(argv[2]).toInt());
    }
    QCoreApplication app(argc, argv);
    LiveActivityHostTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_live_activity_host.moc"
