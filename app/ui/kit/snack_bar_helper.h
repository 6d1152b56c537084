#pragma once
// Top toasts: one short message at a time at the top of the screen, shown from anywhere
// without a screen of its own. The toast lives in the root navigator's overlay, so it stands
// above pages, dialogs and sheets (the island imitation stays above it).
//
//   operation     background              icon                   shown for
//   showSuccess   green #4CAF50           check mark in a circle 2 s
//   showError     red #F44336             error sign             4 s
//   showWarning   orange #FF9800          warning sign           3 s
//   showInfo      black at 87 %           info sign              3 s
//   showGlobal    given, or black at 87 % by colour              given
//
// The icon follows the colour, whoever asks: green gives the check mark, red the error sign,
// orange the warning sign, anything else the info sign. A new toast takes the place of the one
// on screen at once (no exit animation); before the root navigator exists a request is
// dropped silently.
//
// A toast slides down from one toast height above its place while fading in (300 ms, ease
// out), stays, and 300 ms before its time is up slides back up while fading out; a tap runs
// that exit at once. With navigator animations switched off (Navigator::setAnimationsEnabled)
// both happen immediately.

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace vorlo {

namespace platform {
class OverlayLayer;
}

namespace detail {

// The toast view. It positions itself in its parent (the overlay area): at the top edge inside
// the safe area, full width with 16 px margins left and right and 8 px above and below.
class TopToast : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 300;
    static constexpr int kHorizontalMargin = 16;
    static constexpr int kVerticalMargin = 8;

    enum class Icon { CheckCircle, Error, Warning, Info };

    TopToast(QString message, QColor backgroundColor, std::chrono::milliseconds duration,
             std::function<void()> onDismiss, QWidget *parent = nullptr);
    ~TopToast() override;

    static Icon iconFor(const QColor &backgroundColor);
    // The phone's insets that the window stands for: the status bar and island band at the top
    // in portrait, the sides in landscape (a window wider than tall).
    static QMargins safeArea(const QSize &area);
    // The icon drawn white on a transparent square of the given edge (also for tests).
    static QImage renderIcon(Icon icon, int size, qreal devicePixelRatio = 1.0);

    const QString &message() const { return message_; }
    const QColor &backgroundColor() const { return background_; }
    std::chrono::milliseconds duration() const { return duration_; }
    Icon icon() const { return icon_; }

    // 0: one height above its place and transparent; 1: in place and opaque.
    double progress() const { return progress_; }
    bool isExiting() const { return exiting_; }
    // The entry and exit animation (300 ms) and the timer that starts the exit.
    QVariantAnimation *controller() const { return controller_; }
    QTimer *holdTimer() const { return holdTimer_; }
    // The box that holds icon and text, in the toast's coordinates.
    QRect boxRect() const;
    // The place the toast slides to, in its parent's coordinates.
    QRect targetGeometry() const;

    // Runs the exit animation (at once), then the dismiss callback; a second call does nothing.
    void dismiss();
    // Jumps the running animation to its end (tests and screenshots).
    void finishAnimation();
    // Stops the toast for good without calling back: it has been replaced.
    void cancel();
    // Lays the toast out in its parent again (the area was resized).
    void place();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void onHoldElapsed();
    void onAnimationFinished();
    int boxHeightFor(int width) const;
    QFont textFont() const;

    QString message_;
    QColor background_;
    std::chrono::milliseconds duration_;
    std::function<void()> onDismiss_;
    Icon icon_;
    // One controller drives both the slide (offset (0,-1) to (0,0)) and the fade (0 to 1).
    QVariantAnimation *controller_;
    QTimer *holdTimer_;
    double progress_ = 0.0;
    bool exiting_ = false;
    bool cancelled_ = false;
    bool pressed_ = false;
};

} // namespace detail

class SnackBarHelper {
public:
    static void showSuccess(const QString &message);
    static void showError(const QString &message);
    static void showWarning(const QString &message);
    static void showInfo(const QString &message);
    static void showGlobal(const QString &message, std::optional<QColor> color = std::nullopt,
                           std::chrono::milliseconds duration = std::chrono::seconds(3));

    static QColor successColor() { return QColor(0x4C, 0xAF, 0x50); }
    static QColor errorColor() { return QColor(0xF4, 0x43, 0x36); }
    static QColor warningColor() { return QColor(0xFF, 0x98, 0x00); }
    static QColor infoColor() { return QColor(0, 0, 0, 221); }

    // The toast on screen, or null.
    static detail::TopToast *currentToast();

private:
    static void dismissCurrent(const detail::TopToast *toast);
};

} // namespace vorlo
