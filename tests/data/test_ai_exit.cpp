// Quitting right after an AI request has finished always ends the process: the client that
// the request held is let go before the application deletes its pending events. Each case
// runs this program as a child that plans one task and quits in the same turn as the answer.

#include "app/data/services/ai_service.h"
#include "platform/kit/release_later.h"
#include "support/standin_chat.h"
#include "support/standin_server.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <cstdlib>

using namespace vorlo;
using namespace vorlo::testing;

namespace {

const char kChildFlag[] = "--child-quit-after-answer";

std::weak_ptr<ZhipuAIService> gService;

// Runs as the application is destroyed, after the releases it owes and before its pending
// events are deleted: a client still held then would go while Qt holds its event lock.
void checkClientReleased()
{
    if (!gService.expired())
        std::_Exit(6);
}

// The child: plans one task against its own stand-in and quits from inside the answer.
int runChild(QApplication &app)
{
    qAddPostRoutine(checkClientReleased); // runs after every routine added later
    StandInServer server;
    if (!server.listen())
        return 2;
    ChatCompletionsStandIn chat(server);
    chat.setPlanner(true);
    auto service = std::make_shared<ZhipuAIService>(
        ApiSettings(QStringLiteral("sk-exit-test"), chat.url(), QStringLiteral("m")), AIPersona::Balanced);
    int result = 3;
    // No context: runs while the reply is finishing, so the quit lands before the client's
    // release has had its turn.
    service->decomposeTask(QStringLiteral("Write the report"), std::chrono::minutes(30), QStringLiteral("en"))
        .then([&result](const QList<SubTask> &steps) {
            result = steps.isEmpty() ? 4 : 0;
            QCoreApplication::exit(0);
        })
        .onFailed([&result] {
            result = 5;
            QCoreApplication::exit(0);
        });
    gService = service;
    service.reset(); // the request holds the only reference now
    app.exec();
    return result;
}

} // namespace

class TestAiExit : public QObject {
    Q_OBJECT

private slots:
    void quitRightAfterAnAnswerEnds_data()
    {
        QTest::addColumn<int>("run");
        for (int i = 1; i <= 24; ++i)
            QTest::addRow("run %d", i) << i;
    }
    void quitRightAfterAnAnswerEnds()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag)});
        QVERIFY(child.waitForStarted());
        const bool ended = child.waitForFinished(30000);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        QVERIFY2(ended, "the child did not exit after quitting");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // The object outlives the call and goes on the next turn of the loop.
    void releasedOnTheNextTurn()
    {
        auto object = std::make_shared<int>(7);
        std::weak_ptr<int> watch = object;
        platform::releaseLater(std::move(object));
        QVERIFY(!watch.expired());
        QCOMPARE(platform::objectsAwaitingRelease(), 1);
        QCoreApplication::processEvents();
        QTRY_VERIFY(watch.expired());
        QCOMPARE(platform::objectsAwaitingRelease(), 0);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == kChildFlag)
        return runChild(app);
    TestAiExit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_ai_exit.moc"
