// What the analysis tab, its search and the daily review compute from the task list: the
// streak (also across a daylight-saving change, in Europe/Berlin), the totals and the rate,
// the search with its highlight and excerpt, the timeline's minutes and deviation, and the
// review's day tasks and chart groups.

#include "app/data/repositories/task_queries.h"
#include "app/ui/screens/analysis/analysis_records.h"

#include <QtTest>

using namespace vorlo;
using namespace vorlo::analysis;
using namespace std::chrono_literals;

namespace {

// Builds a completed task whose id is also its title, planned for 25 minutes and scheduled to
// start half an hour before its completion. The three completion fields overwrite whatever the
// options held; the other options pass through.
Task record(const QString &id, const QDateTime &completedAt, Duration actual = 25min, Task::Options o = {})
{
    o.isCompleted = true;
    o.completedAt = completedAt;
    o.actualDuration = actual;
    return Task(id, id, 25min, completedAt.addSecs(-1800), {}, o);
}

// Builds a completed task for the chart tests, on a fixed day so that rows differ just in title
// and length. The id joins the title and the tick count of the length, so two "Read" tasks of 20
// and 25 minutes get different ids, while two of equal length would share one.
Task titled(const QString &title, Duration actual, Task::Options o = {})
{
    o.isCompleted = true;
    o.completedAt = QDateTime(QDate(2025, 3, 7), QTime(10, 0));
    o.actualDuration = actual;
    return Task(title + QString::number(actual.count()), title, 25min, QDateTime(QDate(2025, 3, 7), QTime(9, 0)), {},
                o);
}

// Keeps the list order, so comparing two results also compares how they were sorted.
QStringList idsOf(const QList<Task> &tasks)
{
    QStringList ids;
    for (const Task &t : tasks)
        ids << t.id();
    return ids;
}

// A history around the end of January 2025 with what the day and search views must get right:
// records at the last second of a month and the first of the next, two at one instant (list
// order keeps them), a repeating task's record, a record stored in UTC late in the evening (a
// local day later in Berlin), records without a time or with an abandon, open tasks, one with
// no valid start, and titles and notes in other scripts and cases.
QList<Task> history()
{
    const QDate jan31(2025, 1, 31), feb1(2025, 2, 1);
    QList<Task> l;
    // Appends a completed task that started half an hour before the given time. A length in the
    // options is kept; otherwise it is 20 minutes, so these records add to the focus total.
    auto done = [&l](const QString &id, const QString &title, const QDateTime &at, Task::Options o = {}) {
        o.isCompleted = true;
        o.completedAt = at;
        if (!o.actualDuration)
            o.actualDuration = 20min;
        l << Task(id, title, 25min, at.addSecs(-1800), {}, o);
    };
    done(QStringLiteral("late"), QStringLiteral("Month end review"), QDateTime(jan31, QTime(23, 59, 59)));
    done(QStringLiteral("early"), QStringLiteral("New month plan"), QDateTime(feb1, QTime(0, 0)));
    // The id tie-b stands before tie-a on purpose: a sort that broke ties by id would swap them,
    // while one that keeps list order won't.
    done(QStringLiteral("tie-b"), QStringLiteral("Tie second in list"), QDateTime(jan31, QTime(12, 0)));
    done(QStringLiteral("tie-a"), QStringLiteral("Tie first"), QDateTime(jan31, QTime(12, 0)));
    // The title ends in "ng" and the note begins with "Ran", which the search rows use to look for
    // a false match where the two texts meet.
    done(QStringLiteral("morning"), QStringLiteral("Morning"), QDateTime(jan31, QTime(7, 0)),
         {.repeatDays = {1, 3, 5}, .journalNote = QStringLiteral("Ran the KILN check")});
    // Berlin is one hour ahead of UTC in winter, so 23:30 UTC on 31 January is 00:30 on 1 February
    // there. Taking the date from the stored time without converting it would file the record a
    // day early.
    done(QStringLiteral("utc"), QStringLiteral("Call at night"), QDateTime(jan31, QTime(23, 30), Qt::UTC));
    done(QStringLiteral("report"), QString::fromUtf8("写季度报告"), QDateTime(feb1.addDays(1), QTime(9, 0)),
         {.journalNote = QString::fromUtf8("数据都填好了")});
    done(QStringLiteral("istanbul"), QString::fromUtf8("İstanbul trip"), QDateTime(feb1.addDays(1), QTime(10, 0)));
    done(QStringLiteral("cafe"), QString::fromUtf8("CAFÉ with Ana"), QDateTime(feb1.addDays(1), QTime(11, 0)),
         {.isAbandoned = true});
    // Berlin's clock changes: an hour that comes twice, one that never comes, and their neighbours.
    const QDate autumn(2025, 10, 26), spring(2025, 3, 30);
    done(QStringLiteral("autumn-twice"), QStringLiteral("Clock back, the hour twice"), QDateTime(autumn, QTime(2, 30)));
    done(QStringLiteral("autumn-after"), QStringLiteral("Clock back, after"), QDateTime(autumn, QTime(3, 0)));
    // The clock goes back at 01:00 UTC, so 01:15 UTC reads 02:15 in Berlin, in the second run of
    // the repeated hour. A sort by clock reading and a sort by instant can therefore disagree
    // about this record and its neighbours.
    done(QStringLiteral("autumn-utc"), QStringLiteral("Clock back, in UTC"), QDateTime(autumn, QTime(1, 15), Qt::UTC));
    done(QStringLiteral("autumn-before"), QStringLiteral("Clock back, before"), QDateTime(autumn, QTime(1, 59)));
    done(QStringLiteral("spring-after"), QStringLiteral("Clock forward, after"), QDateTime(spring, QTime(3, 30)));
    done(QStringLiteral("spring-eve"), QStringLiteral("Clock forward, the eve"),
         QDateTime(spring.addDays(-1), QTime(23, 59)));
    // This task and the four after it have no completion time, and their titles all contain
    // "review", as does the one completed at the end of January. A search for that word must place
    // timed and untimed tasks in one order.
    l << Task(QStringLiteral("untimed"), QStringLiteral("Untimed review"), 25min, QDateTime(jan31, QTime(8, 0)), {},
              {.isCompleted = true, .actualDuration = 5min});
    l << Task(QStringLiteral("gave-up"), QStringLiteral("Gave up review"), 25min, QDateTime(jan31, QTime(9, 0)), {},
              {.isAbandoned = true});
    l << Task(QStringLiteral("open"), QStringLiteral("Open review"), 25min, QDateTime(feb1.addDays(3), QTime(9, 0)),
              {});
    l << Task(QStringLiteral("daily"), QStringLiteral("Daily review"), 25min, QDateTime(jan31, QTime(6, 0)), {},
              {.repeatDays = {1, 2, 3, 4, 5, 6, 7}});
    // An invalid start and no completion leave this task without any time to sort by; the index
    // and the plain search must still agree on its place.
    l << Task(QStringLiteral("nostart"), QStringLiteral("No start review"), 25min, QDateTime(), {});
    return l;
}

} // namespace

// Each test pairs a slot of data rows with a slot that checks one row, or stands alone for a short
// rule. Most expected values are written out by hand; the two index tests instead run history()
// through both the prepared index and the plain pass over the list and require equal results. Days
// and "now" are passed in as arguments, so no result depends on when the tests run, but the
// daylight-saving rows depend on the zone that main() sets.
class TestAnalysisRecords : public QObject {
    Q_OBJECT

private slots:
    void streak_data()
    {
        QTest::addColumn<QList<QDateTime>>("records");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("streak");
        const QDate today(2025, 3, 12);
        // Noon unless a row asks for another hour, well away from midnight and the clock changes.
        auto on = [](QDate d, int h = 12) { return QDateTime(d, QTime(h, 0)); };
        QTest::newRow("none") << QList<QDateTime>{} << today << 0;
        // The streak counts back from today while each day has a record. When today has none yet,
        // it may start from yesterday instead, so the next row gives 2 and not 0.
        QTest::newRow("today only") << QList<QDateTime>{on(today)} << today << 1;
        QTest::newRow("yesterday and the day before, none yet today")
            << QList<QDateTime>{on(today.addDays(-1)), on(today.addDays(-2))} << today << 2;
        QTest::newRow("today, none yesterday") << QList<QDateTime>{on(today), on(today.addDays(-2))} << today << 1;
        // Records on 10 and 9 March with today on the 12th: the grace covers one empty day, not
        // two, so the run is already over.
        QTest::newRow("nothing today or yesterday, older ones")
            << QList<QDateTime>{on(today.addDays(-2)), on(today.addDays(-3))} << today << 0;
        // The 12th and 11th count; the 10th is empty, so the record on the 9th is out of reach.
        QTest::newRow("a gap ends it") << QList<QDateTime>{on(today), on(today.addDays(-1)), on(today.addDays(-3))}
                                       << today << 2;
        QTest::newRow("two on one day count once")
            << QList<QDateTime>{on(today, 8), on(today, 22), on(today.addDays(-1))} << today << 2;
        // Berlin turns its clocks forward on 2025-03-30: the 23-hour day still counts as one.
        const QDate afterSpring(2025, 3, 31);
        // Stepping back by 24 hours instead of by calendar day would fail here: from 00:30 on 31
        // March it lands at 23:30 on the 29th, skips the 30th and ends the streak at 1.
        QTest::newRow("across the spring change, just after midnight")
            << QList<QDateTime>{QDateTime(afterSpring, QTime(0, 30)), QDateTime(QDate(2025, 3, 30), QTime(0, 30)),
                                QDateTime(QDate(2025, 3, 29), QTime(0, 30))}
            << afterSpring << 3;
        // And back on 2025-10-26: the 25-hour day, records late in the evening.
        const QDate afterAutumn(2025, 10, 27);
        // Here 24-hour steps would fail the other way: from 23:30 on the 27th they reach 23:30 on
        // the 26th and then 00:30 on the 26th again, so the 25th would be missed.
        QTest::newRow("across the autumn change, late in the evening")
            << QList<QDateTime>{QDateTime(afterAutumn, QTime(23, 30)), QDateTime(QDate(2025, 10, 26), QTime(23, 30)),
                                QDateTime(QDate(2025, 10, 25), QTime(23, 30))}
            << afterAutumn << 3;
    }
    void streak()
    {
        QFETCH(QList<QDateTime>, records);
        QFETCH(QDate, today);
        QFETCH(int, streak);
        QList<Task> tasks;
        for (const QDateTime &at : records)
            tasks << record(QString::number(tasks.size()), at);
        // An abandoned task on today never starts a streak.
        tasks << Task(QStringLiteral("gave-up"), QStringLiteral("x"), 10min, QDateTime(today, QTime(9, 0)), {},
                      {.isAbandoned = true, .completedAt = QDateTime(today, QTime(9, 5))});
        QCOMPARE(calculateStreak(tasks, today), streak);
    }

    void rate_data()
    {
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("all");
        QTest::addColumn<int>("rate");
        // An empty list must give 0 and not divide by zero.
        QTest::newRow("no tasks") << 0 << 0 << 0;
        QTest::newRow("one of three") << 1 << 3 << 33;
        QTest::newRow("two of three, truncated") << 2 << 3 << 66;
        // 29 / 50 is stored as slightly less than 0.58, so multiplying by 100 and truncating gives
        // 57. Multiplying first, 2900 / 50, would give 58, so reordering the arithmetic changes
        // the shown figure.
        QTest::newRow("29 of 50: the quotient first") << 29 << 50 << 57;
        QTest::newRow("all") << 4 << 4 << 100;
    }
    void rate()
    {
        QFETCH(int, completed);
        QFETCH(int, all);
        QFETCH(int, rate);
        QCOMPARE(completionRate(completed, all), rate);
        // The same numbers again as real tasks, the first ones completed and the rest open, so
        // that figures() is held to the same rounding as completionRate().
        QList<Task> tasks;
        for (int i = 0; i < all; ++i)
            tasks << (i < completed ? record(QString::number(i), QDateTime(QDate(2025, 3, 1), QTime(9, 0)))
                                    : Task(QString::number(i), QStringLiteral("open"), 10min,
                                           QDateTime(QDate(2025, 3, 1), QTime(9, 0)), {}));
        QCOMPARE(figures(tasks, QDate(2025, 3, 1)).rate, rate);
    }

    void totals()
    {
        const QDateTime at(QDate(2025, 3, 1), QTime(9, 0));
        // Summed first, the two lengths make 3 min 58 s and would give 3 minutes; truncating each
        // task before adding gives 2.
        QList<Task> tasks{record(QStringLiteral("a"), at, 1min + 59s), record(QStringLiteral("b"), at, 1min + 59s)};
        QCOMPARE(figures(tasks, at.date()).focusMinutes, 2); // whole minutes task by task: 1 + 1
        // Completed without a measured length: counted, adds nothing.
        tasks << Task(QStringLiteral("c"), QStringLiteral("c"), 30min, at, {},
                      {.isCompleted = true, .completedAt = at});
        // Completed and abandoned: in both lists, and a record of its day.
        tasks << Task(QStringLiteral("d"), QStringLiteral("d"), 30min, at, {},
                      {.isCompleted = true, .isAbandoned = true, .completedAt = at, .actualDuration = 10min});
        // Completed without a completion time: counted, never on a day.
        tasks << Task(QStringLiteral("e"), QStringLiteral("e"), 30min, at, {},
                      {.isCompleted = true, .actualDuration = 5min});
        const Figures f = figures(tasks, at.date());
        // All five tasks count as completed, including the one that is also abandoned and the one
        // without a time.
        QCOMPARE(f.completed.size(), 5);
        QCOMPARE(f.abandoned.size(), 1);
        // The two short records give 2, the abandoned one 10 and the untimed one 5. The task
        // without a measured length adds nothing; its planned 30 minutes aren't used in its place.
        QCOMPARE(f.focusMinutes, 2 + 10 + 5);
        // Five of five are completed, so the abandon doesn't lower the rate.
        QCOMPARE(f.rate, 100);
        QStringList day;
        for (const Task &t : tasksForDay(at.date(), tasks))
            day << t.id();
        // The four share one instant, so this also checks that ties keep their list order. Task e
        // is absent because it has no completion time to place it on a day.
        QCOMPARE(day, (QStringList{"a", "b", "c", "d"}));
        QVERIFY(!hasCompletedTasks(at.date().addDays(1), tasks));
    }

    // The list has the evening record first and the day must come back earliest first. The record
    // at 01:00 belongs to the next day and is left out.
    void dayOrder()
    {
        const QDate d(2025, 3, 1);
        const QList<Task> tasks{record(QStringLiteral("late"), QDateTime(d, QTime(18, 0))),
                                record(QStringLiteral("early"), QDateTime(d, QTime(7, 0))),
                                record(QStringLiteral("other day"), QDateTime(d.addDays(1), QTime(1, 0)))};
        const auto day = tasksForDay(d, tasks);
        QCOMPARE(day.size(), 2);
        QCOMPARE(day[0].id(), QStringLiteral("early"));
        QCOMPARE(day[1].id(), QStringLiteral("late"));
    }

    // The index made once gives what a pass over the whole list gives, for any day.
    void indexAsARecount_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("today");
        const QDate today(2025, 2, 2);
        // Four records fall on this day by local time, among them one in its last second. The UTC
        // record carries the same date as stored but belongs to the next day's row.
        QTest::newRow("a month's last day, a tie and a repeating task") << QDate(2025, 1, 31) << today;
        QTest::newRow("the next month's first day, the UTC record") << QDate(2025, 2, 1) << today;
        QTest::newRow("a day with none") << QDate(2025, 1, 30) << today;
        QTest::newRow("a day of scripts and an abandon") << QDate(2025, 2, 2) << today;
        // With today on 2 February the run covers 31 January to 2 February, three days. On the 4th
        // neither that day nor the 3rd has a record, so both ways of counting must drop to 0.
        QTest::newRow("a later today ends the streak") << QDate(2025, 2, 2) << QDate(2025, 2, 4);
        QTest::newRow("the day the clock goes back") << QDate(2025, 10, 26) << QDate(2025, 10, 27);
        QTest::newRow("the day the clock goes forward") << QDate(2025, 3, 30) << QDate(2025, 3, 31);
    }
    void indexAsARecount()
    {
        QFETCH(QDate, day);
        QFETCH(QDate, today);
        const QList<Task> tasks = history();
        // The index takes today when it is built, because its figures include the streak; a
        // different today needs a new index.
        const RecordIndex index(tasks, today);
        QCOMPARE(idsOf(index.tasksForDay(day)), idsOf(tasksForDay(day, tasks)));
        const Figures plain = figures(tasks, today);
        const Figures &f = index.figures();
        // Compared as id lists, so the index must also keep the tasks in the same order as the
        // plain pass.
        QCOMPARE(idsOf(f.completed), idsOf(plain.completed));
        QCOMPARE(idsOf(f.abandoned), idsOf(plain.abandoned));
        QCOMPARE(f.focusMinutes, plain.focusMinutes);
        QCOMPARE(f.rate, plain.rate);
        QCOMPARE(f.streak, plain.streak);
        QCOMPARE(f.days, plain.days);
    }

    // The search's order made once gives what the whole search gives at each keystroke.
    void searchIndexAsASearch_data()
    {
        QTest::addColumn<QString>("query");
        // Says whether the row must find something. Without it, a row would also pass if both
        // searches wrongly found nothing.
        QTest::addColumn<bool>("any");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("in many titles") << QStringLiteral("review") << true;
        QTest::newRow("capitals") << QStringLiteral("REVIEW") << true;
        // The word stands in capitals in a note, so the text must be folded as well as the query.
        QTest::newRow("small letters find capitals") << QStringLiteral("kiln") << true;
        QTest::newRow("a note only") << QStringLiteral("check") << true;
        QTest::newRow("no match") << QStringLiteral("zebra") << false;
        QTest::newRow("CJK title") << QString::fromUtf8("季度") << true;
        QTest::newRow("CJK note") << QString::fromUtf8("填好") << true;
        QTest::newRow("CJK, no match") << QString::fromUtf8("会议") << false;
        QTest::newRow("a letter outside ASCII, other case") << QString::fromUtf8("café") << true;
        // The title begins with a letter whose lower case takes two code units, so positions in a
        // lower-cased copy are shifted from those in the title.
        QTest::newRow("a lower case longer than the text") << QStringLiteral("stan") << true;
        // The Kelvin sign's lower case is a plain k.
        QTest::newRow("a sign whose lower case is ASCII") << QString::fromUtf8("\u212Ailn") << true;
        QTest::newRow("spaces") << QStringLiteral(" ") << true;
        QTest::newRow("ordered across the clock changes") << QStringLiteral("clock") << true;
        // The texts stand one after another in the index: a word across the seam of a title
        // and its note is in neither.
        QTest::newRow("across a title and its note") << QStringLiteral("ngran") << false;
        // The letter is in both the title and the note of one task, which must still be listed
        // once.
        QTest::newRow("in a title and its note, once") << QStringLiteral("n") << true;
        // The note ends at "check", so a match would have to take its space from whatever follows
        // it in the index.
        QTest::newRow("a note's end and a word after it") << QStringLiteral("check ") << false;
    }
    void searchIndexAsASearch()
    {
        QFETCH(QString, query);
        QFETCH(bool, any);
        const QList<Task> tasks = history();
        const SearchIndex index(tasks);
        // find() gives matches in the index's own terms and tasksAt() turns them into tasks,
        // already in the order the plain search would give.
        const QStringList found = idsOf(index.tasksAt(index.find(query)));
        QCOMPARE(found, idsOf(searchTasks(query, tasks)));
        QCOMPARE(!found.isEmpty(), any);
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty query") << QString() << QStringList{};
        // One match is in a title and the other in a note. The completed record at 08:00 comes
        // before the task with no completion, scheduled at 07:00.
        QTest::newRow("capitals find small letters") << QStringLiteral("READ") << QStringList{"reading", "noted"};
        QTest::newRow("only the note matches") << QStringLiteral("library") << QStringList{"noted"};
        // The query isn't trimmed: two spaces match the title that has two in a row, not those
        // with single spaces. Trimmed, it would be empty and find nothing.
        QTest::newRow("spaces are a query") << QStringLiteral("  ") << QStringList{"spaced"};
        QTest::newRow("no match") << QStringLiteral("zebra") << QStringList{};
        QTest::newRow("a lower case longer than the text") << QStringLiteral("stan") << QStringList{"istanbul"};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        const QDate d(2025, 3, 1);
        const QList<Task> tasks{
            record(QStringLiteral("reading"), QDateTime(d, QTime(8, 0))),
            Task(QStringLiteral("noted"), QStringLiteral("Walk"), 10min, QDateTime(d, QTime(7, 0)), {},
                 {.journalNote = QStringLiteral("Read at the Library")}),
            Task(QStringLiteral("spaced"), QStringLiteral("two  spaces"), 10min, QDateTime(d, QTime(6, 0)), {}),
            Task(QStringLiteral("istanbul"), QStringLiteral("İstanbul trip"), 10min, QDateTime(d, QTime(5, 0)), {}),
        };
        QStringList ids;
        for (const Task &t : searchTasks(query, tasks))
            ids << t.id();
        QCOMPARE(ids, found); // latest record time first
    }

    void highlight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        // Start and length count UTF-16 code units in the original text, not in a lower-cased
        // copy; -1 means no match is expected.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        // "Morning " takes eight units, so the match starts at 8 whatever the case of the query.
        QTest::newRow("case") << QStringLiteral("Morning Reading") << QStringLiteral("READ") << 8 << 4;
        QTest::newRow("only the first of two")
            << QStringLiteral("read, then read again") << QStringLiteral("read") << 0 << 4;
        QTest::newRow("second word") << QStringLiteral("Tea or coffee") << QStringLiteral("coffee") << 7 << 6;
        // "İ" lower-cases to two code units: the match is found in the text as it stands.
        QTest::newRow("lower case longer than the text")
            << QStringLiteral("İstanbul") << QStringLiteral("stan") << 1 << 4;
        QTest::newRow("spaces") << QStringLiteral("a  b") << QStringLiteral("  ") << 1 << 2;
        QTest::newRow("no match") << QStringLiteral("Tea") << QStringLiteral("x") << -1 << 0;
        QTest::newRow("empty query") << QStringLiteral("Tea") << QString() << -1 << 0;
    }
    void highlight()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(int, start);
        QFETCH(int, length);
        const auto m = firstMatch(text, query);
        // The start column doubles as the flag for a match, and the positions are read only when
        // there is one.
        QCOMPARE(m.has_value(), start >= 0);
        if (m) {
            QCOMPARE(int(m->start), start);
            QCOMPARE(int(m->length), length);
        }
    }

    void highlightEscapes()
    {
        // The title contains markup characters of its own. They must come out escaped, so that
        // they show as text, while the span around the match stays real markup with the given
        // style.
        const QString html = highlightedHtml(QStringLiteral("<b>bold</b> & more"), QStringLiteral("bold"),
                                             QStringLiteral("font-weight:700"));
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;")));
        QVERIFY(html.contains(QStringLiteral("&amp;")));
        QVERIFY(!html.contains(QStringLiteral("<b>")));
        QVERIFY(html.contains(QStringLiteral("<span style=\"font-weight:700\">bold</span>")));
    }

    void excerpt_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("excerpt");
        const QString eighty(80, QLatin1Char('a'));
        QTest::newRow("80 units: the note itself") << eighty << eighty;
        // The limit applies to the note's own text; the three dots come on top, so the result is
        // 83 units long.
        QTest::newRow("81 units: cut at 80") << eighty + QLatin1Char('b') << eighty + QStringLiteral("...");
        // An emoji (two code units) across the cut is left out whole.
        const QString before(79, QLatin1Char('a'));
        // The emoji takes units 80 and 81, so a plain cut at 80 would keep half of it. The cut
        // moves back to 79.
        QTest::newRow("emoji at the cut") << before + QStringLiteral("😀tail") << before + QStringLiteral("...");
        // A letter with a combining accent across the cut stays with its accent or goes whole.
        QTest::newRow("grapheme at the cut") << before + QStringLiteral("e\u0301xyz") << before + QStringLiteral("...");
    }
    void excerpt()
    {
        QFETCH(QString, note);
        QFETCH(QString, excerpt);
        QCOMPARE(noteExcerpt(note), excerpt);
    }

    void resultMinutes_data()
    {
        QTest::addColumn<int>("plannedMin");
        QTest::addColumn<int>("actualSec"); // -1: none
        QTest::addColumn<QString>("text");
        QTest::newRow("actual") << 25 << 32 * 60 << QStringLiteral("32 min");
        // 40 seconds make no whole minute, so the planned length is shown instead of 0 min.
        QTest::newRow("actual under a minute: planned") << 25 << 40 << QStringLiteral("25 min");
        QTest::newRow("no actual: planned") << 10 << -1 << QStringLiteral("10 min");
        // With no planned length either there is nothing to show, and the caller gets no text.
        QTest::newRow("nothing") << 0 << -1 << QString();
    }
    void resultMinutes()
    {
        QFETCH(int, plannedMin);
        QFETCH(int, actualSec);
        QFETCH(QString, text);
        Task::Options o;
        // The length stays unset for -1, which is different from a measured length of zero.
        if (actualSec >= 0)
            o.actualDuration = std::chrono::seconds(actualSec);
        const Task t(QStringLiteral("t"), QStringLiteral("t"), std::chrono::minutes(plannedMin),
                     QDateTime(QDate(2025, 3, 1), QTime(9, 0)), {}, o);
        QCOMPARE(resultMinutesText(t).value_or(QString()), text);
    }

    void countLine()
    {
        // English uses the singular for exactly one result; zero takes the plural.
        QCOMPARE(resultCountText(0, QStringLiteral("en")), QStringLiteral("0 results found"));
        QCOMPARE(resultCountText(1, QStringLiteral("en")), QStringLiteral("1 result found"));
        QCOMPARE(resultCountText(2, QStringLiteral("en")), QStringLiteral("2 results found"));
        QCOMPARE(resultCountText(3, QStringLiteral("zh")), QStringLiteral("找到 3 个结果"));
    }

    void deviation_data()
    {
        QTest::addColumn<int>("plannedMin");
        QTest::addColumn<int>("actualSec");
        QTest::addColumn<bool>("decision");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("deviation");
        QTest::newRow("over") << 25 << 32 * 60 << false << QStringLiteral("25m→32m") << QStringLiteral("+7m");
        QTest::newRow("under") << 25 << 20 * 60 << false << QStringLiteral("25m→20m") << QStringLiteral("-5m");
        // The actual length is cut to 25 whole minutes before comparing, so the extra 40 seconds
        // show neither in the minutes nor as a deviation.
        QTest::newRow("25:40 against 25") << 25 << 25 * 60 + 40 << false << QStringLiteral("25m→25m") << QString();
        // By its numbers this task is ten minutes over, but for a decision the deviation is left
        // out while the minutes still show.
        QTest::newRow("a decision has none") << 0 << 10 * 60 << true << QStringLiteral("0m→10m") << QString();
    }
    void deviation()
    {
        QFETCH(int, plannedMin);
        QFETCH(int, actualSec);
        QFETCH(bool, decision);
        QFETCH(QString, minutes);
        QFETCH(QString, deviation);
        const Task t(QStringLiteral("t"), QStringLiteral("t"), std::chrono::minutes(plannedMin),
                     QDateTime(QDate(2025, 3, 1), QTime(9, 0)), {},
                     {.isCompleted = true,
                      .completedAt = QDateTime(QDate(2025, 3, 1), QTime(10, 0)),
                      .actualDuration = std::chrono::seconds(actualSec),
                      .isDecision = decision});
        QCOMPARE(plannedActualText(t), minutes);
        // No value means that no deviation is drawn, which the rows write as an empty text.
        const auto d = timelineDeviation(t);
        QCOMPARE(d ? deviationText(*d) : QString(), deviation);
    }

    void duration_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00");
        QTest::newRow("65 s") << qint64(65'000) << QStringLiteral("01:05");
        // Seconds are truncated, not rounded, so 59.9 s doesn't reach 01:00 early.
        QTest::newRow("59.9 s") << qint64(59'900) << QStringLiteral("00:59");
        // Minutes run on past 59 with no hours part. They are padded to two digits and grow to
        // three when needed, as the next row shows.
        QTest::newRow("75 min, not capped") << qint64(75 * 60'000) << QStringLiteral("75:00");
        QTest::newRow("over 100 min") << qint64(101 * 60'000 + 7'000) << QStringLiteral("101:07");
    }
    void duration()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(ms), text);
    }

    void unfolded_data()
    {
        QTest::addColumn<bool>("venting");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("venting 10 s ago") << true << 10 << true;
        // The check adds 900 ms to this row, which puts it just under 15 seconds; the next row is
        // clearly past the limit.
        QTest::newRow("venting 14.9 s ago") << true << 14 << true;
        QTest::newRow("venting 20 s ago") << true << 20 << false;
        // A completion after "now" gives a negative age, which still counts as recent.
        QTest::newRow("venting in the future") << true << -30 << true;
        QTest::newRow("other kind 1 s ago") << false << 1 << false;
    }
    void unfolded()
    {
        QFETCH(bool, venting);
        QFETCH(int, secondsAgo);
        QFETCH(bool, expanded);
        const QDateTime now(QDate(2025, 3, 1), QTime(10, 0));
        // Subtracting milliseconds lets the 14-second row stand for 14.9 s, and the row with -30
        // ends up half a minute after now.
        const Task t(QStringLiteral("t"), QStringLiteral("t"), 0min, now, {},
                     {.isCompleted = true,
                      .completedAt = now.addMSecs(-secondsAgo * 1000 - (secondsAgo == 14 ? 900 : 0)),
                      .isVenting = venting});
        QCOMPARE(startsExpanded(t, now), expanded);
    }

    void stepsRule()
    {
        const QDateTime at(QDate(2025, 3, 1), QTime(9, 0));
        const QList<SubTask> steps{SubTask(QStringLiteral("s"), QStringLiteral("s"), 5min)};
        // Steps are shown when the task has some and is neither a decision nor a quick focus; each
        // of the other three lines breaks one of these conditions.
        QVERIFY(showsSteps(Task(QStringLiteral("a"), QStringLiteral("a"), 5min, at, steps)));
        QVERIFY(!showsSteps(Task(QStringLiteral("b"), QStringLiteral("b"), 5min, at, {})));
        QVERIFY(!showsSteps(Task(QStringLiteral("c"), QStringLiteral("c"), 5min, at, steps, {.isDecision = true})));
        QVERIFY(!showsSteps(Task(QStringLiteral("d"), QStringLiteral("d"), 5min, at, steps, {.isQuickFocus = true})));
    }

    void status_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("abandoned");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("color");
        QTest::newRow("completed") << true << false << QStringLiteral("completed") << int(StatusColor::Green);
        // Completion is tested before abandonment, so a task with both flags is green.
        QTest::newRow("both: completed wins") << true << true << QStringLiteral("completed") << int(StatusColor::Green);
        QTest::newRow("abandoned") << false << true << QStringLiteral("abandoned") << int(StatusColor::Red);
        // A task with neither flag falls through to the pending status.
        QTest::newRow("pending") << false << false << QStringLiteral("pending_tasks") << int(StatusColor::Blue);
    }
    void status()
    {
        QFETCH(bool, completed);
        QFETCH(bool, abandoned);
        QFETCH(QString, key);
        QFETCH(int, color);
        const Task t(QStringLiteral("t"), QStringLiteral("t"), 5min, QDateTime(QDate(2025, 3, 1), QTime(9, 0)), {},
                     {.isCompleted = completed, .isAbandoned = abandoned});
        QCOMPARE(recordStatus(t).key, key);
        QCOMPARE(int(recordStatus(t).color), color);
    }

    void dayTasks()
    {
        const QDate d(2025, 3, 7);
        const QList<Task> tasks{
            record(QStringLiteral("done"), QDateTime(d, QTime(9, 0))),
            // Planned that day but completed the next: judged by its completion time alone.
            Task(QStringLiteral("late"), QStringLiteral("late"), 5min, QDateTime(d, QTime(23, 0)), {},
                 {.isCompleted = true, .completedAt = QDateTime(d.addDays(1), QTime(0, 30))}),
            Task(QStringLiteral("dropped"), QStringLiteral("dropped"), 5min, QDateTime(d, QTime(10, 0)), {},
                 {.isAbandoned = true}),
            Task(QStringLiteral("open"), QStringLiteral("open"), 5min, QDateTime(d, QTime(11, 0)), {}),
        };
        QStringList ids;
        for (const Task &t : summaryDayTasks(tasks, d))
            ids << t.id();
        // The abandoned task has no completion time and is placed by its scheduled start. The open
        // task is scheduled on the same day but isn't part of the review.
        QCOMPARE(ids, (QStringList{"done", "dropped"}));
    }

    void breakdown_data()
    {
        QTest::addColumn<QList<Task>>("tasks");
        QTest::addColumn<QStringList>("sections"); // "title:minutes", "*" for Others
        // The two "Read" tasks become one section of 20 + 25 = 45 minutes, and sections come
        // largest first.
        QTest::newRow("same title summed")
            << QList<Task>{titled("Read", 20min), titled("Read", 25min), titled("Run", 30min)}
            << QStringList{"Read:45", "Run:30"};
        QTest::newRow("titles are case-sensitive")
            << QList<Task>{titled("read", 20min), titled("Read", 20min)} << QStringList{"read:20", "Read:20"};
        // 59 seconds make zero whole minutes and get no section; one full minute is enough for
        // one.
        QTest::newRow("under a minute skipped")
            << QList<Task>{titled("Blink", 59s), titled("Run", 1min)} << QStringList{"Run:1"};
        QList<Task> six, seven;
        // Lengths fall from 70 to 10 minutes in steps of ten. The first six tasks go in one list
        // and all seven in the other, one on each side of the limit.
        for (int i = 0; i < 7; ++i) {
            const Task t = titled(QStringLiteral("T%1").arg(i), std::chrono::minutes(70 - i * 10));
            if (i < 6)
                six << t;
            seven << t;
        }
        QTest::newRow("six titles: six sections")
            << six << QStringList{"T0:70", "T1:60", "T2:50", "T3:40", "T4:30", "T5:20"};
        // Beyond six titles, the five largest stay and the rest merge: T5 with 20 and T6 with 10
        // make 30 for Others. Exactly six titles still get a section each.
        QTest::newRow("seven titles: five and Others")
            << seven << QStringList{"T0:70", "T1:60", "T2:50", "T3:40", "T4:30", "*:30"};
        // B comes before A in the result because it came first in the list; sorting ties by title
        // would turn them round.
        QTest::newRow("ties keep their first appearance")
            << QList<Task>{titled("B", 10min), titled("A", 10min), titled("C", 20min)}
            << QStringList{"C:20", "B:10", "A:10"};
        Task abandoned = titled("Gave up", 30min);
        abandoned = Task(QStringLiteral("x"), QStringLiteral("Gave up"), 30min, abandoned.scheduledStart(), {},
                         {.isAbandoned = true});
        QTest::newRow("not completed: no group") << QList<Task>{abandoned} << QStringList{};
    }
    void breakdown()
    {
        QFETCH(QList<Task>, tasks);
        QFETCH(QStringList, sections);
        QStringList got;
        // The Others section is recognised by its flag, not by its title, so the check doesn't
        // depend on the wording of that label.
        for (const Section &s : focusBreakdown(tasks))
            got << (s.others ? QStringLiteral("*") : s.title) + QLatin1Char(':') + QString::number(s.minutes);
        QCOMPARE(got, sections);
    }

    void percent()
    {
        QCOMPARE(sectionPercent(1, 3), 33);
        QCOMPARE(sectionPercent(2, 3), 66);
        // The quotient is taken first here too, so 29 of 50 gives 57, as in completionRate().
        QCOMPARE(sectionPercent(29, 50), 57);
        // A total of zero must give 0 instead of a division by zero.
        QCOMPARE(sectionPercent(5, 0), 0);
    }
};

// Written out instead of using QTEST_MAIN, since the time zone has to be set before the
// application object exists. The tested functions need no window, so a QCoreApplication is enough.
// The exit code comes from qExec() and is non-zero when a test fails.
int main(int argc, char **argv)
{
    // A zone with daylight saving, before Qt reads it.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read TZ again, in case it had already taken up the machine's own zone.
    tzset();
    QCoreApplication app(argc, argv);
    TestAnalysisRecords test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_analysis_records.moc"
