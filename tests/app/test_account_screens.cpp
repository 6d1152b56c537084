// The sign-in and e-mail verification pages over a scripted account service: validation on
// submit, the loading state, the error box and the mode switch, the reset dialog and the terms
// sheet; the verification poll, the resend countdown and sign-out.

#include "app/data/providers/locale_provider.h"
#include "app/data/services/auth_service.h"
#include "app/data/services/storage_service.h"
#include "app/ui/screens/account/email_verification_screen.h"
#include "app/ui/screens/account/login_screen.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/app_shell.h"
#include "platform/kit/haptics.h"
#include "platform/kit/message_host.h"
#include "support/fake_auth_service.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;

namespace {

// Everything one test needs around a page: settings in a temporary folder, a scripted account
// service, the provider container and a phone-sized window with the app shell. The settings are
// written before the storage service and the container exist, so pages come up in the chosen
// language and look. Tests script `auth`, put a page up with show(), act on it, call settle() and
// then read the widgets, message() or the recorded calls.
struct Pages {
    explicit Pages(const QString &language = QStringLiteral("en"), bool dark = false)
    {
        // Tests look at the top route right after settle(), so no route change may still be
        // sliding in or out.
        platform::Navigator::setAnimationsEnabled(false);
        store = std::shared_ptr<platform::PreferencesStore>(
            platform::PreferencesStore::open(dir.filePath("prefs.sqlite")));
        store->setString("locale", language);
        store->setInt("theme_mode", dark ? 2 : 1);
        storage = std::make_shared<StorageService>(store);
        storage->init().waitForFinished();
        auth = std::make_shared<FakeAuthService>();
        // The concrete fake is kept in `auth` so that tests can script it, while the container
        // gets the same object under the interface type its provider holds.
        container = std::make_unique<platform::ProviderContainer>(std::vector<platform::Override>{
            storageServiceProvider.overrideWithValue(storage),
            authServiceProvider.overrideWithValue(std::static_pointer_cast<AuthService>(auth)),
        });
        window.resize(390, 844);
        shell = new platform::AppShell(&window);
        shell->registerKeys();
        AppTheme::apply(&window, dark);
        window.show();
    }
    ~Pages()
    {
        // The shell goes first, with its pages, while the container they refer to still exists.
        // Waiting for the writes afterwards also covers what the pages stored on their way out,
        // and deleting the shell takes it off the window's child list, so it is not deleted twice.
        delete shell;
        store->waitForWrites();
    }
    // Makes the screen the root route and returns it for chaining. Setting another root destroys
    // it (pollEndsWithThePage relies on that), so the pointer must not be used after the next
    // show().
    template <class S>
    S *show(S *screen)
    {
        shell->navigator()->setRoot(screen);
        settle();
        return screen;
    }
    static void settle()
    {
        // One delivered event often posts the next: a finished future runs a continuation, which
        // updates a widget, which releases another. Five rounds let such chains run out. No time
        // is waited for, which is why tests call checkEmailVerified() and countdownTick()
        // themselves instead of relying on the timers.
        for (int i = 0; i < 5; ++i) {
            // Test functions run outside QCoreApplication::exec(), where processEvents() alone
            // does not carry out deleteLater(); without this line closed pages and dialogs would
            // linger.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    QString message() const { return shell->messageHost()->currentText(); }
    void clearMessages()
    {
        shell->messageHost()->clearSnackBars();
        settle();
    }
    QWidget *top() const { return shell->navigator()->topWidget(); }

    // Declared first and so destroyed last: the folder is removed only after the store with its
    // database file in it has been released.
    QTemporaryDir dir;
    std::shared_ptr<platform::PreferencesStore> store;
    std::shared_ptr<StorageService> storage;
    std::shared_ptr<FakeAuthService> auth;
    std::unique_ptr<platform::ProviderContainer> container;
    QWidget window;
    platform::AppShell *shell = nullptr;
};

// A call that stays open until the test finishes it.
struct Pending {
    // Shared, because the closure handed to the fake service may be kept longer than this object.
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    Pending() { promise->start(); }
    // Each call of the closure returns a future of the same promise, so once it has finished,
    // later calls get the same outcome at once. A test that needs a second open call makes a
    // second Pending.
    std::function<QFuture<void>()> answer() const
    {
        // The pointer is copied into the closure rather than `this`, which keeps the promise alive
        // on its own.
        auto p = promise;
        return [p] { return p->future(); };
    }
    void succeed() { promise->finish(); }
    void fail(const QString &message)
    {
        // The exception has to be set before finish(); a finished promise accepts no more results
        // or errors.
        promise->setException(std::make_exception_ptr(AuthException("server_error", message)));
        promise->finish();
    }
};

// Finds a widget at any depth under the root by its object name. The result is null when the name
// or the type does not match, so renaming an object in a page breaks these tests.
template <class W = QWidget>
W *child(QWidget *root, const char *name)
{
    return root->findChild<W *>(QString::fromLatin1(name));
}

// Leaves emailVerified at its default, which the verification page treats as not verified yet.
AppUser unverified(const QString &email = QStringLiteral("new@vorlo.test"))
{
    return AppUser(QStringLiteral("u1"), AppUser::Options{.email = email});
}

} // namespace

// Each test builds its own Pages, so scripted answers, recorded calls and settings do not carry
// over from one to the next. Slots ending in _data are not tests: QTest runs them to fill the rows
// for the slot of the same name, and the columns must match the QFETCH lines there in name and
// type.
class AccountScreensTest : public QObject {
    Q_OBJECT

private slots:
    void validation_data();
    void validation();
    void loadingDisablesSubmitAndAnonymous();
    void modeSwitchClearsTheError();
    void signUpSuccessMessage();
    void anonymousSkipsValidation();
    void resetDialog_data();
    void resetDialog();
    void termsSheet();
    void screenReaderOnTheSignInPage();
    void fieldIconsAreNoControls_data();
    void fieldIconsAreNoControls();
    void messagesAreReadAsTheyAppear_data();
    void messagesAreReadAsTheyAppear();
    void keyboardPlaceWhileACallRuns_data();
    void keyboardPlaceWhileACallRuns();
    void keyboardShowsThePassword();
    void chineseTexts();
    void pollStopsWhenVerified();
    void pollsNeverOverlap();
    void pollEndsWithThePage();
    void resendCountdown();
    void resendFailureLeavesButtonEnabled();
    void keyboardPlaceWhileResending_data();
    void keyboardPlaceWhileResending();
    void verificationPageTexts_data();
    void verificationPageTexts();
    void signOutFromVerification();
    void looks_data();
    void looks();
};

void AccountScreensTest::validation_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("emailMessage");
    QTest::addColumn<QString>("passwordMessage");
    QTest::addColumn<QString>("sentEmail"); // the address the account call gets; empty: no call
    QTest::newRow("both empty") << ""
                                << ""
                                << "Please enter email"
                                << "Please enter password"
                                << "";
    QTest::newRow("no @") << "ada.example"
                          << "secret1"
                          << "Please enter a valid email"
                          << ""
                          << "";
    // Together with the next row this pins the limit: five characters are refused, six are
    // accepted.
    QTest::newRow("5 characters") << "a@b.c"
                                  << "12345"
                                  << ""
                                  << "Password must be at least 6 characters"
                                  << "";
    QTest::newRow("6 characters") << "a@b.c"
                                  << "123456"
                                  << ""
                                  << ""
                                  << "a@b.c";
    QTest::newRow("blanks around the address") << "  a@b.c \t"
                                               << "123456"
                                               << ""
                                               << ""
                                               << "a@b.c";
    // The page asks for no more than an @ in the address. "ada@" passes and is sent, and judging
    // it further is left to the service.
    QTest::newRow("name and @ alone") << "ada@"
                                      << "123456"
                                      << ""
                                      << ""
                                      << "ada@";
}

// Runs each row through a press of Sign In and compares three things: the message under each
// field, and the calls that reached the service. Both fields are checked in one press, as the row
// with two empty fields shows.
void AccountScreensTest::validation()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, emailMessage);
    QFETCH(QString, passwordMessage);
    QFETCH(QString, sentEmail);
    Pages p;
    auto *page = p.show(new LoginScreen(*p.container));
    auto *emailError = child<QLabel>(page, "emailError");
    child<QLineEdit>(page, "email")->setText(email);
    child<QLineEdit>(page, "password")->setText(password);
    // Nothing is checked while typing.
    QVERIFY(!emailError->isVisibleTo(page));
    child<QPushButton>(page, "submit")->click();
    Pages::settle();
    // A hidden label counts as an empty text, so one column says both whether a message shows and
    // what it says. isVisibleTo() asks about the label within the page and does not depend on the
    // window being on screen.
    QCOMPARE(emailError->isVisibleTo(page) ? emailError->text() : QString(), emailMessage);
    auto *passwordError = child<QLabel>(page, "passwordError");
    QCOMPARE(passwordError->isVisibleTo(page) ? passwordError->text() : QString(), passwordMessage);
    // The whole call list is compared, so a row with a field message also proves that the service
    // was not asked at all.
    QCOMPARE(p.auth->calls, sentEmail.isEmpty() ? QStringList() : QStringList{"signInWithEmail " + sentEmail});
}

// Follows one sign-in from press to failure and a second one to success. The open call holds the
// page in its loading state for as long as the checks need.
void AccountScreensTest::loadingDisablesSubmitAndAnonymous()
{
    Pages p;
    platform::HapticsRecord haptics;
    auto *page = p.show(new LoginScreen(*p.container));
    Pending call;
    p.auth->answer("signInWithEmail", call.answer());
    child<QLineEdit>(page, "email")->setText("a@b.c");
    child<QLineEdit>(page, "password")->setText("wrong!!");
    child<QPushButton>(page, "submit")->click();
    Pages::settle();
    QVERIFY(page->isLoading());
    QVERIFY(!child<QPushButton>(page, "submit")->isEnabled());
    QVERIFY(child<QPushButton>(page, "submit")->text().isEmpty()); // the spinner instead
    QVERIFY(!child<QPushButton>(page, "anonymous")->isEnabled());
    // Only the buttons that start an account call are locked; switching the mode, the reset dialog
    // and the terms stay usable meanwhile.
    for (const char *name : {"modeSwitch", "forgotPassword", "terms"})
        QVERIFY2(child<QWidget>(page, name)->isEnabled(), name);
    // A second press while loading starts nothing.
    child<QPushButton>(page, "submit")->click();
    // Still one call: the disabled button ignored the second press.
    QCOMPARE(p.auth->count("signInWithEmail"), 1);

    call.fail("Invalid email or password");
    Pages::settle();
    QVERIFY(!page->isLoading());
    QVERIFY(child<QWidget>(page, "errorBox")->isVisibleTo(page));
    // The text is the page's own wording: the service's message had no full stop.
    QCOMPARE(child<QLabel>(page, "errorText")->text(), QStringLiteral("Invalid email or password."));
    QVERIFY(child<QPushButton>(page, "submit")->isEnabled());
    QCOMPARE(child<QPushButton>(page, "submit")->text(), QStringLiteral("Sign In"));
    QVERIFY(haptics.played().isEmpty());

    // The next attempt clears the box as it starts, and a success plays the haptic.
    p.auth->answer("signInWithEmail", {});
    // The first promise has already finished with an error and cannot be opened again.
    Pending second;
    p.auth->answer("signInWithEmail", second.answer());
    child<QPushButton>(page, "submit")->click();
    Pages::settle();
    QVERIFY(!child<QWidget>(page, "errorBox")->isVisibleTo(page));
    second.succeed();
    Pages::settle();
    QVERIFY(!page->errorText());
    // The list holds a single entry, so the failed attempt added none and the success played
    // exactly one.
    QCOMPARE(haptics.played(), QList<platform::HapticFeedback>{platform::HapticFeedback::MediumImpact});
}

// Provokes an error in sign-in mode, then switches to sign-up on the same page and submits again.
void AccountScreensTest::modeSwitchClearsTheError()
{
    Pages p;
    auto *page = p.show(new LoginScreen(*p.container));
    // The text shown is the page's own sentence for a timeout; the wording carried by the
    // exception does not appear in it.
    p.auth->answer("signInWithEmail", [] {
        return FakeAuthService::failure(std::make_exception_ptr(AuthTimeoutError("TimeoutException")));
    });
    child<QLineEdit>(page, "email")->setText("a@b.c");
    child<QLineEdit>(page, "password")->setText("secret1");
    child<QPushButton>(page, "submit")->click();
    Pages::settle();
    QCOMPARE(child<QLabel>(page, "errorText")->text(), QStringLiteral("Connection timed out. Please try again later."));
    QVERIFY(child<QWidget>(page, "forgotPassword")->isVisibleTo(page));
    child<QPushButton>(page, "modeSwitch")->click();
    Pages::settle();
    QVERIFY(page->isSignUp());
    QVERIFY(!child<QWidget>(page, "errorBox")->isVisibleTo(page));
    // Resetting a password makes sense only for an existing account, so the link goes away in
    // sign-up mode.
    QVERIFY(!child<QWidget>(page, "forgotPassword")->isVisibleTo(page));
    QCOMPARE(child<QPushButton>(page, "submit")->text(), QStringLiteral("Sign Up"));
    QCOMPARE(child<QPushButton>(page, "modeSwitch")->text(), QStringLiteral("Already have an account? Sign In"));
    QCOMPARE(child<QLineEdit>(page, "email")->text(), QStringLiteral("a@b.c")); // fields keep their text
    child<QPushButton>(page, "submit")->click();
    Pages::settle();
    // The same button now registers, which shows that the mode decides the call when the button is
    // pressed.
    QCOMPARE(p.auth->calls.last(), QStringLiteral("registerWithEmail a@b.c"));
}

// No answer is scripted for the registration, so the fake's default outcome stands for success.
void AccountScreensTest::signUpSuccessMessage()
{
    Pages p;
    auto *page = p.show(new LoginScreen(*p.container));
    child<QPushButton>(page, "modeSwitch")->click();
    child<QLineEdit>(page, "email")->setText("new@vorlo.test");
    child<QLineEdit>(page, "password")->setText("secret1");
    child<QPushButton>(page, "submit")->click();
    Pages::settle();
    QCOMPARE(p.message(), QStringLiteral("Verification email sent. Please check your inbox."));
    // The message stays for five seconds, and the test pins that length along with the text.
    QCOMPARE(p.shell->messageHost()->currentDurationMs(), 5000);
}

// Both fields stay empty, which would stop a sign-in with "Please enter email". The anonymous call
// must go out all the same, and its failure must show in the error box, not at the fields.
void AccountScreensTest::anonymousSkipsValidation()
{
    Pages p;
    auto *page = p.show(new LoginScreen(*p.container));
    p.auth->answer("signInAnonymously", [] {
        return FakeAuthService::failure(std::make_exception_ptr(AuthNetworkError("SocketException: refused")));
    });
    child<QPushButton>(page, "anonymous")->click();
    Pages::settle();
    QCOMPARE(p.auth->calls, QStringList{"signInAnonymously"});
    QVERIFY(!child<QLabel>(page, "emailError")->isVisibleTo(page));
    QCOMPARE(child<QLabel>(page, "errorText")->text(), QStringLiteral("Connection failed. Please check your network."));
}

// The outcome column steers the test: "invalid" is stopped in the dialog without a call, "fails"
// reaches the service and is refused, "sent" succeeds.
void AccountScreensTest::resetDialog_data()
{
    QTest::addColumn<QString>("typed");   // the dialog's text before Send
    QTest::addColumn<QString>("outcome"); // invalid, fails, sent
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "invalid"
                           << "Please enter a valid email";
    QTest::newRow("no @") << "ada"
                          << "invalid"
                          << "Please enter a valid email";
    QTest::newRow("server refuses") << "nobody@vorlo.test"
                                    << "fails"
                                    << "Failed to send, please check email";
    QTest::newRow("sent") << " ada@vorlo.test "
                          << "sent"
                          << "Password reset email sent";
}

// Opens the dialog from a page with an address typed in, replaces that address with the row's text
// and presses Send.
void AccountScreensTest::resetDialog()
{
    QFETCH(QString, typed);
    QFETCH(QString, outcome);
    QFETCH(QString, message);
    Pages p;
    auto *page = p.show(new LoginScreen(*p.container));
    child<QLineEdit>(page, "email")->setText("typed@vorlo.test");
    child<QPushButton>(page, "forgotPassword")->click();
    Pages::settle();
    // The cast gives null when another kind of widget is on top, so the next line fails the test
    // before the dialog is used.
    auto *dialog = qobject_cast<ForgotPasswordDialog *>(p.top());
    QVERIFY(dialog);
    auto *field = child<QLineEdit>(dialog, "resetEmail");
    QCOMPARE(field->text(), QStringLiteral("typed@vorlo.test")); // pre-filled from the page
    field->setText(typed);
    QCOMPARE(child<QLineEdit>(page, "email")->text(), QStringLiteral("typed@vorlo.test")); // its own copy
    if (outcome == "fails")
        p.auth->answer("sendPasswordResetEmail", [] {
            return FakeAuthService::failure(std::make_exception_ptr(AuthException("server_error", "User not found")));
        });
    child<QPushButton>(dialog, "send")->click();
    Pages::settle();
    QCOMPARE(p.message(), message);
    // For an invalid address the list must be empty; otherwise it holds just the one call with the
    // trimmed address.
    QCOMPARE(p.auth->calls,
             outcome == "invalid" ? QStringList() : QStringList{"sendPasswordResetEmail " + typed.trimmed()});
    // The dialog closes only after success, so a wrong address can be corrected in place. Once
    // sent, the dialog may already be destroyed: from here its pointer is compared, and used again
    // only in the rows where it stayed open.
    QCOMPARE(p.top() == dialog, outcome != "sent");
    if (outcome != "sent") {
        child<QPushButton>(dialog, "cancel")->click();
        Pages::settle();
        QCOMPARE(p.top(), static_cast<QWidget *>(page));
    }
}

void AccountScreensTest::termsSheet()
{
    Pages p;
    auto *page = p.show(new LoginScreen(*p.container));
    // The terms link is looked up as a plain QWidget, which has no click(), so the test sends real
    // mouse events.
    QTest::mouseClick(child<QWidget>(page, "terms"), Qt::LeftButton);
    Pages::settle();
    auto *sheet = qobject_cast<TermsOfServiceSheet *>(p.top());
    QVERIFY(sheet);
    // The kind of the route matters besides the widget's type: the terms must come up as a sheet,
    // not as a dialog or a page.
    QCOMPARE(p.shell->navigator()->routes().last().kind, platform::RouteKind::Sheet);
    const auto sections = TermsOfServiceSheet::sections(QStringLiteral("en"));
    QCOMPARE(sections.size(), 5);
    // The list counts from zero while the headings count from one: index 2 is "3.", and index 4
    // below is "5.", the last of five.
    QCOMPARE(sections.at(2).heading, QStringLiteral("3. Privacy & Data Collection"));
    QVERIFY(sections.at(2).body.contains("AI service"));
    QCOMPARE(TermsOfServiceSheet::sections(QStringLiteral("zh")).at(4).heading, QStringLiteral("5. 服务变更与终止"));
    child<QPushButton>(sheet, "agree")->click();
    Pages::settle();
    QCOMPARE(p.top(), static_cast<QWidget *>(page));
}

// Through the accessibility interface only: the terms link opens its sheet, the eye button
// says what it will do.
void AccountScreensTest::screenReaderOnTheSignInPage()
{
    Pages p;
    auto *page = p.show(new LoginScreen(*p.container));
    // The fields' buttons assistive technology is offered, by the names it reads.
    auto iconNames = [page] {
        // Gathered afresh at each call, because the name changes with the state of the button.
        // Buttons without an accessible action are left out, so the pictures in the fields do not
        // appear in the list.
        QStringList names;
        for (auto *b : page->findChildren<QToolButton *>())
            if (!platform::accessibleActions(b).isEmpty())
                names << QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
        return names;
    };
    QCOMPARE(iconNames(), QStringList{"Show password"});
    QVERIFY(platform::unnamedControls(page).isEmpty());
    // The eye is an action placed in the line edit; triggering it takes the same path as a press
    // of the button that shows it.
    auto *eye = page->findChild<QAction *>("togglePassword");
    QVERIFY(eye);
    eye->trigger();
    Pages::settle();
    QCOMPARE(iconNames(), QStringList{"Hide password"});
    // The press goes through the accessibility interface and not through mouse events, so the link
    // must offer that action itself.
    QVERIFY(platform::doAccessibleAction(child<QWidget>(page, "terms"), QStringLiteral("Press")));
    Pages::settle();
    QVERIFY(qobject_cast<TermsOfServiceSheet *>(p.top()));
}

void AccountScreensTest::fieldIconsAreNoControls_data()
{
    QTest::addColumn<bool>("resetDialog");
    QTest::addColumn<int>("pictures"); // the fields' icons that only show what the field holds
    // The sign-in page has the envelope and the lock, the reset dialog only the envelope. The eye
    // is not counted.
    QTest::newRow("sign-in page") << false << 2;
    QTest::newRow("reset dialog") << true << 1;
}

// The envelope and the lock in the fields are pictures: assistive technology is offered no
// button there whose press does nothing, and a tap on one goes to its field. The eye is the one
// button, and its press shows the password.
void AccountScreensTest::fieldIconsAreNoControls()
{
    QFETCH(bool, resetDialog);
    QFETCH(int, pictures);
    Pages p;
    auto *page = p.show(new LoginScreen(*p.container));
    // hasFocus() is true only in the active window, so the focus checks below would fail without
    // this wait.
    p.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&p.window));
    QWidget *form = page;
    if (resetDialog) {
        page->showForgotPasswordDialog();
        Pages::settle();
        form = p.top();
        QVERIFY(qobject_cast<ForgotPasswordDialog *>(form));
    }
    int seen = 0;
    // QLineEdit shows each of its actions as a QToolButton child, which is why the icons are found
    // by that type and their parent must be a field.
    for (auto *icon : form->findChildren<QToolButton *>()) {
        auto *field = qobject_cast<QLineEdit *>(icon->parentWidget());
        QVERIFY(field);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(icon);
        // The button carries no name of its own here; its default action tells the eye from the
        // pictures.
        if (icon->defaultAction() && icon->defaultAction()->objectName() == QLatin1String("togglePassword")) {
            QCOMPARE(iface->role(), QAccessible::Button);
            QVERIFY(platform::doAccessibleAction(icon, QStringLiteral("Press")));
            Pages::settle();
            QCOMPARE(field->echoMode(), QLineEdit::Normal);
            continue;
        }
        ++seen;
        QCOMPARE(iface->role(), QAccessible::Graphic);
        QVERIFY2(platform::accessibleActions(icon).isEmpty(), qPrintable(platform::accessibleActions(icon).join(", ")));
        QVERIFY(platform::accessibleControls(form).count(icon) == 0);
        // A tap on the picture, routed as the window routes it, puts the cursor in the field.
        auto *elsewhere = resetDialog ? child<QWidget>(form, "cancel") : child<QWidget>(form, "submit");
        // The focus is first put elsewhere; a field that already had it would pass without the tap
        // doing anything.
        elsewhere->setFocus(Qt::OtherFocusReason);
        QVERIFY(!field->hasFocus());
        // Sent to the native window at the icon's position, so Qt itself picks the widget that
        // receives the click. Sent to the icon directly, the event would skip that choice.
        QTest::mouseClick(p.window.windowHandle(), Qt::LeftButton, {}, icon->mapTo(&p.window, icon->rect().center()));
        QVERIFY2(field->hasFocus(), qPrintable(field->objectName()));
    }
    // Guards the loop: with no icons found, the checks inside it would not have run and the test
    // would otherwise pass.
    QCOMPARE(seen, pictures);
}

// The first three rows fail in the service and use the shared error box; the last two are stopped
// by the page's own checks and use the label of the field, so they script no failure.
void AccountScreensTest::messagesAreReadAsTheyAppear_data()
{
    QTest::addColumn<bool>("signUp");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("failure"); // the account call's: none, refused, network
    QTest::addColumn<QString>("where");   // the message's object name
    QTest::addColumn<QString>("text");
    QTest::newRow("wrong password") << false << "ada@vorlo.test"
                                    << "wrong!!"
                                    << "refused"
                                    << "errorBox"
                                    << "Invalid email or password.";
    QTest::newRow("no network") << false << "ada@vorlo.test"
                                << "secret1"
                                << "network"
                                << "errorBox"
                                << "Connection failed. Please check your network.";
    QTest::newRow("sign-up without network") << true << "ada@vorlo.test"
                                             << "secret1"
                                             << "network"
                                             << "errorBox"
                                             << "Connection failed. Please check your network.";
    QTest::newRow("too-short password") << false << "ada@vorlo.test"
                                        << "12345"
                                        << "none"
                                        << "passwordError"
                                        << "Password must be at least 6 characters";
    QTest::newRow("no address") << true << ""
                                << "secret1"
                                << "none"
                                << "emailError"
                                << "Please enter email";
}

// A message in answer to "Sign In" or "Sign Up" reaches a screen reader without the focus going
// there: it is a notification named by its text, and it appears (Qt tells assistive technology
// of each appearance) at every press, also the second time the same thing fails.
void AccountScreensTest::messagesAreReadAsTheyAppear()
{
    QFETCH(bool, signUp);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, failure);
    QFETCH(QString, where);
    QFETCH(QString, text);
    Pages p;
    auto *page = p.show(new LoginScreen(*p.container));
    if (signUp)
        child<QPushButton>(page, "modeSwitch")->click();
    // Answers are scripted by call name, so the name has to match the mode the page is in.
    const QString call = signUp ? QStringLiteral("registerWithEmail") : QStringLiteral("signInWithEmail");
    if (failure == "refused")
        p.auth->answer(call, [] {
            return FakeAuthService::failure(
                std::make_exception_ptr(AuthException("server_error", "Invalid email or password")));
        });
    else if (failure == "network")
        p.auth->answer(call, [] {
            return FakeAuthService::failure(std::make_exception_ptr(AuthNetworkError("SocketException: refused")));
        });
    child<QLineEdit>(page, "email")->setText(email);
    child<QLineEdit>(page, "password")->setText(password);
    // Looked up before the first press, because the page keeps one widget for the message and
    // shows or hides it; the filter below watches that same widget throughout.
    auto *message = child<QWidget>(page, qPrintable(where));
    QVERIFY(message);
    // Counts how often the message is shown. It returns false, so the event goes on to the widget
    // as usual.
    struct Appearances : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            count += e->type() == QEvent::Show ? 1 : 0;
            return false;
        }
    } appearances;
    message->installEventFilter(&appearances);
    // After the first press the count is 1. The second press fails in the same way, and the count
    // must become 2: the page has to hide the message and show it again. A message left standing
    // would keep the count at 1 and stay silent for a screen reader.
    for (int press = 1; press <= 2; ++press) {
        child<QPushButton>(page, "submit")->click();
        Pages::settle();
        QVERIFY(message->isVisibleTo(page));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(message);
        QCOMPARE(iface->role(), QAccessible::Notification);
        QCOMPARE(iface->text(QAccessible::Name), text);
        QCOMPARE(appearances.count, press);
    }
    message->removeEventFilter(&appearances);
    // A field that failed says so when the keyboard is back on it.
    if (where != "errorBox")
        QCOMPARE(
            QAccessible::queryAccessibleInterface(child<QWidget>(page, where == "emailError" ? "email" : "password"))
                ->text(QAccessible::Description),
            text);
}

// The third row covers the anonymous button, which is locked by the same loading state as the
// submit button.
void AccountScreensTest::keyboardPlaceWhileACallRuns_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("movedOn"); // the keyboard went into the address field meanwhile
    QTest::newRow("sign in") << "submit" << false;
    QTest::newRow("sign in, moved on meanwhile") << "submit" << true;
    QTest::newRow("anonymous") << "anonymous" << false;
}

// A button pressed by keyboard is disabled while its call runs, which sent the focus on to the
// next control ("Don't have an account? Sign Up", which the next Space took). The focus waits
// on the page, where a key does nothing, and is back on the button when the call has failed,
// unless the keyboard moved on meanwhile.
void AccountScreensTest::keyboardPlaceWhileACallRuns()
{
    QFETCH(QString, button);
    QFETCH(bool, movedOn);
    Pages p;
    auto *page = p.show(new LoginScreen(*p.container));
    p.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&p.window));
    Pending call;
    p.auth->answer(button == "submit" ? "signInWithEmail" : "signInAnonymously", call.answer());
    auto *email = child<QLineEdit>(page, "email");
    email->setText("ada@vorlo.test");
    child<QLineEdit>(page, "password")->setText("secret1");
    auto *pressed = child<QPushButton>(page, qPrintable(button));
    // Real focus and a real key are needed here: click() would start the call without the button
    // ever holding the focus.
    pressed->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pressed, Qt::Key_Space);
    Pages::settle();
    QVERIFY(page->isLoading());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(page));
    // This is the stray second Space. Had the focus slid on to the mode switch, the page would now
    // be in sign-up mode, which the check after it would catch.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    Pages::settle();
    QVERIFY(!page->isSignUp());
    // Stands for a user who tabs into the address field while the call is still running.
    if (movedOn)
        email->setFocus(Qt::TabFocusReason);
    call.fail("Invalid email or password");
    Pages::settle();
    QVERIFY(child<QWidget>(page, "errorBox")->isVisibleTo(page));
    // Someone who moved on must not be pulled back, so the button gets the focus again only if it
    // was left waiting on the page.
    QWidget *expected = movedOn ? static_cast<QWidget *>(email) : pressed;
    QVERIFY2(QApplication::focusWidget() == expected,
             QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "none");
    QVERIFY(!page->isSignUp());
}

// By keyboard alone: Tab from the password field reaches the eye button, and Space shows the
// password as a tap does (and hides it again).
void AccountScreensTest::keyboardShowsThePassword()
{
    Pages p;
    auto *page = p.show(new LoginScreen(*p.container));
    p.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&p.window));
    auto *password = child<QLineEdit>(page, "password");
    QVERIFY(password);
    password->setFocus(Qt::TabFocusReason);
    // The button sits inside the field, yet it has to be a Tab stop of its own for this to work.
    QTest::keyClick(password, Qt::Key_Tab);
    auto *eye = qobject_cast<QToolButton *>(QApplication::focusWidget());
    QVERIFY2(eye, QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "none");
    // Makes sure that the Tab reached the button within the password field and not some other tool
    // button.
    QVERIFY(password->isAncestorOf(eye));
    QCOMPARE(QAccessible::queryAccessibleInterface(eye)->text(QAccessible::Name), QStringLiteral("Show password"));
    // The password starts hidden: the first Space must show it, the second must hide it again.
    for (const auto echo : {QLineEdit::Normal, QLineEdit::Password}) {
        QTest::keyClick(eye, Qt::Key_Space);
        Pages::settle();
        QCOMPARE(password->echoMode(), echo);
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(eye)->text(QAccessible::Name), QStringLiteral("Show password"));
}

void AccountScreensTest::chineseTexts()
{
    // The language is stored before the page is built, so these texts come from the saved setting;
    // the change further down goes through the provider instead.
    Pages p("zh");
    auto *page = p.show(new LoginScreen(*p.container));
    QCOMPARE(child<QPushButton>(page, "submit")->text(), QStringLiteral("登录"));
    QCOMPARE(child<QPushButton>(page, "anonymous")->text(), QStringLiteral("跳过登录，匿名使用"));
    child<QPushButton>(page, "submit")->click();
    Pages::settle();
    QCOMPARE(child<QLabel>(page, "emailError")->text(), QStringLiteral("请输入邮箱"));
    QCOMPARE(child<QLabel>(page, "passwordError")->text(), QStringLiteral("请输入密码"));
    // A change of language follows at once.
    p.container->notifier(localeProvider)->setLocale("en");
    Pages::settle();
    // The same page object is still in use: its texts were replaced in place, without building a
    // new page.
    QCOMPARE(child<QPushButton>(page, "submit")->text(), QStringLiteral("Sign In"));
}

// Calls the check by hand in place of the timer, once while the address is unverified, once after
// the server has verified it, and once more after the poll has stopped.
void AccountScreensTest::pollStopsWhenVerified()
{
    Pages p;
    platform::HapticsRecord haptics;
    // The user is announced before the page is made, so the page finds an unverified account when
    // it starts.
    p.auth->announce(unverified());
    auto *page = p.show(new EmailVerificationScreen(*p.container));
    QVERIFY(page->isPolling());
    page->checkEmailVerified(); // one tick of the poll
    Pages::settle();
    QCOMPARE(p.auth->count("reloadUser"), 1);
    QVERIFY(page->isPolling()); // still unverified
    QVERIFY(haptics.played().isEmpty());
    // The address is verified on the server: the next reload brings the flag.
    p.auth->answer("reloadUser", [&p] {
        // The reload itself brings the news: the flag changes while the call runs, not before it,
        // as it does when the link was opened on another device.
        p.auth->current = AppUser(QStringLiteral("u1"),
                                  AppUser::Options{.email = QStringLiteral("new@vorlo.test"), .emailVerified = true});
        return platform::readyVoid();
    });
    page->checkEmailVerified();
    Pages::settle();
    QVERIFY(p.container->read(emailVerifiedProvider));
    QVERIFY(!page->isPolling());
    QCOMPARE(haptics.played(), QList<platform::HapticFeedback>{platform::HapticFeedback::MediumImpact});
    page->checkEmailVerified(); // a stopped poll checks no more
    Pages::settle();
    // Two reloads for three checks: the one after the poll stopped did not reach the service.
    QCOMPARE(p.auth->count("reloadUser"), 2);
}

void AccountScreensTest::pollsNeverOverlap()
{
    Pages p;
    p.auth->announce(unverified());
    auto *page = p.show(new EmailVerificationScreen(*p.container));
    // Keeps the first check open, like a server that needs longer to answer than the poll waits
    // between two ticks.
    Pending slow;
    p.auth->answer("reloadUser", slow.answer());
    page->checkEmailVerified();
    page->checkEmailVerified(); // the next tick while the first check runs
    Pages::settle();
    QCOMPARE(p.auth->count("reloadUser"), 1);
    slow.succeed();
    Pages::settle();
    QVERIFY(!page->isChecking());
    p.auth->answer("reloadUser", {});
    page->checkEmailVerified();
    Pages::settle();
    // The second reload shows that finishing a check clears the mark that held others back;
    // otherwise the poll would stay blocked after its first answer.
    QCOMPARE(p.auth->count("reloadUser"), 2);
}

// Takes the page away while its check is still waiting for the service, then lets the answer
// arrive.
void AccountScreensTest::pollEndsWithThePage()
{
    Pages p;
    platform::HapticsRecord haptics;
    p.auth->announce(unverified());
    // A QPointer turns null when its object is destroyed, so the test can see that the page is
    // really gone.
    QPointer<EmailVerificationScreen> page = p.show(new EmailVerificationScreen(*p.container));
    QPointer<QTimer> poll = page->findChild<QTimer *>();
    Pending slow;
    p.auth->answer("reloadUser", slow.answer());
    page->checkEmailVerified();
    Pages::settle();
    // Replacing the root route destroys the page while its check is open.
    p.shell->navigator()->setRoot(new QWidget);
    Pages::settle();
    QVERIFY(!page);
    // A check that was under way finds nobody: no haptic, no crash.
    p.auth->current = AppUser(QStringLiteral("u1"), AppUser::Options{.emailVerified = true});
    // The user counts as verified by now, so a continuation that still ran for the old page would
    // take the path of success and play the haptic.
    slow.succeed();
    Pages::settle();
    QVERIFY(haptics.played().isEmpty());
}

// Walks through a whole resend: the open call, the message, the countdown second by second, and
// the button back in its first state.
void AccountScreensTest::resendCountdown()
{
    Pages p;
    platform::HapticsRecord haptics;
    p.auth->announce(unverified());
    auto *page = p.show(new EmailVerificationScreen(*p.container));
    auto *button = child<QPushButton>(page, "resend");
    QCOMPARE(button->text(), QStringLiteral("Resend Verification Email"));
    Pending call;
    p.auth->answer("resendVerificationEmail", call.answer());
    button->click();
    button->click(); // a double tap starts one resend
    Pages::settle();
    QCOMPARE(p.auth->count("resendVerificationEmail"), 1);
    QVERIFY(page->isResending());
    QVERIFY(!button->isEnabled());
    call.succeed();
    Pages::settle();
    QCOMPARE(p.message(), QStringLiteral("Verification email resent"));
    QCOMPARE(haptics.played(), QList<platform::HapticFeedback>{platform::HapticFeedback::MediumImpact});
    QVERIFY(page->isCountingDown());
    // The countdown includes zero: the texts run from "Resend in 60 s" to "Resend in 0 s", which
    // makes 61 rounds, and the tick of the last round brings the button back.
    for (int left = 60; left >= 0; --left) {
        QCOMPARE(button->text(), QStringLiteral("Resend in %1 s").arg(left));
        QVERIFY(!button->isEnabled());
        button->click(); // does nothing meanwhile
        page->countdownTick();
    }
    // 61 ticks after the resend the button is back.
    QCOMPARE(button->text(), QStringLiteral("Resend Verification Email"));
    QVERIFY(button->isEnabled());
    QVERIFY(!page->isCountingDown());
    // Neither the double tap nor the 61 clicks during the countdown led to another call.
    QCOMPARE(p.auth->count("resendVerificationEmail"), 1);
}

// The countdown starts only after a mail was sent. When the call fails, the button must be usable
// at once, so that the user can try again.
void AccountScreensTest::resendFailureLeavesButtonEnabled()
{
    Pages p;
    p.auth->announce(unverified());
    auto *page = p.show(new EmailVerificationScreen(*p.container));
    p.auth->answer("resendVerificationEmail", [] {
        return FakeAuthService::failure(std::make_exception_ptr(AuthNetworkError("SocketException")));
    });
    child<QPushButton>(page, "resend")->click();
    Pages::settle();
    QCOMPARE(p.message(), QStringLiteral("Failed to send, please try again"));
    QVERIFY(page->canResend());
    QVERIFY(child<QPushButton>(page, "resend")->isEnabled());
    QVERIFY(!page->isCountingDown());
}

// The two outcomes differ in when the button can be pressed again, and so in when the focus has to
// return to it.
void AccountScreensTest::keyboardPlaceWhileResending_data()
{
    QTest::addColumn<bool>("sent");
    QTest::newRow("sent: back after the countdown") << true;
    QTest::newRow("failed: back at once") << false;
}

// Space on "Resend Verification Email" disables it (for 61 s once sent), which sent the focus on
// to "Use a different account", where the next Space signed out. The focus waits on the page and
// is back on the button once it can be pressed again.
void AccountScreensTest::keyboardPlaceWhileResending()
{
    QFETCH(bool, sent);
    Pages p;
    p.auth->announce(unverified());
    auto *page = p.show(new EmailVerificationScreen(*p.container));
    p.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&p.window));
    Pending call;
    p.auth->answer("resendVerificationEmail", call.answer());
    auto *resend = child<QPushButton>(page, "resend");
    resend->setFocus(Qt::TabFocusReason);
    QTest::keyClick(resend, Qt::Key_Space);
    Pages::settle();
    QVERIFY(page->isResending());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(page));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    Pages::settle();
    // Signing out is the harm a stray Space could do here, so the recorded calls are checked both
    // now and at the end.
    QVERIFY(!p.auth->calls.contains("signOut"));
    if (sent)
        call.succeed();
    else
        call.fail("SocketException");
    Pages::settle();
    if (sent) {
        // After a success the button is still locked by the countdown, so the focus must keep
        // waiting on the page.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(page));
        // Counts 0 to 60, the same 61 ticks that resendCountdown() traces one by one.
        for (int tick = 0; tick <= 60; ++tick)
            page->countdownTick();
        Pages::settle();
    }
    QVERIFY(resend->isEnabled());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(resend));
    QVERIFY(!p.auth->calls.contains("signOut"));
}

void AccountScreensTest::verificationPageTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("withUser");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("email");
    QTest::newRow("en") << "en" << true << "Verify Your Email"
                        << "new@vorlo.test";
    QTest::newRow("zh") << "zh" << true << "验证您的邮箱"
                        << "new@vorlo.test";
    // Without a signed-in user the page must still come up, with its address label empty.
    QTest::newRow("no user") << "en" << false << "Verify Your Email"
                             << "";
}

void AccountScreensTest::verificationPageTexts()
{
    QFETCH(QString, language);
    QFETCH(bool, withUser);
    QFETCH(QString, title);
    QFETCH(QString, email);
    Pages p(language);
    if (withUser)
        p.auth->announce(unverified());
    auto *page = p.show(new EmailVerificationScreen(*p.container));
    // The title is looked for among the texts of all labels, so the test does not depend on an
    // object name for it.
    QStringList texts;
    for (auto *l : page->findChildren<QLabel *>())
        texts << l->text();
    QVERIFY2(texts.contains(title), qPrintable(texts.join('|')));
    QCOMPARE(child<QLabel>(page, "email")->text(), email);
    QCOMPARE(child<QPushButton>(page, "signOut")->text(),
             language == "zh" ? QStringLiteral("使用其他账号") : QStringLiteral("Use a different account"));
}

// Leaving the verification page is a plain sign-out. The exact call list also shows that no reload
// or resend went out beside it.
void AccountScreensTest::signOutFromVerification()
{
    Pages p;
    platform::HapticsRecord haptics;
    p.auth->announce(unverified());
    auto *page = p.show(new EmailVerificationScreen(*p.container));
    child<QPushButton>(page, "signOut")->click();
    Pages::settle();
    QCOMPARE(p.auth->calls, QStringList{"signOut"});
    QVERIFY(!p.auth->current);
    // A light tap, in contrast to the medium one that the successes of this page play.
    QCOMPARE(haptics.played(), QList<platform::HapticFeedback>{platform::HapticFeedback::LightImpact});
}

// Language and look are crossed because both change what is drawn: the texts differ in length, the
// theme in its colours.
void AccountScreensTest::looks_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::newRow("en light") << "en" << false;
    QTest::newRow("en dark") << "en" << true;
    QTest::newRow("zh light") << "zh" << false;
    QTest::newRow("zh dark") << "zh" << true;
}

// Every control has a name for assistive technology; VORLO_SHOT_DIR=folder keeps pictures of
// the two pages, the reset dialog and the terms sheet.
void AccountScreensTest::looks()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    Pages p(language, dark);
    const QString tag = language + (dark ? "_dark" : "_light");
    // Does nothing unless the variable is set. A picture is named after the step and the row, such
    // as "login_error_en_dark.png". The folder has to exist already, because saving does not
    // create it.
    const auto shoot = [&](const QString &name) {
        if (qEnvironmentVariableIsSet("VORLO_SHOT_DIR"))
            p.window.grab().save(qEnvironmentVariable("VORLO_SHOT_DIR") + "/" + name + "_" + tag + ".png");
    };
    auto *page = p.show(new LoginScreen(*p.container));
    // Both fields are still empty, so this brings up the two field messages without a call; the
    // failing answer is scripted only afterwards, for the second submit.
    page->handleSubmit(); // the field messages
    p.auth->answer("signInWithEmail", [] {
        return FakeAuthService::failure(
            std::make_exception_ptr(AuthException("server_error", "Invalid email or password")));
    });
    child<QLineEdit>(page, "email")->setText("ada@vorlo.test");
    child<QLineEdit>(page, "password")->setText("secret1");
    shoot("login_messages");
    page->handleSubmit();
    Pages::settle();
    QVERIFY(platform::unnamedControls(page).isEmpty());
    shoot("login_error");
    page->showForgotPasswordDialog();
    Pages::settle();
    QVERIFY(platform::unnamedControls(p.top()).isEmpty());
    shoot("login_reset_dialog");
    // Each layer is closed before the next one opens, so a picture shows a single dialog or sheet
    // over the page.
    p.shell->navigator()->pop();
    Pages::settle();
    page->showTermsOfService();
    Pages::settle();
    QVERIFY(platform::unnamedControls(p.top()).isEmpty());
    shoot("login_terms");
    p.shell->navigator()->pop();
    Pages::settle();

    p.auth->announce(unverified("ada@vorlo.test"));
    // The sign-in page is replaced here, so `page` must not be used from this line on.
    auto *verify = p.show(new EmailVerificationScreen(*p.container));
    QVERIFY(platform::unnamedControls(verify).isEmpty());
    shoot("verification");
    p.auth->answer("resendVerificationEmail", {});
    verify->resendVerificationEmail();
    Pages::settle();
    // The message about the sent mail is taken away first, so that it does not cover part of the
    // countdown picture.
    p.clearMessages();
    shoot("verification_countdown");
}

// Supplies main() with a QApplication, which the widgets need, and runs the slots in the order of
// their declaration.
QTEST_MAIN(AccountScreensTest)
#include "test_account_screens.moc"
