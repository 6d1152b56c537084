#pragma once
// The account server of the stand-in services: base + "/api/auth" (login, register, anonymous,
// refresh with rotating refresh tokens, logout, me, profile, forgot-password,
// gamification/sync, resend-verification) and base + "/api/upload/avatar". Accounts live in
// memory; every call that needs a user checks the bearer token.
//
// "E-mails" (verification and password reset) go to the mail sink: the tests read them from
// mails(), the vorlo_standin program prints them. A verification mail carries a link,
// GET /standin/verify?token=..., that marks the address verified, as the link of a real mail
// would; tests can also call setVerified().
//
// With a state file (vorlo_standin --state-dir) the accounts, their issued tokens and uploaded
// avatars outlive a restart, so a user of scripts/run keeps their account. Passwords are kept
// only as salted hashes.
//
// Tests script single answers per path (status, body, delay, a stalled reply); a scripted
// answer is used once, before the account logic, and the request is still recorded.

#include "standin_server.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace vorlo::testing {

struct AccountReply {
    int status = 200;
    QByteArray body = "{}";
    int delayMs = 0;
    bool stall = false;

    static AccountReply withStatus(int status, const QByteArray &body = "{}") { return {status, body}; }
    static AccountReply stalled() { return {200, "{}", 0, true}; }
    AccountReply after(int ms) const
    {
        AccountReply r = *this;
        r.delayMs = ms;
        return r;
    }
};

struct StandInAccount {
    QString uid;
    std::optional<QString> email;
    QByteArray passwordSalt;
    QByteArray passwordHash; // SHA-256 of salt + password
    std::optional<QString> displayName;
    std::optional<QString> avatar;
    bool emailVerified = false;
    bool isAnonymous = false;
    int xp = 0;
    int level = 1;
    nlohmann::ordered_json achievements = nlohmann::ordered_json::array();
};

struct StandInMail {
    QString to;
    QString kind; // "verification" or "reset"
    QString link;
};

struct StandInUpload {
    QString partName;
    QString fileName;
    QString contentType;
    QByteArray bytes;
};

class AccountsStandIn {
public:
    explicit AccountsStandIn(StandInServer &server);

    // path: under "/api/auth" ("/me", "/login", ...) or a full path ("/api/upload/avatar").
    void enqueue(const QString &path, const AccountReply &reply);

    // An account made directly (for tests that start signed in).
    StandInAccount &addAccount(const QString &email, const QString &password, bool verified = false);
    StandInAccount *account(const QString &email);
    StandInAccount *accountByUid(const QString &uid);
    void setVerified(const QString &email, bool verified = true);
    // New e-mail accounts start verified (no verification step).
    void setVerifyOnRegister(bool on) { verifyOnRegister_ = on; }
    // Every access token stops working (the refresh tokens still do).
    void expireAccessTokens() { accessTokens_.clear(); }
    // A fresh token pair for an account, as a login would hand out.
    std::pair<QString, QString> issueTokens(const QString &uid);
    bool isRefreshTokenValid(const QString &token) const { return refreshTokens_.count(token) > 0; }

    // Keeps the accounts in this file (created private): loaded now, written after every call.
    // Returns false with a reason when an existing file cannot be read.
    bool setStateFile(const QString &path, QString *error = nullptr);
    static void setPassword(StandInAccount &a, const QString &password);
    static bool checkPassword(const StandInAccount &a, const QString &password);

    const QList<StandInMail> &mails() const { return mails_; }
    void setMailSink(std::function<void(const StandInMail &)> sink) { mailSink_ = std::move(sink); }
    const QList<StandInUpload> &uploads() const { return uploads_; }

    QString url(const QString &path = QString()) const { return server_.url(path); }
    static QString authPath(const QString &path) { return QStringLiteral("/api/auth") + path; }

private:
    using JsonValue = nlohmann::ordered_json;
    void route(const QByteArray &method, const QString &path,
               std::function<void(const HttpRequest &, HttpResponder)> handler);
    bool scripted(const QString &path, HttpResponder &responder);
    StandInAccount *bearer(const HttpRequest &request);
    JsonValue userJson(const StandInAccount &a) const;
    JsonValue userAndTokens(const StandInAccount &a);
    void sendMail(const QString &to, const QString &kind, const QString &link);
    static std::optional<JsonValue> body(const HttpRequest &request);
    void saveState() const;
    void serveUpload(const QString &path, const QByteArray &bytes, const QByteArray &contentType);

    void login(const HttpRequest &request, HttpResponder responder);
    void registerAccount(const HttpRequest &request, HttpResponder responder);
    void anonymous(const HttpRequest &request, HttpResponder responder);
    void refresh(const HttpRequest &request, HttpResponder responder);
    void logout(const HttpRequest &request, HttpResponder responder);
    void me(const HttpRequest &request, HttpResponder responder);
    void profile(const HttpRequest &request, HttpResponder responder);
    void forgotPassword(const HttpRequest &request, HttpResponder responder);
    void syncGamification(const HttpRequest &request, HttpResponder responder);
    void resendVerification(const HttpRequest &request, HttpResponder responder);
    void verifyLink(const HttpRequest &request, HttpResponder responder);
    void uploadAvatar(const HttpRequest &request, HttpResponder responder);

    StandInServer &server_;
    std::map<QString, std::deque<AccountReply>> script_;
    std::map<QString, StandInAccount> accounts_; // by uid
    std::map<QString, QString> accessTokens_;    // token -> uid
    std::map<QString, QString> refreshTokens_;   // token -> uid
    std::map<QString, QString> verifyTokens_;    // link token -> uid
    QList<StandInMail> mails_;
    std::function<void(const StandInMail &)> mailSink_;
    QList<StandInUpload> uploads_;
    bool verifyOnRegister_ = false;
    QString stateFile_;
    std::map<QString, QByteArray> uploadTypes_; // served path -> content type, for the state file
};

} // namespace vorlo::testing
