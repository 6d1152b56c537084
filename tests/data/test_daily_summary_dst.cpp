// The daily summary around daylight-saving changes, in a zone that has them (Europe/Berlin,
// set before the application starts): yesterday is the calendar day before today, also on the
// day after the clocks moved, and the reminder keeps 08:00 local time on both sides of a change.

#include "support/summary_fixture.h"

#include <QtTest>

#include <ctime>

using namespace vorlo;
using namespace std::chrono_literals;
using vorlo::testing::ChatReply;
using vorlo::testing::SummaryFixture;

namespace {

Task doneAt(const QString &title, const QDateTime &completedAt)
{
    return Task(title, title, 30min, completedAt.addSecs(-1800), {},
                {.isCompleted = true, .completedAt = completedAt, .actualDuration = 30min});
}

} // namespace

class TestDailySummaryDst : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin")); }

    // The check on the morning after a change summarises the day of the change.
    void yesterdayAcrossChange_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::newRow("after the spring change (23-hour day)") << QDate(2025, 3, 31);
        QTest::newRow("after the autumn change (25-hour day)") << QDate(2025, 10, 27);
        QTest::newRow("on the day of the spring change") << QDate(2025, 3, 30);
    }
    void yesterdayAcrossChange()
    {
        QFETCH(QDate, today);
        const QDate yesterday = today.addDays(-1);
        SummaryFixture f(QStringLiteral("en"), QDateTime(today, QTime(8, 30)));
        f.tasks->set({doneAt("The day before", QDateTime(yesterday.addDays(-1), QTime(23, 30))),
                      doneAt("Yesterday's work", QDateTime(yesterday, QTime(0, 30))),
                      doneAt("Late yesterday", QDateTime(yesterday, QTime(23, 45)))});
        f.chat->script({ChatReply::content(R"({"summary": "S"})")});
        QVERIFY(f.check());
        QCOMPARE(f.chat->requests().size(), 1);
        const QString sent = QString::fromStdString(
            testing::ChatCompletionsStandIn::body(f.chat->requests().first())["messages"][0]["content"]
                .get<std::string>());
        QVERIFY2(sent.contains(QStringLiteral("【User Data for ") + yesterday.toString(Qt::ISODate)
                               + QStringLiteral("】\n\nTasks Completed: 2\n")),
                 qPrintable(sent.left(400)));
        QVERIFY(sent.contains(QStringLiteral("Yesterday's work")) && sent.contains(QStringLiteral("Late yesterday")));
        QVERIFY(!sent.contains(QStringLiteral("The day before")));

        const QString key = yesterday.toString(Qt::ISODate) + QStringLiteral("T00:00:00.000");
        QCOMPARE(f.summaries().count(key), size_t(1));
        QCOMPARE(f.summaries().at(key).date(), QDateTime(yesterday, QTime(0, 0)));
        QVERIFY(f.stored("u1_summary_" + key));
        QCOMPARE(f.stored("u1_last_summary_check"),
                 std::optional<QString>(today.toString(Qt::ISODate) + QStringLiteral("T00:00:00.000")));
    }

    // The reminder is asked for at 08:00 in the local zone; its firings stay at 08:00 local
    // on both sides of a change, so their UTC time of day moves with the offset.
    void reminderAtLocalEight_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("utcHourBefore");
        QTest::addColumn<int>("utcHourAfter");
        QTest::newRow("spring") << QDateTime(QDate(2025, 3, 29), QTime(9, 0)) << 7 << 6;
        QTest::newRow("autumn") << QDateTime(QDate(2025, 10, 25), QTime(9, 0)) << 6 << 7;
    }
    void reminderAtLocalEight()
    {
        QFETCH(QDateTime, now);
        QFETCH(int, utcHourBefore);
        QFETCH(int, utcHourAfter);
        SummaryFixture f(QStringLiteral("en"), now);
        QVERIFY(testing::waitForFinished(f.service->scheduleDailyReminder(QStringLiteral("en"))));
        const auto &d = f.notifications.daily.last();
        QCOMPARE(d.timeOfDay, QTime(8, 0));
        QCOMPARE(d.zone.id(), QByteArray("Europe/Berlin"));

        // The facility's own arithmetic for that schedule: the next firings from now on.
        const QDateTime first = platform::LocalNotifications::nextOccurrence(now, d.timeOfDay, d.zone);
        const QDateTime second = platform::LocalNotifications::nextOccurrence(first, d.timeOfDay, d.zone);
        QCOMPARE(first.toTimeZone(d.zone).time(), QTime(8, 0));
        QCOMPARE(second.toTimeZone(d.zone).time(), QTime(8, 0));
        QCOMPARE(first.date(), now.date().addDays(1));
        QCOMPARE(first.toUTC().time().hour(), utcHourAfter);
        QCOMPARE(
            platform::LocalNotifications::nextOccurrence(now.addDays(-1), d.timeOfDay, d.zone).toUTC().time().hour(),
            utcHourBefore);
    }
};

int main(int argc, char **argv)
{
    // The zone must be in place before Qt reads it.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCoreApplication app(argc, argv);
    TestDailySummaryDst test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_daily_summary_dst.moc"
