#pragma once
// FakeAuthService: an account service whose announcements and answers the test makes. Every
// call is recorded by name; by default each succeeds at once. answer(name) replaces the result
// of the next calls of that name: a failure, or a future the test finishes itself.

#include "app/data/services/auth_service.h"
#include "platform/kit/future_watch.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <functional>
#include <map>

namespace vorlo::testing {

class FakeAuthService : public AuthService {
public:
    platform::Stream<std::optional<AppUser>> authStateChanges() const override { return source.stream(); }
    std::optional<AppUser> currentUser() const override { return current; }

    QFuture<void> signInWithEmail(const QString &email, const QString &) override
    {
        return call("signInWithEmail", email);
    }
    QFuture<void> registerWithEmail(const QString &email, const QString &) override
    {
        return call("registerWithEmail", email);
    }
    QFuture<void> signInAnonymously() override { return call("signInAnonymously"); }
    QFuture<void> sendPasswordResetEmail(const QString &email) override
    {
        return call("sendPasswordResetEmail", email);
    }
    QFuture<void> resendVerificationEmail() override { return call("resendVerificationEmail"); }
    QFuture<void> reloadUser() override { return call("reloadUser"); }
    QFuture<void> signOut() override
    {
        auto f = call("signOut");
        announce(std::nullopt);
        return f;
    }
    QFuture<void> updateProfile(const std::optional<QString> &, const QString &displayName) override
    {
        return call("updateProfile", displayName);
    }
    QFuture<void> syncGamification(const QList<Json> &, int level, int xp) override
    {
        return call("syncGamification", QStringLiteral("%1/%2").arg(level).arg(xp));
    }

    void announce(std::optional<AppUser> user)
    {
        current = std::move(user);
        source.add(current);
    }

    // The next calls of name get what this returns (until cleared with an empty function).
    void answer(const QString &name, std::function<QFuture<void>()> fn) { answers[name] = std::move(fn); }
    static QFuture<void> failure(std::exception_ptr e)
    {
        QPromise<void> p;
        p.start();
        p.setException(e);
        p.finish();
        return p.future();
    }
    int count(const QString &name) const
    {
        int n = 0;
        for (const QString &c : calls)
            if (c == name || c.startsWith(name + QLatin1Char(' ')))
                ++n;
        return n;
    }

    QStringList calls; // "name" or "name argument"
    platform::StreamController<std::optional<AppUser>> source;
    std::optional<AppUser> current;
    std::map<QString, std::function<QFuture<void>()>> answers;

private:
    QFuture<void> call(const char *name, const QString &argument = QString())
    {
        const QString n = QString::fromLatin1(name);
        calls.append(argument.isNull() ? n : n + QLatin1Char(' ') + argument);
        const auto it = answers.find(n);
        if (it != answers.end() && it->second)
            return it->second();
        return platform::readyVoid();
    }
};

} // namespace vorlo::testing
