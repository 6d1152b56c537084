// The account interface over the client: the error texts of getErrorMessage (with real network
// failures from the stand-in), the announced users, the verified flag and the providers.

#include "app/data/localization/app_strings.h"
#include "app/data/services/auth_service.h"
#include "platform/base/debug_log.h"
#include "support/auth_fixture.h"

#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

// Lets a std::exception_ptr travel in a QVariant. The "error" column of errorMessage_data and the
// QFETCH in errorMessage look the type up through Qt's meta-type system.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

// Builds the pointer without a throw, so a hand-made row has the same form as the pointers errorOf
// returns for real failures.
std::exception_ptr authError(const QString &code, const QString &message)
{
    return std::make_exception_ptr(AuthException(code, message));
}

} // namespace

// QtTest runs the private slots in the order they are declared and calls errorMessage once for
// each row of errorMessage_data. Each slot builds its own client or fixture, so accounts, stored
// tokens and queued replies do not carry over from one slot to the next.
class AuthServiceTest : public QObject {
    Q_OBJECT

private slots:
    void errorMessage_data();
    void errorMessage();
    void errorMessageLanguages();
    void adapterAnnouncesConvertedUsers();
    void reloadUserNeverFails();
    void emailVerifiedFollowsAccount();
    void providersBuildOneAdapter();
};

// Each row pairs an error with the text key it must map to. The number at the start of a row name
// is the rule it exercises, and the rows named "before the account rules" pin the order in which
// the rules are tried.
void AuthServiceTest::errorMessage_data()
{
    QTest::addColumn<std::exception_ptr>("error");
    QTest::addColumn<QString>("key");

    // Real failures of the client against the stand-in: a refused port and a stalled reply.
    AuthFixture stalled(150ms);
    // The reply has to be queued before the sign-in that consumes it. This fixture gets a short
    // 150 ms limit, so the stalled call ends quickly as a time-out.
    stalled.accounts.enqueue("/login", AccountReply::stalled());
    const auto timeout = errorOf(stalled.client->signInWithEmail("a@b.c", "secret1"));
    SelfHostedAuthService unreachable(refusedAddress(), std::make_shared<platform::MemorySecureStore>(), 2000ms);
    const auto refused = errorOf(unreachable.signInAnonymously());
    AuthFixture broken;
    // The body is not JSON, so reading the reply fails. The status 502 and the words "bad gateway"
    // must not turn this into a network or time-out message.
    broken.accounts.enqueue("/login", AccountReply::withStatus(502, "<html>bad gateway</html>"));
    const auto format = errorOf(broken.client->signInWithEmail("a@b.c", "secret1"));
    // This body is valid JSON with a success status, but uid is the number 1, so the failure comes
    // from reading the fields and not from parsing.
    broken.accounts.enqueue("/login", AccountReply::withStatus(200, R"({"user":{"uid":1}})"));
    const auto type = errorOf(broken.client->signInWithEmail("a@b.c", "secret1"));
    // The server's text has capitals in it and still has to reach the key for a wrong password, so
    // the match must ignore case.
    broken.accounts.enqueue("/login", AccountReply::withStatus(401, R"({"error":"Invalid Email or Password"})"));
    const auto wrongPassword = errorOf(broken.client->signInWithEmail("a@b.c", "secret1"));

    QTest::newRow("1 refused connection") << refused << "error_network";
    // A plain runtime_error carries no type to go by, so the text alone has to select the network
    // key here.
    QTest::newRow("1 host lookup text") << std::make_exception_ptr(std::runtime_error("Failed host lookup: 'x'"))
                                        << "error_network";
    QTest::newRow("1 client exception text")
        << std::make_exception_ptr(std::runtime_error("ClientException: closed")) << "error_network";
    // The exception is an AuthException, yet the network wording in its message wins because that
    // check comes first.
    QTest::newRow("1 before the account rules")
        << authError("server_error", "SocketException inside") << "error_network";
    QTest::newRow("2 stalled server") << timeout << "error_timeout";
    QTest::newRow("2 a time-out kind") << std::make_exception_ptr(AuthTimeoutError("took too long")) << "error_timeout";
    QTest::newRow("2 before the account rules") << authError("server_error", "Gateway Timeout") << "error_timeout";
    QTest::newRow("3 JSON format error") << format << "error_generic";
    QTest::newRow("3 type error") << type << "error_generic";
    // The wording is that of rule 4, but the exception is not an AuthException. The account rules
    // therefore do not apply and the result is the generic key.
    QTest::newRow("3 other exception") << std::make_exception_ptr(std::runtime_error("invalid email or password"))
                                       << "error_generic";
    // A null pointer must be caught before any rethrow, since std::rethrow_exception on null is
    // undefined behaviour.
    QTest::newRow("3 no error at all") << std::exception_ptr() << "error_generic";
    QTest::newRow("4 from the server") << wrongPassword << "error_invalid_email_password";
    QTest::newRow("4 incorrect password")
        << authError("server_error", "Incorrect password") << "error_invalid_email_password";
    QTest::newRow("5 already registered")
        << authError("server_error", "Email is already registered") << "error_email_in_use";
    QTest::newRow("5 already in use") << authError("server_error", "EMAIL IS ALREADY IN USE") << "error_email_in_use";
    QTest::newRow("6 not found") << authError("server_error", "User not found") << "error_user_not_found";
    QTest::newRow("6 no user") << authError("server_error", "No user with that address") << "error_user_not_found";
    QTest::newRow("7 weak password") << authError("server_error", "Weak password") << "error_weak_password";
    // The rule looks for the words next to each other: "Weak password" matches, while "password is
    // too weak" falls through to the generic key.
    QTest::newRow("7 weak, words apart") << authError("server_error", "The password is too weak") << "error_generic";
    QTest::newRow("8 invalid-email") << authError("server_error", "auth/invalid-email") << "error_invalid_email";
    // This text shares "invalid email" with the message of rule 4, so rule 4 has to match its
    // longer phrase or it would claim this row too.
    QTest::newRow("8 invalid email") << authError("server_error", "Invalid email address") << "error_invalid_email";
    QTest::newRow("9 not verified") << authError("server_error", "Email not verified") << "error_not_verified";
    QTest::newRow("10 anything else") << authError("server_error", "Unknown error") << "error_generic";
    QTest::newRow("10 no refresh token") << authError("no_refresh_token", "No refresh token available")
                                         << "error_generic";
    // Rules 4 to 10 read the message only, not the code.
    QTest::newRow("code is not the message") << authError("not found", "Something else") << "error_generic";
}

void AuthServiceTest::errorMessage()
{
    QFETCH(std::exception_ptr, error);
    QFETCH(QString, key);
    // Compares keys and not translated texts, so the rows stay valid when a wording changes.
    QCOMPARE(AuthService::errorMessageKey(error), key);
}

void AuthServiceTest::errorMessageLanguages()
{
    SelfHostedAuthAdapter adapter(
        std::make_shared<SelfHostedAuthService>(refusedAddress(), std::make_shared<platform::MemorySecureStore>()));
    const AuthException wrong(QStringLiteral("server_error"), QStringLiteral("invalid email or password"));
    QCOMPARE(adapter.getErrorMessage(wrong, "en"), QStringLiteral("Invalid email or password."));
    // The English text is pinned as a literal, while the Chinese one is compared with the table,
    // which shows that the language argument reaches the lookup.
    QCOMPARE(adapter.getErrorMessage(wrong, "zh"), AppStrings::get("error_invalid_email_password", "zh"));
    QCOMPARE(adapter.getErrorMessage(AuthTimeoutError("x"), "en"),
             QStringLiteral("Connection timed out. Please try again later."));
    QCOMPARE(adapter.getErrorMessage(std::runtime_error("boom"), "en"),
             QStringLiteral("Something went wrong. Please try again later."));
}

void AuthServiceTest::adapterAnnouncesConvertedUsers()
{
    AuthFixture f;
    // The reference lets the fields be filled in after the account is added, and the sign-in
    // further down must return these values.
    auto &a = f.accounts.addAccount("a@vorlo.test", "secret1", true);
    a.displayName = QStringLiteral("Ada");
    a.xp = 1200;
    a.level = 2;
    a.achievements = Json::array({Json{{"id", "first_step"}}});
    SelfHostedAuthAdapter adapter(f.client);
    QStringList seen;
    std::optional<AppUser> last;
    // The callback writes to seen and last by reference. Both are declared before sub and so
    // outlive it.
    auto sub = adapter.authStateChanges().listen([&](const std::optional<AppUser> &u) {
        seen.append(u ? u->uid() : QStringLiteral("none"));
        last = u;
    });
    // Creating the adapter starts init, which ends by announcing none (nothing stored).
    QTRY_COMPARE(seen, QStringList{"none"});
    QVERIFY(!adapter.currentUser());
    QVERIFY(!adapter.isSignedIn());

    // errorOf gives a null pointer on success, so the negation reads as "completed without an
    // error".
    QVERIFY(!errorOf(adapter.signInWithEmail("a@vorlo.test", "secret1")));
    // Exactly two entries: "none" from init, then the uid. A sign-in that announced the user twice
    // would give three.
    QCOMPARE(seen.size(), 2);
    QVERIFY(last);
    QCOMPARE(last->uid(), a.uid);
    QCOMPARE(last->email(), std::optional<QString>("a@vorlo.test"));
    QCOMPARE(last->displayName(), std::optional<QString>("Ada"));
    QVERIFY(last->emailVerified());
    QVERIFY(!last->isAnonymous());
    QCOMPARE(last->xp(), 1200);
    QCOMPARE(last->level(), 2);
    QCOMPARE(last->achievements().size(), 1);
    QCOMPARE(adapter.currentUser(), last);
    QVERIFY(adapter.isSignedIn());

    // Failures pass through unchanged.
    const auto e = errorOf(adapter.signInWithEmail("a@vorlo.test", "nope!!"));
    QVERIFY(holds<AuthException>(e));
    QCOMPARE(adapter.getErrorMessage(e, "en"), QStringLiteral("Invalid email or password."));

    QVERIFY(!errorOf(adapter.syncGamification({}, 3, 2100)));
    // The listener last saw 1200, so 2100 here proves that the sync announced an updated user. The
    // values go in as level 3, then xp 2100.
    QCOMPARE(last->xp(), 2100);
    QVERIFY(!errorOf(adapter.signOut()));
    QCOMPARE(seen.last(), QStringLiteral("none"));
    QVERIFY(!adapter.isSignedIn());

    QVERIFY(!errorOf(adapter.signInAnonymously()));
    QVERIFY(adapter.currentUser()->isAnonymous());
    // An anonymous account counts as signed in, unlike the state after signOut.
    QVERIFY(adapter.isSignedIn());
    // Resending makes a real call: refused for an account without an address.
    QVERIFY(holds<AuthException>(errorOf(adapter.resendVerificationEmail())));
    // One recorded request shows that the refusal came from the server and not from a check made
    // before sending.
    QCOMPARE(f.server.requestsTo("/api/auth/resend-verification").size(), 1);
    QVERIFY(holds<AuthException>(errorOf(adapter.sendPasswordResetEmail("nobody@vorlo.test"))));
    QVERIFY(!errorOf(adapter.sendPasswordResetEmail("a@vorlo.test")));
    QCOMPARE(f.accounts.mails().last().kind, QStringLiteral("reset"));
}

void AuthServiceTest::reloadUserNeverFails()
{
    AuthFixture f(200ms);
    const QString uid = f.accounts.addAccount("a@vorlo.test", "secret1", true).uid;
    // The tokens must be in the store before the adapter exists, because creating it starts init,
    // which restores the account from them.
    f.storeTokensFor(uid);
    SelfHostedAuthAdapter adapter(f.client);
    QTRY_VERIFY(adapter.currentUser());
    // Queued only once the account is restored; any earlier, init could use up these replies. The
    // reload then meets a stalled /me, and a refresh would be answered with 503.
    f.accounts.enqueue("/me", AccountReply::stalled());
    f.accounts.enqueue("/refresh", AccountReply::withStatus(503));
    QVERIFY(!errorOf(adapter.reloadUser()));
    // A failed reload keeps the account in memory and the tokens in the store.
    QCOMPARE(adapter.currentUser()->uid(), uid);
    QCOMPARE(f.store->values().size(), size_t(2));
}

void AuthServiceTest::emailVerifiedFollowsAccount()
{
    AuthFixture f;
    SelfHostedAuthAdapter *raw = nullptr;
    auto adapter = std::make_shared<SelfHostedAuthAdapter>(f.client);
    raw = adapter.get();
    // The notifier is created before there is an account, so the later changes must reach it
    // through the adapter.
    EmailVerifiedNotifier verified(adapter);
    QVERIFY(!verified.state()); // no user
    QVERIFY(!errorOf(raw->registerWithEmail("new@vorlo.test", "secret1")));
    QVERIFY(!verified.state());
    // A refresh that succeeds does not itself mean verified: the account is still unverified on
    // the server.
    QVERIFY(!errorOf(verified.refresh()));
    QVERIFY(!verified.state());
    // The address is verified on the server; the next refresh reloads it.
    f.accounts.setVerified("new@vorlo.test");
    QVERIFY(!errorOf(verified.refresh()));
    QVERIFY(verified.state());
    // Another account that is not verified does not inherit the flag.
    QVERIFY(!errorOf(raw->signOut()));
    // Signing out clears the flag at once, with no refresh in between.
    QVERIFY(!verified.state());
    QVERIFY(!errorOf(raw->registerWithEmail("other@vorlo.test", "secret1")));
    QVERIFY(!verified.state());
}

void AuthServiceTest::providersBuildOneAdapter()
{
    AuthFixture f;
    // The capture has to exist before the first read, because building the service is what writes
    // the line checked below.
    platform::DebugLogCapture log;
    platform::ProviderContainer c({selfHostedAuthServiceProvider.overrideWithValue(f.client)});
    const auto state = c.read(authStateProvider);
    QVERIFY(state.isLoading()); // until init announces
    // The earlier state is a snapshot that stays loading, so each try reads the provider again.
    QTRY_VERIFY(c.read(authStateProvider).hasValue());
    // Has a value, but that value is an empty optional: init has finished and nobody is signed in.
    QVERIFY(!c.read(authStateProvider).value());
    QVERIFY(log.contains("🔐 Using Self-Hosted Authentication Service"));
    auto service = c.read(authServiceProvider);
    QCOMPARE(c.read(authServiceProvider), service);
    // The cast gives null for any other type, so this relies on the provider building a
    // SelfHostedAuthAdapter, and it checks that the adapter wraps the overridden client.
    QCOMPARE(std::dynamic_pointer_cast<SelfHostedAuthAdapter>(service)->client(), f.client);
    QVERIFY(!errorOf(service->signInAnonymously()));
    QTRY_VERIFY(c.read(authStateProvider).value().has_value());
    QVERIFY(!c.read(emailVerifiedProvider));
}

QTEST_MAIN(AuthServiceTest)
#include "test_auth_service.moc"
