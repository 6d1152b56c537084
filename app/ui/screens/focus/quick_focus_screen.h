#pragma once
// QuickFocusScreen: a full-screen count-up timer for unplanned focus work. Focus time counts
// up from zero; each multiple of the focus interval brings a break proposal (a message at the
// bottom that stays until its "Start Break" is pressed or it is dismissed); a break counts
// down; the chosen ambient sound plays while focus time runs. "Finish Focus" adds the work as
// a completed quick-focus record and opens the completion sheet over it.
//
// Opened from the add menu and the "quick_focus" quick action with openedByRotation false
// (a close button; the screen closes once the completion sheet has), and by the tab shell when
// a phone turns to landscape with openedByRotation true (no close button; after the sheet the
// screen starts over at 00:00 with the same title). Escape leaves it on a desktop either way.
//
// Nothing of its state is stored. The one-second tick counts ticks (elapsed += 1 s), as the
// user sees them; tests call tick() directly. While the screen is on the stack the user is
// busy (isBusyUIProvider, set just after the first frame); every way out clears the flag,
// stops the tick and the focus sound, allows every orientation again and takes away any
// break proposal still on screen or waiting.

#include "app/data/models/task.h"
#include "platform/kit/navigator.h"
#include "platform/kit/screen.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>

#include <array>
#include <optional>
#include <utility>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;

namespace vorlo {

class PageBar;

namespace detail {

// The 250x250 ring with the hourglass; one circular tap target.
class TimerRing : public QAbstractButton {
    Q_OBJECT
public:
    // The running hourglass's half turn is drawn in this many poses, 4.5 degrees apart, one for
    // each sand step: each is drawn once, over the page's ground, which shows both where its ink
    // lies and the picture a step copies. A turn between them is
    // drawn in the nearest, at most 2.25 degrees off (4.5 in the last half step before it
    // turns over; the screen asks for whole steps only): the hourglass's farthest ink, 30 px
    // from the middle, then lies about 1 px from where it belongs, as if the step came 25 ms
    // early or late, under the 2 px each step moves it.
    // Made as each pose first shows, all 40 take some 440 KiB at pixel ratio 1 and 1.7 MiB at
    // 2; they go when it stops and with the screen.
    static constexpr int kSandPoses = 40;

    explicit TimerRing(QWidget *parent = nullptr);
    void setState(double value, bool running, bool inBreak, double sandTurn);
    // Turns the hourglass only: what moves is repainted, nothing else.
    void setSandTurn(double sandTurn);
    // Moves the arc's end only: the piece of the ring between the old end and the new is
    // repainted, nothing else.
    void setValue(double value);
    // What a move of the arc's end between two values repaints: the band of the ring between
    // them, with its antialiased edges.
    QRect arcArea(double from, double to) const;
    double value() const { return value_; }
    // Where the hourglass is drawn, at any turn.
    QRect glassArea() const;
    // Whether an area lies inside the track, clear of the ring and its focus circle.
    bool withinTrack(const QRect &area) const;
    QSize sizeHint() const override { return {250, 250}; }

    // The pose nearest a turn (0 .. 1 of the half turn). Upside down the hourglass is not the
    // same, so the last half step keeps the last pose instead of the upright one.
    static int sandPose(double sandTurn);
    static qreal poseAngle(int pose) { return pose * 180.0 / kSandPoses; }
    // Where the hourglass's ink lies in a pose, at a pixel ratio: what differs from the ground
    // it is drawn over.
    QRect poseInk(int pose, qreal dpr);
    // What the step to a pose repaints: its ink and that of the pose before it, which it
    // covers. A pose's picture is as large.
    QRect stepArea(int pose, qreal dpr);
    // The pictures kept now (made as the poses are first shown, dropped when it stops).
    int sandPictureCount() const;
    qsizetype sandPictureBytes() const;
    // How often a pose has been drawn (to find its ink or make its picture) since it was made.
    int sandDrawings() const { return sandDrawings_; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    static constexpr qreal kStroke = 12;
    static constexpr int kGlassSize = 60;
    void paintPose(QPainter &p, int pose, const QColor &ink) const;
    // The poses' inks and pictures are for one pixel ratio, ink and ground: others drop them.
    void keepPosesFor(qreal dpr, const QColor &ink, const QColor &ground);
    // A pose over the ground, the size of an area of the ring.
    QImage drawPose(int pose, const QRect &area);
    // The angles (drawArc's sixteenths of a degree, counter-clockwise from the right) over which
    // the ring passes through an area; none for an area around the middle.
    std::optional<std::pair<int, int>> anglesOf(const QRect &area) const;
    // A pose's picture over the page's ground, the size of its step area.
    const QPixmap &posePicture(int pose, qreal dpr);
    void dropPictures();

    double value_ = 0;
    bool running_ = false;
    bool inBreak_ = false;
    double sandTurn_ = 0;
    // For one pixel ratio, ink and ground.
    qreal posesDpr_ = 0;
    QColor posesInk_;
    QColor posesGround_;
    std::array<QRect, kSandPoses> poseInk_;
    std::array<QPixmap, kSandPoses> posePictures_;
    // The pose last drawn to find its ink, kept until its picture is cut from it.
    QImage drawn_;
    int drawnPose_ = -1;
    int sandDrawings_ = 0;
};

// The running time's text: a label in a box that the page lays out as it would the label, and
// that holds it at its own size, so a new text repaints the label alone and lays out nothing (a
// label in a layout asks the page for a new layout at every text). It paints the page's ground
// under the label, so the page is not repainted behind each second.
class TimeText : public QWidget {
    Q_OBJECT
public:
    explicit TimeText(QWidget *parent = nullptr);
    QLabel *label() const { return label_; }
    void setText(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *label_;
};

class QuickFocusSettingsSheet;

} // namespace detail

class QuickFocusScreen : public platform::Screen {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kSandMs = 2000;
    // The hourglass turns half a turn per kSandMs: in 50 ms steps its farthest ink moves some
    // 2 px, finer steps are not seen, and each costs a repaint.
    static constexpr int kSandStepMs = 50;
    static_assert(kSandMs / kSandStepMs == detail::TimerRing::kSandPoses, "a pose for each step");
    static constexpr int kBreakMessageMs = 3000;
    static constexpr int kBarGap = 8; // between a message bar and the page's lifted content
    static constexpr int kMinInterval = 5, kMaxInterval = 60;
    static constexpr int kMinBreak = 1, kMaxBreak = 15;

    QuickFocusScreen(platform::ProviderContainer &container, bool openedByRotation, QWidget *parent = nullptr);
    ~QuickFocusScreen() override;

    bool openedByRotation() const { return openedByRotation_; }

    // Whole minutes (not limited to two digits) ":" two-digit seconds: 125:00.
    static QString formatTime(qint64 seconds);

    // State, for tests and the gallery.
    QString titleText() const;
    int focusInterval() const { return focusInterval_; }
    int breakLength() const { return breakLength_; }
    qint64 elapsedSeconds() const { return elapsed_; }
    qint64 breakLeftSeconds() const { return breakLeft_; }
    bool isRunning() const { return running_; }
    bool isInBreak() const { return inBreak_; }
    bool isMounted() const { return mounted_; }
    bool isLandscape() const { return landscape_; }
    double ringValue() const;
    QString timeText() const;
    QTimer *tickTimer() const { return timer_; }
    QTimer *sandTimer() const { return sandTimer_; }

    // The one-second tick; the timer runs it, tests call it directly.
    void tick();
    // A tap on the ring (or START).
    void toggleTimer();
    void switchToBreak();
    void finishFocus();
    // The settings sheet's sliders.
    void setFocusInterval(int minutes);
    void setBreakLength(int minutes);
    void showSettings();
    void showSoundSheet();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void refresh() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void afterFirstFrame();
    void startTimer();
    void stopTimer();
    void proposeBreak();
    void showCompletionSheet();
    void arrange(bool landscape);
    // The insets, and above a message bar on screen (a break proposal waits there until it is
    // answered) room enough that "Finish Focus" stays clear of it.
    void applyMargins();
    void updateView();
    // What a second changes: the arc and the time.
    void showTime();
    // The hourglass's part of its half turn now (0 .. 1), 0 while it stands.
    double sandTurn() const;
    void routeClosed() override { left(); }
    // The screen left the stack (or is destroyed on it): stop everything, clear the flag.
    void left();
    QString language() const;

    bool openedByRotation_;
    int focusInterval_ = 25;
    int breakLength_ = 5;
    qint64 elapsed_ = 0;
    qint64 breakLeft_ = 0;
    bool running_ = false;
    bool inBreak_ = false;
    bool mounted_ = true;
    bool leftHandled_ = false;
    bool completing_ = false; // the completion sheet is open
    bool landscape_ = false;
    bool arranged_ = false;
    // Owns the break proposals on the message host: they go when it goes.
    std::unique_ptr<QObject> breakMessages_;

    QTimer *timer_ = nullptr;
    QTimer *sandTimer_ = nullptr;
    // Steps of the sand timer since the hourglass began to turn (-1: still). Counted, not read off
    // the wall clock, so the same ticks draw the same picture however long they took.
    qint64 sandSteps_ = -1;
    QWidget *body_ = nullptr;
    PageBar *bar_ = nullptr;
    QToolButton *soundButton_ = nullptr;
    QToolButton *settingsButton_ = nullptr;
    QLineEdit *titleField_ = nullptr;
    detail::TimerRing *ring_ = nullptr;
    detail::TimeText *timeText_ = nullptr;
    bool startShown_ = true; // the main button offers START
    QLabel *statusLabel_ = nullptr;
    QPushButton *mainButton_ = nullptr;
    QWidget *controls_ = nullptr;
    QPointer<detail::QuickFocusSettingsSheet> settingsSheet_;
};

namespace detail {

// The focus settings sheet: the focus interval (5..60 in steps of 5) and the break length
// (1..15); a changed whole value gives a selection click and reaches the timer at once.
class QuickFocusSettingsSheet : public platform::Screen {
    Q_OBJECT
public:
    QuickFocusSettingsSheet(platform::ProviderContainer &container, QuickFocusScreen *screen,
                            QWidget *parent = nullptr);
    QSlider *intervalSlider() const { return interval_; }
    QSlider *breakSlider() const { return break_; }
    QString intervalText() const;
    QString breakText() const;

protected:
    void refresh() override;

private:
    QPointer<QuickFocusScreen> screen_;
    QLabel *title_;
    QLabel *intervalLabel_;
    QSlider *interval_;
    QLabel *breakLabel_;
    QSlider *break_;
};

} // namespace detail

} // namespace vorlo
