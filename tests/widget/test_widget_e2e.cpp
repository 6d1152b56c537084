// From App to the island and back: App's Live Activity bridge (NotificationService) on the
// real messenger of a host started with --platform ios; the VorloWidget program draws the
// activity the host started and runs the island's intents; the presses come back to App
// through checkPendingAction and its action stream.

#include "app/data/models/sub_task.h"
#include "app/data/models/task.h"
#include "app/data/services/notification_service.h"
#include "host/host_app.h"
#include "host/host_options.h"

#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "platform/base/activity_kit.h"
#include "platform/base/host_context.h"
#include "platform/kit/local_notifications.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using platform::Activity;
using platform::ActivityStore;
using platform::Json;
using std::chrono::minutes;
using widget::ContentState;
using widget::StepInfo;
using widget::VorloActivityAttributes;

namespace {

QString program()
{
    const QString dir = qEnvironmentVariable("VORLO_BIN_DIR", QCoreApplication::applicationDirPath());
    return QDir(dir).filePath(QStringLiteral("VorloWidget"));
}

int runWidget(const QStringList &args, QString *err = nullptr)
{
    QProcess p;
    p.start(program(), args);
    if (!p.waitForFinished(60000))
        return -1;
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
}

template <class T>
void await(QFuture<T> f)
{
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Now, to the millisecond (what the channel carries).
QDateTime nowMs() { return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch()); }

Task report()
{
    return Task(QStringLiteral("t1"), QStringLiteral("Write report"), minutes(15), nowMs(),
                {SubTask(QStringLiteral("s1"), QStringLiteral("Outline"), minutes(5)),
                 SubTask(QStringLiteral("s2"), QStringLiteral("Draft"), minutes(10))});
}

} // namespace

class WidgetEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void runThroughTheIsland();
    void anEarlierRunsPressesAreNotReplayed();
    void anUpdateNeverUndoesAnIslandPress();

private:
    QString out(const QString &name) const { return dir_->filePath(name); }
    // Renders view at `at` from the running activity and from the given record; both must agree.
    void renderMatches(const QString &view, const QDateTime &at, const VorloActivityAttributes &a,
                       const ContentState &s);
    std::vector<ContentState> running() const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<host::HostApp> host_;
    std::unique_ptr<platform::LocalNotifications> notifications_;
    std::unique_ptr<NotificationService> app_;
    QList<IslandAction> actions_;
    platform::StreamSubscription sub_;
};

void WidgetEndToEndTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("VORLO_GROUP_DIR", dir_->filePath(QStringLiteral("groups")).toUtf8());
    host_ = std::make_unique<host::HostApp>(
        host::HostOptions::parse({QStringLiteral("vorlo"), QStringLiteral("--platform"), QStringLiteral("ios")}));
    // What App's entry function does with the host's word.
    platform::setCurrentHostPlatform(host_->context().platform);
    // No notification service here: the facility only logs.
    notifications_ = std::make_unique<platform::LocalNotifications>(QDBusConnection(QStringLiteral("none")));
    app_ = std::make_unique<NotificationService>(host_->messenger(), notifications_.get());
    actions_.clear();
    sub_ = app_->actionStream().listen([this](const IslandAction &a) { actions_ << a; });
    await(app_->init());
}

void WidgetEndToEndTest::cleanup()
{
    sub_.cancel();
    app_.reset();
    notifications_.reset();
    host_.reset();
    platform::setCurrentHostPlatform(platform::HostPlatform::Linux);
    dir_.reset();
}

std::vector<ContentState> WidgetEndToEndTest::running() const
{
    std::vector<ContentState> out;
    auto store = ActivityStore::openGroup(widget::kAppGroupId);
    for (const auto &a : Activity<VorloActivityAttributes>::activities(*store))
        out.push_back(a.content().state);
    return out;
}

void WidgetEndToEndTest::renderMatches(const QString &view, const QDateTime &at, const VorloActivityAttributes &a,
                                       const ContentState &s)
{
    const QString when = QString::number(double(at.toMSecsSinceEpoch()) / 1000.0, 'f', 3);
    const QString fromStore = out(view + QStringLiteral("-store.png"));
    const QString fromRecord = out(view + QStringLiteral("-record.png"));
    const QString record = out(QStringLiteral("record.json"));
    QFile f(record);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(Json{{"attributes", a.toJson()}, {"content", s.toJson()}}.dump()));
    f.close();
    QString err;
    QCOMPARE(
        runWidget({QStringLiteral("render"), view, QStringLiteral("--out"), fromStore, QStringLiteral("--at"), when},
                  &err),
        0);
    QCOMPARE(runWidget({QStringLiteral("render"), view, QStringLiteral("--out"), fromRecord, QStringLiteral("--at"),
                        when, QStringLiteral("--activity"), record}),
             0);
    QVERIFY(!QImage(fromStore).isNull());
    QCOMPARE(QImage(fromStore), QImage(fromRecord));
}

void WidgetEndToEndTest::anUpdateNeverUndoesAnIslandPress()
{
    const Task task = report();
    const QDateTime start = nowMs();
    await(app_->startTaskActivity(task, start.addSecs(300), start));
    QCOMPARE(runWidget({QStringLiteral("intent"), QStringLiteral("complete-step")}), 0);
    QCOMPARE(running()[0].currentStepIndex, qint64(1));
    // The run screen's next tick still has the first step: it must not put it back, and the
    // press reaches App at once, not only when its window comes to the front.
    const QDateTime tick = nowMs();
    await(app_->updateTaskProgress(QStringLiteral("Outline"), 0, start.addSecs(300), start, 0.1));
    QTRY_COMPARE(actions_, QList<IslandAction>{IslandAction::Complete});
    QCOMPARE(running()[0].currentStepIndex, qint64(1));
    QCOMPARE(running()[0].currentStep, QStringLiteral("Draft"));
    // Collected: App's report of the new step is applied again.
    app_->rebuildStepScheduleFromStep(1, tick, {true, false});
    await(app_->updateTaskProgress(QStringLiteral("Draft"), 1, tick.addSecs(600), tick, 0.0));
    QCOMPARE(running()[0].startTime, std::optional(tick));
    QCOMPARE(actions_.size(), 1);
}

void WidgetEndToEndTest::runThroughTheIsland()
{
    QVERIFY(app_->isSupported());

    // The run screen starts the task's activity.
    const Task task = report();
    const QDateTime start = nowMs();
    await(app_->startTaskActivity(task, start.addSecs(300), start));
    QVERIFY(app_->isActivityActive());
    auto states = running();
    QCOMPARE(states.size(), std::size_t(1));
    ContentState expected;
    expected.currentStep = QStringLiteral("Outline");
    expected.progress = 0.0;
    expected.startTime = start;
    expected.endTime = start.addSecs(300);
    expected.steps = std::vector<StepInfo>{{QStringLiteral("Outline"), 300, start.addSecs(300)},
                                           {QStringLiteral("Draft"), 600, start.addSecs(900)}};
    expected.currentStepIndex = 0;
    QCOMPARE(states[0], expected);

    // VorloWidget draws what the host started.
    const VorloActivityAttributes attributes{QStringLiteral("Write report"), 15};
    renderMatches(QStringLiteral("lock-screen"), start.addSecs(10), attributes, expected);
    renderMatches(QStringLiteral("island-expanded"), start.addSecs(10), attributes, expected);

    // The island's complete button; App collects it when it comes back to the front.
    const QDateTime beforeTap = nowMs();
    QCOMPARE(runWidget({QStringLiteral("intent"), QStringLiteral("complete-step")}), 0);
    const QDateTime afterTap = nowMs();
    states = running();
    QCOMPARE(states[0].currentStepIndex, qint64(1));
    QCOMPARE(states[0].currentStep, QStringLiteral("Draft"));
    QVERIFY(*states[0].startTime >= beforeTap && *states[0].startTime <= afterTap); // Draft runs from the tap
    QCOMPARE((*states[0].steps)[1].endTime, states[0].startTime->addSecs(600));
    renderMatches(QStringLiteral("island-compact"), afterTap.addSecs(5), attributes, states[0]);

    await(app_->checkPendingAction());
    QCOMPARE(actions_, QList<IslandAction>{IslandAction::Complete});
    await(app_->checkPendingAction()); // handed over once
    QCOMPARE(actions_.size(), 1);

    // The run screen replays it: re-time from Draft and update.
    const QDateTime now = nowMs();
    app_->rebuildStepScheduleFromStep(1, now, {true, false});
    await(app_->updateTaskProgress(QStringLiteral("Draft"), 1, now.addSecs(600), now, 0.0));
    states = running();
    QCOMPARE(states[0].currentStepIndex, qint64(1));
    QCOMPARE(states[0].startTime, std::optional(now));
    QCOMPARE((*states[0].steps)[1].endTime, now.addSecs(600));
    QCOMPARE((*states[0].steps)[0].endTime, start.addSecs(300)); // the done step keeps its end
    renderMatches(QStringLiteral("lock-screen"), now.addSecs(1), attributes, states[0]);

    // The cancel button ends the activity at once; App learns of it on its next ask.
    QCOMPARE(runWidget({QStringLiteral("intent"), QStringLiteral("cancel-task")}), 0);
    QVERIFY(running().empty());
    await(app_->checkPendingAction());
    QCOMPARE(actions_, (QList<IslandAction>{IslandAction::Complete, IslandAction::Cancel}));
    QString err;
    QCOMPARE(runWidget({QStringLiteral("render"), QStringLiteral("island-minimal"), QStringLiteral("--out"),
                        out(QStringLiteral("gone.png"))},
                       &err),
             1);
    QVERIFY(err.contains(QStringLiteral("no running Live Activity")));

    // App's end still gets its answer.
    await(app_->endActivity());
    QVERIFY(!app_->isActivityActive());
}

void WidgetEndToEndTest::anEarlierRunsPressesAreNotReplayed()
{
    await(app_->startTaskActivity(report(), std::nullopt, nowMs()));
    QCOMPARE(runWidget({QStringLiteral("intent"), QStringLiteral("complete-step")}), 0);
    QCOMPARE(runWidget({QStringLiteral("intent"), QStringLiteral("complete-step")}), 0);
    // App never asked; the next task starts.
    await(app_->startTaskActivity(report(), std::nullopt, nowMs()));
    await(app_->checkPendingAction());
    QVERIFY(actions_.isEmpty());
    QCOMPARE(running().size(), std::size_t(1));
    QCOMPARE(running()[0].currentStepIndex, qint64(0));
}

QTEST_MAIN(WidgetEndToEndTest)
#include "test_widget_e2e.moc"
