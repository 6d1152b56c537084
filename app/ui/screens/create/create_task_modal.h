#pragma once
// The two-step creation wizard, shown as a scroll-controlled bottom sheet. Step 1: what and
// how long (typed or spoken title, AI estimate or routine); step 2: when and on which days.
// The step plan is asked for as soon as step 1 is left. Saving ends in one of three ways:
// a task that starts now closes the sheet with a ConfirmSubtasksResult (the caller runs the
// step editor and the run screen); a new task for later is stored at once, marked as
// generating, and filled in when the plan arrives (also after the sheet has closed); an
// edited task is updated in place. Any other way of closing returns nothing.

#include "app/data/models/routine.h"
#include "app/data/models/task.h"
#include "app/data/services/ai_service.h"
#include "platform/kit/screen.h"

#include <QFuture>
#include <QList>
#include <QPointer>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QStackedWidget;
class QVariantAnimation;

namespace vorlo::platform {
class DurationWheelPicker;
class LongPressDetector;
class TimeWheelPicker;
} // namespace vorlo::platform

namespace vorlo {

class VoiceAIService;
struct XiaozhiActivationResult;

// The wizard's result for a task that starts at once.
struct ConfirmSubtasksResult {
    QString taskId;
    QString title;
    QList<SubTask> subTasks;
    QList<int> repeatDays; // the chosen days, kept in the task the caller creates
};

class VoiceInputButton;

namespace detail {
class SwipeableDaySelector;
} // namespace detail

class CreateTaskModal : public platform::Screen {
    Q_OBJECT
public:
    explicit CreateTaskModal(platform::ProviderContainer &container, std::optional<Task> taskToEdit = std::nullopt,
                             QWidget *parent = nullptr);
    ~CreateTaskModal() override;

    static constexpr int kStepFadeMs = 300;

    int currentStep() const { return currentStep_; }
    // The steps' view, and the change between them: the step left fades out as the one shown
    // fades in, while the view's height goes from the one's to the other's.
    QWidget *stepsView() const;
    QVariantAnimation *stepTransition() const { return stepFade_; }
    // The picture of the step being left while the change runs, else null.
    QWidget *leavingStep() const;
    QLineEdit *titleField() const { return titleField_; }
    Duration duration() const { return duration_; }
    QDateTime startTime() const { return startTime_; }
    QList<int> repeatDays() const { return repeatDays_; }
    bool hasEstimate() const { return estimate_.has_value(); }
    bool isEstimating() const { return isEstimating_; }
    bool isReadyNoteShown() const;
    platform::DurationWheelPicker *durationWheel() const { return durationWheel_; }
    platform::TimeWheelPicker *timeWheel() const { return timeWheel_; }
    detail::SwipeableDaySelector *daySelector() const { return days_; }
    VoiceInputButton *voiceButton() const { return voice_; }

    // The wizard's actions (its buttons call them).
    void onAIEstimate();
    void showRoutineSelector();
    void goToStep2();
    void goBack();
    void handleSave();
    // A duration from the wheel; under one whole minute is ignored.
    void setDuration(Duration d);
    void setStartTime(const QDateTime &t);
    void toggleDay(int day);
    void selectDay(int day);
    // A recognised title from the voice button.
    void setVoiceResult(const QString &text);
    // The start-now window of handleSave, exposed for tests.
    static bool startsNow(const QDateTime &now, const QTime &picked, const QList<int> &repeatDays);

    QSize sizeHint() const override;

protected:
    void refresh() override;

private:
    void finish(bool startNow);
    void applyRoutine(const Routine &routine);
    void showPlanFailure(const QString &error);
    void showOverlay();
    void closeOverlay();
    QString t(const QString &key) const;
    QWidget *buildStep1();
    QWidget *buildStep2();
    void showStep(int step);
    void startStepFade(const QPixmap &leaving, int fromHeight);
    void stepFadeAt(double t);
    void endStepFade();
    QDateTime todayAt(const QTime &time) const;

    std::optional<Task> task_;
    QString language_;
    int currentStep_ = 0;
    Duration duration_;
    QDateTime startTime_;
    QList<int> repeatDays_;
    std::optional<QFuture<QList<SubTask>>> planFuture_;
    std::optional<AIEstimateResult> estimate_;
    QString estimateTitle_;
    Duration estimateDuration_{0};
    bool isEstimating_ = false;
    int estimateRequest_ = 0; // an answer for an older request (or one after next) is dropped
    bool busy_ = false;       // a save is awaiting the plan
    QPointer<QWidget> overlay_;

    QStackedWidget *steps_;
    QVariantAnimation *stepFade_;
    QWidget *leaving_ = nullptr; // the left step's picture over the shown one
    int fadeFrom_ = 0;
    int fadeTo_ = 0;
    QLineEdit *titleField_;
    VoiceInputButton *voice_;
    QPushButton *routines_;
    QPushButton *estimateButton_;
    QTimer *estimateSpin_; // turns the button's spinner while estimating
    int estimateAngle_ = 0;
    platform::DurationWheelPicker *durationWheel_;
    QLabel *readyNote_;
    QWidget *readyRow_;
    QPushButton *next_;
    platform::TimeWheelPicker *timeWheel_;
    detail::SwipeableDaySelector *days_;
    QLabel *dailyNote_;
    QPushButton *save_;
    QPushButton *back_;
    QList<QLabel *> captions_;
};

} // namespace vorlo
