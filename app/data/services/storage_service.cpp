#include "app/data/services/storage_service.h"

#include "app/data/services/first_tasks.h"
#include "app/data/services/stored_list.h"

#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"
#include "platform/kit/future_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPromise>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <limits>

namespace vorlo {

using platform::errorText;

using platform::debugLog;
using platform::PreferencesStore;
using platform::ready;

namespace {

const char *const kNotInitialized = "StorageService not initialized. Call init() first.";

const QString kCurrentUserId = QStringLiteral("current_user_id");
const QString kLocale = QStringLiteral("locale");
const QString kMediaLedger = QStringLiteral("media_ledger");
const QString kThemeMode = QStringLiteral("theme_mode");
const QString kVibrationIntensity = QStringLiteral("vibration_intensity");
const QString kAutoLandscapeFocus = QStringLiteral("auto_landscape_focus");
const QString kTasks = QStringLiteral("tasks");
const QString kRoutines = QStringLiteral("routines");
const QString kApiSettings = QStringLiteral("api_settings");
const QString kAIPersona = QStringLiteral("ai_persona");
const QString kMorningReportEnabled = QStringLiteral("morning_report_enabled");
const QString kIsFirstLaunch = QStringLiteral("is_first_launch");
const QString kGamification = QStringLiteral("gamification");
const QString kAccountSession = QStringLiteral("account_session");

QFuture<void> failed(std::exception_ptr error)
{
    QPromise<void> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

// Shorter lists are decoded by the thread that loads them: it takes a millisecond or two.
constexpr qsizetype kDecodeHereBytes = qsizetype(256) * 1024;

// Records of a long list wanted before the whole: none when they cannot be had that way.
template <class R>
using FirstRecords = std::function<std::optional<QList<R>>(const QByteArray &utf8)>;

// What today's list shows first: enough cards for the first screen and a few more below it.
constexpr qsizetype kFirstTasks = 48;

FirstRecords<Task> todaysFirstTasks()
{
    // The day the screen lists when they come (one read of the clock here, not on the thread).
    return [today = platform::Clock::now().toLocalTime().date()](const QByteArray &utf8) {
        return readTodaysFirstTasks(utf8, today, kFirstTasks);
    };
}

// Runs a job on this thread once the events queued by now have been handled, and those they
// queued in turn: the frame the first records asked for is drawn first.
class AfterQueuedEvents final : public QObject {
public:
    AfterQueuedEvents(QObject *context, std::function<void()> job) : QObject(context), job_(std::move(job)) { post(); }

    bool event(QEvent *e) override
    {
        if (e->type() != type())
            return QObject::event(e);
        if (--turns_ > 0) {
            post();
        } else if (job_) {
            std::exchange(job_, {})();
            deleteLater();
        }
        return true;
    }

private:
    static QEvent::Type type()
    {
        static const auto t = QEvent::Type(QEvent::registerEventType());
        return t;
    }
    // Behind every other posted event, a paint's included.
    void post() { QCoreApplication::postEvent(this, new QEvent(type()), std::numeric_limits<int>::min()); }

    std::function<void()> job_;
    int turns_ = 2;
};

// The list read and decoded on a thread of the pool: {the first records, all records}; see
// LaterTasks. The reader reads a long text there, so this thread never touches it. With
// firstReader (the small value derived from the list: its open records), the first records
// come from that, and the whole is read only after the frame that shows them (on context's
// thread, while context lives); when it is absent or does not read, they come from a look at
// the whole text, as for a list stored without it.
// The whole list read after that frame is decoded as its text comes from the file (pieces),
// so that the text does not stand in memory beside the records it decodes to (at 100,000 tasks
// some 100 MiB more at the peak); a text that does not read so is read whole again as before,
// for what it holds or why it does not read.
template <class R>
std::pair<QFuture<QList<R>>, QFuture<detail::StoredRead<R>>>
decodeOnAThread(std::function<PreferencesStore::Utf8Text()> reader, FirstRecords<R> first,
                std::function<PreferencesStore::Utf8Text()> firstReader = {}, QObject *context = nullptr,
                std::function<std::unique_ptr<PreferencesStore::Utf8Pieces>()> pieces = {})
{
    auto firstOut = std::make_shared<QPromise<QList<R>>>();
    firstOut->start();
    QFuture<QList<R>> firstRecords = firstOut->future();
    auto allOut = std::make_shared<QPromise<detail::StoredRead<R>>>();
    allOut->start();
    QFuture<detail::StoredRead<R>> all = allOut->future();
    // The whole list; withFirst: the first records from it too.
    auto whole = [reader = std::move(reader), first, firstOut, allOut, pieces = std::move(pieces)](bool withFirst) {
        detail::StoredRead<R> out;
        if (!withFirst && pieces) {
            try {
                const std::unique_ptr<PreferencesStore::Utf8Pieces> text = pieces();
                out.records = decodeStoredListInPieces<R>(text->size(), [&text] { return text->next(); });
                allOut->addResult(std::move(out)); // without its text: a load after a change decodes anew
                allOut->finish();
                return;
            } catch (const std::exception &) {
                // read whole below, for what it holds or why it does not read
            }
        }
        try {
            PreferencesStore::Utf8Text text = reader();
            out.text = std::move(text.utf8);
            out.inexact = text.inexact;
        } catch (...) {
            if (withFirst)
                firstOut->finish();
            allOut->setException(std::current_exception());
            allOut->finish();
            return;
        }
        if (withFirst) {
            if (first) {
                if (auto part = first(out.text))
                    firstOut->addResult(std::move(*part));
            }
            firstOut->finish();
        }
        try {
            out.records = decodeStoredList<R>(out.text);
        } catch (...) {
            out.error = std::current_exception(); // as it is, for its message
        }
        allOut->addResult(std::move(out));
        allOut->finish();
    };
    if (!firstReader || !first || !context) {
        QThreadPool::globalInstance()->start([whole = std::move(whole)] { whole(true); });
        return {firstRecords, all};
    }
    auto wholeLater = std::make_shared<std::atomic<bool>>(false);
    QThreadPool::globalInstance()->start([whole, first, firstOut, firstReader = std::move(firstReader), wholeLater] {
        std::optional<QList<R>> part;
        try {
            const PreferencesStore::Utf8Text text = firstReader();
            if (!text.inexact && !text.utf8.isEmpty())
                part = first(text.utf8);
        } catch (const std::exception &) {
            // read from the whole below
        }
        if (!part) {
            whole(true);
            return;
        }
        wholeLater->store(true);
        firstOut->addResult(std::move(*part));
        firstOut->finish();
    });
    platform::whenFinished(firstRecords, context, [whole = std::move(whole), wholeLater, context](const auto &) {
        if (wholeLater->load())
            new AfterQueuedEvents(context,
                                  [whole] { QThreadPool::globalInstance()->start([whole] { whole(false); }); });
    });
    return {firstRecords, all};
}

// Compact JSON text; text that is not valid UTF-8 is replaced rather than failing the save.
QString encode(const Json &json)
{
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A stored record's JSON; past the depth or size limit it is unreadable like any malformed text.
Json decodeStored(const QString &text)
{
    platform::JsonRead read = platform::readOutsideJson(text, platform::JsonSource::storedValue);
    if (!read)
        throw RecordFormatError(read.error.toStdString());
    return std::move(read.value);
}

// The stored text of a record list, written straight from the records: the same bytes as
// the dump of their Json values.
template <class R>
QByteArray encodeList(const QList<R> &records)
{
    std::string out;
    out.reserve(std::size_t(records.size()) * 640 + 2);
    out.push_back('[');
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        records[i].appendJson(out);
    }
    out.push_back(']');
    return QByteArray::fromStdString(out);
}

// The reader of the value kept beside a list (its open records), when there is one.
// The pieces of a long list's text in the file (see decodeOnAThread); none for another type.
std::function<std::unique_ptr<PreferencesStore::Utf8Pieces>()> piecesReader(const PreferencesStore &store,
                                                                            const QString &key)
{
    try {
        if (auto reader = store.utf8PiecesReader(key))
            return std::move(*reader);
    } catch (const std::exception &) {
        // read whole
    }
    return {};
}

std::function<PreferencesStore::Utf8Text()> derivedReader(const PreferencesStore &store, const QString &key)
{
    try {
        if (auto reader = store.utf8Reader(PreferencesStore::derivedKey(key)))
            return std::move(*reader);
    } catch (const std::exception &) {
        // another type: the list itself is read
    }
    return {};
}

// A long list whose records are mostly open keeps nothing beside it: the kept copy would be
// nearly the whole list again, written at every save and freed at every change, for a start
// that reads as much either way.
constexpr qsizetype kOpenShareFrom = 1000;

// What is kept beside the task list: its open records, in order; empty (start looks through
// the whole list) when they are most of a long list.
QByteArray encodeOpenTasks(const QList<Task> &tasks)
{
    QList<Task> open = openTasks(tasks);
    if (tasks.size() >= kOpenShareFrom && open.size() * 2 > tasks.size())
        return {};
    return encodeList(open);
}

} // namespace

StorageService::StorageService() : continuations_(std::make_unique<QObject>()) {}

// A decode still running ahead goes on alone: it holds its own copy of the text.
StorageService::~StorageService() = default;

StorageService::StorageService(StoreFactory factory)
    : factory_(std::move(factory)), continuations_(std::make_unique<QObject>())
{}

// Adopted by init(), so that the service counts as uninitialised until then.
StorageService::StorageService(std::shared_ptr<PreferencesStore> store)
    : pending_(std::move(store)), continuations_(std::make_unique<QObject>())
{}

QFuture<void> StorageService::init()
{
    if (store_)
        return QtFuture::makeReadyFuture();
    try {
        if (pending_)
            store_ = std::move(pending_);
        else if (factory_)
            store_ = std::shared_ptr<PreferencesStore>(factory_());
        else
            store_ = std::shared_ptr<PreferencesStore>(PreferencesStore::openDefault());
        if (!store_)
            throw std::runtime_error("no preferences store");
    } catch (const std::exception &e) {
        store_.reset();
        debugLog(QStringLiteral("Error opening preferences store: ") + errorText(e));
        return failed(std::current_exception());
    }
    wasEmptyAtOpen_ = store_->keys().isEmpty();
    try {
        userId_ = store_->getString(kCurrentUserId);
    } catch (const std::exception &e) {
        // A mistyped id must not stop the app from starting: treat it as no user.
        userId_.reset();
        debugLog(QStringLiteral("Error loading current user id: ") + errorText(e));
    }
    decodeAhead(kTasks, tasksAhead_, todaysFirstTasks());
    decodeAhead(kRoutines, routinesAhead_, {});
    return QtFuture::makeReadyFuture();
}

template <class R>
void StorageService::decodeAhead(const QString &name, std::optional<Ahead<R>> &slot, FirstRecords<R> first)
{
    const QString key = userKey(name);
    std::optional<std::function<PreferencesStore::Utf8Text()>> reader;
    try {
        const std::optional<qsizetype> size = store_->utf8Size(key);
        if (!size || *size == 0)
            return;
        reader = store_->utf8Reader(key);
    } catch (const std::exception &) {
        return; // the load reports it
    }
    if (!reader)
        return;
    std::function<PreferencesStore::Utf8Text()> firstReader = first ? derivedReader(*store_, key) : nullptr;
    auto [firstPart, records] = decodeOnAThread<R>(std::move(*reader), std::move(first), std::move(firstReader),
                                                   continuations_.get(), piecesReader(*store_, key));
    slot.emplace(Ahead<R>{key, std::move(firstPart), std::move(records), store_->changeCount(key)});
}

template <class R>
bool StorageService::aheadStillHolds(const std::optional<Ahead<R>> &slot, const QString &key,
                                     const QByteArray *text) const
{
    if (!slot || slot->key != key)
        return false;
    // Not changed here since the decode ahead read it: the text need not be read again to be
    // compared (a long one costs milliseconds).
    if (store_->changeCount(key) == slot->changeCountAtRead)
        return true;
    // Changed and maybe back: the text the decode read, once it is done.
    return text && slot->records.isFinished() && slot->records.resultCount() > 0
        && slot->records.result().text == *text;
}

template <class R>
std::optional<QList<R>> StorageService::takeAhead(std::optional<Ahead<R>> &slot, const QString &key,
                                                  const QByteArray &text, const char *what)
{
    // Changed since (a save, another account's list), or not done yet: what is stored now is
    // decoded here. The decode ahead is left to finish on its own.
    if (!slot || slot->key != key)
        return std::nullopt;
    if (!aheadStillHolds(slot, key, &text) || !slot->records.isFinished()) {
        slot.reset();
        return std::nullopt;
    }
    return takeRecords(slot, what);
}

template <class R>
QList<R> StorageService::takeRecords(std::optional<Ahead<R>> &slot, const char *what)
{
    const QString key = slot->key;
    QFuture<StoredRead<R>> records = std::move(slot->records);
    slot.reset();
    ++loadsDecodedAhead_;
    StoredRead<R> read = records.result(); // rethrows what the read threw
    // As the read found them (a long text is not read again here to tell): bytes that are not
    // UTF-8 go aside before anything can replace them, even when what was read decodes.
    if (read.inexact)
        keepUnreadable(key, what);
    if (read.error)
        std::rethrow_exception(read.error);
    return std::move(read.records);
}

bool StorageService::isDecodingTasksAhead() const
{
    return tasksAhead_ && tasksAhead_->key == userKey(kTasks) && !tasksAhead_->records.isFinished();
}

bool StorageService::isDecodingAhead() const
{
    return (tasksAhead_ && !tasksAhead_->records.isFinished())
        || (routinesAhead_ && !routinesAhead_->records.isFinished());
}

PreferencesStore &StorageService::requireStore() const
{
    if (!store_)
        throw StateError(kNotInitialized);
    return *store_;
}

QString StorageService::userKey(const QString &name) const
{
    if (userId_ && !userId_->isEmpty())
        return *userId_ + u'_' + name;
    return QStringLiteral("anonymous_") + name;
}

QFuture<void> StorageService::setUserId(const QString &userId)
{
    userId_ = userId;
    if (!store_)
        return failed(std::make_exception_ptr(StateError(kNotInitialized)));
    return store_->setString(kCurrentUserId, userId);
}

QFuture<void> StorageService::writeString(const QString &key, const QString &value)
{
    if (!store_)
        return failed(std::make_exception_ptr(StateError(kNotInitialized)));
    return store_->setString(key, value);
}

void StorageService::keepUnreadable(const QString &key, const char *what)
{
    // The row as it is in the file (any type, bytes that are not UTF-8), not the text as read.
    bool copied = false;
    const auto side = store_->keepRowAside(key, key + QStringLiteral("_unreadable"), &copied);
    if (side && copied)
        debugLog(QStringLiteral("Unreadable stored %1 kept under %2").arg(QLatin1String(what), *side));
}

template <class R>
QList<R> StorageService::loadList(const QString &name, const char *what, std::optional<Ahead<R>> &ahead)
{
    PreferencesStore &store = requireStore();
    const QString key = userKey(name);
    std::optional<QByteArray> text;
    try {
        if (aheadStillHolds(ahead, key, nullptr) && ahead->records.isFinished()) {
            QList<R> records = takeRecords(ahead, what);
            checkedKeys_.insert(key);
            return records;
        }
        // Bytes that do not read back exactly (another type, text that is not UTF-8) go aside
        // before anything can replace them, even when what was read decodes.
        if (store.isInexact(key))
            keepUnreadable(key, what);
        text = store.getUtf8(key);
        if (!text || text->isEmpty()) {
            checkedKeys_.insert(key);
            return {};
        }
        std::optional<QList<R>> decoded = takeAhead(ahead, key, *text, what);
        QList<R> records = decoded ? std::move(*decoded) : decodeStoredList<R>(*text);
        checkedKeys_.insert(key);
        return records;
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error loading %1: ").arg(QLatin1String(what)) + errorText(e));
        keepUnreadable(key, what);
        checkedKeys_.insert(key); // whatever it held is kept now; a save may replace it
        return {};
    }
}

template <class R>
QFuture<void> StorageService::saveList(const QString &name, const QList<R> &records, const char *what,
                                       QByteArray (*derive)(const QList<R> &))
{
    if (!store_)
        return failed(std::make_exception_ptr(StateError(kNotInitialized)));
    const QString key = userKey(name);
    if (!checkedKeys_.contains(key)) {
        // Never read in this run: make sure the text we replace holds nothing we could not read.
        try {
            if (store_->isInexact(key))
                keepUnreadable(key, what);
            const auto old = store_->getUtf8(key);
            if (old && !old->isEmpty()) {
                try {
                    decodeStoredList<R>(*old);
                } catch (const std::exception &e) {
                    debugLog(QStringLiteral("Replacing unreadable stored %1: ").arg(QLatin1String(what))
                             + errorText(e));
                    keepUnreadable(key, what);
                }
            }
        } catch (const platform::TypeError &e) {
            debugLog(QStringLiteral("Replacing stored %1 of the wrong type: ").arg(QLatin1String(what)) + errorText(e));
            keepUnreadable(key, what);
        }
        checkedKeys_.insert(key);
    }
    // The text is made and written on the store's writer thread from this snapshot (records
    // are immutable values, shared rather than copied): a change never waits for it.
    if (derive)
        return store_->setStringMadeLater(
            key, [snapshot = records] { return encodeList(snapshot); },
            [snapshot = records, derive] { return derive(snapshot); });
    return store_->setStringMadeLater(key, [snapshot = records] { return encodeList(snapshot); });
}

QList<Task> StorageService::loadTasks() { return loadList<Task>(kTasks, "tasks", tasksAhead_); }

template <class R>
QList<R> StorageService::finishLoad(const QString &key, quint64 changeCountAtRead, const char *what,
                                    QFuture<StoredRead<R>> decoded)
{
    // Kept aside as it was read; a text stored since is another one.
    const auto keepAsRead = [&] {
        if (store_ && store_->changeCount(key) == changeCountAtRead)
            keepUnreadable(key, what);
    };
    try {
        decoded.waitForFinished(); // finished: rethrows what the read threw
        if (decoded.resultCount() == 0)
            throw std::runtime_error("the decode did not finish");
        StoredRead<R> read = decoded.result(); // shared, not copied
        // Bytes that are not UTF-8 go aside before anything can replace them, even when what
        // was read decodes.
        if (read.inexact)
            keepAsRead();
        if (read.error)
            std::rethrow_exception(read.error);
        checkedKeys_.insert(key);
        return std::move(read.records);
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error loading %1: ").arg(QLatin1String(what)) + errorText(e));
        keepAsRead();
        checkedKeys_.insert(key);
        return {};
    }
}

StorageService::LaterTasks StorageService::loadTasksLater()
{
    PreferencesStore &store = requireStore();
    const QString key = userKey(kTasks);
    LaterTasks later;
    bool fromAhead = false;
    try {
        // Sizes only: a long list is not read on this thread.
        fromAhead = aheadStillHolds(tasksAhead_, key, nullptr);
        const std::optional<qsizetype> size = store.utf8Size(key);
        if (!size || *size < kDecodeHereBytes) {
            if (!fromAhead || !tasksAhead_->records.isFinished()) {
                later.all = ready(loadTasks()); // sooner decoded here than waited for
                return later;
            }
        }
        if (!fromAhead) { // another account's list was decoded ahead, or it changed since
            std::optional<std::function<PreferencesStore::Utf8Text()>> reader = store.utf8Reader(key);
            if (!reader) {
                later.all = ready(loadTasks());
                return later;
            }
            auto [firstPart, records] = decodeOnAThread<Task>(std::move(*reader), todaysFirstTasks(),
                                                              derivedReader(store, key), continuations_.get(),
                                                              piecesReader(store, key));
            tasksAhead_.emplace(Ahead<Task>{key, std::move(firstPart), std::move(records), store.changeCount(key)});
        }
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error loading tasks: ") + errorText(e));
        keepUnreadable(key, "tasks");
        checkedKeys_.insert(key);
        later.all = ready(QList<Task>());
        return later;
    }
    const quint64 changeCount = tasksAhead_->changeCountAtRead;
    later.first = tasksAhead_->first;
    QFuture<StoredRead<Task>> decoded = std::move(tasksAhead_->records);
    if (fromAhead)
        ++loadsDecodedAhead_;
    tasksAhead_.reset();
    if (decoded.isFinished()) {
        later.all = ready(finishLoad<Task>(key, changeCount, "tasks", decoded));
        return later;
    }
    // Not then(context, ...): on this Qt a future that finishes while its continuation is being
    // attached can run it twice; a watcher hears the end once. Gone with the service, the list
    // reads as cancelled, as then() left it.
    auto all = std::make_shared<QPromise<QList<Task>>>();
    all->start();
    later.all = all->future();
    platform::whenFinished(decoded, continuations_.get(), [this, key, changeCount, all](QFuture<StoredRead<Task>> f) {
        try {
            all->addResult(finishLoad<Task>(key, changeCount, "tasks", std::move(f)));
        } catch (...) {
            all->setException(std::current_exception());
        }
        all->finish();
    });
    return later;
}

QFuture<void> StorageService::saveTasks(const QList<Task> &tasks)
{
    return saveList(kTasks, tasks, "tasks", &encodeOpenTasks);
}

QList<Routine> StorageService::loadRoutines() { return loadList<Routine>(kRoutines, "routines", routinesAhead_); }

QFuture<void> StorageService::saveRoutines(const QList<Routine> &routines)
{
    return saveList(kRoutines, routines, "routines");
}

ApiSettings StorageService::loadApiSettings() const
{
    PreferencesStore &store = requireStore();
    try {
        const auto text = store.getString(userKey(kApiSettings));
        if (!text || text->isEmpty())
            return ApiSettings::defaults();
        const Json json = decodeStored(*text);
        if (!json.is_object())
            throw RecordFormatError(std::string("expected a map, got ") + json.type_name());
        // The key lives in the secure store; a record written before it moved still carries it.
        const QString baseUrl = recordjson::requireString(json, "baseUrl", "ApiSettings");
        const QString model = recordjson::requireString(json, "model", "ApiSettings");
        const auto key = recordjson::optionalString(json, "apiKey", "ApiSettings");
        return ApiSettings(key.value_or(ApiSettings::keyWithoutStoredKey(baseUrl)), baseUrl, model);
    } catch (const std::exception &e) {
        // The error names keys and types only, never the stored key's value.
        debugLog(QStringLiteral("Error loading API settings: ") + errorText(e));
        return ApiSettings::defaults();
    }
}

QFuture<void> StorageService::saveApiSettings(const ApiSettings &settings)
{
    // Never the key: it is a secret, kept in the secure store by the settings holder.
    Json stored = Json::object();
    stored["baseUrl"] = recordjson::text(settings.baseUrl());
    stored["model"] = recordjson::text(settings.model());
    return writeString(userKey(kApiSettings), encode(stored));
}

QString StorageService::loadAIPersona() const
{
    return requireStore().getString(userKey(kAIPersona)).value_or(QStringLiteral("balanced"));
}

QFuture<void> StorageService::saveAIPersona(const QString &name) { return writeString(userKey(kAIPersona), name); }

ThemeMode StorageService::loadThemeMode() const
{
    const auto index = requireStore().getInt(kThemeMode);
    if (!index || *index < 0 || *index > 2)
        return ThemeMode::Light;
    return static_cast<ThemeMode>(*index);
}

QFuture<void> StorageService::saveThemeMode(ThemeMode mode)
{
    if (!store_)
        return failed(std::make_exception_ptr(StateError(kNotInitialized)));
    return store_->setInt(kThemeMode, static_cast<int>(mode));
}

QStringList StorageService::loadMediaLedger() const
{
    try {
        return requireStore().getStringList(kMediaLedger).value_or(QStringList());
    } catch (const platform::TypeError &) {
        return {};
    }
}

QFuture<void> StorageService::saveMediaLedger(const QStringList &paths)
{
    if (!store_)
        return failed(std::make_exception_ptr(StateError(kNotInitialized)));
    if (paths.isEmpty())
        return store_->remove(kMediaLedger);
    return store_->setStringList(kMediaLedger, paths);
}

std::optional<QString> StorageService::loadLocale() const { return requireStore().getString(kLocale); }

QFuture<void> StorageService::saveLocale(const QString &languageCode) { return writeString(kLocale, languageCode); }

double StorageService::loadVibrationIntensity() const
{
    return requireStore().getDouble(kVibrationIntensity).value_or(1.0);
}

QFuture<void> StorageService::saveVibrationIntensity(double intensity)
{
    if (!store_)
        return failed(std::make_exception_ptr(StateError(kNotInitialized)));
    return store_->setDouble(kVibrationIntensity, intensity);
}

bool StorageService::loadAutoLandscapeFocus() const
{
    return requireStore().getBool(kAutoLandscapeFocus).value_or(true);
}

QFuture<void> StorageService::saveAutoLandscapeFocus(bool enabled)
{
    if (!store_)
        return failed(std::make_exception_ptr(StateError(kNotInitialized)));
    return store_->setBool(kAutoLandscapeFocus, enabled);
}

bool StorageService::loadMorningReportEnabled() const
{
    return requireStore().getBool(userKey(kMorningReportEnabled)).value_or(false);
}

QFuture<void> StorageService::saveMorningReportEnabled(bool enabled)
{
    if (!store_)
        return failed(std::make_exception_ptr(StateError(kNotInitialized)));
    return store_->setBool(userKey(kMorningReportEnabled), enabled);
}

bool StorageService::loadIsFirstLaunch() const
{
    return requireStore().getBool(userKey(kIsFirstLaunch)).value_or(true);
}

QFuture<void> StorageService::setFirstLaunchCompleted()
{
    if (!store_)
        return failed(std::make_exception_ptr(StateError(kNotInitialized)));
    return store_->setBool(userKey(kIsFirstLaunch), false);
}

std::optional<Json> StorageService::loadMap(const QString &key, const char *what) const
{
    PreferencesStore &store = requireStore();
    try {
        const auto text = store.getString(key);
        if (!text || text->isEmpty())
            return std::nullopt;
        Json json = decodeStored(*text);
        if (!json.is_object())
            throw RecordFormatError(std::string("expected a map, got ") + json.type_name());
        return json;
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error loading %1: ").arg(QLatin1String(what)) + errorText(e));
        return std::nullopt;
    }
}

std::optional<Json> StorageService::loadGamificationState() const
{
    return loadMap(userKey(kGamification), "gamification state");
}

QFuture<void> StorageService::saveGamificationState(const Json &state)
{
    return writeString(userKey(kGamification), encode(state));
}

std::optional<Json> StorageService::loadAccountSession() const
{
    return loadMap(kAccountSession, "the account session note");
}

QFuture<void> StorageService::saveAccountSession(const Json &note)
{
    const QString text = encode(note);
    try {
        if (store_ && store_->getString(kAccountSession) == text)
            return QtFuture::makeReadyFuture();
    } catch (const std::exception &) {
        // another type: overwritten below
    }
    return writeString(kAccountSession, text);
}

const platform::Provider<std::shared_ptr<StorageService>>
    storageServiceProvider("storageServiceProvider",
                           [](platform::Ref &) { return std::make_shared<StorageService>(); });

} // namespace vorlo
