// The keyring module: KeyringBackend on QtKeychain's jobs (Secret Service on the desktop).
#include "platform/kit/keyring_module.h"
#include "platform/kit/lazy_module.h"

#include <QObject>

#include <qt6keychain/keychain.h>

namespace vorlo::platform {

namespace {

using Answer = KeyringBackend::Answer;
using Outcome = KeyringBackend::Outcome;

// Holds no state: each operation makes one job of its own, and start turns its end into an Answer.
class QtKeychainBackend final : public KeyringBackend {
public:
    void read(const QString &service, const QString &key, Done done) override
    {
        start(new QKeychain::ReadPasswordJob(service), key, std::move(done));
    }
    void write(const QString &service, const QString &key, const QString &value, Done done) override
    {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setTextData(value);
        start(job, key, std::move(done));
    }
    void remove(const QString &service, const QString &key, Done done) override
    {
        start(new QKeychain::DeletePasswordJob(service), key, std::move(done));
    }

private:
    // Takes over a job made with new; the job deletes itself after finishing, so nobody else may
    // delete it or keep the pointer.
    static void start(QKeychain::Job *job, const QString &key, Done done)
    {
        job->setAutoDelete(true);
        // Without a usable keyring the job fails instead of storing the value unencrypted.
        job->setInsecureFallback(false);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *j) {
            if (j->error() == QKeychain::NoError) {
                // The cast gives null for write and delete jobs, whose answer then carries an
                // empty value.
                auto *rj = qobject_cast<QKeychain::ReadPasswordJob *>(j);
                done(Answer{Outcome::Done, rj ? rj->textData() : QString(), {}});
            } else if (j->error() == QKeychain::EntryNotFound) {
                // A missing entry is kept apart from an unreachable keyring, for a removal as well
                // as for a read.
                done(Answer{Outcome::NotFound, {}, {}});
            } else {
                done(Answer{Outcome::Unreachable, {}, j->errorString()});
            }
        });
        job->start();
    }
};

class Keyring final : public KeyringModule {
public:
    // Every call makes a new backend, owned by the caller.
    std::unique_ptr<KeyringBackend> createBackend() override { return std::make_unique<QtKeychainBackend>(); }
};

} // namespace

} // namespace vorlo::platform

VORLO_MODULE_ENTRY(keyring, vorlo::platform::Keyring, vorlo::platform::kKeyringModuleAbi)
