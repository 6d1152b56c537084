// The sign-in page with its reset dialog and terms sheet, and the e-mail verification page.

#include "gallery/gallery.h"

#include "app/ui/screens/email_verification_screen.h"
#include "app/ui/screens/login_screen.h"
#include "app/ui/theme/app_theme.h"

#include <QLineEdit>

using namespace vorlo;
using vorlo::gallery::Scene;

namespace {

LoginScreen *login(Scene &s)
{
    auto *page = new LoginScreen(s.container());
    s.setRoot(page);
    return page;
}

} // namespace

VORLO_GALLERY_VIEW(login_screen, [](Scene &s) { login(s); });
VORLO_GALLERY_VIEW(login_screen_messages, [](Scene &s) {
    auto *page = login(s);
    page->findChild<QLineEdit *>(QStringLiteral("email"))->setText(QStringLiteral("ada"));
    page->handleSubmit(); // the field messages under both fields
});
VORLO_GALLERY_VIEW(forgot_password_dialog, [](Scene &s) {
    auto *page = login(s);
    page->findChild<QLineEdit *>(QStringLiteral("email"))->setText(QStringLiteral("ada@vorlo.test"));
    page->showForgotPasswordDialog();
});
VORLO_GALLERY_VIEW(terms_of_service_sheet, [](Scene &s) { login(s)->showTermsOfService(); });
VORLO_GALLERY_VIEW(email_verification_screen, [](Scene &s) { s.setRoot(new EmailVerificationScreen(s.container())); });
