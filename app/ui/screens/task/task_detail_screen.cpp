/*
 * Drives one task run from a set of fixed instants and a few flags. The constructor builds the
 * widgets, stamps the start and end times, starts the activity and then the timer; from there
 * tick(), row taps, island presses and the dialogs all change the same step list and current
 * index, and updateView() paints the result. A run ends through completeMission(),
 * handleIslandCancel(), applyReschedule(), the abort sheet or the time-out dialog, and each of
 * these sets runEnded_ so that a sheet closing later writes nothing. left() is the common last
 * stop and does its cleanup once, whichever path reached it.
 */
#include "app/ui/screens/task/task_detail_screen.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/repositories/task_repository.h"
#include "app/data/services/focus_audio_service.h"
#include "app/data/services/gamification_service.h"
#include "app/data/services/task_scheduler_service.h"
#include "app/ui/kit/achievement_toast.h"
#include "app/ui/kit/custom_dialog.h"
#include "app/ui/kit/dynamic_island_simulation.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/responsive_center.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/screens/focus/focus_sound_sheet.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "app/ui/screens/task/task_detail_parts.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/app_lifecycle.h"
#include "platform/base/clock.h"
#include "platform/base/display_text.h"
#include "platform/kit/app_shell.h"
#include "platform/kit/message_host.h"
#include "platform/kit/wheel_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace vorlo {

using namespace std::chrono;
using platform::Clock;

namespace {

// 999 ms left already counts as 0 seconds, so a "<= 0" test on this value turns true up to a
// second before the end instant. In the same way an overrun of 400 ms is still 0, not -1.
qint64 wholeSeconds(Duration d) { return duration_cast<seconds>(d).count(); } // toward zero

// Negative once "to" lies before "from"; this is how an overrun budget comes to have a sign.
Duration between(const QDateTime &from, const QDateTime &to) { return Duration(from.msecsTo(to)); }

} // namespace

// ---- opening --------------------------------------------------------------------------

TaskDetailScreen::TaskDetailScreen(platform::ProviderContainer &container, Task task, QWidget *parent)
    : Screen(container, platform::displayText(task.title()), parent), task_(std::move(task))
{
    setObjectName(QStringLiteral("TaskDetailScreen"));

    // The view, built once.
    column_ = new QVBoxLayout(this);
    auto *column = column_;
    column->setSpacing(0);
    auto *bar = new QWidget(this);
    AppTheme::setRole(bar, StyleRole::AppBar);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(56, 0, 8, 0);
    countdown_ = new detail::CountdownText(bar);
    countdown_->setObjectName(QStringLiteral("runCountdown"));
    barRow->addWidget(countdown_, 1);
    soundButton_ = new QToolButton(bar);
    soundButton_->setObjectName(QStringLiteral("focusSoundButton"));
    soundButton_->setIconSize(QSize(24, 24));
    soundButton_->setFixedSize(48, 48);
    soundButton_->setCursor(Qt::PointingHandCursor);
    barRow->addWidget(soundButton_);
    column->addWidget(bar);
    connect(soundButton_, &QToolButton::clicked, this, [this] {
        if (auto *nav = navigator()) {
            platform::SheetOptions o;
            o.name = QStringLiteral("focusSound");
            o.isScrollControlled = true;
            o.transparentBackground = true;
            nav->showModalBottomSheet(new FocusSoundSheet(this->container()), o);
        }
    });

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(24, 16, 24, 16);
    bodyColumn->setSpacing(16);
    title_ = new QLabel(platform::displayText(task_.title()).toUpper(), body);
    title_->setObjectName(QStringLiteral("runTaskTitle"));
    AppTheme::setRole(title_, StyleRole::Secondary);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    QFont tf = AppTheme::font(14, QFont::Bold);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    title_->setFont(tf);
    bodyColumn->addWidget(title_);

    auto *scroll = new ScrollView(AppStrings::get(QStringLiteral("steps"), language()), QAccessible::List, body);
    scroll->setObjectName(QStringLiteral("stepList"));
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(list);
    rowsLayout_->setContentsMargins(4, 4, 4, 4);
    rowsLayout_->setSpacing(12);
    // Needs rowsLayout_ to exist, and must come before the stretch below, which keeps a short list
    // at the top by taking the space under the last row.
    rebuildRows();
    rowsLayout_->addStretch();
    scroll->setWidget(list);
    bodyColumn->addWidget(scroll, 1);

    completeButton_ = new QPushButton(body);
    completeButton_->setObjectName(QStringLiteral("completeMission"));
    completeButton_->setFixedHeight(64);
    completeButton_->setCursor(Qt::PointingHandCursor);
    completeButton_->setFont(AppTheme::font(16, QFont::Bold));
    // Its edges line up with the step rows' boxes, which keep room for their shadow around
    // them (the list's margin and the box's own inset).
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(6, 0, 6, 0);
    buttonRow->addWidget(completeButton_);
    bodyColumn->addLayout(buttonRow);
    abortButton_ = new QPushButton(body);
    abortButton_->setObjectName(QStringLiteral("abortMission"));
    AppTheme::setRole(abortButton_, StyleRole::MutedTextButton);
    abortButton_->setCursor(Qt::PointingHandCursor);
    bodyColumn->addWidget(abortButton_, 0, Qt::AlignHCenter);
    column->addWidget(new ResponsiveCenter(body), 1);
    // updateView() enables this button only while no step is open, so a click means the whole
    // checklist is ticked. A task without steps has nothing open and can be finished at once.
    connect(completeButton_, &QPushButton::clicked, this, [this] { completeMission(true); });
    connect(abortButton_, &QPushButton::clicked, this, [this] { handleCancel(); });

    // 1. The lifecycle.
    lifetime().hold(platform::AppLifecycle::instance().changes().listen([this](platform::AppLifecycleState s) {
        if (s == platform::AppLifecycleState::Resumed)
            onResumed();
    }));
    // 2. The focus sound.
    auto audio = read(focusAudioServiceProvider);
    audio->init();
    audio->startFocusSound();
    // 3.-4. The budget counts from now; every run starts with no step done.
    const QDateTime now = Clock::now();
    // The same "now" feeds the start, the end and the activity, so they agree to the millisecond.
    // A 25 minute task opened at 10:00:00 gets endTime_ 10:25:00, and that instant does not move
    // for the rest of the run.
    taskStartTime_ = now;
    remainingTime_ = task_.totalDuration();
    endTime_ = now.addMSecs(task_.totalDuration().count());
    // One entry per step, in step order. updateView() and stepProgress() index this list by row,
    // so it must have its full length before the first of them runs.
    completedSteps_ = QList<bool>(stepCount(), false);
    // 5. and 10. after the first frame.
    lifetime().singleShot(0, [this] { afterFirstFrame(); });
    // 6.-7. The first step and the activity.
    initCurrentStepTimer();
    // Comes after initCurrentStepTimer(), because the activity is handed the first step's end
    // time. For a task without steps that end time is empty.
    bridge()->startTaskActivity(task_, currentStepEndTime_, now);
    // 8. The tick.
    timer_ = lifetime().timer(kTickMs);
    timer_->setObjectName(QStringLiteral("runTick"));
    QObject::connect(timer_, &QTimer::timeout, lifetime().context(), [this] {
        if (mounted_)
            tick();
    });
    // Started only once the end instants and the step list are in place, since tick() reads all of
    // them.
    timer_->start();
    // 9. Island actions.
    listenToIslandActions();
    // The button captions, the icon and the row states are still blank up to here; refresh() fills
    // them in.
    refreshNow();
}

// Covers a page destroyed without its route being closed first. After a normal close left() has
// already run and this call returns at once.
TaskDetailScreen::~TaskDetailScreen() { left(); }

void TaskDetailScreen::afterFirstFrame()
{
    if (!mounted_)
        return;
    // Remembered so that closeWithRoutesAbove() can still reach the hosting navigator later; the
    // cast there yields null if the navigator has been destroyed.
    nav_ = platform::Navigator::of(this);
    auto *nav = qobject_cast<platform::Navigator *>(nav_.data());
    // Returning before the two flags are set matters: set after the page has gone, they would keep
    // the task active and the user busy with nobody left to clear them.
    if (routeIsClosed() || (nav && !nav->routeOf(this))) { // gone before its first frame
        left();
        return;
    }
    container().set(activeTaskIdProvider, std::optional<QString>(task_.id()));
    container().set(isBusyUIProvider, true);
    // Asked only now that the constructor has subscribed to the action stream, so a press replayed
    // by this call finds its listener.
    bridge()->checkPendingAction();
}

std::shared_ptr<NotificationService> TaskDetailScreen::bridge() const
{
    return container().read(notificationServiceProvider);
}

QString TaskDetailScreen::language() const { return container().read(localeProvider); }

// ---- state ----------------------------------------------------------------------------

int TaskDetailScreen::activeStepIndex() const
{
    // An open entry also proves that there is at least one step, which keeps the upper bound of
    // the clamp below at 0 or more.
    if (!completedSteps_.contains(false))
        return -1;
    return std::clamp(currentStepIndex_, 0, stepCount() - 1);
}

bool TaskDetailScreen::isTicking() const { return timer_ && timer_->isActive(); }

void TaskDetailScreen::stopTimer()
{
    if (timer_)
        timer_->stop();
}

void TaskDetailScreen::initCurrentStepTimer()
{
    // The step gets its full estimate counted from this moment, not from the end of the step
    // before. A 10 minute step entered at 10:05 ends at 10:15, even if the previous one should
    // have ended at 10:03.
    if (validIndex(currentStepIndex_)) {
        currentStepRemaining_ = task_.subTasks().at(currentStepIndex_).estimatedDuration();
        currentStepEndTime_ = Clock::now().addMSecs(currentStepRemaining_.count());
    } else {
        currentStepRemaining_ = Duration(0);
        currentStepEndTime_.reset();
    }
}

void TaskDetailScreen::reportStepChange()
{
    // Callers run initCurrentStepTimer() first when the index has moved; otherwise the end time
    // sent below would belong to the previous step.
    const int i = currentStepIndex_;
    if (!validIndex(i))
        return;
    const QDateTime t = Clock::now();
    auto b = bridge();
    // The schedule is rebuilt from the current step on, with the ticked steps passed along, and
    // the activity is then told about the step with progress 0.
    b->rebuildStepScheduleFromStep(i, t, completedSteps_);
    b->updateTaskProgress(task_.subTasks().at(i).title(), i, currentStepEndTime_, t, 0.0);
}

void TaskDetailScreen::tick()
{
    if (!mounted_)
        return;
    // One reading serves both the budget and the step countdown, so the two cannot disagree within
    // a tick.
    const QDateTime now = Clock::now();
    remainingTime_ = between(now, endTime_);
    if (wholeSeconds(remainingTime_) <= 0 && !timeoutShown_) {
        // Set before the dialog opens and not reset afterwards. Every later tick also finds the
        // budget spent, and without this flag each would open another dialog.
        timeoutShown_ = true;
        showTimeoutDialog();
    }
    // With every step ticked only the budget keeps counting; the step part is skipped.
    if (activeStepIndex() != -1 && currentStepEndTime_) {
        const Duration d = between(now, *currentStepEndTime_);
        if (wholeSeconds(d) <= 0) {
            currentStepRemaining_ = Duration(0);
            // An expired step is not ticked, the run merely moves on to the next open one. Only
            // later steps are searched: with step 0 open and steps 1 and 2 following, expiry on
            // step 1 leads to 2, not back to 0. If nothing later is open, the step stays current
            // with 0 left.
            if (currentStepIndex_ < stepCount() - 1) {
                int next = -1;
                for (int i = currentStepIndex_ + 1; i < stepCount(); ++i)
                    if (!completedSteps_.at(i)) {
                        next = i;
                        break;
                    }
                if (next != -1) {
                    currentStepIndex_ = next;
                    // Each tick advances one step at most, and the new step starts with its full
                    // time. After a 20 minute pause over 5 minute steps the first tick moves on by
                    // a single step.
                    initCurrentStepTimer();
                    reportStepChange();
                }
            }
        } else {
            currentStepRemaining_ = d;
        }
        // Checked again because the block above may have switched steps; what follows describes
        // the step that is current now.
        if (validIndex(currentStepIndex_) && currentStepEndTime_) {
            const SubTask &step = task_.subTasks().at(currentStepIndex_);
            const qint64 s = wholeSeconds(step.estimatedDuration());
            // A 300 second step with 75 seconds left gives 1 - 75/300 = 0.75. Estimates under one
            // second report 1.0, which also avoids dividing by zero. The start instant passed
            // below is worked back from the end time and the estimate.
            const double progress = s < 1 ? 1.0 : 1.0 - double(wholeSeconds(currentStepRemaining_)) / double(s);
            bridge()->updateTaskProgress(step.title(), currentStepIndex_, currentStepEndTime_,
                                         currentStepEndTime_->addMSecs(-step.estimatedDuration().count()), progress);
        }
    }
    // Also needed when all steps are done, since the budget text and its colour still change.
    updateView();
}

void TaskDetailScreen::toggleStep(int index)
{
    if (!mounted_ || !validIndex(index))
        return;
    HapticHelper haptics(container());
    haptics.selectionClick();
    const bool wasDone = completedSteps_.at(index);
    completedSteps_[index] = !wasDone;
    const int oldCurrent = currentStepIndex_;
    if (!wasDone) {
        haptics.mediumImpact();
        // Ticking a step before the current one leaves the current step alone. Otherwise the first
        // open step takes over, which may lie further back: if step 0 expired unticked and the
        // user ticks step 2 while it is current, the run returns to step 0.
        if (index >= currentStepIndex_) {
            const int first = int(completedSteps_.indexOf(false));
            // After the last open step is ticked there is none to move to, and the index stays
            // where it is.
            if (first != -1)
                currentStepIndex_ = first;
        }
    }
    // Only a real move restarts the countdown. Ticking step 3 while step 1 is current must not
    // hand step 1 its full time again.
    if (currentStepIndex_ != oldCurrent)
        initCurrentStepTimer();
    // Unticking a step neither moves the current index nor reports to the bridge; it only reopens
    // the row and disables the complete button.
    if (!wasDone && validIndex(currentStepIndex_))
        reportStepChange();
    updateView();
}

void TaskDetailScreen::onResumed()
{
    // Island presses come first, as one of them may cancel the run and close the page; the check
    // below then skips the tick.
    bridge()->checkPendingAction();
    if (mounted_)
        tick();
}

QString TaskDetailScreen::formatCountdown(Duration remaining)
{
    // The digits come from whole seconds but the sign from the exact duration: -65 s gives "+
    // 01:05", and -400 ms already gives "+ 00:00". 6000 s gives "100:00".
    const qint64 secs = std::abs(wholeSeconds(remaining));
    const QString text =
        QStringLiteral("%1:%2").arg(secs / 60, 2, 10, QLatin1Char('0')).arg(secs % 60, 2, 10, QLatin1Char('0'));
    return remaining < Duration(0) ? QStringLiteral("+ ") + text : text;
}

QString TaskDetailScreen::formatStepCountdown(Duration remaining)
{
    // A step has no overrun display, so anything below zero shows as "0:00"; 65 s gives "1:05".
    const qint64 secs = std::max<qint64>(0, wholeSeconds(remaining));
    return QStringLiteral("%1:%2").arg(secs / 60).arg(secs % 60, 2, 10, QLatin1Char('0'));
}

QString TaskDetailScreen::countdownText() const { return formatCountdown(remainingTime_); }

QColor TaskDetailScreen::countdownColor() const
{
    const ThemeData &theme = AppTheme::of(AppTheme::isDarkAt(this));
    // Tests the exact duration, like formatCountdown(), so the error colour and the "+ " appear
    // together.
    if (remainingTime_ < Duration(0))
        return theme.error;
    // Whole minutes are compared, so 5:00 still has the normal colour and 4:59 is the first value
    // with the warning. A task with a budget under five minutes starts in the warning colour.
    if (duration_cast<minutes>(remainingTime_).count() < 5)
        return AppTheme::lightTheme().warningAccent;
    return theme.onBackground;
}

double TaskDetailScreen::stepProgress(int index) const
{
    if (!validIndex(index))
        return 0;
    if (completedSteps_.at(index))
        return 1.0;
    const qint64 s = wholeSeconds(task_.subTasks().at(index).estimatedDuration());
    // Guards the division below: a step shorter than one second has no whole seconds to divide by.
    if (s < 1)
        return 0;
    return 1.0 - double(wholeSeconds(currentStepRemaining_)) / double(s);
}

// ---- view -----------------------------------------------------------------------------

void TaskDetailScreen::rebuildRows()
{
    // Row i, sub-task i and completedSteps_ entry i belong together, and each tap handler keeps
    // its own copy of i. Rows are only appended here, so a second call would duplicate them.
    for (int i = 0; i < stepCount(); ++i) {
        auto *row = new detail::StepRow(platform::displayText(task_.subTasks().at(i).title()));
        row->setObjectName(QStringLiteral("stepRow%1").arg(i));
        rowsLayout_->addWidget(row);
        connect(row, &detail::StepRow::tapped, this, [this, i] { toggleStep(i); });
        rows_.append(row);
    }
}

void TaskDetailScreen::resizeEvent(QResizeEvent *e)
{
    Screen::resizeEvent(e);
    // The phone's status bar and home indicator: the bar sits under the one, the buttons
    // stay above the other.
    QMargins safe = detail::TopToast::safeArea(size());
    // The island imitation stands over the top of every page: where the window has no status
    // bar to hold it (landscape, a wide window) the bar keeps below it.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *shell = qobject_cast<platform::AppShell *>(w); shell && shell->islandWidget())
            safe.setTop(
                std::max(safe.top(), DynamicIslandSimulation::kTop + DynamicIslandSimulation::kCompact.height()));
    // The top margin is the larger of the safe area and the island's lower edge, not their sum, so
    // a window with both gets no doubled gap.
    column_->setContentsMargins(safe.left(), safe.top(), safe.right(), safe.bottom());
}

void TaskDetailScreen::refresh()
{
    const AppText t(watch(localeProvider));
    completeButton_->setText(t.tr(QStringLiteral("complete_mission")));
    abortButton_->setText(t.tr(QStringLiteral("abort_mission")));
    soundButton_->setAccessibleName(QStringLiteral("Focus sound"));
    updateView();
}

void TaskDetailScreen::updateView()
{
    const ThemeData &theme = AppTheme::of(AppTheme::isDarkAt(this));
    countdown_->setText(countdownText(), countdownColor());
    soundButton_->setIcon(AppIcons::icon(AppIcon::Headphones, theme.appBarForeground, 24));
    // With nothing open no row is shown as active, although currentStepIndex_ still points at a
    // step.
    const bool anyOpen = completedSteps_.contains(false);
    for (int i = 0; i < rows_.size(); ++i) {
        const bool active = anyOpen && i == currentStepIndex_;
        rows_[i]->setState(completedSteps_.at(i), active,
                           active ? formatStepCountdown(currentStepRemaining_) : QString(),
                           active ? stepProgress(i) : 0.0);
    }
    completeButton_->setEnabled(!anyOpen);
}

// ---- island actions -------------------------------------------------------------------

void TaskDetailScreen::listenToIslandActions()
{
    lifetime().hold(bridge()->actionStream().listen([this](IslandAction action) {
        // Presses that reach a run that is over (gone, or already handing over) change nothing.
        if (!mounted_ || finishing_)
            return;
        if (action == IslandAction::Complete)
            handleIslandComplete();
        else
            handleIslandCancel();
    }));
}

void TaskDetailScreen::handleIslandComplete()
{
    const int a = activeStepIndex();
    // All steps are ticked already, or there are none, so the press has nothing to complete.
    if (a == -1)
        return;
    HapticHelper(container()).mediumImpact();
    completedSteps_[a] = true;
    // The last step has no successor. If an earlier step is still open at that point the index
    // stays put and the run goes on.
    if (currentStepIndex_ < stepCount() - 1) {
        ++currentStepIndex_;
        initCurrentStepTimer();
        reportStepChange();
    }
    updateView();
    if (!completedSteps_.contains(false)) {
        // Stopping the timer keeps a tick from opening the time-out dialog before the deferred
        // completion runs. The completion itself waits for the event loop, so the stream finishes
        // delivering its presses first.
        stopTimer();
        finishing_ = true; // later presses of the same replay do nothing
        lifetime().singleShot(0, [this] { completeMission(true); });
    }
}

void TaskDetailScreen::handleIslandCancel()
{
    stopTimer();
    // Must be set before the routes close. An open reschedule sheet is closed along with the page,
    // and applyReschedule() then runs; this flag keeps it from writing a new start to the
    // abandoned task.
    runEnded_ = true;
    container().read(taskRepositoryProvider)->abandonTask(task_);
    endActivity();
    if (mounted_)
        closeWithRoutesAbove();
}

void TaskDetailScreen::endActivity()
{
    if (activityEnded_)
        return;
    // Set before the call, so a path that comes back here meanwhile does not end the activity
    // twice. left() also reads it to see whether the run has already dealt with its activity.
    activityEnded_ = true;
    bridge()->endActivity();
}

void TaskDetailScreen::closeWithRoutesAbove()
{
    auto *hosting = qobject_cast<platform::Navigator *>(nav_.data());
    platform::Navigator *nav = hosting ? hosting : platform::Navigator::of(this);
    if (!nav)
        return;
    // Without a route of its own the page is off the stack already, and popping would hit other
    // pages.
    const auto mine = nav->routeOf(this);
    if (!mine)
        return;
    // With home, this page, a sheet and a dialog on the stack, two pops bring this page to the
    // top, and popRoute() below then removes it.
    while (true) {
        const auto routes = nav->routes();
        if (routes.isEmpty() || routes.last().id == mine->id)
            break;
        const int before = nav->depth();
        nav->pop();
        // A pop that leaves the depth unchanged would repeat forever, so the loop gives up and
        // goes straight to closing this page's own route.
        if (nav->depth() == before)
            break;
    }
    nav->popRoute(this);
}

// ---- time-out -------------------------------------------------------------------------

void TaskDetailScreen::showTimeoutDialog()
{
    auto *nav = navigator();
    if (!nav)
        return;
    const AppText t(language());
    auto *yes = CustomDialog::actionButton(t.tr(QStringLiteral("btn_yes")));
    yes->setObjectName(QStringLiteral("timeoutYes"));
    yes->setFixedHeight(48);
    auto *no = CustomDialog::actionButton(t.tr(QStringLiteral("btn_no")));
    no->setObjectName(QStringLiteral("timeoutNo"));
    AppTheme::setRole(no, StyleRole::Outlined);
    no->setFixedHeight(48);
    auto *keepGoing = CustomDialog::actionButton(t.tr(QStringLiteral("ok_cool")), CustomDialog::ActionStyle::Text);
    keepGoing->setObjectName(QStringLiteral("timeoutKeepGoing"));
    keepGoing->setFixedHeight(44);
    auto *dialog = new CustomDialog(t.tr(QStringLiteral("times_up")), t.tr(QStringLiteral("times_up_content")),
                                    {yes, no, keepGoing});
    dialog->setObjectName(QStringLiteral("timeoutDialog"));
    // The page or the dialog may be gone by the time a handler uses it, partly because the
    // handlers close the dialog themselves; both are therefore held weakly and tested before each
    // use.
    QPointer<TaskDetailScreen> self(this);
    QPointer<CustomDialog> d(dialog);
    connect(yes, &QPushButton::clicked, dialog, [self, d] {
        // Closed first, so the completion sheet does not open on top of the dialog.
        if (d)
            d->close();
        if (self)
            self->completeMission(true);
    });
    connect(no, &QPushButton::clicked, dialog, [self, d] {
        if (self) {
            // Blocks any later reschedule write, and the activity ends now rather than after the
            // encouragement overlay.
            self->runEnded_ = true; // the task stays exactly as stored
            self->endActivity();
        }
        if (d)
            d->close();
        if (self)
            self->showEncouragementOverlay();
    });
    // The run carries on into overtime. timeoutShown_ stays set, so the question is not asked
    // again.
    connect(keepGoing, &QPushButton::clicked, dialog, [d] {
        if (d)
            d->close();
    });
    CustomDialog::show(nav, dialog, false);
}

void TaskDetailScreen::showEncouragementOverlay()
{
    if (!mounted_)
        return;
    auto *nav = navigator();
    if (!nav)
        return;
    auto *overlay = new detail::EncouragementOverlay(language());
    platform::DialogOptions o;
    o.name = QStringLiteral("encouragement");
    o.barrierDismissible = false;
    o.fullScreen = true;
    o.transparentBackground = true;
    o.barrierColor = Qt::transparent;
    // The page stays underneath until the overlay's future finishes, then closes with whatever
    // lies above it. The mounted_ check covers a page that was closed in the meantime.
    lifetime().whenFinished(nav->showDialog(overlay, o), [this](const QFuture<std::any> &) {
        if (mounted_)
            closeWithRoutesAbove();
    });
}

// ---- abort sheet and reschedule -------------------------------------------------------

void TaskDetailScreen::handleCancel()
{
    auto *nav = navigator();
    if (!nav || !mounted_)
        return;
    // Opening the sheet does not pause the run: the timer goes on, and only quitting stops it
    // here.
    auto *sheet = new detail::AbortSheet(language());
    QPointer<TaskDetailScreen> self(this);
    connect(sheet, &detail::AbortSheet::rescheduleChosen, this, [this, sheet] {
        // The abort sheet leaves the stack before the reschedule sheet is shown, so the two are
        // not stacked.
        platform::Navigator::of(sheet)->popRoute(sheet);
        rescheduleTask();
    });
    connect(sheet, &detail::AbortSheet::quitChosen, this, [this, sheet] {
        // The run is marked over, the task abandoned and the activity ended before any route is
        // popped, so code that reacts to the closing finds a finished run.
        stopTimer();
        runEnded_ = true;
        container().read(taskRepositoryProvider)->abandonTask(task_);
        endActivity();
        platform::Navigator::of(sheet)->popRoute(sheet);
        if (mounted_)
            closeRoute();
    });
    connect(sheet, &detail::AbortSheet::cancelChosen, this,
            [sheet] { platform::Navigator::of(sheet)->popRoute(sheet); });
    platform::SheetOptions o = SheetFrame::options(QStringLiteral("abortSheet"));
    nav->showModalBottomSheet(sheet, o);
}

void TaskDetailScreen::rescheduleTask()
{
    auto *nav = navigator();
    if (!nav || !mounted_)
        return;
    const QDateTime now = Clock::now();
    // The later of the planned start and now, plus 30 minutes. Planned 14:00 and now 13:40
    // proposes 14:30; planned 13:00 and now 13:40 proposes 14:10.
    const QDateTime proposed = task_.scheduledStart() > now ? task_.scheduledStart() : now;
    const QDateTime defaultStart = proposed.addSecs(kRescheduleOffsetSecs);
    auto *sheet = new detail::RescheduleSheet(container(), language(), defaultStart, now);
    platform::SheetOptions o = SheetFrame::options(QStringLiteral("rescheduleSheet"), 300, this);
    QPointer<detail::RescheduleSheet> picked(sheet);
    // Shared between the two handlers so the value does not depend on the sheet still existing
    // when its future finishes. It begins as the proposal, so closing the sheet without touching
    // the wheels applies the proposed time.
    auto chosen = std::make_shared<QDateTime>(defaultStart);
    connect(sheet, &detail::RescheduleSheet::chosenChanged, lifetime().context(),
            [chosen](const QDateTime &t) { *chosen = t; });
    // Whichever way the sheet closes, the instant on the wheels applies.
    lifetime().whenFinished(nav->showModalBottomSheet(sheet, o),
                            [this, chosen](const QFuture<std::any> &) { applyReschedule(*chosen); });
}

void TaskDetailScreen::applyReschedule(const QDateTime &chosen)
{
    // Finished, abandoned or given up meanwhile: the run is over and nothing is written.
    if (runEnded_ || finishing_)
        return;
    // Stays empty if the task is no longer in the list; then nothing is written, but the run still
    // ends and the page closes.
    std::optional<Task> stored;
    for (const Task &t : container().read(taskListProvider))
        if (t.id() == task_.id()) {
            stored = t;
            break;
        }
    // Compares with the copy taken when the page opened. A task that was already completed then
    // can still be rescheduled, while one completed or abandoned since then is left as it is.
    const bool endedElsewhere = stored
        && ((stored->isCompleted() && !task_.isCompleted()) || (stored->isAbandoned() && !task_.isAbandoned()));
    runEnded_ = true;
    if (stored && !endedElsewhere) {
        // The task as it is stored now, so no change made meanwhile is undone.
        container().read(taskRepositoryProvider)->updateTask(stored->copyWith({.scheduledStart = chosen}));
        container().read(taskSchedulerServiceProvider)->resetTaskNotification(task_.id());
    }
    endActivity();
    if (mounted_)
        closeRoute();
}

// ---- completion -----------------------------------------------------------------------

void TaskDetailScreen::completeMission(bool playSound)
{
    // The two flags guard different paths: finishing_ makes the island listener ignore further
    // presses, and runEnded_ stops a reschedule sheet that closes later from writing.
    finishing_ = true;
    runEnded_ = true;
    // Clock time since the page opened, so pauses count too. Measured before the sheet appears, it
    // leaves out the time the user spends there.
    const Duration actual = between(taskStartTime_, Clock::now());
    stopTimer();
    endActivity();
    if (!mounted_)
        return;
    auto *nav = navigator();
    if (!nav)
        return;
    // The points are stored as the sheet writes the task, in the same write: a kill keeps both
    // or neither.
    auto award = std::make_shared<CompletionAward>(container(), task_.copyWith({.actualDuration = actual}));
    auto closed = TaskCompletionSheet::show(container(), task_, actual, playSound, nav,
                                            [award](const Task &) { award->give(); });
    lifetime().whenFinished(closed, [this, award](const QFuture<bool> &f) {
        // A cancelled future or one without a result counts as not saved. Both are tested first,
        // because result() may only be read when there is one.
        const bool saved = !f.isCanceled() && f.resultCount() > 0 && f.result();
        if (!saved) {
            if (mounted_)
                completeMission(false);
            return;
        }
        // Done before the mounted_ check, so the active task is cleared even if the page went away
        // while the sheet was open.
        container().set(activeTaskIdProvider, std::optional<QString>());
        if (!mounted_)
            return;
        // Fetched before the pop, which takes this page off the stack; the toast afterwards needs
        // only this string and the shared award.
        const QString lang = language();
        if (auto *n = navigator())
            n->popUntilFirst();
        if (!award->unlocked().isEmpty())
            showAchievementToast(award->unlocked().first(), lang);
    });
}

void TaskDetailScreen::showAchievementDialog(const Achievement &achievement)
{
    showAchievementToast(achievement, language());
}

// ---- leaving --------------------------------------------------------------------------

void TaskDetailScreen::left()
{
    if (leftHandled_)
        return;
    // Set first, because routeClosed(), the destructor and afterFirstFrame() can all lead here.
    leftHandled_ = true;
    // From here on deferred callbacks and ticks that test mounted_ return without touching the
    // page.
    mounted_ = false;
    stopTimer();
    // Left in a way that is not one of the run's own ends: the activity goes with the page,
    // unless another run has started its own meanwhile.
    if (!activityEnded_) {
        auto b = bridge();
        // The id is compared because the bridge holds one current task: if it already belongs to
        // another run, ending it here would remove that run's activity.
        if (b->currentTask() && b->currentTask()->id() == task_.id())
            endActivity();
    }
    read(focusAudioServiceProvider)->stopFocusSound();
    // As the page leaves: the checks the root shell runs after a closed route must find the
    // user free again.
    container().set(activeTaskIdProvider, std::optional<QString>());
    container().set(isBusyUIProvider, false);
}

} // namespace vorlo
