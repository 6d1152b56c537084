// The account stand-in that scripts/run starts keeps its accounts in a state file: a restarted
// stand-in still knows the account, its tokens and its avatar; passwords are never written in
// the clear; a file it cannot read is left alone.

#include "support/auth_fixture.h"

#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

// One run of the stand-in on its own port, over a state file.
struct StandInRun {
    explicit StandInRun(const QString &stateFile)
    {
        ok = accounts.setStateFile(stateFile, &error);
        server.listen();
    }
    StandInServer server;
    AccountsStandIn accounts{server};
    bool ok = false;
    QString error;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class StandInAccountsTest : public QObject {
    Q_OBJECT
private slots:
    void restartKeepsAccountTokensAndAvatar();
    void unreadableStateIsLeftAlone_data();
    void unreadableStateIsLeftAlone();
};

void StandInAccountsTest::restartKeepsAccountTokensAndAvatar()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("standin/accounts.json"));
    auto store = std::make_shared<platform::MemorySecureStore>();
    QString uid;
    QByteArray avatarPath;
    const QByteArray avatar("\x89PNG\r\n\x1a\n-avatar", 15);
    {
        StandInRun first(file);
        QVERIFY(first.ok);
        SelfHostedAuthService client(first.server.url(), store, 1500ms);
        auto signedUp = client.registerWithEmail(QStringLiteral("me@vorlo.test"), QStringLiteral("secret-pass"));
        QVERIFY2(!errorOf(signedUp), qPrintable(textOf(errorOf(signedUp))));
        uid = signedUp.result().uid();
        auto url = client.uploadAvatar(avatar, QStringLiteral("me.png"));
        QVERIFY(!errorOf(url));
        avatarPath = QUrl(url.result()).path().toUtf8();
    }
    // Only hashes of the password are kept.
    const QByteArray state = readAll(file);
    QVERIFY(state.contains("me@vorlo.test"));
    QVERIFY(!state.contains("secret-pass"));
    QCOMPARE(QFile(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    StandInRun second(file);
    QVERIFY2(second.ok, qPrintable(second.error));
    // The stored tokens of the last run still sign the user in.
    SelfHostedAuthService restarted(second.server.url(), store, 1500ms);
    QVERIFY(!errorOf(restarted.init()));
    QVERIFY(restarted.currentUser());
    QCOMPARE(restarted.currentUser()->uid(), uid);
    // So does the password, and a wrong one still fails.
    SelfHostedAuthService other(second.server.url(), std::make_shared<platform::MemorySecureStore>(), 1500ms);
    QVERIFY(errorOf(other.signInWithEmail(QStringLiteral("me@vorlo.test"), QStringLiteral("wrong-pass"))));
    auto signedIn = other.signInWithEmail(QStringLiteral("me@vorlo.test"), QStringLiteral("secret-pass"));
    QVERIFY2(!errorOf(signedIn), qPrintable(textOf(errorOf(signedIn))));
    QCOMPARE(signedIn.result().uid(), uid);
    // The uploaded avatar is served again.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(second.server.url(QString::fromUtf8(avatarPath))))));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(reply->readAll(), avatar);
}

void StandInAccountsTest::unreadableStateIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not json") << QByteArray("{accounts: oops");
    QTest::newRow("a list") << QByteArray("[1,2]");
    QTest::newRow("no accounts") << QByteArray(R"({"users":[]})");
}

void StandInAccountsTest::unreadableStateIsLeftAlone()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("accounts.json"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    StandInRun run(file);
    QVERIFY(!run.ok);
    QVERIFY(!run.error.isEmpty());
    // The stand-in still works, in memory, and never overwrites what it could not read.
    SelfHostedAuthService client(run.server.url(), std::make_shared<platform::MemorySecureStore>(), 1500ms);
    QVERIFY(!errorOf(client.signInAnonymously()));
    QCOMPARE(readAll(file), content);
}

QTEST_MAIN(StandInAccountsTest)
#include "test_standin_accounts.moc"
