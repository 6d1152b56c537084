#pragma once
// StorageService: typed access to the preferences store. It knows every key of the app's own
// settings and records, which are shared by all accounts on the device and which belong to the
// current user, their types and defaults.
//
// Per-user keys are "<user id>_<name>", or "anonymous_<name>" while the id is none or empty;
// the key is worked out when a load or save is called, so a save started just before an
// account change still goes to the account current at the call.
//
// Loads are synchronous reads of the store's copy in memory. A save changes that copy at once
// (a following load sees it) and returns a future that completes when the value is on disk;
// callers do not wait for it. The task and routine lists are turned into text on the store's
// writer thread from a snapshot of the records, in the order the saves were made, so a task
// change costs the caller only that snapshot; a load that follows at once waits for the text.
//
// Before init() has finished every operation fails with StateError("StorageService not
// initialized. Call init() first."): loads throw it, saves return a future that carries it
// (setUserId still takes the id in memory first).
//
// Unreadable stored lists (tasks, routines): the load logs "Error loading tasks: <error>" and
// gives an empty list, as if nothing were stored. So that a later save cannot lose the records
// in that text, the text is first copied to "<key>_unreadable" (e.g. "u1_tasks_unreadable"),
// with a diagnostic line. An existing copy is never overwritten: the first broken text stays
// under "<key>_unreadable"; a different broken text found later goes to "<key>_unreadable_2",
// "_3", and so on; the same text is not copied twice. A save of a list whose stored text this
// service has not yet read or written in this run checks that text first and keeps it the same
// way when it is unreadable. (A stored value that is not text at all cannot hold records and is
// only logged.)
//
// The current user's task and routine lists are read and decoded ahead, on threads of their own
// (a long one is read there over a connection of its own: this thread never reads it), as soon
// as init() has opened the store, so that the first load finds them ready; a load takes that
// result only when it is ready and the stored text is still the one decoded (else it decodes
// anew, on the caller's thread: nobody waits for another thread), and reports an error of it as
// it would its own. loadTasksLater() delivers a long list by continuation instead, the records
// today's list shows first before the rest.
//
// Beside the task list, each save keeps its open records (neither finished nor abandoned: all
// today's list can show) under PreferencesStore::derivedKey(the list's key), as a JSON array of
// the same record texts, written with it. The first records are taken from that small value,
// and the whole list is read after the frame that shows them; a list stored without it (an
// older build, another program, a value that does not read) is looked through whole instead.
// The list's own text stays the one JSON text it always was.
//
// A stored value of the wrong type under "theme_mode", "vibration_intensity", "locale",
// "ai_persona" or one of the bool keys makes that load throw platform::TypeError; the setting
// holders catch it and keep their defaults.

#include "app/data/models/api_settings.h"
#include "app/data/models/routine.h"
#include "app/data/models/task.h"
#include "app/data/models/theme_mode.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/provider.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vorlo {

namespace detail {
// What a read of a stored list on another thread gives: the text it read (UTF-8, as getUtf8
// gives it) and whether it is inexact there, and its records or why they could not be read.
template <class R>
struct StoredRead {
    QByteArray text;
    bool inexact = false;
    QList<R> records;
    std::exception_ptr error;
};
} // namespace detail

class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class StorageService {
public:
    using StoreFactory = std::function<std::unique_ptr<platform::PreferencesStore>()>;

    // init() opens the default store of the app.
    StorageService();
    // init() opens the store the factory makes (tests: a store at a temporary path).
    explicit StorageService(StoreFactory factory);
    // init() adopts this store.
    explicit StorageService(std::shared_ptr<platform::PreferencesStore> store);

    ~StorageService();
    StorageService(const StorageService &) = delete;
    StorageService &operator=(const StorageService &) = delete;

    // Opens the store and reads "current_user_id". The future fails when the store cannot be
    // opened. A second call does nothing.
    QFuture<void> init();
    bool isInitialized() const { return store_ != nullptr; }
    // The open store (null before init), for the modules that keep keys of their own in it.
    std::shared_ptr<platform::PreferencesStore> store() const { return store_; }

    std::optional<QString> currentUserId() const { return userId_; }
    QFuture<void> setUserId(const QString &userId);
    // "<id>_<name>" or "anonymous_<name>".
    QString userKey(const QString &name) const;

    QList<Task> loadTasks();
    // The task list as loadTasks() gives it (an unreadable one empty, logged and kept aside),
    // without waiting for another thread and without decoding a long list on this one: that is
    // decoded on a thread of its own and delivered on this thread's event loop. `first` gets the
    // records of a long list that today's list shows first (readTodaysFirstTasks, for the day
    // of the call), found in its open records kept beside it or by a look at the whole text
    // before the whole is read, or no result;
    // `all` gets the whole list. A short list is had at once.
    struct LaterTasks {
        QFuture<QList<Task>> first;
        QFuture<QList<Task>> all;
    };
    LaterTasks loadTasksLater();
    QFuture<void> saveTasks(const QList<Task> &tasks);
    QList<Routine> loadRoutines();
    QFuture<void> saveRoutines(const QList<Routine> &routines);

    ApiSettings loadApiSettings() const;
    QFuture<void> saveApiSettings(const ApiSettings &settings);
    QString loadAIPersona() const; // "balanced" when absent
    QFuture<void> saveAIPersona(const QString &name);

    ThemeMode loadThemeMode() const; // light when absent or outside 0..2
    QFuture<void> saveThemeMode(ThemeMode mode);
    std::optional<QString> loadLocale() const;
    QFuture<void> saveLocale(const QString &languageCode);
    double loadVibrationIntensity() const; // 1.0 when absent
    QFuture<void> saveVibrationIntensity(double intensity);
    bool loadAutoLandscapeFocus() const; // true when absent
    QFuture<void> saveAutoLandscapeFocus(bool enabled);
    bool loadMorningReportEnabled() const; // false when absent
    QFuture<void> saveMorningReportEnabled(bool enabled);
    bool loadIsFirstLaunch() const; // true when absent
    QFuture<void> setFirstLaunchCompleted();

    // The account client's session note (never a token), or none when absent or unreadable
    // as JSON. Shared by all accounts on the device. A save of the note already stored writes nothing.
    std::optional<Json> loadAccountSession() const;
    QFuture<void> saveAccountSession(const Json &note);
    // Whether the store held no value at all when init() opened it (the app's first start).
    bool wasEmptyAtOpen() const { return wasEmptyAtOpen_; }

    // The journal media files in flux (MediaLedger), shared by all accounts on the device:
    // empty when absent or not a list.
    QStringList loadMediaLedger() const;
    QFuture<void> saveMediaLedger(const QStringList &paths);

    // The stored game-state map, or none when absent, empty or unreadable.
    std::optional<Json> loadGamificationState() const;
    QFuture<void> saveGamificationState(const Json &state);

    // How many list loads took the list decoded ahead (tests).
    int loadsDecodedAhead() const { return loadsDecodedAhead_; }
    // Whether the user's task list is still being decoded on another thread: a load now would
    // read it anew, loadTasksLater() delivers it when it is done.
    bool isDecodingTasksAhead() const;
    // The same for either list (tests).
    bool isDecodingAhead() const;

private:
    template <class R>
    using StoredRead = detail::StoredRead<R>;
    // A list being read and decoded ahead from what was stored under key when it started.
    template <class R>
    struct Ahead {
        QString key;
        QFuture<QList<R>> first; // see LaterTasks
        QFuture<StoredRead<R>> records;
        // The store's change count of key when text was read. Always given by decodeAhead: with a
        // default here, clang leaves out the members that read it (undefined at link time).
        quint64 changeCountAtRead;
    };
    template <class R>
    void decodeAhead(const QString &name, std::optional<Ahead<R>> &slot,
                     std::function<std::optional<QList<R>>(const QByteArray &)> first);
    // The decoded records of text when they were decoded ahead from that same text under key.
    template <class R>
    std::optional<QList<R>> takeAhead(std::optional<Ahead<R>> &slot, const QString &key, const QByteArray &text,
                                      const char *what);
    template <class R>
    QList<R> takeRecords(std::optional<Ahead<R>> &slot, const char *what);
    // The ahead slot's decode, when it is of key and the store has not changed key since, or
    // holds the text it decoded.
    template <class R>
    bool aheadStillHolds(const std::optional<Ahead<R>> &slot, const QString &key, const QByteArray *text) const;
    // The end of a load: the records, or an empty list when they could not be read.
    template <class R>
    QList<R> finishLoad(const QString &key, quint64 changeCountAtRead, const char *what,
                        QFuture<StoredRead<R>> decoded);

    platform::PreferencesStore &requireStore() const;
    QFuture<void> writeString(const QString &key, const QString &value);
    // The map stored under key, or none when absent, empty or unreadable (logged with what).
    std::optional<Json> loadMap(const QString &key, const char *what) const;
    template <class R>
    QList<R> loadList(const QString &name, const char *what, std::optional<Ahead<R>> &ahead);
    // derive: the text of the value kept beside the list (PreferencesStore::derivedKey).
    template <class R>
    QFuture<void> saveList(const QString &name, const QList<R> &records, const char *what,
                           QByteArray (*derive)(const QList<R> &) = nullptr);
    // Copies the stored row under key aside, byte for byte, to key + "_unreadable".
    void keepUnreadable(const QString &key, const char *what);

    StoreFactory factory_;
    std::shared_ptr<platform::PreferencesStore> pending_; // given store, adopted by init()
    std::shared_ptr<platform::PreferencesStore> store_;
    std::optional<QString> userId_;
    bool wasEmptyAtOpen_ = false;
    // Per-user list keys whose stored text is known to be readable or was written by us.
    QSet<QString> checkedKeys_;
    std::optional<Ahead<Task>> tasksAhead_;
    std::optional<Ahead<Routine>> routinesAhead_;
    int loadsDecodedAhead_ = 0;
    // Continuations of loadTasksLater() run only while the service is there.
    std::unique_ptr<QObject> continuations_;
};

// The app's one StorageService. The default builds an instance that was never initialised;
// the entry function overrides it with the one it has initialised.
extern const platform::Provider<std::shared_ptr<StorageService>> storageServiceProvider;

} // namespace vorlo
