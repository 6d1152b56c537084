// The live window of VorloWidget: it follows the activity store without polling, its island
// buttons run the intents in this process and the last-step link hands vorlo://complete to
// the host program, and the home widget reloads when App asks and every 15 minutes.

#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "ios/VorloWidget/vorlo_widget_window.h"

#include "platform/activity_kit.h"
#include "platform/clock.h"
#include "platform/home_widget.h"
#include "platform/preferences_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo::widget;
using vorlo::platform::Activity;
using vorlo::platform::ActivityStore;
using vorlo::platform::PreferencesStore;

namespace {

ContentState twoSteps(const QDateTime &start)
{
    ContentState s;
    s.currentStep = QStringLiteral("Outline");
    s.steps = std::vector<StepInfo>{{QStringLiteral("Outline"), 300, start.addSecs(300)}, {QStringLiteral("Draft"), 600, start.addSecs(900)}};
    s.startTime = start;
    s.endTime = start.addSecs(300);
    return s;
}

const IslandHit *hitFor(const VorloWidgetWindow &w, IslandHit::Action a)
{
    for (const auto &h : w.islandHits())
        if (h.action == a)
            return &h;
    return nullptr;
}

} // namespace

class WidgetWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void followsTheStoreAndRunsTheIntents();
    void lastStepLinkOpensTheApp();
    void homeWidgetReloads();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void WidgetWindowTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("VORLO_GROUP_DIR", dir_->filePath(QStringLiteral("groups")).toUtf8());
}

void WidgetWindowTest::cleanup()
{
    vorlo::platform::setOpenUrlHandler({});
    qunsetenv("VORLO_HOST_PROGRAM");
    dir_.reset();
}

void WidgetWindowTest::followsTheStoreAndRunsTheIntents()
{
    VorloWidgetWindow window;
    QVERIFY(!window.shownContent());
    window.grab();
    QVERIFY(window.islandHits().empty());

    // The host starts an activity in another connection (another process, in real life).
    auto store = ActivityStore::openGroup(kAppGroupId);
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("Report"), 15}, {twoSteps(QDateTime::currentDateTime()), std::nullopt, 100});
    QTRY_VERIFY(window.shownContent().has_value());
    window.grab().save(dir_->filePath(QStringLiteral("window.png")));

    const IslandHit *complete = hitFor(window, IslandHit::Action::CompleteStep);
    QVERIFY(complete);
    QVERIFY(window.tapAt(complete->rect.center()));
    QCOMPARE(window.shownContent()->currentStepIndex, qint64(1));
    QCOMPARE(PreferencesStore::openGroup(kAppGroupId)->getString(kPendingActionKey), std::optional(QStringLiteral("complete")));

    window.grab();
    const IslandHit *cancel = hitFor(window, IslandHit::Action::CancelTask);
    QVERIFY(cancel);
    QVERIFY(window.tapAt(cancel->rect.center()));
    QVERIFY(!window.shownContent());
    QCOMPARE(Activity<VorloActivityAttributes>::activities(*store).size(), std::size_t(0));
    QVERIFY(!window.tapAt(QPointF(1, 1)));
}

void WidgetWindowTest::lastStepLinkOpensTheApp()
{
    // The host program receives the link on its command line.
    const QString script = dir_->filePath(QStringLiteral("host.sh"));
    const QString received = dir_->filePath(QStringLiteral("received.txt"));
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(received).toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("VORLO_HOST_PROGRAM", script.toUtf8());

    auto store = ActivityStore::openGroup(kAppGroupId);
    ContentState last = twoSteps(QDateTime::currentDateTime());
    last.currentStepIndex = 1;
    Activity<VorloActivityAttributes>::request(*store, {QStringLiteral("Report"), 15}, {last, std::nullopt, 100});
    VorloWidgetWindow window;
    window.grab();
    QVERIFY(!hitFor(window, IslandHit::Action::CompleteStep));
    const IslandHit *link = hitFor(window, IslandHit::Action::OpenUrl);
    QVERIFY(link);
    QVERIFY(window.tapAt(link->rect.center()));
    auto contents = [&] {
        QFile r(received);
        return r.open(QIODevice::ReadOnly) ? r.readAll().trimmed() : QByteArray();
    };
    QTRY_COMPARE(contents(), QByteArray("vorlo://complete"));
    // The link runs no intent.
    QVERIFY(!PreferencesStore::openGroup(kAppGroupId)->contains(kPendingActionKey));
    QCOMPARE(window.shownContent()->currentStepIndex, qint64(1));
}

void WidgetWindowTest::homeWidgetReloads()
{
    VorloWidgetWindow window;
    const int before = window.homeTimeline().fetchCount();
    QCOMPARE(window.homeTimeline().entryAt(QDateTime::currentDateTime())->pendingCount, qint64(0));
    {
        auto &suite = vorlo::platform::HomeWidgetBridge::group(kAppGroupId);
        suite.setInt(QStringLiteral("pending_count"), 2);
        suite.waitForWrites();
    }
    vorlo::platform::HomeWidgetBridge::reloadWidget(kAppGroupId, QStringLiteral("VorloHomeWidget"));
    QTRY_COMPARE(window.homeTimeline().entryAt(QDateTime::currentDateTime())->pendingCount, qint64(2));
    QCOMPARE(window.homeTimeline().fetchCount(), before + 1);

    // Its own refresh: fetched again once 15 minutes have passed.
    vorlo::platform::FakeClock clock(QDateTime::currentDateTime().addSecs(15 * 60 + 1));
    window.tick();
    QCOMPARE(window.homeTimeline().fetchCount(), before + 2);
    window.tick();
    QCOMPARE(window.homeTimeline().fetchCount(), before + 2);
}

QTEST_MAIN(WidgetWindowTest)
#include "test_widget_window.moc"
