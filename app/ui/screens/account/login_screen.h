#pragma once
// LoginScreen: sign in or sign up with an e-mail address and a password, continue
// anonymously, ask for a password reset mail, or read the terms. It never navigates: a new
// account reaches the root shell through the account state, which then replaces this page.
// Texts come from the string table; account failures are shown
// with the account service's getErrorMessage.

#include "platform/kit/screen.h"

#include <QString>

#include <optional>

class QLabel;
class QScrollArea;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QFrame;

namespace vorlo {

class AccountPage;
class SmallSpinner;
class TextLink;
class AppIconTile;

class LoginScreen : public platform::Screen {
    Q_OBJECT
public:
    explicit LoginScreen(platform::ProviderContainer &container, QWidget *parent = nullptr);

    // The field checks of the form, run on submit only; none means the text passes.
    static std::optional<QString> validateEmail(const QString &text, const QString &language);
    static std::optional<QString> validatePassword(const QString &text, const QString &language);

    bool isLoading() const { return loading_; }
    bool isSignUp() const { return signUp_; }
    const std::optional<QString> &errorText() const { return error_; }

    // The actions behind the page's buttons (public for the tests).
    void handleSubmit();
    void handleAnonymousLogin();
    void showForgotPasswordDialog();
    void showTermsOfService();

protected:
    void refresh() override;

private:
    AccountPage *page_;
    QString language() const;
    void toggleMode();
    // Runs an account call: loading while it runs, the error box when it fails.
    void run(QFuture<void> call, bool signUp);
    void startLoading();

    bool loading_ = false;
    bool signUp_ = false;
    bool obscure_ = true;
    std::optional<QString> error_;
    std::optional<QString> emailMessage_;
    std::optional<QString> passwordMessage_;

    AppIconTile *icon_;
    QLabel *title_;
    QLabel *slogan_;
    QLabel *emailLabel_;
    QLineEdit *email_;
    QAction *mail_;
    QLabel *emailError_;
    QLabel *passwordLabel_;
    QLineEdit *password_;
    QAction *lock_;
    QAction *eye_;
    QLabel *passwordError_;
    QFrame *errorBox_;
    QWidget *errorGap_ = nullptr;
    QLabel *errorIcon_;
    QLabel *errorLabel_;
    QPushButton *submit_;
    SmallSpinner *submitSpinner_;
    QPushButton *modeSwitch_;
    QPushButton *forgot_;
    QLabel *orLabel_;
    QPushButton *anonymous_;
    TextLink *terms_;
};

// The password reset dialog: its own copy of the address, "Cancel" and "Send".
class ForgotPasswordDialog : public platform::Screen {
    Q_OBJECT
public:
    ForgotPasswordDialog(platform::ProviderContainer &container, const QString &email, const QString &language,
                         QWidget *parent = nullptr);
    void send();

private:
    QString language_;
    QLineEdit *email_;
    QPushButton *sendButton_;
    bool sending_ = false;
};

// The terms of service and privacy sheet: five sections and "I Understand & Agree".
class TermsOfServiceSheet : public platform::Screen {
    Q_OBJECT
public:
    TermsOfServiceSheet(platform::ProviderContainer &container, const QString &language, QWidget *parent = nullptr);
    struct Section {
        QString heading;
        QString body;
    };
    static QList<Section> sections(const QString &language);

private:
    // One heading over its body.
    static QWidget *buildLegalSection(const QString &heading, const QString &body, QWidget *parent);
};

} // namespace vorlo
