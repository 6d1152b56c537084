#pragma once
// The keyring module (libvorlo_keyring.so): QtKeychain and the Secret Service libraries it brings
// stay out of libvorlo_app until the secure store's first job. KeychainSecureStore loads it on a
// worker thread (never the UI thread) and talks to it through KeyringBackend; without it the
// store keeps secrets in memory for the run, as it does when no keyring answers.

#include <QString>

#include <functional>
#include <memory>

namespace vorlo::platform {

class LazyModule;

inline constexpr int kKeyringModuleAbi = 1;

// What KeychainSecureStore asks of the keyring: one job per call, answered through done at most
// once, or never (a bus where the keyring daemon does not reply), on the thread that asked.
class KeyringBackend {
public:
    enum class Outcome { Done, NotFound, Unreachable };
    struct Answer {
        Outcome outcome = Outcome::Unreachable;
        QString value; // a read's value
        QString error; // why the keyring is unreachable; never a secret
    };
    using Done = std::function<void(const Answer &)>;
    virtual ~KeyringBackend() = default;
    virtual void read(const QString &service, const QString &key, Done done) = 0;
    virtual void write(const QString &service, const QString &key, const QString &value, Done done) = 0;
    virtual void remove(const QString &service, const QString &key, Done done) = 0;
};

// The module's object.
class KeyringModule {
public:
    virtual ~KeyringModule() = default;
    // A backend running QtKeychain's jobs; used on the thread that makes it.
    virtual std::unique_ptr<KeyringBackend> createBackend() = 0;
};

// The app's loader of the keyring module.
LazyModule &keyringModule();

// The keyring through a module loader (which outlives it): the first job starts the load on a
// worker thread, and jobs asked meanwhile wait in a queue, so the caller's thread never waits for
// the load; a module that cannot be loaded answers each job Unreachable with the loader's error.
std::unique_ptr<KeyringBackend> moduleKeyringBackend(LazyModule &module = keyringModule());

} // namespace vorlo::platform
