// The preferences store over SQLite: typed values across reopen, type errors, write order,
// reload and transactions across connections and processes, and a writer killed mid-write.
//
// Child processes are this binary started again with "--child-..." as first argument; main()
// runs the child routine instead of the test suite then.

#include "platform/base/debug_log.h"
#include "platform/base/preferences_store.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

using vorlo::platform::DebugLogCapture;
using vorlo::platform::PreferencesStore;
using vorlo::platform::TypeError;
using Type = PreferencesStore::Type;

namespace {

// ---- child routines ---------------------------------------------------------------------

// Raises "counter" by one inside transact() for every "step" line on stdin, answering "ok"
// (or "failed"), until stdin ends. The parent steps every child at once, so that their
// transactions meet in every round.
int childTransact(const QString &path)
{
    auto store = PreferencesStore::open(path);
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line) && line == "step") {
        const bool ok = store->transact([](const PreferencesStore::Values &current) {
            auto it = current.find(QStringLiteral("counter"));
            const qint64 n = it == current.end() ? 0 : it->second.toLongLong();
            return PreferencesStore::Values{{QStringLiteral("counter"), QVariant::fromValue<qint64>(n + 1)}};
        });
        std::cout << (ok ? "ok" : "failed") << std::endl;
    }
    return 0;
}

constexpr int kKillKeys = 6;
constexpr int kFillerLength = 300000;
constexpr int kListLength = 2000;

QString bigValue(int generation)
{
    return QStringLiteral("g%1:").arg(generation) + QString(kFillerLength, QChar(u'a' + generation % 26));
}

QStringList bigList(int generation)
{
    return QStringList(kListLength, QStringLiteral("entry of generation %1").arg(generation));
}

void writeGeneration(PreferencesStore &store, int generation)
{
    for (int k = 0; k < kKillKeys; ++k)
        store.setString(QStringLiteral("big%1").arg(k), bigValue(generation));
    store.setStringList(QStringLiteral("list"), bigList(generation));
    // A text made on the writer thread, like the stored task list.
    store.setStringMadeLater(QStringLiteral("made"), [generation] { return bigValue(generation).toUtf8(); });
    store.setInt(QStringLiteral("generation"), generation);
}

// Writes generation after generation of large values until it is killed; reports each
// generation once it is on disk.
int childWriter(const QString &path)
{
    auto store = PreferencesStore::open(path);
    for (int generation = 1;; ++generation) {
        writeGeneration(*store, generation);
        store->waitForWrites();
        std::cout << "gen " << generation << std::endl;
    }
}

// Writes groups of three keys (two plain, one made later) that always hold the same
// generation, one group after another, reporting each once it is on disk, until killed.
int childGroups(const QString &path)
{
    auto store = PreferencesStore::open(path);
    for (int gen = 1;; ++gen) {
        const QString g = QString::number(gen);
        {
            PreferencesStore::WriteGroup group(*store);
            store->setString(QStringLiteral("a"), g);
            store->setInt(QStringLiteral("b"), gen);
            store->setStringMadeLater(QStringLiteral("c"),
                                      [g] { return (g + QStringLiteral(":") + QString(100000, 'c')).toUtf8(); });
        }
        if (gen % 50 == 0) {
            store->waitForWrites();
            std::cout << "gen " << gen << std::endl;
        }
    }
}

// Writes a generation to two stores and ends at once, without destroying them or running exit
// handlers, as the desktop host ends.
int childEndsAfterWrites(const QString &first, const QString &second)
{
    auto a = PreferencesStore::open(first);
    auto b = PreferencesStore::open(second);
    writeGeneration(*a, 1);
    writeGeneration(*b, 1);
    PreferencesStore::waitForWritesOfAll();
    std::_Exit(0);
}

int runChild(const QStringList &args)
{
    const QString role = args.value(1);
    if (role == QLatin1String("--child-ends"))
        return childEndsAfterWrites(args.value(2), args.value(3));
    if (role == QLatin1String("--child-groups"))
        return childGroups(args.value(2));
    if (role == QLatin1String("--child-transact"))
        return childTransact(args.value(2));
    if (role == QLatin1String("--child-writer"))
        return childWriter(args.value(2));
    return 64;
}

// ---- helpers --------------------------------------------------------------------------------

void setTyped(PreferencesStore &store, const QString &key, Type type, const QVariant &v)
{
    switch (type) {
    case Type::String:
        store.setString(key, v.toString());
        break;
    case Type::Int:
        store.setInt(key, v.toLongLong());
        break;
    case Type::Double:
        store.setDouble(key, v.toDouble());
        break;
    case Type::Bool:
        store.setBool(key, v.toBool());
        break;
    case Type::StringList:
        store.setStringList(key, v.toStringList());
        break;
    }
}

QVariant getTyped(const PreferencesStore &store, const QString &key, Type type)
{
    switch (type) {
    case Type::String:
        return store.getString(key).value();
    case Type::Int:
        return QVariant::fromValue<qint64>(store.getInt(key).value());
    case Type::Double:
        return store.getDouble(key).value();
    case Type::Bool:
        return store.getBool(key).value();
    case Type::StringList:
        return store.getStringList(key).value();
    }
    return {};
}

// Runs SQL on the file with a connection of its own, as another program would.
void rawExec(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    const QString message = QString::fromUtf8(err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

qint64 rawCount(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM prefs", -1, &st, nullptr);
    qint64 n = -1;
    if (sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// Reads child output until a line starts with prefix; false when the child ends first.
bool waitForLine(QProcess &p, const QByteArray &prefix, QByteArray *line = nullptr)
{
    for (;;) {
        while (p.canReadLine()) {
            const QByteArray l = p.readLine().trimmed();
            if (l.startsWith(prefix)) {
                if (line)
                    *line = l;
                return true;
            }
        }
        if (!p.waitForReadyRead(60000))
            return false;
    }
}

} // namespace

class PreferencesStoreTest : public QObject {
    Q_OBJECT

private slots:
    // A derived value is written with its text, and whatever writes the text without it drops
    // it: this store's own writes at once, and any writer of the file through its trigger; the
    // file then holds the text as written and no derived value (an old one read beside the new
    // text would be wrong). Untouched, it is there after a reopen, long or short.
    void derivedValueGoesWithItsText_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("text"); // what the key holds after it
        QTest::newRow("nothing else") << "" << true << "list";
        QTest::newRow("long ones, nothing else") << "long" << true << "list";
        QTest::newRow("a plain write") << "setString" << false << "plain";
        QTest::newRow("made later without it") << "madeLater" << false << "plain";
        QTest::newRow("removed") << "remove" << false << "";
        QTest::newRow("in a transaction") << "transact" << false << "plain";
        QTest::newRow("in a write group") << "group" << false << "plain";
        QTest::newRow("another key written") << "other" << true << "list";
        QTest::newRow("another program") << "sqlite" << false << "plain";
    }
    void derivedValueGoesWithItsText()
    {
        QFETCH(QString, write);
        QFETCH(bool, kept);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
        const QString derived = PreferencesStore::derivedKey("list");
        const QByteArray part = write == "long" ? QByteArray(100000, 'p') : QByteArray("part");
        const QByteArray list = write == "long" ? QByteArray(200000, 'l') : QByteArray("list");
        {
            auto store = PreferencesStore::open(path);
            store->setStringMadeLater(
                "list", [list] { return QByteArray(list); }, [part] { return QByteArray(part); });
            QCOMPARE(store->getUtf8(derived), std::optional<QByteArray>(part));
            if (write != "madeLater") // on disk first, but for one write that replaces it in the queue
                store->waitForWrites();
            if (write == "setString")
                store->setString("list", "plain");
            else if (write == "madeLater")
                store->setStringMadeLater("list", [] { return QByteArray("plain"); });
            else if (write == "remove")
                store->remove("list");
            else if (write == "transact")
                QVERIFY(store->transact([](const PreferencesStore::Values &) {
                    return PreferencesStore::Values{{QStringLiteral("list"), QStringLiteral("plain")}};
                }));
            else if (write == "group") {
                PreferencesStore::WriteGroup group(*store);
                store->setString("list", "plain");
                store->setString("beside", "x");
            } else if (write == "other")
                store->setString("list2", "x");
            if (write != "sqlite")
                QCOMPARE(store->contains(derived), kept);
            store->waitForWrites();
        }
        if (write == "sqlite") {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "UPDATE prefs SET value = 'plain' WHERE key = 'list'", nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        auto reopened = PreferencesStore::open(path);
        QCOMPARE(reopened->contains(derived), kept);
        if (kept)
            QCOMPARE(reopened->getUtf8(derived), std::optional<QByteArray>(part));
        const QByteArray expected = text == "list" ? list : text.toUtf8();
        QCOMPARE(reopened->getUtf8("list").value_or(QByteArray()), expected);
    }

    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void roundTripAcrossReopen_data();
    void roundTripAcrossReopen();
    void absentKeyReadsAsNone();
    void typeErrors_data();
    void typeErrors();
    void intReadsAsDouble();
    void lastWriteWinsAfterReopen();
    void removeAcrossReopen();
    void writeFutureFinishesWhenOnDisk();
    void failedWriteIsReported();
    void reloadSeesAnotherConnection();
    void transactReadsFileAndAppliesChanges();
    void transactThrowingWritesNothing();
    void transactUnderTwoProcesses();
    void killedWriterLeavesCompleteValues();
    void processEndingAfterItsWritesKeepsThem();
    void writeGroupIsWholeAfterAKill();
    void madeLaterTextsKeepTheirOrder();
    void supersededWritesMerge();
    void textWrittenAgainWhileMadeIsHandedOver();
    void readNeverWaitsBehindTheWriter();
    void unreadableFileThrows_data();
    void unreadableFileThrows();
    void unreadableRowsAreSkippedAndKept();
    void utf8ReadsAsGetStringDoes();
    void longTextsReadFromTheFile();
    void longTextsAreReadAlone_data();
    void longTextsAreReadAlone();
    void defaultAndGroupFolders();
    void firstStartCreatesTheFileOnTheWriter();
    void changeCountFollowsChangesOfTheKey_data();
    void changeCountFollowsChangesOfTheKey();

private:
    QString file() const { return dir_->filePath(QStringLiteral("preferences.sqlite")); }
    std::unique_ptr<QTemporaryDir> dir_; // a fresh folder for every test function and row
};

void PreferencesStoreTest::roundTripAcrossReopen_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("empty string") << Type::String << QVariant(QString());
    QTest::newRow("text with quotes and newlines") << Type::String << QVariant(QStringLiteral("a \"b\"\n'c'\t\\"));
    QTest::newRow("chinese and emoji") << Type::String << QVariant(QStringLiteral("任务 完成 ✅ 😀"));
    QTest::newRow("json text") << Type::String << QVariant(QStringLiteral(R"([{"id":"1","title":"x"}])"));
    // Long enough to be left in the file at open and read from it when asked for.
    QTest::newRow("long text") << Type::String << QVariant(QStringLiteral("任务 ✅ step; ").repeated(20000));
    QTest::newRow("int zero") << Type::Int << QVariant::fromValue<qint64>(0);
    QTest::newRow("int max") << Type::Int << QVariant::fromValue<qint64>(std::numeric_limits<qint64>::max());
    QTest::newRow("int min") << Type::Int << QVariant::fromValue<qint64>(std::numeric_limits<qint64>::min());
    QTest::newRow("double integral") << Type::Double << QVariant(30.0);
    QTest::newRow("double fraction") << Type::Double << QVariant(-0.35);
    QTest::newRow("double huge") << Type::Double << QVariant(1e300);
    QTest::newRow("bool true") << Type::Bool << QVariant(true);
    QTest::newRow("bool false") << Type::Bool << QVariant(false);
    QTest::newRow("empty list") << Type::StringList << QVariant(QStringList());
    QTest::newRow("list") << Type::StringList
                          << QVariant(QStringList{QStringLiteral("a"), QString(), QStringLiteral("b,c"),
                                                  QStringLiteral("[\"q\"]"), QStringLiteral("中文")});
}

void PreferencesStoreTest::roundTripAcrossReopen()
{
    QFETCH(Type, type);
    QFETCH(QVariant, value);
    {
        auto store = PreferencesStore::open(file());
        setTyped(*store, QStringLiteral("k"), type, value);
        // Memory changes at once, before anything is on disk.
        QCOMPARE(getTyped(*store, QStringLiteral("k"), type), value);
        // No explicit wait: the destructor waits for the write.
    }
    auto store = PreferencesStore::open(file());
    QCOMPARE(store->typeOf(QStringLiteral("k")), std::optional<Type>(type));
    QCOMPARE(getTyped(*store, QStringLiteral("k"), type), value);
    QCOMPARE(store->keys(), QStringList{QStringLiteral("k")});
}

void PreferencesStoreTest::absentKeyReadsAsNone()
{
    auto store = PreferencesStore::open(file());
    QVERIFY(!store->contains(QStringLiteral("nope")));
    QVERIFY(!store->typeOf(QStringLiteral("nope")));
    QVERIFY(!store->getString(QStringLiteral("nope")));
    QVERIFY(!store->getInt(QStringLiteral("nope")));
    QVERIFY(!store->getDouble(QStringLiteral("nope")));
    QVERIFY(!store->getBool(QStringLiteral("nope")));
    QVERIFY(!store->getStringList(QStringLiteral("nope")));
}

void PreferencesStoreTest::typeErrors_data()
{
    QTest::addColumn<Type>("stored");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<Type>("readAs");
    QTest::newRow("int as string") << Type::Int << QVariant::fromValue<qint64>(3) << Type::String;
    QTest::newRow("int as bool") << Type::Int << QVariant::fromValue<qint64>(1) << Type::Bool;
    QTest::newRow("string as int") << Type::String << QVariant(QStringLiteral("3")) << Type::Int;
    QTest::newRow("string as list") << Type::String << QVariant(QStringLiteral("[]")) << Type::StringList;
    QTest::newRow("double as int") << Type::Double << QVariant(2.0) << Type::Int;
    QTest::newRow("bool as int") << Type::Bool << QVariant(true) << Type::Int;
    QTest::newRow("bool as double") << Type::Bool << QVariant(true) << Type::Double;
    QTest::newRow("list as string") << Type::StringList << QVariant(QStringList{QStringLiteral("a")}) << Type::String;
}

void PreferencesStoreTest::typeErrors()
{
    QFETCH(Type, stored);
    QFETCH(QVariant, value);
    QFETCH(Type, readAs);
    {
        auto store = PreferencesStore::open(file());
        setTyped(*store, QStringLiteral("k"), stored, value);
        QVERIFY_THROWS_EXCEPTION(TypeError, getTyped(*store, QStringLiteral("k"), readAs));
    }
    // The same after reopen, and the stored value is untouched by the failed read.
    auto store = PreferencesStore::open(file());
    QVERIFY_THROWS_EXCEPTION(TypeError, getTyped(*store, QStringLiteral("k"), readAs));
    QCOMPARE(getTyped(*store, QStringLiteral("k"), stored), value);
    QCOMPARE(store->typeOf(QStringLiteral("k")), std::optional<Type>(stored));
}

void PreferencesStoreTest::intReadsAsDouble()
{
    {
        auto store = PreferencesStore::open(file());
        store->setInt(QStringLiteral("i"), 30);
        store->setDouble(QStringLiteral("d"), 30.0);
    }
    auto store = PreferencesStore::open(file());
    QCOMPARE(store->getDouble(QStringLiteral("i")), std::optional<double>(30.0));
    // 30 and 30.0 stay apart: the double is not readable as an int.
    QCOMPARE(store->typeOf(QStringLiteral("i")), std::optional<Type>(Type::Int));
    QCOMPARE(store->typeOf(QStringLiteral("d")), std::optional<Type>(Type::Double));
    QVERIFY_THROWS_EXCEPTION(TypeError, store->getInt(QStringLiteral("d")));
}

void PreferencesStoreTest::lastWriteWinsAfterReopen()
{
    {
        auto store = PreferencesStore::open(file());
        for (int i = 0; i < 300; ++i)
            store->setInt(QStringLiteral("n"), i);
        // A key may change its type; the last write decides.
        store->setString(QStringLiteral("t"), QStringLiteral("text"));
        store->setDouble(QStringLiteral("t"), 1.5);
        store->setBool(QStringLiteral("t"), true);
        QCOMPARE(store->getInt(QStringLiteral("n")), std::optional<qint64>(299));
    }
    auto store = PreferencesStore::open(file());
    QCOMPARE(store->getInt(QStringLiteral("n")), std::optional<qint64>(299));
    QCOMPARE(store->getBool(QStringLiteral("t")), std::optional<bool>(true));
}

void PreferencesStoreTest::removeAcrossReopen()
{
    {
        auto store = PreferencesStore::open(file());
        store->setString(QStringLiteral("gone"), QStringLiteral("x"));
        store->setString(QStringLiteral("back"), QStringLiteral("old"));
        store->setString(QStringLiteral("kept"), QStringLiteral("y"));
        store->remove(QStringLiteral("gone"));
        store->remove(QStringLiteral("back"));
        store->setString(QStringLiteral("back"), QStringLiteral("new"));
        store->remove(QStringLiteral("never-set"));
        QVERIFY(!store->contains(QStringLiteral("gone")));
    }
    auto store = PreferencesStore::open(file());
    QVERIFY(!store->contains(QStringLiteral("gone")));
    QCOMPARE(store->getString(QStringLiteral("back")), std::optional<QString>(QStringLiteral("new")));
    QCOMPARE(store->getString(QStringLiteral("kept")), std::optional<QString>(QStringLiteral("y")));
    QCOMPARE(store->keys(), (QStringList{QStringLiteral("back"), QStringLiteral("kept")}));
}

void PreferencesStoreTest::writeFutureFinishesWhenOnDisk()
{
    auto store = PreferencesStore::open(file());
    for (int i = 0; i < 50; ++i)
        store->setInt(QStringLiteral("k%1").arg(i), i);
    QFuture<void> last = store->setString(QStringLiteral("last"), QStringLiteral("v"));
    last.waitForFinished();
    QVERIFY(!last.isCanceled());
    // Another connection sees it without this store being closed.
    auto other = PreferencesStore::open(file());
    QCOMPARE(other->getString(QStringLiteral("last")), std::optional<QString>(QStringLiteral("v")));
    QCOMPARE(other->getInt(QStringLiteral("k49")), std::optional<qint64>(49));

    store->setInt(QStringLiteral("after"), 1);
    QFuture<void> flushed = store->flush();
    flushed.waitForFinished();
    other->reload();
    QCOMPARE(other->getInt(QStringLiteral("after")), std::optional<qint64>(1));
}

void PreferencesStoreTest::failedWriteIsReported()
{
    auto store = PreferencesStore::open(file());
    store->setString(QStringLiteral("a"), QStringLiteral("1"));
    store->waitForWrites();
    // Another program breaks the file's table under us: the write cannot succeed.
    rawExec(file(), "DROP TABLE prefs");
    DebugLogCapture log;
    QFuture<void> f = store->setString(QStringLiteral("b"), QStringLiteral("2"));
    store->waitForWrites();
    QVERIFY(f.isFinished());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.waitForFinished());
    QVERIFY(log.contains(QStringLiteral("write of \"b\"")));
    // The value itself never reaches the log.
    QVERIFY(!log.contains(QStringLiteral("\"2\"")));
    // Later writes are still attempted, in order.
    rawExec(file(), "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)");
    QFuture<void> g = store->setString(QStringLiteral("c"), QStringLiteral("3"));
    g.waitForFinished();
    QCOMPARE(rawCount(file()), 1);
}

void PreferencesStoreTest::reloadSeesAnotherConnection()
{
    auto a = PreferencesStore::open(file());
    a->setString(QStringLiteral("mine"), QStringLiteral("a"));
    a->setString(QStringLiteral("shared"), QStringLiteral("old"));
    a->waitForWrites();

    auto b = PreferencesStore::open(file());
    b->setString(QStringLiteral("shared"), QStringLiteral("new"));
    b->setInt(QStringLiteral("theirs"), 7);
    b->remove(QStringLiteral("mine"));
    b->waitForWrites();

    // Until reload, a keeps the copy it loaded.
    QCOMPARE(a->getString(QStringLiteral("shared")), std::optional<QString>(QStringLiteral("old")));
    QVERIFY(!a->contains(QStringLiteral("theirs")));

    // reload waits for a's own pending write first, so it is not lost from memory.
    a->setBool(QStringLiteral("pending"), true);
    a->reload();
    QCOMPARE(a->getString(QStringLiteral("shared")), std::optional<QString>(QStringLiteral("new")));
    QCOMPARE(a->getInt(QStringLiteral("theirs")), std::optional<qint64>(7));
    QVERIFY(!a->contains(QStringLiteral("mine")));
    QCOMPARE(a->getBool(QStringLiteral("pending")), std::optional<bool>(true));
}

void PreferencesStoreTest::transactReadsFileAndAppliesChanges()
{
    auto a = PreferencesStore::open(file());
    a->setInt(QStringLiteral("counter"), 1);
    a->setString(QStringLiteral("action"), QStringLiteral("complete"));
    a->waitForWrites();
    auto b = PreferencesStore::open(file());
    b->setInt(QStringLiteral("counter"), 5); // a has not reloaded: only the file knows
    b->waitForWrites();

    PreferencesStore::Values seen;
    const bool ok = a->transact([&](const PreferencesStore::Values &current) {
        seen = current;
        return PreferencesStore::Values{
            {QStringLiteral("counter"),
             QVariant::fromValue<qint64>(current.at(QStringLiteral("counter")).toLongLong() + 1)},
            {QStringLiteral("action"), QVariant()},
            {QStringLiteral("ratio"), QVariant(0.5)},
            {QStringLiteral("tags"), QVariant(QStringList{QStringLiteral("x")})},
            {QStringLiteral("flag"), QVariant(true)},
            {QStringLiteral("title"), QVariant(QStringLiteral("t"))},
        };
    });
    QVERIFY(ok);
    QCOMPARE(seen.at(QStringLiteral("counter")).toLongLong(), 5);
    QCOMPARE(seen.at(QStringLiteral("action")).toString(), QStringLiteral("complete"));
    // Memory follows at once.
    QCOMPARE(a->getInt(QStringLiteral("counter")), std::optional<qint64>(6));
    QVERIFY(!a->contains(QStringLiteral("action")));

    auto c = PreferencesStore::open(file());
    QCOMPARE(c->getInt(QStringLiteral("counter")), std::optional<qint64>(6));
    QVERIFY(!c->contains(QStringLiteral("action")));
    QCOMPARE(c->getDouble(QStringLiteral("ratio")), std::optional<double>(0.5));
    QCOMPARE(c->getStringList(QStringLiteral("tags")), std::optional<QStringList>(QStringList{QStringLiteral("x")}));
    QCOMPARE(c->getBool(QStringLiteral("flag")), std::optional<bool>(true));
    QCOMPARE(c->getString(QStringLiteral("title")), std::optional<QString>(QStringLiteral("t")));
}

void PreferencesStoreTest::transactThrowingWritesNothing()
{
    auto store = PreferencesStore::open(file());
    store->setInt(QStringLiteral("counter"), 1);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             store->transact([](const PreferencesStore::Values &) -> PreferencesStore::Values {
                                 throw std::runtime_error("changed my mind");
                             }));
    // A value the store cannot hold is refused as a whole, the good change with it.
    QVERIFY_THROWS_EXCEPTION(TypeError, store->transact([](const PreferencesStore::Values &) {
        return PreferencesStore::Values{{QStringLiteral("counter"), QVariant(2)},
                                        {QStringLiteral("when"), QVariant(QDate(2024, 1, 2))}};
    }));
    QCOMPARE(store->getInt(QStringLiteral("counter")), std::optional<qint64>(1));
    // The file is not left locked: another transaction goes through.
    QVERIFY(store->transact([](const PreferencesStore::Values &) {
        return PreferencesStore::Values{{QStringLiteral("counter"), QVariant(3)}};
    }));
    auto other = PreferencesStore::open(file());
    QCOMPARE(other->getInt(QStringLiteral("counter")), std::optional<qint64>(3));
    QVERIFY(!other->contains(QStringLiteral("when")));
}

void PreferencesStoreTest::transactUnderTwoProcesses()
{
    constexpr int kChildren = 2;
    constexpr int kRounds = 200;
    PreferencesStore::open(file())->setInt(QStringLiteral("counter"), 0);

    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < kChildren; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-transact"), file()});
        QVERIFY(p->waitForStarted());
        children.push_back(std::move(p));
    }
    for (auto &p : children)
        QVERIFY(waitForLine(*p, "ready"));
    for (int round = 0; round < kRounds; ++round) {
        // Both requests reach the children before either answer is awaited.
        for (auto &p : children) {
            p->write("step\n");
            QVERIFY(p->waitForBytesWritten());
        }
        for (auto &p : children) {
            QByteArray answer;
            QVERIFY(waitForLine(*p, "", &answer));
            QCOMPARE(answer, QByteArray("ok"));
        }
    }
    for (auto &p : children) {
        p->closeWriteChannel();
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    // Not one increment lost.
    auto store = PreferencesStore::open(file());
    QCOMPARE(store->getInt(QStringLiteral("counter")), std::optional<qint64>(kChildren * kRounds));
}

// A write group reaches the file whole or not at all: a child writing groups is killed, and
// every key holds the same generation. Inside a group, reads see the writes at once and their
// futures end together, once the group is on disk.
void PreferencesStoreTest::writeGroupIsWholeAfterAKill()
{
    {
        auto store = PreferencesStore::open(file());
        std::vector<QFuture<void>> written;
        {
            PreferencesStore::WriteGroup group(*store);
            written.push_back(store->setString(QStringLiteral("a"), QStringLiteral("0")));
            {
                PreferencesStore::WriteGroup inner(*store); // groups nest: the outer one writes
                written.push_back(store->setInt(QStringLiteral("b"), 0));
            }
            written.push_back(store->setString(QStringLiteral("a"), QStringLiteral("0"))); // the same key again
            QCOMPARE(store->getInt(QStringLiteral("b")), std::optional<qint64>(0));
            auto other = PreferencesStore::open(file());
            QVERIFY(!other->contains(QStringLiteral("b"))); // nothing on disk while it is open
        }
        for (auto &f : written)
            f.waitForFinished();
        auto other = PreferencesStore::open(file());
        QCOMPARE(other->getString(QStringLiteral("a")), std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(other->getInt(QStringLiteral("b")), std::optional<qint64>(0));
    }
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-groups"), file()});
        QVERIFY(child.waitForStarted());
        QVERIFY(waitForLine(child, "gen " + QByteArray::number(50 * (round + 1))));
        child.kill(); // SIGKILL, with groups being written
        QVERIFY(child.waitForFinished());
        auto store = PreferencesStore::open(file());
        const QString a = store->getString(QStringLiteral("a")).value_or(QString());
        QCOMPARE(QString::number(store->getInt(QStringLiteral("b")).value_or(-1)), a);
        QCOMPARE(store->getString(QStringLiteral("c")).value_or(QString()).section(QLatin1Char(':'), 0, 0), a);
        QVERIFY(a.toInt() >= 50 * (round + 1));
    }
}

void PreferencesStoreTest::processEndingAfterItsWritesKeepsThem()
{
    const QString second = dir_->filePath(QStringLiteral("second.sqlite"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-ends"), file(), second});
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    for (const QString &path : {file(), second}) {
        auto store = PreferencesStore::open(path);
        QCOMPARE(store->getInt(QStringLiteral("generation")), std::optional<qint64>(1));
        QCOMPARE(store->getString(QStringLiteral("made")), std::optional<QString>(bigValue(1)));
        QCOMPARE(store->getStringList(QStringLiteral("list")), std::optional<QStringList>(bigList(1)));
    }
}

void PreferencesStoreTest::killedWriterLeavesCompleteValues()
{
    {
        auto store = PreferencesStore::open(file());
        writeGeneration(*store, 0);
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-writer"), file()});
    QVERIFY(child.waitForStarted());
    constexpr int kReported = 3;
    QVERIFY(waitForLine(child, "gen " + QByteArray::number(kReported)));
    child.kill(); // SIGKILL, while the next generation is being written
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    auto store = PreferencesStore::open(file());
    // Every key holds one complete value of some generation, at least the last one reported.
    QCOMPARE(store->keys().size(), kKillKeys + 3);
    QVERIFY(store->getInt(QStringLiteral("generation")).value_or(-1) >= kReported);
    QStringList bigKeys;
    for (int k = 0; k < kKillKeys; ++k)
        bigKeys << QStringLiteral("big%1").arg(k);
    bigKeys << QStringLiteral("made");
    for (const QString &key : bigKeys) {
        const QString v = store->getString(key).value_or(QString());
        const int colon = int(v.indexOf(QLatin1Char(':')));
        QVERIFY(colon > 1);
        const int g = v.mid(1, colon - 1).toInt();
        QVERIFY2(g >= kReported, qPrintable(QStringLiteral("%1 holds generation %2").arg(key).arg(g)));
        QVERIFY(v == bigValue(g));
    }
    const QStringList list = store->getStringList(QStringLiteral("list")).value_or(QStringList());
    QCOMPARE(list.size(), kListLength);
    const int listGeneration = list.first().section(QLatin1Char(' '), -1).toInt();
    QVERIFY(listGeneration >= kReported);
    QVERIFY(list == bigList(listGeneration));

    // And the store takes writes again.
    store->setInt(QStringLiteral("generation"), -1);
    store->waitForWrites();
    QCOMPARE(PreferencesStore::open(file())->getInt(QStringLiteral("generation")), std::optional<qint64>(-1));
}

void PreferencesStoreTest::madeLaterTextsKeepTheirOrder()
{
    const QString key = QStringLiteral("tasks");
    {
        auto store = PreferencesStore::open(file());
        store->setString(key, QStringLiteral("a"));
        std::atomic<bool> made{false};
        store->setStringMadeLater(key, [&made] {
            QThread::msleep(50); // a long list being turned into text
            made = true;
            return QByteArray("b");
        });
        // The key holds the new text at once; reading it waits until it is made.
        QVERIFY(store->contains(key));
        QCOMPARE(store->getString(key), std::optional(QStringLiteral("b")));
        QVERIFY(made);
        // A plain write after it wins, and so does a made one after a plain one.
        store->setString(key, QStringLiteral("c"));
        store->setString(QStringLiteral("other"), QStringLiteral("x"));
        QFuture<void> last = store->setStringMadeLater(QStringLiteral("other"), [] { return QByteArray("写 y"); });
        last.waitForFinished();
        QVERIFY(!last.isCanceled());
    }
    {
        auto store = PreferencesStore::open(file());
        QCOMPARE(store->getString(key), std::optional(QStringLiteral("c")));
        QCOMPARE(store->getString(QStringLiteral("other")), std::optional(QStringLiteral("写 y")));
        // A text that cannot be made writes nothing and reports it; the store goes on.
        DebugLogCapture log;
        QFuture<void> failed = store->setStringMadeLater(
            key, []() -> QByteArray { throw std::runtime_error("out of memory"); });
        QVERIFY_THROWS_EXCEPTION(std::exception, failed.waitForFinished());
        QCOMPARE(store->getString(key), std::optional(QString()));
        store->setString(QStringLiteral("after"), QStringLiteral("z"));
        store->waitForWrites();
    }
    auto store = PreferencesStore::open(file());
    QCOMPARE(store->getString(key), std::optional(QStringLiteral("c")));
    QCOMPARE(store->getString(QStringLiteral("after")), std::optional(QStringLiteral("z")));
}

namespace {

// Keeps the writer thread busy with one write until released (or 10 s have passed, so a
// broken store fails the test instead of hanging it).
struct WriterGate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> passed{false};
    QFuture<void> block(PreferencesStore &store)
    {
        return store.setStringMadeLater(QStringLiteral("gate"), [this] {
            std::unique_lock lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(10), [this] { return open; });
            passed = true;
            return QByteArray("gate");
        });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

} // namespace

// Writes of one key still waiting for the writer merge into the newest: it alone is made and
// written, every future completes with it, the other keys' writes keep their order, and a
// flush mark in between keeps both sides of it.
void PreferencesStoreTest::supersededWritesMerge()
{
    auto store = PreferencesStore::open(file());
    WriterGate gate;
    gate.block(*store);
    std::atomic<int> made{0};
    QList<QFuture<void>> futures;
    for (int i = 0; i < 50; ++i) {
        futures << store->setStringMadeLater(QStringLiteral("tasks"), [&made, i] {
            ++made;
            return QByteArray::number(i);
        });
        if (i == 10)
            futures << store->setInt(QStringLiteral("between"), 1);
    }
    futures << store->setString(QStringLiteral("plain"), QStringLiteral("a"));
    futures << store->setString(QStringLiteral("plain"), QStringLiteral("b"));
    futures << store->remove(QStringLiteral("plain"));
    gate.release();
    store->waitForWrites();
    for (const auto &f : futures) {
        QVERIFY(f.isFinished());
        QVERIFY(!f.isCanceled());
    }
    QCOMPARE(made.load(), 1);
    {
        auto other = PreferencesStore::open(file());
        QCOMPARE(other->getString(QStringLiteral("tasks")), std::optional(QStringLiteral("49")));
        QCOMPARE(other->getInt(QStringLiteral("between")), std::optional<qint64>(1));
        QVERIFY(!other->contains(QStringLiteral("plain")));
    }

    // Across a flush mark both writes are made: the flush completes with the first on disk.
    WriterGate second;
    second.block(*store);
    store->setStringMadeLater(QStringLiteral("tasks"), [&made] { return ++made, QByteArray("before"); });
    QFuture<void> flushed = store->flush();
    store->setStringMadeLater(QStringLiteral("tasks"), [&made] { return ++made, QByteArray("after"); });
    second.release();
    store->waitForWrites();
    QVERIFY(flushed.isFinished());
    QCOMPARE(made.load(), 3);
    QCOMPARE(PreferencesStore::open(file())->getString(QStringLiteral("tasks")),
             std::optional(QStringLiteral("after")));
}

namespace {

// A text that is made only once released, saying when its making has begun.
struct HeldText {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> making{false};
    std::function<QByteArray()> make(const QByteArray &text)
    {
        return [this, text] {
            making = true;
            std::unique_lock lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
            return text;
        };
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
};

} // namespace

// A text whose key is written again while it is made is not written: the newer write goes
// instead, and both futures complete with it, in one commit. The text made after such a hand-
// over is written even when yet another write of its key came meanwhile, so that changes
// that keep coming still reach the disk.
void PreferencesStoreTest::textWrittenAgainWhileMadeIsHandedOver()
{
    auto store = PreferencesStore::open(file());
    store->setString(QStringLiteral("other"), QStringLiteral("x"));
    store->waitForWrites();
    const quint64 before = store->writesCommitted();
    HeldText first;
    QFuture<void> older = store->setStringMadeLater(QStringLiteral("tasks"), first.make("first"));
    QTRY_VERIFY(first.making);
    QFuture<void> newer = store->setStringMadeLater(QStringLiteral("tasks"), [] { return QByteArray("second"); });
    first.release();
    store->waitForWrites();
    QVERIFY(older.isFinished() && !older.isCanceled());
    QVERIFY(newer.isFinished());
    QCOMPARE(store->writesCommitted() - before, quint64(1));
    QCOMPARE(PreferencesStore::open(file())->getString(QStringLiteral("tasks")),
             std::optional(QStringLiteral("second")));

    HeldText third;
    HeldText fourth;
    store->setStringMadeLater(QStringLiteral("tasks"), third.make("third"));
    QTRY_VERIFY(third.making);
    store->setStringMadeLater(QStringLiteral("tasks"), fourth.make("fourth"));
    third.release();
    QTRY_VERIFY(fourth.making); // the third was handed over
    store->setStringMadeLater(QStringLiteral("tasks"), [] { return QByteArray("fifth"); });
    fourth.release();
    store->waitForWrites();
    QCOMPARE(store->writesCommitted() - before, quint64(3)); // the fourth and the fifth
    QCOMPARE(PreferencesStore::open(file())->getString(QStringLiteral("tasks")),
             std::optional(QStringLiteral("fifth")));
}

// A read of a key whose text is still to be made makes it there and then, while the writer is
// busy with something else; the writer later writes that same text without making it again.
void PreferencesStoreTest::readNeverWaitsBehindTheWriter()
{
    auto store = PreferencesStore::open(file());
    WriterGate gate;
    gate.block(*store);
    std::atomic<int> made{0};
    store->setStringMadeLater(QStringLiteral("tasks"), [&made] {
        ++made;
        return QByteArray("列表");
    });
    QCOMPARE(store->getString(QStringLiteral("tasks")), std::optional(QStringLiteral("列表")));
    QVERIFY(!gate.passed); // the writer is still held
    gate.release();
    store->waitForWrites();
    QCOMPARE(made.load(), 1);
    QCOMPARE(PreferencesStore::open(file())->getString(QStringLiteral("tasks")), std::optional(QStringLiteral("列表")));
}

void PreferencesStoreTest::unreadableFileThrows_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("not a database") << QStringLiteral("garbage");
    QTest::newRow("folder in its place") << QStringLiteral("folder");
    QTest::newRow("table of another shape") << QStringLiteral("schema");
    QTest::newRow("truncated database") << QStringLiteral("truncated");
}

void PreferencesStoreTest::unreadableFileThrows()
{
    QFETCH(QString, kind);
    const QString path = file();
    if (kind == QLatin1String("garbage")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray junk;
        for (int i = 0; i < 8192; ++i)
            junk.append(char((i * 131 + 7) % 256));
        f.write(junk);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("schema")) {
        rawExec(path, "CREATE TABLE prefs(name TEXT, data BLOB)");
    } else {
        {
            auto store = PreferencesStore::open(path);
            for (int i = 0; i < 400; ++i)
                store->setString(QStringLiteral("key%1").arg(i), QString(2000, QChar(u'a' + i % 26)));
        }
        QFile f(path);
        QVERIFY(f.size() > 100000);
        QVERIFY(f.resize(f.size() / 2));
    }
    try {
        auto store = PreferencesStore::open(path);
        QFAIL("an unreadable store opened");
    } catch (const std::runtime_error &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
    }
}

void PreferencesStoreTest::unreadableRowsAreSkippedAndKept()
{
    rawExec(file(),
            "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);"
            "INSERT INTO prefs VALUES('good', 1, 'fine');"
            "INSERT INTO prefs VALUES('list_not_json', 5, '[\"a\", ');"
            "INSERT INTO prefs VALUES('list_of_numbers', 5, '[1, 2]');"
            "INSERT INTO prefs VALUES('unknown_type', 9, 'x');"
            "INSERT INTO prefs VALUES('bool_seven', 4, 7);"
            "INSERT INTO prefs VALUES('int_as_text', 2, '12');");
    DebugLogCapture log;
    auto store = PreferencesStore::open(file());
    QCOMPARE(store->keys(), QStringList{QStringLiteral("good")});
    QCOMPARE(store->getString(QStringLiteral("good")), std::optional<QString>(QStringLiteral("fine")));
    for (const char *key : {"list_not_json", "list_of_numbers", "unknown_type", "bool_seven", "int_as_text"})
        QVERIFY2(log.contains(QStringLiteral("\"%1\"").arg(QLatin1String(key))), key);
    // Nothing is thrown away: the rows are still in the file.
    store->setString(QStringLiteral("good"), QStringLiteral("still fine"));
    store->waitForWrites();
    QCOMPARE(rawCount(file()), 6);
}

// The UTF-8 of a string, read without a QString, is the text getString gives: the bytes as
// stored, or with replacements where they are not UTF-8; set and made-later values as written.
void PreferencesStoreTest::utf8ReadsAsGetStringDoes()
{
    rawExec(file(),
            "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);"
            "INSERT INTO prefs VALUES('plain', 1, CAST(X'74C3A2636865' AS TEXT));"
            "INSERT INTO prefs VALUES('broken', 1, CAST(X'61C3FF62' AS TEXT));"
            "INSERT INTO prefs VALUES('number', 2, 7);");
    auto store = PreferencesStore::open(file());
    QCOMPARE(store->getUtf8(QStringLiteral("plain")),
             std::optional<QByteArray>("t\xc3\xa2"
                                       "che"));
    QCOMPARE(store->getString(QStringLiteral("plain")),
             std::optional<QString>(QString::fromUtf8("t\xc3\xa2"
                                                      "che")));
    QVERIFY(store->isInexact(QStringLiteral("broken")));
    const QString broken = *store->getString(QStringLiteral("broken"));
    QVERIFY(broken.contains(QChar::ReplacementCharacter));
    QCOMPARE(store->getUtf8(QStringLiteral("broken")), std::optional<QByteArray>(broken.toUtf8()));
    QVERIFY(!store->getUtf8(QStringLiteral("absent")));
    QVERIFY_THROWS_EXCEPTION(TypeError, store->getUtf8(QStringLiteral("number")));

    const QString text = QStringLiteral("任务 ✅");
    store->setString(QStringLiteral("set"), text);
    QCOMPARE(store->getUtf8(QStringLiteral("set")), std::optional<QByteArray>(text.toUtf8()));
    store->setStringMadeLater(QStringLiteral("later"), [t = text] { return t.toUtf8(); });
    QCOMPARE(store->getUtf8(QStringLiteral("later")), std::optional<QByteArray>(text.toUtf8()));
    QCOMPARE(store->getString(QStringLiteral("later")), std::optional<QString>(text));
}

// A long text is left in the file at open: every read, a transaction's view and a text that is
// not UTF-8 give what is there, and writing or removing it changes what the reads give at once.
void PreferencesStoreTest::longTextsReadFromTheFile()
{
    const QString text = QStringLiteral("é").repeated(100000);
    const QByteArray broken = QByteArray("a\xff").repeated(50000);
    {
        auto store = PreferencesStore::open(file());
        store->setString(QStringLiteral("long"), text);
        store->setString(QStringLiteral("other"), text);
    }
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file()).constData(), &db), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO prefs VALUES('broken', 1, CAST(? AS TEXT))", -1, &st, nullptr);
        sqlite3_bind_blob(st, 1, broken.constData(), int(broken.size()), SQLITE_STATIC);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    auto store = PreferencesStore::open(file());
    QCOMPARE(store->typeOf(QStringLiteral("long")), std::optional<Type>(Type::String));
    QCOMPARE(store->getString(QStringLiteral("long")), std::optional<QString>(text));
    QCOMPARE(store->getUtf8(QStringLiteral("long")), std::optional<QByteArray>(text.toUtf8()));
    QVERIFY_THROWS_EXCEPTION(TypeError, store->getInt(QStringLiteral("long")));
    QVERIFY(store->isInexact(QStringLiteral("broken")));
    QCOMPARE(store->getUtf8(QStringLiteral("broken")), std::optional<QByteArray>(QString::fromUtf8(broken).toUtf8()));
    PreferencesStore::Values seen;
    QVERIFY(store->transact([&](const PreferencesStore::Values &now) {
        seen = now;
        return PreferencesStore::Values{{QStringLiteral("other"), QVariant()}};
    }));
    QCOMPARE(seen.at(QStringLiteral("long")).toString(), text);
    QVERIFY(!store->contains(QStringLiteral("other")));
    QCOMPARE(store->getString(QStringLiteral("long")), std::optional<QString>(text));

    store->setString(QStringLiteral("long"), QStringLiteral("short now"));
    QCOMPARE(store->getString(QStringLiteral("long")), std::optional<QString>(QStringLiteral("short now")));
    store->remove(QStringLiteral("broken"));
    QVERIFY(!store->getUtf8(QStringLiteral("broken")));
    store->waitForWrites();
    store->reload();
    QCOMPARE(store->getString(QStringLiteral("long")), std::optional<QString>(QStringLiteral("short now")));
}

// A long text is not read at open, only its size: the thread that opened the store never holds
// it. A reader made for it reads it on the thread that runs it, over a connection of its own,
// even after the store is gone, and gives what getUtf8 and isInexact give; so does a reader of
// any other text.
void PreferencesStoreTest::longTextsAreReadAlone_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("inexact");
    QTest::newRow("long") << "long" << false;
    QTest::newRow("long, not UTF-8") << "long broken" << true;
    QTest::newRow("short") << "short" << false;
    QTest::newRow("short, not UTF-8") << "short broken" << true;
    QTest::newRow("written since") << "set" << false;
    QTest::newRow("made later") << "later" << false;
}

void PreferencesStoreTest::longTextsAreReadAlone()
{
    QFETCH(QString, key);
    QFETCH(bool, inexact);
    const QByteArray longText = QStringLiteral("任务 ✅ ").toUtf8().repeated(1 << 20); // 10 MiB
    {
        auto store = PreferencesStore::open(file());
        store->setString(QStringLiteral("long"), QString::fromUtf8(longText));
        store->setString(QStringLiteral("short"), QStringLiteral("fine"));
    }
    rawExec(file(),
            "INSERT INTO prefs VALUES('short broken', 1, CAST(X'61C3FF62' AS TEXT));"
            "INSERT INTO prefs SELECT 'long broken', 1, CAST(CAST(value AS BLOB) || X'FF' AS TEXT) "
            "FROM prefs WHERE key = 'long';");
    sqlite3_memory_highwater(1);
    auto store = PreferencesStore::open(file());
    QVERIFY2(sqlite3_memory_highwater(1) < longText.size() / 2, "the open read a long text");
    QCOMPARE(store->utf8Size(QStringLiteral("long")), std::optional<qsizetype>(longText.size()));
    QCOMPARE(store->utf8Size(QStringLiteral("short")), std::optional<qsizetype>(4));
    QVERIFY(!store->utf8Size(QStringLiteral("absent")));
    QVERIFY(!store->utf8Reader(QStringLiteral("absent")));
    store->setInt(QStringLiteral("number"), 7);
    QVERIFY_THROWS_EXCEPTION(TypeError, store->utf8Size(QStringLiteral("number")));
    QVERIFY_THROWS_EXCEPTION(TypeError, store->utf8Reader(QStringLiteral("number")));
    store->setString(QStringLiteral("set"), QString::fromUtf8(longText));
    // NOLINTNEXTLINE(performance-no-automatic-move): every call returns the kept text
    store->setStringMadeLater(QStringLiteral("later"), [longText] { return longText; });

    std::optional<std::function<PreferencesStore::Utf8Text()>> reader = store->utf8Reader(key);
    QVERIFY(reader);
    PreferencesStore::Utf8Text read;
    std::thread([&] { read = (*reader)(); }).join();
    QCOMPARE(read.inexact, inexact);
    QCOMPARE(store->isInexact(key), inexact);
    const std::optional<QByteArray> expected = store->getUtf8(key);
    QVERIFY(expected);
    QVERIFY(read.utf8 == *expected);
    if (key.startsWith(QLatin1String("long")))
        QVERIFY2(sqlite3_memory_highwater(0) >= longText.size(), "the long text was read here");

    // In pieces: a long text in the file comes a piece at a time, its bytes as they are there.
    const auto pieces = store->utf8PiecesReader(key);
    QVERIFY(pieces);
    const auto readPieces = [&pieces] {
        QByteArray all;
        qsizetype size = -1;
        qsizetype largest = 0;
        std::thread([&] {
            const std::unique_ptr<PreferencesStore::Utf8Pieces> text = (*pieces)();
            size = text->size();
            for (QByteArrayView piece = text->next(); !piece.isEmpty(); piece = text->next()) {
                all += piece;
                largest = std::max(largest, piece.size());
            }
        }).join();
        return std::tuple(all, size, largest);
    };
    const auto [inPieces, piecesSize, largest] = readPieces();
    const bool inFile = key.startsWith(QLatin1String("long"));
    const QByteArray asStored = inFile ? longText + (inexact ? "\xFF" : "") : *expected;
    QVERIFY(inPieces == asStored);
    QCOMPARE(piecesSize, asStored.size());
    if (inFile)
        QVERIFY2(largest <= longText.size() / 4, "the long text came whole");
    QVERIFY(!store->utf8PiecesReader(QStringLiteral("absent")));
    QVERIFY_THROWS_EXCEPTION(TypeError, store->utf8PiecesReader(QStringLiteral("number")));

    store->waitForWrites();
    store.reset();
    PreferencesStore::Utf8Text again;
    std::thread([&] { again = (*reader)(); }).join();
    QVERIFY(again.utf8 == read.utf8);
    QCOMPARE(again.inexact, inexact);
    QVERIFY(std::get<0>(readPieces()) == asStored);
}

void PreferencesStoreTest::defaultAndGroupFolders()
{
    const QByteArray oldData = qgetenv("VORLO_DATA_DIR");
    const QByteArray oldGroup = qgetenv("VORLO_GROUP_DIR");
    const QString dataDir = dir_->filePath(QStringLiteral("data/nested"));
    const QString groupDir = dir_->filePath(QStringLiteral("groups"));
    qputenv("VORLO_DATA_DIR", QFile::encodeName(dataDir));
    qputenv("VORLO_GROUP_DIR", QFile::encodeName(groupDir));
    {
        auto store = PreferencesStore::openDefault();
        QCOMPARE(store->path(), dataDir + QStringLiteral("/preferences.sqlite"));
        QCOMPARE(PreferencesStore::groupFolder(QStringLiteral("group.com.vorlo.app")),
                 groupDir + QStringLiteral("/group.com.vorlo.app"));
        auto group = PreferencesStore::openGroup(QStringLiteral("group.com.vorlo.app"));
        QCOMPARE(group->path(), groupDir + QStringLiteral("/group.com.vorlo.app/preferences.sqlite"));
        QVERIFY(QFile::exists(store->path()));
        QVERIFY(QFile::exists(group->path()));
    }
    oldData.isNull() ? qunsetenv("VORLO_DATA_DIR") : qputenv("VORLO_DATA_DIR", oldData);
    oldGroup.isNull() ? qunsetenv("VORLO_GROUP_DIR") : qputenv("VORLO_GROUP_DIR", oldGroup);
}

// A first start: the default store opens at once with nothing in it and makes its file on the
// writer thread; writes, a transaction and a reload made right away all reach that file, and a
// file that cannot be made at all still fails the open.
void PreferencesStoreTest::firstStartCreatesTheFileOnTheWriter()
{
    const QByteArray oldData = qgetenv("VORLO_DATA_DIR");
    const QString dataDir = dir_->filePath(QStringLiteral("first"));
    qputenv("VORLO_DATA_DIR", QFile::encodeName(dataDir));
    {
        auto store = PreferencesStore::openDefault();
        QVERIFY(store->keys().isEmpty());
        QFuture<void> written = store->setString(QStringLiteral("a"), QStringLiteral("1"));
        QVERIFY(store->transact([](const PreferencesStore::Values &now) {
            return PreferencesStore::Values{{QStringLiteral("b"), QVariant(qint64(now.size()))}};
        }));
        written.waitForFinished();
        store->reload();
        QCOMPARE(store->getString(QStringLiteral("a")), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(store->getInt(QStringLiteral("b")), std::optional<qint64>(1));
    }
    {
        auto again = PreferencesStore::open(dataDir + QStringLiteral("/preferences.sqlite"));
        QCOMPARE(again->getString(QStringLiteral("a")), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(again->getInt(QStringLiteral("b")), std::optional<qint64>(1));
    }
    // A name that leads nowhere (a link into a folder that does not exist).
    const QString broken = dir_->filePath(QStringLiteral("broken"));
    QVERIFY(QDir().mkpath(broken));
    QVERIFY(
        QFile::link(dir_->filePath(QStringLiteral("nowhere/file")), broken + QStringLiteral("/preferences.sqlite")));
    qputenv("VORLO_DATA_DIR", QFile::encodeName(broken));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, PreferencesStore::openDefault());
    oldData.isNull() ? qunsetenv("VORLO_DATA_DIR") : qputenv("VORLO_DATA_DIR", oldData);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]).startsWith("--child-"))
        return runChild(app.arguments());
    PreferencesStoreTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

// What changes the count of "watched", and what leaves it as it was.
void PreferencesStoreTest::changeCountFollowsChangesOfTheKey_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("counted");
    QTest::newRow("set") << "set" << true;
    QTest::newRow("set to the same value") << "same" << true;
    QTest::newRow("made later") << "later" << true;
    QTest::newRow("removed") << "remove" << true;
    QTest::newRow("a reload") << "reload" << true;
    QTest::newRow("a transaction on another key") << "transact" << true;
    QTest::newRow("a row kept aside") << "aside" << true;
    QTest::newRow("another key set") << "other" << false;
    QTest::newRow("another key removed") << "remove other" << false;
    QTest::newRow("a flush") << "flush" << false;
    QTest::newRow("reads") << "read" << false;
}

void PreferencesStoreTest::changeCountFollowsChangesOfTheKey()
{
    QFETCH(QString, change);
    QFETCH(bool, counted);
    const QString watched = QStringLiteral("watched");
    const QString longText = QStringLiteral("x").repeated(qsizetype(200) * 1024); // left in the file at open
    {
        auto seed = PreferencesStore::open(file());
        seed->setString(watched, longText);
        seed->setString(QStringLiteral("other"), QStringLiteral("o"));
        seed->waitForWrites();
    }
    auto store = PreferencesStore::open(file());
    const quint64 before = store->changeCount(watched);
    if (change == "set")
        store->setString(watched, QStringLiteral("new"));
    else if (change == "same")
        store->setString(watched, longText);
    else if (change == "later")
        store->setStringMadeLater(watched, [] { return QByteArray("made"); });
    else if (change == "remove")
        store->remove(watched);
    else if (change == "reload")
        store->reload();
    else if (change == "transact")
        QVERIFY(store->transact([](const PreferencesStore::Values &) {
            return PreferencesStore::Values{{QStringLiteral("third"), QVariant(QStringLiteral("t"))}};
        }));
    else if (change == "aside")
        QVERIFY(store->keepRowAside(watched, QStringLiteral("watched_copy")));
    else if (change == "other")
        store->setString(QStringLiteral("other"), QStringLiteral("p"));
    else if (change == "remove other")
        store->remove(QStringLiteral("other"));
    else if (change == "flush")
        store->flush().waitForFinished();
    else if (change == "read") {
        QCOMPARE(store->getUtf8(watched), std::optional<QByteArray>(longText.toUtf8()));
        QVERIFY(store->keys().contains(watched));
    }
    QCOMPARE(store->changeCount(watched) != before, counted);
    store->waitForWrites();
}

#include "test_preferences_store.moc"
