#include "platform/kit/secure_store.h"

#include "platform/base/debug_log.h"
#include "platform/kit/timers.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <utility>

namespace vorlo::platform {

namespace {
template <class T>
QFuture<T> failed(const QString &message)
{
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(SecureStoreError(message.toStdString())));
}
} // namespace

// ---- memory --------------------------------------------------------------------------

QFuture<std::optional<QString>> MemorySecureStore::read(const QString &key)
{
    const auto it = values_.find(key);
    return QtFuture::makeReadyFuture(it == values_.end() ? std::optional<QString>()
                                                         : std::optional<QString>(it->second));
}

QFuture<void> MemorySecureStore::write(const QString &key, const QString &value)
{
    if (failWrites_)
        return failed<void>(QStringLiteral("write refused"));
    values_[key] = value;
    return QtFuture::makeReadyFuture();
}

QFuture<void> MemorySecureStore::remove(const QString &key)
{
    values_.erase(key);
    return QtFuture::makeReadyFuture();
}

// ---- keyring -------------------------------------------------------------------------

namespace {

using Answer = KeyringBackend::Answer;
using Outcome = KeyringBackend::Outcome;

} // namespace

struct KeychainSecureStore::Impl {
    QString service;
    std::unique_ptr<KeyringBackend> backend;
    int timeLimitMs = kJobTimeLimitMs;
    MemorySecureStore memory;
    bool fallback = false;
    // Jobs still waiting for the keyring, each with how it completes; only the store holds them,
    // so a job's promise goes (cancelled) with the store.
    std::map<quint64, std::function<void(const Answer &)>> waiting;
    quint64 lastJob = 0;
    // Time limits and late answers check this context, so none touches a store that is gone.
    // Last member: it goes first.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    // Any failure other than "no such entry", or no answer in time, means the keyring cannot be
    // used (no session bus, no Secret Service, a daemon that never replies, a locked keyring
    // nobody can unlock, access refused): from then on the run keeps secrets in memory, and
    // every job still waiting completes from memory. Values written before stay in the keyring
    // for later runs.
    void fallBack(const QString &why)
    {
        if (fallback)
            return;
        fallback = true;
        debugLog(QStringLiteral(
                     "⚠️ SecureStore: no keyring reachable (%1); secrets are kept in memory for this run only")
                     .arg(why));
        auto jobs = std::exchange(waiting, {});
        for (auto &[id, complete] : jobs)
            complete(Answer{});
    }

    // Runs one keyring job: complete(answer) once, with the keyring's answer or, when it is
    // unreachable or silent, an Unreachable one (the caller then completes from memory). A late
    // answer of a job that timed out is dropped.
    void run(const std::function<void(KeyringBackend::Done)> &start, std::function<void(const Answer &)> complete)
    {
        const quint64 id = ++lastJob;
        waiting[id] = std::move(complete);
        Timers::singleShot(timeLimitMs, context.get(), [this, id] {
            if (waiting.count(id))
                fallBack(QStringLiteral("the keyring did not answer within %1 ms").arg(timeLimitMs));
        });
        QPointer<QObject> alive = context.get();
        start([this, alive, id](const Answer &answer) {
            if (!alive)
                return;
            const auto it = waiting.find(id);
            if (it == waiting.end())
                return; // timed out, or completed from memory already
            if (answer.outcome == Outcome::Unreachable) {
                // This job with the others, in the order they were asked: a read asked after a
                // write still sees it.
                fallBack(answer.error);
                return;
            }
            const auto complete = std::move(it->second);
            waiting.erase(it);
            complete(answer);
        });
    }
};

KeychainSecureStore::KeychainSecureStore(QString service) : KeychainSecureStore(std::move(service), nullptr) {}

KeychainSecureStore::KeychainSecureStore(QString service, std::unique_ptr<KeyringBackend> backend, int jobTimeLimitMs)
    : d_(std::make_unique<Impl>())
{
    d_->service = std::move(service);
    d_->timeLimitMs = jobTimeLimitMs;
    d_->backend = std::move(backend);
#ifdef VORLO_HAVE_KEYCHAIN
    if (!d_->backend)
        d_->backend = moduleKeyringBackend();
#endif
    if (!d_->backend)
        d_->fallBack(QStringLiteral("built without QtKeychain"));
}

KeychainSecureStore::~KeychainSecureStore() = default;

QString KeychainSecureStore::service() const { return d_->service; }
bool KeychainSecureStore::isPersistent() const { return !d_->fallback; }

QFuture<std::optional<QString>> KeychainSecureStore::read(const QString &key)
{
    if (d_->fallback)
        return d_->memory.read(key);
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    Impl *impl = d_.get();
    impl->run([impl, key](KeyringBackend::Done done) { impl->backend->read(impl->service, key, std::move(done)); },
              [impl, promise, key](const Answer &answer) {
                  if (answer.outcome == Outcome::Done)
                      promise->addResult(std::optional<QString>(answer.value));
                  else if (answer.outcome == Outcome::NotFound)
                      promise->addResult(std::optional<QString>());
                  else
                      promise->addResult(impl->memory.read(key).result());
                  promise->finish();
              });
    return promise->future();
}

QFuture<void> KeychainSecureStore::write(const QString &key, const QString &value)
{
    if (d_->fallback)
        return d_->memory.write(key, value);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    Impl *impl = d_.get();
    impl->run([impl, key,
               value](KeyringBackend::Done done) { impl->backend->write(impl->service, key, value, std::move(done)); },
              [impl, promise, key, value](const Answer &answer) {
                  if (answer.outcome == Outcome::Unreachable)
                      impl->memory.write(key, value);
                  promise->finish();
              });
    return promise->future();
}

QFuture<void> KeychainSecureStore::remove(const QString &key)
{
    if (d_->fallback)
        return d_->memory.remove(key);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    Impl *impl = d_.get();
    impl->run([impl, key](KeyringBackend::Done done) { impl->backend->remove(impl->service, key, std::move(done)); },
              [impl, promise, key](const Answer &answer) {
                  if (answer.outcome == Outcome::Unreachable)
                      impl->memory.remove(key);
                  promise->finish();
              });
    return promise->future();
}

const Provider<std::shared_ptr<SecureStore>> secureStoreProvider("secureStoreProvider",
                                                                 [](Ref &) -> std::shared_ptr<SecureStore> {
                                                                     return std::make_shared<KeychainSecureStore>();
                                                                 });

} // namespace vorlo::platform
