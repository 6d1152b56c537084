#pragma once
// The account server's client. SelfHostedAuthService holds the sign-in tokens (in the secure
// store under "auth_access_token" and "auth_refresh_token", nowhere else), the signed-in
// account as AuthUser, and the listeners it tells of every change of that account.
//
// Calls go to <base> + "/api/auth" + path, the avatar upload to <base> + "/api/upload/avatar".
// Each call has a time limit of its own for the whole request (15 s): a server that stalls
// gives an AuthTimeoutError. Transport failures arrive as AuthNetworkError, replies that are
// not JSON objects as AuthFormatError, replies whose account map has a missing or wrongly
// typed member as AuthTypeError, and error statuses (400 and above) as AuthException
// "server_error" with the server's "error" text. The error texts are what the adapter's
// getErrorMessage reads, so keep their leading words.
//
// A reply that was asked for before a signOut and arrives after it is dropped: it never brings
// back an account whose tokens are gone.
//
// One instance serves the app (selfHostedAuthServiceProvider); tests make their own with the
// stand-in's address, a memory secure store and a short time limit.

#include "app/data/models/record_json.h"
#include "platform/kit/provider.h"
#include "platform/kit/secure_store.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace vorlo {

// An account error with a code and a message; its text form is "AuthException: [code] message".
// status is the HTTP status of a "server_error" (0 for the other codes).
class AuthException : public std::runtime_error {
public:
    AuthException(const QString &code, const QString &message, int status = 0);
    const QString &code() const { return code_; }
    const QString &message() const { return message_; }
    int status() const { return status_; }
    QString toString() const;

private:
    QString code_;
    QString message_;
    int status_;
};

// No connection, refused connection, unknown host, a broken transfer. The text begins with
// "SocketException: " (connection level, "Failed host lookup" for an unknown host) or
// "ClientException: " (everything else on the wire).
class AuthNetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole request took longer than its limit. The text begins with "TimeoutException: ".
class AuthTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A reply body that is not a JSON object. The text begins with "FormatException: ".
class AuthFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A reply whose members have the wrong type or lack a required one. Begins with "TypeError: ".
class AuthTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The account as the account server describes it.
class AuthUser {
public:
    struct Options {
        std::optional<QString> email;
        std::optional<QString> displayName;
        std::optional<QString> avatar; // image URL
        bool emailVerified = false;
        bool isAnonymous = false;
        int xp = 0;
        int level = 1;
        QList<Json> achievements; // as the server sends them
        bool operator==(const Options &) const = default;
    };

    explicit AuthUser(QString uid);
    AuthUser(QString uid, Options options);

    // From a reply's "user" map: uid required; a missing or null member takes its default; a
    // member of the wrong type throws AuthTypeError.
    static AuthUser fromJson(const Json &map);
    // The same map, as fromJson reads it back.
    Json toJson() const;

    const QString &uid() const { return uid_; }
    const std::optional<QString> &email() const { return o_.email; }
    const std::optional<QString> &displayName() const { return o_.displayName; }
    const std::optional<QString> &avatar() const { return o_.avatar; }
    bool emailVerified() const { return o_.emailVerified; }
    bool isAnonymous() const { return o_.isAnonymous; }
    int xp() const { return o_.xp; }
    int level() const { return o_.level; }
    const QList<Json> &achievements() const { return o_.achievements; }

    // The same account with new game values (after a successful sync).
    AuthUser withGamification(int xp, int level, QList<Json> achievements) const;

    bool operator==(const AuthUser &) const = default;

private:
    QString uid_;
    Options o_;
};

// The client's note, kept beside the app's settings, of the session it holds in the secure
// store: the account that signed in last, as the server described it, or that nobody is signed
// in. It holds no token, so it is read at once at start-up instead of waiting for the keyring.
class SessionMarker {
public:
    virtual ~SessionMarker() = default;
    // None: no note (a store older than the note); a null account: nobody is signed in.
    virtual std::optional<std::optional<AuthUser>> read() const = 0;
    virtual void write(const std::optional<AuthUser> &account) = 0;
    // Nobody signed in, but the tokens may still be in the secure store: a sign-out is under
    // way, and a start that finds this note (the app was killed meanwhile) removes them.
    virtual void writeSigningOut() { write(std::nullopt); }
    virtual bool isSigningOut() const { return false; }
};

class SelfHostedAuthService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRequestTimeLimit{15000};
    static constexpr const char kAccessTokenKey[] = "auth_access_token";
    static constexpr const char kRefreshTokenKey[] = "auth_refresh_token";

    using Listener = std::function<void(const std::optional<AuthUser> &)>;

    // baseUrl: scheme and host (and port) of the account server, without a trailing slash.
    // marker: the session note (none: init always asks the secure store).
    SelfHostedAuthService(QString baseUrl, std::shared_ptr<platform::SecureStore> store,
                          std::chrono::milliseconds requestTimeLimit = kRequestTimeLimit,
                          std::shared_ptr<SessionMarker> marker = nullptr);
    ~SelfHostedAuthService() override;

    // Listeners are told in the order they were added; the id removes one again.
    int addListener(Listener listener);
    void removeListener(int id);

    const std::optional<AuthUser> &currentUser() const { return currentUser_; }
    // Whether the current account is known: once the listeners have been told one (the first
    // init may tell the noted account at once, before the secure store has answered).
    bool isRestored() const { return restored_; }
    bool hasAccessToken() const { return accessToken_.has_value(); }
    bool hasRefreshToken() const { return refreshToken_.has_value(); }
    const QString &baseUrl() const { return baseUrl_; }

    // Restores the account from the stored tokens; never fails. It ends by telling the
    // listeners the current account (none until one is loaded). The stored tokens are cleared
    // only when the server refuses the refresh as unauthorised (400, 401, 403); a server
    // error, a time-out or no connection keeps them for the next try.
    // With a session note, the first init of a run reads it first: nobody signed in ends it at
    // once, without asking the secure store; a noted account is told to the listeners at once
    // and stands until the tokens and /me confirm it, or another account replaces it. It ends
    // as it would have without the note: no stored token (the note is then cleared), or no
    // account loaded, tells none.
    QFuture<void> init();

    QFuture<AuthUser> signInWithEmail(const QString &email, const QString &password);
    QFuture<AuthUser> registerWithEmail(const QString &email, const QString &password);
    QFuture<AuthUser> signInAnonymously();
    // Fails with "no_refresh_token" without a request when no refresh token is held.
    QFuture<void> refreshToken();
    // Forgets tokens and account at once and tells the listeners; /logout goes out in the
    // background only when both tokens were held. Never fails because of the server.
    QFuture<void> signOut();
    // POST /profile, then the account is read again (GET /me).
    QFuture<void> updateProfile(const std::optional<QString> &avatarUrl, const QString &displayName);
    QFuture<void> sendPasswordResetEmail(const QString &email);
    // Asks the server to send the verification e-mail again (bearer token).
    QFuture<void> resendVerificationEmail();
    QFuture<void> syncGamification(const QList<Json> &achievements, int level, int xp);
    // The stored image's URL. The multipart field "file" carries the type told by the name's extension
    // (image/jpeg when it tells none).
    QFuture<QString> uploadAvatar(const QByteArray &bytes, const QString &fileName);

    // The content type of an upload by its file name.
    static QString mimeTypeForFileName(const QString &fileName);

private:
    struct Outcome {
        Json object; // the reply object (when error is empty)
        std::exception_ptr error;
        quint64 generation = 0; // the sign-out count when the request was sent
    };
    using Done = std::function<void(Outcome)>;

    enum class Method { Get, Post };
    void send(Method method, const QString &path, const std::optional<Json> &body, bool withAuth, Done done);
    // Arms the time limit and calls back once the reply is finished, unless this instance is gone.
    void watch(QNetworkReply *reply, std::function<void(QNetworkReply *, bool timedOut)> finished);
    QNetworkRequest request(const QString &url) const;

    // Takes a user-and-tokens reply: the account becomes current, the tokens are held and
    // stored, the listeners are told. Throws AuthTypeError for a malformed reply.
    // tokensRequired: a sign-in, registration or anonymous account must hand out tokens.
    AuthUser takeUserAndTokens(const Json &reply, bool tokensRequired);
    void setCurrent(std::optional<AuthUser> user);
    void notifyListeners();
    void storeTokens();
    void finishInit(const std::shared_ptr<QPromise<void>> &promise);
    // Notes the session held now: the current account with its tokens, or nobody.
    void noteSession();
    void refreshThen(std::function<void(std::exception_ptr)> done);
    bool isStale(const Outcome &outcome) const { return outcome.generation != generation_; }
    QFuture<AuthUser> signIn(const QString &path, const std::optional<Json> &body);
    QFuture<void> plainCall(const QString &path, const Json &body, bool withAuth);
    // signOut's work; logout: send the refresh token to /logout once the store no longer holds it.
    QFuture<void> endSession(bool logout);

    QString baseUrl_;
    std::shared_ptr<platform::SecureStore> store_;
    std::chrono::milliseconds timeLimit_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::optional<QString> accessToken_;
    std::optional<QString> refreshToken_;
    std::optional<AuthUser> currentUser_;
    std::map<int, Listener> listeners_;
    int nextListenerId_ = 0;
    quint64 generation_ = 0; // raised by every signOut
    std::shared_ptr<SessionMarker> marker_;
    bool restored_ = false;
    bool presumed_ = false; // currentUser_ is the noted account, not yet confirmed
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class StorageService;
// The session note as one record of the app's settings (StorageService). A store that held no
// value at all when it was opened (a first start) notes nobody signed in.
std::shared_ptr<SessionMarker> storedSessionMarker(std::shared_ptr<StorageService> storage);

// The app's one account client: the build setting VORLO_ACCOUNT_SERVER, the app's secure
// store, and the session note in the app's settings once they are open.
extern const platform::Provider<std::shared_ptr<SelfHostedAuthService>> selfHostedAuthServiceProvider;

} // namespace vorlo
