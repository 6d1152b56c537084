// The notifications layer against a stand-in notification service on the private session bus.

#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/kit/local_notifications.h"
#include "support/standin_notifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

using namespace vorlo::platform;
using vorlo::testing::StandInNotificationServer;
using vorlo::testing::waitFor;

namespace {

// Waits until the future has ended and returns what waitFor() reports. An ended future may still
// hold a failure, so a test that cares how a call went also looks at result(), isCanceled() or the
// log.
template <class T>
bool settle(const QFuture<T> &f)
{
    return waitFor([&] { return f.isFinished(); });
}

// The schedule tests name this zone outright, so their expected times hold on a machine set to
// another zone. In 2025 its clocks change on 30 March and 26 October, the two nights used below.
const QTimeZone kBerlin("Europe/Berlin");

// Builds a moment from Berlin wall-clock time. Equal hours on consecutive days need not lie 24
// hours apart, which the daylight-saving checks rely on.
QDateTime berlin(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), kBerlin);
}

} // namespace

class TestLocalNotificationsDbus : public QObject {
    Q_OBJECT

private:
    // QDBusConnection has no default constructor, so the member starts under a name that belongs
    // to no open connection. It is unusable until initTestCase() replaces it.
    QDBusConnection standinBus_{QStringLiteral("unset")};
    // Made anew for each test, so the lists of notified and closed notifications start empty. It
    // is null between stopServer() and the next startServer().
    std::unique_ptr<StandInNotificationServer> server_;

    // A failing QVERIFY returns from this helper only. When init() is the caller, Qt Test sees the
    // recorded failure and skips the test function.
    void startServer()
    {
        server_ = std::make_unique<StandInNotificationServer>();
        QVERIFY(server_->publish(standinBus_));
    }
    // The order matters: the service is withdrawn from the bus while its object still exists, and
    // only then is the object destroyed.
    void stopServer()
    {
        StandInNotificationServer::withdraw(standinBus_);
        server_.reset();
    }

private slots:
    // Runs once before the tests. A failure here ends the run, so a missing bus gives one clear
    // message rather than a failure in each test.
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a private session bus (scripts/private-bus)");
        // A bus that starts the desktop's own notification daemon on demand would answer in the
        // stand-in's place whenever the stand-in is away.
        const QDBusReply<QStringList> activatable = QDBusConnection::sessionBus().interface()->activatableServiceNames();
        QVERIFY2(!activatable.value().contains(QString::fromLatin1(LocalNotifications::kService)),
                 "the session bus starts an installed notification daemon on demand; run the suite under "
                 "scripts/private-bus");
        // The stand-in owns the name on a connection of its own, as a separate service would.
        standinBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("standin"));
        // connectToBus() returns a connection object even when connecting failed, so the state has
        // to be asked for.
        QVERIFY(standinBus_.isConnected());
    }
    // Qt Test calls init() and cleanup() around each data row too, so the rows of nextOccurrence
    // also start and stop a server.
    void init() { startServer(); }
    void cleanup() { stopServer(); }

    // Follows show() to the fields of the Notify call: text, actions, hints, and the id of the
    // notification to be replaced.
    void showSendsNotifyAndReplacesTheSameId()
    {
        LocalNotifications n(QDBusConnection::sessionBus(), QStringLiteral("Vorlo"));
        auto f = n.show(7, QStringLiteral("🚀 Task Starting Now!"), QStringLiteral("Write report"),
                        NotificationDetails{true, true, false, InterruptionLevel::TimeSensitive, {}, {}, {}},
                        QStringLiteral("task-1"));
        QVERIFY(settle(f));
        QCOMPARE(server_->notified.size(), 1);
        const auto first = server_->notified.at(0); // a copy: later notifications grow the list
        QCOMPARE(first.app, QStringLiteral("Vorlo"));
        // In the notification protocol a replaces id of 0 asks for a new notification.
        QCOMPARE(first.replaces, 0u);
        QCOMPARE(first.summary, QStringLiteral("🚀 Task Starting Now!"));
        QCOMPARE(first.body, QStringLiteral("Write report"));
        // The protocol reports a click on the notification itself as the action "default", so
        // without this entry a tap could not come back.
        QVERIFY(first.actions.contains(QStringLiteral("default")));
        // Urgency 2 is the protocol's critical level; the time-sensitive interruption level passed
        // above ends up there.
        QCOMPARE(first.hints.value(QStringLiteral("urgency")).toInt(), 2);
        QVERIFY(first.hints.contains(QStringLiteral("sound-name")));

        // The same id again replaces what is on screen; another id is a new notification.
        QVERIFY(settle(n.show(7, QStringLiteral("again"), QString())));
        QVERIFY(settle(n.show(8, QStringLiteral("other"), QString(),
                              NotificationDetails{true, false, false, InterruptionLevel::Active, {}, {}, {}})));
        QCOMPARE(server_->notified.size(), 3);
        // The replaced id is the one the service assigned, not the app's 7. LocalNotifications
        // therefore has to remember which service id belongs to which of its own ids.
        QCOMPARE(server_->notified.at(1).replaces, first.assigned);
        QCOMPARE(server_->notified.at(2).replaces, 0u);
        QVERIFY(server_->notified.at(2).assigned != first.assigned);
        // With the second detail flag false, the request carries suppress-sound; the first
        // notification had it true and carried a sound name.
        QCOMPARE(server_->notified.at(2).hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    }

    void tapReachesTheOneHandlerWithItsPayload()
    {
        LocalNotifications n(QDBusConnection::sessionBus());
        QList<NotificationResponse> taps;
        QVERIFY(settle(n.initialize(NotificationSettings{}, [&](const NotificationResponse &r) { taps.append(r); })));
        // A later initialisation without a handler keeps the first one.
        auto again = n.initialize(NotificationSettings{});
        QVERIFY(settle(again));
        // Initialising again still succeeds, and a missing handler does not count as a request to
        // remove the one in place.
        QVERIFY(again.result());
        QVERIFY(n.hasTapHandler());

        // The three notifications differ in payload: some text, an empty text, and none at all
        // because the argument is left out. They are clicked in this order below.
        QVERIFY(settle(n.show(5, QStringLiteral("t"), QStringLiteral("b"), {}, QStringLiteral("task-5"))));
        QVERIFY(settle(n.show(100, QStringLiteral("summary"), QStringLiteral("b"), {}, QString())));
        QVERIFY(settle(n.show(6, QStringLiteral("none"), QStringLiteral("b"))));
        QCOMPARE(server_->notified.size(), 3);

        // The click is signalled with the service's id, and the handler has to receive the app's
        // id 5 with the payload given to show(). The signal crosses the bus, hence the wait.
        emit server_->ActionInvoked(server_->notified.at(0).assigned, QStringLiteral("default"));
        QVERIFY(waitFor([&] { return taps.size() == 1; }));
        QCOMPARE(taps.at(0).id, 5);
        QCOMPARE(taps.at(0).payload, std::optional<QString>(QStringLiteral("task-5")));
        QCOMPARE(taps.at(0).actionId, QStringLiteral("default"));

        emit server_->ActionInvoked(server_->notified.at(1).assigned, QStringLiteral("default"));
        emit server_->ActionInvoked(server_->notified.at(2).assigned, QStringLiteral("default"));
        QVERIFY(waitFor([&] { return taps.size() == 3; }));
        QCOMPARE(taps.at(1).payload, std::optional<QString>(QString())); // empty text is a payload
        // A missing payload stays an empty optional, so a handler can tell it from the empty text
        // above.
        QVERIFY(!taps.at(2).payload.has_value());

        // An id the service never gave us is not ours.
        emit server_->ActionInvoked(9999, QStringLiteral("default"));
        // There is no condition to wait for when nothing should happen, so the loop is turned a
        // few times to let a wrongly accepted signal show itself.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(taps.size(), 3);
    }

    void cancelClosesAndForgets()
    {
        LocalNotifications n(QDBusConnection::sessionBus());
        QList<NotificationResponse> taps;
        QVERIFY(settle(n.initialize(NotificationSettings{}, [&](const NotificationResponse &r) { taps.append(r); })));
        QVERIFY(settle(n.show(3, QStringLiteral("t"), QStringLiteral("b"), {}, QStringLiteral("p"))));
        // Kept because both the close request and the stale click below must use the service's id,
        // while cancel() takes the app's id 3.
        const uint assigned = server_->notified.at(0).assigned;
        QVERIFY(settle(n.cancel(3)));
        QCOMPARE(server_->closed, QList<uint>{assigned});

        // Cancelling an id that is not shown asks the service nothing.
        QVERIFY(settle(n.cancel(4)));
        QCOMPARE(server_->closed.size(), 1);

        // A stale click on the closed notification reaches nobody; a new show starts fresh.
        emit server_->ActionInvoked(assigned, QStringLiteral("default"));
        // Settling this call runs the event loop, which gives the stale click sent just before it
        // the chance to arrive before taps is checked.
        QVERIFY(settle(n.show(3, QStringLiteral("t2"), QStringLiteral("b"))));
        // The id 3 was used before, yet nothing is replaced: cancel() dropped the link to the old
        // service id.
        QCOMPARE(server_->notified.at(1).replaces, 0u);
        QCOMPARE(taps.size(), 0);
    }

    void dailyScheduleFollowsTheLocalTimeAcrossDaysAndDst()
    {
        // The fake clock stands before the schedule is made, because scheduleDaily() works out the
        // first time from it: at 07:00 that is 08:00 the same day.
        FakeClock clock(berlin(2025, 3, 29, 7, 0));
        LocalNotifications n(QDBusConnection::sessionBus());
        QVERIFY(settle(n.scheduleDaily(100, QStringLiteral("📊 Yesterday's Summary Ready"), QStringLiteral("body"),
                                       QTime(8, 0), {}, QString(), kBerlin)));
        QCOMPARE(n.nextFireTime(100), std::optional<QDateTime>(berlin(2025, 3, 29, 8, 0)));
        // The first notification is an hour away, but the timer waits a minute at most. Checking
        // the wall clock that often lets the schedule notice a changed clock or a sleep, which one
        // long wait would miss.
        QVERIFY(n.timerIntervalMs() > 0 && n.timerIntervalMs() <= 60 * 1000);

        // Moving the fake clock does not make the real timer fire, so the test calls
        // checkSchedules() itself after each move.
        clock.set(berlin(2025, 3, 29, 7, 59, 59));
        n.checkSchedules();
        QCOMPARE(server_->notified.size(), 0);

        // The due moment itself counts as due; one second earlier nothing was sent.
        clock.set(berlin(2025, 3, 29, 8, 0));
        n.checkSchedules();
        QVERIFY(waitFor([&] { return server_->notified.size() == 1; }));
        QCOMPARE(server_->notified.at(0).summary, QStringLiteral("📊 Yesterday's Summary Ready"));
        // Over the night of the change to summer time: 08:00 again, 23 hours later.
        const auto next = n.nextFireTime(100);
        QVERIFY(next.has_value());
        QCOMPARE(*next, berlin(2025, 3, 30, 8, 0));
        // 08:00 on the 29th is 07:00 UTC and 08:00 on the 30th is 06:00 UTC, so the gap is 82800
        // seconds. Adding a fixed 24 hours would give 09:00.
        QCOMPARE(berlin(2025, 3, 29, 8, 0).secsTo(*next), qint64(23 * 3600));

        clock.set(berlin(2025, 3, 30, 7, 59));
        n.checkSchedules();
        QCoreApplication::processEvents();
        QCOMPARE(server_->notified.size(), 1);
        // A check seldom lands on the exact second, so one that comes 30 seconds late must still
        // send the notification.
        clock.set(berlin(2025, 3, 30, 8, 0, 30));
        n.checkSchedules();
        QVERIFY(waitFor([&] { return server_->notified.size() == 2; }));

        // Several days missed (machine asleep): one notification, then the next 08:00 to come.
        clock.set(berlin(2025, 4, 3, 12, 0));
        // The next time due was 31 March, so by noon on 3 April four occurrences have passed. They
        // give a single notification.
        n.checkSchedules();
        QVERIFY(waitFor([&] { return server_->notified.size() == 3; }));
        // A second check at the same moment finds nothing due, because the first one already moved
        // the schedule on to 4 April.
        n.checkSchedules();
        QCoreApplication::processEvents();
        QCOMPARE(server_->notified.size(), 3);
        QCOMPARE(n.nextFireTime(100), std::optional<QDateTime>(berlin(2025, 4, 4, 8, 0)));

        // Cancel drops the schedule.
        QVERIFY(settle(n.cancel(100)));
        QVERIFY(!n.nextFireTime(100).has_value());
        // With no schedule left the timer has nothing to wait for, and its interval reads -1.
        QCOMPARE(n.timerIntervalMs(), -1);
        clock.set(berlin(2025, 4, 5, 8, 0));
        n.checkSchedules();
        QCoreApplication::processEvents();
        QCOMPARE(server_->notified.size(), 3);
    }

    void nextOccurrence_data()
    {
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<QTime>("at");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("later today") << berlin(2025, 6, 1, 7, 0) << QTime(8, 0) << berlin(2025, 6, 1, 8, 0);
        // The result lies strictly after the given time. Were 08:00 allowed to return itself, a
        // schedule that has just fired would be due again at once.
        QTest::newRow("exactly now is tomorrow") << berlin(2025, 6, 1, 8, 0) << QTime(8, 0) << berlin(2025, 6, 2, 8, 0);
        QTest::newRow("passed today") << berlin(2025, 6, 1, 9, 0) << QTime(8, 0) << berlin(2025, 6, 2, 8, 0);
        QTest::newRow("over the year end") << berlin(2025, 12, 31, 23, 0) << QTime(8, 0) << berlin(2026, 1, 1, 8, 0);
        // On 30 March the clocks jump from 02:00 to 03:00, so 02:30 does not exist. The first
        // moment after the gap is expected, not 03:30.
        QTest::newRow("in the spring gap") << berlin(2025, 3, 29, 12, 0) << QTime(2, 30) << berlin(2025, 3, 30, 3, 0);
        // Starts from the shifted time of the row before. The next day returns to 02:30, so the
        // shift lasts for one day only.
        QTest::newRow("day after the gap") << berlin(2025, 3, 30, 3, 0) << QTime(2, 30) << berlin(2025, 3, 31, 2, 30);
        // The extra hour of that night makes this 21 hours rather than 20; the wall time still has
        // to be 08:00.
        QTest::newRow("autumn night") << berlin(2025, 10, 25, 12, 0) << QTime(8, 0) << berlin(2025, 10, 26, 8, 0);
        // 05:30 UTC is 07:30 in Berlin, so 08:00 is still to come that day. The time of day is
        // meant in the given zone, not in that of the starting moment.
        QTest::newRow("clock given in UTC")
            << QDateTime(QDate(2025, 6, 1), QTime(5, 30), QTimeZone::utc()) << QTime(8, 0) << berlin(2025, 6, 1, 8, 0);
    }
    void nextOccurrence()
    {
        QFETCH(QDateTime, after);
        QFETCH(QTime, at);
        QFETCH(QDateTime, expected);
        const QDateTime got = LocalNotifications::nextOccurrence(after, at, kBerlin);
        // The moment is compared in UTC and the wall time in Berlin, so the zone in which the
        // result is expressed does not matter.
        QCOMPARE(got.toUTC(), expected.toUTC());
        QCOMPARE(got.toTimeZone(kBerlin).time(), expected.time());
    }

    void withoutServiceEachCallLogsOneLine()
    {
        stopServer();
        LocalNotifications n(QDBusConnection::sessionBus());
        DebugLogCapture log;
        auto shown = n.show(1, QStringLiteral("t"), QStringLiteral("b"));
        QVERIFY(settle(shown));
        // A failed show() still ends as a normal, uncancelled future, so continuations attached to
        // it with then() do run.
        QVERIFY(!shown.isCanceled());
        QCOMPARE(log.lines().size(), 1);

        log.clear();
        auto granted = n.requestPermission();
        QVERIFY(settle(granted));
        QCOMPARE(granted.result(), false);
        QCOMPARE(log.lines().size(), 1);

        log.clear();
        FakeClock clock(berlin(2025, 6, 1, 7, 0));
        QVERIFY(settle(
            n.scheduleDaily(100, QStringLiteral("t"), QStringLiteral("b"), QTime(8, 0), {}, QString(), kBerlin)));
        QCOMPARE(log.lines().size(), 1);
        // The schedule is not kept when the service is away, so nothing is left to fire later and
        // no timer runs.
        QVERIFY(!n.nextFireTime(100).has_value());
        QCOMPARE(n.timerIntervalMs(), -1);
        startServer(); // for cleanup
    }

    void withoutBusEachCallLogsOneLine()
    {
        LocalNotifications n(QDBusConnection(QStringLiteral("never-connected")));
        DebugLogCapture log;
        QVERIFY(settle(n.show(1, QStringLiteral("t"), QStringLiteral("b"))));
        QCOMPARE(log.lines().size(), 1);
        log.clear();
        QVERIFY(settle(n.cancel(1)));
        QCOMPARE(log.lines().size(), 1);
        log.clear();
        auto init = n.initialize(NotificationSettings{}, [](const NotificationResponse &) {});
        QVERIFY(settle(init));
        QCOMPARE(init.result(), false);
        QCOMPARE(log.lines().size(), 1);
        QCOMPARE(server_->notified.size(), 0);
    }

    // Last: the shared instance lives for the run. Its bus, opened ahead on a thread of its
    // own, is the session bus the service is on, and it hears taps once it has settled in (it
    // starts listening after the first frame, or at once when no window draws one).
    void sharedInstanceOpenedAheadReachesTheService()
    {
        // Called before instance() is first used, since the connection is meant to be opened ahead
        // of the shared object that will use it.
        LocalNotifications::connectAhead();
        LocalNotifications::connectAhead(); // starts nothing more
        LocalNotifications &shared = LocalNotifications::instance();
        QList<NotificationResponse> taps;
        QVERIFY(
            settle(shared.initialize(NotificationSettings{}, [&](const NotificationResponse &r) { taps.append(r); })));
        QVERIFY(settle(shared.show(3, QStringLiteral("t"), QStringLiteral("b"), {}, QStringLiteral("task-3"))));
        QCOMPARE(server_->notified.size(), 1);
        emit server_->ActionInvoked(server_->notified.at(0).assigned, QStringLiteral("default"));
        QVERIFY(waitFor([&] { return taps.size() == 1; }));
        QCOMPARE(taps.at(0).payload, std::optional<QString>(QStringLiteral("task-3")));
    }
};

QTEST_MAIN(TestLocalNotificationsDbus)
#include "test_local_notifications_dbus.moc"
