// The task list holder, the repository in front of it and the routine list, over a real
// preferences store and a real app group store in a temporary folder: each change shows in the
// state at once, is stored whole and (for tasks) rewrites the home-screen widget's keys.

#include "app/data/providers/routine_list_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/repositories/task_repository.h"
#include "app/data/services/ai_service.h"
#include "app/data/services/home_widget_service.h"
#include "app/data/services/storage_service.h"
#include "platform/base/change_marker.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/home_widget.h"
#include "support/screen_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using namespace vorlo;
using namespace std::chrono_literals;
using platform::PreferencesStore;
using platform::ProviderContainer;

namespace {

// Runs SQL on the store's file as another program would.
void rawExec(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK)
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

const QDate kToday(2025, 3, 10);
const QDateTime kNow(kToday, QTime(9, 0), Qt::LocalTime);

Task task(const QString &id, const QString &title, int hour)
{
    return Task(id, title, 30min, QDateTime(kToday, QTime(hour, 0), Qt::LocalTime),
                {SubTask(id + QStringLiteral("-s1"), QStringLiteral("Step"), 30min)}, {.createdAt = kNow.addDays(-1)});
}

// "<id>:<title>" for each task, in order.
QStringList describe(const QList<Task> &tasks)
{
    QStringList out;
    for (const Task &t : tasks)
        out << t.id() + u':' + t.title();
    return out;
}

// A preferences store and a StorageService over it, and the app group suite the widget bridge
// writes to, both in one temporary folder; the clock stands at kNow.
struct Fixture {
    QTemporaryDir dir;
    platform::FakeClock clock{kNow};
    std::shared_ptr<PreferencesStore> prefs;
    std::unique_ptr<PreferencesStore> group;
    std::shared_ptr<StorageService> storage;

    Fixture()
    {
        prefs = std::shared_ptr<PreferencesStore>(PreferencesStore::open(dir.filePath(QStringLiteral("prefs.sqlite"))));
        storage = std::make_shared<StorageService>(prefs);
        QFuture<void> ready = storage->init();
        if (!QTest::qWaitFor([&] { return ready.isFinished(); }))
            qFatal("StorageService::init did not finish");
        group = PreferencesStore::open(dir.filePath(QStringLiteral("group/preferences.sqlite")));
        platform::HomeWidgetBridge::overrideGroup(group.get());
    }
    ~Fixture()
    {
        prefs->waitForWrites();
        group->waitForWrites();
        platform::HomeWidgetBridge::overrideGroup(nullptr);
    }

    ProviderContainer container() { return ProviderContainer({storageServiceProvider.overrideWithValue(storage)}); }

    QString marker() const
    {
        return platform::ChangeMarker(platform::HomeWidgetBridge::reloadMarkerPath(
                                          QString::fromLatin1(kAppGroupId), QString::fromLatin1(kHomeWidgetKind)))
            .read();
    }
    // Waits until the widget refresh started by a change has asked for its reload.
    bool reloadedSince(const QString &before) const
    {
        return QTest::qWaitFor([&] {
            const QString now = marker();
            return !now.isEmpty() && now != before;
        });
    }
    QString storedText(const QString &name) const
    {
        return prefs->getString(storage->userKey(name)).value_or(QStringLiteral("<none>"));
    }
    QStringList storedTasks() const
    {
        QStringList out;
        for (const auto &item : Json::parse(storedText(QStringLiteral("tasks")).toStdString()))
            out << QString::fromStdString(item.at("id").get<std::string>()) + u':'
                    + QString::fromStdString(item.at("title").get<std::string>());
        return out;
    }
    // Values the widget keys and the stored list could not hold after a refresh and a save.
    void plantStaleValues()
    {
        storage->saveTasks({task(QStringLiteral("stale"), QStringLiteral("Stale"), 6)});
        group->setInt(QStringLiteral("pending_count"), 99);
        group->setString(QStringLiteral("next_task_title"), QStringLiteral("stale"));
    }
};

} // namespace

Q_DECLARE_METATYPE(vorlo::Task)

class TestTaskList : public QObject {
    Q_OBJECT

private slots:
    void changesAreStoredAndPushedToTheWidget_data();
    void changesAreStoredAndPushedToTheWidget();
    void changesInARowFindTheirTasks_data();
    void changesInARowFindTheirTasks();
    void keptFiguresMatchAWholeCount_data();
    void keptFiguresMatchAWholeCount();
    void widgetGetsTheStoredLanguage_data();
    void widgetGetsTheStoredLanguage();
    void brokenLanguageValueStillStoresTheList();
    void freshHolderLoadsTheStoredList();
    void taskLeftGeneratingLoadsAsAFailedPlan();
    void longListComesByContinuation_data();
    void longListComesByContinuation();
    void failedWriteIsAnnouncedAndRetriedByTheNext();
    void abandonTaskKeepsCompletionAndJournal();
    void repositoryRemovesAndClears();
    void laterUpdateReachesOnlyItsUsersList();
    void routinesAreStoredAndLeaveTheWidgetAlone();
};

void TestTaskList::changesAreStoredAndPushedToTheWidget_data()
{
    QTest::addColumn<QList<Task>>("start");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("nextTitle");

    const Task a = task(QStringLiteral("a"), QStringLiteral("A"), 8);
    const Task b = task(QStringLiteral("b"), QStringLiteral("B"), 10);
    const Task a2 = task(QStringLiteral("a"), QStringLiteral("A twin"), 12);

    QTest::newRow("add goes to the end") << QList<Task>{b} << "add" << QStringList{"b:B", "n:New"} << 2 << "B";
    QTest::newRow("update replaces in place")
        << QList<Task>{a, b} << "update b" << QStringList{"a:A", "b:Changed"} << 2 << "Changed";
    QTest::newRow("update of a doubled id replaces both")
        << QList<Task>{a, b, a2} << "update a" << QStringList{"a:Changed", "b:B", "a:Changed"} << 3 << "Changed";
    QTest::newRow("update of an unknown id changes nothing")
        << QList<Task>{a, b} << "update zz" << QStringList{"a:A", "b:B"} << 2 << "A";
    QTest::newRow("remove of a doubled id removes both")
        << QList<Task>{a, b, a2} << "remove a" << QStringList{"b:B"} << 1 << "B";
    QTest::newRow("remove of an unknown id") << QList<Task>{a} << "remove zz" << QStringList{"a:A"} << 1 << "A";
    QTest::newRow("clear") << QList<Task>{a, b} << "clear" << QStringList{} << 0 << "All Clear";
}

void TestTaskList::changesAreStoredAndPushedToTheWidget()
{
    QFETCH(QList<Task>, start);
    QFETCH(QString, operation);
    QFETCH(QStringList, expected);
    QFETCH(int, pending);
    QFETCH(QString, nextTitle);

    Fixture f;
    f.storage->saveTasks(start);
    ProviderContainer container = f.container();
    QCOMPARE(describe(container.read(taskListProvider)), describe(start));
    // The first load pushes the list to the widget too; let it finish before the change.
    QVERIFY(f.reloadedSince(QString()));

    f.plantStaleValues();
    const QString before = f.marker();
    QList<QStringList> seen;
    auto handle = container.listen(taskListProvider, [&] { seen << describe(container.read(taskListProvider)); });

    auto notifier = container.notifier(taskListProvider);
    const QString id = operation.section(u' ', 1);
    if (operation == QLatin1String("add"))
        notifier->addTask(task(QStringLiteral("n"), QStringLiteral("New"), 11));
    else if (operation.startsWith(QLatin1String("update")))
        notifier->updateTask(task(id, QStringLiteral("Changed"), 7));
    else if (operation.startsWith(QLatin1String("remove")))
        notifier->removeTask(id);
    else
        notifier->clear();

    // The state changed at once, and watchers heard of it once.
    QCOMPARE(describe(container.read(taskListProvider)), expected);
    QCOMPARE(seen, QList<QStringList>{expected});
    // The whole list is stored; an empty one as the text "[]".
    QCOMPARE(f.storedTasks(), expected);
    if (expected.isEmpty())
        QCOMPARE(f.storedText(QStringLiteral("tasks")), QStringLiteral("[]"));
    // The widget keys were rewritten from the new list and a reload was asked for.
    QCOMPARE(f.group->getInt(QStringLiteral("pending_count")), std::optional<qint64>(pending));
    QCOMPARE(f.group->getString(QStringLiteral("next_task_title")), std::optional<QString>(nextTitle));
    QVERIFY(f.reloadedSince(before));
}

// A change finds its task by id through an index kept across changes, and the widget's figures
// come from facts kept per row: every change before it (an add, a remove, a clear) must leave
// both right, and a list read before a change keeps what it had.
void TestTaskList::changesInARowFindTheirTasks_data()
{
    QTest::addColumn<QStringList>("steps"); // "add ID", "update ID", "done ID", "remove ID", "clear"
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("nextTitle");

    QTest::newRow("update of a task added after an update")
        << QStringList{"update a", "add n", "update n"} << QStringList{"a:a1", "b:B", "n:n3"} << 3 << "a1";
    QTest::newRow("update after a remove before it")
        << QStringList{"update b", "remove a", "update b"} << QStringList{"b:b3"} << 1 << "b3";
    QTest::newRow("remove then add the same id")
        << QStringList{"update a", "remove a", "add a", "update a"} << QStringList{"b:B", "a:a4"} << 2 << "a4";
    QTest::newRow("clear, then add and update")
        << QStringList{"update b", "clear", "add b", "update b", "update zz"} << QStringList{"b:b4"} << 1 << "b4";
    QTest::newRow("an added twin is replaced with the first")
        << QStringList{"update a", "add a", "update a"} << QStringList{"a:a3", "b:B", "a:a3"} << 3 << "a3";
    QTest::newRow("a finished task leaves the widget's figures")
        << QStringList{"done a", "update b"} << QStringList{"a:a1", "b:b2"} << 1 << "b2";
    QTest::newRow("the earliest open task is next")
        << QStringList{"add n", "done b"} << QStringList{"a:A", "b:b2", "n:N"} << 2 << "A";
}

void TestTaskList::changesInARowFindTheirTasks()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(int, pending);
    QFETCH(QString, nextTitle);

    Fixture f;
    f.storage->saveTasks(
        {task(QStringLiteral("a"), QStringLiteral("A"), 8), task(QStringLiteral("b"), QStringLiteral("B"), 10)});
    ProviderContainer container = f.container();
    auto notifier = container.notifier(taskListProvider);
    for (int i = 0; i < steps.size(); ++i) {
        const QString id = steps.at(i).section(u' ', 1);
        const QList<Task> before = container.read(taskListProvider);
        const QStringList described = describe(before);
        const QString title = id + QString::number(i + 1);
        if (steps.at(i).startsWith(QLatin1String("add")))
            notifier->addTask(task(id, id.toUpper(), 11));
        else if (steps.at(i).startsWith(QLatin1String("update")))
            notifier->updateTask(task(id, title, 9));
        else if (steps.at(i).startsWith(QLatin1String("done")))
            notifier->updateTask(task(id, title, 7).copyWith({.isCompleted = true}));
        else if (steps.at(i).startsWith(QLatin1String("remove")))
            notifier->removeTask(id);
        else
            notifier->clear();
        QCOMPARE(describe(before), described);
    }
    QCOMPARE(describe(container.read(taskListProvider)), expected);
    QCOMPARE(f.storedTasks(), expected);
    QCOMPARE(f.group->getInt(QStringLiteral("pending_count")), std::optional<qint64>(pending));
    QCOMPARE(f.group->getString(QStringLiteral("next_task_title")), std::optional<QString>(nextTitle));
}

// The widget's figures are kept across changes and the tasks replaced in, removed from or added
// to their rows are kept for watchers: after every change of a row of steps, the figures equal a
// count over the whole list, and the changes told since the step before, made on the list as it
// was, give the list as it is (or none is told, for a list made anew).
void TestTaskList::keptFiguresMatchAWholeCount_data()
{
    // "add ID HOUR [DAYS]", "rename ID", "done ID", "abandon ID", "move ID HOUR DAYS",
    // "remove ID", "clear", "midnight" (the clock passes to the next day, then a rename of a)
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("add today, tomorrow, earlier")
        << QStringList{"add n 12", "add m 7 1", "add e 6", "rename e", "add t 6"};
    QTest::newRow("complete the next, then the rest") << QStringList{"done a", "rename b", "done b", "done c"};
    QTest::newRow("abandon the next and another") << QStringList{"abandon a", "rename z", "abandon b"};
    QTest::newRow("move across days and back")
        << QStringList{"move a 8 1", "move c 6 0", "move a 5 0", "move b 10 -1", "rename b"};
    QTest::newRow("delete the next, then change the rest")
        << QStringList{"rename a", "remove a", "move b 6 0", "remove zz", "done c"};
    QTest::newRow("equal starts: the first row is next")
        << QStringList{"move c 8 0", "rename a", "move a 9 0", "move a 8 0"};
    QTest::newRow("past midnight the next day counts") << QStringList{"midnight", "move b 10 1", "add n 7 1", "done c"};
    QTest::newRow("clear, then add") << QStringList{"rename b", "clear", "add a 9", "move a 8 0"};
    // Deletions: the rows after the deleted one move up, and the figures follow.
    QTest::newRow("delete the first row") << QStringList{"remove a", "rename b", "done z", "move b 7 0"};
    QTest::newRow("delete the last row") << QStringList{"remove z", "rename b", "move b 6 0", "remove b"};
    QTest::newRow("delete rows in the middle, one not listed today")
        << QStringList{"remove c", "rename z", "remove d", "move z 6 0", "remove b", "done a"};
    QTest::newRow("delete every task, then add one")
        << QStringList{"remove a", "remove b", "remove c", "remove d", "remove z", "add n 9", "rename n"};
    QTest::newRow("delete the next open task of two at the same start")
        << QStringList{"move z 8 0", "remove a", "rename z", "move b 8 0", "remove z"};
    QTest::newRow("delete, then add the same id")
        << QStringList{"remove b", "add b 6", "rename b", "remove a", "move b 12 0", "remove b", "add b 7"};
    QTest::newRow("delete a task the list holds twice") << QStringList{"add a 6", "rename a", "remove a", "rename b"};
    QTest::newRow("delete after added tasks") << QStringList{"add n 6", "add m 7 1", "remove b", "remove n", "done z"};
    QTest::newRow("delete past midnight") << QStringList{"midnight", "remove c", "move b 10 1", "remove a"};
    // Additions, then the changes a user makes to them.
    QTest::newRow("add today, then finish it and the next")
        << QStringList{"add n 6", "done n", "add m 7", "done a", "rename m"};
    QTest::newRow("add on another day, then move it to today and back")
        << QStringList{"add n 9 2", "move n 6 0", "rename n", "move n 6 -1", "abandon b"};
    QTest::newRow("add at an equal start, then remove the one before it")
        << QStringList{"add n 8", "remove a", "add m 8", "done n", "rename m"};
    QTest::newRow("add an id the list holds, then change and remove it")
        << QStringList{"add b 7", "rename b", "move b 6 0", "remove b", "add b 12"};
}

void TestTaskList::keptFiguresMatchAWholeCount()
{
    QFETCH(QStringList, steps);

    Fixture f;
    const auto on = [](const QString &id, int hour, int days) {
        return task(id, id.toUpper(), hour)
            .copyWith({.scheduledStart = QDateTime(kToday.addDays(days), QTime(hour, 0))});
    };
    f.storage->saveTasks({on(QStringLiteral("a"), 8, 0), on(QStringLiteral("b"), 10, 0), on(QStringLiteral("c"), 9, 1),
                          on(QStringLiteral("d"), 7, 0).copyWith({.isCompleted = true}),
                          on(QStringLiteral("z"), 11, 0)});
    ProviderContainer container = f.container();
    auto notifier = container.notifier(taskListProvider);
    const auto find = [&](const QString &id) {
        for (const Task &t : container.read(taskListProvider))
            if (t.id() == id)
                return t;
        return task(id, id, 12);
    };
    for (int i = 0; i < steps.size(); ++i) {
        const QStringList words = steps.at(i).split(u' ');
        const QString &verb = words.at(0);
        const QString id = words.value(1, QStringLiteral("a"));
        const QList<Task> before = container.read(taskListProvider);
        const quint64 revision = notifier->revision();
        bool inPlace = true;
        if (verb == QLatin1String("add")) {
            notifier->addTask(on(id, words.at(2).toInt(), words.value(3).toInt()));
        } else if (verb == QLatin1String("rename") || verb == QLatin1String("midnight")) {
            if (verb == QLatin1String("midnight"))
                f.clock.set(QDateTime(kToday.addDays(1), QTime(0, 5)));
            notifier->updateTask(find(id).copyWith({.title = id.toUpper() + QString::number(i)}));
        } else if (verb == QLatin1String("done")) {
            notifier->updateTask(find(id).copyWith({.completedAt = kNow, .isCompleted = true}));
        } else if (verb == QLatin1String("abandon")) {
            notifier->updateTask(find(id).copyWith({.isAbandoned = true}));
        } else if (verb == QLatin1String("move")) {
            notifier->updateTask(find(id).copyWith(
                {.scheduledStart = QDateTime(kToday.addDays(words.at(3).toInt()), QTime(words.at(2).toInt(), 0))}));
        } else if (verb == QLatin1String("remove")) {
            notifier->removeTask(id);
        } else {
            notifier->clear();
            inPlace = false;
        }
        const QList<Task> after = container.read(taskListProvider);
        const QByteArray where = steps.at(i).toUtf8();

        const auto whole = HomeWidgetService::summarize(after, platform::Clock::now().date());
        QVERIFY2(f.group->getInt(QStringLiteral("pending_count")) == std::optional<qint64>(whole.pending),
                 where.constData());
        QCOMPARE(f.group->getString(QStringLiteral("next_task_title")),
                 std::optional<QString>(whole.next ? whole.next->title() : QStringLiteral("All Clear")));

        const auto changes = notifier->changesSince(revision);
        QVERIFY2(changes.has_value() == inPlace, where.constData());
        if (!changes)
            continue;
        QList<Task> replayed = before;
        for (const auto &c : *changes) {
            if (c.kind == TaskListNotifier::RowChange::Kind::Inserted) {
                QVERIFY2(c.row <= replayed.size() && c.after.isSameRecord(c.before), where.constData());
                replayed.insert(c.row, c.after);
                continue;
            }
            QVERIFY2(c.row < replayed.size() && replayed.at(c.row).isSameRecord(c.before), where.constData());
            if (c.kind == TaskListNotifier::RowChange::Kind::Removed)
                replayed.removeAt(c.row);
            else
                replayed[c.row] = c.after;
        }
        QCOMPARE(describe(replayed), describe(after));
        QVERIFY(std::equal(replayed.begin(), replayed.end(), after.begin(), after.end(),
                           [](const Task &x, const Task &y) { return x.isSameRecord(y); }));
        QVERIFY(notifier->changesSince(notifier->revision()).value().empty());
    }
}

void TestTaskList::widgetGetsTheStoredLanguage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("pendingLabel");
    QTest::newRow("nothing stored: English") << QString() << "en"
                                             << "Pending";
    QTest::newRow("stored zh") << "zh"
                               << "zh"
                               << "待办";
    QTest::newRow("stored en") << "en"
                               << "en"
                               << "Pending";
}

void TestTaskList::widgetGetsTheStoredLanguage()
{
    QFETCH(QString, stored);
    QFETCH(QString, locale);
    QFETCH(QString, pendingLabel);

    Fixture f;
    if (!stored.isNull())
        f.storage->saveLocale(stored);
    ProviderContainer container = f.container();
    container.notifier(taskListProvider)->addTask(task(QStringLiteral("a"), QStringLiteral("A"), 10));
    QCOMPARE(f.group->getString(QStringLiteral("locale")), std::optional<QString>(locale));
    QCOMPARE(f.group->getString(QStringLiteral("label_pending")), std::optional<QString>(pendingLabel));
}

void TestTaskList::brokenLanguageValueStillStoresTheList()
{
    Fixture f;
    f.prefs->setInt(QStringLiteral("locale"), 7); // not a language code
    platform::DebugLogCapture log;
    ProviderContainer container = f.container();
    container.notifier(taskListProvider)->addTask(task(QStringLiteral("a"), QStringLiteral("A"), 10));

    QCOMPARE(describe(container.read(taskListProvider)), QStringList{"a:A"});
    QCOMPARE(f.storedTasks(), QStringList{"a:A"});
    QVERIFY(log.contains(QStringLiteral("Error updating home widget: ")));
}

void TestTaskList::freshHolderLoadsTheStoredList()
{
    Fixture f;
    {
        ProviderContainer container = f.container();
        auto notifier = container.notifier(taskListProvider);
        notifier->addTask(task(QStringLiteral("a"), QStringLiteral("A"), 8));
        notifier->addTask(task(QStringLiteral("b"), QStringLiteral("B"), 10));
        notifier->removeTask(QStringLiteral("a"));
        notifier->addTask(task(QStringLiteral("c"), QStringLiteral("C"), 7));
        QVERIFY(f.reloadedSince(QString()));
        f.prefs->waitForWrites();
    }
    // A new store over the same file: what was written is on disk, in order.
    f.prefs.reset();
    f.storage.reset();
    f.prefs = std::shared_ptr<PreferencesStore>(PreferencesStore::open(f.dir.filePath(QStringLiteral("prefs.sqlite"))));
    f.storage = std::make_shared<StorageService>(f.prefs);
    QFuture<void> ready = f.storage->init();
    QVERIFY(QTest::qWaitFor([&] { return ready.isFinished(); }));

    f.group->setInt(QStringLiteral("pending_count"), 99);
    const QString before = f.marker();
    ProviderContainer container = f.container();
    QCOMPARE(describe(container.read(taskListProvider)), (QStringList{"b:B", "c:C"}));
    // Loading pushes the loaded list to the widget.
    QCOMPARE(f.group->getInt(QStringLiteral("pending_count")), std::optional<qint64>(2));
    QCOMPARE(f.group->getString(QStringLiteral("next_task_title")), std::optional<QString>(QStringLiteral("C")));
    QVERIFY(f.reloadedSince(before));

    // An invalidated holder (the account changed) is rebuilt from the stored list.
    container.notifier(taskListProvider)->addTask(task(QStringLiteral("d"), QStringLiteral("D"), 12));
    container.invalidate(taskListProvider);
    QCOMPARE(describe(container.read(taskListProvider)), (QStringList{"b:B", "c:C", "d:D"}));
}

// The app quit while a plan was pending: the task comes back as a failed plan (not generating,
// with the steps it had), and that is stored.
void TestTaskList::taskLeftGeneratingLoadsAsAFailedPlan()
{
    Fixture f;
    const Task pending = Task(QStringLiteral("g"), QStringLiteral("Call mum"), 60min,
                              QDateTime(kToday, QTime(18, 0), Qt::LocalTime), {},
                              {.isGenerating = true, .createdAt = kNow});
    f.storage->saveTasks({task(QStringLiteral("a"), QStringLiteral("A"), 8), pending});
    f.prefs->waitForWrites();
    ProviderContainer container = f.container();
    const QList<Task> loaded = container.read(taskListProvider);
    QCOMPARE(describe(loaded), (QStringList{"a:A", "g:Call mum"}));
    for (const Task &t : loaded)
        QVERIFY(!t.isGenerating());
    QVERIFY(loaded[1].subTasks().isEmpty());
    QCOMPARE(loaded[0].subTasks().size(), 1);
    f.prefs->waitForWrites();
    QVERIFY(!f.storedText(QStringLiteral("tasks")).contains(QStringLiteral("\"isGenerating\":true")));
}

// A long stored list is read on another thread: the holder is there at once, with the newest
// records or none, and gets the whole list by continuation. What changed meanwhile is made
// again on the whole list, and only that is stored: a part never replaces the stored list.
void TestTaskList::longListComesByContinuation_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected"); // besides t0 .. t2999; "-id": without it
    QTest::newRow("nothing") << "" << QStringList{};
    QTest::newRow("a task added") << "add" << QStringList{"new:New"};
    QTest::newRow("an old task changed") << "update" << QStringList{"t5:Renamed"};
    QTest::newRow("a new task removed") << "remove" << QStringList{"-t2999"};
    QTest::newRow("all cleared") << "clear" << QStringList{"-all"};
    QTest::newRow("the first launch checked") << "onboarding" << QStringList{};
}

void TestTaskList::longListComesByContinuation()
{
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    Fixture f;
    QList<Task> stored;
    for (int i = 0; i < 3000; ++i)
        stored << task(QStringLiteral("t%1").arg(i), QStringLiteral("T%1").arg(i), i % 24);
    f.storage->saveTasks(stored);
    f.prefs->waitForWrites();
    const QString key = f.storage->userKey(QStringLiteral("tasks"));
    const QString text = f.storedText(QStringLiteral("tasks"));
    QVERIFY(text.size() > qsizetype(512) * 1024);
    QStringList whole = describe(stored);
    for (const QString &e : expected) {
        if (e == QLatin1String("-all"))
            whole.clear();
        else if (e.startsWith(u'-'))
            whole.removeIf([id = e.mid(1) + u':'](const QString &t) { return t.startsWith(id); });
        else if (e.startsWith(QLatin1String("t5:")))
            whole[5] = e;
        else
            whole << e;
    }
    const quint64 writesBefore = f.prefs->changeCount(key);

    ProviderContainer container = f.container();
    QList<int> sizesSeen;
    auto subscription = container.listen(
        taskListProvider, [&](const QList<Task> &tasks) { sizesSeen << int(tasks.size()); }, true);
    auto notifier = container.notifier(taskListProvider);
    QVERIFY(notifier->isLoading());
    QVERIFY(container.read(taskListProvider).size() < stored.size());
    if (change == "add")
        notifier->addTask(task(QStringLiteral("new"), QStringLiteral("New"), 9));
    else if (change == "update")
        notifier->updateTask(stored[5].copyWith({.title = QStringLiteral("Renamed")}));
    else if (change == "remove")
        notifier->removeTask(QStringLiteral("t2999"));
    else if (change == "clear")
        notifier->clear();
    else if (change == "onboarding")
        notifier->checkAndCreateOnboardingTask();
    if (change == "add") // shown at once
        QCOMPARE(container.read(taskListProvider).constLast().id(), QStringLiteral("new"));
    QCOMPARE(f.prefs->changeCount(key), writesBefore);

    QTRY_VERIFY_WITH_TIMEOUT(!notifier->isLoading(), 20000);
    QCOMPARE(describe(container.read(taskListProvider)), whole);
    // The newest records came first, when they were read before the whole list.
    QVERIFY(!sizesSeen.isEmpty());
    QCOMPARE(sizesSeen.constLast(), int(whole.size()));
    for (int i = 0; i + 1 < sizesSeen.size(); ++i)
        QVERIFY(sizesSeen[i] < int(stored.size()));
    f.prefs->waitForWrites();
    if (expected.isEmpty()) {
        QCOMPARE(f.prefs->changeCount(key), writesBefore); // nothing to store
        QCOMPARE(f.storedText(QStringLiteral("tasks")), text);
    } else {
        QCOMPARE(f.storedTasks(), whole);
    }
}

// A write that fails on the store's thread is announced once, with its error, on the stream of
// failures (the data layer shows nothing itself); the list stays in memory, and the next change
// stores it whole once the store works again.
void TestTaskList::failedWriteIsAnnouncedAndRetriedByTheNext()
{
    testing::ScreenFixture screen;
    screen.setRoot(new QWidget);
    auto list = screen.container().notifier(taskListProvider);
    QStringList failures;
    const auto listening =
        screen.container().read(taskSaveFailuresProvider)->stream().listen([&failures](const QString &error) {
            failures << error;
        });
    list->addTask(task(QStringLiteral("a"), QStringLiteral("A"), 8));
    screen.preferences().waitForWrites();
    QCoreApplication::processEvents();
    QVERIFY(failures.isEmpty());
    const QString file = screen.preferences().path();
    rawExec(file, "DROP TABLE prefs");
    platform::DebugLogCapture log;
    list->addTask(task(QStringLiteral("b"), QStringLiteral("B"), 10));
    screen.preferences().waitForWrites();
    QTRY_COMPARE(failures.size(), 1);
    QVERIFY(!failures.first().isEmpty());
    QVERIFY(log.contains(QStringLiteral("Error saving tasks: ") + failures.first()));
    QCOMPARE(describe(screen.container().read(taskListProvider)), (QStringList{"a:A", "b:B"}));

    rawExec(file, "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)");
    list->addTask(task(QStringLiteral("c"), QStringLiteral("C"), 12));
    screen.preferences().waitForWrites();
    QCoreApplication::processEvents();
    QCOMPARE(failures.size(), 1);
    // What is on disk now is the whole list, the failed change included.
    auto reopened = PreferencesStore::open(file);
    const QString stored = reopened->getString(screen.storage()->userKey(QStringLiteral("tasks"))).value_or(QString());
    QStringList ids;
    for (const auto &item : Json::parse(stored.toStdString()))
        ids << QString::fromStdString(item.at("id").get<std::string>());
    QCOMPARE(ids, (QStringList{"a", "b", "c"}));
}

// Every write goes through the repository: removing takes every task of the id, clearing all.
void TestTaskList::repositoryRemovesAndClears()
{
    Fixture f;
    ProviderContainer container({storageServiceProvider.overrideWithValue(f.storage),
                                 aiServiceProvider.overrideWithValue(std::shared_ptr<AIService>())});
    auto repo = container.read(taskRepositoryProvider);
    repo->addTask(task(QStringLiteral("a"), QStringLiteral("A"), 8));
    repo->addTask(task(QStringLiteral("b"), QStringLiteral("B"), 9));
    repo->addTask(task(QStringLiteral("a"), QStringLiteral("A again"), 10));
    repo->removeTask(QStringLiteral("a"));
    QCOMPARE(describe(container.read(taskListProvider)), (QStringList{"b:B"}));
    repo->removeTask(QStringLiteral("unknown"));
    QCOMPARE(describe(container.read(taskListProvider)), (QStringList{"b:B"}));
    repo->clear();
    QVERIFY(container.read(taskListProvider).isEmpty());
    f.prefs->waitForWrites();
    QCOMPARE(f.storedText(QStringLiteral("tasks")), QStringLiteral("[]"));
}

// A plan that arrives after its user signed out (the list holder was rebuilt) writes nothing
// into the next user's list; before that, it updates the task in place.
void TestTaskList::laterUpdateReachesOnlyItsUsersList()
{
    Fixture f;
    ProviderContainer container({storageServiceProvider.overrideWithValue(f.storage),
                                 aiServiceProvider.overrideWithValue(std::shared_ptr<AIService>())});
    auto repo = container.read(taskRepositoryProvider);
    const Task pending = task(QStringLiteral("p"), QStringLiteral("Plan"), 8);
    repo->addTask(pending);
    const auto update = repo->laterUpdate();
    update(pending.copyWith({.title = QStringLiteral("Planned")}));
    QCOMPARE(describe(container.read(taskListProvider)), (QStringList{"p:Planned"}));

    const auto late = repo->laterUpdate();
    container.invalidate(taskListProvider);
    container.notifier(taskListProvider)->clear();
    container.read(taskRepositoryProvider)->addTask(pending);
    late(pending.copyWith({.title = QStringLiteral("Stale")}));
    QCOMPARE(describe(container.read(taskListProvider)), (QStringList{"p:Plan"}));
}

void TestTaskList::abandonTaskKeepsCompletionAndJournal()
{
    Fixture f;
    // The repository never calls the AI client; a stand-in keeps the settings holders (and
    // their secure-store reads) out of this test.
    ProviderContainer container({storageServiceProvider.overrideWithValue(f.storage),
                                 aiServiceProvider.overrideWithValue(std::shared_ptr<AIService>())});
    const QDateTime done = kNow.addSecs(-600);
    const Task original(QStringLiteral("j"), QStringLiteral("Journalled"), 20min, kNow.addSecs(-1800), {},
                        {.isCompleted = true,
                         .repeatDays = {1, 3},
                         .createdAt = kNow.addDays(-2),
                         .completedAt = done,
                         .actualDuration = 18min,
                         .journalImagePath = QStringLiteral("/m/i.jpg"),
                         .journalVideoPath = QStringLiteral("/m/v.mp4"),
                         .journalAudioPath = QStringLiteral("/m/a.wav"),
                         .journalLocation = QStringLiteral("Park"),
                         .journalNote = QStringLiteral("note"),
                         .journalMediaMirrored = true});
    auto repository = container.read(taskRepositoryProvider);
    repository->addTask(original);
    repository->addTask(task(QStringLiteral("other"), QStringLiteral("Other"), 10));

    // The repository reaches the holder at the time of the call, also a rebuilt one.
    container.invalidate(taskListProvider);
    repository->abandonTask(original);

    const QList<Task> tasks = container.read(taskListProvider);
    QCOMPARE(tasks.size(), 2);
    const Task &abandoned = tasks.first();
    QVERIFY(abandoned.isAbandoned());
    QVERIFY(abandoned.isCompleted());
    QCOMPARE(abandoned.completedAt(), std::optional<QDateTime>(done));
    QCOMPARE(abandoned.actualDuration(), std::optional<Duration>(18min));
    QCOMPARE(abandoned.journalImagePath(), original.journalImagePath());
    QCOMPARE(abandoned.journalVideoPath(), original.journalVideoPath());
    QCOMPARE(abandoned.journalAudioPath(), original.journalAudioPath());
    QCOMPARE(abandoned.journalLocation(), original.journalLocation());
    QCOMPARE(abandoned.journalNote(), original.journalNote());
    QVERIFY(abandoned.journalMediaMirrored());
    // Nothing but the flag differs, and that is what was stored.
    QVERIFY(abandoned == original.copyWith({.isAbandoned = true}));
    QCOMPARE(f.storage->loadTasks(), tasks);
}

void TestTaskList::routinesAreStoredAndLeaveTheWidgetAlone()
{
    Fixture f;
    const auto routine = [](const QString &id, const QString &title) {
        return Routine(id, title, 15min, {SubTask(id + QStringLiteral("-s"), QStringLiteral("Step"), 15min)},
                       {.emoji = QStringLiteral("☕"), .createdAt = kNow});
    };
    f.group->setInt(QStringLiteral("pending_count"), 99);
    {
        ProviderContainer container = f.container();
        auto notifier = container.notifier(routineListProvider);
        notifier->addRoutine(routine(QStringLiteral("r1"), QStringLiteral("Morning")));
        notifier->addRoutine(routine(QStringLiteral("r2"), QStringLiteral("Evening")));
        notifier->addRoutine(routine(QStringLiteral("r1"), QStringLiteral("Morning again")));
        notifier->addRoutine(routine(QStringLiteral("r3"), QStringLiteral("Night")));
        QCOMPARE(container.read(routineListProvider).size(), 4);
        notifier->deleteRoutine(QStringLiteral("r1")); // both of that id
        QCOMPARE(container.read(routineListProvider).size(), 2);
        notifier->deleteRoutine(QStringLiteral("missing"));
    }
    const QList<Routine> stored = f.storage->loadRoutines();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).title(), QStringLiteral("Evening"));
    QCOMPARE(stored.at(1).title(), QStringLiteral("Night"));
    // A fresh holder starts with the stored routines.
    ProviderContainer next = f.container();
    QCOMPARE(next.read(routineListProvider), stored);
    // Routines never touch the home-screen widget.
    QCOMPARE(f.group->getInt(QStringLiteral("pending_count")), std::optional<qint64>(99));
    QVERIFY(f.marker().isEmpty());
}

QTEST_MAIN(TestTaskList)
#include "test_task_list.moc"
