#pragma once
// The chat-completions connection the user chose, per user.
//
// The key is a secret: it lives in the secure store under "<user id>_api_key" (or
// "anonymous_api_key"), and the stored settings record under "api_settings" keeps only
// {"baseUrl", "model"}. Creating the holder reads the record synchronously (absent, empty or
// unreadable gives the built-in defaults, key included) and then, for a readable record, the
// key from the secure store. The build's default key goes with the build's default endpoint
// only: a stored endpoint of the user's with no key in the secure store has no key (the
// placeholder), also while the read is pending (unless an older record carries its key, see
// below).
//
// A record written before the key moved still carries "apiKey": it is used at once, its key
// is written to the secure store and, once that write is known to be kept by a real keyring,
// the record is rewritten without it. Without a keyring the record is left as it is, so the
// key is not lost at the next start (and no new copy of it is written in the clear).
//
// update() makes the settings the state at once and then starts both writes without waiting:
// the record without the key, and the key into the secure store (a key equal to the build's
// default is removed from it instead, so a later build's default applies). Its future tells,
// once the secure store has answered, whether the key outlasts this run: false when it could
// not be written, or only lives in memory (no keyring).

#include "app/data/models/api_settings.h"
#include "platform/kit/provider.h"
#include "platform/kit/secure_store.h"

#include <QFuture>
#include <QObject>

#include <memory>

namespace vorlo {

class StorageService;

class ApiSettingsNotifier : public platform::StateNotifier<ApiSettings> {
public:
    ApiSettingsNotifier(std::shared_ptr<StorageService> storage, std::shared_ptr<platform::SecureStore> secureStore);
    ~ApiSettingsNotifier() override;

    QFuture<bool> update(const ApiSettings &settings);

    // Completes when the key has been read from the secure store (and an older record's key has
    // been moved); the wait is only for tests and diagnostics, nothing in the app needs it.
    QFuture<void> keyLoaded() const { return keyLoaded_; }
    // Whether the secure store has yet to answer; the settings once it has (cancelled when the
    // holder goes first). A request made meanwhile waits for them rather than use another key.
    bool keyPending() const { return !keyLoaded_.isFinished(); }
    QFuture<ApiSettings> settledSettings() const;

    // The stored form of a record: {"baseUrl", "model"}, no key.
    static Json storedJson(const ApiSettings &settings);
    static constexpr const char kStorageKey[] = "api_settings";
    static constexpr const char kSecretKey[] = "api_key";

private:
    void loadFromStorage();
    void rewriteRecord(const QString &recordKey);

    std::shared_ptr<StorageService> storage_;
    std::shared_ptr<platform::SecureStore> secure_;
    // Secure-store continuations run on this context: a disposed holder is never touched.
    std::unique_ptr<QObject> context_;
    // Raised by every update(), so a late key read never overwrites what the user just set.
    int generation_ = 0;
    QFuture<void> keyLoaded_;
};

extern const platform::StateNotifierProvider<ApiSettingsNotifier> apiSettingsProvider;

} // namespace vorlo
