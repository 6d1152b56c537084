#include "app/main.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/ai_persona_provider.h"
#include "app/data/providers/api_settings_provider.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/daily_summary_provider.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/routine_list_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/repositories/task_repository.h"
#include "app/data/services/auth_service.h"
#include "app/data/services/notification_service.h"
#include "app/data/services/quick_actions_service.h"
#include "app/data/services/sound_effect_service.h"
#include "app/data/services/storage_service.h"
#include "app/data/services/task_scheduler_service.h"
#include "app/ui/kit/dynamic_island_simulation.h"
#include "app/ui/kit/focus_ring.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/screens/account/email_verification_screen.h"
#include "app/ui/screens/account/login_screen.h"
#include "app/ui/screens/account/splash_screen.h"
#include "app/ui/screens/create/create_task_modal.h"
#include "app/ui/screens/create/sub_task_editor_sheet.h"
#include "app/ui/screens/create/task_creation_flow.h"
#include "app/ui/screens/focus/decision_screen.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/root/root_dialogs.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "app/ui/screens/venting/venting_screen.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/platform_brightness.h"
#include "app/ui/theme/theme_cross_fade.h"
#include "platform/base/app_lifecycle.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/host_channels.h"
#include "platform/base/host_context.h"
#include "platform/kit/app_shell.h"
#include "platform/kit/first_frame.h"
#include "platform/kit/focus_into_view.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/local_notifications.h"
#include "platform/kit/message_host.h"
#include "platform/kit/timers.h"

#include <QApplication>
#include <QVBoxLayout>

#include <opus/opus.h>

namespace vorlo {

using platform::debugLog;

namespace detail {

// ---- route observer -------------------------------------------------------------------

void DeferredTaskObserver::didPop(const platform::RouteInfo &, const platform::RouteInfo *)
{
    // Through the one timer source, as the screens' delays are.
    platform::Timers::singleShot(delayMs, &timers_, [this] {
        if (onPop)
            onPop();
    });
}

// ---- root state -----------------------------------------------------------------------

AtomicAppState::AtomicAppState(AtomicApp *view) : container_(view->container()), view_(view)
{
    observer_ = std::make_unique<DeferredTaskObserver>([this] { checkDeferredTask(); });
}

AtomicAppState::~AtomicAppState() = default;

void AtomicAppState::initState()
{
    container_.read(notificationServiceProvider)->init();
    // The success sound's player, and the media backend behind it, are no part of the first
    // frame: they are made and the sound preloaded just after it.
    platform::afterFirstFrame(this, [this] { container_.read(soundEffectServiceProvider)->init(); });
    auto scheduler = container_.read(taskSchedulerServiceProvider);
    scheduler->init();
    view_->lifetime().hold(scheduler->onTaskDue().listen([this](const Task &t) {
        if (!signedOut_)
            navigateToTaskDetail(t);
    }));
    view_->lifetime().hold(scheduler->onTaskUpcoming().listen([this](const Task &t) {
        if (!signedOut_ && isBusy())
            RootDialogs(*this).showUpcomingDialog(t);
    }));
    view_->lifetime().hold(
        scheduler->onNotificationTap().listen([this](const QString &p) { handleNotificationTap(p); }));
    // The data layer shows nothing: a write of the task list that failed is told here.
    view_->lifetime().hold(container_.read(taskSaveFailuresProvider)->stream().listen([this](const QString &) {
        SnackBarHelper::showError(AppStrings::get(QStringLiteral("tasks_not_saved"), languageCode()));
    }));
    auto &quickActions = QuickActionsService::instance();
    quickActions.init();
    view_->lifetime().hold(quickActions.onAction().listen([this](const QString &type) {
        debugLog(QStringLiteral("[Main] Quick action received: ") + type);
        handleQuickAction(type);
    }));
    // The language is the app's locale: Qt's own texts and formats follow it.
    view_->listen(
        localeProvider, [this](const QString &code) { view_->locale_.apply(code, view_); }, true);
    // A change of account: the storage follows the user, the per-user holders are rebuilt
    // and a new user gets the onboarding task. Done here, not while the view is refreshed.
    // Fired at once too: an account known at start (the session note) is set up like one announced later.
    view_->listen(
        authStateProvider,
        [this](const platform::AsyncValue<std::optional<AppUser>> &auth) {
            if (auth.hasValue())
                onAccountChanged(auth.value());
            else if (auth.hasError()) // the sign-in screen shows: as signed out
                onAccountChanged(std::nullopt);
        },
        true);
    view_->listen(emailVerifiedProvider, [this](bool verified) {
        const auto auth = container_.read(authStateProvider);
        if (verified && auth.hasValue() && auth.value() && !auth.value()->isAnonymous())
            QTimer::singleShot(0, this,
                               [this] { container_.notifier(taskListProvider)->checkAndCreateOnboardingTask(); });
    });
}

void AtomicAppState::dispose() { platform::Screen::endScreensIn(view_); }

QString AtomicAppState::languageCode() const { return container_.read(localeProvider); }

void AtomicAppState::dropUserHolders()
{
    container_.invalidate(taskListProvider);
    container_.invalidate(taskRepositoryProvider);
    container_.invalidate(apiSettingsProvider);
    container_.invalidate(aiPersonaProvider);
    container_.invalidate(routineListProvider);
    container_.invalidate(dailySummaryProvider);
}

void AtomicAppState::onAccountChanged(const std::optional<AppUser> &user)
{
    auto scheduler = container_.read(taskSchedulerServiceProvider);
    if (!user) {
        // Nothing of the last account stays live behind the sign-in screen: its tasks are
        // neither announced nor queued, and its holders leave memory once the tab shell has
        // gone. Its data and the stored id stay, so signing in as it again reloads them.
        const bool wasSignedOut = signedOut_;
        signedOut_ = true;
        scheduler->setSignedOut(true);
        deferredTaskIds_.clear();
        if (!wasSignedOut)
            QTimer::singleShot(0, this, [this] {
                if (signedOut_)
                    dropUserHolders();
            });
        return;
    }
    signedOut_ = false;
    scheduler->setSignedOut(false);
    auto storage = container_.read(storageServiceProvider);
    const std::optional<QString> previous = storage->currentUserId();
    storage->setUserId(user->uid());
    if (previous != user->uid())
        dropUserHolders();
    const bool needsVerification = !user->isAnonymous() && !container_.read(emailVerifiedProvider)
        && !user->emailVerified();
    if (!needsVerification) // one step behind, once the main screen is there
        QTimer::singleShot(0, this, [this] { container_.notifier(taskListProvider)->checkAndCreateOnboardingTask(); });
}

void AtomicAppState::build()
{
    const ThemeMode mode = view_->watch(themeModeProvider);
    const bool systemDark = view_->watch(platformBrightnessProvider);
    view_->watch(localeProvider);
    const auto auth = view_->watch(authStateProvider);

    const bool dark = AppTheme::isDark(mode, systemDark);
    if (!themeApplied_ || dark != dark_) { // applying costs time with every widget: only on a change
        if (themeApplied_ && platform::Navigator::animationsEnabled())
            view_->crossFade_ = ThemeCrossFade::start(view_, AppTheme::of(dark).crossFadeMs);
        dark_ = dark;
        themeApplied_ = true;
        AppTheme::apply(view_, dark_);
        ++view_->themeApplications_;
    }

    if (auth.isLoading()) {
        setRootScreen(RootScreen::Splash);
        return;
    }
    if (auth.hasError()) {
        // Nobody sees the last user's data without signing in.
        debugLog(QStringLiteral("Auth error (possibly Firebase blocked): ") + QString::fromStdString(auth.error()));
        setRootScreen(RootScreen::Login);
        return;
    }
    const std::optional<AppUser> &user = auth.value();
    if (!user) {
        setRootScreen(RootScreen::Login);
        return;
    }
    if (!user->isAnonymous()) {
        const bool verified = view_->watch(emailVerifiedProvider);
        if (!verified && !user->emailVerified()) {
            setRootScreen(RootScreen::EmailVerification);
            return;
        }
    }
    setRootScreen(RootScreen::Main);
}

void AtomicAppState::setRootScreen(RootScreen kind)
{
    if (kind == rootScreen_ && rootWidget_)
        return;
    rootScreen_ = kind;
    // A new kind of root (a sign-out, an account change) takes every route above with the
    // old one, so no run screen or dialog of the previous user stays on top.
    view_->navigator()->popUntilFirst();
    view_->navigator()->setRoot([this, kind](QWidget *parent) -> QWidget * {
        switch (kind) {
        case RootScreen::Splash:
            return new SplashScreen(container_, dark_, parent);
        case RootScreen::Login:
            return new LoginScreen(container_, parent);
        case RootScreen::EmailVerification:
            return new EmailVerificationScreen(container_, parent);
        case RootScreen::Main:
        case RootScreen::None:
            break;
        }
        return new MainScreen(container_, parent);
    });
    rootWidget_ = view_->navigator()->rootWidget();
    if (kind == RootScreen::Main && !pendingQuickAction_.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (rootScreen_ == RootScreen::Main && !pendingQuickAction_.isEmpty())
                handleQuickAction(std::exchange(pendingQuickAction_, QString()));
        });
}

bool AtomicAppState::isBusy() const
{
    if (!navigatorKey.hasContext())
        return false;
    if (container_.read(activeTaskIdProvider).has_value())
        return true;
    // A run screen is a run from the moment it is pushed, before its first frame marks it
    // active: tasks due together open one run, the others are offered after it.
    const QList<platform::RouteInfo> routes = navigatorKey.navigator()->routes();
    if (std::any_of(routes.begin(), routes.end(),
                    [](const platform::RouteInfo &r) { return qobject_cast<TaskDetailScreen *>(r.widget.data()); }))
        return true;
    // A half-made task in the wizard or the step editor is not thrown away for a due one.
    if (platform::anyRouteHoldsUserInput(*navigatorKey.navigator()))
        return true;
    return container_.read(isBusyUIProvider);
}

void AtomicAppState::navigateToTaskDetail(const Task &task)
{
    if (isBusy()) {
        RootDialogs(*this).showTaskDueDialog(task);
        return;
    }
    deferredTaskIds_.removeAll(task.id());
    if (navigatorKey.hasContext())
        navigatorKey.navigator()->push([&](QWidget *parent) { return new TaskDetailScreen(container_, task, parent); });
}

void AtomicAppState::handleNotificationTap(const QString &payload)
{
    if (payload.isEmpty()) {
        openDailySummaryFromReminder();
        return;
    }
    const QList<Task> tasks = container_.read(taskListProvider);
    for (const auto &task : tasks) {
        if (task.id() != payload)
            continue;
        // A repeating task is judged by the occurrence the notification was for.
        if (!TaskSchedulerService::isExpiredForTap(task, platform::Clock::now()))
            navigateToTaskDetail(task);
        else
            showMessage(AppStrings::get(QStringLiteral("task_expired"), languageCode()));
        return;
    }
}

// The daily summary reminder carries no task: the app comes to the front on the analysis tab.
// A full-screen activity the user is in stays open; the tab shows once it closes.
void AtomicAppState::openDailySummaryFromReminder()
{
    constexpr int kAnalysisTab = 1;
    container_.set(mainTabIndexProvider, kAnalysisTab);
    if (navigatorKey.hasContext() && !isBusy())
        navigatorKey.navigator()->popUntilFirst();
    if (auto *messenger = platform::currentHostMessenger())
        messenger->send(platform::channels::kWindowHost, {"bringToFront", nullptr})
            .onFailed(this, [](const platform::MethodError &) { return Json(); });
}

void AtomicAppState::handleQuickAction(const QString &type)
{
    debugLog(QStringLiteral("[Main] Handling quick action: ") + type);
    // At a cold start the action comes before the account has loaded: what it opened now
    // would go with the splash when the tab shell replaces it, so it waits for the tab shell.
    if (!navigatorKey.hasContext() || rootScreen_ != RootScreen::Main) {
        pendingQuickAction_ = type;
        return;
    }
    pendingQuickAction_.clear();
    container_.set(mainTabIndexProvider, 0);
    auto *nav = navigatorKey.navigator();
    nav->popUntilFirst();
    if (type == QLatin1String("quick_focus"))
        nav->push(new QuickFocusScreen(container_, false));
    else if (type == QLatin1String("decision"))
        nav->push(new DecisionScreen(container_));
    else if (type == QLatin1String("venting"))
        nav->push(new VentingScreen(container_, VentingMode::VoiceInput));
    else if (type == QLatin1String("create_task"))
        showGlobalCreateTask();
}

void AtomicAppState::showMessage(const QString &text)
{
    if (auto *host = platform::rootScaffoldMessengerKey.host())
        host->showSnackBar(text);
}

void AtomicAppState::enqueue(const QString &taskId)
{
    if (!deferredTaskIds_.contains(taskId))
        deferredTaskIds_.append(taskId);
}

void AtomicAppState::checkDeferredTask()
{
    while (true) {
        if (deferredTaskIds_.isEmpty())
            return;
        if (!navigatorKey.hasContext())
            return;
        auto *nav = navigatorKey.navigator();
        if (!nav->canPop() && container_.read(isBusyUIProvider))
            container_.set(isBusyUIProvider, false); // a mark a closed activity left behind
        if (isBusy())
            return;
        const QString id = deferredTaskIds_.first();
        const QList<Task> tasks = container_.read(taskListProvider);
        const Task *found = nullptr;
        for (const auto &t : tasks)
            if (t.id() == id) {
                found = &t;
                break;
            }
        if (!found) {
            deferredTaskIds_.removeFirst();
            continue; // a deleted task is skipped; the next one may start in this check
        }
        const Task started = found->copyWith({.scheduledStart = platform::Clock::now()});
        // A one-off task starts now; a repeating one runs today's occurrence, and its stored
        // start (the series' time of day) stays as it is.
        if (found->repeatDays().isEmpty())
            container_.read(taskRepositoryProvider)->updateTask(started);
        deferredTaskIds_.removeFirst();
        nav->push(new TaskDetailScreen(container_, started));
        showMessage(RootDialogs::resumingMessage(started.title(), int(deferredTaskIds_.size()), languageCode()));
        return;
    }
}

void AtomicAppState::showGlobalCreateTask()
{
    if (navigatorKey.hasContext())
        TaskCreationFlow::start(container_, navigatorKey.navigator(), this);
}

} // namespace detail

// ---- root view ------------------------------------------------------------------------

AtomicApp::AtomicApp(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("Vorlo"), parent)
{
    setObjectName(QStringLiteral("AtomicApp"));
    setWindowTitle(QStringLiteral("Vorlo"));
    shell_ = new platform::AppShell(this);
    navigator_ = shell_->navigator();
    shell_->registerKeys();
    state_ = std::make_unique<detail::AtomicAppState>(this);
    navigator_->addObserver(state_->observer());
    // Off iOS and Android every screen is wrapped in the island imitation.
    if (platform::currentHostPlatform() != platform::HostPlatform::Ios) {
        island_ = new DynamicIslandSimulation(container);
        shell_->setIslandWidget(island_);
    }
    state_->initState();
    refreshNow();
}

// Its lifetime (the subscriptions and listens of its state) and the screens inside it end
// while the state is still whole.
AtomicApp::~AtomicApp()
{
    if (state_) {
        navigator_->removeObserver(state_->observer());
        state_->dispose();
    }
    // The screens go now, while the services they were given are still there: the destroyed
    // signal that ends the app's services comes before Qt deletes our children, and a page
    // open at Quit still stops its recording and clears its flags as it goes.
    QList<QPointer<QWidget>> children;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        children.append(child);
    for (const QPointer<QWidget> &child : children)
        delete child.data();
}

void AtomicApp::refresh() { state_->build(); }

void AtomicApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event); // the island places itself in the overlay
}

} // namespace vorlo

// ---- entry function -------------------------------------------------------------------

namespace {
std::unique_ptr<vorlo::platform::ProviderContainer> g_container;
std::shared_ptr<vorlo::StorageService> g_storage;
} // namespace

// The host looks the entry point up by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" __attribute__((visibility("default"))) int vorlo_app_main(const vorlo::platform::HostContext *ctx)
{
    using namespace vorlo;
    // 1. The toolkit must exist: the host made the application object.
    if (!ctx || !ctx->window || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        std::fprintf(stderr, "Vorlo: the host gave no window or no application object\n");
        return 1;
    }
    platform::setCurrentHostPlatform(ctx->platform);
    platform::setCurrentHostMessenger(ctx->messenger);
    platform::AppLifecycle::instance().attach(ctx->window->window());
    // A screen reader that moves to a row below the fold finds it scrolled into view.
    platform::FocusIntoView::install();
    // A keyboard user sees where the focus is, on every control Tab reaches.
    FocusRing::markEveryTabStop();
    // The bus handshake takes a few round trips: they run while the store opens and the fonts
    // load, not in the middle of building the first screen.
    platform::LocalNotifications::connectAhead();
    // 2. The codec.
    debugLog(QStringLiteral("Opus initialized: ") + QString::fromUtf8(opus_get_version_string()));
    // 3. Storage, opened before anything reads it.
    g_storage = std::make_shared<StorageService>();
    try {
        QFuture<void> opened = g_storage->init();
        opened.waitForFinished(); // rethrows an open failure; opening reads the store at once
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Vorlo: the preferences store could not be opened: %s\n", e.what());
        return 2;
    }
    // 4. The fonts, before the first widget of the app, once the host has listed the system's.
    if (ctx->awaitFontDatabase)
        ctx->awaitFontDatabase();
    AppTheme::installFonts();
    // 5. The root view inside the root scope.
    g_container = std::make_unique<platform::ProviderContainer>(
        std::vector<platform::Override>{storageServiceProvider.overrideWithValue(g_storage)});
    QWidget *window = ctx->window;
    auto *root = new AtomicApp(*g_container, window);
    // The app's services (players, sockets, the store) go with its root view, while the
    // application object is still there: left to the end of the process, they were torn down
    // after it, and an audio sink stopped without its backend crashed the host at Quit.
    QObject::connect(root, &QObject::destroyed, [] {
        g_container.reset();
        g_storage.reset();
    });
    if (!window->layout()) {
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    window->layout()->addWidget(root);
    root->show();
    return 0;
}
