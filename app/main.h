#pragma once
// The entry function's root view and its state: starts the app-wide services, listens to
// their streams, picks the root screen from the account state and owns the queue of due tasks
// that arrived while the user was busy.
//
// The root view is a platform::Screen: refresh() chooses the root screen and the theme from
// what it watches (theme mode, language, account state); the work a change of account brings
// (the storage's user id, the rebuilt per-user holders, the onboarding task) runs in a listen
// on the account state, never while the view is refreshed.

#include "app/data/localization/app_locale.h"
#include "app/data/models/task.h"
#include "app/ui/screens/root/root_dialogs.h"
#include "platform/base/stream.h"
#include "platform/kit/app_shell.h"
#include "platform/kit/navigator.h"
#include "platform/kit/provider.h"
#include "platform/kit/screen.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vorlo {

using platform::navigatorKey;

class AtomicApp;
class AppUser;

namespace detail {

// Calls onPop 400 ms after every pop of the root navigation stack; pushes do nothing.
class DeferredTaskObserver : public platform::NavigatorObserver {
public:
    explicit DeferredTaskObserver(std::function<void()> onPop) : onPop(std::move(onPop)) {}
    void didPop(const platform::RouteInfo &route, const platform::RouteInfo *previous) override;
    std::function<void()> onPop;
    static constexpr int kDelayMs = 400;
    int delayMs = kDelayMs; // tests run the checks at the next turn of the loop

private:
    QObject timers_; // pending calls end with the observer
};

// The state of the root view. Private to the root shell; tests reach it through
// AtomicApp::state().
class AtomicAppState : public QObject, public RootDialogHost {
    Q_OBJECT
public:
    enum class RootScreen { None, Splash, Login, EmailVerification, Main };

    explicit AtomicAppState(AtomicApp *view);
    ~AtomicAppState() override;

    // Subscribes to the scheduler's and the quick actions' streams in the view's lifetime.
    void initState();
    // Ends the view's lifetime and the screens in it (the view is going).
    void dispose();
    // The root view's refresh: theme, language and the root screen from the account state.
    void build();

    bool isBusy() const;
    void navigateToTaskDetail(const Task &task);
    void handleNotificationTap(const QString &payload);
    void openDailySummaryFromReminder();
    void handleQuickAction(const QString &type);
    void checkDeferredTask();
    void showGlobalCreateTask();
    // Queues a due task (the due dialog's "OK"); an id is queued once.
    void enqueue(const QString &taskId) override;

    const QStringList &deferredTaskIds() const override { return deferredTaskIds_; }
    RootScreen rootScreen() const { return rootScreen_; }
    QWidget *rootWidget() const { return rootWidget_; }
    DeferredTaskObserver *observer() const { return observer_.get(); }
    bool isDark() const override { return dark_; }
    QString languageCode() const override;
    platform::ProviderContainer &container() const override { return container_; }

private:
    void onAccountChanged(const std::optional<AppUser> &user);
    // The holders bound to the storage's user id (rebuilt on next read).
    void dropUserHolders();
    void setRootScreen(RootScreen kind);
    void showMessage(const QString &text);

    platform::ProviderContainer &container_;
    AtomicApp *view_;
    QStringList deferredTaskIds_;
    std::unique_ptr<DeferredTaskObserver> observer_;
    RootScreen rootScreen_ = RootScreen::None;
    QPointer<QWidget> rootWidget_;
    QString pendingQuickAction_; // arrived before the tab shell; handled once it is there
    bool dark_ = false;
    bool themeApplied_ = false;
    bool signedOut_ = false; // the account state says nobody is signed in (or failed)
};

} // namespace detail

// The root view: the message host, the root navigation stack and the overlay above it.
class AtomicApp : public platform::Screen {
    Q_OBJECT
public:
    explicit AtomicApp(platform::ProviderContainer &container, QWidget *parent = nullptr);
    ~AtomicApp() override;

    detail::AtomicAppState &state() { return *state_; }
    platform::Navigator *navigator() const { return navigator_; }
    platform::AppShell *shell() const { return shell_; }
    const AppLocale &locale() const { return locale_; }
    // How often the theme was applied (once per light/dark change), for tests.
    int themeApplications() const { return themeApplications_; }
    // The fade from the old look to the new one while it runs, else null.
    QWidget *crossFade() const { return crossFade_; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class detail::AtomicAppState;
    platform::AppShell *shell_;
    platform::Navigator *navigator_;
    QPointer<QWidget> island_;
    std::unique_ptr<detail::AtomicAppState> state_;
    int themeApplications_ = 0;
    QPointer<QWidget> crossFade_;
    AppLocale locale_;
};

} // namespace vorlo
