#pragma once
// The account interface the app sees. Until the account client exists, the adapter knows no
// account: it announces "no user" once at start, so the root shell shows the sign-in screen.

#include "app/data/models/app_user.h"
#include "platform/provider.h"
#include "platform/stream.h"

#include <QFuture>
#include <QObject>
#include <memory>
#include <optional>

namespace vorlo {

class AuthService {
public:
    virtual ~AuthService() = default;
    virtual platform::Stream<std::optional<AppUser>> authStateChanges() const = 0;
    virtual std::optional<AppUser> currentUser() const = 0;
    virtual bool isSignedIn() const { return currentUser().has_value(); }
    virtual QFuture<void> reloadUser() = 0;
    // Mirrors the game state to the account; on success the account is announced again with
    // the new values. Fails with the account client's error.
    virtual QFuture<void> syncGamification(const QList<Json> &achievements, int level, int xp);
};

class SelfHostedAuthAdapter : public AuthService {
public:
    SelfHostedAuthAdapter();
    platform::Stream<std::optional<AppUser>> authStateChanges() const override { return source_.stream(); }
    std::optional<AppUser> currentUser() const override { return current_; }
    QFuture<void> reloadUser() override;

private:
    platform::StreamController<std::optional<AppUser>> source_;
    std::optional<AppUser> current_;
};

// Whether the current user's e-mail is verified.
class EmailVerifiedNotifier : public platform::StateNotifier<bool> {
public:
    explicit EmailVerifiedNotifier(std::shared_ptr<AuthService> auth);
    QFuture<void> refresh();

private:
    std::shared_ptr<AuthService> auth_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>(); // a late reload finds no disposed holder
};

extern const platform::Provider<std::shared_ptr<AuthService>> authServiceProvider;
extern const platform::StreamProvider<std::optional<AppUser>> authStateProvider;
extern const platform::StateNotifierProvider<EmailVerifiedNotifier> emailVerifiedProvider;

} // namespace vorlo
