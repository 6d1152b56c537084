#pragma once
// The live window of VorloWidget: the running activity in every presentation (expanded,
// compact and minimal island, lock screen) and the home widget in both families. The island's
// buttons run the intents in this process (the last-step link opens vorlo://complete). New
// activity content arrives through the activity store's change marker, home widget reloads
// through WidgetKit's reload marker; neither polls the store.
//
// It draws only when something it shows changes: every second while an activity is on screen
// (its countdowns move), at animation frames while a step fades or a ring moves, and
// otherwise only when the home widget's timeline is fetched again. With nothing running the
// window sleeps until the home widget's next reload instant.

#include "ios/VorloWidget/dynamic_island_views.h"
#include "ios/VorloWidget/vorlo_home_widget.h"
#include "ios/VorloWidget/widget_motion.h"

#include "platform/base/activity_kit.h"
#include "platform/base/change_marker.h"
#include "platform/base/widget_kit.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace vorlo::widget {

class VorloWidgetWindow : public QWidget {
    Q_OBJECT
public:
    explicit VorloWidgetWindow(QWidget *parent = nullptr);
    ~VorloWidgetWindow() override;

    // One step of the window's clock (its timer calls this every second while an activity
    // shows, else at the home widget's reload instant): applies the home widget's reload
    // policy, redraws what moves and sets the next wake-up.
    void tick();
    // Re-reads the running activities (after a change marker).
    void refreshActivities();
    // Runs what a tap at a point of the window does; true when it hit a button.
    bool tapAt(const QPointF &pos);
    const vorlo::platform::TimelineHost<VorloHomeEntry> &homeTimeline() const { return *home_; }
    // The island's buttons as last drawn.
    const std::vector<IslandHit> &islandHits() const { return hits_; }
    // The content on screen (running or ended but not yet dismissed), if any.
    std::optional<ContentState> shownContent() const { return shown_ ? std::optional(shown_->state) : std::nullopt; }
    // How often the window has been drawn, and when its clock next wakes it (none: never).
    int paintCount() const { return paints_; }
    std::optional<int> nextWakeMs() const;
    // Whether a transition is under way at now (the window then draws animation frames).
    bool isAnimating(const QDateTime &now) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Shown {
        VorloActivityAttributes attributes;
        ContentState state;
        bool running = true;
    };
    std::optional<Shown> shown_;
    QDateTime timelineStart_;
    std::shared_ptr<vorlo::platform::ActivityStore> store_;
    std::unique_ptr<vorlo::platform::ChangeWatcher> activityWatcher_;
    std::unique_ptr<vorlo::platform::TimelineHost<VorloHomeEntry>> home_;
    std::unique_ptr<vorlo::platform::TimelineReloadWatcher> reloadWatcher_;
    void scheduleWake();
    // The island's buttons for assistive technology (they are painted): pressed, they do
    // what a tap on the drawn button does; disabled while none is drawn.
    void makeAccessibleButtons();
    void updateAccessibleButtons();
    bool runHit(IslandHit::Action action);
    QWidget *cancelControl_ = nullptr;
    QWidget *completeControl_ = nullptr;

    std::vector<IslandHit> hits_;
    QTimer timer_;      // the 1 s clock while an activity shows, else the home widget's reload
    QTimer frameTimer_; // animation frames
    int paints_ = 0;
    // Transitions, by presentation. The ring targets are taken when a presentation is made
    // (each timeline second or new content), not at every animation frame.
    StepFade lockFade_;
    StepFade centerFade_;
    LinearMotion leadingRing_{kRingMoveMs};
    LinearMotion minimalRing_{kRingMoveMs};
    QDateTime ringsMadeFor_;
    quint64 contentSerial_ = 0;
    quint64 ringsMadeSerial_ = 0;
};

} // namespace vorlo::widget
