#include "platform/base/preferences_store.h"

#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QScopeGuard>
#include <QStandardPaths>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace vorlo::platform {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// A write that still finds the file locked after the busy timeout is tried again this often.
constexpr int kWriteAttempts = 3;
// The writer copies its log into the file when it has nothing else to write, or at this size
// (pages) while writes keep coming.
constexpr int kCheckpointFrames = 16384;

const char *typeName(PreferencesStore::Type t)
{
    switch (t) {
    case PreferencesStore::Type::String:
        return "string";
    case PreferencesStore::Type::Int:
        return "int";
    case PreferencesStore::Type::Double:
        return "double";
    case PreferencesStore::Type::Bool:
        return "bool";
    case PreferencesStore::Type::StringList:
        return "string list";
    }
    return "unknown";
}

// A value in memory: its type and a QVariant holding the UTF-8 of a string (QByteArray: half
// a QString's memory for a long record list, and what its decoder reads), qint64, double, bool
// or QStringList.
// A string value made from a snapshot (setStringMadeLater): by the writer when its turn
// comes, or by a reader that needs it first, whichever asks first; the other one waits only
// while it is being made, never for the writes queued before it.
struct LaterText {
    std::mutex mutex;
    std::condition_variable made;
    enum class State { Pending, Making, Ready } state = State::Pending;
    std::function<QByteArray()> make;
    QByteArray utf8;
    std::exception_ptr error;

    // The text, made here when nobody has started it yet. Rethrows what make() threw.
    const QByteArray &obtain()
    {
        std::unique_lock lock(mutex);
        if (state == State::Pending) {
            state = State::Making;
            auto fn = std::move(make);
            make = {};
            lock.unlock();
            QByteArray text;
            std::exception_ptr failure;
            try {
                text = fn();
            } catch (...) {
                failure = std::current_exception();
            }
            fn = {}; // the snapshot goes now
            lock.lock();
            utf8 = std::move(text);
            error = failure;
            state = State::Ready;
            made.notify_all();
        } else {
            made.wait(lock, [this] { return state == State::Ready; });
        }
        if (error)
            std::rethrow_exception(error);
        return utf8;
    }
};

struct Entry {
    PreferencesStore::Type type;
    QVariant value;
    std::shared_ptr<LaterText> later; // set until the value is made
    // A long text as it was read from the file, left there: it is read again when asked for
    // (a stored record list is read once, to be decoded, and needs no copy in memory after).
    bool inFile = false;
    qint64 bytesInFile = 0; // its size, from the row's header
};

// What derivedKey() adds to a key; the file's triggers know it too.
constexpr const char *kDerivedSuffix = "~derived";

// Texts read from the file above this size are left there (Entry::inFile).
constexpr int kLongTextBytes = 64 * 1024;
using Entries = std::map<QString, Entry>;

// A value as it goes into the value column.
struct Cell {
    PreferencesStore::Type type = PreferencesStore::Type::String;
    QByteArray text;    // String and StringList (UTF-8)
    qint64 integer = 0; // Int and Bool
    double real = 0;
};

QByteArray encodeList(const QStringList &list)
{
    nlohmann::json j = nlohmann::json::array();
    for (const auto &s : list)
        j.push_back(s.toStdString());
    return QByteArray::fromStdString(j.dump());
}

Cell toCell(const Entry &e)
{
    Cell c;
    c.type = e.type;
    switch (e.type) {
    case PreferencesStore::Type::String:
        c.text = e.value.toByteArray();
        break;
    case PreferencesStore::Type::Int:
        c.integer = e.value.toLongLong();
        break;
    case PreferencesStore::Type::Double:
        c.real = e.value.toDouble();
        break;
    case PreferencesStore::Type::Bool:
        c.integer = e.value.toBool() ? 1 : 0;
        break;
    case PreferencesStore::Type::StringList:
        c.text = encodeList(e.value.toStringList());
        break;
    }
    return c;
}

QString columnText(sqlite3_stmt *st, int col)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    return QString::fromUtf8(p, sqlite3_column_bytes(st, col));
}

// Reads the current row (key, type, value); none when the row does not hold a value this
// store can have written.
std::optional<Entry> decodeRow(sqlite3_stmt *st)
{
    const qint64 rawType = sqlite3_column_int64(st, 1);
    const int storage = sqlite3_column_type(st, 2);
    switch (rawType) {
    case int(PreferencesStore::Type::String):
        if (storage != SQLITE_TEXT)
            return std::nullopt;
        if (sqlite3_column_bytes(st, 2) > kLongTextBytes)
            return Entry{PreferencesStore::Type::String, QVariant(), nullptr, true, sqlite3_column_bytes(st, 2)};
        return Entry{
            PreferencesStore::Type::String,
            QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st, 2)), sqlite3_column_bytes(st, 2))};
    case int(PreferencesStore::Type::Int):
        if (storage != SQLITE_INTEGER)
            return std::nullopt;
        return Entry{PreferencesStore::Type::Int, QVariant::fromValue<qint64>(sqlite3_column_int64(st, 2))};
    case int(PreferencesStore::Type::Double):
        if (storage != SQLITE_FLOAT && storage != SQLITE_INTEGER)
            return std::nullopt;
        return Entry{PreferencesStore::Type::Double, sqlite3_column_double(st, 2)};
    case int(PreferencesStore::Type::Bool): {
        if (storage != SQLITE_INTEGER)
            return std::nullopt;
        const qint64 v = sqlite3_column_int64(st, 2);
        if (v != 0 && v != 1)
            return std::nullopt;
        return Entry{PreferencesStore::Type::Bool, v == 1};
    }
    case int(PreferencesStore::Type::StringList): {
        if (storage != SQLITE_TEXT)
            return std::nullopt;
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, 2));
        const auto j = readOutsideJson(std::string_view(p, std::size_t(sqlite3_column_bytes(st, 2))),
                                       JsonSource::storedValue)
                           .value;
        if (!j.is_array())
            return std::nullopt;
        QStringList list;
        for (const auto &item : j) {
            if (!item.is_string())
                return std::nullopt;
            list.append(QString::fromStdString(item.get<std::string>()));
        }
        return Entry{PreferencesStore::Type::StringList, list};
    }
    default:
        return std::nullopt;
    }
}

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string &what) : std::runtime_error(what), code(code) {}
    int code;
};

void check(sqlite3 *db, int rc, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw SqliteError(rc, std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = std::string(sql) + ": " + (err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
        throw SqliteError(rc, msg);
    }
}

// A prepared statement that is finalized when it goes out of scope, so no read stays open.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql) : db_(db)
    {
        check(db, sqlite3_prepare_v2(db, sql, -1, &st_, nullptr), sql);
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return st_; }
    // SQLITE_ROW or SQLITE_DONE; throws on anything else.
    int step()
    {
        const int rc = sqlite3_step(st_);
        check(db_, rc, "step");
        return rc;
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *st_ = nullptr;
};

bool inWalMode(sqlite3 *db)
{
    Statement st(db, "PRAGMA journal_mode");
    return st.step() == SQLITE_ROW && columnText(st.get(), 0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

// Switching the journal mode needs a lock that another process may hold (two processes opening
// a new file at once, or a write in progress), and SQLite answers "locked" there at once,
// without the busy timeout: wait for the other side the way the busy timeout would.
void switchToWal(sqlite3 *db)
{
    constexpr int kPauseMs = 10;
    for (int waited = 0;; waited += kPauseMs) {
        try {
            if (inWalMode(db))
                return;
            exec(db, "PRAGMA journal_mode=WAL");
            return;
        } catch (const SqliteError &e) {
            if ((e.code != SQLITE_BUSY && e.code != SQLITE_LOCKED) || waited >= kBusyTimeoutMs)
                throw;
        }
        sqlite3_sleep(kPauseMs);
    }
}

sqlite3 *openConnection(const QString &path)
{
    sqlite3 *db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(file.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw SqliteError(rc, msg);
    }
    try {
        if (sqlite3_db_readonly(db, "main") == 1)
            throw SqliteError(SQLITE_READONLY, "the file is read-only");
        // The busy timeout comes first: switching to WAL and creating the table take locks.
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        switchToWal(db);
        // FULL: a finished write is on disk, not only in the operating system's cache.
        exec(db, "PRAGMA synchronous=FULL");
        exec(db, "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)");
        // A derived value never outlives the text it was made from: any write of that key in the
        // file (by a build or program that does not know derived values too) drops it.
        exec(db,
             "CREATE TRIGGER IF NOT EXISTS prefs_derived_on_insert AFTER INSERT ON prefs "
             "WHEN substr(NEW.key, -8) <> '~derived' "
             "BEGIN DELETE FROM prefs WHERE key = NEW.key || '~derived'; END");
        exec(db,
             "CREATE TRIGGER IF NOT EXISTS prefs_derived_on_update AFTER UPDATE ON prefs "
             "WHEN substr(NEW.key, -8) <> '~derived' "
             "BEGIN DELETE FROM prefs WHERE key = NEW.key || '~derived' OR key = OLD.key || '~derived'; END");
        exec(db,
             "CREATE TRIGGER IF NOT EXISTS prefs_derived_on_delete AFTER DELETE ON prefs "
             "WHEN substr(OLD.key, -8) <> '~derived' "
             "BEGIN DELETE FROM prefs WHERE key = OLD.key || '~derived'; END");
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

// Whether the value column holds text that is not valid UTF-8 (it reads with replacements).
bool textIsInexact(sqlite3_stmt *st)
{
    if (sqlite3_column_type(st, 2) != SQLITE_TEXT)
        return false;
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, 2));
    return !QByteArrayView(p, sqlite3_column_bytes(st, 2)).isValidUtf8();
}

// The text of a string row left in the file (Entry::inFile); empty when the row no longer
// holds one (another process changed it since).
QByteArray textInFile(sqlite3 *db, const QString &key)
{
    QByteArray text;
    {
        Statement st(db, "SELECT value FROM prefs WHERE key = ? AND type = 1 AND typeof(value) = 'text'");
        const QByteArray k = key.toUtf8();
        check(db, sqlite3_bind_text(st.get(), 1, k.constData(), int(k.size()), SQLITE_TRANSIENT), "bind key");
        if (st.step() == SQLITE_ROW)
            text = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(st.get(), 0)),
                              sqlite3_column_bytes(st.get(), 0));
    }
    sqlite3_db_release_memory(db);
    return text;
}

// The size of a text or blob value without reading it: a blob handle parses only the row's
// header (a value read through a statement is read whole, overflow pages and all).
std::optional<qint64> valueBytes(sqlite3 *db, sqlite3_blob *&blob, qint64 rowid)
{
    const int rc = blob ? sqlite3_blob_reopen(blob, rowid)
                        : sqlite3_blob_open(db, "main", "prefs", "value", rowid, 0, &blob);
    if (rc != SQLITE_OK)
        return std::nullopt;
    return sqlite3_blob_bytes(blob);
}

// Every readable row; unreadable ones are left in the file untouched and named in the log.
// inexact (when given) gets the keys whose rows read differently from what is stored; a long
// text is not read here (Entry::inFile), so whether its bytes are UTF-8 is not known yet: its
// key goes to unchecked instead.
Entries readAll(sqlite3 *db, const QString &path, std::set<QString> *inexact = nullptr,
                std::set<QString> *unchecked = nullptr)
{
    Entries entries;
    if (inexact)
        inexact->clear();
    if (unchecked)
        unchecked->clear();
    {
        // typeof() reads no value: only the short ones are read, one by one.
        Statement rows(db, "SELECT rowid, key, type, typeof(value) FROM prefs");
        Statement one(db, "SELECT key, type, value FROM prefs WHERE rowid = ?");
        sqlite3_blob *blob = nullptr;
        const auto closeBlob = qScopeGuard([&blob] { sqlite3_blob_close(blob); });
        while (rows.step() == SQLITE_ROW) {
            const qint64 rowid = sqlite3_column_int64(rows.get(), 0);
            const QString key = columnText(rows.get(), 1);
            const bool text = sqlite3_column_int64(rows.get(), 2) == int(PreferencesStore::Type::String)
                && columnText(rows.get(), 3) == QLatin1String("text");
            if (text) {
                const std::optional<qint64> bytes = valueBytes(db, blob, rowid);
                if (bytes && *bytes > kLongTextBytes) {
                    entries.emplace(key, Entry{PreferencesStore::Type::String, QVariant(), nullptr, true, *bytes});
                    if (unchecked)
                        unchecked->insert(key);
                    continue;
                }
            }
            sqlite3_reset(one.get());
            check(db, sqlite3_bind_int64(one.get(), 1, rowid), "bind rowid");
            if (one.step() != SQLITE_ROW)
                continue;
            if (auto e = decodeRow(one.get())) {
                entries.emplace(key, std::move(*e));
                if (inexact && textIsInexact(one.get()))
                    inexact->insert(key);
            } else {
                debugLog(QStringLiteral("PreferencesStore: skipped unreadable value of \"%1\" in %2").arg(key, path));
                if (inexact)
                    inexact->insert(key);
            }
        }
    }
    // Every page is in the copy now: the connection's cache of them (as big as the file, up to
    // its limit) would only hold memory until the next read.
    sqlite3_db_release_memory(db);
    return entries;
}

// A long text read on a thread of its own (PreferencesStore::utf8Reader), over a connection
// of its own, straight into one buffer: a list of tens of megabytes stands in memory once.
PreferencesStore::Utf8Text readAlone(const QString &path, const QString &key)
{
    sqlite3 *db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    const auto close = qScopeGuard([&db] { sqlite3_close_v2(db); });
    if (const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        rc != SQLITE_OK)
        throw SqliteError(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    PreferencesStore::Utf8Text out;
    exec(db, "BEGIN"); // the row found and read in one snapshot
    {
        Statement st(db, "SELECT rowid FROM prefs WHERE key = ? AND type = 1 AND typeof(value) = 'text'");
        const QByteArray k = key.toUtf8();
        check(db, sqlite3_bind_text(st.get(), 1, k.constData(), int(k.size()), SQLITE_TRANSIENT), "bind key");
        if (st.step() == SQLITE_ROW) {
            sqlite3_blob *blob = nullptr;
            check(db, sqlite3_blob_open(db, "main", "prefs", "value", sqlite3_column_int64(st.get(), 0), 0, &blob),
                  "open the text");
            const auto closeBlob = qScopeGuard([blob] { sqlite3_blob_close(blob); });
            const int bytes = sqlite3_blob_bytes(blob);
            out.utf8 = QByteArray(bytes, Qt::Uninitialized);
            check(db, sqlite3_blob_read(blob, out.utf8.data(), bytes, 0), "read the text");
        }
    }
    exec(db, "COMMIT");
    // Bytes that are not UTF-8 are given as getString reads them.
    if (!QByteArrayView(out.utf8).isValidUtf8()) {
        out.inexact = true;
        out.utf8 = QString::fromUtf8(out.utf8).toUtf8();
    }
    return out;
}

// A long text read piece by piece (PreferencesStore::utf8PiecesReader), over a connection of
// its own, in one snapshot held until it is gone: only one piece of it is in memory at a time.
class FilePieces final : public PreferencesStore::Utf8Pieces {
public:
    FilePieces(const QString &path, const QString &key)
    {
        const QByteArray file = QFile::encodeName(path);
        if (const int rc = sqlite3_open_v2(file.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
            rc != SQLITE_OK) {
            const SqliteError error(rc, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
            sqlite3_close_v2(db_);
            throw error;
        }
        try {
            sqlite3_busy_timeout(db_, kBusyTimeoutMs);
            // Each page of the text is read once: a cache of them would only hold memory.
            exec(db_, "PRAGMA cache_size = 8");
            exec(db_, "BEGIN");
            Statement st(db_, "SELECT rowid FROM prefs WHERE key = ? AND type = 1 AND typeof(value) = 'text'");
            const QByteArray k = key.toUtf8();
            check(db_, sqlite3_bind_text(st.get(), 1, k.constData(), int(k.size()), SQLITE_TRANSIENT), "bind key");
            if (st.step() == SQLITE_ROW) {
                check(db_,
                      sqlite3_blob_open(db_, "main", "prefs", "value", sqlite3_column_int64(st.get(), 0), 0, &blob_),
                      "open the text");
                size_ = sqlite3_blob_bytes(blob_);
            }
        } catch (...) {
            close();
            throw;
        }
    }
    ~FilePieces() override { close(); }
    FilePieces(const FilePieces &) = delete;
    FilePieces &operator=(const FilePieces &) = delete;

    qsizetype size() const override { return size_; }
    QByteArrayView next() override
    {
        const qsizetype n = std::min(kPieceBytes, size_ - at_);
        if (n <= 0)
            return {};
        if (buffer_.isEmpty())
            buffer_ = QByteArray(std::min(kPieceBytes, size_), Qt::Uninitialized); // resize() leaves room to grow
        check(db_, sqlite3_blob_read(blob_, buffer_.data(), int(n), int(at_)), "read the text");
        at_ += n;
        return {buffer_.constData(), n};
    }

private:
    static constexpr qsizetype kPieceBytes = qsizetype(1) << 20;

    void close()
    {
        if (blob_)
            sqlite3_blob_close(std::exchange(blob_, nullptr));
        if (db_) {
            sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); // read only: nothing to lose
            sqlite3_close_v2(std::exchange(db_, nullptr));
        }
    }

    sqlite3 *db_ = nullptr;
    sqlite3_blob *blob_ = nullptr;
    qsizetype size_ = 0;
    qsizetype at_ = 0;
    QByteArray buffer_;
};

// A text already in memory, as one piece.
class HeldPieces final : public PreferencesStore::Utf8Pieces {
public:
    explicit HeldPieces(QByteArray utf8) : utf8_(std::move(utf8)) {}
    qsizetype size() const override { return utf8_.size(); }
    QByteArrayView next() override { return std::exchange(given_, true) ? QByteArrayView() : QByteArrayView(utf8_); }

private:
    QByteArray utf8_;
    bool given_ = false;
};

void bindCell(sqlite3 *db, sqlite3_stmt *st, const QByteArray &key, const Cell &c)
{
    check(db, sqlite3_bind_text(st, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT), "bind key");
    check(db, sqlite3_bind_int(st, 2, int(c.type)), "bind type");
    switch (c.type) {
    case PreferencesStore::Type::String:
    case PreferencesStore::Type::StringList:
        // The cell outlives the statement's step: no copy of a long text.
        check(db, sqlite3_bind_text(st, 3, c.text.constData(), int(c.text.size()), SQLITE_STATIC), "bind value");
        break;
    case PreferencesStore::Type::Int:
    case PreferencesStore::Type::Bool:
        check(db, sqlite3_bind_int64(st, 3, c.integer), "bind value");
        break;
    case PreferencesStore::Type::Double:
        check(db, sqlite3_bind_double(st, 3, c.real), "bind value");
        break;
    }
}

const char *kUpsert = "INSERT INTO prefs(key, type, value) VALUES(?, ?, ?) "
                      "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value";
const char *kDelete = "DELETE FROM prefs WHERE key = ?";

void writeCell(sqlite3 *db, const QByteArray &key, const std::optional<Cell> &cell)
{
    if (cell) {
        Statement st(db, kUpsert);
        bindCell(db, st.get(), key, *cell);
        st.step();
    } else {
        Statement st(db, kDelete);
        check(db, sqlite3_bind_text(st.get(), 1, key.constData(), int(key.size()), SQLITE_TRANSIENT), "bind key");
        st.step();
    }
}

std::optional<Entry> entryFromVariant(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return Entry{PreferencesStore::Type::String, v.toString().toUtf8()};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return Entry{PreferencesStore::Type::Int, QVariant::fromValue<qint64>(v.toLongLong())};
    case QMetaType::Double:
    case QMetaType::Float:
        return Entry{PreferencesStore::Type::Double, v.toDouble()};
    case QMetaType::Bool:
        return Entry{PreferencesStore::Type::Bool, v.toBool()};
    case QMetaType::QStringList:
        return Entry{PreferencesStore::Type::StringList, v.toStringList()};
    default:
        throw TypeError(std::string("PreferencesStore::transact: cannot store a value of type ") + v.typeName());
    }
}

// Personal data: the store's folder is the user's alone (0700), and so are its files (0600),
// the write-ahead log and shared-memory files included (SQLite gives them the main file's mode).
// Existing ones lose what group and others had; the owner's own bits stay as they are.
void keepPrivate(const QString &folder, const QString &path)
{
    const auto closeToOthers = [](const QByteArray &name) {
        struct stat st {};
        if (::stat(name.constData(), &st) == 0 && (st.st_mode & 077) != 0)
            ::chmod(name.constData(), st.st_mode & 07700);
    };
    closeToOthers(QFile::encodeName(folder));
    const QByteArray file = QFile::encodeName(path);
    // Only a file that is not there yet: closing a descriptor of a file that SQLite holds open
    // in this process would drop SQLite's locks on it.
    struct stat existing {};
    if (::stat(file.constData(), &existing) != 0) {
        const int fd = ::open(file.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0)
            ::close(fd);
    }
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        closeToOthers(file + suffix);
}

} // namespace

struct PreferencesStore::Impl {
    QString path;
    sqlite3 *db = nullptr;       // the caller's connection: open, reload, transact
    sqlite3 *writerDb = nullptr; // used by the writer thread only
    Entries entries;
    std::set<QString> inexact;   // rows in the file that the reads do not give back exactly
    std::set<QString> unchecked; // long texts left in the file, not read yet: maybe inexact

    struct Job {
        QString key;
        std::optional<Cell> cell; // none: remove the key
        bool marker = false;      // flush(): nothing to write
        // One per write this job stands for: a write of a key that is still queued when the
        // same key is written again is superseded, and its future completes with the newer one.
        std::vector<std::shared_ptr<QPromise<void>>> promises;
        std::shared_ptr<LaterText> later; // cell's text is made from it first (setStringMadeLater)
        // The value derived from it, written after it in the same transaction.
        std::shared_ptr<LaterText> derived;
        // What the key held before (a long text, its snapshot): let go on the writer thread, so
        // that freeing tens of megabytes never costs the caller.
        std::shared_ptr<void> replaced;
        // A write group: these writes, in one transaction (the job's own key and cell unused).
        std::vector<Job> parts;
        bool isGroup() const { return !parts.empty(); }
    };
    int groupDepth = 0;
    std::vector<Job> grouped; // the open group's writes, in order, one per key
    std::mutex mutex;
    std::condition_variable wake;    // the writer: a job arrived or stop
    std::condition_variable drained; // waiters: a job finished
    std::deque<Job> queue;
    quint64 queued = 0;
    quint64 written = 0;
    // Changes made through this store (changeCount): to every key, and to each.
    quint64 changesToAll = 0;
    std::map<QString, quint64> changesTo;
    bool stop = false;
    // False while the writer is still creating a new file (its first step); openError then
    // says why it could not, and every write fails with it.
    bool opened = true;
    std::string openError;
    std::thread writer;

    ~Impl()
    {
        if (writer.joinable()) {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            wake.notify_all();
            writer.join();
        }
        sqlite3_close_v2(writerDb);
        sqlite3_close_v2(db);
    }

    QFuture<void> enqueue(const QString &key, std::optional<Cell> cell, bool marker = false,
                          std::shared_ptr<LaterText> later = {}, std::shared_ptr<void> replaced = {},
                          std::shared_ptr<LaterText> derived = {})
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> future = promise->future();
        Job job{key, std::move(cell), marker, {promise}, std::move(later), std::move(derived), std::move(replaced), {}};
        if (!marker && groupDepth > 0) {
            // Kept until the group closes; a second write of a key in it replaces the first.
            for (auto it = grouped.begin(); it != grouped.end(); ++it) {
                if (it->key != key)
                    continue;
                job.promises.insert(job.promises.begin(), it->promises.begin(), it->promises.end());
                if (!job.replaced)
                    job.replaced = std::move(it->replaced);
                grouped.erase(it);
                break;
            }
            grouped.push_back(std::move(job));
            return future;
        }
        return push(std::move(job), future);
    }

    void closeGroup()
    {
        if (--groupDepth > 0 || grouped.empty())
            return;
        Job group;
        for (Job &part : grouped) {
            group.promises.insert(group.promises.end(), part.promises.begin(), part.promises.end());
            part.promises.clear();
        }
        group.parts = std::move(grouped);
        grouped.clear();
        push(std::move(group), QFuture<void>());
    }

    QFuture<void> push(Job job, QFuture<void> future)
    {
        const bool marker = job.marker;
        const QString key = job.key;
        const std::size_t writes = job.promises.size();
        std::shared_ptr<LaterText> superseded; // released outside the lock: it holds a snapshot
        {
            std::lock_guard lock(mutex);
            if (!marker && !job.isGroup()) {
                // A queued write of the same key since the last flush mark or group never needs
                // to reach the disk: this one replaces it, at the end of the queue, keeping the
                // order of the other keys' writes.
                for (auto it = queue.rbegin(); it != queue.rend() && !it->marker && !it->isGroup(); ++it) {
                    if (it->key != key)
                        continue;
                    job.promises.insert(job.promises.begin(), it->promises.begin(), it->promises.end());
                    superseded = std::move(it->later);
                    if (!job.replaced)
                        job.replaced = std::move(it->replaced);
                    queue.erase(std::next(it).base());
                    break;
                }
            }
            queue.push_back(std::move(job));
            queued += marker ? 1 : writes;
        }
        wake.notify_one();
        return future;
    }

    void openOnWriter()
    {
        sqlite3 *callers = nullptr;
        sqlite3 *writers = nullptr;
        std::string error;
        try {
            callers = openConnection(path);
            writers = openConnection(path);
        } catch (const std::exception &e) {
            sqlite3_close_v2(callers);
            callers = nullptr;
            error = e.what();
            debugLog(QStringLiteral("PreferencesStore: cannot create %1: %2").arg(path, errorText(e)));
        }
        {
            std::lock_guard lock(mutex);
            db = callers;
            writerDb = writers;
            openError = error;
            opened = true;
        }
        drained.notify_all();
    }

    void run()
    {
        bool openFirst = false;
        {
            std::lock_guard lock(mutex);
            openFirst = !opened;
        }
        if (openFirst)
            openOnWriter();
        if (writerDb)
            sqlite3_wal_hook(writerDb, &Impl::noteLog, this); // and no checkpoint at each commit
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stop || !queue.empty(); });
                if (queue.empty())
                    return; // stop, and nothing left to write
                job = std::move(queue.front());
                queue.pop_front();
            }
            if (!job.marker) {
                try {
                    // A failure leaves the key empty in memory and writes nothing (in a group:
                    // nothing of the group).
                    for (Job &part : job.parts) {
                        if (part.later) {
                            part.cell->text = part.later->obtain();
                            part.later.reset();
                        }
                    }
                    if (job.later) {
                        job.cell->text = job.later->obtain();
                        job.later.reset();
                        // A newer write of the key came while this text was made: that one
                        // goes instead. Once in a row, so that a stream of changes still
                        // reaches the disk.
                        if (!handedOverLast && handOver(job)) {
                            handedOverLast = true;
                            continue;
                        }
                    }
                    handedOverLast = false;
                    persist(job);
                } catch (const std::exception &e) {
                    debugLog(QStringLiteral("PreferencesStore: write of \"%1\" to %2 failed: %3")
                                 .arg(job.isGroup() ? QStringLiteral("a group") : job.key, path, errorText(e)));
                    for (auto &p : job.promises)
                        p->setException(std::make_exception_ptr(std::runtime_error(e.what())));
                }
            }
            for (auto &p : job.promises)
                p->finish();
            bool idle = false;
            {
                std::lock_guard lock(mutex);
                written += job.promises.size();
                idle = queue.empty();
            }
            drained.notify_all();
            job = Job(); // what it held goes after the waiters were told
            // The log is copied into the file when there is nothing else to write (or it grew
            // long): a burst of changes of a long list costs a commit each, not a commit and a
            // checkpoint each, and nobody waits for a checkpoint.
            if (writerDb && logFrames > 0 && (idle || logFrames >= kCheckpointFrames)) {
                sqlite3_wal_checkpoint_v2(writerDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                logFrames = 0;
            }
        }
    }

    // Whether the writer's last made text was handed over to a newer write of its key.
    bool handedOverLast = false;
    std::atomic<quint64> commits{0};

    // Gives job's writes to the queued write of the same key, when one is queued before any
    // flush mark or group (as a queued write is superseded).
    bool handOver(Job &job)
    {
        std::lock_guard lock(mutex);
        for (Job &queued : queue) {
            if (queued.marker || queued.isGroup())
                return false;
            if (queued.key != job.key)
                continue;
            queued.promises.insert(queued.promises.begin(), job.promises.begin(), job.promises.end());
            job.promises.clear();
            return true;
        }
        return false;
    }

    // Frames in the write-ahead log, as the writer's last commit left it.
    int logFrames = 0;
    static int noteLog(void *impl, sqlite3 *, const char *, int frames)
    {
        static_cast<Impl *>(impl)->logFrames = frames;
        return SQLITE_OK;
    }

    // A write and the value derived from it; a derived value that cannot be made is left out
    // (the trigger drops the one stored before).
    void writeJob(const Job &job)
    {
        writeCell(writerDb, job.key.toUtf8(), job.cell);
        if (!job.derived || !job.cell)
            return;
        Cell derived;
        try {
            derived.text = job.derived->obtain();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("PreferencesStore: the value derived from \"%1\" is left out: %2")
                         .arg(job.key, errorText(e)));
            return;
        }
        writeCell(writerDb, PreferencesStore::derivedKey(job.key).toUtf8(), derived);
    }

    // One transaction per write; a file held by another process past the busy timeout is tried again.
    void persist(const Job &job)
    {
        if (!writerDb)
            throw std::runtime_error("cannot create preferences store " + path.toStdString() + ": " + openError);
        for (int attempt = 1;; ++attempt) {
            try {
                exec(writerDb, "BEGIN IMMEDIATE");
            } catch (const SqliteError &e) {
                if ((e.code & 0xff) == SQLITE_BUSY && attempt < kWriteAttempts)
                    continue;
                throw;
            }
            try {
                if (job.isGroup()) {
                    for (const Job &part : job.parts)
                        writeJob(part);
                } else {
                    writeJob(job);
                }
                exec(writerDb, "COMMIT");
                ++commits;
                return;
            } catch (...) {
                sqlite3_exec(writerDb, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
    }

    void waitForWrites()
    {
        std::unique_lock lock(mutex);
        const quint64 target = queued;
        drained.wait(lock, [this, target] { return opened && written >= target; });
    }

    const Entry *find(const QString &key)
    {
        auto it = entries.find(key);
        if (it == entries.end())
            return nullptr;
        Entry &e = it->second;
        if (e.later) {
            // Made here unless the writer is making it right now; a failed one reads as empty.
            try {
                e.value = e.later->obtain();
            } catch (const std::exception &) {
                e.value = QByteArray();
            }
            e.later.reset();
        }
        return &e;
    }

    // The UTF-8 of a string entry, from the file when it was left there.
    QByteArray textOf(const QString &key, const Entry &e)
    {
        if (!e.inFile)
            return e.value.toByteArray();
        try {
            QByteArray text = textInFile(db, key);
            if (unchecked.erase(key) > 0 && !QByteArrayView(text).isValidUtf8())
                inexact.insert(key);
            return text;
        } catch (const std::exception &err) {
            debugLog(
                QStringLiteral("PreferencesStore: reading \"%1\" from %2 failed: %3").arg(key, path, errorText(err)));
            throw;
        }
    }

    const Entry *findTyped(const QString &key, Type wanted)
    {
        const Entry *e = find(key);
        if (e && e->type != wanted)
            throw TypeError(QStringLiteral("preferences key \"%1\" holds a %2, not a %3")
                                .arg(key, QLatin1String(typeName(e->type)), QLatin1String(typeName(wanted)))
                                .toStdString());
        return e;
    }

    // What the file's trigger does to a derived value when its key is written.
    void dropDerived(const QString &key)
    {
        if (key.endsWith(QLatin1String(kDerivedSuffix)))
            return;
        const QString derived = PreferencesStore::derivedKey(key);
        if (entries.erase(derived) > 0)
            ++changesTo[derived];
        inexact.erase(derived);
        unchecked.erase(derived);
    }

    QFuture<void> set(const QString &key, Entry e)
    {
        ++changesTo[key];
        dropDerived(key);
        Cell cell = toCell(e);
        entries.insert_or_assign(key, std::move(e));
        return enqueue(key, std::move(cell));
    }
};

namespace {
// Never destroyed: a store may go in an exit handler after any static of this file.
std::mutex &openStoresMutex()
{
    static auto *m = new std::mutex;
    return *m;
}
std::set<PreferencesStore *> &openStores()
{
    static auto *all = new std::set<PreferencesStore *>;
    return *all;
}
} // namespace

PreferencesStore::PreferencesStore() : d_(std::make_unique<Impl>())
{
    std::lock_guard lock(openStoresMutex());
    openStores().insert(this);
}

PreferencesStore::~PreferencesStore()
{
    {
        std::lock_guard lock(openStoresMutex());
        openStores().erase(this);
    }
    d_->waitForWrites();
}

void PreferencesStore::waitForWritesOfAll()
{
    std::lock_guard lock(openStoresMutex());
    for (PreferencesStore *store : openStores())
        store->waitForWrites();
}

std::unique_ptr<PreferencesStore> PreferencesStore::open(const QString &path) { return openAt(path, false); }

std::unique_ptr<PreferencesStore> PreferencesStore::openAt(const QString &path, bool createOnWriter)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot open preferences store " + path.toStdString() + ": cannot create folder "
                                 + folder.toStdString());
    // Through links: a name that leads nowhere is no file.
    const auto exists = [file = QFile::encodeName(path)] {
        struct stat st {};
        return ::stat(file.constData(), &st) == 0;
    };
    const bool fresh = !exists();
    keepPrivate(folder, path);
    std::unique_ptr<PreferencesStore> store(new PreferencesStore);
    Impl &d = *store->d_;
    d.path = path;
    // keepPrivate made the empty file: where it could not, opening now says why.
    if (fresh && createOnWriter && exists()) {
        // Nothing to read: the file is made (its journal mode set, durably) on the writer
        // thread, before its first write.
        d.opened = false;
        d.writer = std::thread([&d] { d.run(); });
        return store;
    }
    try {
        d.db = openConnection(path);
        d.writerDb = openConnection(path);
        d.entries = readAll(d.db, path, &d.inexact, &d.unchecked);
    } catch (const std::exception &e) {
        throw std::runtime_error("cannot open preferences store " + path.toStdString() + ": " + e.what());
    }
    d.writer = std::thread([&d] { d.run(); });
    return store;
}

std::unique_ptr<PreferencesStore> PreferencesStore::openDefault()
{
    QString folder = qEnvironmentVariable("VORLO_DATA_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return openAt(folder + QStringLiteral("/preferences.sqlite"), true);
}

QString PreferencesStore::groupFolder(const QString &groupName)
{
    QString parent = qEnvironmentVariable("VORLO_GROUP_DIR");
    if (parent.isEmpty())
        parent = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/vorlo-groups");
    return parent + QLatin1Char('/') + groupName;
}

std::unique_ptr<PreferencesStore> PreferencesStore::openGroup(const QString &groupName)
{
    return open(groupFolder(groupName) + QStringLiteral("/preferences.sqlite"));
}

bool PreferencesStore::contains(const QString &key) const { return d_->entries.count(key) > 0; }

QStringList PreferencesStore::keys() const
{
    QStringList out;
    for (const auto &[k, e] : d_->entries)
        out.append(k);
    return out;
}

std::optional<PreferencesStore::Type> PreferencesStore::typeOf(const QString &key) const
{
    if (const Entry *e = d_->find(key))
        return e->type;
    return std::nullopt;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    if (const Entry *e = d_->findTyped(key, Type::String))
        return QString::fromUtf8(d_->textOf(key, *e));
    return std::nullopt;
}

std::optional<QByteArray> PreferencesStore::getUtf8(const QString &key) const
{
    const Entry *e = d_->findTyped(key, Type::String);
    if (!e)
        return std::nullopt;
    QByteArray text = d_->textOf(key, *e);
    // Bytes that are not UTF-8 are given as getString reads them.
    if (d_->inexact.count(key))
        return QString::fromUtf8(text).toUtf8();
    return text;
}

std::optional<qsizetype> PreferencesStore::utf8Size(const QString &key) const
{
    const Entry *e = d_->findTyped(key, Type::String);
    if (!e)
        return std::nullopt;
    if (e->inFile)
        return qsizetype(e->bytesInFile);
    return e->value.toByteArray().size();
}

std::optional<std::function<PreferencesStore::Utf8Text()>> PreferencesStore::utf8Reader(const QString &key) const
{
    const Entry *e = d_->findTyped(key, Type::String);
    if (!e)
        return std::nullopt;
    if (e->inFile)
        return [path = d_->path, key] { return readAlone(path, key); };
    Utf8Text text{getUtf8(key).value_or(QByteArray()), isInexact(key)};
    return [text] { return text; };
}

std::optional<std::function<std::unique_ptr<PreferencesStore::Utf8Pieces>()>>
PreferencesStore::utf8PiecesReader(const QString &key) const
{
    const Entry *e = d_->findTyped(key, Type::String);
    if (!e)
        return std::nullopt;
    if (e->inFile)
        return
            [path = d_->path, key]() -> std::unique_ptr<Utf8Pieces> { return std::make_unique<FilePieces>(path, key); };
    return [utf8 = getUtf8(key).value_or(QByteArray())]() -> std::unique_ptr<Utf8Pieces> {
        return std::make_unique<HeldPieces>(utf8);
    };
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    if (const Entry *e = d_->findTyped(key, Type::Int))
        return e->value.toLongLong();
    return std::nullopt;
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const
{
    const Entry *e = d_->find(key);
    if (e && e->type == Type::Int)
        return double(e->value.toLongLong());
    if ((e = d_->findTyped(key, Type::Double)))
        return e->value.toDouble();
    return std::nullopt;
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    if (const Entry *e = d_->findTyped(key, Type::Bool))
        return e->value.toBool();
    return std::nullopt;
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    if (const Entry *e = d_->findTyped(key, Type::StringList))
        return e->value.toStringList();
    return std::nullopt;
}

QFuture<void> PreferencesStore::setString(const QString &key, const QString &value)
{
    return d_->set(key, {Type::String, value.toUtf8()});
}

QFuture<void> PreferencesStore::setInt(const QString &key, qint64 value)
{
    return d_->set(key, {Type::Int, QVariant::fromValue<qint64>(value)});
}

QFuture<void> PreferencesStore::setDouble(const QString &key, double value)
{
    return d_->set(key, {Type::Double, value});
}

QFuture<void> PreferencesStore::setBool(const QString &key, bool value) { return d_->set(key, {Type::Bool, value}); }

QFuture<void> PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    return d_->set(key, {Type::StringList, value});
}

QString PreferencesStore::derivedKey(const QString &key) { return key + QLatin1String(kDerivedSuffix); }

QFuture<void> PreferencesStore::setStringMadeLater(const QString &key, std::function<QByteArray()> make,
                                                   std::function<QByteArray()> makeDerived)
{
    ++d_->changesTo[key];
    d_->dropDerived(key);
    std::shared_ptr<LaterText> derived;
    if (makeDerived && !key.endsWith(QLatin1String(kDerivedSuffix))) {
        derived = std::make_shared<LaterText>();
        derived->make = std::move(makeDerived);
        const QString name = derivedKey(key);
        ++d_->changesTo[name];
        d_->entries.insert_or_assign(name, Entry{Type::String, QVariant(), derived});
    }
    auto later = std::make_shared<LaterText>();
    later->make = std::move(make);
    std::shared_ptr<void> replaced;
    if (auto it = d_->entries.find(key); it != d_->entries.end()) {
        auto old = std::make_shared<Entry>(std::move(it->second));
        replaced = std::move(old);
        it->second = Entry{Type::String, QVariant(), later};
    } else {
        d_->entries.emplace(key, Entry{Type::String, QVariant(), later});
    }
    Cell cell;
    cell.type = Type::String;
    return d_->enqueue(key, std::move(cell), false, std::move(later), std::move(replaced), std::move(derived));
}

QFuture<void> PreferencesStore::remove(const QString &key)
{
    ++d_->changesTo[key];
    d_->dropDerived(key);
    d_->entries.erase(key);
    return d_->enqueue(key, std::nullopt);
}

QFuture<void> PreferencesStore::flush() { return d_->enqueue(QString(), std::nullopt, true); }

PreferencesStore::WriteGroup::WriteGroup(PreferencesStore &store) : store_(store) { ++store_.d_->groupDepth; }

PreferencesStore::WriteGroup::~WriteGroup() { store_.d_->closeGroup(); }

void PreferencesStore::waitForWrites() { d_->waitForWrites(); }

void PreferencesStore::reload()
{
    ++d_->changesToAll;
    d_->waitForWrites();
    try {
        if (!d_->db)
            throw std::runtime_error(d_->openError);
        d_->entries = readAll(d_->db, d_->path, &d_->inexact, &d_->unchecked);
    } catch (const std::exception &e) {
        // The copy in memory stays as it was: better stale than empty.
        debugLog(QStringLiteral("PreferencesStore: reload of %1 failed: %2").arg(d_->path, errorText(e)));
    }
}

bool PreferencesStore::transact(const std::function<Values(const Values &current)> &fn)
{
    ++d_->changesToAll; // it re-reads the whole file too
    // Our own pending writes go first, so fn sees them and they cannot land after the commit.
    d_->waitForWrites();
    sqlite3 *db = d_->db;
    try {
        if (!db)
            throw std::runtime_error(d_->openError);
        exec(db, "BEGIN IMMEDIATE");
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("PreferencesStore: transaction on %1 failed: %2").arg(d_->path, errorText(e)));
        return false;
    }
    try {
        std::set<QString> inexact;
        std::set<QString> unchecked;
        Entries current = readAll(db, d_->path, &inexact, &unchecked);
        Values values;
        for (const auto &[k, e] : current)
            values.emplace(k,
                           e.type == Type::String
                               ? QVariant(QString::fromUtf8(e.inFile ? textInFile(db, k) : e.value.toByteArray()))
                               : e.value);
        const Values changes = fn(values);
        for (const auto &[k, v] : changes) {
            std::optional<Entry> e = entryFromVariant(v);
            writeCell(db, k.toUtf8(), e ? std::optional<Cell>(toCell(*e)) : std::nullopt);
            if (!k.endsWith(QLatin1String(kDerivedSuffix))) // as the trigger did in the file
                current.erase(derivedKey(k));
            if (e)
                current.insert_or_assign(k, std::move(*e));
            else
                current.erase(k);
        }
        exec(db, "COMMIT");
        // What was read is the file as it is now, so the copy takes it whole.
        for (const auto &[k, v] : changes) {
            inexact.erase(k);
            unchecked.erase(k);
        }
        d_->entries = std::move(current);
        d_->inexact = std::move(inexact);
        d_->unchecked = std::move(unchecked);
        return true;
    } catch (const SqliteError &e) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        debugLog(QStringLiteral("PreferencesStore: transaction on %1 failed: %2").arg(d_->path, errorText(e)));
        return false;
    } catch (...) {
        // fn's own error, or a value type the store cannot hold: nothing is written.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

bool PreferencesStore::isInexact(const QString &key) const
{
    if (d_->unchecked.count(key)) {
        const auto it = d_->entries.find(key);
        if (it != d_->entries.end() && it->second.inFile)
            d_->textOf(key, it->second); // checks it
        d_->unchecked.erase(key);
    }
    return d_->inexact.count(key) > 0;
}

std::optional<QString> PreferencesStore::keepRowAside(const QString &key, const QString &base, bool *copied)
{
    ++d_->changesToAll; // it writes a key of its choosing
    if (copied)
        *copied = false;
    d_->waitForWrites();
    sqlite3 *db = d_->db;
    const QByteArray k = key.toUtf8();
    const auto bindKey = [db](Statement &st, int index, const QByteArray &text) {
        check(db, sqlite3_bind_text(st.get(), index, text.constData(), int(text.size()), SQLITE_TRANSIENT), "bind key");
    };
    try {
        if (!db)
            throw std::runtime_error(d_->openError);
        exec(db, "BEGIN IMMEDIATE");
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("PreferencesStore: keeping a row aside in %1 failed: %2")
                     .arg(d_->path, QString::fromUtf8(e.what())));
        return std::nullopt;
    }
    try {
        {
            Statement exists(db, "SELECT 1 FROM prefs WHERE key = ?");
            bindKey(exists, 1, k);
            if (exists.step() != SQLITE_ROW) {
                exec(db, "COMMIT");
                return std::nullopt;
            }
        }
        for (int n = 1;; ++n) {
            const QString side = n == 1 ? base : base + u'_' + QString::number(n);
            const QByteArray s = side.toUtf8();
            Statement same(db,
                           "SELECT a.type = b.type AND typeof(a.value) = typeof(b.value) AND a.value IS b.value "
                           "FROM prefs a, prefs b WHERE a.key = ? AND b.key = ?");
            bindKey(same, 1, k);
            bindKey(same, 2, s);
            if (same.step() == SQLITE_ROW) {
                if (sqlite3_column_int(same.get(), 0) == 1) {
                    exec(db, "COMMIT");
                    return side; // kept already
                }
                continue; // the name holds something else: leave it
            }
            // The row as it is in the file: type code, storage class and bytes.
            Statement copy(db, "INSERT INTO prefs(key, type, value) SELECT ?, type, value FROM prefs WHERE key = ?");
            bindKey(copy, 1, s);
            bindKey(copy, 2, k);
            copy.step();
            exec(db, "COMMIT");
            if (copied)
                *copied = true;
            d_->entries.erase(side);
            Statement row(db, "SELECT key, type, value FROM prefs WHERE key = ?");
            bindKey(row, 1, s);
            if (row.step() == SQLITE_ROW) {
                if (auto e = decodeRow(row.get()))
                    d_->entries.emplace(side, std::move(*e));
                if (d_->inexact.count(key))
                    d_->inexact.insert(side);
                if (d_->unchecked.count(key))
                    d_->unchecked.insert(side);
            }
            return side;
        }
    } catch (const std::exception &e) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        debugLog(QStringLiteral("PreferencesStore: keeping a row aside in %1 failed: %2")
                     .arg(d_->path, QString::fromUtf8(e.what())));
        return std::nullopt;
    }
}

QString PreferencesStore::path() const { return d_->path; }

quint64 PreferencesStore::writesCommitted() const { return d_->commits.load(); }

quint64 PreferencesStore::changeCount(const QString &key) const
{
    const auto it = d_->changesTo.find(key);
    return d_->changesToAll + (it == d_->changesTo.end() ? 0 : it->second);
}

} // namespace vorlo::platform
