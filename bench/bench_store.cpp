// Saving and loading the stored task list at 1,000, 10,000 and 100,000 tasks, against the bare
// baseline: a prebuilt nlohmann::ordered_json of the same list dumped and written to SQLite in
// one transaction (save), and one SQLite read of that text and its parse (load). The store
// writes on its own thread: a save is timed until its text is on disk.

#include "app/data/services/storage_service.h"
#include "bench/bench_tasks.h"
#include "bench/paired.h"
#include "platform/debug_log.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <stdexcept>

using namespace vorlo;
using platform::PreferencesStore;

namespace {

void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The bare store: one table, WAL and full sync like ours.
struct BareStore {
    sqlite3 *db = nullptr;
    explicit BareStore(const QString &path)
    {
        check(sqlite3_open(path.toUtf8().constData(), &db), db);
        check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                               "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT)",
                           nullptr, nullptr, nullptr),
              db);
    }
    ~BareStore() { sqlite3_close(db); }
    void write(const std::string &text)
    {
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(key, value) VALUES('tasks', ?)", -1, &st, nullptr), db);
        sqlite3_bind_text(st, 1, text.data(), int(text.size()), SQLITE_STATIC);
        check(sqlite3_step(st), db);
        sqlite3_finalize(st);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
};

std::string bareRead(const QString &path)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    sqlite3_stmt *st = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = 'tasks'", -1, &st, nullptr), db);
    check(sqlite3_step(st), db);
    std::string text(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), std::size_t(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::DebugLog::setEnabled(false);
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("prefs.sqlite"));
    const QString bare = dir.filePath(QStringLiteral("bare.sqlite"));

    std::size_t loaded = 0;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    for (const int n : sizes) {
        const QList<Task> tasks = bench::makeTasks(n);
        nlohmann::ordered_json dom = nlohmann::ordered_json::array();
        for (const Task &t : tasks)
            dom.push_back(t.toJson());
        const int rounds = n >= 100000 ? 5 : 15;

        auto store = std::shared_ptr<PreferencesStore>(PreferencesStore::open(ours));
        auto service = std::make_unique<StorageService>(store);
        service->init().waitForFinished();
        BareStore bareStore(bare);
        const auto save = bench::paired(
            rounds, [&] { return bench::timeMs([&] { service->saveTasks(tasks).waitForFinished(); }); },
            [&] { return bench::timeMs([&] { bareStore.write(dom.dump()); }); });
        service.reset();
        store.reset();

        const auto load = bench::paired(
            rounds,
            [&] {
                return bench::timeMs([&] {
                    StorageService s(std::shared_ptr<PreferencesStore>(PreferencesStore::open(ours)));
                    s.init().waitForFinished();
                    loaded += std::size_t(s.loadTasks().size());
                });
            },
            [&] { return bench::timeMs([&] { loaded += nlohmann::ordered_json::parse(bareRead(bare)).size(); }); });
        const QByteArray label = QByteArray::number(n);
        bench::print(("save " + label + " tasks until on disk (goal <= 1.3x)").constData(), save);
        bench::print(("load " + label + " tasks, open and read (goal <= 1.3x)").constData(), load);
std::printf("%-58s save %8.4f / %8.4f ms   load %8.4f / %8.4f ms\n", ("  per task at " + label + ", vorlo / baseline").constData(),
                    save.vorloMs / n, save.baselineMs / n, load.vorloMs / n, load.baselineMs / n);
    }

    return loaded == 0 ? 1 : 0;
}
