#pragma once
// DecisionScreen: the decision coin. The user types a yes-or-no question and flips a coin by
// the button, by tapping the coin or by shaking the phone, at most three times; the counts of
// heads and tails show as they land. Confirming records the decision as a completed decision
// record through the completion sheet, which adds it to the task list.
//
// A flip is one 2-second run of three weighted tween sequences (height, scale, angle) over
// one value v from 0 to 1, started 200 ms after the flip is asked for. Each frame reads v from
// the clock (platform::Clock), so the run is a function of time and tests drive it by moving
// the clock and calling frameTick(); the landing sound with a heavy haptic and three small
// bounce cues follow v, one cue per frame at most. Every flip turns the coin a whole number of
// half turns, so the face at rest is always the one counted.
//
// Shakes come from the motion sensor's user acceleration (motionSensorProvider, every 200 ms):
// only |x| above 12 m/s² counts, and not within 500 ms of the last shake (the first 500 ms
// after opening included). A desktop has no such sensor: Ctrl+Shift+S stands in for a shake.
// Chance comes from randomSourceProvider.
//
// While the screen is on the stack the user is busy (isBusyUIProvider, set in a task queued
// behind the opening); every way out clears it, releases the sensor and stops a flip under
// way, and a flip whose start falls after the screen closed does not start.

#include "app/data/models/task.h"
#include "platform/kit/motion_sensor.h"
#include "platform/kit/navigator.h"
#include "platform/kit/screen.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QEasingCurve>
#include <QImage>
#include <QPointer>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace vorlo {

class PageBar;

namespace detail {

// Consecutive segments over t in [0, 1], each taking a share of t proportional to its weight;
// a segment is a tween from..to under a curve, or a nested sequence under a curve.
class TweenSequence {
public:
    TweenSequence &add(double from, double to, double weight, QEasingCurve curve = QEasingCurve::Linear);
    TweenSequence &add(TweenSequence nested, double weight, QEasingCurve curve = QEasingCurve::Linear);
    double at(double t) const;
    double totalWeight() const;

private:
    struct Item {
        double from = 0, to = 0, weight = 0;
        QEasingCurve curve;
        std::shared_ptr<TweenSequence> nested;
    };
    std::vector<Item> items_;
};

// One flip: from the coin's angle D to the target T = D + 2π (n + 5), plus π when tailsTurn.
struct CoinFlip {
    double start = 0;
    double target = 0;
    TweenSequence height; // pixels, negative is up
    TweenSequence scale;
    TweenSequence angle; // radians about the horizontal axis

    static CoinFlip make(double current, int n, bool wholeTurnsOnly);
    static CoinFlip resting(double angle); // stands still at the angle, height 0, scale 1
};

// The cues of one flip, given each frame's v: the landing once at 0.75, then the bounce cues
// at 0.85, 0.9 and 0.95, the first one due per frame.
struct FlipCues {
    enum class Cue { Land, Bounce, Settle };
    bool landed = false;
    int stage = 0;
    std::vector<Cue> frame(double v);
};

// The coin drawn in perspective: a 200x200 disc with a shadow, head image while cos(angle) > 0,
// else the tail image turned by π about the horizontal axis, so it reads upright on the back.
class CoinView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 200;
    explicit CoinView(QWidget *parent = nullptr);
    void setImages(QImage head, QImage tail);
    void setPose(double angle, double height, double scale);
    bool showsHead() const;
    // The transform that places the coin's own coordinates (origin at its centre) on the widget.
    static QTransform coinTransform(double angle, double height, double scale, QPointF centre);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage head_, tail_;
    double angle_ = 0, height_ = 0, scale_ = 1;
};

// The coin's tap target: its whole box at rest, drawn by CoinView above it.
class CoinTapTarget : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return {CoinView::kDiameter, CoinView::kDiameter}; }

protected:
    void paintEvent(QPaintEvent *) override {}
};

} // namespace detail

class DecisionScreen : public platform::Screen {
    Q_OBJECT
public:
    static constexpr int kMaxFlips = 3;
    static constexpr int kFlipMs = 2000;
    static constexpr int kFlipDelayMs = 200;
    static constexpr int kFrameMs = 16;
    static constexpr int kSensorIntervalMs = 200;
    static constexpr int kShakeDebounceMs = 500;
    static constexpr double kShakeThreshold = 12.0;
    static constexpr const char *kHeadImage = "assets/coin/yuan_head.png";
    static constexpr const char *kTailImage = "assets/coin/yuan_tail.png";

    explicit DecisionScreen(platform::ProviderContainer &container, QWidget *parent = nullptr);
    ~DecisionScreen() override;

    // State, for tests and the gallery.
    int flipCount() const { return flipCount_; }
    int headsCount() const { return headsCount_; }
    int tailsCount() const { return tailsCount_; }
    bool isFlipping() const { return flipping_; }
    bool isMounted() const { return mounted_; }
    bool isSensorListening() const { return sensor_.isActive(); }
    double coinAngle() const { return coinAngle_; }
    // The coin's pose on screen now.
    double currentAngle() const { return pose_.angle; }
    double currentHeight() const { return pose_.height; }
    double currentScale() const { return pose_.scale; }
    bool showsHead() const;
    QString titleText() const;
    QTimer *flipStartTimer() const { return flipStart_; }
    QTimer *frameTimer() const { return frames_; }
    bool isRunning() const { return running_; }

    // One reading of the motion sensor.
    void onAcceleration(const platform::Acceleration &a);
    void flipCoin();
    void confirmDecision();
    // One frame of the flip under way: v from the clock, the pose, the cues, and the end.
    void frameTick();

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void afterOpening();
    void initShakeDetection();
    void runFlip();
    void endFlip();
    void applyPose(double v);
    void placeCoin();
    void updateView();
    void routeClosed() override { left(); }
    void left();
    QString language() const;

    int flipCount_ = 0;
    int headsCount_ = 0;
    int tailsCount_ = 0;
    bool flipping_ = false;
    QPointer<QWidget> keyboardOnFlip_; // the control the keyboard flipped from, disabled in the air
    bool running_ = false;             // the 2-second run (after its 200 ms delay)
    bool confirming_ = false;          // the completion sheet is open
    bool mounted_ = true;
    bool leftHandled_ = false;
    double coinAngle_ = 0;
    QDateTime lastShake_;
    QDateTime runStarted_;
    detail::CoinFlip flip_;
    detail::FlipCues cues_;
    struct Pose {
        double angle = 0, height = 0, scale = 1;
    } pose_;
    platform::StreamSubscription sensor_;
    std::shared_ptr<platform::MotionSensor> motion_;

    QTimer *flipStart_ = nullptr;
    QTimer *frames_ = nullptr;
    QWidget *column_ = nullptr;
    PageBar *bar_ = nullptr;
    QLabel *headsLabel_ = nullptr;
    QLabel *headsCountLabel_ = nullptr;
    QLabel *tailsLabel_ = nullptr;
    QLabel *tailsCountLabel_ = nullptr;
    QLineEdit *question_ = nullptr;
    QPushButton *flipButton_ = nullptr;
    QPushButton *decidedButton_ = nullptr;
    QPushButton *acceptButton_ = nullptr;
    detail::CoinTapTarget *coinTarget_ = nullptr;
    detail::CoinView *coin_ = nullptr;
};

} // namespace vorlo
