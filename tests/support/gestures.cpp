/*
 * Turns gestures into Qt mouse and wheel events and delivers them synchronously to one widget, so
 * its handlers have run by the time a call returns. Mouse gestures are carried in global
 * positions, from which each event's local position is worked out.
 */
#include "support/gestures.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>

namespace vorlo::testing {

namespace {
QPointF globalFromStart(QWidget *w, QPoint p) { return w->mapToGlobal(QPointF(p)); }

void sendAt(QWidget *w, QEvent::Type type, QPointF global, Qt::MouseButtons buttons)
{
    // The local position is taken at the moment of sending: if the widget has moved 10 px right
    // since the last event, the same global point is 10 px further left in it.
    QMouseEvent e(type, w->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

void sendMouse(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButtons buttons)
{
    sendAt(w, type, globalFromStart(w, p), buttons);
}

void press(QWidget *w, QPoint p) { sendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton); }
void release(QWidget *w, QPoint p) { sendMouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton); }

void tap(QWidget *w, QPoint p)
{
    press(w, p);
    release(w, p);
}

void drag(QWidget *w, QPoint from, QPoint to, int steps, bool keepPressed)
{
    // Both ends are fixed before the press, since a handler may move the widget during the drag.
    const QPointF a = globalFromStart(w, from);
    const QPointF b = globalFromStart(w, to);
    sendAt(w, QEvent::MouseButtonPress, a, Qt::LeftButton);
    // With 4 steps from x = 0 to x = 100 the moves fall at 25, 50, 75 and 100, so the last one is
    // at the release point.
    for (int i = 1; i <= steps; ++i)
        sendAt(w, QEvent::MouseMove, a + (b - a) * (double(i) / steps), Qt::LeftButton);
    if (!keepPressed)
        sendAt(w, QEvent::MouseButtonRelease, b, Qt::NoButton);
}

void wheel(QWidget *w, int notches, QPoint p)
{
    // The default argument (-1, -1) stands for the centre.
    if (p == QPoint(-1, -1))
        p = w->rect().center();
    // Qt counts 120 angle units to a notch, so 2 notches give 240 and -1 gives -120.
    QWheelEvent e(QPointF(p), w->mapToGlobal(QPointF(p)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace vorlo::testing
