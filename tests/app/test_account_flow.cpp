// The whole account road through the root shell against the account stand-in: a new user signs
// up, waits on the verification page, opens the link of the stand-in's mail and reaches the tab
// shell; sign-out, sign-in, anonymous use and a restart with stored tokens.

#include "app/data/services/auth_service.h"
#include "app/data/services/storage_service.h"
#include "app/main.h"
#include "app/ui/screens/account/email_verification_screen.h"
#include "app/ui/screens/account/login_screen.h"
#include "app/ui/screens/home/main_screen.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/home_widget.h"
#include "platform/kit/message_host.h"
#include "platform/kit/secure_store.h"
#include "support/auth_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

struct App {
    // makeClient: the account client over this start's storage (the fixture's when none).
    using ClientMaker = std::function<std::shared_ptr<SelfHostedAuthService>(std::shared_ptr<StorageService>)>;
    explicit App(AuthFixture &accounts, QTemporaryDir &dir, const ClientMaker &makeClient = {}) : auth(accounts)
    {
        platform::Navigator::setAnimationsEnabled(false);
        store = std::shared_ptr<platform::PreferencesStore>(
            platform::PreferencesStore::open(dir.filePath("prefs.sqlite")));
        group = platform::PreferencesStore::open(dir.filePath("group.sqlite"));
        platform::HomeWidgetBridge::overrideGroup(group.get());
        storage = std::make_shared<StorageService>(store);
        storage->init().waitForFinished();
        if (makeClient)
            accounts.client = makeClient(storage);
        container = std::make_unique<platform::ProviderContainer>(std::vector<platform::Override>{
            storageServiceProvider.overrideWithValue(storage),
            platform::secureStoreProvider.overrideWithValue(
                std::static_pointer_cast<platform::SecureStore>(accounts.store)),
            selfHostedAuthServiceProvider.overrideWithValue(accounts.client),
        });
        window.resize(390, 844);
        app = new AtomicApp(*container, &window);
        app->resize(390, 844);
        window.show();
    }
    ~App()
    {
        delete app;
        platform::HomeWidgetBridge::overrideGroup(nullptr);
        store->waitForWrites();
        group->waitForWrites();
    }
    QWidget *top() const { return app->navigator()->topWidget(); }
    template <class W>
    W *topAs() const
    {
        return qobject_cast<W *>(top());
    }

    AuthFixture &auth;
    std::shared_ptr<platform::PreferencesStore> store;
    std::unique_ptr<platform::PreferencesStore> group;
    std::shared_ptr<StorageService> storage;
    std::unique_ptr<platform::ProviderContainer> container;
    QWidget window;
    AtomicApp *app = nullptr;
};

void fill(LoginScreen *page, const QString &email, const QString &password)
{
    page->findChild<QLineEdit *>("email")->setText(email);
    page->findChild<QLineEdit *>("password")->setText(password);
}

// Opens a link as a browser would; the status of the answer.
int open(const QString &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// A keyring whose reads never answer (a slow one, for as long as a test looks), counting them.
struct SlowKeyring : platform::SecureStore {
    int reads = 0;
    std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> pending;
    QFuture<std::optional<QString>> read(const QString &) override
    {
        ++reads;
        pending.push_back(std::make_shared<QPromise<std::optional<QString>>>());
        pending.back()->start();
        return pending.back()->future();
    }
    QFuture<void> write(const QString &, const QString &) override { return QtFuture::makeReadyFuture(); }
    QFuture<void> remove(const QString &) override { return QtFuture::makeReadyFuture(); }
    bool isPersistent() const override { return true; }
};

// A keyring that, while held, never answers a removal of the refresh token and keeps it: an app
// killed before the keyring took it away.
struct HeldRemovalKeyring : platform::MemorySecureStore {
    bool held = false;
    std::vector<std::shared_ptr<QPromise<void>>> pending;
    QFuture<void> remove(const QString &key) override
    {
        if (!held || key != QLatin1String(SelfHostedAuthService::kRefreshTokenKey))
            return MemorySecureStore::remove(key);
        pending.push_back(std::make_shared<QPromise<void>>());
        pending.back()->start();
        return pending.back()->future();
    }
};

} // namespace

class AccountFlowTest : public QObject {
    Q_OBJECT

private slots:
    void signUpVerifyAndReachTheTabShell();
    void anonymousGoesStraightToTheTabShell();
    void restartRestoresTheAccount();
    void sessionNoteChoosesTheFirstPage();
    void signOutCutShortIsFinishedAtTheNextStart();
};

void AccountFlowTest::signUpVerifyAndReachTheTabShell()
{
    QTemporaryDir dir;
    AuthFixture accounts;
    App app(accounts, dir);
    QTRY_VERIFY(app.topAs<LoginScreen>());

    auto *login = app.topAs<LoginScreen>();
    login->findChild<QPushButton *>("modeSwitch")->click();
    fill(login, "  new@vorlo.test ", "secret1");
    login->findChild<QPushButton *>("submit")->click();
    QTRY_VERIFY(app.topAs<EmailVerificationScreen>());
    QTRY_COMPARE(platform::rootScaffoldMessengerKey.host()->currentText(),
                 QStringLiteral("Verification email sent. Please check your inbox."));
    auto *verify = app.topAs<EmailVerificationScreen>();
    QCOMPARE(verify->findChild<QLabel *>("email")->text(), QStringLiteral("new@vorlo.test"));

    // Not verified yet: a check keeps the page.
    verify->checkEmailVerified();
    QTRY_VERIFY(!verify->isChecking());
    QCOMPARE(app.top(), static_cast<QWidget *>(verify));

    // The link of the stand-in's mail verifies the address; the next check moves on.
    QCOMPARE(accounts.accounts.mails().size(), 1);
    QCOMPARE(open(accounts.accounts.mails().first().link), 200);
    verify->checkEmailVerified();
    QTRY_VERIFY(app.topAs<MainScreen>());
    QVERIFY(app.storage->currentUserId() == accounts.client->currentUser()->uid());

    // Sign-out shows the sign-in page; signing in again goes straight to the tab shell.
    app.container->read(authServiceProvider)->signOut();
    QTRY_VERIFY(app.topAs<LoginScreen>());
    login = app.topAs<LoginScreen>();
    fill(login, "new@vorlo.test", "wrong!!");
    login->findChild<QPushButton *>("submit")->click();
    QTRY_VERIFY(login->errorText().has_value());
    QCOMPARE(*login->errorText(), QStringLiteral("Invalid email or password."));
    fill(login, "new@vorlo.test", "secret1");
    login->findChild<QPushButton *>("submit")->click();
    QTRY_VERIFY(app.topAs<MainScreen>());
}

void AccountFlowTest::anonymousGoesStraightToTheTabShell()
{
    QTemporaryDir dir;
    AuthFixture accounts;
    App app(accounts, dir);
    QTRY_VERIFY(app.topAs<LoginScreen>());
    app.topAs<LoginScreen>()->findChild<QPushButton *>("anonymous")->click();
    QTRY_VERIFY(app.topAs<MainScreen>());
    QVERIFY(accounts.client->currentUser()->isAnonymous());
}

void AccountFlowTest::restartRestoresTheAccount()
{
    QTemporaryDir dir;
    AuthFixture accounts;
    accounts.accounts.addAccount("a@vorlo.test", "secret1", true);
    {
        App app(accounts, dir);
        QTRY_VERIFY(app.topAs<LoginScreen>());
        QVERIFY(!errorOf(app.container->read(authServiceProvider)->signInWithEmail("a@vorlo.test", "secret1")));
        QTRY_VERIFY(app.topAs<MainScreen>());
    }
    // The next start reads the stored tokens and shows the tab shell without a sign-in.
    accounts.client = std::make_shared<SelfHostedAuthService>(accounts.server.url(), accounts.store);
    App again(accounts, dir);
    QTRY_VERIFY(again.topAs<MainScreen>());
    // With the server gone, a start keeps the tokens and shows the sign-in page.
    accounts.client = std::make_shared<SelfHostedAuthService>(refusedAddress(), accounts.store, 500ms);
    QTemporaryDir other;
    App offline(accounts, other);
    QTRY_VERIFY(offline.topAs<LoginScreen>());
    QCOMPARE(accounts.store->values().size(), size_t(2));
}

// With the session note in the app's settings, the first page is chosen without the keyring:
// a new user's sign-in page asks it nothing, and a restart shows the noted account's tab shell
// while the keyring has not answered. A note whose tokens are gone ends on the sign-in page,
// noting nobody.
void AccountFlowTest::sessionNoteChoosesTheFirstPage()
{
    QTemporaryDir dir;
    AuthFixture accounts;
    const QString uid = accounts.accounts.addAccount("a@vorlo.test", "secret1", true).uid;
    auto slow = std::make_shared<SlowKeyring>();
    {
        App app(accounts, dir, [&](std::shared_ptr<StorageService> storage) {
            return std::make_shared<SelfHostedAuthService>(accounts.server.url(), slow, 1500ms,
                                                           storedSessionMarker(std::move(storage)));
        });
        QVERIFY(app.topAs<LoginScreen>()); // at once: no splash
        QCOMPARE(slow->reads, 0);
        QVERIFY(!errorOf(app.container->read(authServiceProvider)->signInWithEmail("a@vorlo.test", "secret1")));
        QTRY_VERIFY(app.topAs<MainScreen>());
    }
    {
        App again(accounts, dir, [&](std::shared_ptr<StorageService> storage) {
            return std::make_shared<SelfHostedAuthService>(accounts.server.url(), slow, 1500ms,
                                                           storedSessionMarker(std::move(storage)));
        });
        QVERIFY(again.topAs<MainScreen>());
        QCOMPARE(again.storage->currentUserId(), std::optional<QString>(uid));
        QCOMPARE(slow->reads, 2); // asked, and not answered yet
    }
    // The keyring answers, and holds no token any more.
    App gone(accounts, dir, [&](std::shared_ptr<StorageService> storage) {
        return std::make_shared<SelfHostedAuthService>(accounts.server.url(), accounts.store, 1500ms,
                                                       storedSessionMarker(std::move(storage)));
    });
    QVERIFY(gone.topAs<MainScreen>() || gone.topAs<LoginScreen>());
    QTRY_VERIFY(gone.topAs<LoginScreen>());
    QCOMPARE(gone.storage->loadAccountSession(), std::optional<Json>(Json{{"signedIn", false}}));
}

// Killed while signing out, after the note of nobody reached the disk and before the keyring
// removed the refresh token: the next start removes it and logs it out, instead of leaving a
// signed-out user's token in the keyring for good.
void AccountFlowTest::signOutCutShortIsFinishedAtTheNextStart()
{
    QTemporaryDir dir;
    AuthFixture accounts;
    accounts.accounts.addAccount("a@vorlo.test", "secret1", true);
    auto keyring = std::make_shared<HeldRemovalKeyring>();
    accounts.store = keyring;
    const auto client = [&](std::shared_ptr<StorageService> storage) {
        return std::make_shared<SelfHostedAuthService>(accounts.server.url(), keyring, 1500ms,
                                                       storedSessionMarker(std::move(storage)));
    };
    QString refresh;
    {
        App app(accounts, dir, client);
        QVERIFY(!errorOf(app.container->read(authServiceProvider)->signInWithEmail("a@vorlo.test", "secret1")));
        QTRY_VERIFY(app.topAs<MainScreen>());
        refresh = keyring->values().at(SelfHostedAuthService::kRefreshTokenKey);
        keyring->held = true;
        app.container->read(authServiceProvider)->signOut();
        QVERIFY(!accounts.client->currentUser());
        app.store->waitForWrites(); // the note of nobody is on disk
        QVERIFY(keyring->values().count(SelfHostedAuthService::kRefreshTokenKey));
    }
    keyring->held = false;
    App again(accounts, dir, client);
    QTRY_VERIFY(again.topAs<LoginScreen>());
    QTRY_VERIFY(keyring->values().empty());
    QTRY_COMPARE(accounts.server.requestsTo("/api/auth/logout").size(), 1);
    const Json body = Json::parse(accounts.server.requestsTo("/api/auth/logout").first().body.toStdString());
    QCOMPARE(QString::fromStdString(body["refreshToken"].get<std::string>()), refresh);
    QTRY_COMPARE(again.storage->loadAccountSession(), std::optional<Json>(Json{{"signedIn", false}}));
    QVERIFY(!accounts.client->currentUser());
}

QTEST_MAIN(AccountFlowTest)
#include "test_account_flow.moc"
