#include "app/main.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/ai_persona_provider.h"
#include "app/data/providers/api_settings_provider.h"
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
#include "app/ui/screens/decision_screen.h"
#include "app/ui/screens/email_verification_screen.h"
#include "app/ui/screens/login_screen.h"
#include "app/ui/screens/main_screen.h"
#include "app/ui/screens/quick_focus_screen.h"
#include "app/ui/screens/task_detail_screen.h"
#include "app/ui/screens/venting_screen.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/widgets/create_task_modal.h"
#include "app/ui/widgets/dynamic_island_simulation.h"
#include "app/ui/widgets/sub_task_editor_sheet.h"
#include "platform/app_lifecycle.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/future_watch.h"
#include "platform/host_context.h"
#include "platform/app_shell.h"
#include "platform/message_host.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <opus/opus.h>

namespace vorlo {

using platform::debugLog;

// ---- route observer -------------------------------------------------------------------

void _DeferredTaskObserver::didPop(const platform::RouteInfo &, const platform::RouteInfo *)
{
    QTimer::singleShot(delayMs, &timers_, [this] {
        if (onPop)
            onPop();
    });
}

// ---- splash ---------------------------------------------------------------------------

_SplashScreen::_SplashScreen(bool dark, QWidget *parent) : QWidget(parent), dark_(dark)
{
    setObjectName(QStringLiteral("_SplashScreen"));
    spin_.setInterval(16);
    connect(&spin_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 8) % 360;
        update();
    });
    spin_.start();
}

void _SplashScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), dark_ ? Qt::black : Qt::white);
    const int total = 80 + 24 + 24;
    const int top = (height() - total) / 2;
    const QRect iconRect((width() - 80) / 2, top, 80, 80);
    QPainterPath clip;
    clip.addRoundedRect(iconRect, 20, 20);
    p.save();
    p.setClipPath(clip);
    const QImage icon(QStringLiteral(":/assets/icon/app_icon.png"));
    if (!icon.isNull()) {
        // Cropped to fill the square.
        const QImage scaled = icon.scaled(iconRect.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p.drawImage(iconRect, scaled, QRect((scaled.width() - 80) / 2, (scaled.height() - 80) / 2, 80, 80));
    }
    p.restore();
    const QRectF spinner((width() - 24) / 2.0 + 1, top + 80 + 24 + 1, 22, 22);
    QPen pen(dark_ ? Qt::white : Qt::black, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(spinner, -angle_ * 16, 270 * 16);
}

// ---- root state -----------------------------------------------------------------------

_AtomicAppState::_AtomicAppState(platform::ProviderContainer &container, AtomicApp *view)
    : container_(container), view_(view)
{
    watcher_ = std::make_unique<platform::ProviderWatcher>(container_, this, [this] { build(); });
    observer_ = std::make_unique<_DeferredTaskObserver>([this] { _checkDeferredTask(); });
}

_AtomicAppState::~_AtomicAppState() { dispose(); }

void _AtomicAppState::initState()
{
    container_.read(notificationServiceProvider)->init();
    container_.read(soundEffectServiceProvider)->init();
    auto scheduler = container_.read(taskSchedulerServiceProvider);
    scheduler->init();
    dueSubscription_ = scheduler->onTaskDue().listen([this](const Task &t) { _navigateToTaskDetail(t); });
    upcomingSubscription_ = scheduler->onTaskUpcoming().listen([this](const Task &t) {
        if (_isBusy())
            _showUpcomingDialog(t);
    });
    tapSubscription_ = scheduler->onNotificationTap().listen([this](const QString &p) { _handleNotificationTap(p); });
    auto &quickActions = QuickActionsService::instance();
    quickActions.init();
    quickActionSubscription_ = quickActions.onAction().listen([this](const QString &type) {
        debugLog(QStringLiteral("[Main] Quick action received: ") + type);
        _handleQuickAction(type);
    });
}

void _AtomicAppState::dispose()
{
    dueSubscription_.cancel();
    upcomingSubscription_.cancel();
    tapSubscription_.cancel();
    quickActionSubscription_.cancel();
}

QString _AtomicAppState::languageCode() const { return container_.read(localeProvider); }

bool _AtomicAppState::isDark() const { return dark_; }

void _AtomicAppState::build()
{
    const ThemeMode mode = watcher_->watch(themeModeProvider);
    watcher_->watch(localeProvider);
    const auto auth = watcher_->watch(authStateProvider);

    dark_ = AppTheme::isDark(mode);
    AppTheme::apply(view_, dark_);

    if (auth.isLoading()) {
        setRootScreen(RootScreen::Splash);
        return;
    }
    if (auth.hasError()) {
        debugLog(QStringLiteral("Auth error (possibly Firebase blocked): ") + QString::fromStdString(auth.error()));
        setRootScreen(RootScreen::Main);
        return;
    }
    const std::optional<AppUser> &user = auth.value();
    if (!user) {
        setRootScreen(RootScreen::Login);
        return;
    }
    auto storage = container_.read(storageServiceProvider);
    const std::optional<QString> previous = storage->currentUserId();
    storage->setUserId(user->uid());
    if (previous != user->uid()) {
        container_.invalidate(taskListProvider);
        container_.invalidate(taskRepositoryProvider);
        container_.invalidate(apiSettingsProvider);
        container_.invalidate(aiPersonaProvider);
        container_.invalidate(routineListProvider);
    }
    if (!user->isAnonymous()) {
        const bool verified = watcher_->watch(emailVerifiedProvider);
        if (!verified && !user->emailVerified()) {
            setRootScreen(RootScreen::EmailVerification);
            return;
        }
    }
    QTimer::singleShot(0, this, [this] { container_.notifier(taskListProvider)->checkAndCreateOnboardingTask(); });
    setRootScreen(RootScreen::Main);
}

void _AtomicAppState::setRootScreen(RootScreen kind)
{
    if (kind == rootScreen_ && rootWidget_)
        return;
    rootScreen_ = kind;
    QWidget *screen = nullptr;
    switch (kind) {
    case RootScreen::Splash:
        screen = new _SplashScreen(dark_);
        break;
    case RootScreen::Login:
        screen = new LoginScreen(container_);
        break;
    case RootScreen::EmailVerification:
        screen = new EmailVerificationScreen(container_);
        break;
    case RootScreen::Main:
    case RootScreen::None:
        screen = new MainScreen(container_);
        break;
    }
    rootWidget_ = screen;
    view_->navigator()->setRoot(screen);
}

bool _AtomicAppState::_isBusy() const
{
    if (!navigatorKey.hasContext())
        return false;
    if (container_.read(activeTaskIdProvider).has_value())
        return true;
    return container_.read(isBusyUIProvider);
}

void _AtomicAppState::_navigateToTaskDetail(const Task &task)
{
    if (_isBusy()) {
        _showTaskDueDialog(task);
        return;
    }
    _deferredTaskIds.removeAll(task.id());
    if (navigatorKey.hasContext())
        navigatorKey.navigator()->push(new TaskDetailScreen(container_, task));
}

void _AtomicAppState::_handleNotificationTap(const QString &payload)
{
    const QList<Task> tasks = container_.read(taskListProvider);
    for (const auto &task : tasks) {
        if (task.id() != payload)
            continue;
        // A repeating task is judged by the occurrence the notification was for.
        if (!TaskSchedulerService::isExpiredForTap(task, platform::Clock::now()))
            _navigateToTaskDetail(task);
        else
            showMessage(languageCode() == QLatin1String("zh") ? QStringLiteral("事项已过期") : QStringLiteral("Task expired"));
        return;
    }
}

void _AtomicAppState::_handleQuickAction(const QString &type)
{
    debugLog(QStringLiteral("[Main] Handling quick action: ") + type);
    if (!navigatorKey.hasContext())
        return;
    container_.set(mainTabIndexProvider, 0);
    auto *nav = navigatorKey.navigator();
    nav->popUntilFirst();
    if (type == QLatin1String("quick_focus"))
        nav->push(new QuickFocusScreen(container_, false));
    else if (type == QLatin1String("decision"))
        nav->push(new DecisionScreen(container_));
    else if (type == QLatin1String("venting"))
        nav->push(new VentingScreen(container_, VentingMode::voiceInput));
    else if (type == QLatin1String("create_task"))
        _showGlobalCreateTask();
}

void _AtomicAppState::showMessage(const QString &text)
{
    if (auto *host = platform::rootScaffoldMessengerKey.host())
        host->showSnackBar(text);
}

void _AtomicAppState::enqueue(const QString &taskId)
{
    if (!_deferredTaskIds.contains(taskId))
        _deferredTaskIds.append(taskId);
}

// ---- root shell dialogs ---------------------------------------------------------------

namespace {

// The theme draws a plain push button filled: dark on the light theme, light on the dark one.
QPushButton *filledButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *label(const QString &text, QWidget *parent, int pixelSize = 0, bool bold = false)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

// A dialog card of the root shell with its heading; the caller adds the rest to the layout.
QVBoxLayout *dialogCard(const QString &heading, QWidget *&card)
{
    card = new QWidget;
    card->setObjectName(QStringLiteral("RootDialog"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setProperty("vorloRole", QStringLiteral("dialog"));
    card->setMinimumWidth(300);
    card->setMaximumWidth(340);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->addWidget(label(heading, card, 21, true));
    layout->addSpacing(12);
    return layout;
}

// Modal on the root stack: a tap outside does not close it.
void showModal(QWidget *card)
{
    platform::DialogOptions options;
    options.barrierDismissible = false;
    options.transparentBackground = true; // the card paints its own rounded face
    navigatorKey.navigator()->showDialog(card, options);
}

void closeRoute(QWidget *w)
{
    if (navigatorKey.hasContext())
        navigatorKey.navigator()->popRoute(w);
}

} // namespace

void _AtomicAppState::_showTaskDueDialog(const Task &task)
{
    if (container_.read(isRecordingProvider)) {
        if (!_deferredTaskIds.contains(task.id())) {
            _deferredTaskIds.append(task.id());
            debugLog(QStringLiteral("[TaskDue] User is recording, task \"") + task.title() + QStringLiteral("\" silently queued"));
        }
        return;
    }
    if (!navigatorKey.hasContext())
        return;
    const QString lang = languageCode();
    QWidget *card = nullptr;
    auto *layout = dialogCard(AppStrings::get(QStringLiteral("task_starting"), lang), card);
    layout->addWidget(label(lang == QLatin1String("zh")
                                ? QStringLiteral("在您结束当前工作后，事项 \"") + task.title() + QStringLiteral("\" 将会立即开始。")
                                : QStringLiteral("Task \"") + task.title() + QStringLiteral("\" will start immediately after you finish current work."),
                            card));
    layout->addSpacing(16);
    auto *ok = filledButton(AppStrings::get(QStringLiteral("ok_cool"), lang), card);
    ok->setObjectName(QStringLiteral("ok_cool"));
    layout->addWidget(ok, 0, Qt::AlignRight);
    const QString id = task.id();
    QObject::connect(ok, &QPushButton::clicked, this, [this, card, id] {
        closeRoute(card);
        enqueue(id);
    });
    showModal(card);
}

void _AtomicAppState::_showUpcomingDialog(const Task &task)
{
    if (container_.read(isRecordingProvider)) {
        debugLog(QStringLiteral("[TaskUpcoming] User is recording, skipping dialog for \"") + task.title() + QStringLiteral("\""));
        return;
    }
    if (!navigatorKey.hasContext())
        return;
    const QString lang = languageCode();
    QWidget *card = nullptr;
    auto *layout = dialogCard(AppStrings::get(QStringLiteral("upcoming_task"), lang), card);
    layout->addWidget(label(task.title(), card, 18, true));
    layout->addSpacing(8);
    layout->addWidget(label(AppStrings::get(QStringLiteral("upcoming_task_desc"), lang), card));
    layout->addSpacing(16);
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(AppStrings::get(QStringLiteral("ok_cool"), lang), card);
    ok->setObjectName(QStringLiteral("ok_cool"));
    ok->setFlat(true);
    ok->setStyleSheet(QStringLiteral("QPushButton{color:#9E9E9E;}")); // grey text button
    auto *delay = filledButton(AppStrings::get(QStringLiteral("action_delay"), lang), card);
    delay->setObjectName(QStringLiteral("action_delay"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(delay);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, this, [card] { closeRoute(card); });
    QObject::connect(delay, &QPushButton::clicked, this, [this, card, task] {
        closeRoute(card);
        _showRescheduleSheet(task);
    });
    showModal(card);
}

void _AtomicAppState::_showRescheduleSheet(const Task &task)
{
    if (!navigatorKey.hasContext())
        return;
    const QString lang = languageCode();
    const bool dark = isDark();
    const QDateTime builtAt = platform::Clock::now();
    auto chosen = std::make_shared<QDateTime>(builtAt.addSecs(900));

    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("RescheduleSheet"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(16, 16, 16, 16);
    auto *title = label(AppStrings::get(QStringLiteral("reschedule"), lang), sheet, 18, true);
    auto *picker = new QDateTimeEdit(*chosen, sheet);
    picker->setObjectName(QStringLiteral("reschedule_picker"));
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd  HH:mm"));
    picker->setMinimumDateTime(builtAt);
    QFont pf = picker->font();
    pf.setPixelSize(20);
    picker->setFont(pf);
    picker->setAlignment(Qt::AlignCenter);
    picker->setStyleSheet(dark ? QStringLiteral("QDateTimeEdit{color:white;background:transparent;border:none;}")
                               : QStringLiteral("QDateTimeEdit{color:black;background:transparent;border:none;}"));
    QObject::connect(picker, &QDateTimeEdit::dateTimeChanged, sheet, [chosen](const QDateTime &t) { *chosen = t; });
    auto *save = filledButton(AppStrings::get(QStringLiteral("save"), lang), sheet);
    save->setObjectName(QStringLiteral("save"));
    layout->addWidget(title);
    layout->addSpacing(16);
    layout->addWidget(picker, 1);
    layout->addSpacing(16);
    layout->addWidget(save);
    QObject::connect(save, &QPushButton::clicked, this, [this, sheet, chosen, task] {
        closeRoute(sheet);
        container_.read(taskRepositoryProvider)->updateTask(task.copyWith({.scheduledStart = *chosen}));
        container_.read(taskSchedulerServiceProvider)->resetTaskNotification(task.id());
        showMessage(QStringLiteral("Rescheduled to ") + _formatTime(*chosen));
    });
    platform::SheetOptions options;
    options.height = 300;
    options.background = AppTheme::of(dark).card;
    navigatorKey.navigator()->showModalBottomSheet(sheet, options);
}

QString _AtomicAppState::_formatTime(const QDateTime &instant)
{
    return instant.toString(QStringLiteral("HH:mm"));
}

void _AtomicAppState::_checkDeferredTask()
{
    while (true) {
        if (_deferredTaskIds.isEmpty())
            return;
        if (!navigatorKey.hasContext())
            return;
        auto *nav = navigatorKey.navigator();
        try {
            if (!nav->canPop() && container_.read(isBusyUIProvider))
                container_.set(isBusyUIProvider, false);
        } catch (...) {
        }
        if (_isBusy())
            return;
        const QString id = _deferredTaskIds.first();
        const QList<Task> tasks = container_.read(taskListProvider);
        const Task *found = nullptr;
        for (const auto &t : tasks)
            if (t.id() == id) {
                found = &t;
                break;
            }
        if (!found) {
            _deferredTaskIds.removeFirst();
            continue; // a deleted task is skipped; the next one may start in this check
        }
        const Task started = found->copyWith({.scheduledStart = platform::Clock::now()});
        container_.read(taskRepositoryProvider)->updateTask(started);
        _deferredTaskIds.removeFirst();
        nav->push(new TaskDetailScreen(container_, started));
        const int left = _deferredTaskIds.size();
        const bool zh = languageCode() == QLatin1String("zh");
        QString text;
        if (left == 0)
            text = (zh ? QStringLiteral("开始延后的任务: ") : QStringLiteral("Resuming deferred task: ")) + started.title();
        else if (zh)
            text = QStringLiteral("开始延后的任务: ") + started.title() + QStringLiteral(" (还有 %1 个待执行)").arg(left);
        else
            text = QStringLiteral("Resuming: ") + started.title() + QStringLiteral(" (%1 more in queue)").arg(left);
        showMessage(text);
        return;
    }
}

void _AtomicAppState::_showGlobalCreateTask()
{
    if (!navigatorKey.hasContext())
        return;
    QPointer<platform::Navigator> nav = navigatorKey.navigator();
    platform::SheetOptions options;
    options.isScrollControlled = true;
    options.transparentBackground = true;
    auto closed = nav->showModalBottomSheet(new CreateTaskModal(container_), options);
    platform::whenFinished(closed, this, [this, nav](QFuture<std::any> f) {
        if (!nav || f.isCanceled())
            return;
        const std::any result = f.result();
        const auto *confirm = std::any_cast<ConfirmSubtasksResult>(&result);
        if (!confirm)
            return;
        qint64 minutes = 0;
        for (const auto &s : confirm->subTasks)
            minutes += std::chrono::duration_cast<std::chrono::minutes>(s.estimatedDuration()).count();
        const Duration target = std::chrono::minutes(minutes);
        const QString taskId = confirm->taskId;
        const QString title = confirm->title;
        platform::SheetOptions editorOptions;
        editorOptions.isScrollControlled = true;
        editorOptions.transparentBackground = true;
        auto *editor = new SubTaskEditorSheet(container_, confirm->subTasks, target, true,
                                              [this, taskId, title, target](const QList<SubTask> &edited) {
                                                  Task task(taskId, title, target, platform::Clock::now(), edited);
                                                  container_.read(taskRepositoryProvider)->addTask(task);
                                                  if (navigatorKey.hasContext())
                                                      navigatorKey.navigator()->push(new TaskDetailScreen(container_, task));
                                              });
        nav->showModalBottomSheet(editor, editorOptions);
    });
}

// ---- root view ------------------------------------------------------------------------

AtomicApp::AtomicApp(platform::ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("AtomicApp"));
    setWindowTitle(QStringLiteral("Vorlo"));
    shell_ = new platform::AppShell(this);
    navigator_ = shell_->navigator();
    shell_->registerKeys();
    state_ = std::make_unique<_AtomicAppState>(container_, this);
    navigator_->addObserver(state_->observer());
    // Off iOS and Android every screen is wrapped in the island imitation.
    if (platform::currentHostPlatform() != platform::HostPlatform::Ios) {
        island_ = new DynamicIslandSimulation(container_);
        shell_->setIslandWidget(island_);
    }
    state_->initState();
    state_->build();
}

AtomicApp::~AtomicApp()
{
    if (state_) {
        navigator_->removeObserver(state_->observer());
        state_->dispose();
    }
}

void AtomicApp::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (island_)
        island_->move((width() - island_->width()) / 2, 11);
}

} // namespace vorlo

// ---- entry function -------------------------------------------------------------------

namespace {
std::unique_ptr<vorlo::platform::ProviderContainer> g_container;
std::shared_ptr<vorlo::StorageService> g_storage;
} // namespace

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
    // 4. The root view inside the root scope.
    g_container = std::make_unique<platform::ProviderContainer>(
        std::vector<platform::Override>{storageServiceProvider.overrideWithValue(g_storage)});
    QWidget *window = ctx->window;
    auto *root = new AtomicApp(*g_container, window);
    if (!window->layout()) {
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    window->layout()->addWidget(root);
    root->show();
    return 0;
}
