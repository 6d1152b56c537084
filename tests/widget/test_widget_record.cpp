// The Live Activity record: its encoded form (absent, null and empty steps, missing and
// mistyped keys), equality and hashing, and the host's builders from App's channel maps.

#include "ios/VorloWidget/vorlo_activity_attributes.h"

#include <QtTest>

using vorlo::widget::ContentState;
using vorlo::widget::DecodingError;
using vorlo::widget::fromEpochSeconds;
using vorlo::widget::Json;
using vorlo::widget::StepInfo;
using vorlo::widget::VorloActivityAttributes;

// Lets Json be a test data column for addColumn and QFETCH. The macro has to stand outside any
// namespace and before those uses.
Q_DECLARE_METATYPE(Json)

namespace {

const QDateTime kT = QDateTime::fromMSecsSinceEpoch(1734516000123); // a fixed instant with milliseconds

// Every optional is set, so tests can take this as a valid base and spoil one place at a time.
// Ends add up from kT: 300, then 300+600 = 900. The second title is not ASCII, to take UTF-8
// through the encoding.
ContentState fullContent()
{
    ContentState c;
    c.currentStep = QStringLiteral("Draft");
    c.progress = 0.25;
    c.startTime = kT;
    c.endTime = kT.addSecs(300);
    c.steps = std::vector<StepInfo>{{QStringLiteral("Draft"), 300, kT.addSecs(300)},
                                    {QStringLiteral("写总结"), 600, kT.addSecs(900)}};
    c.currentStepIndex = 0;
    return c;
}

// Keys come out in the order the object holds them. The expected lists follow the order of
// writing, not the alphabet, so the comparisons also pin the key order and depend on a Json type
// that keeps insertion order.
QStringList keysOf(const Json &j)
{
    QStringList out;
    for (auto it = j.begin(); it != j.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

} // namespace

// Two ways in are tested: fromJson reads the encoded record and throws DecodingError, while
// createFromDictionary reads a channel map and returns an empty optional. They are not equally
// strict about missing keys.
class WidgetRecordTest : public QObject {
    Q_OBJECT
private slots:
    void contentWithoutOptionalsHasThreeKeys();
    void fullContentRoundTrips();
    void nullAndEmptySteps();
    void unreadableContent_data();
    void unreadableContent();
    void unreadableAttributes_data();
    void unreadableAttributes();
    void unknownKeysAreIgnored();
    void equalityAndHash();
    void hostBuildsFromAppStartMap();
    void hostBuildsFromAppUpdateMap();
    void hostRejectsUnreadableMaps_data();
    void hostRejectsUnreadableMaps();
};

void WidgetRecordTest::contentWithoutOptionalsHasThreeKeys()
{
    ContentState c;
    c.currentStep = QStringLiteral("Starting...");
    c.progress = 0.0;
    c.currentStepIndex = 0;
    const Json j = c.toJson();
    QCOMPARE(keysOf(j), (QStringList{"currentStep", "progress", "currentStepIndex"}));
    // Written as a floating-point number even when whole.
    QVERIFY(j.at("progress").is_number_float());
    QCOMPARE(ContentState::fromJson(j), c);
    // Read a second time from text, because the parser chooses number types anew and could differ
    // from the object built in memory.
    QCOMPARE(ContentState::fromJson(Json::parse(j.dump())), c);
}

void WidgetRecordTest::fullContentRoundTrips()
{
    const ContentState c = fullContent();
    const Json j = c.toJson();
    QCOMPARE(keysOf(j), (QStringList{"currentStep", "progress", "startTime", "endTime", "steps", "currentStepIndex"}));
    // The keys of a step are part of the encoded form too, so renaming one would make records that
    // are already stored unreadable.
    QCOMPARE(keysOf(j.at("steps").at(0)), (QStringList{"title", "durationSeconds", "endTime"}));
    const ContentState back = ContentState::fromJson(Json::parse(j.dump()));
    QCOMPARE(back, c);
    // Milliseconds survive the trip through text.
    QCOMPARE(back.startTime->toMSecsSinceEpoch(), kT.toMSecsSinceEpoch());
    QCOMPARE((*back.steps)[1].title, QStringLiteral("写总结"));

    const VorloActivityAttributes a{QStringLiteral("Report"), 30};
    QCOMPARE(keysOf(a.toJson()), (QStringList{"taskTitle", "totalDuration"}));
    QCOMPARE(VorloActivityAttributes::fromJson(Json::parse(a.toJson().dump())), a);
}

void WidgetRecordTest::nullAndEmptySteps()
{
    Json j = fullContent().toJson();
    // For an optional key, null reads the same as a missing key; for a required one such as
    // currentStep it is an error.
    j["steps"] = nullptr;
    j["startTime"] = nullptr;
    const ContentState withNull = ContentState::fromJson(j);
    QVERIFY(!withNull.steps.has_value());
    QVERIFY(!withNull.startTime.has_value());

    j["steps"] = Json::array();
    const ContentState withEmpty = ContentState::fromJson(j);
    QVERIFY(withEmpty.steps.has_value());
    QVERIFY(withEmpty.steps->empty());
    // startTime is null in both, so the lists are the only difference: no list is not the same as
    // an empty list.
    QVERIFY(withNull != withEmpty);

    // An absent list writes no key, never a null.
    QVERIFY(!withNull.toJson().contains("steps"));
    QVERIFY(withEmpty.toJson().at("steps").is_array());
}

void WidgetRecordTest::unreadableContent_data()
{
    // A JSON pointer to the one place that the row spoils in an otherwise valid record, so a
    // failure can only come from there.
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<Json>("value"); // null with remove = true removes the key
    QTest::addColumn<bool>("remove");

    QTest::newRow("no currentStepIndex") << "/currentStepIndex" << Json() << true;
    QTest::newRow("no currentStep") << "/currentStep" << Json() << true;
    QTest::newRow("no progress") << "/progress" << Json() << true;
    QTest::newRow("null currentStep") << "/currentStep" << Json() << false;
    QTest::newRow("currentStep a number") << "/currentStep" << Json(3) << false;
    QTest::newRow("progress a text") << "/progress" << Json("0.5") << false;
    // A bool must not pass as 0 or 1.
    QTest::newRow("progress a bool") << "/progress" << Json(true) << false;
    // Only a fraction is refused; unknownKeysAreIgnored shows that 1.0 is read as 1.
    QTest::newRow("index with a fraction") << "/currentStepIndex" << Json(1.5) << false;
    QTest::newRow("index a text") << "/currentStepIndex" << Json("1") << false;
    QTest::newRow("startTime a text") << "/startTime" << Json("2024-12-18T10:00:00") << false;
    QTest::newRow("steps an object") << "/steps" << Json::object() << false;
    // Aimed at the second step, so a reader that checked just the first would be caught. One bad
    // step makes the whole content unreadable.
    QTest::newRow("step without endTime") << "/steps/1/endTime" << Json() << true;
    QTest::newRow("step without title") << "/steps/0/title" << Json() << true;
    QTest::newRow("step with null duration") << "/steps/0/durationSeconds" << Json() << false;
    QTest::newRow("step duration a text") << "/steps/0/durationSeconds" << Json("60") << false;
    QTest::newRow("step not an object") << "/steps/0" << Json(7) << false;
}

void WidgetRecordTest::unreadableContent()
{
    QFETCH(QString, pointer);
    QFETCH(Json, value);
    QFETCH(bool, remove);
    Json j = fullContent().toJson();
    const Json::json_pointer ptr(pointer.toStdString());
    // A key can only be erased from the object holding it: "/steps/1/endTime" is split into the
    // parent "/steps/1" and the key "endTime". The rows that remove something all name object
    // keys, not list entries.
    if (remove)
        j[ptr.parent_pointer()].erase(ptr.back());
    else
        j[ptr] = value;
    // The type is part of the rule: an exception of the JSON library that slipped through would
    // fail the test.
    QVERIFY_THROWS_EXCEPTION(DecodingError, ContentState::fromJson(j));
}

void WidgetRecordTest::unreadableAttributes_data()
{
    QTest::addColumn<Json>("encoded");
    QTest::newRow("no title") << Json{{"totalDuration", 30}};
    QTest::newRow("no duration") << Json{{"taskTitle", "Report"}};
    QTest::newRow("duration a text") << Json{{"taskTitle", "Report"}, {"totalDuration", "30"}};
    QTest::newRow("title null") << Json{{"taskTitle", nullptr}, {"totalDuration", 30}};
    // The right values in the right order are not enough; they have to be found by key.
    QTest::newRow("not an object") << Json::array({"Report", 30});
}

void WidgetRecordTest::unreadableAttributes()
{
    QFETCH(Json, encoded);
    QVERIFY_THROWS_EXCEPTION(DecodingError, VorloActivityAttributes::fromJson(encoded));
}

void WidgetRecordTest::unknownKeysAreIgnored()
{
    Json j = fullContent().toJson();
    // Extra keys are tried at the top level and inside a step, since each level has its own
    // reader.
    j["somethingNew"] = {1, 2, 3};
    j["steps"][0]["colour"] = "red";
    QCOMPARE(ContentState::fromJson(j), fullContent());
    // A whole-valued float is read as the integer it holds.
    j["currentStepIndex"] = 1.0;
    QCOMPARE(ContentState::fromJson(j).currentStepIndex, qint64(1));
}

void WidgetRecordTest::equalityAndHash()
{
    ContentState a = fullContent();
    ContentState b = fullContent();
    QCOMPARE(a, b);
    QCOMPARE(a.hash(), b.hash());

    (*b.steps)[1].endTime = (*b.steps)[1].endTime.addMSecs(1);
    QVERIFY(a != b);

    // 0.0 and -0.0 compare equal but differ in their bits. A hash over the raw bits would give
    // equal records different hashes, which breaks lookups in hashed containers.
    ContentState zero = fullContent();
    ContentState negZero = fullContent();
    zero.progress = 0.0;
    negZero.progress = -0.0;
    QCOMPARE(zero, negZero);
    QCOMPARE(zero.hash(), negZero.hash());

    // Absent and present optionals differ, also in the hash's input.
    ContentState noEnd = fullContent();
    noEnd.endTime.reset();
    QVERIFY(noEnd != a);
}

void WidgetRecordTest::hostBuildsFromAppStartMap()
{
    // The start map exactly as App sends it: two steps of 300 s and 600 s from T.
    const double t = 1734516000.123;
    const Json start = {{"taskTitle", "Write report"},
                        {"currentStep", "Outline"},
                        {"progress", 0.0},
                        {"totalDuration", 15},
                        {"currentStepIndex", 0},
                        {"steps",
                         {{{"title", "Outline"}, {"durationSeconds", 300}, {"endTime", t + 300}},
                          {{"title", "Draft"}, {"durationSeconds", 600}, {"endTime", t + 900}}}},
                        {"startTime", t},
                        {"endTime", t + 300}};
    // The same map feeds both builders; each takes its own keys and ignores the other's.
    const auto attributes = VorloActivityAttributes::createFromDictionary(start);
    QVERIFY(attributes);
    QCOMPARE(*attributes, (VorloActivityAttributes{QStringLiteral("Write report"), 15}));
    const auto content = ContentState::createFromDictionary(start);
    QVERIFY(content);
    QCOMPARE(content->currentStep, QStringLiteral("Outline"));
    // 1734516000.123 has no exact binary form; doubles of this size lie about 0.00000024 s apart.
    // Rounding to the nearest millisecond gives back 123, where cutting off could give 122.
    QCOMPARE(content->startTime->toMSecsSinceEpoch(), qint64(1734516000123));
    QCOMPARE(content->endTime->toMSecsSinceEpoch(), qint64(1734516300123));
    QCOMPARE(content->steps->size(), std::size_t(2));
    // The expected end goes through the same conversion from the same double, so this checks that
    // the value is placed in the right step, not how it is rounded.
    QCOMPARE((*content->steps)[1], (StepInfo{QStringLiteral("Draft"), 600, fromEpochSeconds(t + 900)}));

    // A task without steps: an empty list, and no end when App gave none.
    const Json bare = {{"taskTitle", "Think"},  {"currentStep", "Starting..."}, {"progress", 0.0}, {"totalDuration", 1},
                       {"currentStepIndex", 0}, {"steps", Json::array()},       {"startTime", t}};
    const auto c2 = ContentState::createFromDictionary(bare);
    QVERIFY(c2);
    // The empty list must stay present and not turn into an absent one, as the two compare
    // unequal.
    QVERIFY(c2->steps && c2->steps->empty());
    QVERIFY(!c2->endTime);
}

void WidgetRecordTest::hostBuildsFromAppUpdateMap()
{
    // The update map carries no instants unless App passes them.
    const Json update = {{"currentStep", "Draft"},
                         {"progress", 0.4},
                         {"currentStepIndex", 1},
                         {"steps", {{{"title", "Outline"}, {"durationSeconds", 0}, {"endTime", 1000.0}}}}};
    // Index 1 lies past this one-step list and the content is still built: the builder does not
    // match the index against the steps. Code that reads the current step has to check the range
    // itself.
    const auto c = ContentState::createFromDictionary(update);
    QVERIFY(c);
    QCOMPARE(c->currentStepIndex, qint64(1));
    QCOMPARE(c->progress, 0.4);
    QVERIFY(!c->startTime && !c->endTime);
    // A step of 0 s is valid, and so is an end that lies far in the past.
    QCOMPARE((*c->steps)[0].durationSeconds, qint64(0));
}

void WidgetRecordTest::hostRejectsUnreadableMaps_data()
{
    QTest::addColumn<Json>("map");
    QTest::addColumn<bool>("attributesReadable");
    QTest::addColumn<bool>("contentReadable");
    // The smallest map used here that has the required keys of both builders; steps and instants
    // are left out because they are optional.
    const Json ok = {
        {"taskTitle", "A"}, {"currentStep", "s"}, {"progress", 0.0}, {"totalDuration", 1}, {"currentStepIndex", 0}};
    // Works on a copy, so each row differs from the readable map in a single key.
    auto with = [&](const char *key, Json v) {
        Json m = ok;
        m[key] = std::move(v);
        return m;
    };
    QTest::newRow("readable") << ok << true << true;
    QTest::newRow("not a map") << Json("start") << false << false;
    QTest::newRow("title a number") << with("taskTitle", 5) << false << true;
    // The map also lacks progress and currentStepIndex, yet its content is readable. The builder
    // is more lenient here than fromJson, which throws when either is missing.
    QTest::newRow("no title") << Json{{"currentStep", "s"}} << false << true;
    QTest::newRow("duration a text") << with("totalDuration", "5") << false << true;
    QTest::newRow("progress a text") << with("progress", "x") << true << false;
    QTest::newRow("steps a text") << with("steps", "x") << true << false;
    QTest::newRow("a step without end") << with("steps", Json::array({{{"title", "a"}, {"durationSeconds", 1}}}))
                                        << true << false;
    // A proper number, but no instant can hold it, so it has to be refused before the conversion
    // overflows.
    QTest::newRow("an instant out of range") << with("startTime", 1.0e300) << true << false;
}

void WidgetRecordTest::hostRejectsUnreadableMaps()
{
    QFETCH(Json, map);
    QFETCH(bool, attributesReadable);
    QFETCH(bool, contentReadable);
    // Each builder is checked on its own, since a map can be good for one and bad for the other: a
    // numeric title spoils the attributes but not the content.
    QCOMPARE(VorloActivityAttributes::createFromDictionary(map).has_value(), attributesReadable);
    QCOMPARE(ContentState::createFromDictionary(map).has_value(), contentReadable);
}

// Records need no window, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(WidgetRecordTest)
#include "test_widget_record.moc"
