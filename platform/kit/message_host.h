#pragma once
// The root message host: wraps the app's navigation area and shows snack bars, short
// messages at the bottom of the screen, one at a time. A bar asked for while another is on
// screen waits in a queue and shows when the one before it has gone. A bar stays for its
// duration (counted from the end of its entrance), or until it is hidden or its action is
// pressed; a persistent bar stays until its action or its close mark is pressed. A bar with
// an owner goes with it.
//
// With a Navigator as body, bars live in the navigator's message layer: above the topmost
// page, below any dialog or sheet over it. Otherwise they are drawn above the body.
// Look: floating bars keep 16 px from the sides and the bottom (plus setBottomInset), corner
// radius 12, white 14 px text, 16/14 px inner spacing; fixed bars span the bottom edge.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace vorlo::platform {

class Navigator;

struct SnackBarOptions {
    QColor background; // invalid: the host's default background
    bool floating = true;
    QString actionLabel; // empty: no action button
    std::function<void()> onAction;
    QColor actionColor; // invalid: white
    // A view of its own in place of the text (centred in the bar); with a fully transparent
    // background the bar draws nothing behind it.
    std::function<QWidget *()> content;
    // Stays until its action is pressed or it is dismissed (its close mark), whatever the
    // duration; the duration still counts for what is asked of it (currentDurationMs).
    bool persistent = false;
    // The bar (on screen or queued) goes when its owner is destroyed: a message about a
    // page never outlives the page.
    QPointer<QObject> owner;
    // Over the dialogs and sheets too, where bars otherwise stand under them: for a message
    // about the sheet the user is still in (its save failed).
    bool aboveRoutes = false;
};

class MessageHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 4000;
    // A bar that stays until it is hidden or its action is pressed.
    static constexpr int kPersistent = -1;
    static constexpr int kMargin = 16;

    explicit MessageHost(QWidget *parent = nullptr);
    ~MessageHost() override;

    // The wrapped area; the host takes ownership and keeps it filling the host. Set it before
    // the first bar is shown.
    void setBody(QWidget *body);
    QWidget *body() const { return body_; }

    // Black at 87 % unless the theme says otherwise (#333333 on the dark theme).
    void setDefaultBackground(const QColor &c) { defaultBackground_ = c; }
    QColor defaultBackground() const { return defaultBackground_; }
    // Space kept free under the bars (a bottom bar of the page); a floating bar keeps at least
    // the window's bottom safe-area inset free.
    void setBottomInset(int px);

    void showSnackBar(const QString &text, int durationMs = kDefaultDurationMs, SnackBarOptions options = {});
    // Closes the bar on screen (with its exit animation); the next queued bar follows.
    void hideCurrentSnackBar();
    // Takes the bar on screen away at once; the next queued bar follows.
    void removeCurrentSnackBar();
    // Drops the queue and hides the bar on screen.
    void clearSnackBars();

    bool hasSnackBar() const { return current_.has_value(); }
    QString currentText() const { return current_ ? current_->text : QString(); }
    int currentDurationMs() const { return current_ ? current_->durationMs : -1; }
    // Whether the bar on screen is counting down its duration.
    bool hideTimerActive() const { return hideTimer_->isActive(); }
    bool currentIsPersistent() const
    {
        return current_ && (current_->options.persistent || current_->durationMs == kPersistent);
    }
    int queuedCount() const { return int(queue_.size()); }
    QWidget *currentSnackBar() const { return bar_; }

signals:
    void snackBarShown(const QString &text);
    void snackBarClosed(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Request {
        QString text;
        int durationMs = kDefaultDurationMs;
        SnackBarOptions options;
        const QObject *owner = nullptr; // compared only, never used: it may be going
    };
    void showNext();
    void placeBar();
    QWidget *barArea() const;
    void discardBar(QWidget *bar);
    void ownerGone(const QObject *owner);

    QPointer<QWidget> body_;
    QPointer<Navigator> navigator_;
    QColor defaultBackground_ = QColor(0, 0, 0, 222);
    int bottomInset_ = 0;
    std::deque<Request> queue_;
    std::optional<Request> current_;
    QPointer<QWidget> bar_;
    QPointer<QWidget> leavingBar_;
    std::vector<QMetaObject::Connection> ownerConnections_;
    QTimer *hideTimer_; // child "snackBarHideTimer"
};

// An app-wide handle on one message host: false/null until one is set and after it is gone.
class MessengerKey {
public:
    void setHost(MessageHost *host) { host_ = host; }
    bool hasContext() const { return host() != nullptr; }
    // Null once the host is gone or going (its destructor has run).
    MessageHost *host() const { return qobject_cast<MessageHost *>(host_.data()); }
    // Shows through the host; nothing without one.
    void showSnackBar(const QString &text, int durationMs = MessageHost::kDefaultDurationMs,
                      SnackBarOptions options = {}) const
    {
        if (auto *h = host())
            h->showSnackBar(text, durationMs, std::move(options));
    }

private:
    QPointer<QObject> host_;
};

// The root message host's key.
extern MessengerKey rootScaffoldMessengerKey;

} // namespace vorlo::platform
