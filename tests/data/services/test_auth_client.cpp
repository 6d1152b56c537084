// The account client against the account stand-in: the reply table and its strict typing,
// tokens in the secure store, refresh and sign-out, init over the outcomes of /me and
// /refresh, late replies after a sign-out, the time limit, and the avatar upload.

#include "app/data/services/self_hosted_auth_service.h"
#include "platform/base/debug_log.h"
#include "support/auth_fixture.h"

#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

// Every announcement a client makes, as uid or "none".
struct Announcements {
    // The listener lambda holds this, so the object must stay where it was built. It also has to
    // be declared after the client it watches: its destructor still calls into that client.
    explicit Announcements(SelfHostedAuthService &c) : client(c)
    {
        id = client.addListener(
            [this](const std::optional<AuthUser> &u) { seen.append(u ? u->uid() : QStringLiteral("none")); });
    }
    // Locals die in reverse order, so a recorder declared after its fixture or client unregisters
    // while the client is still alive.
    ~Announcements() { client.removeListener(id); }
    SelfHostedAuthService &client;
    int id = -1;
    // Oldest first. Tests compare the whole list when the number of announcements matters, and
    // only the last entry when just the outcome does.
    QStringList seen;
};

// Callers either pick one field or compare dump() with a literal. The second form fixes the order
// of the keys and the absence of extra ones, not only the values.
Json bodyOf(const HttpRequest &r) { return Json::parse(r.body.toStdString()); }

// The session note in memory; what it holds and how often it was written.
struct NoteDouble : SessionMarker {
    // Two layers with different meanings: an empty outer optional means no note was ever written,
    // and an empty inner one means a note saying that nobody is signed in. shown() renders these
    // as "absent" and "nobody", and an account as its uid.
    std::optional<std::optional<AuthUser>> note;
    std::optional<std::optional<AuthUser>> read() const override { return note; }
    // Assigning an empty account still fills the outer optional, so a sign-out leaves "nobody"
    // behind and never goes back to "absent".
    void write(const std::optional<AuthUser> &account) override { note = account; }
    QString shown() const
    {
        return !note ? QStringLiteral("absent") : *note ? (*note)->uid() : QStringLiteral("nobody");
    }
};

// A secure store that counts its reads (each one a keyring round trip in the app).
struct CountingStore : platform::MemorySecureStore {
    int reads = 0;
    QFuture<std::optional<QString>> read(const QString &key) override
    {
        // Counted when asked, before any answer. Only this override touches the counter, so a test
        // can fill the store through write() and still start from zero.
        ++reads;
        return MemorySecureStore::read(key);
    }
};

} // namespace

// Qt Test calls a slot ending in _data first, to fill the rows for the slot of the same name, then
// runs that slot once per row. Each run builds its own fixture, so no tokens, accounts or scripted
// replies carry over between rows.
class AuthClientTest : public QObject {
    Q_OBJECT

private slots:
    void replyTable_data();
    void replyTable();
    void signInRegisterAnonymous();
    void refreshWithoutTokenMakesNoRequest();
    void refreshRotatesTokens();
    void signOut_data();
    void signOut();
    void initOutcomes_data();
    void initOutcomes();
    void initAsksForBothTokensAtOnce();
    void initStartsFromTheSessionNote_data();
    void initStartsFromTheSessionNote();
    void sessionNoteFollowsSignInAndOut();
    void reloadReadsBothTokensFromTheStore_data();
    void reloadReadsBothTokensFromTheStore();
    void lateMeAfterSignOutIsDropped();
    void stalledServerTimesOut();
    void crossOriginRedirectSaysSo();
    void profileAndSync();
    void syncForAnotherAccountChangesNothing();
    void resendVerification();
    void avatarUpload_data();
    void avatarUpload();
    void avatarUploadFailures_data();
    void avatarUploadFailures();
};

void AuthClientTest::replyTable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Rows also use invalid_account: a well-formed reply that cannot count as a sign-in because it
    // lacks tokens or a usable account id.
    QTest::addColumn<QString>("outcome"); // ok, server_error, format, type
    QTest::addColumn<QString>("detail");  // the error's message, or "level/verified/xp/tokens" for ok

    QTest::newRow("401 with error text") << 401 << QByteArray(R"({"error":"Invalid email or password"})")
                                         << "server_error"
                                         << "Invalid email or password";
    // An error status without a text under "error" still has to give a message, hence the fixed
    // fallback. The next row shows that an object in that place falls back the same way.
    QTest::newRow("500 empty object") << 500 << QByteArray("{}") << "server_error"
                                      << "Unknown error";
    QTest::newRow("400 error not text") << 400 << QByteArray(R"({"error":{"m":1}})") << "server_error"
                                        << "Unknown error";
    // The body decides before the status does: a 502 that is not JSON is a format error, not a
    // server_error carrying status 502.
    QTest::newRow("502 html page") << 502 << QByteArray("<html>bad gateway</html>") << "format"
                                   << "";
    // Valid JSON is not enough; the top level has to be an object.
    QTest::newRow("200 list") << 200 << QByteArray("[1]") << "format"
                              << "";
    QTest::newRow("200 empty body") << 200 << QByteArray("") << "format"
                                    << "";
    // Only the uid and the tokens are given, so the detail shows the defaults: level 1, not
    // verified, xp 0, then both tokens joined by a plus.
    QTest::newRow("defaults") << 200
                              << QByteArray(
                                     R"({"user":{"uid":"u1"},"tokens":{"access_token":"a1","refresh_token":"r1"}})")
                              << "ok"
                              << "1/false/0/a1+r1";
    // An explicit null counts as a missing field, so this row expects the same detail as the one
    // before it. A wrong type, as in the rows further down, is an error instead.
    QTest::newRow("nulls take defaults")
        << 200
        << QByteArray(
               R"({"user":{"uid":"u1","level":null,"emailVerified":null,"xp":null,"email":null},"tokens":{"access_token":"a1","refresh_token":"r1"}})")
        << "ok"
        << "1/false/0/a1+r1";
    // A sign-in must hand out tokens and name its account.
    QTest::newRow("no tokens") << 200 << QByteArray(R"({"user":{"uid":"u1"}})") << "invalid_account"
                               << "The server signed in without handing out tokens";
    QTest::newRow("tokens null") << 200 << QByteArray(R"({"user":{"uid":"u1"},"tokens":null})") << "invalid_account"
                                 << "The server signed in without handing out tokens";
    QTest::newRow("empty uid") << 200
                               << QByteArray(
                                      R"({"user":{"uid":""},"tokens":{"access_token":"a1","refresh_token":"r1"}})")
                               << "invalid_account"
                               << "The server sent an account without an id";
    // Two spaces are a text of the right type, so the type check lets them through; the id check
    // has to treat blank like empty.
    QTest::newRow("blank uid") << 200
                               << QByteArray(
                                      R"({"user":{"uid":"  "},"tokens":{"access_token":"a1","refresh_token":"r1"}})")
                               << "invalid_account"
                               << "The server sent an account without an id";
    QTest::newRow("values and tokens")
        << 200
        << QByteArray(
               R"({"user":{"uid":"u1","level":4,"emailVerified":true,"xp":3100,"achievements":[{"id":"first_step"}]},"tokens":{"access_token":"a1","refresh_token":"r1"}})")
        << "ok"
        << "4/true/3100/a1+r1";
    // This body has no tokens either, yet the expected outcome is a type error: the account's
    // fields are checked before the missing tokens are.
    QTest::newRow("uid missing") << 200 << QByteArray(R"({"user":{"email":"a@b.c"}})") << "type"
                                 << "";
    QTest::newRow("uid a number") << 200 << QByteArray(R"({"user":{"uid":7}})") << "type"
                                  << "";
    QTest::newRow("xp as text") << 200 << QByteArray(R"({"user":{"uid":"u1","xp":"5"}})") << "type"
                                << "";
    // The value is whole but written as a floating-point number. Strict typing refuses it and does
    // not round or convert.
    QTest::newRow("level 2.0") << 200 << QByteArray(R"({"user":{"uid":"u1","level":2.0}})") << "type"
                               << "";
    QTest::newRow("verified as text") << 200 << QByteArray(R"({"user":{"uid":"u1","emailVerified":"yes"}})") << "type"
                                      << "";
    QTest::newRow("achievements a map") << 200 << QByteArray(R"({"user":{"uid":"u1","achievements":{}}})") << "type"
                                        << "";
    QTest::newRow("user missing") << 200 << QByteArray(R"({"tokens":{"access_token":"a","refresh_token":"r"}})")
                                  << "type"
                                  << "";
    // Leaving out the whole tokens object gives invalid_account, but an object that is there with
    // a field missing is a type error.
    QTest::newRow("refresh token missing")
        << 200 << QByteArray(R"({"user":{"uid":"u1"},"tokens":{"access_token":"a"}})") << "type"
        << "";
    // The JSON is well formed and 5 * 1024 * 1024 = 5242880 bytes of name make it too long. It
    // also hands out no tokens, so a client that read it whole would report invalid_account; a
    // format error shows that the size stopped it.
    const QByteArray huge = R"({"user":{"uid":"u1","displayName":")" + QByteArray(qsizetype(5) * 1024 * 1024, 'x')
        + R"("}})";
    QTest::newRow("reply past the size cap") << 200 << huge << "format"
                                             << "";
    QTest::newRow("tokens a list") << 200 << QByteArray(R"({"user":{"uid":"u1"},"tokens":[]})") << "type"
                                   << "";
}

// Sends one scripted reply through a sign-in. Success is checked against the detail and returns
// early; each kind of failure is checked by its type, and all failures then share the checks that
// the client is unchanged.
void AuthClientTest::replyTable()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(QString, detail);
    AuthFixture f;
    Announcements told(*f.client);
    // Queued replies are used up by requests to that path. The short path stands for the one under
    // /api/auth, as the checks on requestsTo elsewhere show.
    f.accounts.enqueue("/login", AccountReply::withStatus(status, body));
    auto future = f.client->signInWithEmail("a@b.c", "secret1");
    const auto error = errorOf(future);
    if (outcome == "ok") {
        QVERIFY2(!error, qPrintable(textOf(error)));
        // Read only after the error check: result() on a future that holds an exception throws it
        // again.
        const AuthUser u = future.result();
        // Read from the secure store and not from the client, so the row also proves that the
        // tokens were saved. A missing refresh token would show as "a1+?" and fail the comparison.
        const QString tokens = f.stored(SelfHostedAuthService::kAccessTokenKey)
            ? *f.stored(SelfHostedAuthService::kAccessTokenKey) + "+"
                + f.stored(SelfHostedAuthService::kRefreshTokenKey).value_or("?")
            : QStringLiteral("none");
        QCOMPARE(QStringLiteral("%1/%2/%3/%4")
                     .arg(u.level())
                     .arg(u.emailVerified() ? "true" : "false")
                     .arg(u.xp())
                     .arg(tokens),
                 detail);
        // The account handed to the caller and the one the client keeps must be equal, and the
        // listeners hear of it exactly once.
        QCOMPARE(f.client->currentUser(), std::optional(u));
        QCOMPARE(told.seen, QStringList{"u1"});
        return;
    }
    if (outcome == "server_error" || outcome == "invalid_account") {
        // QVERIFY leaves the function when it fails, so the rethrow below only happens with an
        // AuthException and the single catch is enough.
        QVERIFY(holds<AuthException>(error));
        try {
            std::rethrow_exception(error);
        } catch (const AuthException &e) {
            QCOMPARE(e.code(), outcome);
            QCOMPARE(e.message(), detail);
            // Only a server_error carries the HTTP status into the exception; the invalid_account
            // rows all arrive with status 200, so just their code and message are compared.
            if (outcome == "server_error") {
                QCOMPARE(e.status(), status);
                QCOMPARE(e.toString(), "AuthException: [server_error] " + detail);
            }
        }
    } else if (outcome == "format") {
        QVERIFY2(holds<AuthFormatError>(error), qPrintable(textOf(error)));
    } else {
        QVERIFY2(holds<AuthTypeError>(error), qPrintable(textOf(error)));
    }
    // A failed reply changes nothing.
    QVERIFY(!f.client->currentUser());
    QVERIFY(!f.client->hasAccessToken());
    QVERIFY(f.store->values().empty());
    QVERIFY(told.seen.isEmpty());
}

// One client goes through register, login and anonymous sign-in in turn. The refused attempts in
// between must leave no trace in the list of announcements checked near the end.
void AuthClientTest::signInRegisterAnonymous()
{
    AuthFixture f;
    Announcements told(*f.client);

    auto reg = f.client->registerWithEmail("new@vorlo.test", "secret1");
    QVERIFY2(!errorOf(reg), qPrintable(textOf(errorOf(reg))));
    const AuthUser created = reg.result();
    QCOMPARE(created.email(), std::optional<QString>("new@vorlo.test"));
    QVERIFY(!created.emailVerified());
    QVERIFY(!created.isAnonymous());
    // value(0) gives an empty request when none arrived, so a missing request fails the
    // comparisons below and does not read past the end of the list.
    const auto regRequest = f.server.requestsTo("/api/auth/register").value(0);
    QCOMPARE(regRequest.header("content-type"), QByteArray("application/json"));
    QVERIFY(regRequest.header("authorization").isEmpty());
    const Json regBody = bodyOf(regRequest);
    // A display name that was not given is sent as an explicit null. Profile updates differ: there
    // a missing avatar is left out of the body.
    QCOMPARE(QString::fromStdString(regBody.dump()),
             QStringLiteral(R"({"email":"new@vorlo.test","password":"secret1","displayName":null})"));
    QCOMPARE(f.accounts.mails().size(), 1);
    QVERIFY(f.stored(SelfHostedAuthService::kAccessTokenKey));
    QVERIFY(f.stored(SelfHostedAuthService::kRefreshTokenKey));

    // The same address again is refused by the server.
    const auto again = errorOf(f.client->registerWithEmail("new@vorlo.test", "secret1"));
    QVERIFY(textOf(again).contains("already registered"));

    auto login = f.client->signInWithEmail("new@vorlo.test", "secret1");
    QVERIFY(!errorOf(login));
    QCOMPARE(login.result().uid(), created.uid());
    QCOMPARE(QString::fromStdString(bodyOf(f.server.requestsTo("/api/auth/login").value(0)).dump()),
             QStringLiteral(R"({"email":"new@vorlo.test","password":"secret1"})"));
    QVERIFY(
        textOf(errorOf(f.client->signInWithEmail("new@vorlo.test", "wrong!!"))).contains("Invalid email or password"));

    auto anon = f.client->signInAnonymously();
    QVERIFY(!errorOf(anon));
    QVERIFY(anon.result().isAnonymous());
    QVERIFY(f.server.requestsTo("/api/auth/anonymous").value(0).body.isEmpty());
    // Three entries for five attempts: the registration, the login to the same account and the
    // anonymous sign-in. The second registration and the wrong password announced nothing.
    QCOMPARE(told.seen, (QStringList{created.uid(), created.uid(), anon.result().uid()}));
    // The tokens held are the anonymous account's: /me answers with it.
    QVERIFY(!errorOf(f.client->init()));
    QCOMPARE(f.client->currentUser()->uid(), anon.result().uid());
}

void AuthClientTest::refreshWithoutTokenMakesNoRequest()
{
    AuthFixture f;
    const auto error = errorOf(f.client->refreshToken());
    QVERIFY(holds<AuthException>(error));
    QCOMPARE(textOf(error), QStringLiteral("AuthException: [no_refresh_token] No refresh token available"));
    // Checks every path, not just /refresh, so the client has to notice the missing token before
    // it sends anything.
    QVERIFY(f.server.requests().isEmpty());
}

void AuthClientTest::refreshRotatesTokens()
{
    AuthFixture f;
    f.accounts.addAccount("a@vorlo.test", "secret1", true);
    QVERIFY(!errorOf(f.client->signInWithEmail("a@vorlo.test", "secret1")));
    // Copied before the refresh, because the client overwrites the stored token with the new one.
    const QString firstRefresh = *f.stored(SelfHostedAuthService::kRefreshTokenKey);
    QVERIFY(!errorOf(f.client->refreshToken()));
    const QString secondRefresh = *f.stored(SelfHostedAuthService::kRefreshTokenKey);
    QVERIFY(secondRefresh != firstRefresh);
    QVERIFY(!f.accounts.isRefreshTokenValid(firstRefresh));
    // By now the store holds the second token, so the request is compared with the copy: the first
    // refresh must have spent the first token.
    QCOMPARE(QString::fromStdString(
                 bodyOf(f.server.requestsTo("/api/auth/refresh").value(0))["refreshToken"].get<std::string>()),
             firstRefresh);
    // The refresh token travels in the body alone; the access token, which may have expired, is
    // not sent along.
    QVERIFY(f.server.requestsTo("/api/auth/refresh").value(0).header("authorization").isEmpty());
    // The rotated token works once more; the used one does not.
    QVERIFY(!errorOf(f.client->refreshToken()));
}

void AuthClientTest::signOut_data()
{
    QTest::addColumn<bool>("withRefresh");
    QTest::addColumn<int>("logoutStatus");
    QTest::addColumn<QString>("logLine"); // empty: no /logout at all
    QTest::newRow("both tokens") << true << 200 << "Logout request succeeded";
    // The refusal shows up only in the log. The test expects the same local result as in the first
    // row: no error, an empty store and a single "none".
    QTest::newRow("server refuses the logout")
        << true << 500 << "Logout request failed: AuthException: [server_error] Unknown error";
    // /logout is told which refresh token to end, so without one there is nothing to send, and the
    // sign-out stays local.
    QTest::newRow("only an access token") << false << 200 << "";
}

void AuthClientTest::signOut()
{
    QFETCH(bool, withRefresh);
    QFETCH(int, logoutStatus);
    QFETCH(QString, logLine);
    AuthFixture f;
    platform::DebugLogCapture log;
    const QString uid = f.accounts.addAccount("a@vorlo.test", "secret1", true).uid;
    f.storeTokensFor(uid, withRefresh);
    QVERIFY(!errorOf(f.client->init()));
    QCOMPARE(f.client->currentUser()->uid(), uid);
    // Read before the sign-out empties the store, to compare with the request body later.
    const QString refresh = f.stored(SelfHostedAuthService::kRefreshTokenKey).value_or(QString());
    if (logoutStatus != 200)
        f.accounts.enqueue("/logout", AccountReply::withStatus(logoutStatus));
    // Created after init, so the account loaded there is not in the list and the sign-out has to
    // account for its only entry.
    Announcements told(*f.client);
    // Deliberately not waited for yet: the next three checks see the client before the event loop
    // has run again.
    auto done = f.client->signOut();
    // Forgotten at once, before the store or the server answer.
    QVERIFY(!f.client->currentUser());
    QVERIFY(!f.client->hasAccessToken());
    QVERIFY(!f.client->hasRefreshToken());
    QVERIFY(!errorOf(done));
    QVERIFY(f.store->values().empty());
    QCOMPARE(told.seen, QStringList{"none"});
    if (logLine.isEmpty()) {
        QTest::qWait(50); // a /logout would already have arrived on the loopback
        QVERIFY(f.server.requestsTo("/api/auth/logout").isEmpty());
        return;
    }
    // Polled, because the sign-out's own future says nothing about the /logout reply, and the log
    // line is written only once that reply is in.
    QTRY_VERIFY(log.contains(logLine));
    const auto logout = f.server.requestsTo("/api/auth/logout");
    QCOMPARE(logout.size(), 1);
    QCOMPARE(QString::fromStdString(bodyOf(logout.first())["refreshToken"].get<std::string>()), refresh);
    // This loop needs the early return above: without a refresh token the searched text would be
    // empty, and every line contains an empty text.
    for (const QString &line : log.lines())
        QVERIFY(!line.contains(refresh)); // the token never reaches the log
}

void AuthClientTest::initOutcomes_data()
{
    QTest::addColumn<QString>("stored");  // none, access, both
    QTest::addColumn<QString>("me");      // real, 401, 500, stall, refused
    QTest::addColumn<QString>("refresh"); // real, 401, 400, 403, 500, stall
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("tokens"); // kept, cleared, replaced, none
    QTest::addColumn<int>("requests");

    QTest::newRow("nothing stored") << "none"
                                    << "real"
                                    << "real" << false << "none" << 0;
    QTest::newRow("me answers") << "both"
                                << "real"
                                << "real" << true << "kept" << 1;
    // Two requests, not three: the refresh reply already names the account, so /me is not asked
    // again with the new token.
    QTest::newRow("me 401, refresh answers") << "both"
                                             << "401"
                                             << "real" << true << "replaced" << 2;
    // A refusal with 400, 401 or 403 says the refresh token itself is no good, so both tokens are
    // removed.
    QTest::newRow("me 401, refresh 401") << "both"
                                         << "401"
                                         << "401" << false << "cleared" << 2;
    QTest::newRow("me 401, refresh 400") << "both"
                                         << "401"
                                         << "400" << false << "cleared" << 2;
    QTest::newRow("me 401, refresh 403") << "both"
                                         << "401"
                                         << "403" << false << "cleared" << 2;
    // A server failure says nothing about the tokens. The user is signed out for this run, but the
    // tokens stay for a later start; stalls and refused connections are handled the same way.
    QTest::newRow("me 500, refresh 500") << "both"
                                         << "500"
                                         << "500" << false << "kept" << 2;
    QTest::newRow("me stalls, refresh stalls") << "both"
                                               << "stall"
                                               << "stall" << false << "kept" << 2;
    QTest::newRow("server unreachable") << "both"
                                        << "refused"
                                        << "refused" << false << "kept" << 0;
    // The refresh column says "real", but it is never reached: without a refresh token the client
    // stops after /me and leaves the access token where it is.
    QTest::newRow("me 401, no refresh token") << "access"
                                              << "401"
                                              << "real" << false << "kept" << 1;
}

void AuthClientTest::initOutcomes()
{
    QFETCH(QString, stored);
    QFETCH(QString, me);
    QFETCH(QString, refresh);
    QFETCH(bool, signedIn);
    QFETCH(QString, tokens);
    QFETCH(int, requests);
    // A short limit keeps the stall row quick. /me and /refresh each run into it, so that row
    // takes about 2 * 300 = 600 ms.
    AuthFixture f(300ms);
    const QString uid = f.accounts.addAccount("a@vorlo.test", "secret1", true).uid;
    if (stored != "none")
        f.storeTokensFor(uid, stored == "both");
    // Taken after the tokens are stored and before init, as the measure for "kept" and "replaced".
    const auto before = f.store->values();
    // Swapped before the recorder is created, because the recorder binds to the client it is
    // given. The new client shares the store, so it finds the same tokens.
    if (me == "refused")
        f.client = std::make_shared<SelfHostedAuthService>(refusedAddress(), f.store, 300ms);
    const auto script = [&f](const QString &path, const QString &how) {
        if (how == "stall")
            f.accounts.enqueue(path, AccountReply::stalled());
        else if (how != "real" && how != "refused")
            f.accounts.enqueue(path, AccountReply::withStatus(how.toInt(), R"({"error":"refused"})"));
    };
    script("/me", me);
    script("/refresh", refresh);
    Announcements told(*f.client);
    // In every row init itself ends without an error; a failed restore shows only as no account.
    QVERIFY(!errorOf(f.client->init()));
    QCOMPARE(f.client->currentUser().has_value(), signedIn);
    if (signedIn)
        QCOMPARE(f.client->currentUser()->uid(), uid);
    // It always ends by telling the listeners; none when nothing loaded.
    QVERIFY(!told.seen.isEmpty());
    QCOMPARE(told.seen.last(), signedIn ? uid : QStringLiteral("none"));
    if (!signedIn)
        QVERIFY(!told.seen.contains(uid));
    // With nothing stored, "none" is the same check as "kept": the store was empty and has to stay
    // empty.
    if (tokens == "kept" || tokens == "none")
        QCOMPARE(f.store->values(), before);
    else if (tokens == "cleared")
        QVERIFY(f.store->values().empty());
    else
        QVERIFY(f.store->values() != before && f.store->values().size() == 2);
    QCOMPARE(f.server.requestsTo("/api/auth/me").size() + f.server.requestsTo("/api/auth/refresh").size(), requests);
    // Without tokens, /me goes out with none; with them, with the stored access token.
    if (requests > 0)
        QCOMPARE(f.server.requestsTo("/api/auth/me").value(0).header("authorization"),
                 "Bearer " + before.at(SelfHostedAuthService::kAccessTokenKey).toUtf8());
}

// The note tells the first account at once, without the keyring where nobody is noted; the
// tokens and /me then confirm it, replace it, or end signed out, as without the note.
void AuthClientTest::initStartsFromTheSessionNote_data()
{
    QTest::addColumn<QString>("noted");  // absent, nobody, a
    QTest::addColumn<QString>("stored"); // none, a, b
    QTest::addColumn<QString>("me");     // real, 500, 401 (refresh 401 too)
    // "none" means listeners were told at once that nobody is signed in; an empty text means they
    // were told nothing yet.
    QTest::addColumn<QString>("atOnce"); // told before init returns: a uid, none, or nothing
    QTest::addColumn<QString>("ends");   // the account at the end, or none
    QTest::addColumn<int>("reads");
    QTest::addColumn<QString>("notedAfter");

    // The keyring does hold a's tokens here, but a note saying "nobody" settles it: zero reads,
    // and the tokens are not used.
    QTest::newRow("nobody noted: no keyring") << "nobody"
                                              << "a"
                                              << "real"
                                              << "none"
                                              << "none" << 0 << "nobody";
    // Two reads are one for each token. They happen even though the note already named the
    // account, since /me still has to confirm it.
    QTest::newRow("a noted, a's tokens") << "a"
                                         << "a"
                                         << "real"
                                         << "a"
                                         << "a" << 2 << "a";
    QTest::newRow("a noted, no tokens") << "a"
                                        << "none"
                                        << "real"
                                        << "a"
                                        << "none" << 2 << "nobody";
    // Listeners hear of a first and of b once /me has answered for the stored tokens. The tokens
    // win over the note, which is rewritten to b.
    QTest::newRow("a noted, b's tokens") << "a"
                                         << "b"
                                         << "real"
                                         << "a"
                                         << "b" << 2 << "b";
    // Signed out for now, but the note still names a: a server failure is no proof that the
    // session is over. In the next row the server refuses the tokens, and then the note changes to
    // nobody.
    QTest::newRow("a noted, server fails") << "a"
                                           << "a"
                                           << "500"
                                           << "a"
                                           << "none" << 2 << "a";
    QTest::newRow("a noted, tokens refused") << "a"
                                             << "a"
                                             << "401"
                                             << "a"
                                             << "none" << 2 << "nobody";
    QTest::newRow("no note: the keyring decides") << "absent"
                                                  << "a"
                                                  << "real"
                                                  << ""
                                                  << "a" << 2 << "a";
}

void AuthClientTest::initStartsFromTheSessionNote()
{
    QFETCH(QString, noted);
    QFETCH(QString, stored);
    QFETCH(QString, me);
    QFETCH(QString, atOnce);
    QFETCH(QString, ends);
    QFETCH(int, reads);
    QFETCH(QString, notedAfter);
    AuthFixture f(300ms);
    const QString a = f.accounts.addAccount("a@vorlo.test", "secret1", true).uid;
    const QString b = f.accounts.addAccount("b@vorlo.test", "secret1", true).uid;
    const auto uidOf = [&](const QString &name) { return name == "a" ? a : name == "b" ? b : name; };
    auto keyring = std::make_shared<CountingStore>();
    if (stored != "none") {
        const auto [access, refresh] = f.accounts.issueTokens(uidOf(stored));
        keyring->write(SelfHostedAuthService::kAccessTokenKey, access);
        keyring->write(SelfHostedAuthService::kRefreshTokenKey, refresh);
    }
    auto note = std::make_shared<NoteDouble>();
    // Sets the outer optional with nobody inside. For "absent" neither branch runs and the note
    // stays unwritten.
    if (noted == "nobody")
        note->note = std::optional<AuthUser>();
    else if (noted == "a")
        note->note = std::optional<AuthUser>(
            AuthUser(a, {.email = QStringLiteral("a@vorlo.test"), .emailVerified = true, .xp = 30, .level = 2}));
    // The same status waits on both paths, because a failed /me makes the client try /refresh,
    // which would otherwise succeed with the real token.
    if (me != "real") {
        f.accounts.enqueue("/me", AccountReply::withStatus(me.toInt(), R"({"error":"refused"})"));
        f.accounts.enqueue("/refresh", AccountReply::withStatus(me.toInt(), R"({"error":"refused"})"));
    }
    SelfHostedAuthService client(f.server.url(), keyring, 300ms, note);
    Announcements told(client);
    // Kept and not waited for: the checks up to the next wait see what init did before returning,
    // from the note alone.
    QFuture<void> restored = client.init();
    // value(0) is an empty text when nothing was announced, which matches the row without a note.
    QCOMPARE(told.seen.value(0), uidOf(atOnce));
    QCOMPARE(client.isRestored(), !atOnce.isEmpty());
    if (noted == "a") // the noted account as it was noted, until the server says more
        QCOMPARE(client.currentUser()->xp(), 30);
    QVERIFY(!errorOf(restored));
    QCOMPARE(told.seen.last(), uidOf(ends));
    QCOMPARE(client.currentUser() ? client.currentUser()->uid() : QStringLiteral("none"), uidOf(ends));
    QCOMPARE(keyring->reads, reads);
    QCOMPARE(note->shown(), uidOf(notedAfter));
}

// Every account change that holds tokens is noted, a sign-out notes nobody, and no token ever
// reaches the note.
void AuthClientTest::sessionNoteFollowsSignInAndOut()
{
    AuthFixture f;
    const QString a = f.accounts.addAccount("a@vorlo.test", "secret1", true).uid;
    auto note = std::make_shared<NoteDouble>();
    SelfHostedAuthService client(f.server.url(), f.store, 1500ms, note);
    QVERIFY(!errorOf(client.signInWithEmail("a@vorlo.test", "secret1")));
    QCOMPARE(note->shown(), a);
    QCOMPARE((*note->note)->email(), std::optional<QString>(QStringLiteral("a@vorlo.test")));
    // The note's account is turned into text in full and searched for each stored token, so a
    // token in any field would be found.
    const QString noted = QString::fromStdString((*note->note)->toJson().dump());
    for (const auto &[key, token] : f.store->values())
        QVERIFY(!noted.contains(token));
    // The note reads back as the account it was made from.
    QCOMPARE(AuthUser::fromJson((*note->note)->toJson()), *client.currentUser());
    // A change of level and xp without a new sign-in must reach the note too, or the next start
    // would show old values.
    QVERIFY(!errorOf(client.syncGamification({}, 3, 40)));
    QCOMPARE((*note->note)->level(), 3);
    QVERIFY(!errorOf(client.signOut()));
    QCOMPARE(note->shown(), QStringLiteral("nobody"));
    QVERIFY(!errorOf(client.signInAnonymously()));
    QVERIFY((*note->note)->isAnonymous());
}

// A reload after a sign-in: the tokens used are those the store holds now, not those the
// client held before.
void AuthClientTest::reloadReadsBothTokensFromTheStore_data()
{
    QTest::addColumn<QString>("storeNow"); // other account, access only, empty
    QTest::addColumn<int>("meRequests");
    QTest::addColumn<bool>("refreshHeld");
    QTest::newRow("another account's tokens") << "other" << 1 << true;
    QTest::newRow("refresh token removed") << "access only" << 1 << false;
    QTest::newRow("both removed") << "empty" << 0 << false;
}

void AuthClientTest::reloadReadsBothTokensFromTheStore()
{
    QFETCH(QString, storeNow);
    QFETCH(int, meRequests);
    QFETCH(bool, refreshHeld);
    AuthFixture f;
    // This first sign-in leaves a's tokens in the client's memory, so a client that reused them
    // would be caught below.
    f.accounts.addAccount("a@vorlo.test", "secret1", true);
    const QString other = f.accounts.addAccount("b@vorlo.test", "secret1", true).uid;
    QVERIFY(!errorOf(f.client->signInWithEmail("a@vorlo.test", "secret1")));
    // Removed directly in the store, without the client's knowledge; only a fresh read during init
    // can notice it.
    f.store->remove(SelfHostedAuthService::kAccessTokenKey);
    f.store->remove(SelfHostedAuthService::kRefreshTokenKey);
    if (storeNow == "other")
        f.storeTokensFor(other);
    else if (storeNow == "access only")
        f.storeTokensFor(other, false);
    QVERIFY(!errorOf(f.client->init()));
    const auto me = f.server.requestsTo("/api/auth/me");
    QCOMPARE(me.size(), meRequests);
    if (meRequests) {
        QCOMPARE(me.first().header("authorization"),
                 "Bearer " + f.stored(SelfHostedAuthService::kAccessTokenKey)->toUtf8());
        QCOMPARE(f.client->currentUser()->uid(), other);
    }
    // An access token held from before must be dropped when the store no longer has one, not
    // merely replaced when a new one turns up.
    QCOMPARE(f.client->hasAccessToken(), storeNow != "empty");
    QCOMPARE(f.client->hasRefreshToken(), refreshHeld);
}

void AuthClientTest::lateMeAfterSignOutIsDropped()
{
    AuthFixture f;
    const QString uid = f.accounts.addAccount("a@vorlo.test", "secret1", true).uid;
    f.storeTokensFor(uid);
    // A complete, successful reply held back for 150 ms. If the client accepted it, the account
    // would be signed in again after the sign-out.
    f.accounts.enqueue(
        "/me",
        AccountReply::withStatus(200, QByteArray::fromStdString(Json{{"user", {{"uid", uid.toStdString()}}}}.dump()))
            .after(150));
    Announcements told(*f.client);
    auto loading = f.client->init();
    // Waits until /me has reached the server, so the sign-out falls between the request and its
    // reply.
    QTRY_COMPARE(f.server.requestsTo("/api/auth/me").size(), 1);
    QVERIFY(!errorOf(f.client->signOut()));
    // The abandoned load still has to finish, and without an error; whoever waits on it must not
    // hang or see a failure.
    QVERIFY(!errorOf(loading));
    QVERIFY(!f.client->currentUser());
    QVERIFY(!f.client->hasAccessToken());
    QVERIFY(!told.seen.contains(uid));
    QVERIFY(f.store->values().empty());
}

// A redirect to another host is not followed (the password must not go there), and the error
// says that, instead of calling the redirect's page malformed JSON.
void AuthClientTest::crossOriginRedirectSaysSo()
{
    StandInServer origin, elsewhere;
    QVERIFY(origin.listen());
    QVERIFY(elsewhere.listen());
    const QString location = elsewhere.url(QStringLiteral("/api/auth/login"));
    // The lambda takes a copy of the location, as it runs later, when the request comes in. The
    // HTML body is there on purpose: parsed as an account reply it would give a format error.
    origin.addRoute("POST", QStringLiteral("/api/auth/login"), [location](const HttpRequest &, HttpResponder r) {
        r.respond(302, "<html>moved</html>", "text/html", {{"Location", location.toUtf8()}});
    });
    auto store = std::make_shared<platform::MemorySecureStore>();
    SelfHostedAuthService client(origin.url(), store);
    const auto error = errorOf(client.signInWithEmail("a@b.c", "secret1"));
    QVERIFY2(holds<AuthException>(error), qPrintable(textOf(error)));
    QVERIFY2(textOf(error).contains(QStringLiteral("redirected")), qPrintable(textOf(error)));
    QVERIFY(!textOf(error).contains(QStringLiteral("FormatException")));
    // The heart of the test: the second server saw no request at all, so neither the password nor
    // the address reached it.
    QVERIFY(elsewhere.requests().isEmpty());
    QVERIFY(!client.currentUser());
}

void AuthClientTest::stalledServerTimesOut()
{
    AuthFixture f(200ms);
    f.accounts.enqueue("/login", AccountReply::stalled());
    const auto error = errorOf(f.client->signInWithEmail("a@b.c", "secret1"));
    QVERIFY2(holds<AuthTimeoutError>(error), qPrintable(textOf(error)));
    QVERIFY(textOf(error).startsWith("TimeoutException"));
    // A refused port is a connection failure in the words of the network rule.
    SelfHostedAuthService unreachable(refusedAddress(), f.store, 2000ms);
    const auto refused = errorOf(unreachable.signInAnonymously());
    QVERIFY2(holds<AuthNetworkError>(refused), qPrintable(textOf(refused)));
    QVERIFY(textOf(refused).startsWith("SocketException"));
    // Names under .invalid are reserved and never resolve, so the lookup fails on any machine.
    SelfHostedAuthService unknownHost("http://no-such-host.invalid", f.store, 5000ms);
    const auto lookup = errorOf(unknownHost.signInAnonymously());
    QVERIFY2(textOf(lookup).contains("Failed host lookup"), qPrintable(textOf(lookup)));
}

void AuthClientTest::profileAndSync()
{
    AuthFixture f;
    f.accounts.addAccount("a@vorlo.test", "secret1", true);
    QVERIFY(!errorOf(f.client->signInWithEmail("a@vorlo.test", "secret1")));
    Announcements told(*f.client);

    // Only the nickname changes, so the body must not mention the avatar at all; sending null
    // could be taken as a wish to clear it.
    QVERIFY(!errorOf(f.client->updateProfile(std::nullopt, "Ada")));
    const auto first = f.server.requestsTo("/api/auth/profile").value(0);
    QCOMPARE(QString::fromStdString(bodyOf(first).dump()), QStringLiteral(R"({"nickname":"Ada"})"));
    QVERIFY(first.header("authorization").startsWith("Bearer "));
    QCOMPARE(f.client->currentUser()->displayName(), std::optional<QString>("Ada"));
    QVERIFY(!errorOf(f.client->updateProfile(QStringLiteral("http://img/a.png"), "Ada")));
    QCOMPARE(QString::fromStdString(bodyOf(f.server.requestsTo("/api/auth/profile").value(1)).dump()),
             QStringLiteral("{\"nickname\":\"Ada\",\"avatar\":\"http://img/a.png\"}"));
    QCOMPARE(f.client->currentUser()->avatar(), std::optional<QString>("http://img/a.png"));
    // One announcement for each successful update, with the account as /me gave it afterwards.
    QCOMPARE(told.seen.size(), 2);

    // The achievements go out and come back as raw JSON, so the comparison below covers every key,
    // not only the id.
    const QList<Json> achievements{Json{{"id", "first_step"}, {"isUnlocked", true}}};
    QVERIFY(!errorOf(f.client->syncGamification(achievements, 3, 2500)));
    const auto sync = f.server.requestsTo("/api/auth/gamification/sync").value(0);
    QCOMPARE(QString::fromStdString(bodyOf(sync).dump()),
             QStringLiteral(R"({"xp":2500,"level":3,"achievements":[{"id":"first_step","isUnlocked":true}]})"));
    QCOMPARE(f.client->currentUser()->xp(), 2500);
    QCOMPARE(f.client->currentUser()->level(), 3);
    QCOMPARE(f.client->currentUser()->achievements(), achievements);
    QCOMPARE(told.seen.size(), 3);

    // A refused sync keeps the account as it was and tells nobody.
    f.accounts.enqueue("/gamification/sync", AccountReply::withStatus(500));
    // Level 9 and xp 9000 differ from the values held, so applying them in spite of the refusal
    // would show in the xp check.
    QVERIFY(holds<AuthException>(errorOf(f.client->syncGamification({}, 9, 9000))));
    QCOMPARE(f.client->currentUser()->xp(), 2500);
    QCOMPARE(told.seen.size(), 3);
    // A refused profile update fails before /me is read again.
    f.accounts.enqueue("/profile", AccountReply::withStatus(400, R"({"error":"Nickname too long"})"));
    QCOMPARE(textOf(errorOf(f.client->updateProfile(std::nullopt, "x"))),
             QStringLiteral("AuthException: [server_error] Nickname too long"));
    // Two successful updates read /me once each. The refused third one must not add another.
    QCOMPARE(f.server.requestsTo("/api/auth/me").size(), 2);
}

void AuthClientTest::syncForAnotherAccountChangesNothing()
{
    AuthFixture f;
    f.accounts.addAccount("a@vorlo.test", "secret1", true);
    f.accounts.addAccount("b@vorlo.test", "secret2", true);
    QVERIFY(!errorOf(f.client->signInWithEmail("a@vorlo.test", "secret1")));
    // The delay keeps A's sync open long enough for the sign-in as B to finish first.
    f.accounts.enqueue("/gamification/sync", AccountReply::withStatus(200, R"({"success":true})").after(150));
    auto sync = f.client->syncGamification({}, 5, 4000);
    QVERIFY(!errorOf(f.client->signInWithEmail("b@vorlo.test", "secret2")));
    // The late success is not an error for the caller; only its effect on the account is dropped.
    QVERIFY(!errorOf(sync));
    // A's values never land on B.
    QCOMPARE(f.client->currentUser()->email(), std::optional<QString>("b@vorlo.test"));
    // 4000 here would mean that the reply was applied to whoever is signed in now, not to the
    // account that asked.
    QCOMPARE(f.client->currentUser()->xp(), 0);
}

void AuthClientTest::resendVerification()
{
    AuthFixture f;
    QVERIFY(!errorOf(f.client->registerWithEmail("new@vorlo.test", "secret1")));
    QCOMPARE(f.accounts.mails().size(), 1);
    QVERIFY(!errorOf(f.client->resendVerificationEmail()));
    QCOMPARE(f.accounts.mails().size(), 2);
    QCOMPARE(f.accounts.mails().last().to, QStringLiteral("new@vorlo.test"));
    QVERIFY(
        f.server.requestsTo("/api/auth/resend-verification").value(0).header("authorization").startsWith("Bearer "));
    // An anonymous account has no address: the server refuses and the client says so.
    QVERIFY(!errorOf(f.client->signInAnonymously()));
    // The count stays at 2: one mail from the registration, one from the resend, none for the
    // anonymous account.
    QVERIFY(holds<AuthException>(errorOf(f.client->resendVerificationEmail())));
    QCOMPARE(f.accounts.mails().size(), 2);
}

void AuthClientTest::avatarUpload_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("contentType");
    QTest::newRow("png") << "me.png"
                         << "image/png";
    // The extension is matched without regard to case, while the file name itself is sent as
    // given, which avatarUpload compares.
    QTest::newRow("upper-case extension") << "ME.PNG"
                                          << "image/png";
    QTest::newRow("jpg") << "photo.jpg"
                         << "image/jpeg";
    QTest::newRow("webp") << "a.webp"
                          << "image/webp";
    // Without an extension, or with one that is not known, as in the last row, the type falls back
    // to image/jpeg.
    QTest::newRow("no extension") << "photo"
                                  << "image/jpeg";
    QTest::newRow("unknown extension") << "photo.zzqx"
                                       << "image/jpeg";
}

void AuthClientTest::avatarUpload()
{
    QFETCH(QString, fileName);
    QFETCH(QString, contentType);
    AuthFixture f;
    QVERIFY(!errorOf(f.client->signInAnonymously()));
    // The length is 8 bytes of PNG signature plus 12 of text, without the closing zero. The
    // signature is not valid UTF-8 and holds line breaks, so treating the bytes as text or
    // changing line ends on the way would show.
    const QByteArray bytes("\x89PNG\r\n\x1a\n-image-bytes", 20);
    auto upload = f.client->uploadAvatar(bytes, fileName);
    QVERIFY2(!errorOf(upload), qPrintable(textOf(errorOf(upload))));
    QVERIFY(upload.result().startsWith(f.server.url("/uploads/")));
    QCOMPARE(f.accounts.uploads().size(), 1);
    const StandInUpload &part = f.accounts.uploads().first();
    QCOMPARE(part.partName, QStringLiteral("file"));
    QCOMPARE(part.fileName, fileName);
    QCOMPARE(part.contentType, contentType);
    QCOMPARE(part.bytes, bytes);
    QVERIFY(f.server.requestsTo("/api/upload/avatar").value(0).header("authorization").startsWith("Bearer "));
}

void AuthClientTest::avatarUploadFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // the text, or "format"
    QTest::newRow("500") << 500 << QByteArray("disk full")
                         << "AuthException: [upload_error] Failed to upload avatar: disk full";
    // Only 200 counts as success, even though this body has a proper url. The reply's text goes
    // into the message unchanged.
    QTest::newRow("201 is not 200") << 201 << QByteArray(R"({"url":"x"})")
                                    << R"(AuthException: [upload_error] Failed to upload avatar: {"url":"x"})";
    QTest::newRow("no url") << 200 << QByteArray(R"({"path":"x"})")
                            << R"(AuthException: [upload_error] Invalid upload response format: {"path":"x"})";
    QTest::newRow("url not text") << 200 << QByteArray(R"({"url":5})")
                                  << R"(AuthException: [upload_error] Invalid upload response format: {"url":5})";
    QTest::newRow("list") << 200 << QByteArray("[]")
                          << "AuthException: [upload_error] Invalid upload response format: []";
    // A body that is no JSON is a format error and not an upload_error; the rows above parse but
    // have the wrong shape.
    QTest::newRow("not json") << 200 << QByteArray("ok!") << "format";
}

void AuthClientTest::avatarUploadFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    AuthFixture f;
    f.accounts.enqueue("/api/upload/avatar", AccountReply::withStatus(status, body));
    const auto e = errorOf(f.client->uploadAvatar("bytes", "a.png"));
    if (error == "format")
        QVERIFY2(holds<AuthFormatError>(e), qPrintable(textOf(e)));
    else
        QCOMPARE(textOf(e), error);
    // Without a token the upload goes out without one.
    QVERIFY(f.server.requestsTo("/api/upload/avatar").value(0).header("authorization").isEmpty());
}

namespace {

// A keyring whose reads wait until the test answers them, as a real one waits for its
// round trip.
class HeldSecureStore : public platform::SecureStore {
public:
    // What the keyring holds. Tests fill it directly, so preparing the tokens leaves no entries in
    // held.
    std::map<QString, QString> values;
    // Unanswered reads in the order they were asked. The promises are kept alive here, since
    // destroying an unfinished QPromise would cancel the reader's future.
    std::vector<std::pair<QString, std::shared_ptr<QPromise<std::optional<QString>>>>> held;
    QFuture<std::optional<QString>> read(const QString &key) override
    {
        auto p = std::make_shared<QPromise<std::optional<QString>>>();
        p->start();
        held.emplace_back(key, p);
        return p->future();
    }
    // Only reads are held back; writes and removals take effect and finish at once.
    QFuture<void> write(const QString &key, const QString &value) override
    {
        values[key] = value;
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> remove(const QString &key) override
    {
        values.erase(key);
        return QtFuture::makeReadyFuture();
    }
    bool isPersistent() const override { return true; }
    void answerAll()
    {
        for (auto &[key, p] : held) {
            // Looked up when answering, not when asked, so a change made in between is seen. A
            // missing key is answered with an empty optional, not an error.
            const auto it = values.find(key);
            p->addResult(it == values.end() ? std::nullopt : std::optional(it->second));
            p->finish();
        }
        // Emptied so that a later call answers only reads made since.
        held.clear();
    }
};

} // namespace

// Each keyring read is a round trip: at start both tokens are asked for before either answer.
void AuthClientTest::initAsksForBothTokensAtOnce()
{
    AuthFixture f;
    const QString uid = f.accounts.addAccount("a@vorlo.test", "secret1", true).uid;
    auto held = std::make_shared<HeldSecureStore>();
    const auto [access, refresh] = f.accounts.issueTokens(uid);
    held->values[QString::fromLatin1(SelfHostedAuthService::kAccessTokenKey)] = access;
    held->values[QString::fromLatin1(SelfHostedAuthService::kRefreshTokenKey)] = refresh;
    SelfHostedAuthService client(f.server.url(), held);
    QFuture<void> started = client.init();
    // Gives work that init put on the event loop a chance to run, while both reads stay
    // unanswered.
    QCoreApplication::processEvents();
    // A client that waited for the first token before asking for the second would show one held
    // read here, not two.
    QCOMPARE(held->held.size(), std::size_t(2));
    QCOMPARE(held->held[0].first, QString::fromLatin1(SelfHostedAuthService::kAccessTokenKey));
    QCOMPARE(held->held[1].first, QString::fromLatin1(SelfHostedAuthService::kRefreshTokenKey));
    held->answerAll();
    QVERIFY(!errorOf(started));
    QCOMPARE(client.currentUser() ? client.currentUser()->uid() : QString(), uid);
}

// Creates the application object whose event loop the sockets, timers and futures in these tests
// run on.
QTEST_MAIN(AuthClientTest)
#include "test_auth_client.moc"
