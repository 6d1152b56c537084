/*
 * Stores secrets as strings by key, in a plain map or in the system keyring through QtKeychain,
 * behind the same future-returning read, write and remove. Each call to the keyring store starts
 * its own job and hands back the future of a promise that the job's finished handler completes.
 * The first job error other than a missing entry sets a flag, and from then on calls go straight
 * to the map the store owns. Nothing here clears that flag, so a store that has fallen back stays
 * in memory until it is destroyed.
 */
#include "platform/secure_store.h"

#include "platform/debug_log.h"

#include <QObject>
#include <QPromise>
#include <QFuture>

#ifdef VORLO_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace vorlo::platform {

namespace {
template <class T>
QFuture<T> failed(const QString &message)
{
    // The error travels inside the future: the call itself does not throw, and the caller meets
    // the SecureStoreError when it takes the result or waits.
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(SecureStoreError(message.toStdString())));
}
} // namespace

// ---- memory --------------------------------------------------------------------------

QFuture<std::optional<QString>> MemorySecureStore::read(const QString &key)
{
    const auto it = values_.find(key);
    // An absent key gives an empty optional, which differs from a stored empty string.
    return QtFuture::makeReadyFuture(it == values_.end() ? std::optional<QString>() : std::optional<QString>(it->second));
}

QFuture<void> MemorySecureStore::write(const QString &key, const QString &value)
{
    // The refusal comes before the map is touched, so a refused write leaves the earlier value in
    // place.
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

struct KeychainSecureStore::Impl {
    QString service;
    // Continuations of keyring jobs run on this context, so none outlives the store.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    MemorySecureStore memory;
    bool fallback = false;

    // Any failure other than "no such entry" means the keyring cannot be used (no session bus,
    // no Secret Service, a locked keyring nobody can unlock, access refused): from then on the
    // run keeps secrets in memory. Values written before stay in the keyring for later runs.
    void fallBack(const QString &why)
    {
        // Several jobs can be in flight when the keyring fails; only the first failure is logged.
        if (fallback)
            return;
        fallback = true;
        debugLog(QStringLiteral("⚠️ SecureStore: no keyring reachable (%1); secrets are kept in memory for this run only")
                     .arg(why));
    }
};

KeychainSecureStore::KeychainSecureStore(QString service) : d(std::make_unique<Impl>())
{
    d->service = std::move(service);
#ifndef VORLO_HAVE_KEYCHAIN
    d->fallBack(QStringLiteral("built without QtKeychain"));
#endif
}

KeychainSecureStore::~KeychainSecureStore() = default;

QString KeychainSecureStore::service() const { return d->service; }
bool KeychainSecureStore::isPersistent() const { return !d->fallback; }


QFuture<std::optional<QString>> KeychainSecureStore::read(const QString &key)
{
    if (d->fallback)
        return d->memory.read(key);
#ifdef VORLO_HAVE_KEYCHAIN
    // QPromise cannot be copied, and both this function and the handler need it, so it is held by
    // a shared pointer.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto *job = new QKeychain::ReadPasswordJob(d->service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    // The raw pointer stays valid in the handler: the context object belongs to the same Impl, and
    // its destruction disconnects the handler.
    Impl *impl = d.get();
    QObject::connect(job, &QKeychain::Job::finished, d->context.get(), [impl, promise, key](QKeychain::Job *j) {
        auto *rj = static_cast<QKeychain::ReadPasswordJob *>(j);
        if (rj->error() == QKeychain::NoError) {
            promise->addResult(std::optional<QString>(rj->textData()));
        } else if (rj->error() == QKeychain::EntryNotFound) {
            promise->addResult(std::optional<QString>());
        } else {
            impl->fallBack(rj->errorString());
            // The map can already hold the key here: if a write and this read were both in flight
            // and the write failed first, its value is in memory. The memory future is ready, so
            // result() does not block.
            promise->addResult(impl->memory.read(key).result());
        }
        promise->finish();
    });
    job->start();
    return promise->future();
#else
    return d->memory.read(key);
#endif
}

QFuture<void> KeychainSecureStore::write(const QString &key, const QString &value)
{
    if (d->fallback)
        return d->memory.write(key, value);
#ifdef VORLO_HAVE_KEYCHAIN
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto *job = new QKeychain::WritePasswordJob(d->service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    Impl *impl = d.get();
    QObject::connect(job, &QKeychain::Job::finished, d->context.get(), [impl, promise, key, value](QKeychain::Job *j) {
        if (j->error() != QKeychain::NoError) {
            impl->fallBack(j->errorString());
            // The caller's future still finishes without an error, since the value is kept for
            // this run; isPersistent() is what tells the two outcomes apart.
            impl->memory.write(key, value);
        }
        promise->finish();
    });
    job->start();
    return promise->future();
#else
    return d->memory.write(key, value);
#endif
}

QFuture<void> KeychainSecureStore::remove(const QString &key)
{
    if (d->fallback)
        return d->memory.remove(key);
#ifdef VORLO_HAVE_KEYCHAIN
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto *job = new QKeychain::DeletePasswordJob(d->service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    Impl *impl = d.get();
    QObject::connect(job, &QKeychain::Job::finished, d->context.get(), [impl, promise, key](QKeychain::Job *j) {
        // Removing an entry that does not exist counts as success, as erasing an absent key does
        // in the memory store.
        if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound) {
            impl->fallBack(j->errorString());
            impl->memory.remove(key);
        }
        promise->finish();
    });
    job->start();
    return promise->future();
#else
    return d->memory.remove(key);
#endif
}

const Provider<std::shared_ptr<SecureStore>> secureStoreProvider(
    "secureStoreProvider", [](Ref &) -> std::shared_ptr<SecureStore> { return std::make_shared<KeychainSecureStore>(); });

} // namespace vorlo::platform
