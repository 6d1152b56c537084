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

using namespace vorlo::platform;
using vorlo::testing::waitForFinished;

namespace {

// Blocks a test until a read finishes and hands back its value. The limit is 60000 ms, and running
// past it calls qFatal, which ends the whole run: a function that returns T cannot leave through
// QVERIFY, and result() on an unfinished future would block without limit.
template <class T>
T resultOf(const QFuture<T> &f)
{
    if (!waitForFinished(f, 60000))
        qFatal("secure store future did not finish");
    return f.result();
}

// The counterpart of resultOf for writes and removals, which carry no value.
void finish(const QFuture<void> &f)
{
    if (!waitForFinished(f, 60000))
        qFatal("secure store future did not finish");
    // The future has finished by now, so this does not wait; it rethrows an exception stored in
    // it, which would otherwise go unnoticed. waitForFinished() is not const, hence the copy,
    // which shares the same state.
    QFuture<void>(f).waitForFinished();
}

} // namespace

class TestSecureStoreDbus : public QObject {
    Q_OBJECT

    // A service name of its own per run, so that runs never see each other's entries.
    const QString service_ = QStringLiteral("vorlo.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Random, so that a match in a log line or a file cannot be chance, and partly non-ASCII, so
    // that a round trip also checks the text encoding.
    const QString secret_ = QStringLiteral("tok-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QStringLiteral("-密钥");

private slots:
    void initTestCase()
    {
        // A skip in initTestCase keeps all the test functions from running.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a session bus with an unlocked keyring: run it through scripts/test");
    }

    void valuesLastBeyondTheStoreObject()
    {
        // Created before the first store, so that the lines checked at the end cover both stores.
        DebugLogCapture log;
        {
            KeychainSecureStore store(service_);
            // The service name is new, so nothing is stored yet: a missing key reads as an empty
            // optional, not as an empty string.
            QCOMPARE(resultOf(store.read(QStringLiteral("access_token"))), std::optional<QString>());
            finish(store.write(QStringLiteral("access_token"), secret_));
            // A store that fell back to memory would also return what was written to it, so only
            // this check shows that the keyring took the value.
            QVERIFY2(store.isPersistent(), "the keyring was not reachable (see scripts/with-keyring)");
        }
        // A second object has no memory of the first one's write; the value has to come from the
        // keyring.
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
        // An entry is found by two attributes: "server" holds the store's service name and "user"
        // holds the key.
        lookup.start(tool,
                     {QStringLiteral("lookup"), QStringLiteral("server"), service_, QStringLiteral("user"),
                      QStringLiteral("device_id")});
        QVERIFY(lookup.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(lookup.readAllStandardOutput()).trimmed(), secret_);
    }

    void overwriteRemoveAndKeysApart()
    {
        KeychainSecureStore store(service_);
        // Shares the key "a" with the first store but not the service name, so its read below has
        // to come back empty.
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
        // Hidden files and directories are included, since applications commonly keep their data
        // under dot names in the home directory.
        QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue; // sockets and the like
            // Compares bytes, with the secret in UTF-8. On a match the message gives the file's
            // name and not its content.
            QVERIFY2(!file.readAll().contains(secret_.toUtf8()), qPrintable(file.fileName()));
        }
    }

    // The keyring answers, but the module that reaches it is missing: the run keeps secrets in
    // memory, and the warning names the module's error.
    void missingModuleKeepsSecretsInMemory()
    {
        QTemporaryDir empty;
        // Points the module lookup at an empty directory, and has to be set before the write that
        // needs the module.
        qputenv("VORLO_MODULE_DIR", QFile::encodeName(empty.path()));
        DebugLogCapture log;
        LazyModule module("keyring", kKeyringModuleAbi);
        KeychainSecureStore store(service_, moduleKeyringBackend(module));
        finish(store.write(QStringLiteral("module_check"), secret_));
        // Unset ahead of the first check, because a failing QCOMPARE returns at once and would
        // leave the variable set for cleanupTestCase.
        qunsetenv("VORLO_MODULE_DIR");
        QCOMPARE(resultOf(store.read(QStringLiteral("module_check"))), std::optional<QString>(secret_));
        QVERIFY(!store.isPersistent());
        QVERIFY2(log.contains(QStringLiteral("the keyring module is missing: cannot load")),
                 qPrintable(log.lines().join(u'\n')));
        // Nothing of it reached the keyring.
        KeychainSecureStore keyring(service_);
        // An empty result counts only together with isPersistent() below: it shows that the
        // keyring itself answered.
        QCOMPARE(resultOf(keyring.read(QStringLiteral("module_check"))), std::optional<QString>());
        QVERIFY(keyring.isPersistent());
    }

    void cleanupTestCase()
    {
        // Removing a missing key succeeds, so this works whichever tests ran. "a" is removed by
        // its own test, and "module_check" never gets to the keyring.
        KeychainSecureStore store(service_);
        for (const char *key : {"access_token", "device_id", "b", "plain_check"})
            finish(store.remove(QString::fromLatin1(key)));
    }
};

QTEST_GUILESS_MAIN(TestSecureStoreDbus)
#include "test_secure_store_dbus.moc"
