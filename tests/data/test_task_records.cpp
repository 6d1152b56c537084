// The stored records: their JSON forms key by key, strict reading (a record that is not exactly
// what we write must fail, not half-load), the instant text, and copyWith never clearing or
// re-kinding a task. Runs in a zone with daylight saving so that local and UTC differ.

#include "app/data/models/ai_persona.h"
#include "app/data/models/api_settings.h"
#include "app/data/models/app_user.h"
#include "app/data/models/routine.h"
#include "app/data/models/task.h"
#include "platform/base/clock.h"

#include <QTimeZone>
#include <QtTest>

#include <array>

#include <ctime>

using namespace vorlo;
using namespace std::chrono_literals;
using vorlo::platform::FakeClock;

namespace {

// Builds a wall-clock time in the process zone, which main() sets to Europe/Berlin. The expected
// values in this file rest on that: 1 March is UTC+1, 1 July is UTC+2. Seconds and milliseconds
// default to zero, so a call with five arguments names a whole minute.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// One step left open and one done, with a Chinese title in the second, so that both values of the
// flag and text outside ASCII pass through whatever uses this list.
QList<SubTask> twoSteps()
{
    return {SubTask(QStringLiteral("s1"), QStringLiteral("Open the editor"), 5min),
            SubTask(QStringLiteral("s2"), QStringLiteral("写第一段"), 25min, true)};
}

// A record with every field set away from its default.
Task fullTask()
{
    // The times carry odd seconds and milliseconds on purpose: 42 ms must be written as .042, and
    // 999 ms must not round up to the next second. isDecision and isVenting are not set here;
    // taskRoundTrip has samples of their own for those two kinds. taskJsonLayout quotes several of
    // these values as literal text, so a change here has to be made there too.
    return Task(QStringLiteral("2025-03-01T09:30:00.000"), QStringLiteral("Write report"), 30min,
                local(2025, 3, 1, 9, 30), twoSteps(),
                {.isGenerating = true,
                 .isCompleted = true,
                 .isAbandoned = true,
                 .repeatDays = {1, 3, 7},
                 .createdAt = local(2025, 2, 28, 22, 15, 5, 42),
                 .completedAt = local(2025, 3, 1, 10, 2, 3, 999),
                 .actualDuration = 1925s,
                 .journalImagePath = QStringLiteral("/docs/media/images/1_a.jpg"),
                 .journalVideoPath = QStringLiteral("/docs/media/videos/1_b.mp4"),
                 .journalAudioPath = QStringLiteral("/docs/journal_audio/c.wav"),
                 .journalLocation = QStringLiteral("Café \"Nord\""),
                 .journalNote = QStringLiteral("line one\nline two"),
                 .journalMediaMirrored = true,
                 .isQuickFocus = true});
}

Json parsed(const char *text) { return Json::parse(text); }

// A complete stored task as an older build might have written it.
const char *kStoredTask = R"({"id":"t1","title":"Read","totalDurationSeconds":1800,
    "scheduledStart":"2025-03-01T09:30:00.000",
    "subTasks":[{"id":"s1","title":"Open","estimatedDurationSeconds":300,"isCompleted":false}],
    "isGenerating":false,"isCompleted":true,"isAbandoned":false,"repeatDays":[2,4],
    "createdAt":"2025-02-28T08:00:00.000","completedAt":"2025-03-01T10:00:00.000",
    "actualDurationSeconds":1700,"journalImagePath":null,"journalVideoPath":null,
    "journalAudioPath":null,"journalLocation":"Home","journalNote":null,
    "journalMediaMirrored":false,"isDecision":false,"isQuickFocus":false,"isVenting":false})";

} // namespace

// Qt Test finds the private slots through the meta-object, which is why the moc output is included
// at the end of the file. A slot with the suffix _data fills a table first, and the slot of the
// same name without the suffix then runs once per row, reading its columns with QFETCH by name.
class TaskRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others and skips them if it fails, so a zone that was not
    // applied shows up once here and not as many puzzling mismatches. At noon on 1 March Berlin is
    // on winter time, one hour ahead of UTC, hence 3600 seconds.
    void initTestCase()
    {
        // Local time must differ from UTC here, or zone conversions would pass unnoticed.
        QVERIFY(QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::LocalTime).offsetFromUtc() == 3600);
    }

    void taskRoundTrip_data()
    {
        // The column is an index into the samples list in taskRoundTrip, so the rows and that list
        // must keep the same order and length.
        QTest::addColumn<int>("sample");
        QTest::newRow("every field set") << 0;
        QTest::newRow("plain task, defaults") << 1;
        QTest::newRow("venting record") << 2;
        QTest::newRow("decision with zero budget") << 3;
        QTest::newRow("instants given in UTC") << 4;
        QTest::newRow("fractions of a second are cut") << 5;
    }
    void taskRoundTrip()
    {
        QFETCH(int, sample);
        const QDateTime created = local(2025, 1, 2, 3, 4, 5, 6);
        // The last millisecond of a day in summer time, while the creation time lies in winter:
        // the two instants have different UTC offsets, so using one offset for both would move one
        // of them.
        const Task plain(QStringLiteral("p"), QStringLiteral("Plain"), 10min, local(2025, 6, 30, 23, 59, 59, 999), {},
                         {.createdAt = created});
        // Each pair holds the task that is written and the task expected back. They differ where
        // storing loses or normalises something. The UTC sample must return as local time: 06:00
        // UTC on 1 July becomes 08:00, and 23:30 UTC on 1 January becomes 00:30 on the 2nd. The
        // fraction sample is cut to whole seconds and not rounded: 90999 ms gives 90 s, 59999 ms
        // gives 59 s and 1500 ms gives 1 s.
        QList<std::pair<Task, Task>> samples = {
            {fullTask(), fullTask()},
            {plain, plain},
            {Task(QStringLiteral("v"), QStringLiteral("Vent"), 0ms, created, {},
                  {.createdAt = created, .journalAudioPath = QStringLiteral("/a.wav"), .isVenting = true}),
             Task(QStringLiteral("v"), QStringLiteral("Vent"), 0ms, created, {},
                  {.createdAt = created, .journalAudioPath = QStringLiteral("/a.wav"), .isVenting = true})},
            {Task(QStringLiteral("d"), QStringLiteral("Coin"), 0ms, created, {},
                  {.createdAt = created, .isDecision = true}),
             Task(QStringLiteral("d"), QStringLiteral("Coin"), 0ms, created, {},
                  {.createdAt = created, .isDecision = true})},
            {Task(QStringLiteral("u"), QStringLiteral("UTC"), 1h, QDateTime(QDate(2025, 7, 1), QTime(6, 0), Qt::UTC),
                  {}, {.createdAt = QDateTime(QDate(2025, 1, 1), QTime(23, 30), Qt::UTC)}),
             Task(QStringLiteral("u"), QStringLiteral("UTC"), 1h, local(2025, 7, 1, 8, 0), {},
                  {.createdAt = local(2025, 1, 2, 0, 30)})},
            {Task(QStringLiteral("f"), QStringLiteral("Frac"), 90999ms, created,
                  {SubTask(QStringLiteral("s"), QStringLiteral("S"), 59999ms)},
                  {.createdAt = created, .actualDuration = 1500ms}),
             Task(QStringLiteral("f"), QStringLiteral("Frac"), 90s, created,
                  {SubTask(QStringLiteral("s"), QStringLiteral("S"), 59s)},
                  {.createdAt = created, .actualDuration = 1s})},
        };
        const auto &[input, expected] = samples.at(sample);
        // Through the stored text, so integers and texts survive encoding too.
        const Task back = Task::fromJson(Json::parse(input.toJson().dump()));
        // The texts are compared before the objects because a failure here prints both JSON forms,
        // while the equality check below can only say that the records differ.
        QCOMPARE(back.toJson().dump(), expected.toJson().dump());
        QVERIFY(back == expected);
        // QDateTime equality compares the instant and not how it is expressed, so a result left in
        // UTC would pass the check above. The time spec therefore has to be checked by itself.
        QCOMPARE(back.scheduledStart().timeSpec(), Qt::LocalTime);
    }

    void taskJsonLayout()
    {
        // The keys are collected in the order the object yields them. That order is not
        // alphabetical, so this pins the insertion order of toJson() as well as the set of names;
        // moving a member in the writer fails the comparison.
        const Json j = fullTask().toJson();
        QStringList keys;
        for (const auto &[k, v] : j.items())
            keys << QString::fromStdString(k);
        QCOMPARE(keys,
                 QStringList({"id",
                              "title",
                              "totalDurationSeconds",
                              "scheduledStart",
                              "subTasks",
                              "isGenerating",
                              "isCompleted",
                              "isAbandoned",
                              "repeatDays",
                              "createdAt",
                              "completedAt",
                              "actualDurationSeconds",
                              "journalImagePath",
                              "journalVideoPath",
                              "journalAudioPath",
                              "journalLocation",
                              "journalNote",
                              "journalMediaMirrored",
                              "isDecision",
                              "isQuickFocus",
                              "isVenting"}));
        QCOMPARE(j["scheduledStart"].get<std::string>(), "2025-03-01T09:30:00.000");
        QCOMPARE(j["createdAt"].get<std::string>(), "2025-02-28T22:15:05.042");
        QCOMPARE(j["completedAt"].get<std::string>(), "2025-03-01T10:02:03.999");
        // get<int>() would also convert 1800.0, so the type is checked first. The strict reader
        // refuses such a value, as the "budget 30.0" row of taskStrictness shows, and the writer
        // must not produce it.
        QVERIFY(j["totalDurationSeconds"].is_number_integer());
        QCOMPARE(j["totalDurationSeconds"].get<int>(), 1800);
        QCOMPARE(j["subTasks"].dump(),
                 R"([{"id":"s1","title":"Open the editor","estimatedDurationSeconds":300,"isCompleted":false},)"
                 R"({"id":"s2","title":"写第一段","estimatedDurationSeconds":1500,"isCompleted":true}])");

        // None is written as null, never left out.
        const Json plain = Task(QStringLiteral("p"), QStringLiteral("P"), 1min, local(2025, 3, 1, 9, 0), {}).toJson();
        // The same 21 members as in the key list above, although this task sets none of the
        // optional ones. A new stored member changes both places.
        QCOMPARE(plain.size(), size_t(21));
        for (const char *k : {"completedAt", "actualDurationSeconds", "journalImagePath", "journalVideoPath",
                              "journalAudioPath", "journalLocation", "journalNote"})
            QVERIFY2(plain.at(k).is_null(), k);
        // Empty lists are written as [], in contrast to the optional members, which become null.
        QCOMPARE(plain["repeatDays"].dump(), "[]");
        QCOMPARE(plain["subTasks"].dump(), "[]");
    }

    // One member of a complete stored task replaced (or removed, for an empty value).
    void taskStrictness_data()
    {
        // The value column holds JSON source, not a plain string: a text value needs its own
        // quotes, as in "30" within a raw literal, while a bare 30.0 is a number. An empty value
        // stands for removing the key.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("readable");
        auto row = [](const char *name, const char *key, const char *value, bool readable) {
            QTest::newRow(name) << QString::fromLatin1(key) << QByteArray(value) << readable;
        };
        // These five members have no fallback: without any one of them the record is refused.
        // Compare the flags further down, which may be missing.
        row("id missing", "id", "", false);
        row("title missing", "title", "", false);
        row("budget missing", "totalDurationSeconds", "", false);
        row("scheduledStart missing", "scheduledStart", "", false);
        row("subTasks missing", "subTasks", "", false);
        row("id a number", "id", "7", false);
        row("title null", "title", "null", false);
        // A number with a fraction part is refused even if the fraction is zero, since 30.0 parses
        // as a floating-point value and the writer emits integers.
        row("budget 30.0", "totalDurationSeconds", "30.0", false);
        row("budget 30.5", "totalDurationSeconds", "30.5", false);
        row("budget a text", "totalDurationSeconds", R"("30")", false);
        // This is the largest unsigned 64-bit integer. It parses as an integer, so a check of the
        // JSON type alone would let it through; it has to be refused because it does not fit a
        // signed 64-bit count.
        row("budget beyond any duration", "totalDurationSeconds", "18446744073709551615", false);
        row("actual 30.0", "actualDurationSeconds", "30.0", false);
        row("isCompleted a text", "isCompleted", R"("true")", false);
        row("isVenting 1", "isVenting", "1", false);
        // List elements are held to the same rule as single members: one wrong element fails the
        // whole record and is not dropped or converted.
        row("repeatDays with a text", "repeatDays", R"([1,"2"])", false);
        row("repeatDays with 1.0", "repeatDays", "[1.0]", false);
        row("repeatDays a text", "repeatDays", R"("1,2")", false);
        row("completedAt unreadable", "completedAt", R"("yesterday")", false);
        // The text has the right shape but names no real day. It must fail, not roll over into
        // March.
        row("scheduledStart 30 February", "scheduledStart", R"("2025-02-30T10:00:00")", false);
        row("scheduledStart a number", "scheduledStart", "1740821400", false);
        row("journalNote a number", "journalNote", "5", false);
        // A fault inside one step fails the task that holds it, so a task is not loaded with fewer
        // steps than were stored.
        row("step budget 60.0", "subTasks", R"([{"id":"s","title":"t","estimatedDurationSeconds":60.0}])", false);
        row("step without title", "subTasks", R"([{"id":"s","estimatedDurationSeconds":60}])", false);
        row("step isCompleted a text", "subTasks",
            R"([{"id":"s","title":"t","estimatedDurationSeconds":60,"isCompleted":"no"}])", false);
        row("step not a map", "subTasks", R"(["s"])", false);
        row("subTasks a map", "subTasks", "{}", false);
        // From here on the rows must load. Null is accepted for the optional members and also for
        // the flags and repeatDays, where it counts like a missing key; storedNullsAndDefaults
        // checks what values these then take.
        row("completedAt null", "completedAt", "null", true);
        row("actual null", "actualDurationSeconds", "null", true);
        row("journalNote null", "journalNote", "null", true);
        row("isCompleted null", "isCompleted", "null", true);
        row("isCompleted missing", "isCompleted", "", true);
        row("repeatDays null", "repeatDays", "null", true);
        row("step isCompleted missing", "subTasks", R"([{"id":"s","title":"t","estimatedDurationSeconds":60}])", true);
        row("completedAt with zone", "completedAt", R"("2025-03-01T09:00:00Z")", true);
        // Reading checks the type and whether the number fits, not whether it makes sense as a
        // duration. Code that uses a loaded budget cannot rely on it being positive.
        row("negative budget is still an integer", "totalDurationSeconds", "-5", true);
        // Unknown members are tolerated, so strictness concerns the members the reader knows and
        // not the set of keys.
        row("unknown extra key", "colour", R"("red")", true);
    }
    void taskStrictness()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, readable);
        // A fresh copy for each row, which differs from a readable record in a single member. If
        // the row fails to load, that member is the cause.
        Json j = parsed(kStoredTask);
        const std::string k = key.toStdString();
        if (value.isEmpty())
            j.erase(k);
        else
            j[k] = Json::parse(value.toStdString());
        // Both outcomes are checked in one place: a normal return must belong to a readable row
        // and a RecordFormatError to an unreadable one. Another kind of exception is not caught
        // here and fails the test, so a JSON library error must not leak out of fromJson().
        try {
            const Task t = Task::fromJson(j);
            QVERIFY2(readable, "an unreadable record was read");
        } catch (const RecordFormatError &e) {
            QVERIFY2(!readable, e.what());
            // The message names the member at fault.
            const QString msg = QString::fromUtf8(e.what());
            // For a fault within a step the message may speak of SubTask in place of the key. The
            // second test is needed because the search is case-sensitive and "subTasks" does not
            // contain "SubTask".
            QVERIFY2(msg.contains(key) || (key == "subTasks" && msg.contains("SubTask")), e.what());
        }
    }

    void storedNullsAndDefaults()
    {
        // Starts from the complete record and takes away what may be absent. isCompleted was true
        // in it, so the false checked below comes from the default and not from the stored value.
        Json j = parsed(kStoredTask);
        for (const char *k : {"isGenerating", "isCompleted", "isAbandoned", "journalMediaMirrored", "isDecision",
                              "isQuickFocus", "isVenting", "repeatDays", "createdAt"})
            j.erase(k);
        j["completedAt"] = nullptr;
        // The clock is not passed to fromJson(); constructing it is what puts it in force for code
        // that asks for the current time. It has to exist before the first load.
        FakeClock clock(local(2026, 5, 4, 3, 2, 1));
        const Task t = Task::fromJson(j);
        QVERIFY(!t.isGenerating() && !t.isCompleted() && !t.isAbandoned() && !t.journalMediaMirrored());
        QVERIFY(!t.isDecision() && !t.isQuickFocus() && !t.isVenting());
        QVERIFY(t.repeatDays().isEmpty());
        QVERIFY(!t.completedAt());
        QCOMPARE(t.journalLocation(), std::optional<QString>(QStringLiteral("Home")));
        // No stored creation time: the load instant, again at every load until saved.
        QCOMPARE(t.createdAt(), local(2026, 5, 4, 3, 2, 1));
        // Moves the clock from 03:02:01 to 03:03:01. The same JSON then gives a different creation
        // time, which shows that the fallback is taken at load and not remembered anywhere.
        clock.advanceSecs(60);
        QCOMPARE(Task::fromJson(j).createdAt(), local(2026, 5, 4, 3, 3, 1));
        // A null creation time falls back to the clock just like a missing one. A text that cannot
        // be read does not: routineForms expects a failure for that.
        j["createdAt"] = nullptr;
        QCOMPARE(Task::fromJson(j).createdAt(), local(2026, 5, 4, 3, 3, 1));
    }

    void instantText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: unreadable
        const QDateTime none;
        QTest::newRow("as written") << "2025-03-01T09:30:00.000" << local(2025, 3, 1, 9, 30);
        QTest::newRow("no fraction") << "2025-03-01T09:30:00" << local(2025, 3, 1, 9, 30);
        // The parsed QDateTime holds milliseconds, so the digits after .123 are cut in this
        // result. storedInstantsSurviveARoundTrip covers how a record keeps them.
        QTest::newRow("microseconds") << "2025-03-01T09:30:00.123456" << local(2025, 3, 1, 9, 30, 0, 123);
        QTest::newRow("one fraction digit") << "2025-03-01T09:30:00.5" << local(2025, 3, 1, 9, 30, 0, 500);
        QTest::newRow("space, minutes only") << "2025-03-01 09:30" << local(2025, 3, 1, 9, 30);
        QTest::newRow("basic form") << "20250301T093000" << local(2025, 3, 1, 9, 30);
        QTest::newRow("date only") << "2025-03-01" << local(2025, 3, 1, 0, 0);
        // With a zone the text names an instant, which is then shown in local time: 09:30 UTC in
        // March is 10:30 in Berlin. Without one, as in the rows above, the digits are taken as
        // local time unchanged.
        QTest::newRow("UTC") << "2025-03-01T09:30:00Z" << local(2025, 3, 1, 10, 30);
        QTest::newRow("offset") << "2025-07-01T09:30:00.250+02:00" << local(2025, 7, 1, 9, 30, 0, 250);
        // An offset of minus 01:30 lies behind UTC, so it is added: 09:30 becomes 11:00 UTC and
        // then 12:00 in Berlin. Applying the sign the wrong way would give 09:00.
        QTest::newRow("negative offset, basic") << "2025-03-01T09:30:00-0130" << local(2025, 3, 1, 12, 0);
        // 24:00 is accepted as midnight at the end of the day and so moves the date on by one,
        // whereas hour 25 below is refused.
        QTest::newRow("end of day") << "2025-03-01T24:00:00" << local(2025, 3, 2, 0, 0);
        // Local 02:00-03:00 does not exist that night: read as the clock shows after the jump.
        QTest::newRow("in the spring-forward gap") << "2025-03-30T02:30:00.000" << local(2025, 3, 30, 3, 30);
        QTest::newRow("just before the gap") << "2025-03-30T01:59:59.999" << local(2025, 3, 30, 1, 59, 59, 999);
        QTest::newRow("after the gap") << "2025-03-30T03:30:00" << local(2025, 3, 30, 3, 30);
        // Clocks went back earlier that night, so 05:00 occurs once and has the winter offset. The
        // row guards against using the offset that held at the start of the day.
        QTest::newRow("fall-back day, late") << "2025-10-26T05:00:00" << local(2025, 10, 26, 5, 0);
        QTest::newRow("month 13") << "2025-13-01T09:30:00" << none;
        QTest::newRow("hour 25") << "2025-03-01T25:00:00" << none;
        QTest::newRow("minute 60") << "2025-03-01T09:60:00" << none;
        QTest::newRow("words") << "yesterday" << none;
        QTest::newRow("empty") << "" << none;
        // The whole text has to match; a valid instant followed by something else is refused, not
        // read up to the point where it stops making sense.
        QTest::newRow("trailing text") << "2025-03-01T09:30:00.000 local" << none;
        QTest::newRow("unsigned long year") << "12025-03-01" << none;
    }
    void instantText()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto got = recordjson::parseInstant(text);
        // An invalid QDateTime in the table marks a row that must not parse. If something is read
        // all the same, the failure message shows what it was.
        if (!expected.isValid()) {
            QVERIFY2(!got, qPrintable(got ? got->toString(Qt::ISODateWithMs) : QString()));
            return;
        }
        QVERIFY(got);
        QCOMPARE(*got, expected);
        QCOMPARE(got->timeSpec(), Qt::LocalTime);
        // Formatting the result and parsing it again must give the same instant, so whatever form
        // came in, the written form is one the parser accepts without further change.
        QCOMPARE(recordjson::parseInstant(recordjson::formatInstant(*got)), got);
    }

    // A stored instant's text comes back as it was read, microseconds included.
    void storedInstantsSurviveARoundTrip_data()
    {
        // stored is the text put into the JSON and written is the text expected back out. They
        // differ when the input has a form the writer does not use.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        QTest::newRow("start, microseconds") << "scheduledStart"
                                             << "2025-03-01T09:30:00.123456"
                                             << "2025-03-01T09:30:00.123456";
        QTest::newRow("created, microseconds") << "createdAt"
                                               << "2025-03-01T09:30:00.000001"
                                               << "2025-03-01T09:30:00.000001";
        QTest::newRow("completed, microseconds") << "completedAt"
                                                 << "2025-03-01T09:30:00.999999"
                                                 << "2025-03-01T09:30:00.999999";
        // A fraction is written with three digits when the microseconds below the millisecond are
        // zero, and otherwise with six: .123000 becomes .123, while .1234 becomes .123400.
        QTest::newRow("whole milliseconds stay short") << "scheduledStart"
                                                       << "2025-03-01T09:30:00.123000"
                                                       << "2025-03-01T09:30:00.123";
        // The seventh digit is dropped, not rounded: .1234567 gives .123456, where rounding would
        // give .123457.
        QTest::newRow("nanoseconds are cut") << "scheduledStart"
                                             << "2025-03-01T09:30:00.1234567"
                                             << "2025-03-01T09:30:00.123456";
        QTest::newRow("four digits") << "createdAt"
                                     << "2025-03-01T09:30:00.1234"
                                     << "2025-03-01T09:30:00.123400";
        // Conversion to local time must not lose the small digits: 08:30 UTC becomes 09:30 and
        // .123456 stays.
        QTest::newRow("with an offset") << "scheduledStart"
                                        << "2025-03-01T08:30:00.123456Z"
                                        << "2025-03-01T09:30:00.123456";
    }
    void storedInstantsSurviveARoundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, written);
        // All three instant keys are present in this record, so the row's key can be replaced
        // while the rest stays valid.
        Json j = fullTask().toJson();
        j[key.toStdString()] = stored.toStdString();
        const Task once = Task::fromJson(j);
        QCOMPARE(QString::fromStdString(once.toJson()[key.toStdString()].get<std::string>()), written);
        // Read and written again: equal records, the same text.
        const Task twice = Task::fromJson(Json::parse(once.toJson().dump()));
        // Equality must also hold for what lies below the millisecond, and the text must have
        // settled after the first write; otherwise a record would change each time it is loaded
        // and saved.
        QVERIFY(twice == once);
        QCOMPARE(twice.toJson().dump(), once.toJson().dump());
        // A copy keeps them; a new instant comes without them.
        QCOMPARE(once.copyWith({.title = QStringLiteral("x")}).toJson()[key.toStdString()],
                 once.toJson()[key.toStdString()]);
        // Replacing the start must drop the old microseconds. If they stayed behind, the new
        // 09:30:00.000 would be written with digits that belong to the previous instant, such as
        // .000456.
        if (key == QLatin1String("scheduledStart"))
            QCOMPARE(QString::fromStdString(once.copyWith({.scheduledStart = local(2025, 3, 1, 9, 30)})
                                                .toJson()["scheduledStart"]
                                                .get<std::string>()),
                     QStringLiteral("2025-03-01T09:30:00.000"));

        // Routine stores its creation time by the same rules, so each row's text is run through it
        // as well, whatever key the row names.
        Json r = Routine(QStringLiteral("r"), QStringLiteral("R"), 1min, {}).toJson();
        r["createdAt"] = stored.toStdString();
        const Routine routine = Routine::fromJson(r);
        QCOMPARE(QString::fromStdString(routine.toJson()["createdAt"].get<std::string>()), written);
        QVERIFY(Routine::fromJson(routine.toJson()) == routine);
    }

    // Long lists are stored through the direct writer: its text must be the dump of toJson().
    void directWriterMatchesTheDump_data()
    {
        // An index into the samples list below, used for a task and for a routine built from parts
        // of it.
        QTest::addColumn<int>("sample");
        QTest::newRow("every field set") << 0;
        QTest::newRow("plain task, nulls") << 1;
        QTest::newRow("escapes and scripts") << 2;
        QTest::newRow("microseconds and UTC") << 3;
        QTest::newRow("read from storage") << 4;
        QTest::newRow("far year") << 5;
    }
    void directWriterMatchesTheDump()
    {
        QFETCH(int, sample);
        // Covers the characters a JSON writer can get wrong: the quote and backslash, which need
        // escapes, control characters with and without a short form, NUL, and DEL. The rocket
        // takes two UTF-16 units but a single UTF-8 sequence. NUL is appended as a QChar so that
        // it cannot end the literal early.
        const QString awkward = QStringLiteral("quote \" back\\ slash / tab\t cr\r nl\n ff\f bs\b nul") + QChar(0)
            + QChar(0x1F) + QChar(0x7F) + QStringLiteral(" 写第一段 🚀 é") + QChar(0x2028);
        Json stored = parsed(kStoredTask);
        // Gives the task read from storage digits below the millisecond, which a task built from a
        // QDateTime does not have, so the direct writer's six-digit form is exercised too.
        stored["scheduledStart"] = "2025-03-01T09:30:00.123456";
        // The last sample uses the years 12025 and -5, which do not fit four digits. Just the
        // agreement of the two writers is checked here; the parser refuses a year like 12025
        // without a sign, as instantText shows.
        const QList<Task> samples = {
            fullTask(),
            Task(QStringLiteral("p"), QStringLiteral("Plain"), 10min, local(2025, 6, 30, 23, 59, 59, 999), {},
                 {.createdAt = local(2025, 1, 1, 0, 0)}),
            Task(awkward, awkward, 1500ms, local(2025, 3, 1, 9, 30), {SubTask(awkward, awkward, 59999ms, true)},
                 {.createdAt = local(2025, 3, 1, 9, 30), .journalLocation = awkward, .journalNote = awkward}),
            Task(QStringLiteral("u"), QStringLiteral("UTC"), 1h, QDateTime(QDate(2025, 7, 1), QTime(6, 0), Qt::UTC), {},
                 {.createdAt = QDateTime(QDate(2025, 1, 1), QTime(23, 30, 1, 7), Qt::UTC)}),
            Task::fromJson(stored),
            Task(QStringLiteral("y"), QStringLiteral("Year"), 1min, local(12025, 3, 1, 9, 30), {},
                 {.createdAt = local(-5, 1, 1, 0, 0)}),
        };
        const Task &t = samples.at(sample);
        // appendJson() adds to the string it is given, so the comparison needs an empty one to
        // start from.
        std::string direct;
        t.appendJson(direct);
        QCOMPARE(QString::fromStdString(direct), QString::fromStdString(t.toJson().dump()));

        // Odd samples get no emoji and even ones get the awkward text, so both the null and the
        // escaped form are written. The steps and creation time come from the task, which takes
        // its variations through the routine's writer as well.
        const Routine r(awkward, awkward, 20min, t.subTasks(),
                        {.emoji = sample % 2 ? std::nullopt : std::optional(awkward), .createdAt = t.createdAt()});
        std::string routineText;
        r.appendJson(routineText);
        QCOMPARE(QString::fromStdString(routineText), QString::fromStdString(r.toJson().dump()));
    }

    void copyWithNeverClears()
    {
        const Task original = fullTask();
        // With nothing given the copy must equal the original, so a field that copyWith() forgets
        // to carry over is caught here, provided fullTask() sets it and equality compares it.
        QVERIFY(original.copyWith({}) == original);

        // false and an empty list are real values and must replace the old ones. What counts is
        // whether a change is given, not whether its value looks empty. The designators follow the
        // order in which Changes declares its members, as C++ requires.
        const Task changed = original.copyWith({.isCompleted = false,
                                                .journalNote = QStringLiteral("new"),
                                                .repeatDays = QList<int>{},
                                                .title = QStringLiteral("Renamed"),
                                                .totalDuration = 45min});
        QCOMPARE(changed.title(), QStringLiteral("Renamed"));
        QCOMPARE(changed.totalDuration(), Duration(45min));
        QVERIFY(!changed.isCompleted());
        QCOMPARE(changed.journalNote(), std::optional<QString>(QStringLiteral("new")));
        QVERIFY(changed.repeatDays().isEmpty());
        // Not given: kept, optional ones included.
        QCOMPARE(changed.completedAt(), original.completedAt());
        QCOMPARE(changed.actualDuration(), original.actualDuration());
        QCOMPARE(changed.journalImagePath(), original.journalImagePath());
        QCOMPARE(changed.subTasks(), original.subTasks());
        QCOMPARE(changed.id(), original.id());
        QCOMPARE(changed.createdAt(), original.createdAt());
        // Given as none: still kept.
        const Task again = changed.copyWith({.completedAt = std::nullopt, .journalNote = std::nullopt});
        QCOMPARE(again.completedAt(), original.completedAt());
        QCOMPARE(again.journalNote(), std::optional<QString>(QStringLiteral("new")));
    }

    // Each journal text on its own is kept, read back and tells records apart: a record without
    // any keeps none of them, one with a single text keeps that one.
    void journalTextsTellRecordsApart_data()
    {
        QTest::addColumn<int>("which"); // 0 image, 1 video, 2 audio, 3 location, 4 note
        QTest::newRow("image") << 0;
        QTest::newRow("video") << 1;
        QTest::newRow("audio") << 2;
        QTest::newRow("location") << 3;
        QTest::newRow("note") << 4;
    }
    void journalTextsTellRecordsApart()
    {
        QFETCH(int, which);
        const QDateTime at = local(2025, 3, 1, 8, 0);
        // Builds a task with one journal text, chosen by the row. The pointers refer to members of
        // the local options, so the text has to be assigned before the options are moved into the
        // task. The array order must match the numbering of the rows and of the texts list below.
        const auto with = [&](const QString &text) {
            Task::Options o{.createdAt = at};
            std::array<std::optional<QString> *, 5> fields{&o.journalImagePath, &o.journalVideoPath,
                                                           &o.journalAudioPath, &o.journalLocation, &o.journalNote};
            *fields[std::size_t(which)] = text;
            return Task(QStringLiteral("a"), QStringLiteral("A"), 1min, at, {}, std::move(o));
        };
        const auto texts = [](const Task &t) {
            return QList<std::optional<QString>>{t.journalImagePath(), t.journalVideoPath(), t.journalAudioPath(),
                                                 t.journalLocation(), t.journalNote()};
        };
        const Task plain(QStringLiteral("a"), QStringLiteral("A"), 1min, at, {}, {.createdAt = at});
        const Task one = with(QStringLiteral("x"));
        // Five empty optionals with one filled in. Comparing the full list shows that the text
        // arrived in its own field and also that it did not turn up in another.
        QList<std::optional<QString>> expected(5);
        expected[which] = QStringLiteral("x");
        QCOMPARE(texts(one), expected);
        QCOMPARE(texts(plain), QList<std::optional<QString>>(5));
        QVERIFY(one == with(QStringLiteral("x")));
        // The same field with different text must make the records unequal, which fails if
        // equality looks only at whether a text is present.
        QVERIFY(!(one == with(QStringLiteral("y"))));
        // Compared in both directions, because an equality that walks the texts of just one side
        // could miss a text that exists only on the other.
        QVERIFY(!(one == plain) && !(plain == one));
        QVERIFY(Task::fromJson(one.toJson()) == one);
        QVERIFY(Task::fromJson(plain.toJson()) == plain);
        if (which != 2) { // the audio path is not changed by a copy
            Task::Changes c;
            // The audio slot is null to keep the positions in line with the row numbers. The
            // condition above keeps that null pointer from being dereferenced.
            std::array<std::optional<QString> *, 5> fields{&c.journalImagePath, &c.journalVideoPath, nullptr,
                                                           &c.journalLocation, &c.journalNote};
            *fields[std::size_t(which)] = QStringLiteral("x");
            // Adding the text by copy must give the same record as building the task with it from
            // the start.
            QVERIFY(plain.copyWith(c) == one);
        }
    }

    void copyKeepsIdentityAndKind()
    {
        FakeClock clock(local(2025, 3, 1, 8, 0));
        // No creation time is given, so it is taken from the clock, 08:00. That makes the checks
        // below sensitive to a copy that asks the clock again.
        const Task venting(QStringLiteral("v1"), QStringLiteral("Vent"), 0ms, local(2025, 3, 1, 8, 0), {},
                           {.journalAudioPath = QStringLiteral("/docs/journal_audio/v1.wav"), .isVenting = true});
        clock.advanceSecs(3600); // a copy made later must not get a new creation time
        // Changes many fields at once, so that identity, creation time, audio path and kind are
        // tested while almost everything else moves. None of those four is among the changes
        // given.
        const Task copy = venting.copyWith({.actualDuration = 5min,
                                            .completedAt = local(2025, 3, 1, 9, 0),
                                            .isAbandoned = true,
                                            .isCompleted = true,
                                            .isGenerating = true,
                                            .journalImagePath = QStringLiteral("/i.jpg"),
                                            .journalLocation = QStringLiteral("Park"),
                                            .journalMediaMirrored = true,
                                            .journalNote = QStringLiteral("n"),
                                            .journalVideoPath = QStringLiteral("/v.mp4"),
                                            .repeatDays = QList<int>{1},
                                            .scheduledStart = local(2025, 4, 1, 8, 0),
                                            .subTasks = twoSteps(),
                                            .title = QStringLiteral("T"),
                                            .totalDuration = 1min});
        QCOMPARE(copy.id(), QStringLiteral("v1"));
        // A copy that took a fresh default would show 09:00 here, since the clock has moved on by
        // an hour.
        QCOMPARE(copy.createdAt(), local(2025, 3, 1, 8, 0));
        QCOMPARE(copy.journalAudioPath(), std::optional<QString>(QStringLiteral("/docs/journal_audio/v1.wav")));
        QVERIFY(copy.isVenting());
        QVERIFY(!copy.isDecision() && !copy.isQuickFocus());
        QCOMPARE(copy.subTasks(), twoSteps());
    }

    void routineForms()
    {
        const QDateTime created = local(2025, 3, 1, 7, 0);
        const Routine noEmoji(QStringLiteral("r1"), QStringLiteral("Morning"), 20min, twoSteps(),
                              {.createdAt = created});
        // The expected text is written out in full, so it pins key order, the steps and the null
        // emoji together. 20 minutes appear as 1200 seconds.
        const Json j = noEmoji.toJson();
        const char *expected =
            R"({"id":"r1","title":"Morning","totalDurationSeconds":1200,"subTasks":[)"
            R"({"id":"s1","title":"Open the editor","estimatedDurationSeconds":300,"isCompleted":false},)"
            R"({"id":"s2","title":"写第一段","estimatedDurationSeconds":1500,"isCompleted":true}],)"
            R"("emoji":null,"createdAt":"2025-03-01T07:00:00.000"})";
        QCOMPARE(QString::fromStdString(j.dump()), QString::fromUtf8(expected));
        const Routine back = Routine::fromJson(Json::parse(j.dump()));
        QVERIFY(back == noEmoji);
        QVERIFY(!back.emoji());

        const Routine withEmoji(QStringLiteral("r2"), QStringLiteral("Run"), 1min, {},
                                {.emoji = QStringLiteral("🏃"), .createdAt = created});
        QVERIFY(Routine::fromJson(withEmoji.toJson()) == withEmoji);

        // A routine without a creation time takes the time of loading, as a task does.
        Json stored = j;
        stored.erase("createdAt");
        FakeClock clock(local(2026, 1, 1, 12, 0));
        QCOMPARE(Routine::fromJson(stored).createdAt(), local(2026, 1, 1, 12, 0));
        // One bad value at a time: a fractional number type, a number where text belongs, null for
        // members that are required, and an instant that cannot be read. The emoji may be null but
        // not of another type, and the creation time may be missing but not malformed.
        for (const auto &[key, bad] : std::vector<std::pair<const char *, Json>>{{"totalDurationSeconds", 60.0},
                                                                                 {"emoji", 5},
                                                                                 {"subTasks", nullptr},
                                                                                 {"title", nullptr},
                                                                                 {"createdAt", "soon"}}) {
            Json b = j;
            b[key] = bad;
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, Routine::fromJson(b));
        }
    }

    void apiSettingsForms()
    {
        const ApiSettings s(QStringLiteral("k"), QStringLiteral("https://h/openai/v1/chat/completions"),
                            QStringLiteral("m"));
        QCOMPARE(s.toJson().dump(),
                 "{\"apiKey\":\"k\",\"baseUrl\":\"https://h/openai/v1/chat/completions\",\"model\":\"m\"}");
        QVERIFY(ApiSettings::fromJson(s.toJson()) == s);
        QVERIFY(s.copyWith({.model = QStringLiteral("x")})
                == ApiSettings(QStringLiteral("k"), QStringLiteral("https://h/openai/v1/chat/completions"),
                               QStringLiteral("x")));
        // No member has a fallback here: an empty map, a missing model, a number as key, a null
        // address and a list in place of a map must each fail with RecordFormatError.
        for (const char *bad : {R"({})", R"({"apiKey":"k","baseUrl":"u"})", R"({"apiKey":1,"baseUrl":"u","model":"m"})",
                                R"({"apiKey":"k","baseUrl":null,"model":"m"})", R"(["k","u","m"])"})
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, ApiSettings::fromJson(Json::parse(bad)));
        // A broken record's error names the member, never the key's value.
        try {
            // The key is present and the model is missing, so the reader has the key at hand when
            // it fails. The text of the error must still leave it out.
            ApiSettings::fromJson(Json::parse(R"({"apiKey":"sk-secret-123","baseUrl":"u"})"));
            QFAIL("read without model");
        } catch (const RecordFormatError &e) {
            QVERIFY(QString::fromUtf8(e.what()).contains("model"));
            QVERIFY(!QString::fromUtf8(e.what()).contains("sk-secret"));
        }

        // Both variables are set before defaults() reads them and removed straight after the call.
        // The checks come last because a failing QCOMPARE leaves the function at once, which would
        // otherwise leave the variables set for later tests.
        qputenv("VORLO_CHAT_ENDPOINT", "http://127.0.0.1:9/openai/v1/chat/completions");
        qputenv("VORLO_CHAT_KEY", "local-key");
        const ApiSettings d = ApiSettings::defaults();
        qunsetenv("VORLO_CHAT_ENDPOINT");
        qunsetenv("VORLO_CHAT_KEY");
        QCOMPARE(d.baseUrl(), QStringLiteral("http://127.0.0.1:9/openai/v1/chat/completions"));
        QCOMPARE(d.apiKey(), QStringLiteral("local-key"));
        // No variable is set for the model here, so this pins the default name.
        QCOMPARE(d.model(), QStringLiteral("LongCat-Flash-Chat"));
    }

    void personaNames_data()
    {
        // The persona column is an int, so the enum need not be registered with the meta-type
        // system to serve as test data.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("persona");
        QTest::newRow("rushed") << "rushed" << int(AIPersona::Rushed);
        QTest::newRow("balanced") << "balanced" << int(AIPersona::Balanced);
        QTest::newRow("relaxed") << "relaxed" << int(AIPersona::Relaxed);
        // Matching is case-sensitive, and a name that does not match gives Balanced and no error.
        // This is more lenient than the stored records above, which throw on a bad value.
        QTest::newRow("case differs") << "Relaxed" << int(AIPersona::Balanced);
        QTest::newRow("unknown") << "fast" << int(AIPersona::Balanced);
        // toString() puts "AIPersona." before the stored name. That form is for display; reading
        // it back does not give Rushed but falls back to Balanced.
        QTest::newRow("text form is not a name") << "AIPersona.rushed" << int(AIPersona::Balanced);
        QTest::newRow("empty") << "" << int(AIPersona::Balanced);
    }
    void personaNames()
    {
        QFETCH(QString, stored);
        QFETCH(int, persona);
        const AIPersona p = aiPersonaFromStorageString(stored);
        QCOMPARE(int(p), persona);
        // Checked after the fallback too: the unknown name "fast" becomes Balanced, and Balanced
        // must then be stored and read as itself.
        QVERIFY(aiPersonaFromStorageString(toStorageString(p)) == p);
        QCOMPARE(toString(p), QStringLiteral("AIPersona.") + toStorageString(p));
    }

    void appUserText()
    {
        // Pins the defaults of a user built from an id alone: level starts at 1 while xp starts at
        // 0, and an absent email or avatar prints as null.
        QCOMPARE(
            AppUser(QStringLiteral("u1")).toString(),
            QStringLiteral(
                "AppUser(uid: u1, email: null, avatar: null, verified: false, anonymous: false, xp: 0, level: 1)"));
        // The display name and achievements are set but do not appear in the expected text, so the
        // check also holds that toString() leaves them out.
        const AppUser full(QStringLiteral("u2"),
                           {.email = QStringLiteral("a@b.c"),
                            .displayName = QStringLiteral("Ann"),
                            .avatar = QStringLiteral("https://img/a.png"),
                            .emailVerified = true,
                            .isAnonymous = true,
                            .xp = 250,
                            .level = 3,
                            .achievements = {Json::parse(R"({"id":"first_step"})")}});
        QCOMPARE(full.toString(),
                 QStringLiteral("AppUser(uid: u2, email: a@b.c, avatar: https://img/a.png, verified: true, "
                                "anonymous: true, xp: 250, level: 3)"));
    }
};

int main(int argc, char **argv)
{
    // The zone has to be in place before any local time is computed, so it is set ahead of the
    // application object, and tzset() makes the C library take it over. Without this the results
    // would depend on the machine's own zone, and the rows for the clock change in March would
    // lose their meaning.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCoreApplication app(argc, argv);
    TaskRecordsTest test;
    // qExec() returns non-zero when a test fails; passing that on as the exit code is how a test
    // runner learns of it.
    return QTest::qExec(&test, argc, argv);
}

#include "test_task_records.moc"
