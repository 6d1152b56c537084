#pragma once
// Tells a tap from a long press on a widget: a left press held for 500 ms without moving
// more than a few pixels is a long press (the desktop's stand-in for the phone's gesture).
// The release that ends a long press is swallowed, so buttons under it do not click.
//
// Installed as an event filter on the target; presses on the target's children count too
// (they reach the target when the child leaves them unhandled). cancel() drops a press in
// progress: a slidable row calls it when the press turns into a drag.

#include <QKeyEvent>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace vorlo::platform {

// The context-menu key (Menu, or Shift+F10): the keyboard's long press.
inline bool isLongPressKey(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Menu || (event.key() == Qt::Key_F10 && event.modifiers() == Qt::ShiftModifier);
}

// Runs `longPress` for the keyboard's long press, once a press (not on its repeats); whether the
// key was it, and so taken.
inline bool takeLongPressKey(QKeyEvent &event, const std::function<void()> &longPress)
{
    if (!longPress || !isLongPressKey(event))
        return false;
    event.accept();
    if (!event.isAutoRepeat())
        longPress();
    return true;
}

class LongPressDetector : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 500;
    static constexpr int kSlopPx = 10;

    explicit LongPressDetector(QWidget *target, int delayMs = kDelayMs);

    void setEnabled(bool enabled);
    void setDelayMs(int ms) { timer_.setInterval(ms); }
    bool isEnabled() const { return enabled_; }
    // Whether a press is held and the long press has not fired yet.
    bool isPending() const { return timer_.isActive(); }
    // Whether a long press fired and its release has not come yet.
    bool isActive() const { return active_; }
    void cancel();
    QWidget *target() const { return target_; }

signals:
    void tapped();
    void longPressStarted(QPoint pos); // in the target's coordinates
    void longPressEnded(QPoint pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> target_;
    QTimer timer_;
    bool enabled_ = true;
    bool pressed_ = false;
    bool active_ = false;
    QPoint pressGlobal_;
};

} // namespace vorlo::platform
