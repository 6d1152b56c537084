/*
 * Builds the sign-in page, the password-reset dialog and the terms sheet. On the page, handlers
 * change state members (mode, loading, messages, password visibility) and refresh() turns these
 * into texts, visibility and enabled states. Account requests call startLoading() first and then
 * hand their future to run(), which ends the loading state and has to cope with the page being
 * gone by then. The form is checked before its request, while the anonymous sign-in skips the
 * checks. The dialog and the sheet take their texts in their constructors from a language passed
 * in, and close themselves with closeRoute().
 */
#include "app/ui/screens/account/login_screen.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/services/auth_service.h"
#include "app/ui/kit/account_widgets.h"
#include "app/ui/kit/busy_button_focus.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/platform_brightness.h"
#include "platform/base/accessibility.h"
#include "platform/base/display_text.h"
#include "platform/kit/message_host.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlo {

namespace {

// Wraps by default and keeps Qt's left alignment; callers that need a centred or single-line label
// change that afterwards.
QLabel *makeLabel(QWidget *parent, int pixelSize, QFont::Weight weight = QFont::Normal,
                  StyleRole role = StyleRole::None)
{
    auto *l = new QLabel(parent);
    l->setFont(AppTheme::font(pixelSize, weight));
    l->setWordWrap(true);
    AppTheme::setRole(l, role);
    return l;
}

// The name becomes the object name, not the caption, and has to be Latin-1. Callers set the text
// themselves.
QPushButton *textButton(QWidget *parent, const char *name, StyleRole role = StyleRole::TextButton)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    AppTheme::setRole(b, role);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Goes through the app-wide messenger and needs no page, so a callback can still use it after the
// screen or dialog that began the request has closed.
void showBottomMessage(const QString &text, const QColor &background,
                       int durationMs = platform::MessageHost::kDefaultDurationMs)
{
    platform::SnackBarOptions options;
    options.background = background;
    platform::rootScaffoldMessengerKey.showSnackBar(text, durationMs, options);
}

// Qt reads an ampersand in a button's text as a shortcut mark, so the caption goes through
// buttonText(), while assistive technology gets the text as it was passed.
void setButtonText(QPushButton *b, const QString &text)
{
    b->setText(platform::buttonText(text));
    b->setAccessibleName(text);
}

// A message in answer to a press (a field's check, a failed sign-in) is a notification to
// assistive technology, as a toast is: a screen reader reads it as it appears, without the
// focus going there. Named by its text before it shows.
void markAsMessage(QWidget *message) { platform::setAccessible(message, QString(), QAccessible::Notification); }

// Visibility follows the optional and not the text: no value hides the label, which then takes no
// room in the column, but a present empty string would still show an empty line.
void showMessage(QLabel *label, const std::optional<QString> &text)
{
    label->setText(text.value_or(QString()));
    label->setAccessibleName(label->text());
    label->setVisible(text.has_value());
}

} // namespace

// ---- validation -----------------------------------------------------------------------

std::optional<QString> LoginScreen::validateEmail(const QString &text, const QString &lang)
{
    // An empty field gets its own message, so this test comes before the one for the @ sign. That
    // sign is all the second test asks for: "ab" is refused and "a@" passes. No value means the
    // text is accepted.
    if (text.isEmpty())
        return AppStrings::get(QStringLiteral("account_please_enter_email"), lang);
    if (!text.contains(u'@'))
        return AppStrings::get(QStringLiteral("account_please_enter_a_valid_email"), lang);
    return std::nullopt;
}

std::optional<QString> LoginScreen::validatePassword(const QString &text, const QString &lang)
{
    if (text.isEmpty())
        return AppStrings::get(QStringLiteral("account_please_enter_password"), lang);
    // Five characters are refused and six accepted, for signing in as well as for signing up.
    // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // counts as two.
    if (text.size() < 6)
        return AppStrings::get(QStringLiteral("account_password_must_be_at_least"), lang);
    return std::nullopt;
}

// ---- the page -------------------------------------------------------------------------

LoginScreen::LoginScreen(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("VORLO"), parent)
{
    setObjectName(QStringLiteral("LoginScreen"));
    page_ = new AccountPage(this, QStringLiteral("VORLO"));
    QWidget *column = page_->column();
    QVBoxLayout *v = page_->layout();
    // Together with the stretch after the terms link this centres the column when there is height
    // to spare.
    v->addStretch(1);

    icon_ = new AppIconTile(100, column);
    v->addWidget(icon_, 0, Qt::AlignHCenter);
    v->addSpacing(16);
    title_ = makeLabel(column, 40, QFont::Black);
    // font() does not give access to the label's own font for changing, so the spacing is set on a
    // copy, which then has to be put back with setFont().
    QFont tf = title_->font();
    tf.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    title_->setFont(tf);
    title_->setText(QStringLiteral("VORLO"));
    title_->setWordWrap(false);
    title_->setAlignment(Qt::AlignCenter);
    v->addWidget(title_);
    v->addSpacing(8);
    slogan_ = makeLabel(column, 14, QFont::DemiBold, StyleRole::Secondary);
    QFont sf = slogan_->font();
    sf.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    slogan_->setFont(sf);
    slogan_->setAlignment(Qt::AlignCenter);
    slogan_->setWordWrap(false);
    v->addWidget(slogan_);
    v->addSpacing(32);

    // Adds a caption, a line edit and an error line to the column and stores them in the three
    // members passed by reference. The order of the calls is therefore the order on the page. The
    // error line's object name is derived from the field's: "email" gives "emailError".
    const auto field = [&](QLabel *&label, QLineEdit *&edit, QLabel *&error, const char *name) {
        label = makeLabel(column, 13, QFont::Medium, StyleRole::Secondary);
        label->setWordWrap(false);
        v->addWidget(label);
        v->addSpacing(6);
        edit = new QLineEdit(column);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMinimumHeight(48);
        edit->setFont(AppTheme::font(16));
        v->addWidget(edit);
        error = makeLabel(column, 12, QFont::Normal, StyleRole::ErrorText);
        error->setObjectName(QString::fromLatin1(name) + QStringLiteral("Error"));
        markAsMessage(error);
        error->setContentsMargins(12, 4, 0, 0);
        v->addWidget(error);
    };
    field(emailLabel_, email_, emailError_, "email");
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // Starts with an empty icon; refresh() sets the real one in the theme's colour, so it is drawn
    // anew when the theme changes.
    mail_ = addFieldIcon(email_, QIcon());
    v->addSpacing(12);
    field(passwordLabel_, password_, passwordError_, "password");
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    lock_ = addFieldIcon(password_, QIcon());
    eye_ = password_->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye_->setObjectName(QStringLiteral("togglePassword"));
    // The field's own button takes no focus; a keyboard user shows the password by it too.
    for (QObject *o : eye_->associatedObjects())
        if (auto *button = qobject_cast<QToolButton *>(o))
            button->setFocusPolicy(Qt::TabFocus);
    // Only flips the flag. refresh() derives the echo mode, the icon and the action's text from
    // it, which keeps the three in step.
    connect(eye_, &QAction::triggered, this, [this] {
        obscure_ = !obscure_;
        refreshNow();
    });
    // Return in the address field moves on to the password, and Return there submits. setFocus()
    // is overloaded, so qOverload<>() picks the form without arguments.
    connect(email_, &QLineEdit::returnPressed, password_, qOverload<>(&QWidget::setFocus));
    connect(password_, &QLineEdit::returnPressed, this, &LoginScreen::handleSubmit);
    v->addSpacing(20);

    errorBox_ = new QFrame(column);
    errorBox_->setObjectName(QStringLiteral("errorBox"));
    AppTheme::setRole(errorBox_, StyleRole::ErrorBox);
    errorBox_->setAttribute(Qt::WA_StyledBackground);
    markAsMessage(errorBox_);
    auto *eb = new QHBoxLayout(errorBox_);
    eb->setContentsMargins(12, 12, 12, 12);
    eb->setSpacing(8);
    errorIcon_ = new QLabel(errorBox_);
    eb->addWidget(errorIcon_, 0, Qt::AlignTop);
    errorLabel_ = makeLabel(errorBox_, 14, QFont::Normal, StyleRole::ErrorText);
    errorLabel_->setObjectName(QStringLiteral("errorText"));
    eb->addWidget(errorLabel_, 1);
    v->addWidget(errorBox_);
    errorGap_ = new QWidget(column); // 16 under the box, only while it shows
    errorGap_->setFixedHeight(16);
    v->addWidget(errorGap_);

    submit_ = new QPushButton(column);
    submit_->setObjectName(QStringLiteral("submit"));
    AppTheme::setLarge(submit_);
    submit_->setCursor(Qt::PointingHandCursor);
    QFont bf = AppTheme::font(16, QFont::Bold);
    submit_->setFont(bf);
    // As the button's own child the spinner appears inside it, centred where refresh() has emptied
    // the caption.
    auto *sl = new QHBoxLayout(submit_);
    sl->setContentsMargins(0, 0, 0, 0);
    submitSpinner_ = new SmallSpinner(20, 2, submit_);
    sl->addWidget(submitSpinner_, 0, Qt::AlignCenter);
    connect(submit_, &QPushButton::clicked, this, &LoginScreen::handleSubmit);
    // refresh() disables the button while a request runs, and Qt moves the focus off a widget that
    // gets disabled.
    BusyButtonFocus::keep(submit_, this);
    v->addWidget(submit_);
    v->addSpacing(12);

    modeSwitch_ = textButton(column, "modeSwitch");
    connect(modeSwitch_, &QPushButton::clicked, this, &LoginScreen::toggleMode);
    v->addWidget(modeSwitch_, 0, Qt::AlignHCenter);
    forgot_ = textButton(column, "forgotPassword", StyleRole::MutedTextButton);
    connect(forgot_, &QPushButton::clicked, this, &LoginScreen::showForgotPasswordDialog);
    v->addWidget(forgot_, 0, Qt::AlignHCenter);
    v->addSpacing(12);

    auto *divider = new QHBoxLayout;
    // Makes a new frame at each call, since one widget cannot stand on both sides of the label.
    // Both frames get stretch 1, so they stay equally wide and the word between them stays
    // centred.
    const auto line = [column] {
        auto *f = new QFrame(column);
        AppTheme::setRole(f, StyleRole::Divider);
        return f;
    };
    divider->addWidget(line(), 1);
    orLabel_ = makeLabel(column, 13, QFont::Normal, StyleRole::Secondary);
    orLabel_->setWordWrap(false);
    divider->addSpacing(12);
    divider->addWidget(orLabel_);
    divider->addSpacing(12);
    divider->addWidget(line(), 1);
    v->addLayout(divider);
    v->addSpacing(16);

    anonymous_ = textButton(column, "anonymous", StyleRole::Outlined);
    AppTheme::setLarge(anonymous_);
    anonymous_->setFont(AppTheme::font(15, QFont::DemiBold));
    connect(anonymous_, &QPushButton::clicked, this, &LoginScreen::handleAnonymousLogin);
    BusyButtonFocus::keep(anonymous_, this);
    v->addWidget(anonymous_);
    v->addSpacing(16);

    terms_ = new TextLink(column);
    terms_->setObjectName(QStringLiteral("terms"));
    AppTheme::setRole(terms_, StyleRole::Secondary);
    QFont uf = AppTheme::font(12);
    uf.setUnderline(true);
    terms_->setFont(uf);
    connect(terms_, &TextLink::clicked, this, &LoginScreen::showTermsOfService);
    v->addWidget(terms_);
    v->addStretch(1);

    // Comes last because refresh() uses every widget made above without a null check.
    refreshNow();
}

// For one-off use in handlers, hence read() where refresh() uses watch().
QString LoginScreen::language() const { return container().read(localeProvider); }

void LoginScreen::refresh()
{
    const QString lang = watch(localeProvider);
    const bool dark = watch(darkThemeProvider);
    const ThemeData &theme = AppTheme::of(dark);
    icon_->setDark(dark);
    slogan_->setText(AppStrings::get(QStringLiteral("slogan"), lang));
    // The label above names each field; a hint inside saying the same again would only repeat it.
    emailLabel_->setText(AppStrings::get(QStringLiteral("account_email"), lang));
    email_->setAccessibleName(emailLabel_->text());
    passwordLabel_->setText(AppStrings::get(QStringLiteral("account_password"), lang));
    password_->setAccessibleName(passwordLabel_->text());
    mail_->setIcon(accountIcon(AccountIcon::Mail, theme.mutedText));
    lock_->setIcon(accountIcon(AccountIcon::Lock, theme.mutedText));
    // The echo mode shows the present state, while the icon and text below name what a press will
    // do: a hidden password goes with the open eye and "show".
    password_->setEchoMode(obscure_ ? QLineEdit::Password : QLineEdit::Normal);
    eye_->setIcon(accountIcon(obscure_ ? AccountIcon::Eye : AccountIcon::EyeOff, theme.mutedText));
    eye_->setText(obscure_ ? AppStrings::get(QStringLiteral("account_show_password"), lang)
                           : AppStrings::get(QStringLiteral("account_hide_password"), lang));

    // These messages stay until the next submit replaces them; toggleMode() clears error_ but
    // leaves them standing.
    showMessage(emailError_, emailMessage_);
    showMessage(passwordError_, passwordMessage_);
    // A field that failed its check says so when the keyboard comes back to it.
    email_->setAccessibleDescription(emailMessage_.value_or(QString()));
    password_->setAccessibleDescription(passwordMessage_.value_or(QString()));

    errorLabel_->setText(error_.value_or(QString()));
    // The name has to be in place before the box becomes visible, because the box is announced
    // when it appears.
    errorBox_->setAccessibleName(errorLabel_->text());
    errorBox_->setVisible(error_.has_value());
    errorGap_->setVisible(error_.has_value());
    errorIcon_->setPixmap(accountIcon(AccountIcon::Error, theme.error, 20).pixmap(20, 20));

    submit_->setEnabled(!loading_);
    // While loading, the caption is empty to make room for the spinner.
    submit_->setText(loading_      ? QString()
                         : signUp_ ? AppStrings::get(QStringLiteral("account_sign_up"), lang)
                                   : AppStrings::get(QStringLiteral("account_sign_in"), lang));
    // Set apart from the caption so that the button keeps its name while loading, when the caption
    // is empty.
    submit_->setAccessibleName(signUp_ ? AppStrings::get(QStringLiteral("account_sign_up"), lang)
                                       : AppStrings::get(QStringLiteral("account_sign_in"), lang));
    submitSpinner_->setVisible(loading_);

    setButtonText(modeSwitch_,
                  signUp_ ? AppStrings::get(QStringLiteral("account_already_have_an_account_sign"), lang)
                          : AppStrings::get(QStringLiteral("account_don_t_have_an_account"), lang));
    setButtonText(forgot_, AppStrings::get(QStringLiteral("account_forgot_password"), lang));
    forgot_->setVisible(!signUp_);
    orLabel_->setText(AppStrings::get(QStringLiteral("account_or"), lang));
    setButtonText(anonymous_, AppStrings::get(QStringLiteral("account_skip_use_anonymously"), lang));
    // The two buttons that start a request are locked together. The mode switch and the reset link
    // stay usable meanwhile.
    anonymous_->setEnabled(!loading_);
    anonymous_->setIcon(accountIcon(AccountIcon::Person, loading_ ? theme.disabledText : theme.primary));
    terms_->setLinkText(AppStrings::get(QStringLiteral("account_by_signing_in_you_agree"), lang));
    page_->fit();
}

void LoginScreen::toggleMode()
{
    // The texts in both fields are kept; only the error of the last request goes. This can happen
    // while a request is running, so run() gets its mode as an argument and does not read signUp_.
    signUp_ = !signUp_;
    error_.reset();
    refreshNow();
}

// Takes a call that is already under way and deals with its end. startLoading() must come first:
// the callback below is what sets loading_ back to false, and it does so after success and failure
// alike.
void LoginScreen::run(QFuture<void> call, bool signUp)
{
    // The root shell may replace this page as soon as the account arrives: the haptic and the
    // message belong to the app, the loading flag and the error box to the page.
    QPointer<LoginScreen> self(this);
    // A plain pointer, so the container has to outlive the request; unlike self it is not checked
    // in the callback.
    platform::ProviderContainer *c = &container();
    // This copy serves the success message, which may appear after the page is gone. The error
    // text reads the language again at the end, since it is only made while the page exists.
    const QString language = c->read(localeProvider);
    auto auth = c->read(authServiceProvider);
    QObject *appContext = platform::rootScaffoldMessengerKey.host();
    // The context is the app's message host where there is one, so the callback does not hang on
    // the page. Without a host the page itself takes that role.
    platform::whenFinished(
        call, appContext ? appContext : static_cast<QObject *>(this),
        [self, c, language, auth, signUp](const QFuture<void> &done) {
            // The exception is kept and not handled in the catch block, because it is needed only
            // after the check that the page still exists.
            std::exception_ptr error;
            try {
                // Does not block, as the future has finished; it rethrows the stored exception.
                // The copy is needed because waitForFinished() is not a const method.
                QFuture<void>(done).waitForFinished();
            } catch (...) {
                error = std::current_exception();
            }
            if (!error) {
                HapticHelper(*c).mediumImpact();
                // Only a registration announces the verification mail, for 5 seconds. Signing in
                // by address or anonymously gives just the haptic.
                if (signUp)
                    showBottomMessage(
                        AppStrings::get(QStringLiteral("account_verification_email_sent_please_check"), language),
                        AppTheme::lightTheme().success, 5000);
            }
            // QPointer turns null when the page is deleted. All that follows touches the page, so
            // it has to stay below this line.
            if (!self)
                return;
            // error_ is still empty at this refresh, because startLoading() cleared it. After a
            // failure the button thus comes back first, and the second refresh brings up the box.
            self->loading_ = false;
            self->refreshNow();
            // The button (and the keyboard's place on it) first, the error after it: what a
            // screen reader says last is the error.
            if (error) {
                self->error_ = auth->getErrorMessage(error, self->read(localeProvider));
                self->refreshNow();
            }
        });
}

// Besides driving the spinner, loading_ is the lock that handleSubmit() and handleAnonymousLogin()
// test. Clearing error_ hides the box, so the same failure makes it appear anew.
void LoginScreen::startLoading()
{
    loading_ = true;
    error_.reset();
    refreshNow();
}

void LoginScreen::handleSubmit()
{
    // The disabled button alone is not enough: Return in the password field also leads here, and
    // that field stays enabled during a request.
    if (loading_)
        return;
    const QString lang = language();
    // The messages of the last press go first: shown afresh, a check that fails again is read
    // out again.
    if (emailMessage_ || passwordMessage_) {
        emailMessage_.reset();
        passwordMessage_.reset();
        refreshNow();
    }
    // Both checks run before either result is looked at, so an empty form shows both messages
    // after one press.
    emailMessage_ = validateEmail(email_->text(), lang);
    passwordMessage_ = validatePassword(password_->text(), lang);
    if (emailMessage_ || passwordMessage_) {
        refreshNow();
        return;
    }
    startLoading();
    auto auth = read(authServiceProvider);
    // Spaces around the address are dropped, but the password goes out exactly as typed, since
    // spaces can belong to it.
    const QString email = email_->text().trimmed();
    if (signUp_)
        run(auth->registerWithEmail(email, password_->text()), true);
    else
        run(auth->signInWithEmail(email, password_->text()), false);
}

void LoginScreen::handleAnonymousLogin()
{
    if (loading_)
        return;
    startLoading();
    // The form is neither read nor checked here, so invalid fields do not stand in the way.
    // Passing false leaves out the message about a verification mail.
    run(read(authServiceProvider)->signInAnonymously(), false);
}

void LoginScreen::showForgotPasswordDialog()
{
    auto *nav = navigator();
    // Checked before the dialog is created, so without a navigator nothing is allocated and the
    // press has no effect.
    if (!nav)
        return;
    const QString language = read(localeProvider);
    platform::DialogOptions options;
    options.name = QStringLiteral("ForgotPasswordDialog");
    options.transparentBackground = true; // the card paints its own face
    options.backdropBlur = 5.0;           // over the blurred page
    // Starts with the address already typed on the page, unchecked and possibly empty; send() does
    // its own check.
    nav->showDialog(new ForgotPasswordDialog(container(), email_->text(), language), options);
}

void LoginScreen::showTermsOfService()
{
    auto *nav = navigator();
    if (!nav)
        return;
    platform::SheetOptions options = SheetFrame::options(QStringLiteral("TermsOfServiceSheet"));
    options.isScrollControlled = true;
    options.fractions = platform::SheetFractions{0.7, 0.5, 0.9};
    // The sheet gets the language as it is at this moment and builds its texts from it once.
    nav->showModalBottomSheet(new TermsOfServiceSheet(container(), read(localeProvider)), options);
}

// ---- password reset -------------------------------------------------------------------

ForgotPasswordDialog::ForgotPasswordDialog(platform::ProviderContainer &container, const QString &email,
                                           const QString &language, QWidget *parent)
    : Screen(container, AppStrings::get(QStringLiteral("account_reset_password"), language), parent),
      language_(language)
{
    // The constructor works with the parameter; the copy in language_ is what send() uses later.
    const QString &lang = language;
    setObjectName(QStringLiteral("ForgotPasswordDialog"));
    AppTheme::setRole(this, StyleRole::Dialog);
    setAttribute(Qt::WA_StyledBackground);
    setMinimumWidth(300);
    setMaximumWidth(340);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 24, 24, 16);
    auto *title = makeLabel(this, 21, QFont::Bold);
    title->setText(AppStrings::get(QStringLiteral("account_reset_password"), lang));
    v->addWidget(title);
    v->addSpacing(12);
    auto *lead = makeLabel(this, 14, QFont::Normal, StyleRole::Secondary);
    lead->setText(AppStrings::get(QStringLiteral("account_enter_your_email_and_we"), lang));
    v->addWidget(lead);
    v->addSpacing(16);
    email_ = new QLineEdit(email, this);
    email_->setObjectName(QStringLiteral("resetEmail"));
    email_->setPlaceholderText(AppStrings::get(QStringLiteral("account_email_address"), lang));
    email_->setAccessibleName(email_->placeholderText());
    email_->setMinimumHeight(44);
    // The icon's colour is chosen once, here. The page's own field icons are kept in members so
    // that refresh() can recolour them.
    addFieldIcon(email_, accountIcon(AccountIcon::Mail, AppTheme::of(this).mutedText));
    v->addWidget(email_);
    v->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = textButton(this, "cancel", StyleRole::MutedTextButton);
    cancel->setText(AppStrings::get(QStringLiteral("cancel"), lang));
    connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(); });
    sendButton_ = new QPushButton(AppStrings::get(QStringLiteral("input_text_send"), lang), this);
    sendButton_->setObjectName(QStringLiteral("send"));
    sendButton_->setCursor(Qt::PointingHandCursor);
    connect(sendButton_, &QPushButton::clicked, this, &ForgotPasswordDialog::send);
    // The button and the Return key share one handler. Return still works while the button is
    // disabled, so send() needs its own sending_ check.
    connect(email_, &QLineEdit::returnPressed, this, &ForgotPasswordDialog::send);
    buttons->addWidget(cancel);
    buttons->addWidget(sendButton_);
    v->addLayout(buttons);
    refreshNow();
}

void ForgotPasswordDialog::send()
{
    if (sending_)
        return;
    const QString lang = language_;
    const QString email = email_->text().trimmed();
    // The same rule for the @ sign as on the page, but applied to the trimmed text. The complaint
    // goes to a snack bar, as the dialog has no error line, and nothing has been locked yet, so
    // the user can correct the address and press again.
    if (email.isEmpty() || !email.contains(u'@')) {
        platform::rootScaffoldMessengerKey.showSnackBar(
            AppStrings::get(QStringLiteral("account_please_enter_a_valid_email"), lang));
        return;
    }
    sending_ = true;
    sendButton_->setEnabled(false);
    // The callback uses this without a guard and relies on lifetime() to tie it to the dialog.
    // That differs from run(), whose message has to survive its page.
    lifetime().whenFinished(
        read(authServiceProvider)->sendPasswordResetEmail(email), [this, lang](const QFuture<void> &done) {
            // Unlocked before the result is examined: after a failure the dialog stays open with
            // the address still in it, ready for another try.
            sending_ = false;
            sendButton_->setEnabled(true);
            try {
                QFuture<void>(done).waitForFinished();
            } catch (...) {
                showBottomMessage(AppStrings::get(QStringLiteral("account_failed_to_send_please_check"), lang),
                                  AppTheme::lightTheme().danger);
                return;
            }
            // From here on the dialog itself is no longer needed: lang is the lambda's own copy
            // and the message goes through the app's messenger.
            closeRoute();
            showBottomMessage(AppStrings::get(QStringLiteral("account_password_reset_email_sent"), lang),
                              AppTheme::lightTheme().success);
        });
}

// ---- terms ----------------------------------------------------------------------------

QList<TermsOfServiceSheet::Section> TermsOfServiceSheet::sections(const QString &language)
{
    QList<Section> out;
    // The string keys are put together from the number: 1 gives "terms_1_heading" and
    // "terms_1_body", and the last pair is number 5. A further section needs both strings in the
    // table and a higher limit here.
    for (int i = 1; i <= 5; ++i)
        out.append(
            {AppStrings::get(QStringLiteral("terms_") + QString::number(i) + QStringLiteral("_heading"), language),
             AppStrings::get(QStringLiteral("terms_") + QString::number(i) + QStringLiteral("_body"), language)});
    return out;
}

QWidget *TermsOfServiceSheet::buildLegalSection(const QString &heading, const QString &body, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
    // The 20 at the bottom sets each section apart from the next, while the spacing of 8 separates
    // a heading from its own text.
    v->setContentsMargins(0, 0, 0, 20);
    v->setSpacing(8);
    auto *h = makeLabel(w, 16, QFont::Bold);
    h->setText(heading);
    auto *b = makeLabel(w, 14, QFont::Normal, StyleRole::Secondary);
    b->setText(body);
    v->addWidget(h);
    v->addWidget(b);
    return w;
}

TermsOfServiceSheet::TermsOfServiceSheet(platform::ProviderContainer &container, const QString &language,
                                         QWidget *parent)
    : Screen(container, AppStrings::get(QStringLiteral("account_terms_of_service_privacy_policy"), language), parent)
{
    const QString &lang = language;
    setObjectName(QStringLiteral("TermsOfServiceSheet"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 12, 24, 24);
    v->setSpacing(0);
    SheetFrame::attach(this, 24, SheetFrame::Ground::Card);
    v->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    v->addSpacing(20);
    auto *title = makeLabel(this, 20, QFont::Bold);
    title->setText(AppStrings::get(QStringLiteral("account_terms_of_service_privacy_policy"), lang));
    // By default a label guesses whether its text is rich text; this shows the string as it
    // stands.
    title->setTextFormat(Qt::PlainText);
    v->addWidget(title);
    v->addSpacing(16);
    auto *scroll = new ScrollView(title->text(), QAccessible::Pane, this);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *cv = new QVBoxLayout(content);
    cv->setContentsMargins(0, 0, 0, 0);
    for (const Section &s : sections(lang))
        cv->addWidget(buildLegalSection(s.heading, s.body, content));
    // Takes up the spare height when the sections are shorter than the view, so they stay together
    // at the top.
    cv->addStretch(1);
    // Handed over with its layout already filled, as Qt's scroll area expects. The content was
    // made without a parent and gets its owner here.
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // The text area is the only stretching item, so the title and the button keep their places
    // while the sections scroll between them.
    v->addWidget(scroll, 1);
    v->addSpacing(16);
    auto *agree = new QPushButton(this);
    setButtonText(agree, AppStrings::get(QStringLiteral("account_i_understand_agree"), lang));
    agree->setObjectName(QStringLiteral("agree"));
    AppTheme::setLarge(agree);
    agree->setCursor(Qt::PointingHandCursor);
    // Agreeing only closes the sheet. No answer is stored, and the sign-in handlers do not ask for
    // one.
    connect(agree, &QPushButton::clicked, this, [this] { closeRoute(); });
    v->addWidget(agree);
    refreshNow();
}

} // namespace vorlo
