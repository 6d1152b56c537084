// The daily summary reminder through the real notifications layer, against a stand-in
// notification service on a private session bus: it is shown at 08:00 local time with the
// day's texts, and a click on it reaches the scheduler's tap stream with the empty payload
// (which the root shell turns into the analysis tab), although the reminder set the facility up
// again without a handler of its own.

#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/daily_summary_service.h"
#include "app/data/services/storage_service.h"
#include "app/data/services/task_scheduler_service.h"
#include "platform/base/clock.h"
#include "platform/kit/local_notifications.h"
#include "support/standin_notifications.h"
#include "support/standin_server.h"

#include <QDBusConnection>
#include <QtTest>

using namespace vorlo;

namespace {

// Serves as the scheduler's task list. Its storage is made without a preferences store and its
// second argument is null, so the test sets up no saved tasks or account.
class EmptyTaskList : public TaskListNotifier {
public:
    EmptyTaskList() : TaskListNotifier(std::make_shared<StorageService>(), nullptr) {}
};

} // namespace

class TestDailyReminderDbus : public QObject {
    Q_OBJECT

private slots:
    void shownAtEightAndTapReachesTheShell_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("zh") << "zh"
                            << "📊 昨日总结已就绪"
                            << "查看你的表现，获取AI洞见！";
        QTest::newRow("en") << "en"
                            << "📊 Yesterday's Summary Ready"
                            << "Check out your performance and get AI insights!";
    }
    void shownAtEightAndTapReachesTheShell()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a private session bus (dbus-run-session)");
        // The server gets a connection of its own beside the client's sessionBus(), so calls and
        // signals really cross the bus. Qt keeps connections by name, and the language in the name
        // gives each row a new one.
        QDBusConnection serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "reminder-" + language);
        testing::StandInNotificationServer server;
        QVERIFY(server.publish(serviceBus));

        // Thirty seconds before the reminder: the first check must stay silent, and the next 08:00
        // still falls on the same day.
        platform::FakeClock clock(QDateTime(QDate(2025, 3, 10), QTime(7, 59, 30)));
        platform::LocalNotifications notifications(QDBusConnection::sessionBus());
        // The locale is English in both rows, so the Chinese texts of the "zh" row can only come
        // from the language handed to scheduleDailyReminder().
        platform::ProviderContainer container({
            taskListProvider.overrideWith([](platform::Ref &) { return std::make_shared<EmptyTaskList>(); }),
            localeProvider.overrideWith(
                [](platform::Ref &) { return std::make_shared<LocaleNotifier>(nullptr, QLocale(QLocale::English)); }),
        });
        TaskSchedulerService scheduler(container, &notifications);
        QStringList taps;
        auto subscription = scheduler.onNotificationTap().listen([&taps](const QString &p) { taps << p; });
        // The scheduler must be set up before the reminder is scheduled: the tap at the end then
        // shows that the second set-up on the shared notifications object left this handler in
        // place.
        QVERIFY(testing::waitForFinished(scheduler.init()));

        DailySummaryService service(nullptr, &notifications);
        QVERIFY(testing::waitForFinished(service.scheduleDailyReminder(language)));
        QCOMPARE(notifications.nextFireTime(DailySummaryService::kReminderId),
                 QDateTime(QDate(2025, 3, 10), QTime(8, 0)));

        notifications.checkSchedules();
        QCoreApplication::processEvents();
        QVERIFY(server.notified.isEmpty()); // not yet 08:00
        clock.set(QDateTime(QDate(2025, 3, 10), QTime(8, 0, 1)));
        notifications.checkSchedules();
        QVERIFY(testing::waitFor([&] { return !server.notified.isEmpty(); }));
        QCOMPARE(server.notified.first().summary, title);
        QCOMPARE(server.notified.first().body, body);
        // Firing moves the schedule on by one day, from 10 to 11 March, so the reminder repeats
        // without being scheduled again.
        QCOMPARE(notifications.nextFireTime(DailySummaryService::kReminderId),
                 QDateTime(QDate(2025, 3, 11), QTime(8, 0)));

        // "default" is the action key desktop notifications use for a click on the notification
        // itself. The id must be the one the server assigned.
        emit server.ActionInvoked(server.notified.first().assigned, QStringLiteral("default"));
        QVERIFY(testing::waitFor([&] { return !taps.isEmpty(); }));
        // One entry holding an empty string, which differs from an empty list: the tap arrived
        // once, without a payload.
        QCOMPARE(taps, QStringList{QString()});

        subscription.cancel();
        scheduler.dispose();
        testing::StandInNotificationServer::withdraw(serviceBus);
        QDBusConnection::disconnectFromBus("reminder-" + language);
    }
};

QTEST_GUILESS_MAIN(TestDailyReminderDbus)
#include "test_daily_reminder_dbus.moc"
