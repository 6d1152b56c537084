#include "app/data/services/storage_service.h"

#include "platform/debug_log.h"
#include "platform/outside_json.h"

#include <QPromise>

#include <array>

namespace vorlo {

using platform::errorText;

using platform::debugLog;
using platform::PreferencesStore;

namespace {

const char *const kNotInitialized = "StorageService not initialized. Call init() first.";

const QString kCurrentUserId = QStringLiteral("current_user_id");
const QString kLocale = QStringLiteral("locale");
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

// The task and routine lists are the user's own records and may be long (100,000 tasks are
// some 70 MB of text): a size limit meant for outside input would turn such a list unreadable.
constexpr qsizetype kMaxStoredListBytes = qsizetype(1) << 30;

// Builds the Json value of one list element at a time, straight from the parser's events,
// and makes it a record as soon as it is complete, so a long list never stands in memory as
// a whole Json tree. The values are those the library's own reader builds (a repeated key
// keeps its first place and its last value); only the work of its general callback reader
// (a Json copy of every key, a call per value, the keep/discard stacks) is left out.
template <class R>
class ListReader {
public:
    using ObjectT = Json::object_t;
    using ArrayT = Json::array_t;

    QList<R> records;
    Json top; // the list stays empty: its elements go to records
    bool topIsList = false;

    // The names the library's event interface calls.
    // NOLINTBEGIN(readability-identifier-naming)
    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool v) { return scalar(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t &) { return scalar(Json(v)); }
    bool string(Json::string_t &v) { return scalar(Json(v)); }
    bool binary(Json::binary_t &v) { return scalar(Json(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(Json::string_t &k)
    {
        memberSlot_ = &open_.back()->template get_ref<ObjectT &>()[k];
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // The library's own exception (parse error or out of range), as its reader throws it.
    template <class E>
    bool parse_error(std::size_t, const std::string &, const E &error)
    {
        throw error;
    }
    // NOLINTEND(readability-identifier-naming)

private:
    // Where a new value goes: the top, the element being read, or its enclosing container.
    Json *place(Json &&v)
    {
        if (open_.empty()) {
            top = std::move(v);
            return &top;
        }
        Json *parent = open_.back();
        if (parent->is_array()) {
            if (parent == &top && topIsList) {
                element_ = std::move(v);
                return &element_;
            }
            ArrayT &a = parent->template get_ref<ArrayT &>();
            a.push_back(std::move(v));
            return &a.back();
        }
        *memberSlot_ = std::move(v);
        return memberSlot_;
    }
    bool scalar(Json &&v)
    {
        if (place(std::move(v)) == &element_)
            records.append(R::fromJson(element_));
        return true;
    }
    bool open(Json::value_t type)
    {
        const std::size_t depth = open_.size();
        if (depth == 0)
            topIsList = type == Json::value_t::array;
        if (depth >= std::size_t(platform::kMaxJsonDepth))
            throw RecordFormatError("stored record list nested deeper than " + std::to_string(platform::kMaxJsonDepth)
                                    + " levels");
        Json *opened = place(Json(type));
        // The records of a list look alike: room for as many members as the last object at
        // this depth had, so that a record's members are not moved (and their keys copied)
        // each time the object grows.
        if (type == Json::value_t::object && depth < sizeHints_.size())
            opened->template get_ref<ObjectT &>().reserve(sizeHints_[depth]);
        open_.push_back(opened);
        return true;
    }
    bool close()
    {
        const Json *done = open_.back();
        open_.pop_back();
        if (done->is_object() && open_.size() < sizeHints_.size())
            sizeHints_[open_.size()] = std::min(done->size(), kMaxSizeHint);
        if (done == &element_)
            records.append(R::fromJson(element_));
        return true;
    }

    static constexpr std::size_t kMaxSizeHint = 64; // one odd record must not make every next one large
    std::vector<Json *> open_;                      // the containers being read, outermost first
    std::array<std::size_t, 8> sizeHints_{};        // members of the last object closed, by depth
    Json element_;
    Json *memberSlot_ = nullptr;
};

// Strict as R::fromJson; the error names the position, never the stored text.
template <class R>
QList<R> decodeList(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > kMaxStoredListBytes)
        throw RecordFormatError("stored record list too large");
    recordjson::LocalOffsetCache zone; // the local zone read once per day of the list, not per instant
    ListReader<R> reader;
    try {
        Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &reader);
    } catch (const Json::parse_error &e) {
        throw RecordFormatError("stored record list is not well-formed JSON (at byte " + std::to_string(e.byte) + ")");
    }
    if (!reader.top.is_array())
        throw RecordFormatError(std::string("expected a list, got ") + reader.top.type_name());
    return std::move(reader.records);
}

} // namespace

StorageService::StorageService() = default;

StorageService::StorageService(StoreFactory factory) : factory_(std::move(factory)) {}

// Adopted by init(), so that the service counts as uninitialised until then.
StorageService::StorageService(std::shared_ptr<PreferencesStore> store) : pending_(std::move(store)) {}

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
    return QtFuture::makeReadyFuture();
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
QList<R> StorageService::loadList(const QString &name, const char *what)
{
    PreferencesStore &store = requireStore();
    const QString key = userKey(name);
    std::optional<QString> text;
    try {
        // Bytes that do not read back exactly (another type, text that is not UTF-8) go aside
        // before anything can replace them, even when what was read decodes.
        if (store.isInexact(key))
            keepUnreadable(key, what);
        text = store.getString(key);
        if (!text || text->isEmpty()) {
            checkedKeys_.insert(key);
            return {};
        }
        QList<R> records = decodeList<R>(*text);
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
QFuture<void> StorageService::saveList(const QString &name, const QList<R> &records, const char *what)
{
    if (!store_)
        return failed(std::make_exception_ptr(StateError(kNotInitialized)));
    const QString key = userKey(name);
    if (!checkedKeys_.contains(key)) {
        // Never read in this run: make sure the text we replace holds nothing we could not read.
        try {
            if (store_->isInexact(key))
                keepUnreadable(key, what);
            const auto old = store_->getString(key);
            if (old && !old->isEmpty()) {
                try {
                    decodeList<R>(*old);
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
    return store_->setStringMadeLater(key, [snapshot = records] { return encodeList(snapshot); });
}

QList<Task> StorageService::loadTasks() { return loadList<Task>(kTasks, "tasks"); }

QFuture<void> StorageService::saveTasks(const QList<Task> &tasks) { return saveList(kTasks, tasks, "tasks"); }

QList<Routine> StorageService::loadRoutines() { return loadList<Routine>(kRoutines, "routines"); }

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

std::optional<Json> StorageService::loadGamificationState() const
{
    PreferencesStore &store = requireStore();
    try {
        const auto text = store.getString(userKey(kGamification));
        if (!text || text->isEmpty())
            return std::nullopt;
        Json json = decodeStored(*text);
        if (!json.is_object())
            throw RecordFormatError(std::string("expected a map, got ") + json.type_name());
        return json;
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error loading gamification state: ") + errorText(e));
        return std::nullopt;
    }
}

QFuture<void> StorageService::saveGamificationState(const Json &state)
{
    return writeString(userKey(kGamification), encode(state));
}

std::optional<Json> StorageService::loadAccountSession() const
{
    PreferencesStore &store = requireStore();
    try {
        const auto text = store.getString(kAccountSession);
        if (!text || text->isEmpty())
            return std::nullopt;
        Json json = decodeStored(*text);
        if (!json.is_object())
            throw RecordFormatError(std::string("expected a map, got ") + json.type_name());
        return json;
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error loading the account session note: ") + errorText(e));
        return std::nullopt;
    }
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
