#pragma once
// PreferencesStore: the key-value preferences store over SQLite.
//
// Typed values (string, int, double, bool, string list). Everything is loaded into memory at
// open; reads are synchronous reads of that copy, but for long texts (a stored record list,
// decoded once): opening reads only their size, they stay in the file and each read of one
// reads it there (utf8Reader: on a thread of its own). A write changes the copy at once and is
// then persisted on the store's own writer thread, in the order the writes were made, without
// blocking the caller; the returned future completes when the value is on disk (a write that
// fails is logged, and its future carries the error). Each write is one SQLite transaction, so
// a process killed mid-write leaves the old or the new value. A stored row this store cannot
// read is left in the file untouched, logged by key, and reads as absent.
//
// The same type is the app group suite shared by App and VorloWidget (openGroup): WAL mode and
// a busy timeout let two processes use one file; reload() re-reads what the other wrote, and
// transact() runs a read-modify-write against the file itself inside one transaction.

#include "platform/base/platform_export.h"
#include <QByteArrayView>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vorlo::platform {

// A stored value holds exactly one of these types; reading it as another type fails.
class VORLO_PLATFORM_EXPORT TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VORLO_PLATFORM_EXPORT PreferencesStore {
public:
    enum class Type { String = 1, Int = 2, Double = 3, Bool = 4, StringList = 5 };

    // Opens (creating when needed) the store file at path; throws std::runtime_error on failure.
    static std::unique_ptr<PreferencesStore> open(const QString &path);
    // The default store of the app: <app data folder>/preferences.sqlite (VORLO_DATA_DIR overrides
    // the folder). A file that is not there yet (a first start) is created on the writer thread,
    // so that opening costs the caller nothing; a write then fails if it cannot be created.
    static std::unique_ptr<PreferencesStore> openDefault();
    // The app group suite by name, e.g. "group.com.vorlo.app": <group folder>/<name>/preferences.sqlite.
    static std::unique_ptr<PreferencesStore> openGroup(const QString &groupName);
    // Folder of an app group: <user data folder>/vorlo-groups/<name> (VORLO_GROUP_DIR overrides the parent).
    static QString groupFolder(const QString &groupName);

    ~PreferencesStore();
    PreferencesStore(const PreferencesStore &) = delete;
    PreferencesStore &operator=(const PreferencesStore &) = delete;

    bool contains(const QString &key) const;
    QStringList keys() const;
    std::optional<Type> typeOf(const QString &key) const;

    // Reads: none when absent; TypeError when the stored value has another type.
    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const; // an int is read as a double
    std::optional<bool> getBool(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    // A string's text as UTF-8, without making a QString of it (a long record list).
    std::optional<QByteArray> getUtf8(const QString &key) const;
    // The size of the stored text's UTF-8 (what getUtf8 gives, but for bytes that are not
    // UTF-8), without reading a long text from the file.
    std::optional<qsizetype> utf8Size(const QString &key) const;
    // What getUtf8 gives, and isInexact's answer, for a thread of the caller's choosing: a long
    // text left in the file is read by the function, over a connection of its own, so that the
    // caller's thread never touches it (a stored record list of tens of megabytes); any other
    // value is in the function already. The function may run on any thread, after the store is
    // gone too; it throws on a database error and gives an empty text when the row no longer
    // holds a string. None when the key is absent; TypeError when it holds another type.
    struct Utf8Text {
        QByteArray utf8;
        bool inexact = false;
    };
    std::optional<std::function<Utf8Text()>> utf8Reader(const QString &key) const;

    // The bytes of a stored text as they are in the file, piece by piece, for a reader that
    // takes them as they come (a record list decoded as it is read, so that its whole text
    // never stands in memory beside its records). Bytes that are not UTF-8 are given as they
    // are: such a reader falls back to utf8Reader, which gives them as getString reads them.
    class VORLO_PLATFORM_EXPORT Utf8Pieces {
    public:
        virtual ~Utf8Pieces() = default;
        virtual qsizetype size() const = 0;
        // The bytes that follow, valid until the next call; empty at the end. Throws on a
        // database error.
        virtual QByteArrayView next() = 0;
    };
    // As utf8Reader: the function opens the pieces (one snapshot of the file while they are
    // read), on any thread, after the store is gone too; it throws on a database error and
    // gives no piece when the row no longer holds a string.
    std::optional<std::function<std::unique_ptr<Utf8Pieces>()>> utf8PiecesReader(const QString &key) const;

    QFuture<void> setString(const QString &key, const QString &value);
    QFuture<void> setInt(const QString &key, qint64 value);
    QFuture<void> setDouble(const QString &key, double value);
    QFuture<void> setBool(const QString &key, bool value);
    QFuture<void> setStringList(const QString &key, const QStringList &value);
    QFuture<void> remove(const QString &key);
    // A text that is costly to make (a long record list): make() runs on the writer thread, in
    // order with the other writes, and its UTF-8 result is written like setString's. The key
    // holds the new text at once; a read of it before make() has finished waits for it. Like a
    // queued write superseded by a newer write of its key, a text whose key was written again
    // while it was made is not written itself (not twice in a row): the newer write goes, and
    // the future completes with it.
    // makeDerived, when given, makes the value derived from the same snapshot (see derivedKey),
    // written after the text in the same transaction.
    QFuture<void> setStringMadeLater(const QString &key, std::function<QByteArray()> make,
                                     std::function<QByteArray()> makeDerived = {});

    // Where a string value derived from key's (a small part of a long text that is wanted first)
    // is kept: key + "~derived", an ordinary string value beside it. It is only ever written
    // with key's text (setStringMadeLater), and gone once key is written, replaced or removed
    // without it, in this store at once and in the file by a trigger of its own, whoever writes
    // it (an older build, another program, a transaction): present, it was made from the text
    // key holds. A reader that finds it absent or unreadable reads key's text itself.
    static QString derivedKey(const QString &key);

    // Writes made through this store while a group is open reach the file together, in one
    // transaction, when the outermost open group closes: after a kill the file holds all of
    // them or none. Reads see each write at once, as always; each write's future completes
    // when the group is on disk. A group opens and closes within one turn of the event loop
    // (a flush() or transact() inside one does not wait for it).
    class VORLO_PLATFORM_EXPORT WriteGroup {
    public:
        explicit WriteGroup(PreferencesStore &store);
        ~WriteGroup();
        WriteGroup(const WriteGroup &) = delete;
        WriteGroup &operator=(const WriteGroup &) = delete;

    private:
        PreferencesStore &store_;
    };

    // Completes when every write started so far is on disk.
    QFuture<void> flush();
    // Blocks until every write started so far is on disk (tests and process exit only).
    void waitForWrites();
    // The same for every store open in this process: what the host does before it ends the
    // process without the libraries' exit handlers (stores still held then are never destroyed).
    static void waitForWritesOfAll();

    // Re-reads the whole file into memory (after another process wrote it); pending writes of
    // this process are waited for first.
    void reload();

    // Runs fn inside one immediate SQLite transaction on the file itself: fn gets the stored
    // values as they are on disk now and returns the values to write (a null QVariant removes
    // the key). Synchronous; the in-memory copy then holds the file as committed. Returns false
    // on a database error. An exception from fn, or a value of a type the store cannot hold
    // (TypeError), rolls the transaction back and is passed on.
    using Values = std::map<QString, QVariant>;
    bool transact(const std::function<Values(const Values &current)> &fn);

    QString path() const;
    // How many transactions the writer thread has committed (tests, benchmarks): writes that
    // merged count once.
    quint64 writesCommitted() const;

    // How often the value under key has been changed through this store; a reload or a
    // transaction counts for every key. The same count twice: nothing in this process changed
    // the key in between (another process's writes come in with reload, as above).
    quint64 changeCount(const QString &key) const;

    // Whether the file holds under key a value the reads do not give back exactly: a row of a
    // type or storage class this store does not write (it reads as absent), or text that is not
    // valid UTF-8 (it reads with replacement characters). A long text left in the file is read
    // to tell the first time this is asked of it.
    bool isInexact(const QString &key) const;
    // Copies the row under key, exactly as it is in the file (type code, storage class, bytes),
    // to base, or base_2, base_3, ... when a name holds something else; a name that already
    // holds the same row is taken as it is. Pending writes go first; one transaction. The name
    // used, or none when key has no row or on a database error.
    // *copied tells whether a new copy was made.
    std::optional<QString> keepRowAside(const QString &key, const QString &base, bool *copied = nullptr);

private:
    PreferencesStore();
    static std::unique_ptr<PreferencesStore> openAt(const QString &path, bool createOnWriter);
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace vorlo::platform
