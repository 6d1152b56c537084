// Saving and loading the stored task list at 1,000, 10,000 and 100,000 tasks, against a bare
// baseline doing the same work: save: the list written straight to JSON text record by record
// (as the store does) and upserted into SQLite in one transaction, WAL and full sync like ours;
// load: the file opened, that text read, parsed, and each element made a Task with
// Task::fromJson. The store writes on its own thread: a save is timed until its text is on
// disk. Then 50 changes in a row at 10,000 tasks, timed until the last is on disk, against one
// bare save of the last list (the goal: at most two of those): superseded writes merge, and a
// text made while a newer change came is not written; the bench says how often the list was
// written.

#include "app/data/services/storage_service.h"
#include "bench/bench_tasks.h"
#include "bench/paired.h"
#include "platform/base/debug_log.h"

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
        check(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                           "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT)",
                           nullptr, nullptr, nullptr),
              db);
    }
    ~BareStore() { sqlite3_close(db); }
    void write(const std::string &text)
    {
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(
                  db,
                  "INSERT INTO kv(key, value) VALUES('tasks', ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                  -1, &st, nullptr),
              db);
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
    std::string text(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                     std::size_t(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return text;
}

// The list as JSON text, one record after the other.
std::string directText(const QList<Task> &tasks)
{
    std::string out;
    out.reserve(std::size_t(tasks.size()) * 640 + 2);
    out.push_back('[');
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        tasks[i].appendJson(out);
    }
    out.push_back(']');
    return out;
}

std::size_t bareLoad(const QString &path)
{
    QList<Task> tasks;
    for (const auto &j : nlohmann::ordered_json::parse(bareRead(path)))
        tasks.append(Task::fromJson(j));
    return std::size_t(tasks.size());
}

} // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a failure ends the run, and the benchmark with it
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
        const int rounds = n >= 100000 ? 5 : 15;

        auto store = std::shared_ptr<PreferencesStore>(PreferencesStore::open(ours));
        auto service = std::make_unique<StorageService>(store);
        service->init().waitForFinished();
        BareStore bareStore(bare);
        const auto save = bench::paired(
            rounds, [&] { return bench::timeMs([&] { service->saveTasks(tasks).waitForFinished(); }); },
            [&] { return bench::timeMs([&] { bareStore.write(directText(tasks)); }); });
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
            [&] { return bench::timeMs([&] { loaded += bareLoad(bare); }); });
        const QByteArray label = QByteArray::number(n);
        bench::print(("save " + label + " tasks until on disk (goal <= 1.3x)").constData(), save);
        bench::print(("load " + label + " tasks, open and read (goal <= 1.3x)").constData(), load);
        std::printf("%-58s save %8.4f / %8.4f ms   load %8.4f / %8.4f ms\n",
                    ("  per task at " + label + ", vorlo / baseline").constData(), save.vorloMs / n,
                    save.baselineMs / n, load.vorloMs / n, load.baselineMs / n);
    }

    // 50 changes in a row at 10,000 tasks, each saving the whole list, until the last is on disk.
    {
        QList<Task> tasks = bench::makeTasks(10000);
        auto store = std::shared_ptr<PreferencesStore>(PreferencesStore::open(ours));
        StorageService service(store);
        service.init().waitForFinished();
        service.saveTasks(tasks).waitForFinished();
        BareStore bareStore(bare);
        int round = 0;
        std::vector<double> commits;
        const auto burst = bench::paired(
            5,
            [&] {
                const quint64 before = store->writesCommitted();
                const double ms = bench::timeMs([&] {
                    QFuture<void> last;
                    for (int i = 0; i < 50; ++i) {
                        tasks[5000] = tasks[5000].copyWith(
                            {.title = QStringLiteral("Renamed %1 %2").arg(round).arg(i)});
                        last = service.saveTasks(tasks);
                    }
                    last.waitForFinished();
                    ++round;
                });
                commits.push_back(double(store->writesCommitted() - before));
                return ms;
            },
            [&] { return bench::timeMs([&] { bareStore.write(directText(tasks)); }); });
        bench::print("50 changes at 10,000 tasks until the last is on disk (goal <= 2 full saves)", burst);
        std::printf("%-58s baseline: one save of the last list; vorlo wrote the list %.0f times (median)\n", "",
                    bench::median(commits));
    }
    return loaded == 0 ? 1 : 0;
}
