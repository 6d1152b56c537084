/*
 * Answers keyring requests through a backend that comes from a module loaded on demand. Reading,
 * writing and removing each become a job for whenLoaded(), which runs it at once when the load has
 * settled and queues it before that. The first job starts the load; settle() then keeps either the
 * backend or the error and runs the queue in order. The queue and its flags have no lock, so calls
 * belong on one thread.
 */
#include "platform/kit/keyring_module.h"

#include "platform/kit/future_watch.h"
#include "platform/kit/lazy_module.h"

#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>
#include <vector>

namespace vorlo::platform {

LazyModule &keyringModule()
{
    static LazyModule module("keyring", kKeyringModuleAbi);
    return module;
}

namespace {

class ModuleKeyring final : public KeyringBackend {
public:
    explicit ModuleKeyring(LazyModule &module) : module_(module) {}

    void read(const QString &service, const QString &key, Done done) override
    {
        // Mutable, because done is moved out of the capture: the job can be run only once.
        whenLoaded([service, key, done = std::move(done)](KeyringBackend *keyring, const QString &error) mutable {
            if (keyring)
                keyring->read(service, key, std::move(done));
            else
                done(Answer{Outcome::Unreachable, {}, error});
        });
    }
    void write(const QString &service, const QString &key, const QString &value, Done done) override
    {
        whenLoaded(
            [service, key, value, done = std::move(done)](KeyringBackend *keyring, const QString &error) mutable {
                if (keyring)
                    keyring->write(service, key, value, std::move(done));
                else
                    done(Answer{Outcome::Unreachable, {}, error});
            });
    }
    void remove(const QString &service, const QString &key, Done done) override
    {
        whenLoaded([service, key, done = std::move(done)](KeyringBackend *keyring, const QString &error) mutable {
            if (keyring)
                keyring->remove(service, key, std::move(done));
            else
                done(Answer{Outcome::Unreachable, {}, error});
        });
    }

private:
    // Runs with the module's backend, or null and why there is none.
    using Job = std::function<void(KeyringBackend *, const QString &)>;

    void whenLoaded(Job job)
    {
        if (settled_) {
            job(backend_.get(), error_);
            return;
        }
        // Queued before the loader is looked at, since settle() may run a few lines down and must
        // find this job.
        waiting_.push_back(std::move(job));
        if (loading_)
            return;
        loading_ = true;
        if (module_.isLoaded() || !module_.error().isEmpty()) {
            settle();
            return;
        }
        // dlopen of the module and of QtKeychain with it: a worker thread's time, not the UI's.
        LazyModule *module = &module_;
        // The worker gets the loader's pointer and not this, so the backend may go while the load
        // still runs.
        whenFinished(QtConcurrent::run([module] { module->entry(); }), context_.get(),
                     [this](const QFuture<void> &) { settle(); });
    }

    void settle()
    {
        if (auto *keyring = module_.api<KeyringModule>())
            backend_ = keyring->createBackend();
        else
            error_ = QStringLiteral("the keyring module is missing: ") + module_.error();
        // Set before the queue runs: a job whose answer asks for another then has it run at once.
        // Queued instead, it would stay there, as loading_ is never cleared.
        settled_ = true;
        // The exchange empties the member first, so the loop walks a list of its own.
        for (Job &job : std::exchange(waiting_, {}))
            job(backend_.get(), error_);
    }

    LazyModule &module_;
    std::unique_ptr<KeyringBackend> backend_;
    QString error_;
    bool loading_ = false;
    bool settled_ = false;
    std::vector<Job> waiting_;
    // A load that ends after this backend is gone calls nothing. Last member: it goes first.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

} // namespace

std::unique_ptr<KeyringBackend> moduleKeyringBackend(LazyModule &module)
{
    return std::make_unique<ModuleKeyring>(module);
}

} // namespace vorlo::platform
