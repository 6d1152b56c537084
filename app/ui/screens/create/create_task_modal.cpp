/*
 * Builds a two-step sheet that creates or edits a task: step 1 takes title and duration, step 2
 * start time and repeat days. Leaving step 1 puts a plan of subtasks in planFuture_, either ready
 * made (estimate or routine) or requested from the AI service, so the request runs while the user
 * picks a time. finish() then hands the steps to the caller, stores a new task and fills it in
 * later, or updates the edited one. An estimate is used only while title and duration still match
 * it, and a request number discards late answers. Setters change fields, and refresh() writes them
 * to the widgets.
 */
#include "app/ui/screens/create/create_task_modal.h"

#include "app/ui/kit/voice_input_button.h"
#include "app/ui/screens/create/create_task_parts.h"

#include "app/data/localization/app_strings.h"
#include "app/data/models/record_json.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/repositories/task_repository.h"
#include "app/data/services/voice_ai_service.h"
#include "app/ui/kit/account_widgets.h"
#include "app/ui/kit/custom_loading_overlay.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/screens/create/routine_selector_sheet.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/kit/build_config.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/long_press.h"
#include "platform/kit/navigator.h"
#include "platform/kit/wheel_picker.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <chrono>
#include <cmath>

namespace vorlo {

namespace {

constexpr int kTopRadius = 24;
// Shared by the timer tick and refresh(), so the ring keeps its size when either of them draws it.
constexpr int kEstimateSpinnerSize = 14;

// Truncates toward zero: 119 s gives 1 and 59 s gives 0, which setDuration() relies on to reject
// less than a minute.
qint64 wholeMinutes(Duration d) { return std::chrono::duration_cast<std::chrono::minutes>(d).count(); }

// The label starts without text; refresh() sets the wording, so a language change needs no
// rebuild. The name becomes the object name, not a visible caption.
QLabel *makeLabel(QWidget *parent, int px, bool bold, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(AppTheme::font(px, bold ? QFont::Bold : QFont::Normal));
    return l;
}

QPushButton *makeButton(QWidget *parent, const char *name, StyleRole role = StyleRole::None)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    AppTheme::setRole(b, role);
    return b;
}

// Why a finished plan has no answer; empty when it has one.
QString failureText(QFuture<QList<SubTask>> f)
{
    // Called from completion callbacks, when the future has already ended, so the wait does not
    // block there; it serves to bring a stored exception out as text.
    try {
        f.waitForFinished(); // rethrows the service's error
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown");
    }
    // A future can end without an exception and still hold nothing. Treating that as a failure
    // lets callers use result() once this function returns an empty text.
    if (f.isCanceled() || f.resultCount() == 0)
        return QStringLiteral("cancelled");
    return {};
}

} // namespace

// Without a task the sheet creates one, with 60 minutes and the current time as defaults. With a
// task it edits that one, and its stored values fill the fields.
CreateTaskModal::CreateTaskModal(platform::ProviderContainer &container, std::optional<Task> taskToEdit,
                                 QWidget *parent)
    : Screen(container, AppStrings::get(QStringLiteral("what_to_do"), container.read(localeProvider)), parent),
      task_(std::move(taskToEdit)), language_(container.read(localeProvider))
{
    setObjectName(QStringLiteral("CreateTaskModal"));
    platform::markHoldsUserInput(this);
    setAttribute(Qt::WA_TranslucentBackground);
    duration_ = task_ ? task_->totalDuration() : Duration(std::chrono::minutes(60));
    startTime_ = task_ ? task_->scheduledStart() : platform::Clock::now();
    if (task_) {
        repeatDays_ = task_->repeatDays();
        // Wraps the stored steps in an already finished future, so finish() can treat a kept plan
        // and a requested one alike. The result has to be added between start() and finish().
        QPromise<QList<SubTask>> ready;
        ready.start();
        ready.addResult(task_->subTasks());
        ready.finish();
        planFuture_ = ready.future();
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 10, 24, 20);
    outer->setSpacing(0);
    SheetFrame::attach(this, kTopRadius);
    outer->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    outer->addSpacing(18);
    steps_ = new QStackedWidget(this);
    // Step 1 must be built and added first: showStep() uses 0 and 1 as stack indexes, and both
    // builders append to captions_, which refresh() reads by position.
    steps_->addWidget(buildStep1());
    steps_->addWidget(buildStep2());
    outer->addWidget(steps_);
    stepFade_ = new QVariantAnimation(this);
    stepFade_->setObjectName(QStringLiteral("stepFade"));
    stepFade_->setDuration(kStepFadeMs);
    stepFade_->setStartValue(0.0);
    stepFade_->setEndValue(1.0);
    stepFade_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(stepFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { stepFadeAt(v.toDouble()); });
    connect(stepFade_, &QVariantAnimation::finished, this, [this] { endStepFade(); });
    // The stack is not visible yet, so this call switches without a fade and only sets size
    // policies and focus.
    showStep(0);
    refreshNow();
    // Focus is requested again from the event loop, after the constructor has returned and the
    // caller has had the chance to show the sheet.
    lifetime().singleShot(0, [this] { titleField_->setFocus(Qt::OtherFocusReason); });
}

CreateTaskModal::~CreateTaskModal() = default;

QString CreateTaskModal::t(const QString &key) const { return AppStrings::get(key, language_); }

// Creates the step 1 widgets and wires them to the handlers. It appends captions_ 0 to 2 (step
// caption, heading, duration label); a label inserted between them shifts the indexes in
// refresh().
QWidget *CreateTaskModal::buildStep1()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto *caption = makeLabel(page, 12, true, "step_caption");
    AppTheme::setRole(caption, StyleRole::Secondary);
    captions_ << caption;
    auto *heading = makeLabel(page, 24, true, "what_to_do");
    v->addWidget(caption);
    v->addWidget(heading);
    captions_ << heading;

    auto *titleRow = new QHBoxLayout;
    titleField_ = new QLineEdit(task_ ? task_->title() : QString(), page);
    titleField_->setObjectName(QStringLiteral("task_title"));
    AppTheme::setRole(titleField_, StyleRole::PlainField);
    titleField_->setFont(AppTheme::font(20));
    voice_ = new VoiceInputButton(container(), page);
    voice_->onResult = [this](const QString &text) { setVoiceResult(text); };
    titleRow->addWidget(titleField_, 1);
    titleRow->addWidget(voice_);
    v->addLayout(titleRow);
    // An estimate belongs to the title it was made for. The comparison is on trimmed text, so
    // adding a space at the end keeps the estimate while changing a letter drops it and hides the
    // ready note.
    connect(titleField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (estimate_ && estimateTitle_ != text.trimmed()) {
            estimate_.reset();
            refreshNow();
        }
    });

    routines_ = makeButton(page, "routines", StyleRole::WarningButton);
    v->addWidget(routines_, 0, Qt::AlignRight);
    connect(routines_, &QPushButton::clicked, this, [this] { showRoutineSelector(); });

    auto *howRow = new QHBoxLayout;
    auto *howLong = makeLabel(page, 16, true, "how_long");
    captions_ << howLong;
    estimateButton_ = makeButton(page, "ai_estimate", StyleRole::TextButton);
    howRow->addWidget(howLong, 1);
    howRow->addWidget(estimateButton_);
    v->addLayout(howRow);
    connect(estimateButton_, &QPushButton::clicked, this, [this] { onAIEstimate(); });
    // The timer is only created here; refresh() starts and stops it with isEstimating_. Each tick
    // turns the ring one step, and the modulo keeps the angle within 0 to 359.
    estimateSpin_ = lifetime().timer(16);
    connect(estimateSpin_, &QTimer::timeout, this, [this] {
        estimateAngle_ = (estimateAngle_ + SmallSpinner::kStepDegrees) % 360;
        estimateButton_->setIcon(SmallSpinner::ringIcon(estimateButton_->iconSize(), kEstimateSpinnerSize, 2,
                                                        estimateAngle_, AppTheme::of(this).disabledText));
    });

    durationWheel_ = new platform::DurationWheelPicker(page);
    durationWheel_->setObjectName(QStringLiteral("duration_wheel"));
    durationWheel_->setFixedHeight(150);
    durationWheel_->setDuration(std::chrono::duration_cast<std::chrono::seconds>(duration_));
    v->addWidget(durationWheel_);
    // Changes on the wheel go through setDuration(), which cuts them to whole minutes and drops an
    // estimate made for another length.
    connect(durationWheel_, &platform::DurationWheelPicker::durationChanged, this,
            [this](std::chrono::seconds d) { setDuration(d); });

    readyRow_ = new QWidget(page);
    auto *ready = new QHBoxLayout(readyRow_);
    ready->setContentsMargins(0, 0, 0, 0);
    auto *check = new QLabel(readyRow_);
    check->setPixmap(AppIcons::pixmap(AppIcon::CheckCircleOutline, AppTheme::lightTheme().success, 16));
    readyNote_ = makeLabel(readyRow_, 12, false, "ai_ready");
    AppTheme::setRole(readyNote_, StyleRole::SuccessText);
    readyNote_->setWordWrap(true);
    ready->addWidget(check);
    ready->addWidget(readyNote_, 1);
    v->addWidget(readyRow_);

    next_ = makeButton(page, "next");
    next_->setFixedHeight(50);
    v->addSpacing(8);
    v->addWidget(next_);
    connect(next_, &QPushButton::clicked, this, [this] { goToStep2(); });
    return page;
}

// Creates the step 2 widgets and appends captions_ 3 to 5 (step caption, heading, repeat label),
// continuing the order begun in buildStep1().
QWidget *CreateTaskModal::buildStep2()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto *caption = makeLabel(page, 12, true, "step2_caption");
    AppTheme::setRole(caption, StyleRole::Secondary);
    auto *heading = makeLabel(page, 24, true, "when_to_start");
    v->addWidget(caption);
    v->addWidget(heading);
    captions_ << caption << heading;

    timeWheel_ = new platform::TimeWheelPicker(platform::TimeWheelPicker::Mode::Time, page);
    timeWheel_->setObjectName(QStringLiteral("start_wheel"));
    timeWheel_->setFixedHeight(150);
    timeWheel_->setDateTime(startTime_);
    v->addWidget(timeWheel_);
    connect(timeWheel_, &platform::TimeWheelPicker::dateTimeChanged, this,
            [this](const QDateTime &t) { setStartTime(t); });

    auto *repeat = makeLabel(page, 16, true, "repeat");
    captions_ << repeat;
    v->addWidget(repeat);
    days_ = new detail::SwipeableDaySelector(page);
    days_->setObjectName(QStringLiteral("day_selector"));
    // The selector reports two gestures: a toggle adds or removes a day, while a select only adds.
    // The chosen days live in repeatDays_ and return to the selector through refresh().
    days_->onToggle = [this](int d) { toggleDay(d); };
    days_->onSelect = [this](int d) { selectDay(d); };
    v->addWidget(days_);
    dailyNote_ = makeLabel(page, 12, false, "daily");
    AppTheme::setRole(dailyNote_, StyleRole::Secondary);
    v->addWidget(dailyNote_);

    save_ = makeButton(page, "save");
    save_->setMinimumHeight(50);
    save_->setFont(AppTheme::font(16, QFont::Bold));
    back_ = makeButton(page, "back", StyleRole::MutedTextButton);
    v->addSpacing(8);
    v->addWidget(save_);
    v->addWidget(back_, 0, Qt::AlignHCenter);
    connect(save_, &QPushButton::clicked, this, [this] { handleSave(); });
    connect(back_, &QPushButton::clicked, this, [this] { goBack(); });
    return page;
}

// Switches the stack to the given index. The order matters: the picture and the height of the old
// step are taken before setCurrentIndex(), because afterwards the old page is no longer the
// current one.
void CreateTaskModal::showStep(int step)
{
    // No fade when the step stays the same, when animations are off or while the stack is hidden;
    // the switch is then immediate.
    const bool fade = step != currentStep_ && platform::Navigator::animationsEnabled() && steps_->isVisible();
    QPixmap leaving;
    if (fade) {
        // Only what the step draws: the sheet's own ground stays under both steps.
        QWidget *page = steps_->currentWidget();
        const qreal dpr = page->devicePixelRatioF();
        // The pixmap is sized in device pixels and then told its ratio, so it stays sharp: a 300
        // by 400 page at ratio 2 gives 600 by 800 pixels, still drawn as 300 by 400.
        leaving = QPixmap(page->size() * dpr);
        leaving.setDevicePixelRatio(dpr);
        leaving.fill(Qt::transparent);
        page->render(&leaving, {}, {}, QWidget::DrawChildren);
    }
    const int fromHeight = steps_->height();
    currentStep_ = step;
    steps_->setCurrentIndex(step);
    // Only the shown step takes space, so the sheet takes that step's height.
    for (int i = 0; i < steps_->count(); ++i)
        steps_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                         i == step ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    if (fade) {
        startStepFade(leaving, fromHeight);
    } else {
        // Ends a fade that may still be running, which would otherwise hold the stack at a fixed
        // height; without one it returns at once, so the size is adjusted here as well.
        endStepFade();
        steps_->adjustSize();
    }
    updateGeometry();
    if (step == 1)
        timeWheel_->setFocus(Qt::OtherFocusReason);
    else
        titleField_->setFocus(Qt::OtherFocusReason); // back on step 1 the keyboard opens again
}

namespace {
// The step being left, as it was drawn, fading out over the step shown.
class LeavingStep : public QWidget {
public:
    // Lies above the live step during the fade, so it lets mouse events through to the buttons
    // below.
    explicit LeavingStep(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("leavingStep"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QPixmap picture;
    double opacity = 1.0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(opacity);
        p.drawPixmap(0, 0, picture);
    }
};
} // namespace

QWidget *CreateTaskModal::stepsView() const { return steps_; }

// Null outside a fade: the widget is kept hidden for reuse, so its existence alone does not mean
// that a fade is running.
QWidget *CreateTaskModal::leavingStep() const { return leaving_ && leaving_->isVisible() ? leaving_ : nullptr; }

// Sets up the cross-fade after the stack has switched: the picture of the old step lies on top and
// fades out, the new step fades in through an opacity effect, and the stack height moves between
// the two.
void CreateTaskModal::startStepFade(const QPixmap &leaving, int fromHeight)
{
    // Stopping part way does not emit finished, so endStepFade() is not run here and the new fade
    // can take over the same picture widget.
    stepFade_->stop();
    QWidget *shown = steps_->currentWidget();
    fadeFrom_ = fromHeight;
    // Wrapped text makes a page's height depend on its width, so the target is asked for at the
    // stack's width where the page supports that; otherwise the size hint decides.
    fadeTo_ = shown->hasHeightForWidth() ? shown->heightForWidth(steps_->width()) : shown->sizeHint().height();
    if (!leaving_)
        leaving_ = new LeavingStep(steps_);
    auto *picture = static_cast<LeavingStep *>(leaving_);
    picture->picture = leaving;
    // Takes the taller of the two heights so the old step is not cut off by its own widget while
    // the stack grows or shrinks.
    picture->setGeometry(0, 0, steps_->width(), std::max(fromHeight, fadeTo_));
    picture->show();
    picture->raise();
    // The widget owns its effect, and installing another one deletes the previous, so repeated
    // fades do not pile up effects.
    auto *effect = new QGraphicsOpacityEffect(shown);
    shown->setGraphicsEffect(effect);
    // Applies the first frame by hand before starting, so the new step is not painted at full
    // opacity for a moment.
    stepFadeAt(0.0);
    stepFade_->start();
}

// Draws one moment of the fade, with t from 0 to 1. From height 400 to 300 at t = 0.25 the stack
// is 375 high, the old picture has opacity 0.75 and the new step 0.25.
void CreateTaskModal::stepFadeAt(double t)
{
    // Animation values can arrive when no fade is set up; without this check they would fix the
    // stack's height with nothing to release it.
    if (!leaving_ || !leaving_->isVisible())
        return;
    steps_->setFixedHeight(int(std::lround(fadeFrom_ + (fadeTo_ - fadeFrom_) * t)));
    auto *picture = static_cast<LeavingStep *>(leaving_);
    picture->opacity = 1.0 - t;
    picture->update();
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(steps_->currentWidget()->graphicsEffect()))
        effect->setOpacity(t);
}

// Puts the stack back to normal after a fade, whether it ran out or was cut short by an immediate
// switch. Calling it with no fade showing does nothing.
void CreateTaskModal::endStepFade()
{
    if (!leaving_ || !leaving_->isVisible())
        return;
    stepFade_->stop();
    leaving_->hide();
    // Frees the page-sized pixmap, since the widget itself stays for the next fade.
    static_cast<LeavingStep *>(leaving_)->picture = QPixmap();
    // Clears both pages, not just the shown one: going back in the middle of a fade starts a
    // second fade and leaves the first effect on the other page.
    for (int i = 0; i < steps_->count(); ++i)
        steps_->widget(i)->setGraphicsEffect(nullptr);
    // setFixedHeight() sets the minimum and the maximum, so both must be released before the stack
    // can follow its page again.
    steps_->setMinimumHeight(0);
    steps_->setMaximumHeight(QWIDGETSIZE_MAX);
    steps_->adjustSize();
    updateGeometry();
}

// An estimate that brought a duration but no steps does not count as a ready plan; goToStep2()
// applies the same condition.
bool CreateTaskModal::isReadyNoteShown() const { return estimate_ && !estimate_->subTasks.isEmpty(); }

// Writes the current state to the widgets of both steps, including the hidden one, so showStep()
// needs no texts of its own. Watching the locale, rather than reading it once, ties the sheet to
// language changes.
void CreateTaskModal::refresh()
{
    language_ = watch(localeProvider);
    // The indexes follow the order in which the builders filled captions_: 0 to 2 from step 1, 3
    // to 5 from step 2.
    captions_[0]->setText(t(QStringLiteral("step_1")));
    captions_[1]->setText(t(QStringLiteral("what_to_do")));
    captions_[2]->setText(t(QStringLiteral("how_long")));
    captions_[3]->setText(t(QStringLiteral("step_2")));
    captions_[4]->setText(t(QStringLiteral("when_to_start")));
    captions_[5]->setText(t(QStringLiteral("repeat")));
    const ThemeData &theme = AppTheme::of(AppTheme::isDarkAt(this));
    titleField_->setPlaceholderText(t(QStringLiteral("task_input_hint")));
    titleField_->setAccessibleName(t(QStringLiteral("what_to_do")));
    routines_->setText(t(QStringLiteral("routines")));
    routines_->setIcon(AppIcons::icon(AppIcon::Inventory, theme.warning));
    estimateButton_->setEnabled(!isEstimating_);
    estimateButton_->setText(t(isEstimating_ ? QStringLiteral("estimating") : QStringLiteral("ai_estimate")));
    // While estimating, a small spinner in the icon's place.
    estimateButton_->setIcon(isEstimating_ ? SmallSpinner::ringIcon(estimateButton_->iconSize(), kEstimateSpinnerSize,
                                                                    2, estimateAngle_, theme.disabledText)
                                           : AppIcons::icon(AppIcon::Sparkles, theme.primary));
    const bool turning = isEstimating_ && platform::Navigator::animationsEnabled(); // still in tests
    // The timer is touched only when its state has to change, because start() on a running timer
    // would restart its interval at each refresh.
    if (turning != estimateSpin_->isActive())
        turning ? estimateSpin_->start() : estimateSpin_->stop();
    durationWheel_->setLanguage(language_);
    platform::setAccessible(durationWheel_, t(QStringLiteral("how_long")), QAccessible::Grouping);
    readyNote_->setText(t(QStringLiteral("ai_ready")));
    readyRow_->setVisible(isReadyNoteShown());
    next_->setText(t(QStringLiteral("next")));
    platform::setAccessible(timeWheel_, t(QStringLiteral("when_to_start")), QAccessible::Grouping);
    days_->setLanguage(language_);
    days_->setSelectedDays(repeatDays_);
    platform::setAccessible(days_, t(QStringLiteral("repeat")), QAccessible::Grouping);
    dailyNote_->setText(t(QStringLiteral("daily")));
    dailyNote_->setVisible(!repeatDays_.isEmpty());
    save_->setText(t(QStringLiteral("save")));
    back_->setText(t(QStringLiteral("back")));
    updateGeometry();
}

// Takes the wheel's value in whole minutes: 119 s is stored as 1 minute. Anything below a minute
// is ignored and the previous duration stays.
void CreateTaskModal::setDuration(Duration d)
{
    if (wholeMinutes(d) < 1)
        return;
    duration_ = std::chrono::duration_cast<std::chrono::minutes>(d);
    // The steps were planned for one length, so an estimate of 30 minutes is dropped when the
    // wheel goes to 45.
    if (estimate_ && estimateDuration_ != duration_)
        estimate_.reset();
}

void CreateTaskModal::setStartTime(const QDateTime &t)
{
    // The date the wheel started from, with the chosen hour and minute.
    startTime_ = QDateTime(startTime_.date(), QTime(t.time().hour(), t.time().minute()));
}

// Day numbers are compared with QDate::dayOfWeek() in startsNow(), so they run from 1 for Monday
// to 7 for Sunday.
void CreateTaskModal::toggleDay(int day)
{
    if (repeatDays_.contains(day))
        repeatDays_.removeAll(day);
    else
        repeatDays_.append(day);
    refreshNow();
}

// Adds without ever removing, so reporting the same day several times leaves a single entry.
void CreateTaskModal::selectDay(int day)
{
    if (!repeatDays_.contains(day))
        repeatDays_.append(day);
    refreshNow();
}

void CreateTaskModal::setVoiceResult(const QString &text)
{
    titleField_->setText(text);
    // Needed besides the textChanged handler: when the spoken text equals the current title, no
    // change is signalled and the old estimate would stay.
    estimate_.reset();
    refreshNow();
}

// Asks the service for a duration and steps for the title. A successful answer moves the wheel and
// is kept in estimate_ with the title and duration it is valid for; a failure leaves the previous
// values alone.
void CreateTaskModal::onAIEstimate()
{
    const QString title = titleField_->text().trimmed();
    if (title.isEmpty()) {
        SnackBarHelper::showWarning(t(QStringLiteral("enter_title_first")));
        return;
    }
    // Set before the refresh so the button is disabled while the request runs.
    isEstimating_ = true;
    refreshNow();
    HapticHelper(container()).lightImpact();
    // Marks this request as the newest. If it is number 1 and the user presses next, goToStep2()
    // raises the counter to 2 and the answer to number 1 is ignored.
    const int request = ++estimateRequest_;
    auto future = read(aiServiceProvider)->estimateAndDecompose(title, language_);
    lifetime().whenFinished(future, [this, request, title](QFuture<AIEstimateResult> f) {
        if (request != estimateRequest_) // next was pressed meanwhile: the answer is dropped
            return;
        isEstimating_ = false;
        try {
            f.waitForFinished(); // rethrows the service's error
            if (f.resultCount() == 0)
                throw AIServiceError(QStringLiteral("cancelled"));
            const AIEstimateResult result = f.result();
            estimate_ = result;
            estimateTitle_ = title;
            // Both durations are set before the wheel moves, so a change signal carrying the same
            // whole minutes finds them equal in setDuration() and keeps the estimate.
            estimateDuration_ = result.totalDuration;
            duration_ = result.totalDuration;
            durationWheel_->setDuration(std::chrono::duration_cast<std::chrono::seconds>(duration_));
            refreshNow();
            HapticHelper(container()).mediumImpact();
            SnackBarHelper::showSuccess(t(QStringLiteral("estimated")) + QStringLiteral(": ")
                                        + QString::number(wholeMinutes(result.totalDuration)) + QLatin1Char(' ')
                                        + t(QStringLiteral("minutes")));
        } catch (const std::exception &e) {
            // isEstimating_ is already false here, so this refresh stops the spinner and enables
            // the button again before the message appears.
            refreshNow();
            showPlanFailure(QString::fromUtf8(e.what()));
        } catch (...) {
            refreshNow();
            showPlanFailure(QString());
        }
    });
}

// Turns a failure into one of two translated messages; the raw error text is only searched, not
// shown. An empty text, as from an unknown exception or an empty plan, gives the general message.
void CreateTaskModal::showPlanFailure(const QString &error)
{
    SnackBarHelper::showError(error.contains(QLatin1String("security_audit_fail"))
                                  ? t(QStringLiteral("security_error"))
                                  : t(QStringLiteral("error_ai_generic")));
}

void CreateTaskModal::showRoutineSelector()
{
    // The sheet's callback may come after this modal has been deleted, so it holds a guarded
    // pointer and checks it before use.
    QPointer<CreateTaskModal> self(this);
    auto *sheet = new RoutineSelectorSheet(container(), [self](const Routine &routine) {
        if (self)
            self->applyRoutine(routine);
    });
    RoutineSelectorSheet::show(navigator(), sheet);
}

// Fills step 1 from a routine and records its steps as if they were an estimate, so goToStep2()
// can use them without asking the service.
void CreateTaskModal::applyRoutine(const Routine &routine)
{
    if (auto *nav = navigator()) {
        // Pops the top route only if it really is the routine sheet, so this modal or another
        // route on top is not closed by mistake.
        if (QWidget *top = nav->topWidget(); top && top != this && qobject_cast<RoutineSelectorSheet *>(top))
            nav->popRoute(top);
    }
    // With signals on, the textChanged handler would compare the new title with the old estimate
    // and refresh halfway through; the fields below are set together instead.
    titleField_->blockSignals(true);
    titleField_->setText(routine.title());
    titleField_->blockSignals(false);
    duration_ = routine.totalDuration();
    estimate_ = AIEstimateResult{routine.totalDuration(), routine.subTasks()};
    estimateTitle_ = routine.title();
    estimateDuration_ = routine.totalDuration();
    durationWheel_->setDuration(std::chrono::duration_cast<std::chrono::seconds>(duration_));
    refreshNow();
    HapticHelper(container()).mediumImpact();
}

// Decides where the plan comes from, then shows step 2. An empty title keeps the user on step 1.
void CreateTaskModal::goToStep2()
{
    const QString title = titleField_->text().trimmed();
    if (title.isEmpty())
        return;
    ++estimateRequest_; // an estimate still under way no longer changes anything
    isEstimating_ = false;
    // The estimate's steps are reused only if title and duration are still the ones it was made
    // for. The title handler and setDuration() drop stale estimates earlier; this check guards the
    // final use.
    if (estimate_ && !estimate_->subTasks.isEmpty() && estimateTitle_ == title && estimateDuration_ == duration_) {
        QPromise<QList<SubTask>> ready;
        ready.start();
        ready.addResult(estimate_->subTasks);
        ready.finish();
        planFuture_ = ready.future();
    } else {
        estimate_.reset();
        // An edit with the same title and length starts no request, because finish() then stores
        // the original steps without waiting for a plan.
        const bool unchangedEdit = task_ && title == task_->title() && duration_ == task_->totalDuration();
        if (!unchangedEdit)
            planFuture_ = read(aiServiceProvider)->decomposeTask(title, duration_, language_);
    }
    HapticHelper(container()).lightImpact();
    showStep(1);
    refreshNow();
}

void CreateTaskModal::goBack()
{
    showStep(0);
    refreshNow();
}

QDateTime CreateTaskModal::todayAt(const QTime &time) const
{
    return QDateTime(platform::Clock::now().date(), QTime(time.hour(), time.minute()));
}

// Tells whether the picked time today is close enough to begin at once. Division cuts toward zero,
// so the window is less than 3 minutes back and less than 2 ahead: at 14:30:30, 14:28 is -150 s,
// giving -2, and passes, 14:32 gives 1 and passes, but 14:33 gives 2 and fails.
bool CreateTaskModal::startsNow(const QDateTime &now, const QTime &picked, const QList<int> &repeatDays)
{
    const QDateTime target(now.date(), QTime(picked.hour(), picked.minute()));
    // Without repeat days today qualifies; otherwise today has to be one of the chosen days.
    const bool dayQualifies = repeatDays.isEmpty() || repeatDays.contains(now.date().dayOfWeek());
    const qint64 m = (target.toMSecsSinceEpoch() - now.toMSecsSinceEpoch()) / 60000; // toward zero
    return dayQualifies && m >= -2 && m <= 1;
}

// While a plan is awaited under the overlay, further presses are ignored, so one save cannot be
// carried out twice.
void CreateTaskModal::handleSave()
{
    if (busy_)
        return;
    finish(startsNow(platform::Clock::now(), startTime_.time(), repeatDays_));
}

void CreateTaskModal::showOverlay()
{
    auto *overlay = new CustomLoadingOverlay(container(), t(QStringLiteral("generating")));
    overlay_ = overlay;
    platform::DialogOptions o;
    o.name = QStringLiteral("CustomLoadingOverlay");
    o.fullScreen = true;
    // A tap beside the overlay must not close it, since the sheet below is waiting; closeOverlay()
    // removes it when the plan has ended.
    o.barrierDismissible = false;
    o.transparentBackground = true;
    navigator()->showDialog(overlay, o);
}

void CreateTaskModal::closeOverlay()
{
    // Clearing the pointer makes a second call harmless and keeps a closed overlay from being
    // popped again.
    if (overlay_) {
        if (auto *nav = navigator())
            nav->popRoute(overlay_);
        overlay_ = nullptr;
    }
}

// Takes one of three ways: a new task starting now waits for its steps and returns them to the
// caller, a new task for later is stored at once and completed afterwards, and an edit updates the
// existing record.
void CreateTaskModal::finish(bool startNow)
{
    HapticHelper(container()).mediumImpact();
    const QString title = titleField_->text().trimmed();
    const QDateTime now = platform::Clock::now();
    // A new task lands on today's date: the same day the past-time check and the start-now
    // decision use, so a wizard left open over midnight never stores a start in the past. An
    // edited task scheduled for a later day (moved there by a reschedule) keeps that day.
    QDateTime target = todayAt(startTime_.time());
    // A task set for tomorrow at 9:00 and changed to 10:00 becomes tomorrow at 10:00, not today.
    if (task_ && task_->scheduledStart().date() > now.date())
        target = QDateTime(task_->scheduledStart().date(), target.time());
    // Starting now is exempt because its window reaches a little into the past, and repeating
    // tasks because they have further days to come.
    if (!startNow && repeatDays_.isEmpty() && target < now) {
        SnackBarHelper::showWarning(t(QStringLiteral("time_in_past")));
        return;
    }
    // An edited task keeps its id; a new one gets the current instant in text form.
    const QString id = task_ ? task_->id() : recordjson::formatInstant(now);
    const QDateTime start = target;
    if (!planFuture_) // unreachable through the buttons; keeps a direct call safe
        planFuture_ = read(aiServiceProvider)->decomposeTask(title, duration_, language_);
    const QFuture<QList<SubTask>> plan = *planFuture_;

    if (startNow && !task_) {
        busy_ = true;
        showOverlay();
        // Copied, so the result carries the days as they were when save was pressed.
        const QList<int> days = repeatDays_;
        lifetime().whenFinished(plan, [this, id, title, days](QFuture<QList<SubTask>> f) {
            busy_ = false;
            closeOverlay();
            const QString error = failureText(f);
            const QList<SubTask> steps = error.isEmpty() ? f.result() : QList<SubTask>();
            // A plan without steps cannot be confirmed, so it is treated like an error: the sheet
            // stays open with the fields as they were.
            if (steps.isEmpty()) {
                showPlanFailure(error);
                return;
            }
            closeRoute(ConfirmSubtasksResult{id, title, steps, days});
        });
        return;
    }

    auto repo = read(taskRepositoryProvider);
    if (!task_) {
        // Stored with isGenerating set and no steps, so the task is in the list before its plan is
        // ready; the callback below replaces it.
        const Task created(id, title, duration_, start, {}, {.isGenerating = true, .repeatDays = repeatDays_});
        closeRoute();
        // Uses only local copies after closeRoute(), so it does not depend on the sheet still
        // being there.
        repo->addTask(created);
        // Runs after the sheet has gone: it holds the task itself and reaches this user's task
        // list, which outlives a rebuilt repository (new AI settings, pace or key) and goes
        // only with the user; a list loaded later treats the task as a failed plan.
        platform::whenFinished(
            plan, QCoreApplication::instance(), [update = repo->laterUpdate(), created](QFuture<QList<SubTask>> f) {
                // The result is read only after failureText() has found one. On failure or an
                // empty plan the generating mark is still removed, so the task does not stay in
                // that state.
                const QList<SubTask> steps = failureText(f).isEmpty() ? f.result() : QList<SubTask>();
                if (steps.isEmpty())
                    update(created.copyWith({.isGenerating = false}));
                else
                    update(created.copyWith({.isGenerating = false, .subTasks = steps}));
            });
        return;
    }

    // An edited task is updated in place, also when its new start falls in the start-now window.
    const Task original = *task_;
    const QList<int> days = repeatDays_;
    const Duration duration = duration_;
    // Shared by both edit paths. It works from the original record, so fields not named here keep
    // their values, and it closes the sheet only after the update has been passed on.
    auto store = [this, repo, original, title, duration, start, days](const QList<SubTask> &steps) {
        repo->updateTask(original.copyWith({.repeatDays = days,
                                            .scheduledStart = start,
                                            .subTasks = steps,
                                            .title = title,
                                            .totalDuration = duration}));
        closeRoute();
    };
    // Changing only the time or the days does not affect the steps, so such an edit is saved at
    // once without an overlay.
    const bool planChanged = title != original.title() || duration != original.totalDuration();
    if (!planChanged) {
        store(original.subTasks());
        return;
    }
    busy_ = true;
    showOverlay();
    lifetime().whenFinished(plan, [this, store, original](QFuture<QList<SubTask>> f) {
        busy_ = false;
        closeOverlay();
        const QString error = failureText(f);
        // On an error nothing is stored: the task keeps its old values and the sheet stays open
        // with the user's input.
        if (!error.isEmpty()) {
            showPlanFailure(error);
            return;
        }
        const QList<SubTask> steps = f.result();
        // An empty plan is not an error for an edit: the new title and duration are stored and the
        // old steps remain.
        store(steps.isEmpty() ? original.subTasks() : steps);
    });
}

// Limits the sheet to the navigator's height: a layout asking for 900 under a navigator of 700
// gets 700. Outside a navigator the layout's own height stands.
QSize CreateTaskModal::sizeHint() const
{
    QSize s = layout()->sizeHint();
    if (const platform::Navigator *nav = platform::Navigator::of(this))
        s.setHeight(std::min(s.height(), nav->height()));
    return s;
}

} // namespace vorlo
