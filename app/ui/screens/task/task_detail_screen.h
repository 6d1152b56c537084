#pragma once
// TaskDetailScreen: the page on which the user runs one task: the whole budget counting down
// from the moment the page opened, the checklist of steps with one current step and its own
// countdown, a finish button and a give-up button.
//
// Time is always read from the clock (platform::Clock): the one-second tick recomputes every
// countdown from fixed end instants, so a late or missed tick (the app paused, a busy loop)
// never makes a countdown drift, and a resume catches up at once.
//
// While the page is open its task is the active one (activeTaskIdProvider) and the user is
// busy (isBusyUIProvider); both are set just after the first frame and cleared as the page
// leaves the stack, whichever way it leaves. It is the only caller of the Live
// Activity bridge (NotificationService): it starts the activity, reports every second and
// every step change, replays the presses the island left behind, and ends the activity
// whenever the run ends. Leaving the page any other way (back key, the root shell popping
// to its first page, a sign-out) ends the activity too, so no island with dead buttons
// outlives its run.
//
// The ways a run ends: finish (the complete button, the time-out dialog's "yes", or the
// last step completed from the island) through the completion sheet; give up at the time-out
// (encouragement overlay, task unchanged); quit or reschedule from the abort sheet; cancel
// from the island (the task is abandoned and the page closes together with whatever dialog
// or sheet lies above it).

#include "app/data/models/achievement.h"
#include "app/data/models/task.h"
#include "app/data/services/notification_service.h"
#include "platform/kit/navigator.h"
#include "platform/kit/screen.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace vorlo {

namespace detail {
class CountdownText;
class StepRow;
} // namespace detail

class TaskDetailScreen : public platform::Screen {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    static constexpr qint64 kRescheduleOffsetSecs = 1800;
    static constexpr int kEncouragementMs = 3000;

    TaskDetailScreen(platform::ProviderContainer &container, Task task, QWidget *parent = nullptr);
    ~TaskDetailScreen() override;

    const Task &task() const { return task_; }

    // "MM:SS" of the absolute value (three digits from 100 minutes), "+ " before it when
    // negative.
    static QString formatCountdown(Duration remaining);
    // Whole minutes without a leading zero, ":", two-digit seconds.
    static QString formatStepCountdown(Duration remaining);

    // What the page shows, for tests and the gallery.
    Duration remainingTime() const { return remainingTime_; }
    int currentStepIndex() const { return currentStepIndex_; }
    // -1 when every step is done (and for a task without steps).
    int activeStepIndex() const;
    const QList<bool> &completedSteps() const { return completedSteps_; }
    Duration currentStepRemaining() const { return currentStepRemaining_; }
    std::optional<QDateTime> currentStepEndTime() const { return currentStepEndTime_; }
    bool timeoutShown() const { return timeoutShown_; }
    bool isTicking() const;
    // Still on the stack.
    bool isMounted() const { return mounted_; }
    QString countdownText() const;
    QColor countdownColor() const;
    // Progress of step i's bar in the active row (meaningful for the active row only).
    double stepProgress(int index) const;

    // The one-second tick; the timer runs it, tests call it directly.
    void tick();
    // A tap on step row i.
    void toggleStep(int index);

protected:
    void refresh() override;
    void routeClosed() override { left(); }
    void resizeEvent(QResizeEvent *event) override;

private:
    void afterFirstFrame();
    void initCurrentStepTimer();
    void reportStepChange();
    void onResumed();
    void stopTimer();

    void listenToIslandActions();
    void handleIslandComplete();
    void handleIslandCancel();
    void showTimeoutDialog();
    void showEncouragementOverlay();
    void handleCancel();
    void rescheduleTask();
    void applyReschedule(const QDateTime &chosen);
    void completeMission(bool playSound = true);
    void showAchievementDialog(const Achievement &achievement);

    // Ends the Live Activity on this run's behalf (once).
    void endActivity();
    // Closes this page's route together with every route above it.
    void closeWithRoutesAbove();
    // The page left the stack (or is destroyed on it): stop everything, clear the flags.
    void left();

    std::shared_ptr<NotificationService> bridge() const;
    QString language() const;
    int stepCount() const { return int(task_.subTasks().size()); }
    bool validIndex(int i) const { return i >= 0 && i < stepCount(); }
    void rebuildRows();
    void updateView();

    Task task_;
    QDateTime taskStartTime_;
    QDateTime endTime_;
    Duration remainingTime_{0};
    QList<bool> completedSteps_;
    int currentStepIndex_ = 0;
    std::optional<QDateTime> currentStepEndTime_;
    Duration currentStepRemaining_{0};
    bool timeoutShown_ = false;
    QTimer *timer_ = nullptr;

    bool mounted_ = true;
    bool leftHandled_ = false;
    bool activityEnded_ = false; // this run ended its activity
    bool runEnded_ = false;      // finished, abandoned or rescheduled: no more writes
    bool finishing_ = false;     // the completion hand-off began
    QPointer<QObject> nav_;      // the hosting navigator; read through navigatorNow()

    QVBoxLayout *column_ = nullptr;
    detail::CountdownText *countdown_ = nullptr;
    QToolButton *soundButton_ = nullptr;
    QLabel *title_ = nullptr;
    QVBoxLayout *rowsLayout_ = nullptr;
    QList<detail::StepRow *> rows_;
    QPushButton *completeButton_ = nullptr;
    QPushButton *abortButton_ = nullptr;
};

} // namespace vorlo
