#include "app/data/services/auth_service.h"

#include "platform/debug_log.h"
#include "platform/future_watch.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>

namespace vorlo {

QFuture<void> AuthService::syncGamification(const QList<Json> &, int, int)
{
    QPromise<void> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::runtime_error("no account client to sync with")));
    promise.finish();
    return promise.future();
}

SelfHostedAuthAdapter::SelfHostedAuthAdapter()
{
    // The client's start ends by announcing the current account (none here), at the next turn
    // of the loop so that the account state has its listener by then.
    QTimer::singleShot(0, QCoreApplication::instance(), [this] { source_.add(current_); });
}

QFuture<void> SelfHostedAuthAdapter::reloadUser() { return platform::readyVoid(); }

EmailVerifiedNotifier::EmailVerifiedNotifier(std::shared_ptr<AuthService> auth) : StateNotifier(false), auth_(std::move(auth))
{
    const auto user = auth_->currentUser();
    setState(user ? user->emailVerified() : false);
}

QFuture<void> EmailVerifiedNotifier::refresh()
{
    auto auth = auth_;
    return platform::whenFinished(auth_->reloadUser(), context_.get(), [this, auth](const QFuture<void> &) {
        const auto user = auth->currentUser();
        setState(user ? user->emailVerified() : false);
    });
}

const platform::Provider<std::shared_ptr<AuthService>> authServiceProvider{
    "authServiceProvider", [](platform::Ref &) -> std::shared_ptr<AuthService> {
        platform::debugLog(QStringLiteral("🔐 Using Self-Hosted Authentication Service"));
        return std::make_shared<SelfHostedAuthAdapter>();
    }};

const platform::StreamProvider<std::optional<AppUser>> authStateProvider{
    "authStateProvider", [](platform::Ref &ref) { return ref.watch(authServiceProvider)->authStateChanges(); }};

const platform::StateNotifierProvider<EmailVerifiedNotifier> emailVerifiedProvider{
    "emailVerifiedProvider",
    [](platform::Ref &ref) { return std::make_shared<EmailVerifiedNotifier>(ref.read(authServiceProvider)); }};

} // namespace vorlo
