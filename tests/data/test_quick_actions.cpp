// Home-screen quick actions: the action the app was started with (asked of the host once) and
// actions forwarded by later launches reach QuickActionsService::onAction; a second init
// registers nothing more. The host is a messenger with a scripted handler.

#include "app/data/services/quick_actions_service.h"
#include "platform/base/debug_log.h"
#include "platform/base/host_channels.h"
#include "platform/base/host_context.h"
#include "platform/base/method_channel.h"
#include "platform/kit/quick_actions.h"

#include <QtTest>

using namespace vorlo;
using platform::BinaryMessenger;
using platform::Json;
using platform::MethodCall;
using platform::MethodResult;

namespace {

// Runs the event loop while waiting, since answers come at a later turn. It returns false on a
// time-out, so callers wrap it in QVERIFY.
bool finish(const QFuture<Json> &f)
{
    return QTest::qWaitFor([&] { return f.isFinished(); });
}

// The outcome of a call as text: the value, or "error:<code>".
QString outcome(QFuture<Json> f)
{
    // Call this only after finish(): result() would otherwise block the thread that has to deliver
    // the answer. A call that succeeds without a value gives the text "null", which differs from
    // every "error:" outcome.
    try {
        return QString::fromStdString(f.result().dump());
    } catch (const platform::MethodError &e) {
        return QStringLiteral("error:") + QString::fromStdString(e.code);
    }
}

} // namespace

// The tests share one process-wide QuickActionsService and depend on QtTest running slots in the
// order they are declared. The first test needs the service uninitialised, then initialises it and
// subscribes. forwardedLaunch() uses that subscription, and shortcutBeforeAnyListenerIsLost()
// cancels it. hostWithoutLaunchAction() stands apart, with a messenger of its own. Keep this order
// when adding a test.
class TestQuickActions : public QObject {
    Q_OBJECT

private:
    // The host: answers every getLaunchAction with the same start action, so a second
    // registration would show up as a second delivery.
    BinaryMessenger host_;
    // Counts the questions put to the host over the whole run. It is not reset between tests, so
    // later ones can check that it is still 1.
    int launchQueries_ = 0;
    QStringList received_;
    // A member, not a local, because the subscription made in the first test must still deliver in
    // the forwarded-launch rows.
    platform::StreamSubscription subscription_;

private slots:
    void initTestCase()
    {
        // The handler is registered before the messenger becomes the current one, and both happen
        // before any init(), so the question about the start action finds an answer ready.
        host_.setMethodHandler(platform::channels::kQuickActionsHost,
                               [this](const MethodCall &call, MethodResult result) {
                                   if (call.method != "getLaunchAction") {
                                       result.notImplemented();
                                       return;
                                   }
                                   ++launchQueries_;
                                   result.success(Json("quick_focus"));
                               });
        platform::setCurrentHostMessenger(&host_);
    }

    // host_ goes away with this object, so the global pointer to it is cleared first.
    void cleanupTestCase() { platform::setCurrentHostMessenger(nullptr); }

    void launchActionArrivesOnceAfterTwoInits()
    {
        auto &service = QuickActionsService::instance();
        // Holds only if nothing earlier in the process has initialised the instance, which is why
        // this test comes first.
        QVERIFY(!service.isInitialized());
        // The root shell subscribes right after init; the host answers at a later turn.
        subscription_ = service.onAction().listen([this](const QString &type) { received_ << type; });
        platform::DebugLogCapture log;
        service.init();
        service.init();
        QVERIFY(service.isInitialized());
        QTRY_COMPARE(received_, QStringList{QStringLiteral("quick_focus")});
        // QTRY_COMPARE stops as soon as the first delivery matches. This extra turn gives a
        // duplicate the chance to arrive before the counts are checked.
        QCoreApplication::processEvents();
        QCOMPARE(launchQueries_, 1);
        QCOMPARE(received_.size(), 1);
        QVERIFY(log.contains(QStringLiteral("[QuickActions] Shortcut tapped: quick_focus")));
        // Also the same instance every time.
        QCOMPARE(&QuickActionsService::instance(), &service);
    }

    void forwardedLaunch_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("arguments"); // JSON text
        QTest::addColumn<QStringList>("delivered");
        QTest::addColumn<QString>("answer");
        QTest::newRow("decision") << "launch"
                                  << R"("decision")" << QStringList{"decision"} << "null";
        QTest::newRow("venting") << "launch"
                                 << R"("venting")" << QStringList{"venting"} << "null";
        QTest::newRow("create_task") << "launch"
                                     << R"("create_task")" << QStringList{"create_task"} << "null";
        // The service does not check the type against a list of known actions. Whoever listens to
        // onAction has to cope with unknown ones.
        QTest::newRow("other types are relayed too") << "launch"
                                                     << R"("shortcut_x")" << QStringList{"shortcut_x"} << "null";
        // A launch with null or with something other than text is still answered with success, but
        // nothing is delivered: both null and 7 leave the list empty.
        QTest::newRow("no type") << "launch"
                                 << "null" << QStringList{} << "null";
        QTest::newRow("type not text") << "launch"
                                       << "7" << QStringList{} << "null";
        // The argument is a valid type here, so the refusal and the missing delivery come from the
        // method name alone.
        QTest::newRow("unknown method") << "open"
                                        << R"("decision")" << QStringList{} << "error:not_implemented";
    }

    void forwardedLaunch()
    {
        QFETCH(QString, method);
        QFETCH(QString, arguments);
        QFETCH(QStringList, delivered);
        QFETCH(QString, answer);

        QVERIFY(QuickActionsService::instance().isInitialized());
        received_.clear();
        // One messenger serves both directions: the test's handler sits on the host channel, and
        // init() registered the one on the app channel that this call reaches.
        QFuture<Json> reply = host_.send(platform::channels::kQuickActionsApp,
                                         {method.toStdString(), Json::parse(arguments.toStdString())});
        QVERIFY(finish(reply));
        // Compared as soon as the reply is in, so the action must have been delivered by the time
        // the host gets its answer.
        QCOMPARE(received_, delivered);
        QCOMPARE(outcome(reply), answer);
        QCOMPARE(launchQueries_, 1); // never asked again
    }

    void shortcutBeforeAnyListenerIsLost()
    {
        received_.clear();
        // Leaves the stream without a listener, so the "decision" sent next has nowhere to go. The
        // call itself still finishes.
        subscription_.cancel();
        QVERIFY(finish(host_.send(platform::channels::kQuickActionsApp, {"launch", Json("decision")})));
        QStringList late;
        auto sub = QuickActionsService::instance().onAction().listen([&](const QString &t) { late << t; });
        QVERIFY(late.isEmpty());
        QVERIFY(finish(host_.send(platform::channels::kQuickActionsApp, {"launch", Json("venting")})));
        // Holding "venting" alone shows that the earlier action was neither kept nor replayed to
        // the late listener.
        QCOMPARE(late, QStringList{QStringLiteral("venting")});
        // The cancelled subscription must stay silent even though the stream has a listener again.
        QVERIFY(received_.isEmpty());
    }

    void hostWithoutLaunchAction_data()
    {
        QTest::addColumn<QString>("answer"); // "null", "error", or "absent" (no handler)
        QTest::newRow("no start action") << "null";
        QTest::newRow("host error") << "error";
        QTest::newRow("host without the channel") << "absent";
    }

    void hostWithoutLaunchAction()
    {
        QFETCH(QString, answer);
        // The shared service is already initialised and would not register again, so each row
        // passes its own messenger straight to the facility.
        BinaryMessenger other;
        bool asked = false;
        if (answer != QLatin1String("absent"))
            other.setMethodHandler(platform::channels::kQuickActionsHost,
                                   [answer, &asked](const MethodCall &, MethodResult result) {
                                       asked = true;
                                       // An error and a missing handler both have to end in the
                                       // "No launch action" message. A plain success() carries no
                                       // value and means that the app was started without an
                                       // action.
                                       if (answer == QLatin1String("error"))
                                           result.error("unavailable", "no launch state");
                                       else
                                           result.success();
                                   });
        QStringList got;
        platform::DebugLogCapture log;
        platform::QuickActionsFacility::initialize(&other, [&](const QString &t) { got << t; });
        // The null row is not required to log anything, so it waits for the question itself. That
        // flag is set before the answer has travelled back, hence the extra turns below.
        QTRY_VERIFY(answer == QLatin1String("null") ? asked
                                                    : log.contains(QStringLiteral("[QuickActions] No launch action")));
        // Let the answer travel back before looking.
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(got.isEmpty());
        // Forwarded launches still arrive.
        QVERIFY(finish(other.send(platform::channels::kQuickActionsApp, {"launch", Json("decision")})));
        // A failed or empty answer about the start action must not undo the app channel's
        // registration. The single entry also shows that nothing was delivered for the start
        // itself.
        QCOMPARE(got, QStringList{QStringLiteral("decision")});
    }
};

QTEST_MAIN(TestQuickActions)
#include "test_quick_actions.moc"
