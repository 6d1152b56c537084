// The sign-in page with its reset dialog and terms sheet, and the e-mail verification page.

#include "gallery/gallery.h"

#include "app/ui/screens/account/email_verification_screen.h"
#include "app/ui/screens/account/login_screen.h"
#include "app/ui/theme/app_theme.h"

#include "app/data/services/self_hosted_auth_service.h"

#include <QLineEdit>
#include <QPromise>
#include <QPushButton>

#include <memory>
#include <vector>

using namespace vorlo;
using vorlo::gallery::Scene;

namespace {

// Answers that never come, kept so that their futures stay pending while the picture is taken.
QFuture<void> pending()
{
    // Static, because a QPromise destroyed before finish() cancels its future, and the held
    // request would then end instead of staying open. Each call adds one promise that stays for
    // the rest of the run.
    static std::vector<std::shared_ptr<QPromise<void>>> kept;
    auto p = std::make_shared<QPromise<void>>();
    // Started before the future is handed out, so whoever watches it sees an operation that is
    // running.
    p->start();
    kept.push_back(p);
    return p->future();
}

// Finds both fields by object name and uses them unchecked, so the page must keep children named
// "email" and "password".
void fill(LoginScreen *page)
{
    page->findChild<QLineEdit *>(QStringLiteral("email"))->setText(QStringLiteral("ada@vorlo.test"));
    page->findChild<QLineEdit *>(QStringLiteral("password"))->setText(QStringLiteral("secret123"));
}

// The user is announced before the page is built, so the address is already known when the
// constructor runs.
EmailVerificationScreen *verification(Scene &s)
{
    s.auth()->announce(AppUser(QStringLiteral("u1"), {.email = QStringLiteral("ada.lovelace@vorlo.test")}));
    auto *page = new EmailVerificationScreen(s.container());
    s.setRoot(page);
    return page;
}

LoginScreen *login(Scene &s)
{
    auto *page = new LoginScreen(s.container());
    s.setRoot(page);
    return page;
}

} // namespace

VORLO_GALLERY_VIEW(login_screen, [](Scene &s) { login(s); });
// "ada" has no @ and the password stays empty, so the submit has something to reject in each
// field.
VORLO_GALLERY_VIEW(login_screen_messages, [](Scene &s) {
    auto *page = login(s);
    page->findChild<QLineEdit *>(QStringLiteral("email"))->setText(QStringLiteral("ada"));
    page->handleSubmit(); // the field messages under both fields
});
VORLO_GALLERY_VIEW_SIZES(forgot_password_dialog, (QList<QSize>{{844, 390}}), [](Scene &s) {
    auto *page = login(s);
    page->findChild<QLineEdit *>(QStringLiteral("email"))->setText(QStringLiteral("ada@vorlo.test"));
    page->showForgotPasswordDialog();
});
VORLO_GALLERY_VIEW_SIZES(terms_of_service_sheet, (QList<QSize>{{844, 390}}),
                         [](Scene &s) { login(s)->showTermsOfService(); });
// Unlike verification(), this announces no user first, so the page is drawn without that address.
VORLO_GALLERY_VIEW(email_verification_screen, [](Scene &s) { s.setRoot(new EmailVerificationScreen(s.container())); });
VORLO_GALLERY_VIEW(login_screen_sign_up,
                   [](Scene &s) { login(s)->findChild<QPushButton *>(QStringLiteral("modeSwitch"))->click(); });
VORLO_GALLERY_VIEW(login_screen_error_box, [](Scene &s) {
    auto *page = login(s);
    // The answer has to be scripted before handleSubmit(), which is what sends the request.
    s.auth()->answer(QStringLiteral("signInWithEmail"), [] {
        return testing::FakeAuthService::failure(std::make_exception_ptr(
            AuthException(QStringLiteral("server_error"), QStringLiteral("Invalid email or password"))));
    });
    fill(page);
    page->handleSubmit();
    // Gives the failed answer time to reach the page before the picture is taken.
    Scene::settle();
});
VORLO_GALLERY_VIEW(login_screen_loading, [](Scene &s) {
    auto *page = login(s);
    // With an answer that never finishes, the page stays in the state it takes between sending and
    // hearing back.
    s.auth()->answer(QStringLiteral("signInWithEmail"), [] { return pending(); });
    fill(page);
    page->handleSubmit();
});
// The address the e-mail went to; after a resend the countdown; while a resend runs.
VORLO_GALLERY_VIEW(email_verification_address, [](Scene &s) { verification(s); });
VORLO_GALLERY_VIEW(email_verification_countdown, [](Scene &s) {
    // No answer is scripted here, so the resend runs with the double's default one; settling lets
    // it finish before the picture.
    verification(s)->resendVerificationEmail();
    Scene::settle();
});
VORLO_GALLERY_VIEW(email_verification_resending, [](Scene &s) {
    auto *page = verification(s);
    s.auth()->answer(QStringLiteral("resendVerificationEmail"), [] { return pending(); });
    page->resendVerificationEmail();
});
