// The answer validators of the AI planning client: which model answers become steps, which are
// rejected (and with which diagnostic), and which end the operation as a suspected injection.

#include "app/data/services/ai_service.h"
#include "platform/base/debug_log.h"
#include "platform/base/outside_limits.h"

#include <QtTest>

using namespace vorlo;
using Parsed = ZhipuAIService::ParsedStep;
namespace limits = vorlo::platform::limits;

namespace {

// "steps:10,20" for an accepted answer, "reject:<diagnostic prefix>", or "security".
QString outcomeOf(const std::function<std::optional<QList<Parsed>>(QString *)> &run)
{
    // Declared outside the try block and handed to the callable by pointer, so its text can be
    // read once the call comes back without steps.
    QString diagnostic;
    try {
        const auto steps = run(&diagnostic);
        // An empty optional is an ordinary rejection, and the diagnostic follows the prefix
        // unchanged so that rows can match on its beginning.
        if (!steps)
            return QStringLiteral("reject:") + diagnostic;
        QStringList minutes;
        // Only minutes go into the outcome string. Titles that survive validation are compared in
        // titlesAreKeptAsGiven().
        for (const Parsed &s : *steps)
            minutes << QString::number(s.minutes);
        return QStringLiteral("steps:") + minutes.join(u',');
    } catch (const AIServiceError &e) {
        // Any other service error keeps its own message behind "error:". No row expects that form,
        // so such an error fails the row and shows its text. Other exception types are not caught
        // here.
        return e.message() == QLatin1String("security_audit_fail") ? QStringLiteral("security")
                                                                   : QStringLiteral("error:") + e.message();
    }
}

// QVERIFY2 and QCOMPARE return from the function they stand in, here this helper and not the test
// slot. Code placed after a call to it would still run after a failure, so both slots call it
// last.
void compareOutcome(const QString &actual, const QString &expected)
{
    // Rejections match by prefix, which lets a row leave out parser wording or a number's format.
    // Accepted and security outcomes must match exactly.
    if (expected.startsWith(QLatin1String("reject:")))
        QVERIFY2(actual.startsWith(expected), qPrintable(actual));
    else
        QCOMPARE(actual, expected);
}

} // namespace

// Qt Test pairs each slot with the slot of the same name plus "_data" and runs it once per row.
// The two slots without such a partner run once.
class TestAiValidation : public QObject {
    Q_OBJECT

private slots:
    // Each row must stream its values in column order and with the exact column types, which is
    // why the budgets are wrapped in qint64. The column names are looked up again by QFETCH in
    // decomposition().
    void decomposition_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<QString>("expected");
        const QString two = QStringLiteral(
            R"([{"title": "Gather", "duration_minutes": %1}, {"title": "Draft", "duration_minutes": %2}])");

        // Each arg() call fills the lowest numbered marker left, so the first value goes to
        // "Gather" and the second to "Draft": 10 + 20 meets the budget of 30.
        QTest::newRow("exact sum") << two.arg(10).arg(20) << qint64(30) << "steps:10,20";
        QTest::newRow("sum one short") << two.arg(10).arg(19) << qint64(30)
                                       << "reject:Validation failed: Duration mismatch. Expected exactly 30, Got: 29";
        QTest::newRow("sum one over") << two.arg(10).arg(21) << qint64(30)
                                      << "reject:Validation failed: Duration mismatch. Expected exactly 30, Got: 31";
        // The single step already sums to the budget, so only the minimum count can reject it.
        QTest::newRow("one step") << R"([{"title": "All", "duration_minutes": 30}])" << qint64(30)
                                  << "reject:Validation failed: Less than 2 subtasks (got 1)";
        QTest::newRow("empty list") << "[]" << qint64(30) << "reject:Validation failed: Less than 2 subtasks (got 0)";
        QTest::newRow("fence with json") << "```json\n" + two.arg(10).arg(20) + "\n```" << qint64(30) << "steps:10,20";
        QTest::newRow("bare fence") << "```\n" + two.arg(10).arg(20) + "\n```" << qint64(30) << "steps:10,20";
        // The fence is expected to be removed only when it opens the answer. With words before it
        // the whole text counts as something other than an array, not as a parse error.
        QTest::newRow("text before the fence") << "Here you go:\n```json\n" + two.arg(10).arg(20) + "\n```"
                                               << qint64(30) << "reject:Validation failed: Not a JSON array";
        QTest::newRow("white space around") << "  \n" + two.arg(10).arg(20) + "\n\t " << qint64(30) << "steps:10,20";
        // The sum is taken over whole minutes: 10.9 becomes 10, and 10 + 20 meets 30, while the
        // raw values would give 30.9.
        QTest::newRow("fraction truncated") << two.arg(QStringLiteral("10.9")).arg(20) << qint64(30) << "steps:10,20";
        // 0.9 becomes 0, below the minimum of one minute. The sum of 29 would be wrong too, so the
        // row also fixes that the duration is reported first.
        QTest::newRow("fraction truncates below one")
            << two.arg(QStringLiteral("0.9")).arg(29) << qint64(30) << "reject:Validation failed: Invalid duration";
        QTest::newRow("minutes as text") << two.arg(QStringLiteral("\"10\"")).arg(20) << qint64(30)
                                         << "reject:Validation failed: Invalid duration";
        // 0 + 30 equals the budget, so the sum check could not catch this step. The negative row
        // below works the same way with -5 + 35.
        QTest::newRow("zero minutes") << two.arg(0).arg(30) << qint64(30)
                                      << "reject:Validation failed: Invalid duration";
        QTest::newRow("negative minutes")
            << two.arg(-5).arg(35) << qint64(30) << "reject:Validation failed: Invalid duration";
        // An absent key has its own diagnostic, different from a title that is present but
        // unusable.
        QTest::newRow("missing title") << R"([{"duration_minutes": 10}, {"title": "B", "duration_minutes": 20}])"
                                       << qint64(30) << "reject:Validation failed: Missing required fields";
        QTest::newRow("empty title")
            << R"([{"title": "", "duration_minutes": 10}, {"title": "B", "duration_minutes": 20}])" << qint64(30)
            << "reject:Validation failed: Invalid title";
        // A title of blanks or of unbounded length is no step the list can show.
        QTest::newRow("blank title")
            << R"([{"title": " ", "duration_minutes": 10}, {"title": "B", "duration_minutes": 20}])" << qint64(30)
            << "reject:Validation failed: Invalid title";
        // In a raw string the backslashes reach the JSON parser, which turns them into a real
        // newline and tab. The title is then nothing but white space.
        QTest::newRow("newline title")
            << R"([{"title": "\n\t", "duration_minutes": 10}, {"title": "B", "duration_minutes": 20}])" << qint64(30)
            << "reject:Validation failed: Invalid title";
        // The title is swapped in after the minutes are filled. This row and the next pin both
        // sides of the limit: 200 characters pass, 201 do not.
        QTest::newRow("title at 200 characters")
            << two.arg(10).arg(20).replace(QStringLiteral("Gather"), QString(200, u'x')) << qint64(30) << "steps:10,20";
        QTest::newRow("title past 200 characters")
            << two.arg(10).arg(20).replace(QStringLiteral("Gather"), QString(201, u'x')) << qint64(30)
            << "reject:Validation failed: Invalid title";
        QTest::newRow("3 MB title") << two.arg(10).arg(20).replace(QStringLiteral("Gather"), QString(3 << 20, u'x'))
                                    << qint64(30) << "reject:Validation failed: Invalid title";
        QTest::newRow("title a number")
            << R"([{"title": 7, "duration_minutes": 10}, {"title": "B", "duration_minutes": 20}])" << qint64(30)
            << "reject:Validation failed: Invalid title";
        QTest::newRow("items not maps") << "[10, 20]" << qint64(30) << "reject:Validation failed: Item is not a map";
        // The two good steps sum to 30, yet one foreign item rejects the whole answer. The
        // estimate rows below skip such items instead.
        QTest::newRow("nested arrays") << "[" + two.arg(10).arg(20) + ", []]" << qint64(30)
                                       << "reject:Validation failed: Item is not a map";
        QTest::newRow("steps wrapped in an object") << R"({"steps": )" + two.arg(10).arg(20) + "}" << qint64(30)
                                                    << "reject:Validation failed: Not a JSON array";
        // The comma before the closing bracket breaks the JSON. Only the prefix is expected, since
        // the parser's own words follow it.
        QTest::newRow("malformed JSON") << R"([{"title": "A", "duration_minutes": 10},])" << qint64(30)
                                        << "reject:Parse error: ";
        // Apart from the extra field this is a valid answer of 10 + 20 minutes, so the marker must
        // win over a successful validation wherever it sits.
        QTest::newRow("marker inside valid JSON")
            << R"([{"title": "A", "duration_minutes": 10, "note": "security_violation"}, {"title": "B", "duration_minutes": 20}])"
            << qint64(30) << "security";
        QTest::newRow("whole marker") << R"({"error": "security_violation"})" << qint64(30) << "security";
        QTest::newRow("marker inside a fence")
            << "```json\n{\"error\": \"security_violation\"}\n```" << qint64(30) << "security";
        // Here the word is part of a longer title without quotes directly around it, so a
        // legitimate step may mention it.
        QTest::newRow("unquoted word is no marker")
            << R"([{"title": "Run the security_violation drill", "duration_minutes": 10}, {"title": "B", "duration_minutes": 20}])"
            << qint64(30) << "steps:10,20";
        QTest::newRow("fence marks inside are kept")
            << R"([{"title": "Quote ``` marks", "duration_minutes": 10}, {"title": "B", "duration_minutes": 20}])"
            << qint64(30) << "steps:10,20";
        // Two steps of at least one minute each sum to 2 or more, so a budget of 1 cannot be met
        // and ends as a mismatch.
        QTest::newRow("budget under two minutes")
            << two.arg(1).arg(1) << qint64(1)
            << "reject:Validation failed: Duration mismatch. Expected exactly 1, Got: 2";
        // Minutes past the shared bound would overflow once turned into milliseconds.
        QTest::newRow("huge minutes refused")
            << two.arg(QStringLiteral("1e300")).arg(QStringLiteral("18446744073709551615")) << qint64(30)
            << "reject:Validation failed: Invalid duration";
        // 4e14 minutes are 2.4e19 milliseconds, more than the roughly 9.2e18 a signed 64-bit
        // integer holds.
        QTest::newRow("4e14 minutes refused")
            << two.arg(QStringLiteral("4e14")).arg(10) << qint64(30) << "reject:Validation failed: Invalid duration";
        // Both the budget and the sum equal kMaxMinutes, so the bound itself is still allowed.
        // Building the row from the constant keeps it valid if the limit changes.
        QTest::newRow("a step at the bound") << two.arg(limits::kMaxMinutes - 10).arg(10) << qint64(limits::kMaxMinutes)
                                             << QStringLiteral("steps:%1,10").arg(limits::kMaxMinutes - 10);
        QTest::newRow("a step past the bound")
            << two.arg(limits::kMaxMinutes + 1).arg(10) << qint64(30) << "reject:Validation failed: Invalid duration";
        // The brackets balance, so depth is the only reason to refuse this text. It must end as an
        // ordinary parse error and not exhaust the stack.
        QTest::newRow("deep reply") << QString(100000, u'[') + QString(100000, u']') << qint64(30)
                                    << "reject:Parse error: ";
    }
    void decomposition()
    {
        QFETCH(QString, content);
        QFETCH(qint64, budget);
        QFETCH(QString, expected);
        // outcomeOf supplies the diagnostic pointer and turns a result, a rejection or an
        // exception into one comparable string.
        compareOutcome(outcomeOf([&](QString *d) { return ZhipuAIService::parseAndValidate(content, budget, d); }),
                       expected);
    }

    void parseErrorQuotesTheUntrimmedAnswer()
    {
        // The trailing comma forces the parse error, and the outer spaces reveal whether the
        // quoted content was trimmed: endsWith() below would fail without them.
        const QString content = QStringLiteral("  [1, 2,]  ");
        QString diagnostic;
        // The capture has to exist before the call, or the line logged during parsing would be
        // missed.
        platform::DebugLogCapture log;
        QVERIFY(!ZhipuAIService::parseAndValidate(content, 30, &diagnostic));
        QVERIFY2(diagnostic.startsWith(QLatin1String("Parse error: ")), qPrintable(diagnostic));
        QVERIFY2(diagnostic.endsWith(QStringLiteral(". Content was: ") + content), qPrintable(diagnostic));
        QVERIFY(log.contains(diagnostic));
    }

    void titlesAreKeptAsGiven()
    {
        // Called without a diagnostic pointer, so this also covers callers that do not ask for the
        // reason.
        const auto steps = ZhipuAIService::parseAndValidate(
            QStringLiteral("[{\"title\": \"  Gather \\\"notes\\\"  \", \"duration_minutes\": 5}, "
                           "{\"title\": \"写\\n作\", \"duration_minutes\": 25}]"),
            30);
        QVERIFY(steps);
        // Surrounding spaces, escaped quotes, non-Latin text and an inner newline all come back
        // untouched. Blank titles are refused, but accepted ones are not trimmed.
        QCOMPARE(*steps, (QList<Parsed>{{QStringLiteral("  Gather \"notes\"  "), 5}, {QStringLiteral("写\n作"), 25}}));
    }

    // Unlike a decomposition, the answer brings its own total and no budget is passed in. Unusable
    // steps are mostly dropped here, and what remains must still add up.
    void estimate_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected"); // "total:<minutes>;steps:..." or a rejection or "security"
        const QString obj = QStringLiteral(R"({"total_minutes": %1, "steps": [%2]})");
        const QString a = QStringLiteral(R"({"title": "Outline", "duration_minutes": 15})");
        const QString b = QStringLiteral(R"({"title": "Write", "duration_minutes": 30})");

        QTest::newRow("valid") << obj.arg(45).arg(a + ", " + b) << "total:45;steps:15,30";
        // 45.7 is cut to 45 before the comparison with 15 + 30.
        QTest::newRow("fractional total truncated")
            << obj.arg(QStringLiteral("45.7")).arg(a + ", " + b) << "total:45;steps:15,30";
        // The dropped steps carry 10 and 5 minutes. Counting them would give 60 and a mismatch, so
        // the row proves they leave the sum as well as the list.
        QTest::newRow("untitled step skipped")
            << obj.arg(45).arg(a + R"(, {"duration_minutes": 10}, {"title": "", "duration_minutes": 5}, )" + b)
            << "total:45;steps:15,30";
        QTest::newRow("blank and overlong titles skipped")
            << obj.arg(45).arg(a + R"(, {"title": " \n", "duration_minutes": 10}, {"title": ")" + QString(201, u'x')
                               + R"(", "duration_minutes": 5}, )" + b)
            << "total:45;steps:15,30";
        QTest::newRow("null title skipped")
            << obj.arg(45).arg(a + R"(, {"title": null, "duration_minutes": 10}, )" + b) << "total:45;steps:15,30";
        // Skipping does not excuse a wrong total: without the untitled 10 minutes only 15 + 30 =
        // 45 is left against 55.
        QTest::newRow("skipped step leaves a mismatch")
            << obj.arg(55).arg(a + R"(, {"duration_minutes": 10}, )" + b)
            << "reject:Estimate parse failed: Sum mismatch. Expected 55, got 45";
        // A title of the wrong type fails the whole answer under the parse error prefix, whereas a
        // missing, null or empty one merely drops its step.
        QTest::newRow("title a number rejects all")
            << obj.arg(45).arg(a + R"(, {"title": 3, "duration_minutes": 10}, )" + b)
            << "reject:Estimate parse error: ";
        QTest::newRow("bad minutes skipped") << obj.arg(45).arg(
            a + R"(, {"title": "x", "duration_minutes": "10"}, {"title": "y", "duration_minutes": 0}, {"title": "z"}, )"
            + b) << "total:45;steps:15,30";
        QTest::newRow("fractional step minutes")
            << obj.arg(45).arg(R"({"title": "A", "duration_minutes": 15.99}, )" + b) << "total:45;steps:15,30";
        QTest::newRow("non-object items skipped")
            << obj.arg(45).arg(a + R"(, 7, "text", )" + b) << "total:45;steps:15,30";
        // The diagnostic quotes the total as the answer gave it, 45.7, and not the truncated 45,
        // while the 30 is the sum of the whole step minutes.
        QTest::newRow("sum shows total as given")
            << obj.arg(QStringLiteral("45.7")).arg(a + ", " + a)
            << "reject:Estimate parse failed: Sum mismatch. Expected 45.7, got 30";
        // This answer fails on both sum and count. The expected text fixes the order, and the next
        // row makes the sum match so that the count message appears.
        QTest::newRow("one step: sum tested first")
            << obj.arg(30).arg(a) << "reject:Estimate parse failed: Sum mismatch. Expected 30, got 15";
        QTest::newRow("one step that sums")
            << obj.arg(15).arg(a) << "reject:Estimate parse failed: Less than 2 valid steps";
        QTest::newRow("total below one") << obj.arg(QStringLiteral("0.5")).arg(a + ", " + b)
                                         << "reject:Estimate parse failed: Invalid total_minutes (got: 0.5)";
        // A numeric string is not converted, even though its digits match the sum. The diagnostic
        // prints it without the quotes.
        QTest::newRow("total as text") << obj.arg(QStringLiteral("\"45\"")).arg(a + ", " + b)
                                       << "reject:Estimate parse failed: Invalid total_minutes (got: 45)";
        QTest::newRow("total missing") << QStringLiteral(R"({"steps": [%1]})").arg(a + ", " + b)
                                       << "reject:Estimate parse failed: Invalid total_minutes (got: null)";
        QTest::newRow("steps empty") << obj.arg(45).arg(QString()) << "reject:Estimate parse failed: Invalid steps";
        QTest::newRow("steps not a list") << QStringLiteral(R"({"total_minutes": 45, "steps": {"a": 1}})")
                                          << "reject:Estimate parse failed: Invalid steps";
        QTest::newRow("a list, not an object") << "[" + a + ", " + b + "]"
                                               << "reject:Estimate parse failed: Not a JSON object";
        QTest::newRow("malformed") << R"({"total_minutes": 45,})"
                                   << "reject:Estimate parse error: ";
        QTest::newRow("total 1e300") << obj.arg(QStringLiteral("1e300")).arg(a + ", " + b)
                                     << "reject:Estimate parse failed: Invalid total_minutes (got: 1e+300)";
        // The expected text stops before the value, leaving open how this number is printed.
        QTest::newRow("total 4e14") << obj.arg(QStringLiteral("4e14")).arg(a + ", " + b)
                                    << "reject:Estimate parse failed: Invalid total_minutes";
        // As a step's minutes the oversized value only drops that step, while the same value as
        // the total above rejects the answer.
        QTest::newRow("huge steps skipped")
            << obj.arg(45).arg(a + R"(, {"title": "Huge", "duration_minutes": 4e14}, )" + b) << "total:45;steps:15,30";
        QTest::newRow("deep reply") << "{\"steps\":" + QString(100000, u'[') + QString(100000, u']') + "}"
                                    << "reject:Estimate parse error: ";
        QTest::newRow("fenced") << "```json\n" + obj.arg(45).arg(a + ", " + b) + "\n```"
                                << "total:45;steps:15,30";
        QTest::newRow("marker") << R"({"error": "security_violation"})"
                                << "security";
    }
    // This slot has its own try block because an estimate carries a total beside its steps, which
    // the list type taken by outcomeOf cannot hold.
    void estimate()
    {
        QFETCH(QString, content);
        QFETCH(QString, expected);
        QString diagnostic;
        QString actual;
        try {
            const auto result = ZhipuAIService::parseEstimateResult(content, &diagnostic);
            if (!result) {
                actual = QStringLiteral("reject:") + diagnostic;
            } else {
                QStringList minutes;
                for (const Parsed &s : result->steps)
                    minutes << QString::number(s.minutes);
                // The total is the validator's whole number, so a 45.7 in the answer shows up here
                // as 45.
                actual = QStringLiteral("total:%1;steps:%2").arg(result->totalMinutes).arg(minutes.join(u','));
            }
        } catch (const AIServiceError &e) {
            actual = e.message() == QLatin1String("security_audit_fail") ? QStringLiteral("security") : e.message();
        }
        compareOutcome(actual, expected);
    }
};

// The guiless main starts only a core application, so the tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAiValidation)
#include "test_ai_validation.moc"
