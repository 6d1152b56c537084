#pragma once
// SecureStore: the platform's secure key-value store for secrets (account tokens, the chat API
// key, the voice device identity).
//
// KeychainSecureStore keeps values in the desktop keyring through QtKeychain (Secret Service), in
// the keyring module (platform/kit/keyring_module.h), loaded off the UI thread at the first job.
// When no keyring can be reached (the module missing too), or a keyring job does not answer within its time limit, it
// keeps them in memory for the rest of the run and writes one warning line; a secret is never written anywhere in the
// clear. MemorySecureStore is the test double. All results are futures that complete on the caller's (UI) thread; a
// failure arrives as a SecureStoreError. Values never reach a log line.

#include "platform/kit/keyring_module.h"
#include "platform/kit/provider.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vorlo::platform {

class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureStore {
public:
    virtual ~SecureStore() = default;
    // The stored value, or none when the key has none.
    virtual QFuture<std::optional<QString>> read(const QString &key) = 0;
    virtual QFuture<void> write(const QString &key, const QString &value) = 0;
    // Removing a key that has no value succeeds.
    virtual QFuture<void> remove(const QString &key) = 0;
    // False once values only live in memory (they are lost when the app quits). Callers that
    // move a secret out of some other place check it after their write has completed.
    virtual bool isPersistent() const = 0;
};

class MemorySecureStore : public SecureStore {
public:
    QFuture<std::optional<QString>> read(const QString &key) override;
    QFuture<void> write(const QString &key, const QString &value) override;
    QFuture<void> remove(const QString &key) override;
    bool isPersistent() const override { return persistent_; }

    // Test controls: pretend to be a memory-only fallback; make every write fail.
    void setPersistent(bool persistent) { persistent_ = persistent; }
    void setFailWrites(bool fail) { failWrites_ = fail; }
    const std::map<QString, QString> &values() const { return values_; }

private:
    std::map<QString, QString> values_;
    bool persistent_ = true;
    bool failWrites_ = false;
};

class KeychainSecureStore : public SecureStore {
public:
    // A keyring job that has not answered within this time makes the store memory-only.
    static constexpr int kJobTimeLimitMs = 5000;

    // service: the keyring's service attribute under which every key of this store lives. The
    // keyring is the keyring module's (moduleKeyringBackend()).
    explicit KeychainSecureStore(QString service = QStringLiteral("com.vorlo.app"));
    // Tests: another backend and time limit (the limit runs on platform::Timers, from the call,
    // so a module load counts towards it).
    KeychainSecureStore(QString service, std::unique_ptr<KeyringBackend> backend, int jobTimeLimitMs = kJobTimeLimitMs);
    ~KeychainSecureStore() override;

    QFuture<std::optional<QString>> read(const QString &key) override;
    QFuture<void> write(const QString &key, const QString &value) override;
    QFuture<void> remove(const QString &key) override;
    bool isPersistent() const override;

    QString service() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The app's one secure store (a KeychainSecureStore); tests override it with a MemorySecureStore.
extern const Provider<std::shared_ptr<SecureStore>> secureStoreProvider;

} // namespace vorlo::platform
