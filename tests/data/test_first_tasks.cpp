// The first tasks of today's list read from a long stored list before the whole of it: they
// must be the very records today's list begins with once the whole list is read, and a text
// the whole list's reader refuses gives none.

#include "app/data/services/first_tasks.h"
#include "app/data/services/stored_list.h"
#include "app/ui/screens/home/home_screen.h"

#include <QtTest>

#include <random>

using namespace vorlo;
using namespace std::chrono_literals;

namespace {

const QDate kToday(2026, 12, 19); // a Saturday
const QDateTime kNow(kToday, QTime(10, 0), Qt::LocalTime);

Task task(const QString &id, const QDateTime &start, Task::Options o = {})
{
    if (!o.createdAt)
        o.createdAt = start.addDays(-1);
    return Task(id, QStringLiteral("Task ") + id, 25min, start,
                {SubTask(id + QStringLiteral("-s"), QStringLiteral("Step of ") + id, 25min)}, std::move(o));
}

QByteArray listText(const QList<Task> &tasks, int indent = -1)
{
    Json list = Json::array();
    for (const Task &t : tasks)
        list.push_back(t.toJson());
    return QByteArray::fromStdString(list.dump(indent));
}

QStringList ids(const QList<Task> &tasks)
{
    QStringList out;
    for (const Task &t : tasks)
        out << t.id();
    return out;
}

// A history as a long-standing user has it, in stored order: finished tasks of earlier days,
// some of today's open ones among them (rescheduled to today), repeating ones, and today's
// open ones, whose starts are shuffled so that stored order is not the listed order.
QList<Task> history(int todays, int earlier, unsigned seed)
{
    std::mt19937 random(seed);
    QList<Task> tasks;
    for (int i = 0; i < earlier; ++i) {
        const QDateTime start(kToday.addDays(-1 - i / 10), QTime(8 + i % 10, 0), Qt::LocalTime);
        Task::Options o;
        o.isCompleted = i % 4 != 3;
        o.isAbandoned = i % 4 == 3;
        o.completedAt = start.addSecs(1500);
        tasks << task(QStringLiteral("old%1").arg(i), start, o);
    }
    // Open, but another day's: yesterday late, tomorrow early.
    tasks << task(QStringLiteral("yesterday"), QDateTime(kToday.addDays(-1), QTime(23, 59)));
    tasks << task(QStringLiteral("tomorrow"), QDateTime(kToday.addDays(1), QTime(0, 0)));
    // Repeating: on Saturdays (today), and on weekdays only; both started long ago.
    tasks << task(QStringLiteral("weekly-sat"), QDateTime(kToday.addDays(-70), QTime(7, 0)), {.repeatDays = {6, 7}});
    tasks << task(QStringLiteral("weekdays"), QDateTime(kToday.addDays(-70), QTime(6, 0)), {.repeatDays = {1, 2, 3}});
    // Finished today: not listed.
    tasks << task(QStringLiteral("done-today"), QDateTime(kToday, QTime(0, 5)),
                  {.isCompleted = true, .completedAt = QDateTime(kToday, QTime(0, 30))});
    std::vector<int> minutes(std::size_t(todays), 0);
    for (int i = 0; i < todays; ++i)
        minutes[std::size_t(i)] = i * 1439 / std::max(1, todays);
    std::shuffle(minutes.begin(), minutes.end(), random);
    for (int i = 0; i < todays; ++i) {
        const QDateTime start(kToday, QTime(0, 0).addSecs(minutes[std::size_t(i)] * 60));
        tasks.insert(qsizetype(random() % std::uint32_t(tasks.size() + 1)),
                     task(QStringLiteral("today%1").arg(i), start));
    }
    return tasks;
}

} // namespace

class TestFirstTasks : public QObject {
    Q_OBJECT

private slots:
    // Today's list made from the first tasks begins as today's list of the whole: the same
    // records in the same order, as many as asked for (all when fewer), with the tasks that are
    // not listed or come later left out but for a few the text cannot tell; what is given is
    // a part of the whole list in stored order, each record as the whole list's reader reads it.
    void beginTodaysListAsTheWholeDoes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("more of today than asked for") << listText(history(200, 300, 1)) << 48;
        QTest::newRow("one fewer of today than asked for") << listText(history(46, 50, 2)) << 48; // + the weekly one
        QTest::newRow("as many as asked for") << listText(history(47, 50, 3)) << 48;
        QTest::newRow("one more than asked for") << listText(history(48, 50, 4)) << 48;
        QTest::newRow("none of today") << listText(history(0, 100, 5)) << 48;
        QTest::newRow("written with white space") << listText(history(60, 40, 6), 2) << 16;
        QList<Task> same;
        for (int i = 0; i < 10; ++i) // equal starts: the earlier stored ones first, as the screen sorts
            same << task(QStringLiteral("same%1").arg(i), QDateTime(kToday, QTime(9, 0)));
        QTest::newRow("equal starts across the cut") << listText(same) << 4;
        // Starts written with a zone (an older writer): read as the whole list's reader does.
        QByteArray zoned = listText(history(20, 20, 7));
        zoned.replace(R"("scheduledStart":"2026-12-18T23:59:00.000")", R"("scheduledStart":"2026-12-19T00:01:00Z")");
        zoned.replace(R"("scheduledStart":"2026-12-20T00:00:00.000")", R"("scheduledStart":"2026-12-19T00:02+00:00")");
        QTest::newRow("starts with a zone") << zoned << 8;
        QTest::newRow("empty list") << QByteArray("[]") << 8;
        // Records of many steps, whose marks between steps look like those between records
        // for longer than a cut is tried on: scanned whole.
        QList<Task> steps = history(100, 200, 8);
        for (Task &t : steps) {
            QList<SubTask> many;
            for (int i = 0; i < 20; ++i)
                many << SubTask(t.id() + QString::number(i), QStringLiteral("Step"), 1min);
            t = t.copyWith({.subTasks = many});
        }
        QTest::newRow("records of many steps") << listText(steps) << 48;
    }
    void beginTodaysListAsTheWholeDoes()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        const QList<Task> whole = decodeStoredList<Task>(text);
        const std::optional<QList<Task>> first = readTodaysFirstTasks(text, kToday, count);
        QVERIFY(first);
        const QList<Task> expected = HomeScreen::tasksListed(whole, false, kNow).mid(0, count);
        const QList<Task> shown = HomeScreen::tasksListed(*first, false, kNow).mid(0, count);
        QCOMPARE(ids(shown), ids(expected));
        QVERIFY(shown == expected); // every field
        QVERIFY(first->size() <= count);
        qsizetype at = 0;
        for (const Task &t : *first) {
            while (at < whole.size() && !(whole[at] == t))
                ++at;
            QVERIFY2(at < whole.size(), qPrintable(t.id() + QStringLiteral(" not in stored order")));
            ++at;
        }
    }

    // The open records alone (what is kept beside a long list) give the first tasks of any day
    // as the whole text does: today's list begins the same, whatever was finished, abandoned,
    // repeats or is another day's.
    void openRecordsGiveTheSameFirstTasks_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("count");
        for (const auto &[name, day] :
             {std::pair{"yesterday", kToday.addDays(-1)}, std::pair{"today", kToday},
              std::pair{"tomorrow", kToday.addDays(1)}, std::pair{"a weekday", kToday.addDays(2)}}) {
            QTest::addRow("long history, %s", name) << "long" << day << 48;
            QTest::addRow("today's list cut short, %s", name) << "long" << day << 4;
            QTest::addRow("some of today's abandoned, %s", name) << "abandoned" << day << 48;
            QTest::addRow("nothing of today, %s", name) << "none today" << day << 48;
            QTest::addRow("all finished, %s", name) << "all finished" << day << 48;
        }
    }
    void openRecordsGiveTheSameFirstTasks()
    {
        QFETCH(QString, list);
        QFETCH(QDate, day);
        QFETCH(int, count);
        QList<Task> tasks = list == "none today" ? history(0, 100, 14) : history(200, 300, 11);
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            if (list == "abandoned" && i % 3 == 0 && tasks[i].id().startsWith(QLatin1String("today")))
                tasks[i] = tasks[i].copyWith({.isAbandoned = true});
            if (list == "all finished")
                tasks[i] = tasks[i].copyWith({.isCompleted = true});
        }
        const QDateTime now(day, QTime(10, 0), Qt::LocalTime);
        const std::optional<QList<Task>> fromWhole = readTodaysFirstTasks(listText(tasks), day, count);
        const std::optional<QList<Task>> fromOpen = readTodaysFirstTasks(listText(openTasks(tasks)), day, count);
        QVERIFY(fromWhole && fromOpen);
        const QList<Task> expected = HomeScreen::tasksListed(tasks, false, now).mid(0, count);
        QCOMPARE(ids(HomeScreen::tasksListed(*fromOpen, false, now).mid(0, count)), ids(expected));
        QVERIFY(HomeScreen::tasksListed(*fromOpen, false, now).mid(0, count) == expected);
        QCOMPARE(ids(*fromOpen), ids(*fromWhole));
    }

    // Members the look at the text takes as the reader does (the last of a repeated key), and
    // those it cannot tell (an escape in a name or in the start), which leave the record to the
    // screen: it is given, read as the whole list's reader reads it, and today's list still
    // begins as the whole's.
    void membersAsTheReaderTakesThem_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("firstListed");
        const QByteArray open = listText({task(QStringLiteral("x"), QDateTime(kToday, QTime(0, 30)))}).mid(1).chopped(1);
        QByteArray doneLater = open;
        doneLater.replace("\"isVenting\":false", R"("isVenting":false,"isCompleted":true)");
        QTest::newRow("finished by a repeated key") << doneLater << QStringList{"e0", "e1"} << QStringList{"e0", "e1"};
        QByteArray reopened = open;
        reopened.replace("\"isCompleted\":false", R"("isCompleted":true)");
        reopened.replace("\"isVenting\":false", R"("isVenting":false,"isCompleted":false)");
        QTest::newRow("open again by a repeated key") << reopened << QStringList{"e0", "x"} << QStringList{"x", "e0"};
        QByteArray escapedName = open;
        escapedName.replace("\"isVenting\":false", R"("isVenting":false,"is\u0041bandoned":true)");
        QTest::newRow("escape in a name") << escapedName << QStringList{"e0", "e1", "x"} << QStringList{"e0", "e1"};
        QByteArray escapedStart = open;
        // NOLINTNEXTLINE(modernize-raw-string-literal): moc misreads a raw string with an odd count of quotes
        escapedStart.replace("\"scheduledStart\":\"2026-12-19T00", "\"scheduledStart\":\"2026-12-19\\u005400");
        QTest::newRow("escape in the start") << escapedStart << QStringList{"e0", "e1", "x"} << QStringList{"x", "e0"};
    }
    void membersAsTheReaderTakesThem()
    {
        QFETCH(QByteArray, record);
        QFETCH(QStringList, given);
        QFETCH(QStringList, firstListed);
        QList<Task> early;
        for (int i = 0; i < 5; ++i)
            early << task(QStringLiteral("e%1").arg(i), QDateTime(kToday, QTime(1 + i, 0)));
        const QByteArray text = listText(early).chopped(1) + ',' + record + ']';
        const QList<Task> whole = decodeStoredList<Task>(text);
        QCOMPARE(whole.size(), 6);
        QCOMPARE(ids(HomeScreen::tasksListed(whole, false, kNow).mid(0, 2)), firstListed);
        const std::optional<QList<Task>> first = readTodaysFirstTasks(text, kToday, 2);
        QVERIFY(first);
        QCOMPARE(ids(*first), given);
        if (given.contains("x"))
            QVERIFY(first->constLast() == whole.constLast());
        QCOMPARE(ids(HomeScreen::tasksListed(*first, false, kNow).mid(0, 2)), firstListed);
    }

    // Today's first tasks are read one record at a time: a routine listed twice today keeps its
    // title and steps once, as the whole list's reader keeps them.
    void repeatedTextsAreSharedAcrossRecords()
    {
        QList<Task> tasks;
        for (int i = 0; i < 3; ++i)
            tasks << Task(QStringLiteral("r%1").arg(i), QStringLiteral("Morning routine"), 20min,
                          QDateTime(kToday, QTime(11 + i, 0)),
                          {SubTask(QStringLiteral("r%1-a").arg(i), QStringLiteral("Stretch"), 20min)},
                          {.createdAt = QDateTime(kToday, QTime(7, 0))});
        const std::optional<QList<Task>> first = readTodaysFirstTasks(listText(tasks), kToday, 3);
        QVERIFY(first);
        QCOMPARE(ids(*first), ids(tasks));
        QVERIFY(*first == tasks);
        for (const Task &t : first->mid(1)) {
            QCOMPARE(t.title().constData(), first->constFirst().title().constData());
            QCOMPARE(t.subTasks()[0].title().constData(), first->constFirst().subTasks()[0].title().constData());
            QVERIFY(t.id().constData() != first->constFirst().id().constData());
        }
    }

    // What the whole list's reader refuses for its brackets, quotes, literals or numbers, or
    // for a record it would list that does not read, gives no first tasks: the screen waits
    // for the reader's verdict (an empty list, the text kept aside) instead of showing cards
    // that then go.
    void unreadableTextGivesNone_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Long enough to be scanned in pieces at once: a fault in any piece counts.
        const QByteArray good = listText(history(60, 900, 9));
        QVERIFY(good.size() > qsizetype(4) * 64 * 1024);
        QTest::newRow("cut in a string") << good.first(good.indexOf("Step of") + 3);
        QTest::newRow("cut between records") << good.first(good.indexOf("},{") + 1);
        QTest::newRow("last bracket missing") << good.chopped(1);
        QTest::newRow("a bracket too many") << good + ']';
        QTest::newRow("bracket of the wrong kind")
            << QByteArray(good).replace("\"repeatDays\":[]", "\"repeatDays\":[}");
        QTest::newRow("misspelt literal")
            << QByteArray(good).replace("\"isGenerating\":false", "\"isGenerating\":fals");
        QTest::newRow("bad number") << QByteArray(good).replace("\"totalDurationSeconds\":1500",
                                                                "\"totalDurationSeconds\":01500");
        QTest::newRow("missing comma") << QByteArray(good).replace("},{\"id\"", "}{\"id\"");
        QByteArray late = good;
        late.insert(late.indexOf("\"isVenting\"", late.size() * 3 / 4), '}');
        QTest::newRow("a bracket too many late in the list") << late;
        QTest::newRow("trailing comma") << good.chopped(1) + ",]";
        QTest::newRow("junk after the list") << good + " x";
        QTest::newRow("not a list") << QByteArray(R"({"id":"a"})");
        QTest::newRow("a list of numbers") << QByteArray("[1,2,3]");
        QTest::newRow("nested too deep") << QByteArray("[{\"a\":") + QByteArray(300, '[') + QByteArray(300, ']') + "}]";
        // Well-formed, but a start of today that does not read, wherever it would be listed.
        QVERIFY(good.contains("\"2026-12-19T00:00:00.000\""));
        QTest::newRow("today's start unreadable")
            << QByteArray(good).replace("\"2026-12-19T00:00:00.000\"", "\"2026-12-19T0::00:00.000\"");
        // Well-formed, but the first record of today (the weekly one) without its title does not read.
        QTest::newRow("today's record unreadable") << QByteArray(good).replace(R"("title":"Task weekly-sat",)", "");
    }
    void unreadableTextGivesNone()
    {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(std::exception, decodeStoredList<Task>(text));
        QVERIFY(!readTodaysFirstTasks(text, kToday, 8));
    }
};

QTEST_GUILESS_MAIN(TestFirstTasks)
#include "test_first_tasks.moc"
