#pragma once
// The account interface the app sees. SelfHostedAuthAdapter implements it over the account
// client (SelfHostedAuthService): it converts the client's AuthUser to the app's AppUser,
// publishes every change of the signed-in user as a stream, and turns any account error into a
// text of the string table (getErrorMessage).
//
// Operations that talk to the server fail with the client's errors unchanged (AuthException,
// AuthNetworkError, AuthTimeoutError, AuthFormatError, AuthTypeError); the screens pass them to
// getErrorMessage. reloadUser never fails.

#include "app/data/models/app_user.h"
#include "app/data/services/self_hosted_auth_service.h"
#include "platform/base/stream.h"
#include "platform/kit/provider.h"

#include <QFuture>
#include <QList>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>

namespace vorlo {

class AuthService {
public:
    virtual ~AuthService() = default;
    virtual platform::Stream<std::optional<AppUser>> authStateChanges() const = 0;
    virtual std::optional<AppUser> currentUser() const = 0;
    // The account as far as it is known now, without waiting: none while it is still being
    // restored (the account state then loads until the first announcement).
    virtual std::optional<std::optional<AppUser>> knownUser() const { return std::nullopt; }
    // Anonymous accounts count as signed in.
    virtual bool isSignedIn() const { return currentUser().has_value(); }
    virtual QFuture<void> reloadUser() = 0;
    // The operations below fail with "not provided by this account service" unless a subclass
    // gives them (the adapter gives all; a test double only what it needs).
    virtual QFuture<void> signInWithEmail(const QString &email, const QString &password);
    virtual QFuture<void> registerWithEmail(const QString &email, const QString &password);
    virtual QFuture<void> signInAnonymously();
    virtual QFuture<void> sendPasswordResetEmail(const QString &email);
    virtual QFuture<void> resendVerificationEmail();
    virtual QFuture<void> signOut();
    virtual QFuture<void> updateProfile(const std::optional<QString> &avatarUrl, const QString &displayName);
    // Mirrors the game state to the account; on success the account is announced again with
    // the new values. Fails with the account client's error.
    virtual QFuture<void> syncGamification(const QList<Json> &achievements, int level, int xp);

    // The user's text for an account failure, in the language code given ("en" or "zh").
    virtual QString getErrorMessage(std::exception_ptr error, const QString &languageCode) const;
    QString getErrorMessage(const std::exception &error, const QString &languageCode) const;
    // The string-table key that getErrorMessage looks up, by the first rule that matches.
    static QString errorMessageKey(std::exception_ptr error);
};

class SelfHostedAuthAdapter : public AuthService {
public:
    explicit SelfHostedAuthAdapter(std::shared_ptr<SelfHostedAuthService> client);
    ~SelfHostedAuthAdapter() override;

    platform::Stream<std::optional<AppUser>> authStateChanges() const override { return source_.stream(); }
    std::optional<AppUser> currentUser() const override;
    std::optional<std::optional<AppUser>> knownUser() const override;
    QFuture<void> signInWithEmail(const QString &email, const QString &password) override;
    QFuture<void> registerWithEmail(const QString &email, const QString &password) override;
    QFuture<void> signInAnonymously() override;
    QFuture<void> sendPasswordResetEmail(const QString &email) override;
    QFuture<void> resendVerificationEmail() override;
    QFuture<void> reloadUser() override;
    QFuture<void> signOut() override;
    QFuture<void> updateProfile(const std::optional<QString> &avatarUrl, const QString &displayName) override;
    QFuture<void> syncGamification(const QList<Json> &achievements, int level, int xp) override;

    static std::optional<AppUser> authUserToAppUser(const std::optional<AuthUser> &user);
    const std::shared_ptr<SelfHostedAuthService> &client() const { return client_; }

private:
    std::shared_ptr<SelfHostedAuthService> client_;
    platform::StreamController<std::optional<AppUser>> source_;
    int listenerId_ = -1;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>(); // continuations end with the adapter
};

// Whether the current user's e-mail is verified. It follows every announced account (a new
// user never inherits the last one's flag) and is read again by refresh.
class EmailVerifiedNotifier : public platform::StateNotifier<bool> {
public:
    explicit EmailVerifiedNotifier(std::shared_ptr<AuthService> auth);
    QFuture<void> refresh();

private:
    void readFlag();
    std::shared_ptr<AuthService> auth_;
    platform::StreamSubscription subscription_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>(); // a late reload finds no disposed holder
};

extern const platform::Provider<std::shared_ptr<AuthService>> authServiceProvider;
extern const platform::StreamProvider<std::optional<AppUser>> authStateProvider;
extern const platform::StateNotifierProvider<EmailVerifiedNotifier> emailVerifiedProvider;

} // namespace vorlo
