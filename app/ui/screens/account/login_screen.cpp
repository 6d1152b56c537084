#include "app/ui/screens/account/login_screen.h"

#include "app/data/providers/locale_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/services/auth_service.h"
#include "app/ui/kit/account_widgets.h"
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
#include <QVBoxLayout>

namespace vorlo {

namespace {

QString pick(bool zh, const char *en, const char *zhText)
{
    return zh ? QString::fromUtf8(zhText) : QString::fromUtf8(en);
}

QLabel *makeLabel(QWidget *parent, int pixelSize, QFont::Weight weight = QFont::Normal,
                  StyleRole role = StyleRole::None)
{
    auto *l = new QLabel(parent);
    l->setFont(AppTheme::font(pixelSize, weight));
    l->setWordWrap(true);
    AppTheme::setRole(l, role);
    return l;
}

QPushButton *textButton(QWidget *parent, const char *name, StyleRole role = StyleRole::TextButton)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    AppTheme::setRole(b, role);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void showBottomMessage(const QString &text, const QColor &background,
                       int durationMs = platform::MessageHost::kDefaultDurationMs)
{
    platform::SnackBarOptions options;
    options.background = background;
    platform::rootScaffoldMessengerKey.showSnackBar(text, durationMs, options);
}

void setButtonText(QPushButton *b, const QString &text)
{
    b->setText(platform::buttonText(text));
    b->setAccessibleName(text);
}

} // namespace

// ---- validation -----------------------------------------------------------------------

std::optional<QString> LoginScreen::validateEmail(const QString &text, bool zh)
{
    if (text.isEmpty())
        return pick(zh, "Please enter email", "请输入邮箱");
    if (!text.contains(u'@'))
        return pick(zh, "Please enter a valid email", "请输入有效的邮箱");
    return std::nullopt;
}

std::optional<QString> LoginScreen::validatePassword(const QString &text, bool zh)
{
    if (text.isEmpty())
        return pick(zh, "Please enter password", "请输入密码");
    if (text.size() < 6)
        return pick(zh, "Password must be at least 6 characters", "密码至少6位");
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
    v->addStretch(1);

    icon_ = new AppIconTile(100, column);
    v->addWidget(icon_, 0, Qt::AlignHCenter);
    v->addSpacing(16);
    title_ = makeLabel(column, 40, QFont::Black);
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
        error->setContentsMargins(12, 4, 0, 0);
        v->addWidget(error);
    };
    field(emailLabel_, email_, emailError_, "email");
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    v->addSpacing(12);
    field(passwordLabel_, password_, passwordError_, "password");
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    lock_ = password_->addAction(QIcon(), QLineEdit::LeadingPosition);
    eye_ = password_->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye_->setObjectName(QStringLiteral("togglePassword"));
    connect(eye_, &QAction::triggered, this, [this] {
        obscure_ = !obscure_;
        refreshNow();
    });
    connect(email_, &QLineEdit::returnPressed, password_, qOverload<>(&QWidget::setFocus));
    connect(password_, &QLineEdit::returnPressed, this, &LoginScreen::handleSubmit);
    v->addSpacing(20);

    errorBox_ = new QFrame(column);
    errorBox_->setObjectName(QStringLiteral("errorBox"));
    AppTheme::setRole(errorBox_, StyleRole::ErrorBox);
    errorBox_->setAttribute(Qt::WA_StyledBackground);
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
    auto *sl = new QHBoxLayout(submit_);
    sl->setContentsMargins(0, 0, 0, 0);
    submitSpinner_ = new SmallSpinner(20, 2, submit_);
    sl->addWidget(submitSpinner_, 0, Qt::AlignCenter);
    connect(submit_, &QPushButton::clicked, this, &LoginScreen::handleSubmit);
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

    refreshNow();
}

bool LoginScreen::zh() const { return container().read(localeProvider) == QLatin1String("zh"); }

void LoginScreen::refresh()
{
    const bool zh = watch(localeProvider) == QLatin1String("zh");
    const bool dark = watch(darkThemeProvider);
    const ThemeData &theme = AppTheme::of(dark);
    icon_->setDark(dark);
    slogan_->setText(pick(zh, "ACTION BEATS ANXIETY", "行动战胜焦虑"));
    // The label above names each field; a hint inside saying the same again would only repeat it.
    emailLabel_->setText(pick(zh, "Email", "邮箱"));
    email_->setAccessibleName(emailLabel_->text());
    passwordLabel_->setText(pick(zh, "Password", "密码"));
    password_->setAccessibleName(passwordLabel_->text());
    if (email_->actions().isEmpty())
        email_->addAction(accountIcon(AccountIcon::Mail, theme.mutedText), QLineEdit::LeadingPosition);
    else
        email_->actions().first()->setIcon(accountIcon(AccountIcon::Mail, theme.mutedText));
    email_->actions().first()->setText(emailLabel_->text()); // the field's icon is named like the field
    lock_->setIcon(accountIcon(AccountIcon::Lock, theme.mutedText));
    lock_->setText(passwordLabel_->text()); // named like the field, as the mail icon is
    password_->setEchoMode(obscure_ ? QLineEdit::Password : QLineEdit::Normal);
    eye_->setIcon(accountIcon(obscure_ ? AccountIcon::Eye : AccountIcon::EyeOff, theme.mutedText));
    eye_->setText(obscure_ ? pick(zh, "Show password", "显示密码") : pick(zh, "Hide password", "隐藏密码"));

    emailError_->setText(emailMessage_.value_or(QString()));
    emailError_->setVisible(emailMessage_.has_value());
    passwordError_->setText(passwordMessage_.value_or(QString()));
    passwordError_->setVisible(passwordMessage_.has_value());

    errorBox_->setVisible(error_.has_value());
    errorGap_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    errorIcon_->setPixmap(accountIcon(AccountIcon::Error, theme.error, 20).pixmap(20, 20));

    submit_->setEnabled(!loading_);
    submit_->setText(loading_ ? QString() : signUp_ ? pick(zh, "Sign Up", "注册") : pick(zh, "Sign In", "登录"));
    submit_->setAccessibleName(signUp_ ? pick(zh, "Sign Up", "注册") : pick(zh, "Sign In", "登录"));
    submitSpinner_->setVisible(loading_);

    setButtonText(modeSwitch_,
                  signUp_ ? pick(zh, "Already have an account? Sign In", "已有账号？去登录")
                          : pick(zh, "Don't have an account? Sign Up", "没有账号？去注册"));
    setButtonText(forgot_, pick(zh, "Forgot Password?", "忘记密码？"));
    forgot_->setVisible(!signUp_);
    orLabel_->setText(pick(zh, "OR", "或者"));
    setButtonText(anonymous_, pick(zh, "Skip & Use Anonymously", "跳过登录，匿名使用"));
    anonymous_->setEnabled(!loading_);
    anonymous_->setIcon(accountIcon(AccountIcon::Person, loading_ ? theme.disabledText : theme.primary));
    terms_->setLinkText(pick(zh, "By signing in, you agree to our Terms of Service & Privacy Policy",
                             "登录即表示您同意我们的服务条款与隐私政策"));
    page_->fit();
}

void LoginScreen::toggleMode()
{
    signUp_ = !signUp_;
    error_.reset();
    refreshNow();
}

void LoginScreen::run(QFuture<void> call, bool signUp)
{
    // The root shell may replace this page as soon as the account arrives: the haptic and the
    // message belong to the app, the loading flag and the error box to the page.
    QPointer<LoginScreen> self(this);
    platform::ProviderContainer *c = &container();
    const QString language = c->read(localeProvider);
    auto auth = c->read(authServiceProvider);
    QObject *appContext = platform::rootScaffoldMessengerKey.host();
    platform::whenFinished(call, appContext ? appContext : static_cast<QObject *>(this),
                           [self, c, language, auth, signUp](const QFuture<void> &done) {
                               std::exception_ptr error;
                               try {
                                   QFuture<void>(done).waitForFinished();
                               } catch (...) {
                                   error = std::current_exception();
                               }
                               if (!error) {
                                   HapticHelper(*c).mediumImpact();
                                   if (signUp)
                                       showBottomMessage(pick(language == QLatin1String("zh"),
                                                              "Verification email sent. Please check your inbox.",
                                                              "验证邮件已发送，请查收邮箱并点击链接验证"),
                                                         AppTheme::lightTheme().success, 5000);
                               }
                               if (!self)
                                   return;
                               if (error)
                                   self->error_ = auth->getErrorMessage(error, self->read(localeProvider));
                               self->loading_ = false;
                               self->refreshNow();
                           });
}

void LoginScreen::handleSubmit()
{
    if (loading_)
        return;
    const bool z = zh();
    emailMessage_ = validateEmail(email_->text(), z);
    passwordMessage_ = validatePassword(password_->text(), z);
    if (emailMessage_ || passwordMessage_) {
        refreshNow();
        return;
    }
    loading_ = true;
    error_.reset();
    refreshNow();
    auto auth = read(authServiceProvider);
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
    loading_ = true;
    error_.reset();
    refreshNow();
    run(read(authServiceProvider)->signInAnonymously(), false);
}

void LoginScreen::showForgotPasswordDialog()
{
    auto *nav = navigator();
    if (!nav)
        return;
    const QString language = read(localeProvider);
    platform::DialogOptions options;
    options.name = QStringLiteral("ForgotPasswordDialog");
    options.transparentBackground = true; // the card paints its own face
    options.backdropBlur = 5.0;           // over the blurred page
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
    nav->showModalBottomSheet(new TermsOfServiceSheet(container(), read(localeProvider)), options);
}

// ---- password reset -------------------------------------------------------------------

ForgotPasswordDialog::ForgotPasswordDialog(platform::ProviderContainer &container, const QString &email,
                                           const QString &language, QWidget *parent)
    : Screen(container, pick(language == QLatin1String("zh"), "Reset Password", "重置密码"), parent),
      language_(language)
{
    const bool zh = language == QLatin1String("zh");
    setObjectName(QStringLiteral("ForgotPasswordDialog"));
    AppTheme::setRole(this, StyleRole::Dialog);
    setAttribute(Qt::WA_StyledBackground);
    setMinimumWidth(300);
    setMaximumWidth(340);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 24, 24, 16);
    auto *title = makeLabel(this, 21, QFont::Bold);
    title->setText(pick(zh, "Reset Password", "重置密码"));
    v->addWidget(title);
    v->addSpacing(12);
    auto *lead = makeLabel(this, 14, QFont::Normal, StyleRole::Secondary);
    lead->setText(pick(zh, "Enter your email and we will send a reset link", "输入您的邮箱，我们将发送密码重置链接"));
    v->addWidget(lead);
    v->addSpacing(16);
    email_ = new QLineEdit(email, this);
    email_->setObjectName(QStringLiteral("resetEmail"));
    email_->setPlaceholderText(pick(zh, "Email address", "邮箱地址"));
    email_->setAccessibleName(email_->placeholderText());
    email_->setMinimumHeight(44);
    email_->addAction(accountIcon(AccountIcon::Mail, AppTheme::of(this).mutedText), QLineEdit::LeadingPosition);
    v->addWidget(email_);
    v->addSpacing(20);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = textButton(this, "cancel", StyleRole::MutedTextButton);
    cancel->setText(pick(zh, "Cancel", "取消"));
    connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(); });
    sendButton_ = new QPushButton(pick(zh, "Send", "发送"), this);
    sendButton_->setObjectName(QStringLiteral("send"));
    sendButton_->setCursor(Qt::PointingHandCursor);
    connect(sendButton_, &QPushButton::clicked, this, &ForgotPasswordDialog::send);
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
    const bool zh = language_ == QLatin1String("zh");
    const QString email = email_->text().trimmed();
    if (email.isEmpty() || !email.contains(u'@')) {
        platform::rootScaffoldMessengerKey.showSnackBar(pick(zh, "Please enter a valid email", "请输入有效的邮箱"));
        return;
    }
    sending_ = true;
    sendButton_->setEnabled(false);
    lifetime().whenFinished(
        read(authServiceProvider)->sendPasswordResetEmail(email), [this, zh](const QFuture<void> &done) {
            sending_ = false;
            sendButton_->setEnabled(true);
            try {
                QFuture<void>(done).waitForFinished();
            } catch (...) {
                showBottomMessage(pick(zh, "Failed to send, please check email", "发送失败，请检查邮箱地址"),
                                  AppTheme::lightTheme().danger);
                return;
            }
            closeRoute();
            showBottomMessage(pick(zh, "Password reset email sent", "密码重置邮件已发送，请查收"),
                              AppTheme::lightTheme().success);
        });
}

// ---- terms ----------------------------------------------------------------------------

QList<TermsOfServiceSheet::Section> TermsOfServiceSheet::sections(bool zh)
{
    if (zh)
        return {
            {QStringLiteral("1. 服务说明"),
             QStringLiteral("Vorlo（“本应用”）是一款任务管理与专注记录工具，通过游戏化的方式帮助您战胜拖延。")},
            {QStringLiteral("2. 账号与安全"),
             QStringLiteral("您可以使用邮箱注册账号，并应妥善保管您的登录凭证。如发现账号有任何异常，请及时告知我们；请"
                            "使用足够强度的密码。")},
            {QStringLiteral("3. 隐私与数据收集"),
             QStringLiteral("本地优先：您的任务与详细记录保存在您的设备上，我们不会收集。为了制定计划和生成总结，任务标"
                            "题、步骤与备注会发送到您所设置的 AI "
                            "服务；语音陪伴中的语音会发送到语音服务。账号服务器只保存您的邮箱地址（用于识别账号）以及游"
                            "戏化进度（等级、经验值与成就）。我们遵守《中华人民共和国个人信息保护法》等数据保护法律，绝"
                            "不出售您的个人数据。")},
            {QStringLiteral("4. 用户内容规范"),
             QStringLiteral("您不得上传或存储任何违法内容，包括但不限于危害国家安全、色情、暴力、赌博、诈骗或侵犯他人权"
                            "利的内容。违反规定的账号可能被封禁，必要时我们将配合有关部门依法处理。")},
            {QStringLiteral("5. 服务变更与终止"),
             QStringLiteral("我们可能随时修改或终止本服务，且可能不另行通知；如需停机维护，我们会尽可能提前告知。")},
        };
    return {
        {QStringLiteral("1. Service Description"),
         QStringLiteral("Vorlo (\"The App\") is a productivity tool for task management and focus tracking. It helps "
                        "you beat procrastination through gamification.")},
        {QStringLiteral("2. Account Security"),
         QStringLiteral("You register an account with your e-mail address. You are responsible for keeping your "
                        "credentials safe.")},
        {QStringLiteral("3. Privacy & Data Collection"),
         QStringLiteral(
             "Local first: your tasks and detailed records are stored on your device and are not collected by us. To "
             "plan tasks and write summaries, task titles, steps and notes are sent to the AI service you have set up; "
             "in the voice companion, your speech is sent to the voice service. The account server keeps only your "
             "e-mail address (to identify your account) and your gamification progress (level, XP and achievements). "
             "We observe data protection law and never sell your personal data.")},
        {QStringLiteral("4. User Content"), QStringLiteral("You may not upload or store any illegal content.")},
        {QStringLiteral("5. Service Termination"), QStringLiteral("We may change or end the service at any time.")},
    };
}

QWidget *TermsOfServiceSheet::buildLegalSection(const QString &heading, const QString &body, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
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
    : Screen(container,
             pick(language == QLatin1String("zh"), "Terms of Service & Privacy Policy", "服务条款与隐私政策"), parent)
{
    const bool zh = language == QLatin1String("zh");
    setObjectName(QStringLiteral("TermsOfServiceSheet"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 12, 24, 24);
    v->setSpacing(0);
    SheetFrame::attach(this, 24, SheetFrame::Ground::Card);
    v->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    v->addSpacing(20);
    auto *title = makeLabel(this, 20, QFont::Bold);
    title->setText(pick(zh, "Terms of Service & Privacy Policy", "服务条款与隐私政策"));
    title->setTextFormat(Qt::PlainText);
    v->addWidget(title);
    v->addSpacing(16);
    auto *scroll = new ScrollView(title->text(), QAccessible::Pane, this);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *cv = new QVBoxLayout(content);
    cv->setContentsMargins(0, 0, 0, 0);
    for (const Section &s : sections(zh))
        cv->addWidget(buildLegalSection(s.heading, s.body, content));
    cv->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    v->addWidget(scroll, 1);
    v->addSpacing(16);
    auto *agree = new QPushButton(this);
    setButtonText(agree, pick(zh, "I Understand & Agree", "我已阅读并同意"));
    agree->setObjectName(QStringLiteral("agree"));
    AppTheme::setLarge(agree);
    agree->setCursor(Qt::PointingHandCursor);
    connect(agree, &QPushButton::clicked, this, [this] { closeRoute(); });
    v->addWidget(agree);
    refreshNow();
}

} // namespace vorlo
