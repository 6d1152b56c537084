// Daily summaries: the record and its date key, the holder's loading and storing under the
// account's own keys, the daily check (07:59, 08:00, a second check, a failure, an existing
// summary), two accounts on one device, and the 08:00 reminder with its texts.

#include "support/summary_fixture.h"

#include "platform/base/debug_log.h"

#include <QtTest>

using namespace vorlo;
using namespace std::chrono_literals;
using vorlo::testing::ChatReply;
using vorlo::testing::SummaryFixture;

namespace {

// Gives work queued on the event loop a chance to run before a test counts requests or reads the
// store. Several passes let events posted by one step be handled in a later one; it does not wait
// for a timer that is still to come due.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// The fixed "today" of these tests. The two keys below are midnight of the day before and of this
// day, written out by hand, so all three must change together.
const QDate kToday(2025, 3, 10);
const QString kYesterdayKey = QStringLiteral("2025-03-09T00:00:00.000");
const QString kTodayKey = QStringLiteral("2025-03-10T00:00:00.000");

// A task finished on the day before kToday: with the default hour it is set for 15:00, completed
// at 15:30 and took 25 minutes. The title is also passed as the first argument, so two tasks in
// one test need different titles to differ there.
Task doneYesterday(const QString &title, int hour = 15)
{
    return Task(
        title, title, 30min, QDateTime(kToday.addDays(-1), QTime(hour, 0)), {},
        {.isCompleted = true, .completedAt = QDateTime(kToday.addDays(-1), QTime(hour, 30)), .actualDuration = 25min});
}

// A stored record as text. Both values are filled in by one arg() call, so a "%2" inside the date
// would not be replaced in turn. Nothing is escaped: a quote or backslash in either value would
// break the JSON.
QString summaryJson(const QString &date, const QString &summary)
{
    return QStringLiteral(
               R"({"date":"%1","summary":"%2","encouragement":"E","improvement":"I","generatedAt":"2025-03-10T08:00:00.000"})")
        .arg(date, summary);
}

// The model's answer is itself JSON, carried as the text of a chat reply. "AI review" is the
// summary that the generating rows of dailyCheck expect to find.
const ChatReply kGoodAnswer = ChatReply::content(
    R"({"summary": "AI review", "encouragement": "E", "improvement": "I"})");

} // namespace

class TestDailySummary : public QObject {
    Q_OBJECT

private slots:
    void recordJson()
    {
        const DailySummary s(QDateTime(QDate(2025, 3, 8), QTime(0, 0)), "S", "E", "I",
                             QDateTime(QDate(2025, 3, 9), QTime(8, 0, 1)));
        // Compared as text, so the order of the fields and the three digits of milliseconds are
        // fixed as well as the values. Records already in a store have to stay readable in this
        // form.
        QCOMPARE(
            QString::fromStdString(s.toJson().dump()),
            QStringLiteral(
                R"({"date":"2025-03-08T00:00:00.000","summary":"S","encouragement":"E","improvement":"I","generatedAt":"2025-03-09T08:00:01.000"})"));
        QCOMPARE(DailySummary::fromJson(s.toJson()), s);
        // One second before midnight still belongs to 8 March: the key drops the time of day and
        // writes midnight of the same date.
        QCOMPARE(DailySummary::dateKey(QDateTime(QDate(2025, 3, 8), QTime(23, 59, 59))),
                 QStringLiteral("2025-03-08T00:00:00.000"));

        // The clock is not passed to the record. While it is in force, a record built without a
        // generation time takes the clock's time, here 2 January 2025, 03:04.
        platform::FakeClock clock(QDateTime(QDate(2025, 1, 2), QTime(3, 4)));
        QCOMPARE(DailySummary(QDateTime(QDate(2025, 1, 1), QTime(0, 0)), "S", "E", "I").generatedAt(), clock.now());
    }

    void recordRejects_data()
    {
        // The rows are all well-formed JSON, so it is the record's own reading that must refuse
        // them: a field left out, a number for a text, a date that cannot be read, and an array in
        // place of an object.
        QTest::addColumn<QString>("json");
        QTest::newRow("missing improvement")
            << R"({"date":"2025-03-08T00:00:00.000","summary":"S","encouragement":"E","generatedAt":"2025-03-09T08:00:00.000"})";
        QTest::newRow("summary not text")
            << R"({"date":"2025-03-08T00:00:00.000","summary":1,"encouragement":"E","improvement":"I","generatedAt":"2025-03-09T08:00:00.000"})";
        QTest::newRow("date unreadable")
            << R"({"date":"yesterday","summary":"S","encouragement":"E","improvement":"I","generatedAt":"2025-03-09T08:00:00.000"})";
        QTest::newRow("not an object") << R"(["S"])";
    }
    void recordRejects()
    {
        QFETCH(QString, json);
        // Parsing happens inside the checked expression, but an error from the JSON parser would
        // be of another type and fail the test. Only the record's own exception counts.
        QVERIFY_THROWS_EXCEPTION(RecordFormatError, DailySummary::fromJson(Json::parse(json.toStdString())));
    }

    // What loadAll takes from the store, and under which key.
    void loadAll_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("loadedUnder"); // "" when skipped
        QTest::newRow("own summary") << "u1_summary_2025-03-08T00:00:00.000"
                                     << summaryJson("2025-03-08T00:00:00.000", "S") << "2025-03-08T00:00:00.000";
        // The map key is made from the date inside the record, not from the store key: a record of
        // 8 March 15:30 kept under 1 March is loaded under midnight of 8 March.
        QTest::newRow("key suffix does not match its date")
            << "u1_summary_2025-03-01T00:00:00.000" << summaryJson("2025-03-08T15:30:00.000", "S")
            << "2025-03-08T00:00:00.000";
        QTest::newRow("unreadable JSON") << "u1_summary_2025-03-08T00:00:00.000"
                                         << "{not json"
                                         << "";
        // Valid JSON, but without the remaining fields, so this row gets past the parser and is
        // dropped at the record stage. One bad entry must not make loadAll throw.
        QTest::newRow("unreadable record") << "u1_summary_2025-03-08T00:00:00.000"
                                           << R"({"date":"2025-03-08T00:00:00.000"})"
                                           << "";
        QTest::newRow("device-wide key of an older build")
            << "summary_2025-03-08T00:00:00.000" << summaryJson("2025-03-08T00:00:00.000", "S") << "";
        QTest::newRow("another account's")
            << "u2_summary_2025-03-08T00:00:00.000" << summaryJson("2025-03-08T00:00:00.000", "S") << "";
        // This key also begins with "u1_summary_", yet belongs to the account "u1_summary_x". A
        // plain prefix test would take in another account's summary; what follows the prefix has
        // to count as well.
        QTest::newRow("an account whose id extends ours")
            << "u1_summary_x_summary_2025-03-08T00:00:00.000" << summaryJson("2025-03-08T00:00:00.000", "S") << "";
    }
    void loadAll()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, loadedUnder);
        SummaryFixture f;
        f.store->setString(key, value);
        // Placed under the account's own prefix in each row, so the size check below also proves
        // that an entry of the wrong type is neither loaded nor a reason to stop.
        f.store->setInt(QStringLiteral("u1_summary_2025-02-01T00:00:00.000"), 7); // not text: skipped
        f.container->notifier(dailySummaryProvider)->loadAll();
        const DailySummaryMap map = f.summaries();
        // Either nothing was loaded or exactly the one expected summary. The size is checked
        // before begin() is read, since an empty map has no first entry.
        QCOMPARE(map.size(), size_t(loadedUnder.isEmpty() ? 0 : 1));
        if (!loadedUnder.isEmpty()) {
            QCOMPARE(map.begin()->first, loadedUnder);
            QCOMPARE(map.begin()->second.summary(), QStringLiteral("S"));
        }
    }

    void addSummaryStoresAndReplaces()
    {
        SummaryFixture f;
        auto notifier = f.container->notifier(dailySummaryProvider);
        // Midnight and noon of 8 March share one date key, so the second summary replaces the
        // first, in the map and in the store alike. The last check makes sure that nothing is
        // written under the key without an account.
        notifier->addSummary(DailySummary(QDateTime(QDate(2025, 3, 8), QTime(0, 0)), "first", "E", "I"));
        notifier->addSummary(DailySummary(QDateTime(QDate(2025, 3, 8), QTime(12, 0)), "second", "E", "I"));
        QCOMPARE(f.summaries().size(), size_t(1));
        QCOMPARE(f.summaries().at("2025-03-08T00:00:00.000").summary(), QStringLiteral("second"));
        const auto stored = f.stored("u1_summary_2025-03-08T00:00:00.000");
        QVERIFY(stored);
        QCOMPARE(DailySummary::fromJson(Json::parse(stored->toStdString())).summary(), QStringLiteral("second"));
        QVERIFY(!f.store->contains("summary_2025-03-08T00:00:00.000"));
    }

    // The daily check: when it generates, what it stores, and when the day counts as done.
    void dailyCheck_data()
    {
        // Each row sets the time, the API key and what the store already holds, then states the
        // requests sent, the summary found and whether the day was marked as checked. The mark
        // decides whether a later check on the same day may ask again.
        QTest::addColumn<QTime>("at");
        QTest::addColumn<QString>("key"); // the API key
        QTest::addColumn<QString>(
            "prepared"); // "summary": yesterday already summarised; "checked": today already checked
        QTest::addColumn<QList<ChatReply>>("replies");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("summary"); // yesterday's summary afterwards, "" for none
        QTest::addColumn<bool>("marked");     // today's check recorded

        const QString key = QStringLiteral("sk-summary-key");
        // One second before the limit. The day stays unmarked, so the later check in the same test
        // can still generate the summary.
        QTest::newRow("07:59 does nothing")
            << QTime(7, 59, 59) << key << "" << QList<ChatReply>{kGoodAnswer} << 0 << "" << false;
        QTest::newRow("08:00 generates yesterday's")
            << QTime(8, 0) << key << "" << QList<ChatReply>{kGoodAnswer} << 1 << "AI review" << true;
        QTest::newRow("already checked today")
            << QTime(8, 0) << key << "checked" << QList<ChatReply>{kGoodAnswer} << 0 << "" << true;
        // The summary is already in the store, so no request is sent and its text stays "kept",
        // but the day is marked all the same.
        QTest::newRow("already summarised")
            << QTime(9, 0) << key << "summary" << QList<ChatReply>{kGoodAnswer} << 0 << "kept" << true;
        // A failed request stores no summary, yet the mark is written. The service is therefore
        // not asked again on the same day, however often the check runs.
        QTest::newRow("failure still marks the day")
            << QTime(8, 0) << key << "" << QList<ChatReply>{ChatReply::withStatus(500)} << 1 << "" << true;
        // This value counts as having no key: nothing is sent, and the failure is logged as for a
        // refused request.
        QTest::newRow("no key still marks the day") << QTime(8, 0) << "YOUR_API_KEY_HERE"
                                                    << "" << QList<ChatReply>{kGoodAnswer} << 0 << "" << true;
        // A mark that is not text is treated as no mark. The check runs as on a fresh day and
        // overwrites the number with today's key.
        QTest::newRow("stored mark of another type")
            << QTime(8, 0) << key << "mark-int" << QList<ChatReply>{kGoodAnswer} << 1 << "AI review" << true;
    }
    void dailyCheck()
    {
        QFETCH(QTime, at);
        QFETCH(QString, key);
        QFETCH(QString, prepared);
        QFETCH(QList<ChatReply>, replies);
        QFETCH(int, requests);
        QFETCH(QString, summary);
        QFETCH(bool, marked);
        SummaryFixture f(QStringLiteral("en"), QDateTime(kToday, at));
        f.setKey(key);
        f.rebuild();
        f.tasks->set({doneYesterday("Report")});
        f.chat->script(replies);
        if (prepared == "checked")
            f.store->setString("u1_last_summary_check", kTodayKey);
        if (prepared == "mark-int")
            f.store->setInt("u1_last_summary_check", 3);
        // Written straight into the store, under yesterday's key for account u1, as an earlier run
        // would have left it.
        if (prepared == "summary")
            f.store->setString("u1_summary_" + kYesterdayKey, summaryJson(kYesterdayKey, "kept"));

        // Capturing starts only now, after the preparation and before the check, so that the
        // check's own messages are caught.
        platform::DebugLogCapture log;
        QVERIFY(f.check());
        settle();
        QCOMPARE(f.chat->requests().size(), requests);
        const auto map = f.summaries();
        // at() throws for an absent key, so count() is asked first and an absent summary is
        // compared as an empty string.
        QCOMPARE(map.count(kYesterdayKey) ? map.at(kYesterdayKey).summary() : QString(), summary);
        // The store must agree with the map: a failure or a skipped check leaves no empty record
        // behind that could later pass for a finished summary.
        QCOMPARE(f.stored("u1_summary_" + kYesterdayKey).has_value(), !summary.isEmpty());
        if (marked)
            QCOMPARE(f.stored("u1_last_summary_check"), std::optional<QString>(kTodayKey));
        else
            QVERIFY(!f.store->contains("u1_last_summary_check"));
        // The mark belongs to an account. Under a key without one, the first account checked would
        // use up the day for the others.
        QVERIFY(!f.store->contains("last_summary_check"));
        // Both ways of failing, no usable key and an error status, must leave the same message in
        // the log.
        if (key != QLatin1String("sk-summary-key") || replies.first().status == 500)
            QVERIFY(log.contains(QStringLiteral("Failed to generate daily summary: ")));
        // Every check reschedules the reminder, also before 08:00.
        QCOMPARE(f.notifications.calls.count(QStringLiteral("schedule 100")), 1);

        // A second check the same day, later on, asks nothing more.
        f.clock.advanceSecs(3600);
        // An hour later the first row stands at 08:59:59 and sends its one request, going from 0
        // to 1. The rows with a mark keep their count, including those whose first check failed.
        QVERIFY(f.check());
        settle();
        QCOMPARE(f.chat->requests().size(), requests + (marked ? 0 : 1));
    }

    // The request carries yesterday's records in the user's language; a day without records
    // still gets its stored summary, so it is not asked for again.
    void checkSummarisesYesterday()
    {
        SummaryFixture f(QStringLiteral("zh"), QDateTime(kToday, QTime(8, 30)));
        // One task finished yesterday and one finished this morning. Only the first may reach the
        // request, which the count of 1 and the absent title below confirm.
        f.tasks->set({doneYesterday("Report"),
                      Task("today", "Today's", 30min, QDateTime(kToday, QTime(7, 0)), {},
                           {.isCompleted = true, .completedAt = QDateTime(kToday, QTime(7, 30))})});
        f.chat->script({kGoodAnswer});
        QVERIFY(f.check());
        const QString sent = QString::fromStdString(
            testing::ChatCompletionsStandIn::body(f.chat->requests().first())["messages"][0]["content"]
                .get<std::string>());
        // The prompt speaks of "today's" figures, but the date in it is the day being summarised,
        // 2025-03-09, not the day of the check.
        QVERIFY(sent.contains(QStringLiteral("【今日表现数据: 2025-03-09】\n- 完成数: 1\n")));
        QVERIFY(sent.contains(QStringLiteral("📋 [任务] Report\n")));
        QVERIFY(!sent.contains(QStringLiteral("Today's")));
        QCOMPARE(f.summaries().at(kYesterdayKey).date(), QDateTime(kToday.addDays(-1), QTime(0, 0)));

        // With no tasks, no reply is scripted and none is needed: a fixed sentence is stored
        // without asking the service. It is in English here too, although the fixture's language
        // is zh.
        SummaryFixture empty(QStringLiteral("zh"), QDateTime(kToday, QTime(8, 30)));
        QVERIFY(empty.check());
        QCOMPARE(empty.chat->requests().size(), 0);
        QCOMPARE(empty.summaries().at(kYesterdayKey).summary(),
                 QStringLiteral("No completed tasks recorded for this day."));
        QVERIFY(empty.stored("u1_summary_" + kYesterdayKey));
    }

    // Two accounts on one device: each has its own summaries and its own daily check, and a
    // result that arrives after a switch is stored for the account it was made for.
    void twoAccountsKeepApart()
    {
        SummaryFixture f(QStringLiteral("en"), QDateTime(kToday, QTime(8, 0)));
        // A record without an account in its key. It must not show up for either account and must
        // still be unchanged at the end.
        f.store->setString("summary_" + kYesterdayKey, summaryJson(kYesterdayKey, "device-wide"));
        f.tasks->set({doneYesterday("U1 secret note")});
        // The delay keeps the answer outstanding while the account is switched below. The answer
        // holds only a summary; the lack of the other two texts does not stop it from being
        // stored.
        f.chat->script({ChatReply::content(R"({"summary": "for u1"})").after(200)});
        f.container->notifier(dailySummaryProvider)->loadAll();
        // Started but deliberately not waited for, unlike f.check() elsewhere, so that the switch
        // falls between the request and its answer.
        const QFuture<void> first = f.service->checkAndGenerate(*f.container);

        // The account changes while u1's summary is being written.
        f.storage->setUserId(QStringLiteral("u2"));
        f.rebuild();
        // By now the current account is u2. The result must still be stored under u1, so the
        // account has to be settled when the check starts and not read again when the answer
        // arrives.
        QVERIFY(testing::waitForFinished(first));
        QCOMPARE(DailySummary::fromJson(Json::parse(f.stored("u1_summary_" + kYesterdayKey)->toStdString())).summary(),
                 QStringLiteral("for u1"));
        QCOMPARE(f.stored("u1_last_summary_check"), std::optional<QString>(kTodayKey));
        QVERIFY(!f.store->contains("u2_summary_" + kYesterdayKey));

        // u2 sees nothing of u1's (nor the device-wide one) and gets its own check the same day.
        f.container->notifier(dailySummaryProvider)->loadAll();
        // Loading for u2 finds nothing, although the store now holds yesterday's summary both for
        // u1 and without an account.
        QVERIFY(f.summaries().empty());
        f.tasks->set({doneYesterday("U2 work")});
        f.chat->script({ChatReply::content(R"({"summary": "for u2"})")});
        // u1's mark for today is already stored and must not hold back u2, whose own check still
        // sends a request and sets its own mark.
        QVERIFY(f.check());
        QCOMPARE(f.summaries().size(), size_t(1));
        QCOMPARE(f.summaries().at(kYesterdayKey).summary(), QStringLiteral("for u2"));
        QCOMPARE(f.stored("u2_last_summary_check"), std::optional<QString>(kTodayKey));
        // u2's summary has the same date key as u1's, so only the account part of the store key
        // keeps it from overwriting the earlier one.
        QCOMPARE(DailySummary::fromJson(Json::parse(f.stored("u1_summary_" + kYesterdayKey)->toStdString())).summary(),
                 QStringLiteral("for u1"));
        QCOMPARE(DailySummary::fromJson(Json::parse(f.stored("summary_" + kYesterdayKey)->toStdString())).summary(),
                 QStringLiteral("device-wide"));
    }

    void reminder_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts"); // title, body, channel name, channel description
        // Shared by two rows, since a language code that is not exactly "zh" is expected to give
        // the English texts.
        const QStringList en{"📊 Yesterday's Summary Ready", "Check out your performance and get AI insights!",
                             "Daily Summary Reminder", "Reminds you to check yesterday's summary"};
        QTest::newRow("zh") << "zh"
                            << QStringList{"📊 昨日总结已就绪", "查看你的表现，获取AI洞见！", "每日总结提醒",
                                           "提醒您查看昨日总结"};
        QTest::newRow("en") << "en" << en;
        QTest::newRow("zh_CN is not zh") << "zh_CN" << en;
    }
    void reminder()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        SummaryFixture f;
        platform::DebugLogCapture log;
        // Scheduled twice on purpose: the second call must cancel and replace the reminder under
        // the same id, 100, without initializing again. Otherwise each daily check could add
        // another reminder.
        QVERIFY(testing::waitForFinished(f.service->scheduleDailyReminder(language)));
        QVERIFY(testing::waitForFinished(f.service->scheduleDailyReminder(language)));
        // Set up once, without a tap handler (the scheduler keeps its own); cancelled before each schedule.
        QCOMPARE(f.notifications.calls,
                 (QStringList{"initialize", "cancel 100", "schedule 100", "cancel 100", "schedule 100"}));
        QVERIFY(!f.notifications.initializedWithHandler);
        QVERIFY(f.notifications.lastSettings.requestAlert && f.notifications.lastSettings.requestSound
                && f.notifications.lastSettings.requestBadge);
        // Taken from the second of the two calls. It refers to an entry in the fixture's list, so
        // it is read only before scheduling is tried again below.
        const auto &d = f.notifications.daily.last();
        QCOMPARE(d.id, 100);
        QCOMPARE((QStringList{d.title, d.body, d.details.channelName, d.details.channelDescription}), texts);
        QCOMPARE(d.details.channelId, QStringLiteral("daily_summary_reminder"));
        QVERIFY(d.details.alert && d.details.sound && d.details.badge);
        // The payload is present but empty, which is not the same as having none: an optional
        // without a value would fail here.
        QCOMPARE(d.payload, std::optional<QString>(QString()));
        QCOMPARE(d.timeOfDay, QTime(8, 0));
        // The time is 08:00 by the device's own zone, so the expected zone is asked of the system
        // instead of being written as a fixed name.
        QCOMPARE(d.zone, QTimeZone::systemTimeZone());
        QVERIFY(log.contains(QStringLiteral("📅 Daily reminder scheduled for 8:00")));

        // Scheduling is made to fail for the third call. The future must still finish, and the
        // reason goes to the log, so a refused reminder does not hold up a caller that waits for
        // it.
        f.notifications.failSchedule = true;
        QVERIFY(testing::waitForFinished(f.service->scheduleDailyReminder(language)));
        QVERIFY(log.contains(QStringLiteral("❌ Failed to schedule daily reminder: no alarms allowed")));
    }
};

// The tests need an event loop for replies and futures but no window, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(TestDailySummary)
#include "test_daily_summary.moc"
