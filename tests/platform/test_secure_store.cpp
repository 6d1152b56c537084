// The secure store without a keyring: with no session bus to reach, KeychainSecureStore keeps
// secrets in memory for the run, says so in one warning line, and writes nothing anywhere in
// the clear. (The real keyring is exercised by secure_store_dbus.)

#include "platform/debug_log.h"
#include "platform/secure_store.h"
#include "support/standin_server.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo::platform;
using vorlo::testing::waitForFinished;

namespace {

const QString kSecret = QStringLiteral("refresh-token-7c1f");

template <class T>
T resultOf(const QFuture<T> &f)
{
    if (!waitForFinished(f))
        qFatal("secure store future did not finish");
    return f.result();
}

void finish(const QFuture<void> &f)
{
    if (!waitForFinished(f))
        qFatal("secure store future did not finish");
    QFuture<void>(f).waitForFinished(); // rethrows a failure
}

} // namespace

class TestSecureStore : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        // Nothing to reach: no session bus, no display to start one from.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        // Anything written "in the clear" would land under here.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    }

    void fallsBackToMemoryWithOneWarning()
    {
        DebugLogCapture log;
        KeychainSecureStore store(QStringLiteral("vorlo.test.fallback"));
        QCOMPARE(resultOf(store.read(QStringLiteral("absent"))), std::optional<QString>());
        QVERIFY(!store.isPersistent());
        finish(store.write(QStringLiteral("token"), kSecret));
        QCOMPARE(resultOf(store.read(QStringLiteral("token"))), std::optional<QString>(kSecret));
        finish(store.write(QStringLiteral("token"), QStringLiteral("second")));
        QCOMPARE(resultOf(store.read(QStringLiteral("token"))), std::optional<QString>(QStringLiteral("second")));
        finish(store.remove(QStringLiteral("token")));
        finish(store.remove(QStringLiteral("never-written")));
        QCOMPARE(resultOf(store.read(QStringLiteral("token"))), std::optional<QString>());

        int warnings = 0;
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains(kSecret), qPrintable(line));
            if (line.contains(QStringLiteral("SecureStore")))
                ++warnings;
        }
        QCOMPARE(warnings, 1);
    }

    // The first operation may be a write: it must still land (in memory), not be lost.
    void firstWriteIsKept()
    {
        KeychainSecureStore store(QStringLiteral("vorlo.test.first-write"));
        finish(store.write(QStringLiteral("token"), kSecret));
        QCOMPARE(resultOf(store.read(QStringLiteral("token"))), std::optional<QString>(kSecret));
    }

    void nothingWrittenInTheClear()
    {
        {
            KeychainSecureStore store(QStringLiteral("vorlo.test.clear"));
            finish(store.write(QStringLiteral("token"), kSecret));
        }
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(kSecret.toUtf8()), qPrintable(file.fileName()));
        }
    }

    void memoryDoubleFailsWritesWhenTold()
    {
        MemorySecureStore store;
        store.setFailWrites(true);
        QFuture<void> f = store.write(QStringLiteral("k"), QStringLiteral("v"));
        QVERIFY(waitForFinished(f));
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, f.waitForFinished());
        QCOMPARE(resultOf(store.read(QStringLiteral("k"))), std::optional<QString>());
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "test_secure_store.moc"
