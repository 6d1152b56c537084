/*
 * Keeps the endpoint, model and API key as one state, backed by a record in the preferences store
 * and a key in the secure store. Creating the holder reads the record synchronously, sets the
 * state, then patches in the key when the secure store answers; update() sets the state at once
 * and starts both writes. The two paths meet in generation_, which makes a late key read give way
 * to a newer update(). The continuations are tied to context_, and keyLoaded_ marks the end of the
 * load, which settledSettings() waits for.
 */
#include "app/data/providers/api_settings_provider.h"

#include "platform/kit/future_watch.h"

#include "app/data/services/storage_service.h"
#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"

#include <QPromise>

#include <exception>
#include <stdexcept>
#include <type_traits>

namespace vorlo {

using platform::errorText;

using platform::debugLog;

namespace {

constexpr const char *kRecord = "ApiSettings";

// Throws for a null storage as well as for a store that is not open, so callers need no null check
// before they use the reference.
platform::PreferencesStore &openStore(const std::shared_ptr<StorageService> &storage)
{
    if (!storage || !storage->store())
        throw StateError("StorageService not initialized. Call init() first.");
    return *storage->store();
}

// The value of a finished future; its failure rethrown; a cancelled one (its promise was
// dropped) is a failure too.
template <class T>
T valueOf(QFuture<T> f)
{
    f.waitForFinished(); // rethrows a stored failure
    // A QFuture<void> carries no results to count, so cancellation has to be read from its flag.
    // For other types the count is checked first because result() needs a result to exist.
    if constexpr (std::is_void_v<T>) {
        if (f.isCanceled())
            throw std::runtime_error("cancelled");
    } else {
        if (f.resultCount() == 0)
            throw std::runtime_error("cancelled");
        return f.result();
    }
}

} // namespace

ApiSettingsNotifier::ApiSettingsNotifier(std::shared_ptr<StorageService> storage,
                                         std::shared_ptr<platform::SecureStore> secureStore)
    : StateNotifier(ApiSettings::defaults()), storage_(std::move(storage)), secure_(std::move(secureStore)),
      context_(std::make_unique<QObject>())
{
    // Runs in the body, once context_ exists, because the key read hands context_ to whenFinished.
    loadFromStorage();
}

ApiSettingsNotifier::~ApiSettingsNotifier() = default;

Json ApiSettingsNotifier::storedJson(const ApiSettings &settings)
{
    Json j = Json::object();
    j["baseUrl"] = recordjson::text(settings.baseUrl());
    j["model"] = recordjson::text(settings.model());
    return j;
}

void ApiSettingsNotifier::loadFromStorage()
{
    // Shared with the continuations, which run after this function has returned. Each path that
    // ends the load must finish it, or keyPending() would stay true and settledSettings() would go
    // on waiting.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    keyLoaded_ = done->future();

    const ApiSettings defaults = ApiSettings::defaults();
    ApiSettings settings = defaults;
    std::optional<QString> legacyKey;
    QString recordKey;
    QString secretKey;
    bool recordRead = false;
    try {
        platform::PreferencesStore &store = openStore(storage_);
        recordKey = storage_->userKey(QLatin1String(kStorageKey));
        secretKey = storage_->userKey(QLatin1String(kSecretKey));
        const std::optional<QString> text = store.getString(recordKey);
        if (text && !text->isEmpty()) {
            // Its error never quotes the text, which may hold the key.
            platform::JsonRead read = platform::readOutsideJson(*text, platform::JsonSource::storedValue);
            if (!read)
                throw RecordFormatError(read.error.toStdString());
            const Json json = std::move(read.value);
            recordjson::requireObject(json, kRecord);
            QString baseUrl = recordjson::requireString(json, "baseUrl", kRecord);
            QString model = recordjson::requireString(json, "model", kRecord);
            legacyKey = recordjson::optionalString(json, "apiKey", kRecord);
            // Worked out before baseUrl is moved from on the next line. value_or falls back only
            // on none, so an "apiKey" that is present wins over the key derived from the endpoint.
            const QString key = legacyKey.value_or(ApiSettings::keyWithoutStoredKey(baseUrl));
            settings = ApiSettings(key, std::move(baseUrl), std::move(model));
            recordRead = true;
        }
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error loading API settings: ") + errorText(e));
        // All or nothing: a record with a "baseUrl" but no "model" gives the defaults whole, never
        // the stored endpoint mixed with a default model.
        settings = defaults;
        legacyKey.reset();
        recordRead = false;
    }
    // Set before the key read starts, so the holder has usable settings while the secure store is
    // still working.
    setState(settings);

    // Without a readable record the defaults apply, key included: the user's key belongs to the
    // user's endpoint and must never be sent to the build's default one. The stored key is kept.
    if (!secure_ || secretKey.isEmpty() || !recordRead) {
        done->finish();
        return;
    }
    // Copied by value for the later comparison. The load starts with 0; an update() before the
    // answer makes generation_ 1, and 0 != 1 then drops the key that was read.
    const int generation = generation_;
    platform::whenFinished(
        secure_->read(secretKey), context_.get(),
        [this, generation, legacyKey, secretKey, recordKey, done](QFuture<std::optional<QString>> f) {
            std::optional<QString> stored;
            try {
                stored = valueOf(f);
            } catch (const std::exception &e) {
                // The state keeps the key it got from the record, and an older record's key is not
                // moved, since it is unknown whether the secure store already holds one.
                debugLog(QStringLiteral("Error loading API key: ") + errorText(e));
                done->finish();
                return;
            }
            // After an update() the user's choice stands: it has already been stored,
            // the key in the secure store and the record without it.
            if (generation_ != generation) {
                done->finish();
                return;
            }
            if (stored)
                setState(state().copyWith({.apiKey = *stored}));
            if (!legacyKey) {
                done->finish();
                return;
            }
            if (stored) {
                // Moved by an earlier run whose rewrite did not land: the secure copy wins.
                if (secure_->isPersistent())
                    rewriteRecord(recordKey);
                done->finish();
                return;
            }
            // A record from before the key moved: keep its key, then drop it from the record.
            platform::whenFinished(
                secure_->write(secretKey, *legacyKey), context_.get(), [this, recordKey, done](QFuture<void> w) {
                    // The order matters: valueOf throws if the write failed, which skips the
                    // rewrite and leaves the record with its key.
                    try {
                        valueOf(w);
                        if (secure_->isPersistent()) {
                            rewriteRecord(recordKey);
                            debugLog(QStringLiteral("ApiSettingsNotifier: the API key moved to the secure store"));
                        } else {
                            debugLog(QStringLiteral(
                                "ApiSettingsNotifier: no keyring; the stored settings keep their API key"));
                        }
                    } catch (const std::exception &e) {
                        debugLog(QStringLiteral("ApiSettingsNotifier: could not move the API key: ") + errorText(e));
                    }
                    // Reached after success and after a caught failure alike: keyLoaded() tells
                    // that the attempt is over, not that the key was moved.
                    done->finish();
                });
        });
}

QFuture<ApiSettings> ApiSettingsNotifier::settledSettings() const
{
    auto promise = std::make_shared<QPromise<ApiSettings>>();
    promise->start();
    QFuture<ApiSettings> settled = promise->future();
    platform::whenFinished(keyLoaded_, context_.get(), [this, promise](const QFuture<void> &) {
        // Reads the state when the load ends, not when the call was made, so an update() in
        // between is included.
        promise->addResult(state());
        promise->finish();
    });
    return settled;
}

// Writes the current state rather than the text read earlier, so an update() made while the key
// was being written is not overwritten with older values. The caller passes the key it read from,
// so the rewrite goes to that same record.
void ApiSettingsNotifier::rewriteRecord(const QString &recordKey)
{
    try {
        openStore(storage_).setString(recordKey, QString::fromStdString(storedJson(state()).dump()));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("ApiSettingsNotifier: could not store the settings: ") + errorText(e));
    }
}

QFuture<bool> ApiSettingsNotifier::update(const ApiSettings &settings)
{
    // Raised before anything else, so a key read still under way finds a different number and
    // leaves these settings alone.
    ++generation_;
    setState(settings);
    auto kept = std::make_shared<QPromise<bool>>();
    kept->start();
    QFuture<bool> answer = kept->future();
    // Adds the one result and closes the future. The branches below call it from either the secure
    // store's continuation or the else, so it runs at most once for an update().
    auto settle = [kept](bool value) {
        kept->addResult(value);
        kept->finish();
    };
    try {
        const QString recordKey = storage_ ? storage_->userKey(QLatin1String(kStorageKey)) : QString();
        const QString secretKey = storage_ ? storage_->userKey(QLatin1String(kSecretKey)) : QString();
        if (secure_ && storage_) {
            // The build's default needs no keeping: it comes back with the build.
            const bool isDefault = settings.apiKey() == ApiSettings::defaults().apiKey();
            QFuture<void> written = isDefault ? secure_->remove(secretKey)
                                              : secure_->write(secretKey, settings.apiKey());
            platform::whenFinished(written, context_.get(), [this, isDefault, settle](QFuture<void> w) {
                try {
                    valueOf(w);
                    // With no keyring, a user's key gives false even though the write succeeded,
                    // while the default key gives true because nothing has to be kept for it.
                    settle(isDefault || secure_->isPersistent());
                } catch (const std::exception &e) {
                    debugLog(QStringLiteral("ApiSettingsNotifier: could not store the API key: ") + errorText(e));
                    settle(isDefault);
                }
            });
        } else {
            settle(false);
        }
        // Comes after the key write has been started, so a store that is not open does not hold
        // the key back. A failure here is only logged: the returned future speaks for the key, not
        // for this record.
        openStore(storage_).setString(recordKey, QString::fromStdString(storedJson(settings).dump()));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("ApiSettingsNotifier: could not store the settings: ") + errorText(e));
    }
    return answer;
}

// The constructor starts the load, so creating the holder here is what triggers the reading of the
// record and the key.
const platform::StateNotifierProvider<ApiSettingsNotifier>
    apiSettingsProvider("apiSettingsProvider", [](platform::Ref &ref) {
        return std::make_shared<ApiSettingsNotifier>(ref.watch(storageServiceProvider),
                                                     ref.watch(platform::secureStoreProvider));
    });

} // namespace vorlo
