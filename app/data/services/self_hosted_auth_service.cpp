/*
 * Signs users in against a REST account server and keeps track of who is signed in. Calls under
 * /api/auth go through send(), which adds the bearer token, and watch(), which applies the time
 * and size limits; readReply() yields a JSON object or an exception, from which the caller
 * completes its promise. Sign-in and refresh commit through takeUserAndTokens(), which updates
 * account, tokens, stores and listeners together. init() restores a session from the note, the
 * stored tokens and /me, with a refresh as fallback. endSession() raises generation_, which marks
 * replies to earlier requests as stale.
 */
#include "app/data/services/self_hosted_auth_service.h"

#include "app/data/services/storage_service.h"

#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"
#include "platform/kit/build_config.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/outside_network.h"
#include "platform/kit/outside_request.h"

#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <limits>

namespace vorlo {

using platform::debugLog;

// ---- errors and the account record ----------------------------------------------------

AuthException::AuthException(const QString &code, const QString &message, int status)
    : std::runtime_error(("AuthException: [" + code + "] " + message).toStdString()), code_(code), message_(message),
      status_(status)
{}

// Gives the code and the text in one line, as in "AuthException: [server_error] Unknown error".
QString AuthException::toString() const { return QString::fromUtf8(what()); }

namespace {

// Being [[noreturn]], it lets the readers below go on after a failed check without an else: past
// the call the member is known to have the right type.
[[noreturn]] void typeError(const char *member, const char *expected)
{
    throw AuthTypeError(std::string("TypeError: member '") + member + "' is not " + expected);
}

// Treats a missing member and a null one alike, as nullptr. The pointer leads into map, so it must
// not outlive it.
const Json *member(const Json &map, const char *name)
{
    const auto it = map.find(name);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

// An empty text is still a value and is returned as such; nullopt stands for missing or null. Any
// other type throws.
std::optional<QString> optionalText(const Json &map, const char *name)
{
    const Json *v = member(map, name);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        typeError(name, "text");
    return QString::fromStdString(v->get<std::string>());
}

bool flag(const Json &map, const char *name)
{
    const Json *v = member(map, name);
    if (!v)
        return false;
    if (!v->is_boolean())
        typeError(name, "a bool");
    return v->get<bool>();
}

// Takes integers that fit an int and the fallback for a missing or null member. A fraction such as
// 1.5 is refused rather than rounded.
int integer(const Json &map, const char *name, int fallback)
{
    const Json *v = member(map, name);
    if (!v)
        return fallback;
    if (!v->is_number_integer())
        typeError(name, "an integer");
    // Large unsigned values are compared as unsigned, because reading them as signed first could
    // turn them negative. 3000000000 is refused here instead of wrapping around.
    if (v->is_number_unsigned()) {
        if (v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max()))
            typeError(name, "an integer in range");
        return int(v->get<std::uint64_t>());
    }
    const qint64 n = v->get<qint64>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        typeError(name, "an integer in range");
    return int(n);
}

} // namespace

AuthUser::AuthUser(QString uid, Options options) : uid_(std::move(uid)), o_(std::move(options)) {}
AuthUser::AuthUser(QString uid) : AuthUser(std::move(uid), Options{}) {}

// Builds an account from the server's "user" object or from the session note. Only uid is
// required; texts may be missing, flags default to false, xp to 0 and level to 1. A member of the
// wrong type throws, so no half-read account comes out.
AuthUser AuthUser::fromJson(const Json &map)
{
    if (!map.is_object())
        throw AuthTypeError("TypeError: the account is not a map");
    const Json *uid = member(map, "uid");
    if (!uid || !uid->is_string())
        typeError("uid", "text");
    // An empty id would file the user's data under the keys of nobody in particular.
    if (QString::fromStdString(uid->get<std::string>()).trimmed().isEmpty())
        throw AuthException(QStringLiteral("invalid_account"),
                            QStringLiteral("The server sent an account without an id"));
    Options o;
    o.email = optionalText(map, "email");
    o.displayName = optionalText(map, "displayName");
    o.avatar = optionalText(map, "avatar");
    o.emailVerified = flag(map, "emailVerified");
    o.isAnonymous = flag(map, "isAnonymous");
    o.xp = integer(map, "xp", 0);
    o.level = integer(map, "level", 1);
    // Entries are kept as raw JSON and not checked one by one; a missing list leaves the
    // achievements as Options sets them up.
    if (const Json *list = member(map, "achievements")) {
        if (!list->is_array())
            typeError("achievements", "a list");
        for (const Json &entry : *list)
            o.achievements.append(entry);
    }
    // The id is stored as it was sent; trimming served only the test for a blank one.
    return AuthUser(QString::fromStdString(uid->get<std::string>()), std::move(o));
}

// The counterpart of fromJson(), also used for the session note. Texts that are not set are
// written as null, which fromJson() reads back as not set.
Json AuthUser::toJson() const
{
    const auto text = [](const std::optional<QString> &v) { return v ? Json(v->toStdString()) : Json(); };
    Json achievements = Json::array();
    for (const Json &a : o_.achievements)
        achievements.push_back(a);
    return Json{{"uid", uid_.toStdString()},
                {"email", text(o_.email)},
                {"displayName", text(o_.displayName)},
                {"avatar", text(o_.avatar)},
                {"emailVerified", o_.emailVerified},
                {"isAnonymous", o_.isAnonymous},
                {"xp", o_.xp},
                {"level", o_.level},
                {"achievements", achievements}};
}

// Returns a changed copy; id, email and the other members stay as they were, and the account it is
// called on is not touched.
AuthUser AuthUser::withGamification(int xp, int level, QList<Json> achievements) const
{
    AuthUser copy = *this;
    copy.o_.xp = xp;
    copy.o_.level = level;
    copy.o_.achievements = std::move(achievements);
    return copy;
}

// ---- replies --------------------------------------------------------------------------

namespace {

// The reply body as a JSON value; AuthFormatError when it is not JSON at all (or too big, too deep).
Json parseJson(const QByteArray &bytes)
{
    platform::JsonRead read = platform::readOutsideJson(bytes, platform::JsonSource::serverReply);
    if (!read)
        throw AuthFormatError(("FormatException: " + read.error).toStdString());
    return std::move(read.value);
}

QByteArray readBody(QNetworkReply *reply)
{
    // The size is tested before the body is taken, so an oversized reply fails as such and is not
    // parsed in part.
    if (platform::replyTooLarge(reply))
        throw AuthFormatError("FormatException: the reply is too large");
    return platform::replyBody(reply);
}

// A failure without an HTTP status, in the words getErrorMessage knows.
std::exception_ptr transportError(QNetworkReply *reply)
{
    const QString text = reply->errorString();
    // Sorts Qt's errors by the prefix of their text: a time-out, a failed name lookup that names
    // the host, a broken or refused connection, and "ClientException" for the rest.
    switch (reply->error()) {
    case QNetworkReply::TimeoutError:
        return std::make_exception_ptr(AuthTimeoutError(("TimeoutException: " + text).toStdString()));
    case QNetworkReply::HostNotFoundError:
        return std::make_exception_ptr(
            AuthNetworkError(("SocketException: Failed host lookup: '" + reply->url().host() + "'").toStdString()));
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return std::make_exception_ptr(AuthNetworkError(("SocketException: " + text).toStdString()));
    default:
        return std::make_exception_ptr(AuthNetworkError(("ClientException: " + text).toStdString()));
    }
}

// Steps 3 and 4 of every REST call: the body must be a JSON object; 400 and above fail with
// the server's "error" text.
Json readReply(QNetworkReply *reply, bool timedOut, std::chrono::milliseconds limit)
{
    // Asked first because watch() enforces the limit with abort(), which Qt reports as a cancelled
    // operation. Without this test a time-out would end as a ClientException, or as a broken body
    // when the status had already arrived.
    if (timedOut)
        throw AuthTimeoutError(
            QStringLiteral("TimeoutException: no complete reply within %1 ms").arg(limit.count()).toStdString());
    if (platform::replyTooLarge(reply))
        throw AuthFormatError("FormatException: the reply is too large");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer came at all, so the failure is described from the network
    // error instead.
    if (!status.isValid())
        std::rethrow_exception(transportError(reply));
    // A redirect to another origin is refused (a token must not follow it): say so, rather
    // than reading the redirect's page as a reply.
    if (reply->error() == QNetworkReply::InsecureRedirectError || (status.toInt() >= 300 && status.toInt() < 400))
        throw AuthException(
            QStringLiteral("redirected"),
            QStringLiteral("The server redirected the request to another address, which was not followed"),
            status.toInt());
    // The body is parsed before the status is judged, so a 500 whose page is not JSON ends as
    // AuthFormatError and not as server_error.
    Json object = parseJson(readBody(reply));
    if (!object.is_object())
        throw AuthFormatError("FormatException: the reply is not a JSON object");
    if (status.toInt() >= 400) {
        // An "error" member that is missing or not a text becomes "Unknown error". The status
        // travels along, since isUnauthorised() decides by it.
        const Json *error = member(object, "error");
        throw AuthException(QStringLiteral("server_error"),
                            error && error->is_string() ? QString::fromStdString(error->get<std::string>())
                                                        : QStringLiteral("Unknown error"),
                            status.toInt());
    }
    return object;
}

QByteArray dump(const Json &json) { return QByteArray::fromStdString(json.dump()); }

std::string utf8(const QString &s) { return s.toStdString(); }

// Expects a promise that was started and not yet finished. It returns void so that callbacks can
// write "return failWith(...)" and leave in one step.
template <class T>
void failWith(QPromise<T> &promise, std::exception_ptr error)
{
    promise.setException(error);
    promise.finish();
}

QString errorOf(std::exception_ptr error)
{
    // Rethrowing is the way to get at the exception behind an exception_ptr; the second handler
    // catches what does not derive from std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return platform::errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// True for a refusal of the refresh token itself (not a server fault or the network).
bool isUnauthorised(std::exception_ptr error)
{
    // Decides whether init() gives up the stored tokens. A server_error with 400, 401 or 403 says
    // yes; a 500, a time-out or a "redirected" says no, because the token may still be good at the
    // next start.
    try {
        std::rethrow_exception(error);
    } catch (const AuthException &e) {
        return e.code() == QLatin1String("server_error")
            && (e.status() == 400 || e.status() == 401 || e.status() == 403);
    } catch (...) {
        return false;
    }
}

} // namespace

// ---- the client -----------------------------------------------------------------------

SelfHostedAuthService::SelfHostedAuthService(QString baseUrl, std::shared_ptr<platform::SecureStore> store,
                                             std::chrono::milliseconds requestTimeLimit,
                                             std::shared_ptr<SessionMarker> marker)
    : baseUrl_(std::move(baseUrl)), store_(std::move(store)), timeLimit_(requestTimeLimit),
      network_(std::make_unique<platform::OutsideNetwork>()), marker_(std::move(marker))
{
    // The request paths begin with a slash of their own, so trailing ones go; a base ending in two
    // slashes loses both.
    while (baseUrl_.endsWith(u'/'))
        baseUrl_.chop(1);
}

SelfHostedAuthService::~SelfHostedAuthService()
{
    alive_.reset(); // replies aborted by the network access below find nobody to tell
    network_.reset();
}

int SelfHostedAuthService::addListener(Listener listener)
{
    // Ids count upwards and are not handed out again, so removing a listener by an old id cannot
    // hit a newer one.
    const int id = nextListenerId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void SelfHostedAuthService::removeListener(int id) { listeners_.erase(id); }

// Calls the listeners in a round over a copy of the map. One removed during the round is skipped
// by the count() test; one added during it is first called in the next round.
void SelfHostedAuthService::notifyListeners()
{
    // From the first notice on, init() no longer starts from the session note.
    restored_ = true;
    // Copied so that the listeners of one round get the same account, even when one of them signs
    // out or in.
    const auto user = currentUser_;
    auto listeners = listeners_; // a listener may add or remove listeners
    for (auto &[id, listener] : listeners)
        if (listeners_.count(id))
            listener(user);
}

// For an account the server has confirmed. The note is saved before the listeners run, so it
// already matches what they are told.
void SelfHostedAuthService::setCurrent(std::optional<AuthUser> user)
{
    currentUser_ = std::move(user);
    presumed_ = false;
    noteSession();
    notifyListeners();
}

// Three cases: an account with an access token is noted, no account is noted as nobody, and an
// account without a token leaves the note as it was.
void SelfHostedAuthService::noteSession()
{
    if (!marker_)
        return;
    if (currentUser_ && accessToken_)
        marker_->write(currentUser_);
    else if (!currentUser_)
        marker_->write(std::nullopt);
}

QNetworkRequest SelfHostedAuthService::request(const QString &url) const { return platform::outsideRequest(QUrl(url)); }

void SelfHostedAuthService::watch(QNetworkReply *reply, std::function<void(QNetworkReply *, bool)> finished)
{
    // The limit covers the whole request, not only silence on the line.
    auto timedOut = std::make_shared<bool>(false);
    // A child of the reply, so it is deleted together with it and cannot fire for a reply that is
    // gone.
    auto *limit = new QTimer(reply);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        // abort() makes the reply emit finished, so a time-out takes the same way out as a normal
        // end; the flag has to be set before it.
        reply->abort();
    });
    limit->start(timeLimit_);
    platform::capReplySize(reply, platform::JsonSource::serverReply.maxBytes);
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timedOut, alive, finished = std::move(finished)] {
        // Done ahead of the test below, so the reply is released even when the service no longer
        // exists.
        reply->deleteLater();
        if (alive.expired())
            return;
        finished(reply, *timedOut);
    });
}

// Sends one call below /api/auth and reports through done, with either the reply object or the
// error in the Outcome. The body matters for Post only; a Post without one goes out empty.
void SelfHostedAuthService::send(Method method, const QString &path, const std::optional<Json> &body, bool withAuth,
                                 Done done)
{
    QNetworkRequest r = request(baseUrl_ + QStringLiteral("/api/auth") + path);
    r.setRawHeader("Content-Type", "application/json");
    if (withAuth && accessToken_)
        r.setRawHeader("Authorization", "Bearer " + accessToken_->toUtf8());
    QNetworkReply *reply = method == Method::Get ? network_->get(r)
                                                 : network_->post(r, body ? dump(*body) : QByteArray());
    // The value at the time of sending, not of the reply: endSession() raises generation_, which
    // is how a reply that crossed a sign-out is told apart.
    const quint64 generation = generation_;
    const auto limit = timeLimit_;
    watch(reply, [done = std::move(done), generation, limit](QNetworkReply *finishedReply, bool timedOut) {
        Outcome outcome;
        outcome.generation = generation;
        // Exceptions are caught here so that none leaves the slot Qt calls; callers find them in
        // outcome.error.
        try {
            outcome.object = readReply(finishedReply, timedOut, limit);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        done(std::move(outcome));
    });
}

// Starts the writes without waiting for them. A failed write is logged and the run goes on with
// the tokens in memory; a later start will then not find the new value in the store.
void SelfHostedAuthService::storeTokens()
{
    const auto write = [this](const char *key, const QString &value) {
        platform::whenFinished(store_->write(QString::fromLatin1(key), value), this, [key](const QFuture<void> &f) {
            try {
                QFuture<void>(f).waitForFinished();
            } catch (const std::exception &e) {
                debugLog(QStringLiteral("SelfHostedAuthService: storing %1 failed: %2")
                             .arg(QLatin1String(key), platform::errorText(e)));
            }
        });
    };
    if (accessToken_)
        write(kAccessTokenKey, *accessToken_);
    if (refreshToken_)
        write(kRefreshTokenKey, *refreshToken_);
}

// Reads the whole reply first and commits afterwards, so a reply with a broken member leaves the
// current session as it was. Sign-in passes tokensRequired as true; a refresh passes false, and a
// reply without "tokens" then keeps the tokens already held.
AuthUser SelfHostedAuthService::takeUserAndTokens(const Json &reply, bool tokensRequired)
{
    const auto userIt = reply.find("user");
    if (userIt == reply.end() || !userIt->is_object())
        throw AuthTypeError("TypeError: member 'user' is not a map");
    AuthUser user = AuthUser::fromJson(*userIt);
    std::optional<std::pair<QString, QString>> tokens;
    if (const Json *t = member(reply, "tokens")) {
        if (!t->is_object())
            typeError("tokens", "a map");
        const Json *access = member(*t, "access_token");
        const Json *refresh = member(*t, "refresh_token");
        if (!access || !access->is_string())
            typeError("access_token", "text");
        if (!refresh || !refresh->is_string())
            typeError("refresh_token", "text");
        // Filled only when both are texts: a reply cannot replace one token and leave the other
        // old.
        tokens.emplace(QString::fromStdString(access->get<std::string>()),
                       QString::fromStdString(refresh->get<std::string>()));
    }
    // A sign-in that hands out no tokens would leave the user signed in with nothing to sign
    // in with next time.
    if (tokensRequired && !tokens)
        throw AuthException(QStringLiteral("invalid_account"),
                            QStringLiteral("The server signed in without handing out tokens"));
    // Everything was read: only now does anything change.
    currentUser_ = user;
    presumed_ = false;
    if (tokens) {
        accessToken_ = tokens->first;
        refreshToken_ = tokens->second;
        storeTokens();
    }
    // Must follow the assignment of the tokens: noteSession() records an account only when an
    // access token is held.
    noteSession();
    notifyListeners();
    return user;
}

QFuture<AuthUser> SelfHostedAuthService::signIn(const QString &path, const std::optional<Json> &body)
{
    // Shared because QPromise can be moved but not copied, while the callbacks that carry it must
    // be copyable.
    auto promise = std::make_shared<QPromise<AuthUser>>();
    promise->start();
    send(Method::Post, path, body, false, [this, promise](Outcome o) {
        // A login reply that arrives after a sign-out becomes an error; otherwise it would sign
        // the user back in against their last wish.
        if (!o.error && isStale(o))
            o.error = std::make_exception_ptr(
                AuthException(QStringLiteral("signed_out"), QStringLiteral("Signed out before the reply arrived")));
        if (o.error)
            return failWith(*promise, o.error);
        try {
            promise->addResult(takeUserAndTokens(o.object, true));
            promise->finish();
        } catch (...) {
            failWith(*promise, std::current_exception());
        }
    });
    return promise->future();
}

QFuture<AuthUser> SelfHostedAuthService::signInWithEmail(const QString &email, const QString &password)
{
    return signIn(QStringLiteral("/login"), Json{{"email", utf8(email)}, {"password", utf8(password)}});
}

// displayName is sent as an explicit null, not left out of the body.
QFuture<AuthUser> SelfHostedAuthService::registerWithEmail(const QString &email, const QString &password)
{
    return signIn(QStringLiteral("/register"),
                  Json{{"email", utf8(email)}, {"password", utf8(password)}, {"displayName", nullptr}});
}

QFuture<AuthUser> SelfHostedAuthService::signInAnonymously()
{
    return signIn(QStringLiteral("/anonymous"), std::nullopt);
}

// Trades the refresh token for a new account state and calls done with nullptr on success. Without
// a refresh token done runs at once, before this method returns, and nothing is sent.
void SelfHostedAuthService::refreshThen(std::function<void(std::exception_ptr)> done)
{
    if (!refreshToken_)
        return done(std::make_exception_ptr(
            AuthException(QStringLiteral("no_refresh_token"), QStringLiteral("No refresh token available"))));
    // The token goes in the body and no Authorization header is added, so an expired access token
    // does not get in the way.
    send(Method::Post, QStringLiteral("/refresh"), Json{{"refreshToken", utf8(*refreshToken_)}}, false,
         [this, done = std::move(done)](Outcome o) {
             if (!o.error && isStale(o))
                 o.error = std::make_exception_ptr(AuthException(
                     QStringLiteral("signed_out"), QStringLiteral("Signed out before the reply arrived")));
             if (o.error)
                 return done(o.error);
             try {
                 takeUserAndTokens(o.object, false);
                 done(nullptr);
             } catch (...) {
                 done(std::current_exception());
             }
         });
}

QFuture<void> SelfHostedAuthService::refreshToken()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    refreshThen([promise](std::exception_ptr error) {
        if (error)
            return failWith(*promise, error);
        promise->finish();
    });
    return promise->future();
}

// The common end of the restore. Listeners are told even when nothing changed, so a caller waiting
// for the first answer learns that nobody is signed in.
void SelfHostedAuthService::finishInit(const std::shared_ptr<QPromise<void>> &promise)
{
    // A noted account that nothing confirmed goes, as it would never have come without the note.
    if (std::exchange(presumed_, false))
        currentUser_.reset();
    notifyListeners();
    promise->finish();
}

// Restores the session in up to four steps: the note, both stored tokens, /me with the access
// token, and a refresh when /me fails. Failures along the way are logged and the future still
// finishes without an error, so the outcome is read from the account and the listeners.
QFuture<void> SelfHostedAuthService::init()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // The first restore of a run starts from the session note: nobody signed in needs no
    // keyring at all; the account noted is the one the tokens are expected to load.
    bool signOutCutShort = false;
    if (!restored_ && marker_ && !accessToken_) {
        // The outer optional is empty when the note tells nothing, and the keyring decides; the
        // inner one is empty when the note says that nobody is signed in.
        if (const std::optional<std::optional<AuthUser>> note = marker_->read()) {
            if (!*note) {
                // A sign-out the app was killed in the middle of: its tokens are read to be removed.
                signOutCutShort = marker_->isSigningOut();
                if (!signOutCutShort) {
                    finishInit(promise);
                    return promise->future();
                }
            } else {
                // Shown before the keyring has answered. presumed_ marks it as unconfirmed, so
                // finishInit() drops it again unless /me or a refresh has cleared the mark.
                currentUser_ = **note;
                presumed_ = true;
                notifyListeners();
            }
        }
    }
    // Taken before the reads begin, so a sign-out while they run is noticed and its cleared tokens
    // are not put back.
    const quint64 generation = generation_;
    // Both tokens are asked for at once: each read is a round trip to the keyring on the way
    // to a signed-in user's first screen.
    const QFuture<std::optional<QString>> accessRead = store_->read(QString::fromLatin1(kAccessTokenKey));
    const QFuture<std::optional<QString>> refreshRead = store_->read(QString::fromLatin1(kRefreshTokenKey));
    // next(value, read): read is false when the store could not be read at all.
    auto readToken = [this](const char *key, const QFuture<std::optional<QString>> &read,
                            std::function<void(std::optional<QString>, bool)> next) {
        platform::whenFinished(read, this, [key, next = std::move(next)](const QFuture<std::optional<QString>> &f) {
            std::optional<QString> value;
            try {
                value = f.result();
            } catch (const std::exception &e) {
                // The failure is passed on as "not read", which the steps below treat differently
                // from a token that is not there.
                debugLog(QStringLiteral("SelfHostedAuthService: reading %1 failed: %2")
                             .arg(QLatin1String(key), platform::errorText(e)));
                return next(std::nullopt, false);
            }
            next(value, true);
        });
    };
    // Handled one after the other, access then refresh, though both reads are already running; the
    // inner step therefore has both values and both outcomes at hand.
    readToken(kAccessTokenKey, accessRead,
              [this, promise, generation, readToken, refreshRead, signOutCutShort](std::optional<QString> access,
                                                                                   bool accessOk) {
                  readToken(
                      kRefreshTokenKey, refreshRead,
                      [this, promise, generation, access = std::move(access), accessOk,
                       signOutCutShort](std::optional<QString> refresh, bool refreshOk) {
                          if (generation != generation_) // signed out meanwhile
                              return finishInit(promise);
                          // The store is the truth: a token it no longer holds is not used. Only a store
                          // that could not be read leaves the held token in place.
                          if (accessOk)
                              accessToken_ = access;
                          if (refreshOk)
                              refreshToken_ = std::move(refresh);
                          if (signOutCutShort) {
                              // Its access token may be gone already: the refresh token alone is logged out.
                              return (void)platform::whenFinished(
                                  endSession(refreshToken_.has_value()), this,
                                  [this, promise](const QFuture<void> &) { finishInit(promise); });
                          }
                          if (!accessToken_) {
                              // Only a store that could be read proves the token gone. After a
                              // failed read the note stays, and the next start can try again.
                              if (accessOk && marker_) // the session is gone: nobody to expect next time
                                  marker_->write(std::nullopt);
                              return finishInit(promise);
                          }
                          send(Method::Get, QStringLiteral("/me"), std::nullopt, true, [this, promise](Outcome o) {
                              // A sign-out has happened since the request was sent, so neither its
                              // account nor its error is used.
                              if (isStale(o))
                                  return finishInit(promise);
                              if (!o.error) {
                                  try {
                                      const auto user = o.object.find("user");
                                      if (user == o.object.end() || !user->is_object())
                                          throw AuthTypeError("TypeError: member 'user' is not a map");
                                      currentUser_ = AuthUser::fromJson(*user);
                                      presumed_ = false;
                                      noteSession();
                                      notifyListeners();
                                      return finishInit(promise);
                                  } catch (...) {
                                      // An account that cannot be read goes the same way as a
                                      // failed request: on to the refresh, whose reply brings an
                                      // account of its own.
                                      o.error = std::current_exception();
                                  }
                              }
                              debugLog(QStringLiteral("SelfHostedAuthService: loading the account failed: ")
                                       + errorOf(o.error));
                              if (!refreshToken_)
                                  return finishInit(promise);
                              refreshThen([this, promise](std::exception_ptr error) {
                                  // On success takeUserAndTokens() has already stored the account
                                  // and cleared presumed_, so finishInit() keeps it.
                                  if (!error)
                                      return finishInit(promise);
                                  debugLog(QStringLiteral("SelfHostedAuthService: refreshing the tokens failed: ")
                                           + errorOf(error));
                                  if (!isUnauthorised(error))
                                      return finishInit(promise); // the stored tokens stay for the next try
                                  // The server refused the refresh token itself, so the stored
                                  // tokens are of no more use: they are removed first, and the
                                  // restore ends with nobody signed in.
                                  platform::whenFinished(
                                      signOut(), this, [this, promise](const QFuture<void> &) { finishInit(promise); });
                              });
                          });
                      });
              });
    return promise->future();
}

// The server is told only when both tokens are held; the local sign-out happens in any case.
QFuture<void> SelfHostedAuthService::signOut() { return endSession(accessToken_ && refreshToken_); }

// Clears memory at once, then the store, then tells listeners, and last the server. When logout is
// true a refresh token must be held, because its copy is dereferenced for the request; both
// callers see to that.
QFuture<void> SelfHostedAuthService::endSession(bool logout)
{
    const bool hadBoth = logout;
    // Copied before the member is cleared, since the logout request at the end still needs it.
    const std::optional<QString> refresh = refreshToken_;
    accessToken_.reset();
    refreshToken_.reset();
    currentUser_.reset();
    presumed_ = false;
    // Makes replies to requests sent before this point stale, so that a late one cannot bring the
    // account back.
    ++generation_;
    // First, so that a start after a kill from here on expects nobody and removes what is left.
    if (marker_)
        marker_->writeSigningOut();

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Turns the outcome of a removal into a bool. waitForFinished() is called for its rethrow; the
    // future is finished already.
    auto removed = [](const QFuture<void> &f) {
        try {
            QFuture<void>(f).waitForFinished();
            return true;
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("SelfHostedAuthService: removing a stored token failed: ")
                     + platform::errorText(e));
            return false;
        }
    };
    platform::whenFinished(store_->remove(QString::fromLatin1(kAccessTokenKey)), this,
                           [this, promise, removed, hadBoth, refresh](const QFuture<void> &f) {
                               // The refresh token is removed whether or not this succeeded. The
                               // result is kept because the signing-out mark may go only when both
                               // removals worked.
                               const bool accessGone = removed(f);
                               platform::whenFinished(
                                   store_->remove(QString::fromLatin1(kRefreshTokenKey)), this,
                                   [this, promise, removed, hadBoth, refresh, accessGone](const QFuture<void> &g) {
                                       // Both gone: nothing is left for a later start to remove. A
                                       // sign-in made meanwhile has noted its own account.
                                       if (removed(g) && accessGone && marker_ && !currentUser_)
                                           marker_->write(std::nullopt);
                                       notifyListeners();
                                       // Finished before the logout request is sent: signing out
                                       // does not wait for the network, and a failed logout is
                                       // merely logged.
                                       promise->finish();
                                       if (hadBoth) {
                                           send(Method::Post, QStringLiteral("/logout"),
                                                Json{{"refreshToken", utf8(*refresh)}}, false, [](const Outcome &o) {
                                                    if (o.error)
                                                        debugLog(QStringLiteral("Logout request failed: ")
                                                                 + errorOf(o.error));
                                                    else
                                                        debugLog(QStringLiteral("Logout request succeeded"));
                                                });
                                       }
                                   });
                           });
    return promise->future();
}

// For calls where success or failure is the whole answer. The reply must still be a JSON object to
// count as success, but its content is dropped, and the account in memory does not change.
QFuture<void> SelfHostedAuthService::plainCall(const QString &path, const Json &body, bool withAuth)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    send(Method::Post, path, body, withAuth, [promise](const Outcome &o) {
        if (o.error)
            return failWith(*promise, o.error);
        promise->finish();
    });
    return promise->future();
}

// Two requests in a row: the change, then /me, so the account held afterwards is the server's
// version and not a local guess. If the second fails the future fails too, although the change was
// accepted.
QFuture<void> SelfHostedAuthService::updateProfile(const std::optional<QString> &avatarUrl, const QString &displayName)
{
    Json body{{"nickname", utf8(displayName)}};
    // Left out when not given, rather than sent as null.
    if (avatarUrl)
        body["avatar"] = utf8(*avatarUrl);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    send(Method::Post, QStringLiteral("/profile"), body, true, [this, promise](const Outcome &o) {
        if (o.error)
            return failWith(*promise, o.error);
        send(Method::Get, QStringLiteral("/me"), std::nullopt, true, [this, promise](Outcome me) {
            // A sign-out while /me was under way fails the call, so the old account is not made
            // current again.
            if (!me.error && isStale(me))
                me.error = std::make_exception_ptr(
                    AuthException(QStringLiteral("signed_out"), QStringLiteral("Signed out before the reply arrived")));
            if (me.error)
                return failWith(*promise, me.error);
            try {
                const auto user = me.object.find("user");
                if (user == me.object.end() || !user->is_object())
                    throw AuthTypeError("TypeError: member 'user' is not a map");
                setCurrent(AuthUser::fromJson(*user));
                promise->finish();
            } catch (...) {
                failWith(*promise, std::current_exception());
            }
        });
    });
    return promise->future();
}

QFuture<void> SelfHostedAuthService::sendPasswordResetEmail(const QString &email)
{
    return plainCall(QStringLiteral("/forgot-password"), Json{{"email", utf8(email)}}, false);
}

// The body is an empty object; the bearer token is what tells the server whose address is meant.
QFuture<void> SelfHostedAuthService::resendVerificationEmail()
{
    return plainCall(QStringLiteral("/resend-verification"), Json::object(), true);
}

QFuture<void> SelfHostedAuthService::syncGamification(const QList<Json> &achievements, int level, int xp)
{
    Json list = Json::array();
    for (const Json &a : achievements)
        list.push_back(a);
    const Json body{{"xp", xp}, {"level", level}, {"achievements", list}};
    // The values belong to the account that was current when they were sent.
    const std::optional<QString> uid = currentUser_ ? std::optional(currentUser_->uid()) : std::nullopt;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    send(Method::Post, QStringLiteral("/gamification/sync"), body, true,
         [this, promise, uid, achievements, level, xp](const Outcome &o) {
             if (o.error)
                 return failWith(*promise, o.error);
             // The generation catches a sign-out, the uid a change of account without one. In both
             // cases the server has the values, so the future succeeds, but the account now held
             // is left alone.
             if (!isStale(o) && currentUser_ && uid == currentUser_->uid())
                 setCurrent(currentUser_->withGamification(xp, level, achievements));
             promise->finish();
         });
    return promise->future();
}

QString SelfHostedAuthService::mimeTypeForFileName(const QString &fileName)
{
    // Judged by the extension, not by the bytes: "a.png" gives image/png, while a name without a
    // known extension falls back to image/jpeg.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("image/jpeg");
}

// Builds its own request instead of using send(), as the body is a multipart form and the path
// lies outside /api/auth. It yields the URL from the reply and leaves the account unchanged;
// updateProfile() is what sends an avatar URL.
QFuture<QString> SelfHostedAuthService::uploadAvatar(const QByteArray &bytes, const QString &fileName)
{
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QNetworkRequest r = request(baseUrl_ + QStringLiteral("/api/upload/avatar"));
    if (accessToken_)
        r.setRawHeader("Authorization", "Bearer " + accessToken_->toUtf8());
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    // The name goes into a header: no quote or line break may end it early.
    QString safeName = fileName;
    // A name like a"b.png goes out as a_b.png.
    safeName.replace(u'"', u'_').replace(u'\r', u'_').replace(u'\n', u'_').replace(u'\\', u'_');
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(safeName));
    file.setHeader(QNetworkRequest::ContentTypeHeader, mimeTypeForFileName(fileName));
    file.setBody(bytes);
    multipart->append(file);
    QNetworkReply *reply = network_->post(r, multipart);
    // The form must live until it has been sent, so the reply owns it and deletes it with itself.
    multipart->setParent(reply);
    const auto limit = timeLimit_;
    watch(reply, [promise, limit](QNetworkReply *finished, bool timedOut) {
        try {
            if (timedOut)
                throw AuthTimeoutError(
                    QStringLiteral("TimeoutException: no complete reply within %1 ms").arg(limit.count()).toStdString());
            const QByteArray body = readBody(finished);
            const QVariant status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid())
                std::rethrow_exception(transportError(finished));
            const QString bodyText = QString::fromUtf8(body);
            // Stricter than readReply(): a 201 or 204 fails as well, and the body's text goes into
            // the message.
            if (status.toInt() != 200)
                throw AuthException(QStringLiteral("upload_error"),
                                    QStringLiteral("Failed to upload avatar: ") + bodyText);
            const Json json = parseJson(body);
            const Json *url = json.is_object() ? member(json, "url") : nullptr;
            if (!url || !url->is_string())
                throw AuthException(QStringLiteral("upload_error"),
                                    QStringLiteral("Invalid upload response format: ") + bodyText);
            promise->addResult(QString::fromStdString(url->get<std::string>()));
            promise->finish();
        } catch (...) {
            failWith(*promise, std::current_exception());
        }
    });
    return promise->future();
}

namespace {

// The session note as one record of the app's settings.
class StoredSessionMarker : public SessionMarker {
public:
    explicit StoredSessionMarker(std::shared_ptr<StorageService> storage) : storage_(std::move(storage)) {}

    // Three answers: an empty outer optional for "unknown, ask the keyring", a filled one with
    // nothing inside for "nobody", and an account. Whatever cannot be read or has the wrong type
    // counts as unknown, so a damaged note costs a keyring read and not the session.
    std::optional<std::optional<AuthUser>> read() const override
    {
        std::optional<Json> note;
        try {
            note = storage_->loadAccountSession();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("SelfHostedAuthService: the session note is unreadable: ")
                     + platform::errorText(e));
            return std::nullopt;
        }
        if (!note)
            // A store that held nothing at all has never seen a sign-in.
            return storage_->wasEmptyAtOpen() ? std::optional<std::optional<AuthUser>>(std::optional<AuthUser>())
                                              : std::nullopt;
        const auto signedIn = note->find("signedIn");
        if (signedIn == note->end() || !signedIn->is_boolean())
            return std::nullopt;
        // Also the result for a sign-out under way, which is why init() asks isSigningOut() before
        // it believes that nothing is left to do.
        if (!signedIn->get<bool>())
            return std::optional<AuthUser>();
        try {
            const auto user = note->find("user");
            if (user == note->end())
                return std::nullopt;
            return std::optional<AuthUser>(AuthUser::fromJson(*user));
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("SelfHostedAuthService: the noted account is unreadable: ")
                     + platform::errorText(e));
            return std::nullopt;
        }
    }

    // Notes written here have no signingOut member, so isSigningOut() answers false for them.
    void write(const std::optional<AuthUser> &account) override
    {
        save(account ? Json{{"signedIn", true}, {"user", account->toJson()}} : Json{{"signedIn", false}});
    }

    // Read as nobody by a build without this mark.
    void writeSigningOut() override { save(Json{{"signedIn", false}, {"signingOut", true}}); }

    bool isSigningOut() const override
    {
        try {
            const std::optional<Json> note = storage_->loadAccountSession();
            if (!note)
                return false;
            const auto mark = note->find("signingOut");
            // Anything but a stored true counts as no mark, including a member of another type.
            return mark != note->end() && mark->is_boolean() && mark->get<bool>();
        } catch (const std::exception &) {
            return false; // read() has logged it
        }
    }

private:
    // A failed save is logged and not passed on, so signing in or out goes ahead without the note.
    void save(const Json &note)
    {
        try {
            storage_->saveAccountSession(note);
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("SelfHostedAuthService: the session note was not saved: ")
                     + platform::errorText(e));
        }
    }

    std::shared_ptr<StorageService> storage_;
};

} // namespace

std::shared_ptr<SessionMarker> storedSessionMarker(std::shared_ptr<StorageService> storage)
{
    return std::make_shared<StoredSessionMarker>(std::move(storage));
}

const platform::Provider<std::shared_ptr<SelfHostedAuthService>> selfHostedAuthServiceProvider{
    "selfHostedAuthServiceProvider", [](platform::Ref &ref) {
        // The marker is created only over a storage that is ready. Without one the service writes
        // no note, and init() goes straight to the stored tokens.
        const std::shared_ptr<StorageService> storage = ref.read(storageServiceProvider);
        return std::make_shared<SelfHostedAuthService>(
            VORLO_SETTING(ACCOUNT_SERVER), ref.read(platform::secureStoreProvider),
            SelfHostedAuthService::kRequestTimeLimit,
            storage && storage->isInitialized() ? storedSessionMarker(storage) : nullptr);
    }};

} // namespace vorlo
