/*
 * Tells a tap from a long press by filtering the target's mouse events. A left press starts the
 * timer; if it runs out the long press begins, and the release then emits longPressEnded, or
 * tapped when it came sooner. Moving too far before that, hiding or losing the grab drops the
 * press.
 */
#include "platform/kit/long_press.h"

#include <QEvent>
#include <QMouseEvent>

namespace vorlo::platform {

LongPressDetector::LongPressDetector(QWidget *target, int delayMs) : QObject(target), target_(target)
{
    timer_.setSingleShot(true);
    timer_.setInterval(delayMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!target_ || !pressed_)
            return;
        active_ = true;
        emit longPressStarted(target_->mapFromGlobal(pressGlobal_));
    });
    target->installEventFilter(this);
}

void LongPressDetector::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
        cancel();
}

void LongPressDetector::cancel()
{
    // Emits nothing: a long press cut short here gets no longPressEnded.
    timer_.stop();
    pressed_ = false;
    active_ = false;
}

bool LongPressDetector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != target_ || !enabled_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        pressed_ = true;
        active_ = false;
        pressGlobal_ = e->globalPosition().toPoint();
        timer_.start();
        return false;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // The distance is |dx| + |dy|, so 3 across and 4 down count as 7. Once the long press is
        // active, movement no longer cancels it.
        if (pressed_ && !active_ && (e->globalPosition().toPoint() - pressGlobal_).manhattanLength() > kSlopPx)
            cancel();
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton || !pressed_)
            return false;
        // Saved first because cancel() clears it.
        const bool wasActive = active_;
        cancel();
        if (wasActive) {
            emit longPressEnded(target_->mapFromGlobal(e->globalPosition().toPoint()));
            // Swallows the release so the target does not also handle it as a click.
            return true;
        }
        emit tapped();
        return false;
    }
    case QEvent::Hide:
    case QEvent::UngrabMouse:
        cancel();
        return false;
    default:
        return false;
    }
}

} // namespace vorlo::platform
