/*
 * Builds the page that waits until an account's address is confirmed, and drives it with two
 * timers. The constructor makes the widgets once and leaves them without text; refresh() fills in
 * texts, colours and enabled states from the providers and the resend members. The poll timer runs
 * checkEmailVerified() until the provider reads true, and the one-second timer counts down after a
 * successful resend. The resend and countdown handlers change the members first and then call
 * refreshNow(), so the button follows the state. Checks and resends are awaited through
 * lifetime(), while the sign-out is awaited on an object that can outlast the page.
 */
#include "app/ui/screens/account/email_verification_screen.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/services/auth_service.h"
#include "app/ui/kit/account_widgets.h"
#include "app/ui/kit/busy_button_focus.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/platform_brightness.h"
#include "platform/base/accessibility.h"
#include "platform/kit/message_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vorlo {

namespace {

// Returns a centred, wrapping label without text: refresh() supplies it, so a change of language
// needs no new widgets.
QLabel *makeLabel(QWidget *parent, int pixelSize, QFont::Weight weight = QFont::Normal,
                  StyleRole role = StyleRole::None)
{
    auto *l = new QLabel(parent);
    l->setFont(AppTheme::font(pixelSize, weight));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    AppTheme::setRole(l, role);
    return l;
}

// The filled circle with the unread-mail icon.
QPixmap badge(const ThemeData &theme, int size)
{
    // Painted at twice the logical size whatever the screen's own ratio: for size 96 the pixmap
    // has 192 by 192 pixels, and the ratio set on it lets the drawing below go on counting from 0
    // to 96.
    const qreal dpr = 2.0;
    QPixmap pm(int(size * dpr), int(size * dpr));
    pm.setDevicePixelRatio(dpr);
    // A new pixmap starts with undefined contents, so without this the corners outside the circle
    // could show anything.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.primary);
    p.drawEllipse(QRectF(0, 0, size, size));
    // The icon takes half the diameter and sits in the middle: for size 96 it is 48 wide and
    // starts at (96 - 48) / 2 = 24 on both axes.
    const qreal s = size * 0.5;
    paintAccountIcon(p, AccountIcon::MarkEmailUnread, QRectF((size - s) / 2, (size - s) / 2, s, s), theme.onPrimary);
    return pm;
}

} // namespace

EmailVerificationScreen::EmailVerificationScreen(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("Verify Your Email"), parent)
{
    setObjectName(QStringLiteral("EmailVerificationScreen"));
    page_ = new AccountPage(this, QStringLiteral("Verify Your Email"));
    QWidget *column = page_->column();
    QVBoxLayout *v = page_->layout();
    // This stretch and the one after the sign-out button share the spare height, which keeps the
    // contents vertically centred.
    v->addStretch(1);

    badge_ = new QLabel(column);
    badge_->setFixedSize(96, 96);
    v->addWidget(badge_, 0, Qt::AlignHCenter);
    v->addSpacing(32);
    title_ = makeLabel(column, 26, QFont::Bold);
    v->addWidget(title_);
    v->addSpacing(16);
    leadIn_ = makeLabel(column, 15, QFont::Normal, StyleRole::Secondary);
    v->addWidget(leadIn_);
    v->addSpacing(8);
    email_ = makeLabel(column, 17, QFont::Bold);
    email_->setObjectName(QStringLiteral("email"));
    email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(email_);
    v->addSpacing(24);
    hint_ = makeLabel(column, 14, QFont::Normal, StyleRole::Secondary);
    v->addWidget(hint_);
    v->addSpacing(32);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    waitingSpinner_ = new SmallSpinner(16, 2, column);
    row->addWidget(waitingSpinner_);
    row->addSpacing(12);
    waiting_ = makeLabel(column, 14, QFont::Normal, StyleRole::Secondary);
    waiting_->setWordWrap(false);
    row->addWidget(waiting_);
    row->addStretch(1);
    v->addLayout(row);
    v->addSpacing(40);

    resend_ = new QPushButton(column);
    resend_->setObjectName(QStringLiteral("resend"));
    AppTheme::setRole(resend_, StyleRole::Outlined);
    AppTheme::setLarge(resend_);
    resend_->setFont(AppTheme::font(15, QFont::DemiBold));
    resend_->setCursor(Qt::PointingHandCursor);
    // The spinner sits in a layout on the button itself, in the place of the caption. refresh()
    // empties the caption while the spinner shows, so the two never overlap.
    auto *rl = new QHBoxLayout(resend_);
    rl->setContentsMargins(0, 0, 0, 0);
    resendSpinner_ = new SmallSpinner(20, 2, resend_);
    rl->addWidget(resendSpinner_, 0, Qt::AlignCenter);
    connect(resend_, &QPushButton::clicked, this, &EmailVerificationScreen::resendVerificationEmail);
    // refresh() disables this button for the whole resend and countdown, and Qt moves the keyboard
    // focus off a widget that gets disabled.
    BusyButtonFocus::keep(resend_, this);
    v->addWidget(resend_);
    v->addSpacing(12);
    signOut_ = new QPushButton(column);
    signOut_->setObjectName(QStringLiteral("signOut"));
    AppTheme::setRole(signOut_, StyleRole::MutedTextButton);
    signOut_->setCursor(Qt::PointingHandCursor);
    connect(signOut_, &QPushButton::clicked, this, &EmailVerificationScreen::signOut);
    v->addWidget(signOut_, 0, Qt::AlignHCenter);
    v->addStretch(1);

    // The first check runs one period after the page starts; both timers end with the page.
    checkTimer_ = lifetime().timer(kPollIntervalMs);
    connect(checkTimer_, &QTimer::timeout, this, &EmailVerificationScreen::checkEmailVerified);
    checkTimer_->start();
    // Not started here, unlike the poll timer: a successful resend does that.
    countdownTimer_ = lifetime().timer(1000);
    connect(countdownTimer_, &QTimer::timeout, this, &EmailVerificationScreen::countdownTick);
    // Has to come after all the widgets are made, since refresh() uses them without a null check.
    refreshNow();
}

// The running timer is itself the record that the address is still unconfirmed; there is no
// separate flag for it.
bool EmailVerificationScreen::isPolling() const { return checkTimer_->isActive(); }
bool EmailVerificationScreen::isCountingDown() const { return countdownTimer_->isActive(); }

void EmailVerificationScreen::refresh()
{
    const QString lang = watch(localeProvider);
    const ThemeData &theme = AppTheme::of(watch(darkThemeProvider));
    watch(authStateProvider); // follows the account; the address is the service's current one
    const auto user = read(authServiceProvider)->currentUser();
    badge_->setPixmap(badge(theme, 96));
    title_->setText(AppStrings::get(QStringLiteral("verify_verify_your_email"), lang));
    leadIn_->setText(AppStrings::get(QStringLiteral("verify_we_have_sent_a_verification"), lang));
    // No user and a user without an address both end as an empty string.
    email_->setText(user && user->email() ? *user->email() : QString());
    email_->setVisible(!email_->text().isEmpty()); // an empty line takes no room and no focus
    hint_->setText(AppStrings::get(QStringLiteral("verify_please_click_the_link_in"), lang));
    waiting_->setText(AppStrings::get(QStringLiteral("verify_waiting_for_verification"), lang));
    waitingSpinner_->setColor(theme.mutedText);
    resendSpinner_->setVisible(isResending_);
    // The order of the cases matters: canResend_ is still true while a request runs, so
    // isResending_ has to be tested first. The last case is the countdown, where a
    // resendCountdown_ of 42 puts 42 into the caption.
    if (isResending_) {
        resend_->setText(QString());
        resend_->setEnabled(false);
    } else if (canResend_) {
        resend_->setText(AppStrings::get(QStringLiteral("verify_resend_verification_email"), lang));
        resend_->setEnabled(true);
    } else {
        resend_->setText(AppStrings::get(QStringLiteral("verify_resend_in"), lang).arg(resendCountdown_));
        resend_->setEnabled(false);
    }
    // Named apart from the caption, which is empty during a resend and holds the seconds during
    // the countdown.
    resend_->setAccessibleName(AppStrings::get(QStringLiteral("verify_resend_verification_email"), lang));
    // While it counts down, what it shows is said too.
    resend_->setAccessibleDescription(resend_->isEnabled() ? QString() : resend_->text());
    signOut_->setText(AppStrings::get(QStringLiteral("verify_use_a_different_account"), lang));
    page_->fit();
}

void EmailVerificationScreen::checkEmailVerified()
{
    // Once a positive answer has stopped the timer, a direct call starts no further request
    // either.
    if (checking_ || !isPolling())
        return; // the last check is still under way
    checking_ = true;
    // The future's own result is not looked at, only the provider's value afterwards. After a
    // failed check the timer therefore keeps running and a later tick asks again. checking_ is
    // cleared whatever the outcome, or no later tick would get past the guard.
    lifetime().whenFinished(notifier(emailVerifiedProvider)->refresh(), [this](const QFuture<void> &) {
        checking_ = false;
        if (read(emailVerifiedProvider) && isPolling()) {
            HapticHelper(container()).mediumImpact();
            checkTimer_->stop();
        }
    });
}

void EmailVerificationScreen::resendVerificationEmail()
{
    if (!canResend_ || isResending_)
        return;
    isResending_ = true;
    refreshNow();
    // Taken at the press, so the closing message keeps this language even if the setting changes
    // meanwhile.
    const QString lang = read(localeProvider);
    lifetime().whenFinished(read(authServiceProvider)->resendVerificationEmail(),
                            [this, lang](const QFuture<void> &done) {
                                platform::SnackBarOptions options;
                                try {
                                    // The future has already finished, so this does not block; it
                                    // rethrows a stored exception, which leads to the catch
                                    // branch. The copy is there because waitForFinished() cannot
                                    // be called on a const future.
                                    QFuture<void>(done).waitForFinished();
                                    HapticHelper(container()).mediumImpact();
                                    // Only a success starts the wait. After a failure canResend_
                                    // stays true and the button can be pressed again at once.
                                    canResend_ = false;
                                    resendCountdown_ = kResendWaitSeconds;
                                    countdownTimer_->start();
                                    options.background = AppTheme::lightTheme().success;
                                    platform::rootScaffoldMessengerKey.showSnackBar(
                                        AppStrings::get(QStringLiteral("verify_verification_email_resent"), lang),
                                        platform::MessageHost::kDefaultDurationMs, options);
                                } catch (...) {
                                    options.background = AppTheme::lightTheme().danger;
                                    platform::rootScaffoldMessengerKey.showSnackBar(
                                        AppStrings::get(QStringLiteral("verify_failed_to_send_please_try"), lang),
                                        platform::MessageHost::kDefaultDurationMs, options);
                                }
                                isResending_ = false;
                                refreshNow();
                            });
}

void EmailVerificationScreen::countdownTick()
{
    // From 60, the first tick shows 59 and the sixtieth shows 0; the tick after that finds 0,
    // stops the timer and enables the button again.
    if (resendCountdown_ <= 0) {
        countdownTimer_->stop();
        canResend_ = true;
    } else {
        --resendCountdown_;
    }
    refreshNow();
}

void EmailVerificationScreen::signOut()
{
    // The root shell replaces this page once the account is gone; the haptic is the app's.
    platform::ProviderContainer *c = &container();
    // The callback captures the container and not the page, so it does not touch this object,
    // which may be gone by then. The page serves as context only when there is no message host.
    QObject *appContext = platform::rootScaffoldMessengerKey.host();
    platform::whenFinished(read(authServiceProvider)->signOut(), appContext ? appContext : static_cast<QObject *>(this),
                           [c](const QFuture<void> &) { HapticHelper(*c).lightImpact(); });
}

} // namespace vorlo
