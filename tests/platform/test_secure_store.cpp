// The secure store without a keyring: with no session bus to reach, KeychainSecureStore keeps
// secrets in memory for the run, says so in one warning line, and writes nothing anywhere in
// the clear. (The real keyring is exercised by secure_store_dbus.)

#include "platform/base/debug_log.h"
#include "platform/kit/lazy_module.h"
#include "platform/kit/secure_store.h"
#include "platform/kit/timers.h"
#include "support/standin_server.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo::platform;
using vorlo::testing::waitForFinished;

namespace {

const QString kSecret = QStringLiteral("refresh-token-7c1f");

// A keyring that keeps every job and answers only when the test says so (or never).
class HeldKeyring : public KeyringBackend {
public:
    struct Job {
        QString op, key, value;
        Done done;
    };
    std::shared_ptr<std::vector<Job>> jobs = std::make_shared<std::vector<Job>>();

    void read(const QString &, const QString &key, Done done) override
    {
        jobs->push_back({"read", key, {}, std::move(done)});
    }
    void write(const QString &, const QString &key, const QString &value, Done done) override
    {
        jobs->push_back({"write", key, value, std::move(done)});
    }
    void remove(const QString &, const QString &key, Done done) override
    {
        jobs->push_back({"remove", key, {}, std::move(done)});
    }
};

int warningsIn(const QStringList &lines)
{
    int n = 0;
    for (const QString &line : lines) {
        if (line.contains(kSecret))
            qFatal("a secret reached the log");
        n += line.contains(QStringLiteral("SecureStore")) ? 1 : 0;
    }
    return n;
}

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

    QTemporaryDir home_;

private slots:
    void initTestCase()
    {
        // Nothing to reach: no session bus, no display to start one from.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        // Anything written "in the clear" would land under here.
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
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
        QDirIterator it(home_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(kSecret.toUtf8()), qPrintable(file.fileName()));
        }
    }

    // A keyring that never answers: each job waits its time limit, then the store is memory-only
    // (one warning line) and what was waiting completes from memory, in the order it was asked.
    void silentKeyringTimesOut_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("read") << "read";
        QTest::newRow("write") << "write";
        QTest::newRow("remove") << "remove";
    }
    void silentKeyringTimesOut()
    {
        QFETCH(QString, first);
        ManualTimers timers;
        DebugLogCapture log;
        auto backend = std::make_unique<HeldKeyring>();
        const auto jobs = backend->jobs;
        KeychainSecureStore store(QStringLiteral("vorlo.test.silent"), std::move(backend), 3000);

        QFuture<void> started;
        if (first == QLatin1String("read"))
            started = store.read(QStringLiteral("token")).then([](const std::optional<QString> &) {});
        else if (first == QLatin1String("write"))
            started = store.write(QStringLiteral("token"), kSecret);
        else
            started = store.remove(QStringLiteral("token"));
        const QFuture<void> written = store.write(QStringLiteral("other"), kSecret);
        const QFuture<std::optional<QString>> readBack = store.read(QStringLiteral("other"));
        timers.advance(2999);
        QVERIFY(!started.isFinished());
        QVERIFY(!readBack.isFinished());
        QVERIFY(store.isPersistent());

        timers.advance(1);
        QVERIFY(waitForFinished(started));
        QVERIFY(written.isFinished());
        QCOMPARE(resultOf(readBack), std::optional<QString>(kSecret));
        QVERIFY(!store.isPersistent());
        const auto asked = qsizetype(jobs->size());
        QCOMPARE(asked, 3);

        // Late answers of the timed-out jobs change nothing.
        for (auto &job : *jobs)
            job.done(KeyringBackend::Answer{KeyringBackend::Outcome::Done, QStringLiteral("late"), {}});
        QCOMPARE(resultOf(store.read(QStringLiteral("other"))), std::optional<QString>(kSecret));
        QCOMPARE(resultOf(store.read(QStringLiteral("token"))),
                 first == QLatin1String("write") ? std::optional<QString>(kSecret) : std::optional<QString>());
        QCOMPARE(jobs->size(), asked); // memory-only now: the keyring is not asked again
        QCOMPARE(warningsIn(log.lines()), 1);
    }

    // A keyring that answers in time is used as it is; its time limits passing later do nothing.
    void answeringKeyringIsUsed()
    {
        ManualTimers timers;
        DebugLogCapture log;
        auto backend = std::make_unique<HeldKeyring>();
        const auto jobs = backend->jobs;
        KeychainSecureStore store(QStringLiteral("vorlo.test.answering"), std::move(backend), 3000);
        const auto found = store.read(QStringLiteral("token"));
        const auto missing = store.read(QStringLiteral("absent"));
        timers.advance(2000);
        (*jobs)[0].done({KeyringBackend::Outcome::Done, kSecret, {}});
        (*jobs)[1].done({KeyringBackend::Outcome::NotFound, {}, {}});
        (*jobs)[0].done(
            {KeyringBackend::Outcome::Unreachable, {}, QStringLiteral("twice")}); // a second answer is dropped
        QCOMPARE(resultOf(found), std::optional<QString>(kSecret));
        QCOMPARE(resultOf(missing), std::optional<QString>());
        timers.advance(5000);
        QVERIFY(store.isPersistent());
        QCOMPARE(warningsIn(log.lines()), 0);
    }

    // The keyring refusing a later job first: every waiting job completes from memory in the order
    // it was asked, so the read still sees the write before it.
    void refusalCompletesJobsInOrder()
    {
        ManualTimers timers;
        DebugLogCapture log;
        auto backend = std::make_unique<HeldKeyring>();
        const auto jobs = backend->jobs;
        KeychainSecureStore store(QStringLiteral("vorlo.test.refused"), std::move(backend), 3000);
        const QFuture<void> written = store.write(QStringLiteral("token"), kSecret);
        const QFuture<std::optional<QString>> readBack = store.read(QStringLiteral("token"));
        QCOMPARE(jobs->size(), size_t(2));
        (*jobs)[1].done({KeyringBackend::Outcome::Unreachable, {}, QStringLiteral("access refused")});
        finish(written);
        QCOMPARE(resultOf(readBack), std::optional<QString>(kSecret));
        QVERIFY(!store.isPersistent());
        QCOMPARE(warningsIn(log.lines()), 1);
        QVERIFY(log.contains(QStringLiteral("access refused")));
    }

    // An answer that arrives after the store is gone touches nothing (ASan watches this one).
    void answerAfterTheStoreIsGone()
    {
        ManualTimers timers;
        auto backend = std::make_unique<HeldKeyring>();
        const auto jobs = backend->jobs;
        QFuture<std::optional<QString>> pending;
        {
            KeychainSecureStore store(QStringLiteral("vorlo.test.gone"), std::move(backend), 3000);
            pending = store.read(QStringLiteral("token"));
        }
        timers.advance(5000);
        QCOMPARE(jobs->size(), size_t(1));
        (*jobs)[0].done({KeyringBackend::Outcome::Done, kSecret, {}});
        QVERIFY(pending.isFinished());
        QVERIFY(pending.isCanceled());
    }

    // The keyring module loads on a worker thread at the first job; jobs asked meanwhile wait for
    // it and complete in order. With no bus they end in memory either way; the warning says why.
    void jobsWaitForTheModule_data()
    {
        QTest::addColumn<bool>("moduleThere");
        QTest::addColumn<QString>("why");
        QTest::newRow("module there, no bus") << true << "";
        QTest::newRow("module missing") << false << "the keyring module is missing: cannot load";
    }
    void jobsWaitForTheModule()
    {
        QFETCH(bool, moduleThere);
        QFETCH(QString, why);
        QTemporaryDir empty;
        if (!moduleThere)
            qputenv("VORLO_MODULE_DIR", QFile::encodeName(empty.path()));
        DebugLogCapture log;
        LazyModule module("keyring", kKeyringModuleAbi);
        {
            KeychainSecureStore store(QStringLiteral("vorlo.test.module"), moduleKeyringBackend(module));
            const QFuture<void> written = store.write(QStringLiteral("token"), kSecret);
            const QFuture<std::optional<QString>> readBack = store.read(QStringLiteral("token"));
            const QFuture<void> removed = store.remove(QStringLiteral("token"));
            const QFuture<std::optional<QString>> gone = store.read(QStringLiteral("token"));
            finish(written);
            QCOMPARE(resultOf(readBack), std::optional<QString>(kSecret));
            finish(removed);
            QCOMPARE(resultOf(gone), std::optional<QString>());
            QVERIFY(!store.isPersistent());
        }
        qunsetenv("VORLO_MODULE_DIR");
        QCOMPARE(module.isLoaded(), moduleThere);
        QCOMPARE(warningsIn(log.lines()), 1);
        if (!why.isEmpty()) {
            QVERIFY2(log.contains(why), qPrintable(log.lines().join(u'\n')));
            QVERIFY(log.contains(QStringLiteral("libvorlo_keyring.so")));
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
