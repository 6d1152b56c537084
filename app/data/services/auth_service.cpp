/*
 * Gives the app its account operations as futures, its signed-in user as a stream and its account
 * failures as string-table texts. The adapter hands each operation to the account client and
 * converts the client's users on the way back; a listener put on the client in the constructor
 * feeds the stream. The verified flag starts from the current account and then follows that
 * stream. Listener, stream and providers depend on an order: whoever needs an announcement must be
 * registered before it is made.
 */
#include "app/data/services/auth_service.h"

#include "app/data/localization/app_strings.h"
#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"

#include <QPromise>

namespace vorlo {

using platform::debugLog;

namespace {

// The caller's future of an operation whose result the interface does not pass on; its
// failure arrives unchanged.
template <class T>
QFuture<void> passOn(const QFuture<T> &future, QObject *context)
{
    // QPromise can only be moved, so it sits in a shared_ptr: the lambda stays copyable and keeps
    // the promise alive until the operation ends.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    platform::whenFinished(future, context, [promise](const QFuture<T> &done) {
        try {
            // The future has already finished, so this does not block. The copy is needed because
            // done is const; it shares the same state.
            QFuture<T>(done).waitForFinished(); // rethrows the operation's error
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Reached after success and failure alike; without it a caller waiting on the returned
        // future would wait on.
        promise->finish();
    });
    return promise->future();
}

// The comparison is case-sensitive, so callers pass text already lowered and words in lower case.
bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (text.contains(QLatin1String(w)))
            return true;
    return false;
}

} // namespace

// ---- defaults of the interface --------------------------------------------------------

namespace {
QFuture<void> notProvided()
{
    // The error is stored in a finished future instead of being thrown at the call, so callers
    // handle it the same way as a failure from the server.
    QPromise<void> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::logic_error("not provided by this account service")));
    promise.finish();
    return promise.future();
}
} // namespace

QFuture<void> AuthService::signInWithEmail(const QString &, const QString &) { return notProvided(); }
QFuture<void> AuthService::registerWithEmail(const QString &, const QString &) { return notProvided(); }
QFuture<void> AuthService::signInAnonymously() { return notProvided(); }
QFuture<void> AuthService::sendPasswordResetEmail(const QString &) { return notProvided(); }
QFuture<void> AuthService::resendVerificationEmail() { return notProvided(); }
QFuture<void> AuthService::signOut() { return notProvided(); }
QFuture<void> AuthService::updateProfile(const std::optional<QString> &, const QString &) { return notProvided(); }
QFuture<void> AuthService::syncGamification(const QList<Json> &, int, int) { return notProvided(); }

// ---- error texts ----------------------------------------------------------------------

QString AuthService::errorMessageKey(std::exception_ptr error)
{
    // text feeds the network and timeout rules for every kind of error; authMessage is set only
    // for an AuthException and opens the account rules further down.
    QString text;
    bool isTimeout = false;
    std::optional<QString> authMessage;
    // Must come before the rethrow: std::rethrow_exception with a null pointer is undefined
    // behaviour.
    if (!error)
        return QStringLiteral("error_generic");
    try {
        // Rethrowing is the way to recover the error's kind. The std::exception handler has to
        // stay below the two specific ones, or it would take them first and both isTimeout and
        // authMessage would be lost.
        std::rethrow_exception(error);
    } catch (const AuthException &e) {
        text = e.toString();
        authMessage = e.message().toLower();
    } catch (const AuthTimeoutError &e) {
        text = platform::errorText(e);
        isTimeout = true;
    } catch (const std::exception &e) {
        text = platform::errorText(e);
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    const QString t = text.toLower();
    // Network words win over the timeout rule: a text such as "ClientException: timeout" gives
    // error_network.
    if (containsAny(t, {"socketexception", "clientexception", "failed host lookup"}))
        return QStringLiteral("error_network");
    // An AuthTimeoutError counts whatever its text says; any other error counts when its text
    // contains "timeout".
    if (isTimeout || t.contains(QLatin1String("timeout")))
        return QStringLiteral("error_timeout");
    // Account wording is trusted only from an AuthException. A std::runtime_error saying "weak
    // password" ends here as error_generic.
    if (!authMessage)
        return QStringLiteral("error_generic");
    const QString &m = *authMessage;
    // Has to precede the "invalid email" rule: "Invalid email or password" contains that phrase
    // too and would otherwise be reported as a malformed address.
    if (containsAny(m, {"invalid email or password", "incorrect password"}))
        return QStringLiteral("error_invalid_email_password");
    if (containsAny(m, {"already registered", "email is already in use"}))
        return QStringLiteral("error_email_in_use");
    if (containsAny(m, {"not found", "no user"}))
        return QStringLiteral("error_user_not_found");
    if (m.contains(QLatin1String("weak password")))
        return QStringLiteral("error_weak_password");
    if (containsAny(m, {"invalid-email", "invalid email"}))
        return QStringLiteral("error_invalid_email");
    if (m.contains(QLatin1String("not verified")))
        return QStringLiteral("error_not_verified");
    return QStringLiteral("error_generic");
}

QString AuthService::getErrorMessage(std::exception_ptr error, const QString &languageCode) const
{
    return AppStrings::get(errorMessageKey(error), languageCode);
}

QString AuthService::getErrorMessage(const std::exception &error, const QString &languageCode) const
{
    // Rethrown as its own kind, so the kind rules still see what it is.
    if (auto *e = dynamic_cast<const AuthException *>(&error))
        return getErrorMessage(std::make_exception_ptr(*e), languageCode);
    // make_exception_ptr copies by static type. Passing error itself would store a bare
    // std::exception, losing both its kind and its text.
    if (auto *e = dynamic_cast<const AuthTimeoutError *>(&error))
        return getErrorMessage(std::make_exception_ptr(*e), languageCode);
    // Other kinds keep only their what() text, which is enough for the network and timeout rules.
    return getErrorMessage(std::make_exception_ptr(std::runtime_error(error.what())), languageCode);
}

// ---- adapter --------------------------------------------------------------------------

SelfHostedAuthAdapter::SelfHostedAuthAdapter(std::shared_ptr<SelfHostedAuthService> client) : client_(std::move(client))
{
    // Registered before init, so that the first announcement is not missed. The lambda holds a
    // plain this, which is why the destructor must remove it.
    listenerId_ = client_->addListener(
        [this](const std::optional<AuthUser> &user) { source_.add(authUserToAppUser(user)); });
    // It ends by announcing the current account, which gives the account state its first value.
    client_->init();
}

// The client is shared and can outlive the adapter; a listener left behind would write to a
// destroyed source_.
SelfHostedAuthAdapter::~SelfHostedAuthAdapter() { client_->removeListener(listenerId_); }

std::optional<AppUser> SelfHostedAuthAdapter::authUserToAppUser(const std::optional<AuthUser> &user)
{
    if (!user)
        return std::nullopt;
    // Designated initializers must follow the declaration order of the fields in AppUser::Options.
    return AppUser(user->uid(),
                   AppUser::Options{
                       .email = user->email(),
                       .displayName = user->displayName(),
                       .avatar = user->avatar(),
                       .emailVerified = user->emailVerified(),
                       .isAnonymous = user->isAnonymous(),
                       .xp = user->xp(),
                       .level = user->level(),
                       .achievements = user->achievements(),
                   });
}

std::optional<AppUser> SelfHostedAuthAdapter::currentUser() const { return authUserToAppUser(client_->currentUser()); }

std::optional<std::optional<AppUser>> SelfHostedAuthAdapter::knownUser() const
{
    if (!client_->isRestored())
        return std::nullopt;
    // The result is wrapped once more: a restored client with nobody signed in gives a filled
    // outer optional holding an empty one, which differs from the "not known yet" above.
    return currentUser();
}

QFuture<void> SelfHostedAuthAdapter::signInWithEmail(const QString &email, const QString &password)
{
    return passOn(client_->signInWithEmail(email, password), context_.get());
}

QFuture<void> SelfHostedAuthAdapter::registerWithEmail(const QString &email, const QString &password)
{
    return passOn(client_->registerWithEmail(email, password), context_.get());
}

QFuture<void> SelfHostedAuthAdapter::signInAnonymously()
{
    return passOn(client_->signInAnonymously(), context_.get());
}

QFuture<void> SelfHostedAuthAdapter::sendPasswordResetEmail(const QString &email)
{
    return passOn(client_->sendPasswordResetEmail(email), context_.get());
}

QFuture<void> SelfHostedAuthAdapter::resendVerificationEmail()
{
    return passOn(client_->resendVerificationEmail(), context_.get());
}

// Runs the client's init again, as the constructor did. Unlike passOn it logs an error and
// finishes normally, so a caller learns the outcome from currentUser, not from the future.
QFuture<void> SelfHostedAuthAdapter::reloadUser()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    platform::whenFinished(client_->init(), context_.get(), [promise](const QFuture<void> &done) {
        try {
            QFuture<void>(done).waitForFinished();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Reload user failed: ") + platform::errorText(e));
        } catch (...) {
            debugLog(QStringLiteral("Reload user failed: unknown error"));
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<void> SelfHostedAuthAdapter::signOut() { return passOn(client_->signOut(), context_.get()); }

QFuture<void> SelfHostedAuthAdapter::updateProfile(const std::optional<QString> &avatarUrl, const QString &displayName)
{
    return passOn(client_->updateProfile(avatarUrl, displayName), context_.get());
}

QFuture<void> SelfHostedAuthAdapter::syncGamification(const QList<Json> &achievements, int level, int xp)
{
    return passOn(client_->syncGamification(achievements, level, xp), context_.get());
}

// ---- e-mail verified ------------------------------------------------------------------

EmailVerifiedNotifier::EmailVerifiedNotifier(std::shared_ptr<AuthService> auth)
    : StateNotifier(false), auth_(std::move(auth))
{
    // The account may already be known when the notifier is made, so its flag is taken at once
    // instead of at the next announcement.
    readFlag();
    // A different account, or the same one reloaded, brings its own flag.
    subscription_ = auth_->authStateChanges().listen([this](const std::optional<AppUser> &user) {
        // Nobody signed in counts as not verified, so signing out resets the flag.
        const bool verified = user ? user->emailVerified() : false;
        if (verified != state())
            setState(verified);
    });
}

void EmailVerifiedNotifier::readFlag()
{
    const auto user = auth_->currentUser();
    const bool verified = user ? user->emailVerified() : false;
    // Sets the state only on a real change, so a reload that brings the same flag is not passed on
    // as a new state.
    if (verified != state())
        setState(verified);
}

QFuture<void> EmailVerifiedNotifier::refresh()
{
    // The flag is read only once the reload has ended; reading earlier would give the value from
    // before it. If an announcement during the reload has already updated the flag, readFlag
    // changes nothing.
    return platform::whenFinished(auth_->reloadUser(), context_.get(), [this](const QFuture<void> &) { readFlag(); });
}

// ---- providers ------------------------------------------------------------------------

const platform::Provider<std::shared_ptr<AuthService>> authServiceProvider{
    "authServiceProvider", [](platform::Ref &ref) -> std::shared_ptr<AuthService> {
        debugLog(QStringLiteral("🔐 Using Self-Hosted Authentication Service"));
        // Creating the adapter also starts the client's init, so the first use of this provider
        // sets off the restoring of the account.
        return std::make_shared<SelfHostedAuthAdapter>(ref.read(selfHostedAuthServiceProvider));
    }};

const platform::StreamProvider<std::optional<AppUser>> authStateProvider{
    "authStateProvider",
    [](platform::Ref &ref) {
        auto service = ref.watch(authServiceProvider);
        // The verified flag subscribes first, so whoever reacts to a new account reads that
        // account's flag, not the last one's.
        ref.read(emailVerifiedProvider);
        return service->authStateChanges();
    },
    // An account the service knows at once (its session note) is the first value: the first
    // page is chosen without waiting for the keyring.
    [](platform::Ref &ref) { return ref.read(authServiceProvider)->knownUser(); }};

// Built on authServiceProvider and not on authStateProvider, because the latter reads this
// provider while it is being set up and the two would form a circle.
const platform::StateNotifierProvider<EmailVerifiedNotifier> emailVerifiedProvider{
    "emailVerifiedProvider",
    [](platform::Ref &ref) { return std::make_shared<EmailVerifiedNotifier>(ref.read(authServiceProvider)); }};

} // namespace vorlo
