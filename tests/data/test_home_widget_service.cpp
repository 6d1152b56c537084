// The home-screen widget's data as HomeWidgetService writes it into an app group store in a
// temporary folder: which tasks count, which one is next, the labels by language, that the
// last of overlapping calls wins on disk, and the reload request VorloWidget watches for.

#include "app/data/services/home_widget_service.h"
#include "platform/base/change_marker.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/display_text.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/home_widget.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using namespace std::chrono_literals;
using platform::PreferencesStore;

namespace {

// The service is given no date, so every expected result below holds only while the fixture's
// clock stands at kNow, 09:00 on this day. Moving kNow past midnight would turn the "today" rows
// into yesterday's tasks.
const QDate kToday(2025, 3, 10);
const QDateTime kNow(kToday, QTime(9, 0), Qt::LocalTime);

// The title also serves as the id, so two tasks made with the same title would share an id. The
// empty braces leave the task without steps.
Task task(const QString &title, const QDateTime &start, Task::Options options = {})
{
    // Only a missing creation time is filled in. Three days back puts it before every start the
    // rows use, including yesterday's.
    if (!options.createdAt)
        options.createdAt = kNow.addDays(-3);
    return Task(title, title, 25min, start, {}, options);
}

QDateTime today(int h, int m) { return QDateTime(kToday, QTime(h, m), Qt::LocalTime); }

// The app group suite in a temporary folder, standing in for the shared one.
struct GroupFixture {
    // Declared first so that it is destroyed last: the store below closes its file before the
    // folder is removed.
    QTemporaryDir dir;
    platform::FakeClock clock{kNow};
    std::unique_ptr<PreferencesStore> group;

    // The bridge gets a bare pointer while the fixture keeps ownership, so a fixture has to exist
    // before an update starts and must outlive it.
    GroupFixture()
    {
        group = PreferencesStore::open(storePath());
        platform::HomeWidgetBridge::overrideGroup(group.get());
    }
    // This body runs before the members are destroyed. Queued writes are finished first, then the
    // override is taken back, so the bridge is not left pointing at a store that is about to go.
    ~GroupFixture()
    {
        if (group)
            group->waitForWrites();
        platform::HomeWidgetBridge::overrideGroup(nullptr);
    }
    QString storePath() const { return dir.filePath(QStringLiteral("group/preferences.sqlite")); }
    // The path is asked of the bridge with the app's own group id and widget kind, so the tests
    // look where the reload request is really made instead of building the path a second time.
    QString markerPath() const
    {
        return platform::HomeWidgetBridge::reloadMarkerPath(QString::fromLatin1(kAppGroupId),
                                                            QString::fromLatin1(kHomeWidgetKind));
    }
};

// Waiting runs the event loop, so work that has to come back to this thread can complete; a
// blocking wait would hold it up. The result is false on timeout. A future that ended by an
// exception also counts as finished, so this alone does not prove success.
bool finish(const QFuture<void> &f)
{
    return QTest::qWaitFor([&] { return f.isFinished(); });
}

} // namespace

// Lets lists of tasks travel through the test table's typed columns. It has to stand outside any
// namespace, hence the qualified name.
Q_DECLARE_METATYPE(vorlo::Task)

class TestHomeWidgetService : public QObject {
    Q_OBJECT

private slots:
    void writesTodaysOpenTasks_data();
    void writesTodaysOpenTasks();
    void labelsFollowTheLanguage_data();
    void labelsFollowTheLanguage();
    void overlappingUpdatesEndWithTheLast();
    void reloadIsSignalled();
    void failedReloadIsLoggedNotThrown();
};

void TestHomeWidgetService::writesTodaysOpenTasks_data()
{
    QTest::addColumn<QList<Task>>("tasks");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("time");

    QTest::newRow("empty list") << QList<Task>{} << 0 << "All Clear"
                                << "--:--";
    // 07:05 is almost two hours before the fixed 09:00, yet the task stays next: the calendar date
    // decides, not whether the start has passed.
    QTest::newRow("earlier today is still next") << QList<Task>{task("Run", today(7, 5))} << 1 << "Run"
                                                 << "07:05";
    QTest::newRow("earliest of today first, whatever the order")
        << QList<Task>{task("Late", today(21, 30)), task("Noon", today(12, 0)), task("Dawn", today(5, 45))} << 3
        << "Dawn"
        << "05:45";
    // "Later" is listed first but starts at 09:30, so it loses to both 08:00 tasks. Between those
    // two the list order decides, which gives "One" and a count of 3.
    QTest::newRow("of two at the same time the first listed")
        << QList<Task>{task("Later", today(9, 30)), task("One", today(8, 0)), task("Two", today(8, 0))} << 3 << "One"
        << "08:00";
    QTest::newRow("yesterday's open task is not counted")
        << QList<Task>{task("Old", today(23, 0).addDays(-1)), task("Now", today(18, 0))} << 1 << "Now"
        << "18:00";
    QTest::newRow("tomorrow is not counted") << QList<Task>{task("Soon", today(0, 30).addDays(1))} << 0 << "All Clear"
                                             << "--:--";
    // Both closed tasks start before "Open", so letting either through would change the title and
    // time as well as the count.
    QTest::newRow("completed and abandoned are not counted")
        << QList<Task>{task("Done", today(6, 0), {.isCompleted = true}),
                       task("Dropped", today(7, 0), {.isAbandoned = true}), task("Open", today(22, 15))}
        << 1 << "Open"
        << "22:15";
    // The stored start is 9 March. Although the repeat days cover the whole week, the task gives a
    // count of 0.
    QTest::newRow("repeat days are not considered")
        << QList<Task>{task("Daily", today(8, 0).addDays(-1), {.repeatDays = {1, 2, 3, 4, 5, 6, 7}})} << 0
        << "All Clear"
        << "--:--";
    QTest::newRow("midnight edges belong to today")
        << QList<Task>{task("Last", today(23, 59)), task("First", today(0, 0))} << 2 << "First"
        << "00:00";
    // Five characters of "Move " and 10,485,760 of filler, far more than a widget can show.
    const QString huge = QStringLiteral("Move ") + QString(qsizetype(10) * 1024 * 1024, QLatin1Char('x'));
    QTest::newRow("a title of megabytes goes as its start")
        << QList<Task>{task(huge, today(9, 0))} << 1 << huge.left(platform::kDisplayChars) << "09:00";
    // An instant stored in another zone counts by its local calendar date.
    QTest::newRow("instant given in UTC") << QList<Task>{task("Utc", today(10, 0).toUTC())} << 1 << "Utc"
                                          << "10:00";
}

void TestHomeWidgetService::writesTodaysOpenTasks()
{
    QFETCH(QList<Task>, tasks);
    QFETCH(int, pending);
    QFETCH(QString, title);
    QFETCH(QString, time);

    GroupFixture f;
    platform::DebugLogCapture log;
    QVERIFY(finish(HomeWidgetService().updateWidget(tasks, QStringLiteral("en"))));

    // The stored type is checked apart from the value, since the count has to be kept as an
    // integer and not as text.
    QCOMPARE(f.group->typeOf(QStringLiteral("pending_count")), std::optional(PreferencesStore::Type::Int));
    QCOMPARE(f.group->getInt(QStringLiteral("pending_count")), std::optional<qint64>(pending));
    QCOMPARE(f.group->getString(QStringLiteral("next_task_title")), std::optional<QString>(title));
    // The time is local: in a zone one hour ahead of UTC, the row given in UTC holds 09:00 and
    // must still read 10:00.
    QCOMPARE(f.group->getString(QStringLiteral("next_task_time")), std::optional<QString>(time));
    QVERIFY(log.contains(QStringLiteral("📱 Home Widget updated: %1 pending (locale: en)").arg(pending)));
}

void TestHomeWidgetService::labelsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("labels"); // pending, tasks, up next, no tasks, all clear
    const QStringList english{"Pending", "Tasks", "UP NEXT", "No Tasks", "All Clear"};
    QTest::newRow("zh") << "zh" << QStringList{"待办", "任务", "下一个", "暂无任务", "全部完成"};
    QTest::newRow("en") << "en" << english;
    QTest::newRow("fr") << "fr" << english;
    // The match is on the whole code: a regional form of Chinese gets the English labels.
    QTest::newRow("zh_CN is not zh") << "zh_CN" << english;
    QTest::newRow("empty") << "" << english;
}

void TestHomeWidgetService::labelsFollowTheLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, labels);

    GroupFixture f;
    QVERIFY(finish(HomeWidgetService().updateWidget({}, language)));
    // The order must match the label columns, as the two lists are compared position by position.
    const QStringList keys{"label_pending", "label_tasks", "label_up_next", "label_no_tasks", "label_all_clear"};
    QStringList written;
    // A key that was not written shows up as a marker in the comparison, distinct from one written
    // as an empty string.
    for (const QString &key : keys)
        written << f.group->getString(key).value_or(QStringLiteral("<absent>"));
    QCOMPARE(written, labels);
    // The language is stored as it was passed, even where the labels fell back: "zh_CN" stays
    // "zh_CN" beside English texts.
    QCOMPARE(f.group->getString(QStringLiteral("locale")), std::optional<QString>(language));
    // With nothing to do the title is the "all clear" text of the same language.
    QCOMPARE(f.group->getString(QStringLiteral("next_task_title")), std::optional<QString>(labels.last()));
}

void TestHomeWidgetService::overlappingUpdatesEndWithTheLast()
{
    GroupFixture f;
    HomeWidgetService service;
    const QList<Task> many{task("One", today(10, 0)), task("Two", today(11, 0)), task("Three", today(12, 0))};
    // Started one after the other without waiting, as quick list changes do.
    QList<QFuture<void>> calls;
    // The four calls would leave counts of 3, 1, 2 and 0, in alternating languages, so a leftover
    // from an earlier call can be told from the last one's values.
    calls << service.updateWidget(many, QStringLiteral("en"));
    calls << service.updateWidget({task("Solo", today(16, 40))}, QStringLiteral("zh"));
    calls << service.updateWidget(many.mid(1), QStringLiteral("en"));
    calls << service.updateWidget({}, QStringLiteral("zh"));
    for (const auto &c : calls)
        QVERIFY(finish(c));
    // Flushes what is still queued in this store before a second one opens the same file.
    f.group->waitForWrites();

    // What VorloWidget reads: the file itself, through a store of its own.
    auto reader = PreferencesStore::open(f.storePath());
    QCOMPARE(reader->getInt(QStringLiteral("pending_count")), std::optional<qint64>(0));
    QCOMPARE(reader->getString(QStringLiteral("next_task_title")), std::optional<QString>(QStringLiteral("全部完成")));
    QCOMPARE(reader->getString(QStringLiteral("next_task_time")), std::optional<QString>(QStringLiteral("--:--")));
    // The second call writes the same Chinese label, so this line only rules out the English
    // calls; the count, title and time rule out the second.
    QCOMPARE(reader->getString(QStringLiteral("label_pending")), std::optional<QString>(QStringLiteral("待办")));
    QCOMPARE(reader->getString(QStringLiteral("locale")), std::optional<QString>(QStringLiteral("zh")));
}

void TestHomeWidgetService::reloadIsSignalled()
{
    GroupFixture f;
    // The watcher and its spy are set up before the first update, so the signal counts start from
    // zero.
    platform::ChangeWatcher watcher(f.markerPath());
    QSignalSpy changed(&watcher, &platform::ChangeWatcher::changed);
    HomeWidgetService service;

    QVERIFY(finish(service.updateWidget({task("A", today(10, 0))}, QStringLiteral("en"))));
    // The marker is written only after every key is on disk, so a watcher never reads stale keys.
    auto reader = PreferencesStore::open(f.storePath());
    QCOMPARE(reader->getInt(QStringLiteral("pending_count")), std::optional<qint64>(1));
    const QString first = platform::ChangeMarker(f.markerPath()).read();
    QVERIFY(first.contains(QString::fromLatin1(kHomeWidgetKind)));
    // The signal arrives through the event loop, so it is waited for. Doing so before the second
    // update keeps the two changes apart, and each has to give its own signal.
    QTRY_COMPARE(changed.count(), 1);

    QVERIFY(finish(service.updateWidget({}, QStringLiteral("en"))));
    // Each request is a new token, even with the same kind.
    QVERIFY(platform::ChangeMarker(f.markerPath()).read() != first);
    QTRY_COMPARE(changed.count(), 2);
}

void TestHomeWidgetService::failedReloadIsLoggedNotThrown()
{
    GroupFixture f;
    // A plain file where the marker's folder belongs: the reload cannot be requested.
    const QString folder = QFileInfo(f.markerPath()).absolutePath();
    // Only the parent is created. The marker's folder itself must not exist yet, or opening a file
    // under its name would fail.
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    platform::DebugLogCapture log;
    // The temporary service is destroyed at the end of this statement, before the wait begins, so
    // the update has to complete without it.
    QFuture<void> done = HomeWidgetService().updateWidget({task("A", today(10, 0))}, QStringLiteral("en"));
    QVERIFY(finish(done));
    // An exception stored in a future marks it as cancelled, so this is what shows that the
    // failure did not reach the caller.
    QVERIFY(!done.isCanceled());
    // The keys stay written; the failure is one log line, not a success line.
    QCOMPARE(f.group->getInt(QStringLiteral("pending_count")), std::optional<qint64>(1));
    // Only the fixed start of the line is compared, as the error text after it may differ between
    // systems.
    QVERIFY(log.contains(QStringLiteral("❌ Error updating Home Widget: ")));
    QVERIFY(!log.contains(QStringLiteral("📱 Home Widget updated")));
}

QTEST_MAIN(TestHomeWidgetService)
#include "test_home_widget_service.moc"
