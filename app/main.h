#pragma once
// The entry function's root view and its state: starts the app-wide services, listens to
// their streams, picks the root screen from the account state and owns the queue of due tasks
// that arrived while the user was busy.

#include "app/data/models/task.h"
#include "platform/app_shell.h"
#include "platform/navigator.h"
#include "platform/provider.h"
#include "platform/stream.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vorlo {

using platform::navigatorKey;

// Calls onPop 400 ms after every pop of the root navigation stack; pushes do nothing.
class _DeferredTaskObserver : public platform::NavigatorObserver {
public:
    explicit _DeferredTaskObserver(std::function<void()> onPop) : onPop(std::move(onPop)) {}
    void didPop(const platform::RouteInfo &route, const platform::RouteInfo *previous) override;
    std::function<void()> onPop;
    static constexpr int kDelayMs = 400;
    int delayMs = kDelayMs; // tests run the checks at the next turn of the loop

private:
    QObject timers_; // pending calls end with the observer
};

class _SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit _SplashScreen(bool dark, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool dark_;
    int angle_ = 0;
    QTimer spin_;
};

class AtomicApp;

class _AtomicAppState : public QObject {
    Q_OBJECT
public:
    enum class RootScreen { None, Splash, Login, EmailVerification, Main };

    _AtomicAppState(platform::ProviderContainer &container, AtomicApp *view);
    ~_AtomicAppState() override;

    void initState();
    void dispose();
    void build();

    bool _isBusy() const;
    void _navigateToTaskDetail(const Task &task);
    void _handleNotificationTap(const QString &payload);
    void _handleQuickAction(const QString &type);

    // Dialogs, sheets and queued starts over whatever screen is open.
    void _showTaskDueDialog(const Task &task);
    void _showUpcomingDialog(const Task &task);
    void _showRescheduleSheet(const Task &task);
    static QString _formatTime(const QDateTime &instant);
    void _checkDeferredTask();
    void _showGlobalCreateTask();

    const QStringList &deferredTaskIds() const { return _deferredTaskIds; }
    RootScreen rootScreen() const { return rootScreen_; }
    QWidget *rootWidget() const { return rootWidget_; }
    _DeferredTaskObserver *observer() const { return observer_.get(); }

private:
    QString languageCode() const;
    bool isDark() const;
    void setRootScreen(RootScreen kind);
    void showMessage(const QString &text);
    void enqueue(const QString &taskId);

    platform::ProviderContainer &container_;
    AtomicApp *view_;
    platform::StreamSubscription dueSubscription_;
    platform::StreamSubscription upcomingSubscription_;
    platform::StreamSubscription tapSubscription_;
    platform::StreamSubscription quickActionSubscription_;
    QStringList _deferredTaskIds;
    std::unique_ptr<platform::ProviderWatcher> watcher_;
    std::unique_ptr<_DeferredTaskObserver> observer_;
    RootScreen rootScreen_ = RootScreen::None;
    QPointer<QWidget> rootWidget_;
    bool dark_ = false;
};

// The root view: the message host, the root navigation stack and the overlay above it.
class AtomicApp : public QWidget {
    Q_OBJECT
public:
    explicit AtomicApp(platform::ProviderContainer &container, QWidget *parent = nullptr);
    ~AtomicApp() override;

    _AtomicAppState &state() { return *state_; }
    platform::Navigator *navigator() const { return navigator_; }
    platform::AppShell *shell() const { return shell_; }
    platform::ProviderContainer &container() const { return container_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class _AtomicAppState;
    platform::ProviderContainer &container_;
    platform::AppShell *shell_;
    platform::Navigator *navigator_;
    QPointer<QWidget> island_;
    std::unique_ptr<_AtomicAppState> state_;
};

} // namespace vorlo
