#pragma once
// EmailVerificationScreen: the waiting page of a signed-in account whose address is not yet
// verified. It asks the account server every 3 seconds (one check at a time: a check still
// under way skips the next tick, so two reloads never race with rotating tokens), lets the
// user ask for the mail again at most once a minute, and offers to sign out. It never
// navigates: the root shell replaces it once emailVerifiedProvider turns true, or shows the
// sign-in page after a sign-out. Texts come from the string table.

#include "platform/kit/screen.h"

class QLabel;
class QScrollArea;
class QHBoxLayout;
class QPushButton;
class QTimer;

namespace vorlo {

class AccountPage;
class SmallSpinner;

class EmailVerificationScreen : public platform::Screen {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 3000;
    static constexpr int kResendWaitSeconds = 60;

    explicit EmailVerificationScreen(platform::ProviderContainer &container, QWidget *parent = nullptr);

    // One verification check (the poll timer's tick).
    void checkEmailVerified();
    // The resend button; ignored while a resend runs or the countdown lasts.
    void resendVerificationEmail();
    // One second of the resend countdown (the countdown timer's tick).
    void countdownTick();
    void signOut();

    bool isPolling() const;
    bool isChecking() const { return checking_; }
    bool isResending() const { return isResending_; }
    bool canResend() const { return canResend_; }
    int resendCountdown() const { return resendCountdown_; }
    bool isCountingDown() const;

protected:
    void refresh() override;

private:
    AccountPage *page_;
    QTimer *checkTimer_;
    QTimer *countdownTimer_;
    bool checking_ = false;
    bool isResending_ = false;
    bool canResend_ = true;
    int resendCountdown_ = 0;

    QLabel *badge_;
    QLabel *title_;
    QLabel *leadIn_;
    QLabel *email_;
    QLabel *hint_;
    SmallSpinner *waitingSpinner_;
    QLabel *waiting_;
    QPushButton *resend_;
    SmallSpinner *resendSpinner_;
    QPushButton *signOut_;
};

} // namespace vorlo
