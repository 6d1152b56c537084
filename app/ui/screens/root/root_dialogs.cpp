/*
 * Builds the root shell's dialogs and reschedule sheet and decides whether one may appear.
 * RootDialogs holds only a reference to its host; its two dialog entry points look at the
 * recording flag first, and all three entry points stop when the navigator has no context. A
 * dialog closes its own route before it runs the callback it was given: confirming a due task
 * queues its id at the host, and delaying an upcoming one opens RescheduleSheet. The sheet keeps
 * the picked time in chosen_ and, on save, passes it to the repository and resets the task's
 * notification.
 */
#include "app/ui/screens/root/root_dialogs.h"

#include "app/data/localization/app_locale.h"
#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/repositories/task_repository.h"
#include "app/data/services/task_scheduler_service.h"
#include "app/ui/kit/custom_dialog.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/display_text.h"
#include "platform/kit/message_host.h"
#include "platform/kit/wheel_picker.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vorlo {

using platform::navigatorKey;

using platform::debugLog;

namespace {

QLabel *label(const QString &text, QWidget *parent, int pixelSize = 0, bool bold = false)
{
    auto *l = new QLabel(text, parent);
    // A pixelSize of 0, the default, means 15, so a caller may leave the size out.
    l->setFont(AppTheme::font(pixelSize > 0 ? pixelSize : 15, bold ? QFont::Bold : QFont::Normal));
    l->setWordWrap(true);
    return l;
}

// The theme draws a plain push button filled: dark on the light theme, light on the dark one.
QPushButton *button(const QString &key, const QString &language, QWidget *parent, StyleRole role = StyleRole::None)
{
    auto *b = new QPushButton(AppStrings::get(key, language), parent);
    // The string key doubles as the object name, so the button keeps one name whatever the
    // language.
    b->setObjectName(key);
    b->setCursor(Qt::PointingHandCursor);
    AppTheme::setRole(b, role);
    return b;
}

} // namespace

RootDialogCard::RootDialogCard(platform::ProviderContainer &container, const QString &heading, QWidget *parent)
    : Screen(container, heading, parent)
{
    setObjectName(QStringLiteral("RootDialog"));
    // setDialog() reaches this layout through layout(), so it has to exist before a subclass
    // constructor adds its dialog.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Each subclass calls this once from its constructor; until then dialog() returns null. The
// argument is used unchecked, so it must not be null.
void RootDialogCard::setDialog(CustomDialog *dialog)
{
    dialog_ = dialog;
    dialog_->setBarrierDismissible(false);
    layout()->addWidget(dialog_);
}

void RootDialogCard::show(RootDialogCard *card)
{
    // The navigator is used without a check here, so callers test navigatorKey.hasContext() first,
    // as the RootDialogs methods do.
    navigatorKey.navigator()->showDialog(card, CustomDialog::options(card->objectName(), false));
}

TaskDueDialog::TaskDueDialog(platform::ProviderContainer &container, const Task &task, const QString &language,
                             std::function<void()> onConfirm, QWidget *parent)
    : RootDialogCard(container, AppStrings::get(QStringLiteral("task_starting"), language), parent)
{
    auto *ok = CustomDialog::actionButton(AppStrings::get(QStringLiteral("ok_cool"), language));
    ok->setObjectName(QStringLiteral("ok_cool"));
    setDialog(new CustomDialog(
        accessibleName(),
        AppStrings::get(QStringLiteral("task_due_after_work"), language).arg(platform::displayText(task.title())),
        {ok}));
    // onConfirm is moved into the handler, which outlives the constructor's parameter. It runs
    // only on this button's click.
    connect(ok, &QPushButton::clicked, this, [this, onConfirm = std::move(onConfirm)] {
        closeRoute();
        onConfirm();
    });
}

UpcomingTaskDialog::UpcomingTaskDialog(platform::ProviderContainer &container, const Task &task,
                                       const QString &language, std::function<void()> onDelay, QWidget *parent)
    : RootDialogCard(container, AppStrings::get(QStringLiteral("upcoming_task"), language), parent)
{
    // The task's title in bold at 18, 8 below it the time it starts in, in the kit's body text.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = label(platform::displayText(task.title()), content, 18, true);
    title->setObjectName(QStringLiteral("upcomingTitle"));
    title->setAlignment(Qt::AlignCenter);
    auto *when = label(AppStrings::get(QStringLiteral("upcoming_task_desc"), language), content, 15);
    when->setObjectName(QStringLiteral("upcomingWhen"));
    when->setAlignment(Qt::AlignCenter);
    AppTheme::setRole(when, StyleRole::DialogBody);
    column->addWidget(title);
    column->addWidget(when);
    auto *ok = CustomDialog::actionButton(AppStrings::get(QStringLiteral("ok_cool"), language),
                                          CustomDialog::ActionStyle::Muted);
    ok->setObjectName(QStringLiteral("ok_cool"));
    auto *delay = CustomDialog::actionButton(AppStrings::get(QStringLiteral("action_delay"), language));
    delay->setObjectName(QStringLiteral("action_delay"));
    // The heading is read back from accessibleName(), so the visible heading and the one for
    // assistive tools are the same string.
    setDialog(new CustomDialog(accessibleName(), content, {ok, delay}));
    connect(ok, &QPushButton::clicked, this, [this] { closeRoute(); });
    // Closing comes first, so the sheet that onDelay opens is not stacked on a dialog still
    // waiting to be closed.
    connect(delay, &QPushButton::clicked, this, [this, onDelay = std::move(onDelay)] {
        closeRoute();
        onDelay();
    });
}

RescheduleSheet::RescheduleSheet(platform::ProviderContainer &container, Task task, const QString &language,
                                 QWidget *parent)
    : Screen(container, AppStrings::get(QStringLiteral("reschedule"), language), parent), task_(std::move(task))
{
    setObjectName(QStringLiteral("RescheduleSheet"));
    // The clock is read once, so the earliest time and the first choice rest on the same instant:
    // a sheet built at 14:00 starts at 14:15 and allows nothing before 14:00. Saving without
    // touching the wheels uses that 14:15.
    const QDateTime builtAt = platform::Clock::now();
    chosen_ = builtAt.addSecs(900);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    SheetFrame::attach(this, 28, SheetFrame::Ground::Card);
    auto *title = label(AppStrings::get(QStringLiteral("reschedule"), language), this, 18, true);
    auto *picker = new platform::TimeWheelPicker(platform::TimeWheelPicker::Mode::DateAndTime, this);
    picker->setObjectName(QStringLiteral("reschedule_picker"));
    picker->setAccessibleName(AppStrings::get(QStringLiteral("reschedule"), language));
    picker->setMinimumDateTime(builtAt);
    picker->setDateTime(chosen_);
    // The look is taken from the navigator because showRescheduleSheet() builds the sheet without
    // a parent, so it has no themed ancestor to ask yet.
    const bool dark = AppTheme::isDarkAt(platform::navigatorKey.navigator());
    picker->setTextStyle(AppTheme::font(20), AppTheme::of(dark).onBackground);
    // language is captured by value: the picker calls this long after the constructor's reference
    // may have gone. The date pattern comes from the string table, so each language can order day
    // and weekday its own way.
    picker->setDateLabeler([language](const QDate &d) {
        return AppLocale::localeFor(language).toString(d,
                                                       AppStrings::get(QStringLiteral("date_day_weekday"), language));
    });
    // Connected after the first setDateTime(), so chosen_ changes only when the picker reports a
    // later change.
    connect(picker, &platform::TimeWheelPicker::dateTimeChanged, this, [this](const QDateTime &t) { chosen_ = t; });
    auto *saveButton = button(QStringLiteral("save"), language, this);
    layout->addWidget(title);
    layout->addSpacing(16);
    layout->addWidget(picker, 1);
    layout->addSpacing(16);
    layout->addWidget(saveButton);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
}

void RescheduleSheet::save()
{
    // One copy of the time serves both the stored start and the message, so the two agree.
    const QDateTime chosen = chosen_;
    auto &c = container();
    closeRoute();
    // Only scheduledStart is named here; the other fields come from the task_ copy taken when the
    // sheet was opened.
    c.read(taskRepositoryProvider)->updateTask(task_.copyWith({.scheduledStart = chosen}));
    c.read(taskSchedulerServiceProvider)->resetTaskNotification(task_.id());
    // Without a message host the snack bar is skipped, but the new start has already been handed
    // on. The message gives only the time of day, so tomorrow at 9:05 reads "Rescheduled to
    // 09:05".
    if (auto *host = platform::rootScaffoldMessengerKey.host())
        host->showSnackBar(QStringLiteral("Rescheduled to ") + RootDialogs::formatTime(chosen));
}

void RootDialogs::showTaskDueDialog(const Task &task)
{
    auto &c = state_.container();
    // While recording, the task is queued at once without asking. The contains() test also keeps
    // the log quiet: a task that comes due twice gives one entry and one log line. The return
    // covers both cases, so no dialog interrupts the recording.
    if (c.read(isRecordingProvider)) {
        if (!state_.deferredTaskIds().contains(task.id())) {
            state_.enqueue(task.id());
            debugLog(QStringLiteral("[TaskDue] User is recording, task \"") + platform::displayText(task.title())
                     + QStringLiteral("\" silently queued"));
        }
        return;
    }
    if (!navigatorKey.hasContext())
        return;
    // The callback captures the host's address and a copy of the id, not this or task, because it
    // runs on a later click and a RootDialogs may be a short-lived temporary.
    RootDialogHost *state = &state_;
    const QString &id = task.id();
    RootDialogCard::show(new TaskDueDialog(c, task, state_.languageCode(), [state, id] { state->enqueue(id); }));
}

void RootDialogs::showUpcomingDialog(const Task &task)
{
    auto &c = state_.container();
    // Unlike a due task, an upcoming one is not queued during a recording; its dialog is simply
    // dropped.
    if (c.read(isRecordingProvider)) {
        debugLog(QStringLiteral("[TaskUpcoming] User is recording, skipping dialog for \"")
                 + platform::displayText(task.title()) + QStringLiteral("\""));
        return;
    }
    if (!navigatorKey.hasContext())
        return;
    RootDialogHost *state = &state_;
    // The task is copied into the callback, and a fresh RootDialogs is made from the host on the
    // click, so nothing depends on this object still existing.
    RootDialogCard::show(new UpcomingTaskDialog(c, task, state_.languageCode(),
                                                [state, task] { RootDialogs(*state).showRescheduleSheet(task); }));
}

void RootDialogs::showRescheduleSheet(const Task &task)
{
    if (!navigatorKey.hasContext())
        return;
    const platform::SheetOptions options = SheetFrame::options(QStringLiteral("RescheduleSheet"), 300,
                                                               navigatorKey.navigator());
    navigatorKey.navigator()->showModalBottomSheet(new RescheduleSheet(state_.container(), task, state_.languageCode()),
                                                   options);
}

QString RootDialogs::resumingMessage(const QString &title, int left, const QString &language)
{
    const AppText text(AppStrings::shownLanguage(language));
    // With nothing left the count is omitted. Otherwise the chained arg() calls fill the
    // lowest-numbered marker with the title and the next with the count.
    if (left == 0)
        return text.tr(QStringLiteral("resuming_deferred")).arg(title);
    return text.tr(QStringLiteral("resuming_deferred_more")).arg(title).arg(left);
}

QString RootDialogs::formatTime(const QDateTime &instant) { return instant.toString(QStringLiteral("HH:mm")); }

} // namespace vorlo
