// The secure store against a real keyring: the Secret Service of a gnome-keyring-daemon that
// scripts/test starts, unlocked, inside a private session bus (scripts/with-keyring). Values
// outlive the store object, are found by other Secret Service clients, and are not written in
// the clear.

#include "platform/base/debug_log.h"
#include "platform/kit/lazy_module.h"
#include "platform/kit/secure_store.h"
#include "support/standin_server.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#ifdef VORLO_TEST_QTKEYCHAIN
#include <qt6keychain/keychain.h>
#endif

using namespace vorlo::platform;
using vorlo::testing::waitForFinished;

namespace {

template <class T>
T resultOf(const QFuture<T> &f)
{
    if (!waitForFinished(f, 60000))
        qFatal("secure store future did not finish");
    return f.result();
}

void finish(const QFuture<void> &f)
{
    if (!waitForFinished(f, 60000))
        qFatal("secure store future did not finish");
    QFuture<void>(f).waitForFinished();
}

#ifdef VORLO_TEST_QTKEYCHAIN
// QtKeychain's own jobs, the oracle of the entries the store keeps: what it wrote before is read,
// and what the store writes it reads. A value of none: the job found no entry.
std::optional<QString> keychainRun(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    QSignalSpy finished(job, &QKeychain::Job::finished);
    job->start();
    if (!finished.wait(30000))
        qFatal("QtKeychain's job did not finish");
    std::optional<QString> value;
    if (job->error() == QKeychain::NoError) {
        auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job);
        value = read ? read->textData() : QString();
    } else if (job->error() != QKeychain::EntryNotFound) {
        qFatal("QtKeychain's job failed: %s", qPrintable(job->errorString()));
    }
    delete job;
    return value;
}

std::optional<QString> keychainRead(const QString &service, const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    return keychainRun(job);
}

void keychainWrite(const QString &service, const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(value);
    keychainRun(job);
}
#endif

QString secretTool(const QStringList &args, const QByteArray &input = {})
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
    QProcess p;
    p.start(tool, args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        qFatal("secret-tool did not finish");
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestSecureStoreDbus : public QObject {
    Q_OBJECT

    // Set in the process that runs without a session bus.
    static constexpr const char *kWithoutBus = "VORLO_TEST_WITHOUT_BUS";

    // A service name of its own per run, so that runs never see each other's entries.
    const QString service_ = QStringLiteral("vorlo.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString secret_ = QStringLiteral("tok-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QStringLiteral("-密钥");

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && !qEnvironmentVariableIsSet(kWithoutBus))
            QSKIP("needs a session bus with an unlocked keyring: run it through scripts/test");
    }

    // Without a session bus the first job falls back to memory for that reason, at once, not
    // when the store's time limit runs out. Run in a process of its own: the bus is the process's.
    void withoutABusFallsBackAtOnce()
    {
        if (!qEnvironmentVariableIsSet(kWithoutBus)) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            env.remove(QStringLiteral("DISPLAY"));
            env.insert(QString::fromLatin1(kWithoutBus), QStringLiteral("1"));
            QProcess child;
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("withoutABusFallsBackAtOnce")});
            QVERIFY(child.waitForFinished(60000));
            QVERIFY2(child.exitCode() == 0, child.readAll().constData());
            return;
        }
        DebugLogCapture log;
        KeychainSecureStore store(service_);
        finish(store.write(QStringLiteral("no_bus"), secret_));
        QCOMPARE(resultOf(store.read(QStringLiteral("no_bus"))), std::optional<QString>(secret_));
        QVERIFY(!store.isPersistent());
        QVERIFY2(log.contains(QStringLiteral("no session bus")), qPrintable(log.lines().join(u'\n')));
    }

    void valuesLastBeyondTheStoreObject()
    {
        DebugLogCapture log;
        {
            KeychainSecureStore store(service_);
            QCOMPARE(resultOf(store.read(QStringLiteral("access_token"))), std::optional<QString>());
            finish(store.write(QStringLiteral("access_token"), secret_));
            QVERIFY2(store.isPersistent(), "the keyring was not reachable (see scripts/with-keyring)");
        }
        KeychainSecureStore again(service_);
        QCOMPARE(resultOf(again.read(QStringLiteral("access_token"))), std::optional<QString>(secret_));
        QVERIFY(again.isPersistent());
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains(secret_), qPrintable(line));
            QVERIFY2(!line.contains(QStringLiteral("SecureStore")), qPrintable(line)); // no fallback warning
        }
    }

    void anotherClientFindsIt()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
        if (tool.isEmpty())
            QSKIP("secret-tool is not installed");
        KeychainSecureStore store(service_);
        finish(store.write(QStringLiteral("device_id"), secret_));
        QProcess lookup;
        lookup.start(tool,
                     {QStringLiteral("lookup"), QStringLiteral("server"), service_, QStringLiteral("user"),
                      QStringLiteral("device_id")});
        QVERIFY(lookup.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(lookup.readAllStandardOutput()).trimmed(), secret_);
    }

    void overwriteRemoveAndKeysApart()
    {
        KeychainSecureStore store(service_);
        KeychainSecureStore other(service_ + QStringLiteral(".other"));
        finish(store.write(QStringLiteral("a"), QStringLiteral("one")));
        finish(store.write(QStringLiteral("b"), QStringLiteral("two")));
        finish(store.write(QStringLiteral("a"), QStringLiteral("three")));
        QCOMPARE(resultOf(store.read(QStringLiteral("a"))), std::optional<QString>(QStringLiteral("three")));
        QCOMPARE(resultOf(store.read(QStringLiteral("b"))), std::optional<QString>(QStringLiteral("two")));
        QCOMPARE(resultOf(other.read(QStringLiteral("a"))), std::optional<QString>());
        finish(store.remove(QStringLiteral("a")));
        finish(store.remove(QStringLiteral("a"))); // removing what is gone succeeds
        QCOMPARE(resultOf(store.read(QStringLiteral("a"))), std::optional<QString>());
        QCOMPARE(resultOf(store.read(QStringLiteral("b"))), std::optional<QString>(QStringLiteral("two")));
        QVERIFY(store.isPersistent());
    }

    void notInTheClearOnDisk()
    {
        KeychainSecureStore store(service_);
        finish(store.write(QStringLiteral("plain_check"), secret_));
        const QString home = QDir::homePath();
        QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue; // sockets and the like
            QVERIFY2(!file.readAll().contains(secret_.toUtf8()), qPrintable(file.fileName()));
        }
    }

#ifdef VORLO_TEST_QTKEYCHAIN
    // Entries are QtKeychain's: a token an earlier version kept through it is read, and one the
    // store writes, overwrites or removes is what QtKeychain then finds.
    void sameEntriesAsQtKeychain()
    {
        KeychainSecureStore store(service_);
        keychainWrite(service_, QStringLiteral("kept_before"), secret_);
        QCOMPARE(resultOf(store.read(QStringLiteral("kept_before"))), std::optional<QString>(secret_));
        finish(store.write(QStringLiteral("kept_before"), QStringLiteral("renewed")));
        QCOMPARE(keychainRead(service_, QStringLiteral("kept_before")),
                 std::optional<QString>(QStringLiteral("renewed")));
        finish(store.remove(QStringLiteral("kept_before")));
        QCOMPARE(keychainRead(service_, QStringLiteral("kept_before")), std::optional<QString>());

        finish(store.write(QStringLiteral("written_now"), secret_));
        QCOMPARE(keychainRead(service_, QStringLiteral("written_now")), std::optional<QString>(secret_));
        keychainWrite(service_, QStringLiteral("written_now"), QStringLiteral("changed there"));
        QCOMPARE(resultOf(store.read(QStringLiteral("written_now"))),
                 std::optional<QString>(QStringLiteral("changed there")));
        finish(store.remove(QStringLiteral("written_now")));
        QVERIFY(store.isPersistent());
    }
#endif

    // An entry of the same service and key that another client made with other attributes is
    // replaced by a write, not left beside it for a later read to find instead.
    void writeReplacesAnotherClientsEntry()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
            QSKIP("secret-tool is not installed");
        secretTool({QStringLiteral("store"), QStringLiteral("--label=other"), QStringLiteral("server"), service_,
                    QStringLiteral("user"), QStringLiteral("shared"), QStringLiteral("origin"),
                    QStringLiteral("other")},
                   "stale");
        KeychainSecureStore store(service_);
        QCOMPARE(resultOf(store.read(QStringLiteral("shared"))), std::optional<QString>(QStringLiteral("stale")));
        finish(store.write(QStringLiteral("shared"), secret_));
        QCOMPARE(resultOf(store.read(QStringLiteral("shared"))), std::optional<QString>(secret_));
        const QString found = secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
                                          service_, QStringLiteral("user"), QStringLiteral("shared")});
        QCOMPARE(found.count(QStringLiteral("[/")), 1);
        QVERIFY2(!found.contains(QStringLiteral("stale")), qPrintable(found));
        finish(store.remove(QStringLiteral("shared")));
        QCOMPARE(secretTool({QStringLiteral("lookup"), QStringLiteral("server"), service_, QStringLiteral("user"),
                             QStringLiteral("shared")}),
                 QString());
    }

    // The keyring answers, but the module that reaches it is missing: the run keeps secrets in
    // memory, and the warning names the module's error.
    void missingModuleKeepsSecretsInMemory()
    {
        QTemporaryDir empty;
        qputenv("VORLO_MODULE_DIR", QFile::encodeName(empty.path()));
        DebugLogCapture log;
        LazyModule module("keyring", kKeyringModuleAbi);
        KeychainSecureStore store(service_, moduleKeyringBackend(module));
        finish(store.write(QStringLiteral("module_check"), secret_));
        qunsetenv("VORLO_MODULE_DIR");
        QCOMPARE(resultOf(store.read(QStringLiteral("module_check"))), std::optional<QString>(secret_));
        QVERIFY(!store.isPersistent());
        QVERIFY2(log.contains(QStringLiteral("the keyring module is missing: cannot load")),
                 qPrintable(log.lines().join(u'\n')));
        // Nothing of it reached the keyring.
        KeychainSecureStore keyring(service_);
        QCOMPARE(resultOf(keyring.read(QStringLiteral("module_check"))), std::optional<QString>());
        QVERIFY(keyring.isPersistent());
    }

    void cleanupTestCase()
    {
        KeychainSecureStore store(service_);
        for (const char *key : {"access_token", "device_id", "b", "plain_check"})
            finish(store.remove(QString::fromLatin1(key)));
    }
};

QTEST_GUILESS_MAIN(TestSecureStoreDbus)
#include "test_secure_store_dbus.moc"
