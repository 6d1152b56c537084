/*
 * Answers account, token, verification and avatar requests from maps held in memory, joined by
 * uid: a token leads to a uid, and the uid to the account. The constructor registers its handlers
 * through route(), which offers a request to scripted() first and otherwise runs the handler and
 * then saveState(). Handlers that act for a signed-in user begin with bearer(); those that sign
 * someone in end with userAndTokens(), which stores a new token pair while building the reply.
 * setStateFile() reads back what saveState() writes, so a key renamed in one must be renamed in
 * the other. Changes made by direct calls, such as addAccount(), reach the disk only with the next
 * request that route() passes to a handler.
 */
#include "standin_accounts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUuid>

namespace vorlo::testing {

namespace {

using JsonValue = nlohmann::ordered_json;

QByteArray errorBody(const char *message) { return QByteArray::fromStdString(JsonValue{{"error", message}}.dump()); }
QByteArray dump(const JsonValue &j) { return QByteArray::fromStdString(j.dump()); }
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Checks the type before get<std::string>(), which throws on anything but a string. A missing
// field, a null and a number therefore all come back as nullopt, and handlers treat them alike.
std::optional<QString> text(const JsonValue &body, const char *name)
{
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Writes an unset value as JSON null, so clients can tell it from an empty string; optionalFrom()
// turns the null back into nullopt when the state file is loaded.
JsonValue optionalText(const std::optional<QString> &s) { return s ? JsonValue(s->toStdString()) : JsonValue(nullptr); }

// The value of name="..." in a header line of a multipart part.
QString headerParam(const QByteArray &line, const QByteArray &name)
{
    const QByteArray key = name + "=\"";
    // The first match is taken: in form-data; name="file"; filename="a.png" the key name=" is
    // found at the name parameter, ahead of its second occurrence inside filename=".
    const qsizetype at = line.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype start = at + key.size();
    const qsizetype end = line.indexOf('"', start);
    return end < 0 ? QString() : QString::fromUtf8(line.mid(start, end - start));
}

} // namespace

AccountsStandIn::AccountsStandIn(StandInServer &server) : server_(server)
{
    // The registered routes keep this pointer, so the object must stay alive and in place for as
    // long as the server can deliver requests.
    const auto on = [this](const QByteArray &method, const QString &path,
                           void (AccountsStandIn::*handler)(const HttpRequest &, HttpResponder)) {
        route(method, path, [this, handler](const HttpRequest &r, HttpResponder h) { (this->*handler)(r, h); });
    };
    on("POST", authPath("/login"), &AccountsStandIn::login);
    on("POST", authPath("/register"), &AccountsStandIn::registerAccount);
    on("POST", authPath("/anonymous"), &AccountsStandIn::anonymous);
    on("POST", authPath("/refresh"), &AccountsStandIn::refresh);
    on("POST", authPath("/logout"), &AccountsStandIn::logout);
    on("GET", authPath("/me"), &AccountsStandIn::me);
    on("POST", authPath("/profile"), &AccountsStandIn::profile);
    on("POST", authPath("/forgot-password"), &AccountsStandIn::forgotPassword);
    on("POST", authPath("/gamification/sync"), &AccountsStandIn::syncGamification);
    on("POST", authPath("/resend-verification"), &AccountsStandIn::resendVerification);
    on("POST", QStringLiteral("/api/upload/avatar"), &AccountsStandIn::uploadAvatar);
    on("GET", QStringLiteral("/standin/verify"), &AccountsStandIn::verifyLink);
}

void AccountsStandIn::route(const QByteArray &method, const QString &path,
                            std::function<void(const HttpRequest &, HttpResponder)> handler)
{
    server_.addRoute(method, path,
                     [this, path, handler = std::move(handler)](const HttpRequest &request, HttpResponder responder) {
                         // A scripted reply replaces the handler completely: accounts and tokens
                         // stay as they were and nothing is saved. After a handler the state is
                         // saved whatever its outcome, including when it answered with an error.
                         if (!scripted(path, responder)) {
                             handler(request, responder);
                             saveState();
                         }
                     });
}

void AccountsStandIn::enqueue(const QString &path, const AccountReply &reply)
{
    // The key must equal the path given to route(), since scripted() looks it up by that. "/me" is
    // queued under "/api/auth/me", while "/api/upload/avatar" is used unchanged.
    script_[path.startsWith(QLatin1String("/api/")) || path.startsWith(QLatin1String("/standin/")) ? path
                                                                                                   : authPath(path)]
        .push_back(reply);
}

// Uses up one queued reply and returns true if it has answered the request; on false the responder
// is untouched and the caller still has to answer.
bool AccountsStandIn::scripted(const QString &path, HttpResponder &responder)
{
    auto it = script_.find(path);
    if (it == script_.end() || it->second.empty())
        return false;
    // Copied, not referenced, because pop_front() destroys the queued element before its fields
    // are used.
    const AccountReply reply = it->second.front();
    it->second.pop_front();
    // A stall outranks a delay, so a reply with both set never sends its status or body.
    if (reply.stall)
        responder.stall();
    else if (reply.delayMs > 0)
        responder.respondLater(reply.delayMs, reply.status, reply.body);
    else
        responder.respond(reply.status, reply.body);
    return true;
}

std::optional<JsonValue> AccountsStandIn::body(const HttpRequest &request)
{
    // No body counts as an empty object, so handlers report missing fields as they would for "{}".
    // Only malformed JSON, or JSON that is not an object, such as an array, gives nullopt.
    if (request.body.isEmpty())
        return JsonValue::object();
    try {
        JsonValue j = JsonValue::parse(request.body.constData(), request.body.constData() + request.body.size());
        if (j.is_object())
            return j;
    } catch (const JsonValue::exception &) {}
    return std::nullopt;
}

// Does not look for an existing account with the same address; registerAccount() does that before
// calling. The returned reference points into a std::map, so adding further accounts does not
// invalidate it.
StandInAccount &AccountsStandIn::addAccount(const QString &email, const QString &password, bool verified)
{
    StandInAccount a;
    a.uid = newId();
    a.email = email;
    setPassword(a, password);
    a.emailVerified = verified;
    return accounts_[a.uid] = a;
}

StandInAccount *AccountsStandIn::account(const QString &email)
{
    for (auto &[uid, a] : accounts_)
        if (a.email && a.email->compare(email, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

StandInAccount *AccountsStandIn::accountByUid(const QString &uid)
{
    const auto it = accounts_.find(uid);
    return it == accounts_.end() ? nullptr : &it->second;
}

void AccountsStandIn::setVerified(const QString &email, bool verified)
{
    if (auto *a = account(email))
        a->emailVerified = verified;
}

// Adds to the tokens already issued instead of replacing them, so several sessions of one account
// can coexist. The two kinds live in separate maps, which is why a refresh token is not accepted
// as a bearer token.
std::pair<QString, QString> AccountsStandIn::issueTokens(const QString &uid)
{
    const QString access = QStringLiteral("access-") + newId();
    const QString refresh = QStringLiteral("refresh-") + newId();
    accessTokens_[access] = uid;
    refreshTokens_[refresh] = uid;
    return {access, refresh};
}

// Returns null for a missing header, another scheme, an unknown token, or a token whose account
// does not exist; callers answer 401 to all of these. The scheme is matched with exact case.
StandInAccount *AccountsStandIn::bearer(const HttpRequest &request)
{
    const QByteArray header = request.header("authorization");
    if (!header.startsWith("Bearer "))
        return nullptr;
    // 7 is the length of "Bearer " with its space.
    const auto it = accessTokens_.find(QString::fromUtf8(header.mid(7)));
    return it == accessTokens_.end() ? nullptr : accountByUid(it->second);
}

// The account as clients see it. The password salt and hash are left out here and appear only in
// the state file written by saveState().
JsonValue AccountsStandIn::userJson(const StandInAccount &a) const
{
    return JsonValue{{"uid", a.uid.toStdString()},
                     {"email", optionalText(a.email)},
                     {"displayName", optionalText(a.displayName)},
                     {"avatar", optionalText(a.avatar)},
                     {"emailVerified", a.emailVerified},
                     {"isAnonymous", a.isAnonymous},
                     {"xp", a.xp},
                     {"level", a.level},
                     {"achievements", a.achievements}};
}

// Not a plain conversion: every call stores a new token pair, so call it once per reply and only
// after the request has been accepted.
JsonValue AccountsStandIn::userAndTokens(const StandInAccount &a)
{
    const auto [access, refresh] = issueTokens(a.uid);
    return JsonValue{{"user", userJson(a)},
                     {"tokens", {{"access_token", access.toStdString()}, {"refresh_token", refresh.toStdString()}}}};
}

void AccountsStandIn::sendMail(const QString &to, const QString &kind, const QString &link)
{
    const StandInMail mail{to, kind, link};
    // Recorded before the sink runs, so a sink that looks at mails() already finds this one there.
    mails_.append(mail);
    if (mailSink_)
        mailSink_(mail);
}

void AccountsStandIn::login(const HttpRequest &request, HttpResponder responder)
{
    const auto b = body(request);
    const auto email = b ? text(*b, "email") : std::nullopt;
    const auto password = b ? text(*b, "password") : std::nullopt;
    if (!email || !password)
        return responder.respondJson(400, errorBody("Email and password are required"));
    // The address is trimmed, as it is at registration; the password is compared exactly as sent,
    // with any spaces.
    StandInAccount *a = account(email->trimmed());
    // An unknown address and a wrong password get the same answer. Anonymous accounts cannot be
    // reached here, as account() skips those without an address.
    if (!a || !checkPassword(*a, *password))
        return responder.respondJson(401, errorBody("Invalid email or password"));
    responder.respondJson(200, dump(userAndTokens(*a)));
}

void AccountsStandIn::registerAccount(const HttpRequest &request, HttpResponder responder)
{
    const auto b = body(request);
    const auto email = b ? text(*b, "email") : std::nullopt;
    const auto password = b ? text(*b, "password") : std::nullopt;
    if (!email || !password)
        return responder.respondJson(400, errorBody("Email and password are required"));
    const QString address = email->trimmed();
    const qsizetype at = address.indexOf(u'@');
    // at is -1 without an "@" and 0 when nothing precedes it; the second test catches nothing
    // after it. "a@" has at 1 and size 2 and is refused, while "a@b" passes.
    if (at <= 0 || at == address.size() - 1)
        return responder.respondJson(400, errorBody("Invalid email address"));
    if (password->size() < 6)
        return responder.respondJson(400, errorBody("Weak password: use at least 6 characters"));
    // Runs before addAccount(), which would otherwise create a second account for the address
    // under a new uid. The comparison ignores case.
    if (account(address))
        return responder.respondJson(409, errorBody("Email is already registered"));
    StandInAccount &a = addAccount(address, *password, verifyOnRegister_);
    if (!a.emailVerified) {
        const QString token = newId();
        // Stored before the mail goes out, because the sink is called inside sendMail() and may
        // open the link at once.
        verifyTokens_[token] = a.uid;
        sendMail(address, QStringLiteral("verification"),
                 server_.url(QStringLiteral("/standin/verify?token=") + token));
    }
    // Tokens are handed out even while the address is unverified; the client sees the difference
    // in the emailVerified field.
    responder.respondJson(201, dump(userAndTokens(a)));
}

// Creates an account with no address and no password hash. It cannot be logged in to, so it stays
// reachable only through its tokens and those obtained by refreshing them.
void AccountsStandIn::anonymous(const HttpRequest &, HttpResponder responder)
{
    StandInAccount a;
    a.uid = newId();
    a.isAnonymous = true;
    accounts_[a.uid] = a;
    responder.respondJson(201, dump(userAndTokens(accounts_[a.uid])));
}

void AccountsStandIn::refresh(const HttpRequest &request, HttpResponder responder)
{
    const auto b = body(request);
    const auto token = b ? text(*b, "refreshToken") : std::nullopt;
    const auto it = token ? refreshTokens_.find(*token) : refreshTokens_.end();
    if (it == refreshTokens_.end())
        return responder.respondJson(401, errorBody("Invalid refresh token"));
    // Copied before erase(), which invalidates the iterator and destroys the uid it refers to.
    const QString uid = it->second;
    refreshTokens_.erase(it); // rotated: each refresh token works once
    StandInAccount *a = accountByUid(uid);
    if (!a)
        return responder.respondJson(401, errorBody("Invalid refresh token"));
    responder.respondJson(200, dump(userAndTokens(*a)));
}

// Drops only the refresh token; access tokens already issued keep working until
// expireAccessTokens(). An unknown token or an unreadable body gets the same success reply, so
// logging out twice is no error.
void AccountsStandIn::logout(const HttpRequest &request, HttpResponder responder)
{
    const auto b = body(request);
    if (const auto token = b ? text(*b, "refreshToken") : std::nullopt)
        refreshTokens_.erase(*token);
    responder.respondJson(200, R"({"success":true})");
}

void AccountsStandIn::me(const HttpRequest &request, HttpResponder responder)
{
    StandInAccount *a = bearer(request);
    if (!a)
        return responder.respondJson(401, errorBody("Invalid or expired token"));
    responder.respondJson(200, dump(JsonValue{{"user", userJson(*a)}}));
}

void AccountsStandIn::profile(const HttpRequest &request, HttpResponder responder)
{
    StandInAccount *a = bearer(request);
    if (!a)
        return responder.respondJson(401, errorBody("Invalid or expired token"));
    const auto b = body(request);
    if (!b)
        return responder.respondJson(400, errorBody("Invalid request body"));
    // Only fields sent as strings are changed, and a missing or null field leaves the stored value
    // alone. An empty string does count as a value and replaces the old one.
    if (const auto name = text(*b, "nickname"))
        a->displayName = *name;
    if (const auto avatar = text(*b, "avatar"))
        a->avatar = *avatar;
    responder.respondJson(200, R"({"success":true})");
}

void AccountsStandIn::forgotPassword(const HttpRequest &request, HttpResponder responder)
{
    const auto b = body(request);
    const auto email = b ? text(*b, "email") : std::nullopt;
    StandInAccount *a = email ? account(email->trimmed()) : nullptr;
    if (!a)
        return responder.respondJson(404, errorBody("User not found"));
    // The address can be dereferenced without a check because account() returns only accounts that
    // have one.
    sendMail(*a->email, QStringLiteral("reset"), server_.url(QStringLiteral("/standin/reset?token=") + newId()));
    responder.respondJson(200, R"({"message":"Password reset email sent"})");
}

void AccountsStandIn::syncGamification(const HttpRequest &request, HttpResponder responder)
{
    StandInAccount *a = bearer(request);
    if (!a)
        return responder.respondJson(401, errorBody("Invalid or expired token"));
    const auto b = body(request);
    // All three fields are checked before any is stored, so a refused request leaves the account
    // unchanged. contains() must come first: operator[] on a const object requires the key to
    // exist. is_number_integer() turns away 3.5 as well as "3".
    if (!b || !b->contains("xp") || !(*b)["xp"].is_number_integer() || !b->contains("level")
        || !(*b)["level"].is_number_integer() || !b->contains("achievements") || !(*b)["achievements"].is_array())
        return responder.respondJson(400, errorBody("Invalid gamification data"));
    a->xp = (*b)["xp"].get<int>();
    a->level = (*b)["level"].get<int>();
    // Replaces the stored list with the one sent and does not merge them, so the client has to
    // send the complete list. The elements themselves are not checked.
    a->achievements = (*b)["achievements"];
    responder.respondJson(200, R"({"success":true})");
}

void AccountsStandIn::resendVerification(const HttpRequest &request, HttpResponder responder)
{
    StandInAccount *a = bearer(request);
    if (!a)
        return responder.respondJson(401, errorBody("Invalid or expired token"));
    if (a->isAnonymous || !a->email)
        return responder.respondJson(400, errorBody("This account has no email address"));
    // An account that is already verified gets the same 200 reply but no mail. Otherwise a further
    // token is added, and links mailed earlier remain valid.
    if (!a->emailVerified) {
        const QString token = newId();
        verifyTokens_[token] = a->uid;
        sendMail(*a->email, QStringLiteral("verification"),
                 server_.url(QStringLiteral("/standin/verify?token=") + token));
    }
    responder.respondJson(200, R"({"message":"Verification email sent"})");
}

void AccountsStandIn::verifyLink(const HttpRequest &request, HttpResponder responder)
{
    // The link carries its own token, so no bearer token is needed. The token is not removed after
    // use, so opening the link a second time succeeds again.
    const auto it = verifyTokens_.find(request.query.queryItemValue(QStringLiteral("token")));
    StandInAccount *a = it == verifyTokens_.end() ? nullptr : accountByUid(it->second);
    if (!a)
        return responder.respond(404, "This verification link is not valid.\n", "text/plain; charset=utf-8");
    a->emailVerified = true;
    responder.respond(200, "E-mail address verified. Vorlo continues by itself.\n", "text/plain; charset=utf-8");
}

void AccountsStandIn::uploadAvatar(const HttpRequest &request, HttpResponder responder)
{
    // The token only admits the caller. The upload does not change the account: its avatar is set
    // when the client sends a value for it to profile().
    if (!bearer(request))
        return responder.respondJson(401, errorBody("Invalid or expired token"));
    const QByteArray type = request.header("content-type");
    const qsizetype b = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || b < 0)
        return responder.respondJson(400, errorBody("Expected multipart/form-data"));
    QByteArray boundary = type.mid(b + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    // In the body each boundary is preceded by two dashes, and the last one is also followed by
    // two. For boundary X the parts are separated by "--X" and the body ends with "--X--".
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = request.body.indexOf(delimiter);
    while (pos >= 0) {
        const qsizetype start = pos + delimiter.size();
        // Two dashes right after the delimiter mark the end of the body, so no part follows.
        if (request.body.mid(start, 2) == "--")
            break;
        const qsizetype next = request.body.indexOf(delimiter, start);
        // A part with no delimiter after it is incomplete, as in a body that was cut off, and is
        // not recorded.
        if (next < 0)
            break;
        QByteArray part = request.body.mid(start, next - start);
        // The line break after the delimiter and the one before the next delimiter belong to the
        // framing. Exactly one is removed at each end, so a file that itself ends in a line break
        // keeps it.
        if (part.startsWith("\r\n"))
            part = part.mid(2);
        if (part.endsWith("\r\n"))
            part.chop(2);
        // A blank line separates the headers from the content; its four bytes are skipped when the
        // content is taken below. A part without one is passed over.
        const qsizetype headEnd = part.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            StandInUpload upload;
            for (const QByteArray &line : part.left(headEnd).split('\n')) {
                // Trimming also removes the "\r" that splitting at "\n" leaves at the end of each
                // line.
                const QByteArray l = line.trimmed();
                if (l.toLower().startsWith("content-disposition:")) {
                    upload.partName = headerParam(l, "name");
                    upload.fileName = headerParam(l, "filename");
                } else if (l.toLower().startsWith("content-type:")) {
                    upload.contentType = QString::fromUtf8(l.mid(13).trimmed());
                }
            }
            upload.bytes = part.mid(headEnd + 4);
            // Parts are recorded whatever their name, so uploads() can show what was sent even
            // when the request ends in "No file part".
            uploads_.append(upload);
            // The first part named "file" decides the answer, and parts after it are neither read
            // nor recorded.
            if (upload.partName == QLatin1String("file")) {
                // "Me.PNG" gives "png" and "a.tar.gz" gives "gz"; a name without a dot falls back
                // to "jpg".
                const QString ext = upload.fileName.contains(u'.') ? upload.fileName.section(u'.', -1).toLower()
                                                                   : QStringLiteral("jpg");
                const QString path = QStringLiteral("/uploads/") + newId() + u'.' + ext;
                serveUpload(path, upload.bytes, upload.contentType.toUtf8());
                // With a state file the bytes also go to an "uploads" directory beside it, named
                // by the last segment of the served path. setStateFile() derives the same name to
                // find them after a restart.
                if (!stateFile_.isEmpty()) {
                    const QString dir = QFileInfo(stateFile_).absoluteDir().filePath(QStringLiteral("uploads"));
                    QDir().mkpath(dir);
                    QSaveFile f(QDir(dir).filePath(path.section(u'/', -1)));
                    // QSaveFile puts the file in place only on commit(), so a short write leaves
                    // no partial file. The reply is still 200, as the route serves the bytes from
                    // memory.
                    if (f.open(QIODevice::WriteOnly) && f.write(upload.bytes) == upload.bytes.size())
                        f.commit();
                }
                return responder.respondJson(200, dump(JsonValue{{"url", server_.url(path).toStdString()}}));
            }
        }
        // The delimiter that ended this part also opens the next one, so the search continues from
        // it and not from behind it.
        pos = next;
    }
    responder.respondJson(400, errorBody("No file part"));
}

// Registers directly with the server and not through route(), so fetching an upload neither uses
// up scripted replies nor saves the state. The route holds its own copies of the bytes and type;
// uploadTypes_ is what saveState() lists.
void AccountsStandIn::serveUpload(const QString &path, const QByteArray &bytes, const QByteArray &contentType)
{
    uploadTypes_[path] = contentType;
    server_.addRoute("GET", path, [bytes, contentType](const HttpRequest &, HttpResponder r) {
        r.respond(200, bytes, contentType);
    });
}

void AccountsStandIn::setPassword(StandInAccount &a, const QString &password)
{
    QByteArray salt(16, Qt::Uninitialized);
    // Fills the 16 bytes as four 32-bit words. The size must remain a multiple of 4, or the last
    // bytes would stay uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    // The hex text is what gets stored and also what gets hashed, so it passes through the JSON
    // state file unchanged. checkPassword() has to combine salt and password in the same form and
    // order.
    a.passwordSalt = salt.toHex();
    a.passwordHash = QCryptographicHash::hash(a.passwordSalt + password.toUtf8(), QCryptographicHash::Sha256).toHex();
}

bool AccountsStandIn::checkPassword(const StandInAccount &a, const QString &password)
{
    // An account without a hash, such as an anonymous one, refuses every password, including an
    // empty one.
    return !a.passwordHash.isEmpty()
        && QCryptographicHash::hash(a.passwordSalt + password.toUtf8(), QCryptographicHash::Sha256).toHex()
        == a.passwordHash;
}

namespace {

// Serves for any string-to-string map: saveState() also uses it for uploads, with the served path
// as key and the content type as value.
JsonValue tokenMap(const std::map<QString, QString> &m)
{
    JsonValue j = JsonValue::object();
    for (const auto &[token, uid] : m)
        j[token.toStdString()] = uid.toStdString();
    return j;
}

// Lenient on purpose of loading: anything but an object gives an empty map, and entries whose
// value is not a string are dropped while the rest are kept.
std::map<QString, QString> readTokenMap(const JsonValue &j)
{
    std::map<QString, QString> m;
    if (j.is_object())
        for (const auto &[token, uid] : j.items())
            if (uid.is_string())
                m[QString::fromStdString(token)] = QString::fromStdString(uid.get<std::string>());
    return m;
}

std::optional<QString> optionalFrom(const JsonValue &j, const char *name)
{
    const auto it = j.find(name);
    return it != j.end() && it->is_string() ? std::optional<QString>(QString::fromStdString(it->get<std::string>()))
                                            : std::nullopt;
}

} // namespace

bool AccountsStandIn::setStateFile(const QString &path, QString *error)
{
    stateFile_ = path;
    QFile f(path);
    // A missing file is a normal first start: the path is already remembered, so the first
    // saveState() creates it.
    if (!f.exists())
        return true;
    JsonValue j;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    // The last argument turns exceptions off. Malformed text then gives a discarded value, which
    // is not an object and so fails the check below.
    j = JsonValue::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!j.is_object() || !j.contains("accounts") || !j["accounts"].is_array()) {
        if (error)
            *error = QStringLiteral("not a stand-in state file");
        stateFile_.clear(); // never overwrite what could not be read
        return false;
    }
    for (const JsonValue &e : j["accounts"]) {
        // An entry without a uid cannot be keyed or referred to by a token, so it is skipped and
        // the loading goes on.
        if (!e.is_object() || !e.contains("uid") || !e["uid"].is_string())
            continue;
        StandInAccount a;
        a.uid = QString::fromStdString(e["uid"].get<std::string>());
        a.email = optionalFrom(e, "email");
        a.passwordSalt = optionalFrom(e, "passwordSalt").value_or(QString()).toUtf8();
        a.passwordHash = optionalFrom(e, "passwordHash").value_or(QString()).toUtf8();
        a.displayName = optionalFrom(e, "displayName");
        a.avatar = optionalFrom(e, "avatar");
        a.emailVerified = e.value("emailVerified", false);
        a.isAnonymous = e.value("isAnonymous", false);
        a.xp = e.value("xp", 0);
        // Fields absent from the file get the same defaults as a new StandInAccount, here level 1
        // and xp 0.
        a.level = e.value("level", 1);
        if (e.contains("achievements") && e["achievements"].is_array())
            a.achievements = e["achievements"];
        // Loaded accounts join those already in memory and replace one with the same uid. The
        // token maps below are replaced as a whole, so tokens issued before this call are lost.
        accounts_[a.uid] = a;
    }
    accessTokens_ = readTokenMap(j.value("accessTokens", JsonValue::object()));
    refreshTokens_ = readTokenMap(j.value("refreshTokens", JsonValue::object()));
    verifyTokens_ = readTokenMap(j.value("verifyTokens", JsonValue::object()));
    const QDir uploads = QFileInfo(path).absoluteDir().filePath(QStringLiteral("uploads"));
    for (const auto &[served, type] : readTokenMap(j.value("uploads", JsonValue::object()))) {
        QFile u(uploads.filePath(served.section(u'/', -1)));
        // An upload whose file cannot be opened is not served again. It also stays out of
        // uploadTypes_, so the next save no longer lists it.
        if (u.open(QIODevice::ReadOnly))
            serveUpload(served, u.readAll(), type.toUtf8());
    }
    return true;
}

// Writes the complete state each time. Mails, the recorded upload list and queued replies are not
// part of it and end with the process. Failures are silent, and requests are answered regardless.
void AccountsStandIn::saveState() const
{
    if (stateFile_.isEmpty())
        return;
    JsonValue list = JsonValue::array();
    for (const auto &[uid, a] : accounts_)
        list.push_back({{"uid", a.uid.toStdString()},
                        {"email", optionalText(a.email)},
                        {"passwordSalt", a.passwordSalt.toStdString()},
                        {"passwordHash", a.passwordHash.toStdString()},
                        {"displayName", optionalText(a.displayName)},
                        {"avatar", optionalText(a.avatar)},
                        {"emailVerified", a.emailVerified},
                        {"isAnonymous", a.isAnonymous},
                        {"xp", a.xp},
                        {"level", a.level},
                        {"achievements", a.achievements}});
    std::map<QString, QString> uploads;
    for (const auto &[served, type] : uploadTypes_)
        uploads[served] = QString::fromUtf8(type);
    const JsonValue j{{"accounts", list},
                      {"accessTokens", tokenMap(accessTokens_)},
                      {"refreshTokens", tokenMap(refreshTokens_)},
                      {"verifyTokens", tokenMap(verifyTokens_)},
                      {"uploads", tokenMap(uploads)}};
    QDir().mkpath(QFileInfo(stateFile_).absolutePath());
    // The new content replaces the old file only on commit(), so an interrupted or short write
    // leaves the previous state readable.
    QSaveFile f(stateFile_);
    if (!f.open(QIODevice::WriteOnly))
        return;
    // Set before any content is written: the file holds password hashes and usable tokens, so only
    // its owner may read it.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = j.dump(1);
    if (f.write(text.data(), qint64(text.size())) == qint64(text.size()))
        f.commit();
}

} // namespace vorlo::testing
