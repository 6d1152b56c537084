#include "app/data/providers/api_settings_provider.h"

#include "app/data/services/storage_service.h"
#include "platform/debug_log.h"

#include <QPromise>

#include <exception>

namespace vorlo {

using platform::debugLog;

namespace {

constexpr const char *kRecord = "ApiSettings";

platform::PreferencesStore &openStore(const std::shared_ptr<StorageService> &storage)
{
    if (!storage || !storage->store())
        throw StateError("StorageService not initialized. Call init() first.");
    return *storage->store();
}

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

ApiSettingsNotifier::ApiSettingsNotifier(std::shared_ptr<StorageService> storage,
                                         std::shared_ptr<platform::SecureStore> secureStore)
    : StateNotifier(ApiSettings::defaults()), storage_(std::move(storage)), secure_(std::move(secureStore)),
      context_(std::make_unique<QObject>())
{
    _loadFromStorage();
}

ApiSettingsNotifier::~ApiSettingsNotifier() = default;

Json ApiSettingsNotifier::storedJson(const ApiSettings &settings)
{
    Json j = Json::object();
    j["baseUrl"] = recordjson::text(settings.baseUrl());
    j["model"] = recordjson::text(settings.model());
    return j;
}

void ApiSettingsNotifier::_loadFromStorage()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    keyLoaded_ = done->future();

    const ApiSettings defaults = ApiSettings::defaults();
    ApiSettings settings = defaults;
    std::optional<QString> legacyKey;
    QString recordKey;
    QString secretKey;
    try {
        platform::PreferencesStore &store = openStore(storage_);
        recordKey = storage_->userKey(QLatin1String(kStorageKey));
        secretKey = storage_->userKey(QLatin1String(kSecretKey));
        const std::optional<QString> text = store.getString(recordKey);
        if (text && !text->isEmpty()) {
            Json json;
            try {
                json = Json::parse(text->toStdString());
            } catch (const Json::exception &) {
                // The parser's message quotes the text around the fault, which may be the key.
                throw RecordFormatError("the stored text is not valid JSON");
            }
            recordjson::requireObject(json, kRecord);
            QString baseUrl = recordjson::requireString(json, "baseUrl", kRecord);
            QString model = recordjson::requireString(json, "model", kRecord);
            legacyKey = recordjson::optionalString(json, "apiKey", kRecord);
            settings = ApiSettings(legacyKey.value_or(defaults.apiKey()), std::move(baseUrl), std::move(model));
        }
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error loading API settings: ") + errorText(e));
        settings = defaults;
        legacyKey.reset();
    }
    setState(settings);

    if (!secure_ || secretKey.isEmpty()) {
        done->finish();
        return;
    }
    const int generation = generation_;
    secure_->read(secretKey)
        .then(context_.get(),
              [this, generation, legacyKey, secretKey, recordKey, done](std::optional<QString> stored) {
                  if (stored && generation_ == generation)
                      setState(state().copyWith({.apiKey = *stored}));
                  if (!legacyKey) {
                      done->finish();
                      return;
                  }
                  if (stored) {
                      // Already moved by an earlier run whose rewrite did not land: the secure copy wins.
                      if (secure_->isPersistent())
                          openStore(storage_).setString(recordKey, QString::fromStdString(storedJson(state()).dump()));
                      done->finish();
                      return;
                  }
                  // A record from before the key moved: keep its key, then drop it from the record.
                  secure_->write(secretKey, *legacyKey)
                      .then(context_.get(),
                            [this, recordKey, done] {
                                if (true) {
                                    openStore(storage_).setString(recordKey,
                                                                  QString::fromStdString(storedJson(state()).dump()));
                                    debugLog(QStringLiteral("ApiSettingsNotifier: the API key moved to the secure store"));
                                } else {
                                    debugLog(QStringLiteral(
                                        "ApiSettingsNotifier: no keyring; the stored settings keep their API key"));
                                }
                                done->finish();
                            })
                      .onFailed(context_.get(), [done](const std::exception &e) {
                          debugLog(QStringLiteral("ApiSettingsNotifier: could not move the API key: ") + errorText(e));
                          done->finish();
                      });
              })
        .onFailed(context_.get(), [done](const std::exception &e) {
            debugLog(QStringLiteral("Error loading API key: ") + errorText(e));
            done->finish();
        });
}

void ApiSettingsNotifier::update(const ApiSettings &settings)
{
    ++generation_;
    setState(settings);
    try {
        const QString recordKey = storage_ ? storage_->userKey(QLatin1String(kStorageKey)) : QString();
        const QString secretKey = storage_ ? storage_->userKey(QLatin1String(kSecretKey)) : QString();
        if (secure_ && storage_) {
            QFuture<void> written = settings.apiKey() == ApiSettings::defaults().apiKey()
                                        ? secure_->remove(secretKey)
                                        : secure_->write(secretKey, settings.apiKey());
            written.onFailed(context_.get(), [](const std::exception &e) {
                debugLog(QStringLiteral("ApiSettingsNotifier: could not store the API key: ") + errorText(e));
            });
        }
        openStore(storage_).setString(recordKey, QString::fromStdString(storedJson(settings).dump()));
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("ApiSettingsNotifier: could not store the settings: ") + errorText(e));
    }
}

const platform::StateNotifierProvider<ApiSettingsNotifier> apiSettingsProvider("apiSettingsProvider", [](platform::Ref &ref) {
    return std::make_shared<ApiSettingsNotifier>(ref.watch(storageServiceProvider), ref.watch(platform::secureStoreProvider));
});

} // namespace vorlo
