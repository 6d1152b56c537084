/*
 * Edits a list of steps until their whole minutes add up exactly to a target, then hands the
 * result to a callback. steps_ holds the state, one entry per row with its minutes and widgets,
 * while edited titles live in the text fields until they are collected on confirming. Adding,
 * removing or changing minutes alters steps_ and then calls refreshNow, which renumbers the rows,
 * updates the totals and decides whether confirming is possible. Handlers find a step by id rather
 * than index, as positions shift when rows go. The wheel picker at the end returns a new number of
 * minutes for one step.
 */
#include "app/ui/screens/create/sub_task_editor_sheet.h"
#include "platform/base/display_text.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/ui/kit/focus_ring.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/navigator.h"
#include "platform/kit/on_screen_keyboard.h"
#include "platform/kit/safe_area.h"
#include "platform/kit/slidable.h"
#include "platform/kit/wheel_picker.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace vorlo {

namespace {

constexpr int kTopRadius = 24;
constexpr double kMaxHeightShare = 0.85;
constexpr int kButtonHeight = 50;

// Cuts off started minutes: 90 s gives 1 and 59 s gives 0, so an editor opened with a target under
// a minute cannot be confirmed.
int wholeMinutes(Duration d) { return int(std::chrono::duration_cast<std::chrono::minutes>(d).count()); }

QLabel *makeLabel(QWidget *parent, int pixelSize, bool bold)
{
    auto *l = new QLabel(parent);
    QFont f = AppTheme::font(pixelSize, bold ? QFont::Bold : QFont::Normal);
    l->setFont(f);
    return l;
}

} // namespace

// Builds the fixed frame once, then one row per given step, and lets refreshNow fill in the texts
// that depend on language and totals. Step lengths are cut to whole minutes on the way in, so
// three steps of 90 s count as 3 minutes in total, not 4.5.
SubTaskEditorSheet::SubTaskEditorSheet(platform::ProviderContainer &container, QList<SubTask> subTasks,
                                       Duration targetDuration, bool isStartMode, OnSave onSave, OnSaved onSaved,
                                       QWidget *parent)
    : Screen(container, AppStrings::get(QStringLiteral("edit_steps"), container.read(localeProvider)), parent),
      initial_(std::move(subTasks)), target_(targetDuration), isStartMode_(isStartMode), onSave_(std::move(onSave)),
      onSaved_(std::move(onSaved)), language_(container.read(localeProvider))
{
    platform::markHoldsUserInput(this);
    setObjectName(QStringLiteral("SubTaskEditorSheet"));
    setAttribute(Qt::WA_TranslucentBackground);
    group_ = new platform::SlidableGroup(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 10, 20, 16);
    outer->setSpacing(0);

    SheetFrame::attach(this, kTopRadius);
    outer->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    outer->addSpacing(14);

    auto *header = new QHBoxLayout;
    title_ = makeLabel(this, 18, true);
    title_->setObjectName(QStringLiteral("editor_title"));
    badge_ = makeLabel(this, 13, true);
    badge_->setObjectName(QStringLiteral("minutes_badge"));
    badge_->setAlignment(Qt::AlignCenter);
    badge_->setContentsMargins(10, 4, 10, 4);
    header->addWidget(title_, 1);
    header->addWidget(badge_);
    outer->addLayout(header);

    status_ = makeLabel(this, 13, false);
    status_->setObjectName(QStringLiteral("minutes_status"));
    status_->setContentsMargins(0, 8, 0, 0);
    outer->addWidget(status_);
    outer->addSpacing(10);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    AppTheme::setRole(divider, StyleRole::Divider);
    divider->setFixedHeight(1);
    outer->addWidget(divider);
    outer->addSpacing(8);

    scroll_ = new ScrollView(QStringLiteral("steps"), QAccessible::List, this);
    scroll_->setObjectName(QStringLiteral("step_list"));
    list_ = new QWidget;
    list_->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    add_ = new QPushButton(list_);
    add_->setObjectName(QStringLiteral("add_step"));
    AppTheme::setRole(add_, StyleRole::AddRow);
    add_->setFixedHeight(kButtonHeight);
    add_->setIconSize(QSize(24, 24));
    // Step rows go in before the add button, so it stays below the last step and scrolls with the
    // list.
    rows_->addWidget(add_);
    rows_->addStretch(0);
    scroll_->setWidget(list_);
    outer->addWidget(scroll_, 1);
    outer->addSpacing(12);

    buttons_ = new QWidget(this);
    auto *buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(12);
    cancel_ = new QPushButton(buttons_);
    cancel_->setObjectName(QStringLiteral("cancel"));
    AppTheme::setRole(cancel_, StyleRole::Outlined);
    cancel_->setFixedHeight(kButtonHeight);
    confirm_ = new QPushButton(buttons_);
    confirm_->setObjectName(QStringLiteral("confirm"));
    confirm_->setFixedHeight(kButtonHeight);
    confirm_->setFont(AppTheme::font(15, QFont::Bold));
    buttonRow->addWidget(cancel_, 1);
    buttonRow->addWidget(confirm_, 2);
    outer->addWidget(buttons_);

    // Only while an on-screen keyboard is up: "Done" closes it.
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("keyboard_done"));
    AppTheme::setRole(done_, StyleRole::TextButton);
    outer->addWidget(done_, 0, Qt::AlignRight);

    for (const SubTask &s : initial_)
        appendRow(s.id(), s.title(), wholeMinutes(s.estimatedDuration()));

    connect(add_, &QPushButton::clicked, this, [this] { addSubTask(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { closeRoute(); });
    connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
    connect(done_, &QPushButton::clicked, this, [this] {
        if (QWidget *f = focusWidget())
            f->clearFocus();
    });
    // The keyboard object is shared; giving this as the context ends the connection together with
    // the sheet.
    connect(&platform::OnScreenKeyboard::instance(), &platform::OnScreenKeyboard::changed, this,
            [this] { updateKeyboardState(); });
    refreshNow();
    updateKeyboardState();
}

SubTaskEditorSheet::~SubTaskEditorSheet() = default;

platform::SheetOptions SubTaskEditorSheet::sheetOptions()
{
    platform::SheetOptions o = SheetFrame::options(QStringLiteral("SubTaskEditorSheet"));
    o.isScrollControlled = true;
    return o;
}

int SubTaskEditorSheet::targetMinutes() const { return wholeMinutes(target_); }

int SubTaskEditorSheet::totalMinutes() const
{
    int total = 0;
    for (const auto &s : steps_)
        total += s.minutes;
    return total;
}

// A target without a whole minute can never be met by steps of whole minutes.
bool SubTaskEditorSheet::isValid() const
{
    // Against a target of 25, steps of 10, 10 and 5 pass, while 10 and 10 or 20 and 10 do not. An
    // empty list fails whatever the target.
    return !steps_.isEmpty() && targetMinutes() > 0 && totalMinutes() == targetMinutes();
}

QString SubTaskEditorSheet::text(const QString &key) const { return AppStrings::get(key, language_); }

// Adds one step at the end, as a row and as an entry in steps_. Its number and minutes stay blank
// until refresh writes them, so a caller has to call refreshNow afterwards. The id must differ
// from those of the other steps, because the row's handlers find their step by it.
void SubTaskEditorSheet::appendRow(const QString &id, const QString &title, int minutes)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("step_row_content"));
    AppTheme::setRole(content, StyleRole::Card);
    content->setAttribute(Qt::WA_StyledBackground);
    auto *h = new QHBoxLayout(content);
    h->setContentsMargins(10, 6, 10, 6);
    h->setSpacing(10);
    auto *position = makeLabel(content, 12, true);
    position->setObjectName(QStringLiteral("step_position"));
    position->setFixedSize(24, 24);
    position->setAlignment(Qt::AlignCenter);
    AppTheme::setRole(position, StyleRole::PositionBadge);
    // A title of megabytes (an AI plan) is laid out no further than its start; left as it is,
    // it is handed back whole.
    auto *field = new QLineEdit(platform::displayText(title), content);
    field->setObjectName(QStringLiteral("step_title_field"));
    field->setFrame(false);
    field->setCursorPosition(0); // a long title shows its start until the field is edited
    AppTheme::setRole(field, StyleRole::PlainField);
    field->setPlaceholderText(text(QStringLiteral("step_title")));
    field->setAccessibleName(text(QStringLiteral("step_title")));
    auto *chip = new QPushButton(content);
    chip->setObjectName(QStringLiteral("step_minutes"));
    AppTheme::setRole(chip, StyleRole::Chip);
    h->addWidget(position);
    h->addWidget(field, 1);
    h->addWidget(chip);

    auto *row = new platform::Slidable(content, list_);
    row->setKey(id);
    row->setGroup(group_);
    const ThemeData &theme = AppTheme::of(AppTheme::isDarkAt(this));
    platform::SlidableAction remove{.label = QStringLiteral("Delete"),
                                    .icon = AppIcons::icon(AppIcon::Delete, theme.onAction),
                                    .background = theme.actionDanger,
                                    .foreground = theme.onAction,
                                    .name = QStringLiteral("delete_step")};
    // Captures the id, not the position: after an earlier row is deleted, step 3 is step 2, and a
    // stored index would hit the wrong one.
    remove.onPressed = [this, id] {
        const int i = indexOf(id);
        if (i >= 0)
            removeSubTask(i);
    };
    row->setEndActions({remove}, 0.25);
    FocusRing::attach(row, 12);
    // Runs before the append below, so the size is the new row's index: with three steps the row
    // goes in at 3, pushing the add button to 4.
    rows_->insertWidget(int(steps_.size()), row);

    // Submitting the title only closes the keyboard.
    connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
    connect(chip, &QPushButton::clicked, this, [this, id] {
        const int i = indexOf(id);
        if (i >= 0)
            showDurationPicker(i);
    });
    // whole keeps the full title next to the field's display form, so editedSubTasks can give it
    // back if the field was not edited.
    steps_.append(
        {.id = id, .minutes = minutes, .whole = title, .row = row, .title = field, .position = position, .chip = chip});
}

int SubTaskEditorSheet::indexOf(const QString &id) const
{
    for (int i = 0; i < steps_.size(); ++i)
        if (steps_[i].id == id)
            return i;
    return -1;
}

void SubTaskEditorSheet::addSubTask()
{
    const int remaining = remainingMinutes();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The new step takes what remainingMinutes reports, so adding one can complete the sum at
    // once: 7 left gives 7. With less than 1 left it gets 5, and the total has to be evened out by
    // hand.
    appendRow(id, QString(), remaining >= 1 ? remaining : 5);
    refreshNow();
    // After the next frame: focus the new title and bring the list's end into view.
    lifetime().singleShot(0, [this, id] {
        // The step may have been removed before this runs, so it is looked up anew. The wait also
        // gives the layout time to take in the new row; before that the scroll bar's maximum could
        // still be the old one.
        const int i = indexOf(id);
        if (i < 0)
            return;
        steps_[i].title->setFocus(Qt::OtherFocusReason);
        scrollToEnd();
    });
}

void SubTaskEditorSheet::scrollToEnd()
{
    QScrollBar *bar = scroll_->verticalScrollBar();
    // A maximum of 0 means the list fits and there is nothing to scroll.
    if (bar->maximum() <= 0)
        return;
    if (!platform::Navigator::animationsEnabled()) {
        bar->setValue(bar->maximum());
        return;
    }
    auto *anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(300);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setEndValue(bar->maximum());
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void SubTaskEditorSheet::removeSubTask(int index)
{
    if (index < 0 || index >= steps_.size())
        return;
    // The entry leaves steps_ first, so refreshNow counts and numbers just the remaining ones. The
    // row is hidden at once but deleted later, because this call can come from that row's own
    // delete action, which is still running.
    EditableSubTask step = steps_.takeAt(index);
    rows_->removeWidget(step.row);
    step.row->hide();
    step.row->deleteLater();
    refreshNow();
}

void SubTaskEditorSheet::setStepMinutes(int index, int minutes)
{
    // Checks the index but not the minutes; the picker supplies values from 1 up to the target.
    if (index < 0 || index >= steps_.size())
        return;
    steps_[index].minutes = minutes;
    refreshNow();
}

void SubTaskEditorSheet::showDurationPicker(int index)
{
    // With a target under a minute the wheel would have no entries, so nothing opens.
    if (index < 0 || index >= steps_.size() || targetMinutes() < 1)
        return;
    int others = 0;
    for (int i = 0; i < steps_.size(); ++i)
        if (i != index)
            others += steps_[i].minutes;
    // What the step may take without going over: a target of 25 with 10 and 8 in the others leaves
    // 7. It can be 0 or negative when the others already fill the target, and the picker then
    // gives no recommendation.
    const int available = targetMinutes() - others;
    const QString id = steps_[index].id;
    // The picker is a sheet of its own and may answer after this one is gone, or after the step
    // is, hence the guarded pointer and the second lookup by id.
    QPointer<SubTaskEditorSheet> self(this);
    auto *picker = new detail::StepMinutesPicker(container(), language_, index + 1, steps_[index].minutes,
                                                 targetMinutes(), available, [self, id](int value) {
                                                     if (!self)
                                                         return;
                                                     const int i = self->indexOf(id);
                                                     if (i >= 0)
                                                         self->setStepMinutes(i, value);
                                                 });
    platform::SheetOptions o = SheetFrame::options(QStringLiteral("StepMinutesPicker"));
    o.height = 250 + platform::safeAreaInsets(window()->size()).bottom(); // the wheel keeps its 250
    // With no navigator to take the picker over, it has to be freed here.
    if (platform::Navigator *nav = navigator())
        nav->showModalBottomSheet(picker, o);
    else
        delete picker;
}

// Builds the result from steps_ and the title fields, in row order. Ids pass through unchanged, so
// a caller can match edited steps to the ones it gave.
QList<SubTask> SubTaskEditorSheet::editedSubTasks() const
{
    QList<SubTask> out;
    for (int i = 0; i < steps_.size(); ++i) {
        QString title = steps_[i].title->text();
        // Text equal to the display form means the title was left alone, so the full one replaces
        // it; otherwise a shortened title would overwrite the long one.
        if (title == platform::displayText(steps_[i].whole))
            title = steps_[i].whole;
        title = title.trimmed();
        // A blank title becomes the word for step and its place, so an empty third row is named
        // with the number 3.
        if (title.isEmpty())
            title = text(QStringLiteral("step")) + QLatin1Char(' ') + QString::number(i + 1);
        out.append(SubTask(steps_[i].id, title, std::chrono::minutes(steps_[i].minutes), false));
    }
    return out;
}

void SubTaskEditorSheet::confirm()
{
    // saved_ makes a second click during closing do nothing, so the callbacks run once.
    if (!isValid() || saved_)
        return;
    saved_ = true;
    // Collected before closing, while the title fields still exist.
    const QList<SubTask> edited = editedSubTasks();
    // Callbacks outlive the sheet: it closes first, then they run.
    OnSave onSave = onSave_;
    // Outside start mode onSaved_ is left out and just onSave runs.
    OnSaved onSaved = isStartMode_ ? onSaved_ : OnSaved();
    closeRoute();
    if (onSave)
        onSave(edited);
    if (onSaved)
        onSaved();
}

// Swaps the bottom buttons for Done while the keyboard is up, and tells the frame the keyboard's
// height. The constructor calls it once as well, as the keyboard may already be up then.
void SubTaskEditorSheet::updateKeyboardState()
{
    const platform::OnScreenKeyboard &keyboard = platform::OnScreenKeyboard::instance();
    buttons_->setVisible(!keyboard.isVisible());
    done_->setVisible(keyboard.isVisible());
    if (SheetFrame *frame = SheetFrame::of(this))
        frame->setKeyboardHeight(keyboard.height());
}

void SubTaskEditorSheet::refresh()
{
    language_ = watch(localeProvider);
    const ThemeData &theme = AppTheme::of(AppTheme::isDarkAt(this));
    const QString min = text(QStringLiteral("minutes"));
    const int total = totalMinutes();
    const int target = targetMinutes();
    const bool valid = isValid();

    title_->setText(text(QStringLiteral("edit_steps")));
    badge_->setText(QString::number(total) + QStringLiteral(" / ") + QString::number(target) + QLatin1Char(' ') + min);
    AppTheme::setRole(badge_, valid ? StyleRole::SuccessBadge : StyleRole::WarningBadge);
    // Below the target the line tells what is missing, above it what is too much: 30 of 25 shows 5
    // exceeded. When the sums match it is hidden, even if isValid is false, as with no steps and a
    // target of 0; the badge and the confirm button follow isValid.
    if (total != target) {
        const int remaining = remainingMinutes();
        if (remaining < 1) {
            status_->setText(text(QStringLiteral("exceeded")) + QStringLiteral(": ") + QString::number(total - target)
                             + QLatin1Char(' ') + min);
            AppTheme::setRole(status_, StyleRole::ErrorText);
        } else {
            status_->setText(text(QStringLiteral("remaining")) + QStringLiteral(": ") + QString::number(remaining)
                             + QLatin1Char(' ') + min);
            AppTheme::setRole(status_, StyleRole::InfoText);
        }
        status_->show();
    } else {
        status_->hide();
    }

    // Rows get their numbers here and nowhere else, so a change to steps_ has to be followed by a
    // refresh.
    for (int i = 0; i < steps_.size(); ++i) {
        const EditableSubTask &s = steps_[i];
        s.position->setText(QString::number(i + 1));
        s.chip->setText(QString::number(s.minutes) + QLatin1Char(' ') + min);
        s.chip->setAccessibleName(text(QStringLiteral("step")) + QLatin1Char(' ') + QString::number(i + 1)
                                  + QStringLiteral(": ") + s.chip->text());
        s.title->setPlaceholderText(text(QStringLiteral("step_title")));
        s.title->setAccessibleName(text(QStringLiteral("step")) + QLatin1Char(' ') + QString::number(i + 1));
        // The row, with its delete action, for a screen reader and a keyboard.
        s.row->setAccessibleRow(s.title->accessibleName());
    }
    add_->setIcon(AppIcons::icon(AppIcon::AddCircle, theme.primary));
    add_->setAccessibleName(text(QStringLiteral("add_step")));
    cancel_->setText(text(QStringLiteral("cancel")));
    confirm_->setText(text(isStartMode_ ? QStringLiteral("start_now") : QStringLiteral("save")));
    confirm_->setEnabled(valid);
    updateGeometry();
}

QSize SubTaskEditorSheet::sizeHint() const
{
    // The natural height, up to 85 % of the navigator's: 680 of 800. Beyond that the step list,
    // which has the stretch, gives up height and scrolls.
    QSize natural = layout() ? layout()->sizeHint() : QWidget::sizeHint();
    if (const platform::Navigator *nav = platform::Navigator::of(this))
        natural.setHeight(std::min(natural.height(), int(nav->height() * kMaxHeightShare)));
    return natural;
}

namespace detail {

// Offers 1 to targetMinutes on a wheel, so index i stands for i + 1 minutes. The starting value is
// clamped to that range: 40 against a target of 25 starts at 25, index 24. The inner max keeps the
// upper bound from falling below 1, which std::clamp does not allow.
StepMinutesPicker::StepMinutesPicker(platform::ProviderContainer &container, const QString &language, int position,
                                     int current, int targetMinutes, int available, std::function<void(int)> onSave,
                                     QWidget *parent)
    : Screen(container,
             AppStrings::get(QStringLiteral("step"), language) + QLatin1Char(' ') + QString::number(position), parent),
      value_(std::clamp(current, 1, std::max(1, targetMinutes))), onSave_(std::move(onSave))
{
    setObjectName(QStringLiteral("StepMinutesPicker"));
    const QString min = AppStrings::get(QStringLiteral("minutes"), language);
    // Drawn on white with black text in both themes.
    AppTheme::setRole(this, StyleRole::LightPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 8);
    layout->setSpacing(0);
    SheetFrame::attach(this, 16, SheetFrame::Ground::Light);

    auto *header = new QHBoxLayout;
    auto *cancel = new QPushButton(AppStrings::get(QStringLiteral("cancel"), language), this);
    cancel->setObjectName(QStringLiteral("picker_cancel"));
    AppTheme::setRole(cancel, StyleRole::TextButton);
    auto *save = new QPushButton(AppStrings::get(QStringLiteral("save"), language), this);
    save->setObjectName(QStringLiteral("picker_save"));
    AppTheme::setRole(save, StyleRole::TextButton);
    save->setFont(AppTheme::font(15, QFont::Bold));
    auto *middle = new QVBoxLayout;
    middle->setSpacing(2);
    auto *heading = makeLabel(this, 16, true);
    heading->setObjectName(QStringLiteral("picker_heading"));
    heading->setText(AppStrings::get(QStringLiteral("step"), language) + QLatin1Char(' ') + QString::number(position));
    heading->setAlignment(Qt::AlignCenter);
    middle->addWidget(heading);
    if (available > 0) {
        recommendation_ = makeLabel(this, 11, false);
        recommendation_->setObjectName(QStringLiteral("picker_recommendation"));
        recommendation_->setText(QStringLiteral("Max recommended: ") + QString::number(available) + QLatin1Char(' ')
                                 + min);
        recommendation_->setAlignment(Qt::AlignCenter);
        AppTheme::setRole(recommendation_, StyleRole::Secondary);
        middle->addWidget(recommendation_);
    }
    header->addWidget(cancel);
    header->addLayout(middle, 1);
    header->addWidget(save);
    layout->addLayout(header);

    wheel_ = new platform::ItemWheelPicker(this);
    wheel_->setObjectName(QStringLiteral("minutes_wheel"));
    wheel_->setItemExtent(40);
    wheel_->setDiameterRatio(2.0);
    wheel_->setTextFont(AppTheme::font(18));
    wheel_->setTextColor(AppTheme::lightTheme().ink); // on the light panel in both themes
    const QColor orange = AppTheme::lightTheme().warning;
    QList<platform::WheelItem> items;
    // Minutes beyond the recommendation turn orange but can still be picked: with 7 available out
    // of 25, 8 to 25 are orange. With nothing available no entry is orange. Bold marks the step's
    // present length.
    for (int m = 1; m <= targetMinutes; ++m)
        items.append({.text = QString::number(m) + QLatin1Char(' ') + min,
                      .color = available > 0 && m > available ? orange : AppTheme::lightTheme().ink,
                      .bold = m == current});
    wheel_->setItems(items);
    wheel_->setCurrentIndex(value_ - 1);
    platform::setAccessible(wheel_, heading->text(), QAccessible::Slider);
    layout->addWidget(wheel_, 1);

    connect(wheel_, &platform::ItemWheelPicker::currentIndexChanged, this, [this](int i) { value_ = i + 1; });
    connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(); });
    connect(save, &QPushButton::clicked, this, [this] { this->save(); });
    refreshNow();
}

void StepMinutesPicker::save()
{
    // Value and callback are copied first, since closing may destroy the picker and the callback
    // runs after it.
    const int value = value_;
    auto onSave = onSave_;
    closeRoute();
    if (onSave)
        onSave(value);
}

} // namespace detail

} // namespace vorlo
