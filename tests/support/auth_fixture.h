#pragma once
// The account client against the account stand-in on 127.0.0.1, with a memory secure store
// and a short time limit; plus helpers to look at a finished future's error.

#include "app/data/services/self_hosted_auth_service.h"
#include "support/standin_accounts.h"
#include "support/standin_server.h"

#include <QTcpServer>

#include <chrono>
#include <memory>

namespace vorlo::testing {

// The error a finished future holds; null when it succeeded.
template <class T>
std::exception_ptr errorOf(QFuture<T> future)
{
    waitForFinished(future);
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

inline QString textOf(std::exception_ptr e)
{
    if (!e)
        return QStringLiteral("<no error>");
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("<unknown>");
    }
}

template <class E>
bool holds(std::exception_ptr e)
{
    if (!e)
        return false;
    try {
        std::rethrow_exception(e);
    } catch (const E &) {
        return true;
    } catch (...) {
        return false;
    }
}

// An address on 127.0.0.1 where nothing listens: connections are refused.
inline QString refusedAddress()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

struct AuthFixture {
    explicit AuthFixture(std::chrono::milliseconds limit = std::chrono::milliseconds(1500))
    {
        server.listen();
        store = std::make_shared<platform::MemorySecureStore>();
        client = std::make_shared<SelfHostedAuthService>(server.url(), store, limit);
    }
    // The tokens of a signed-in account, as a previous run would have stored them.
    void storeTokensFor(const QString &uid, bool withRefresh = true)
    {
        const auto [access, refresh] = accounts.issueTokens(uid);
        store->write(SelfHostedAuthService::kAccessTokenKey, access);
        if (withRefresh)
            store->write(SelfHostedAuthService::kRefreshTokenKey, refresh);
    }
    std::optional<QString> stored(const char *key) const
    {
        const auto it = store->values().find(QString::fromLatin1(key));
        return it == store->values().end() ? std::nullopt : std::optional(it->second);
    }

    StandInServer server;
    AccountsStandIn accounts{server};
    std::shared_ptr<platform::MemorySecureStore> store;
    std::shared_ptr<SelfHostedAuthService> client;
};

} // namespace vorlo::testing
