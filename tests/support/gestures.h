#pragma once
// Mouse gestures for widget tests, sent straight to a widget (no window manager needed):
// taps, drags in steps, presses held without releasing, wheel notches.

#include <QEvent>
#include <QPoint>
#include <QWidget>

namespace vorlo::testing {

// One mouse event at p (w's coordinates).
void sendMouse(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButtons buttons = Qt::LeftButton);
void press(QWidget *w, QPoint p);
void release(QWidget *w, QPoint p);
void tap(QWidget *w, QPoint p);
inline void tap(QWidget *w) { tap(w, w->rect().center()); }
// Press at from, move in steps to to (w's coordinates at the start; the pointer does not
// follow a widget that moves), release there unless keepPressed.
void drag(QWidget *w, QPoint from, QPoint to, int steps = 4, bool keepPressed = false);
// Wheel notches (positive: up / away from the user).
void wheel(QWidget *w, int notches, QPoint p = {-1, -1});

} // namespace vorlo::testing
