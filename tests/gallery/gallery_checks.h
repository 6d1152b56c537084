#pragma once
// The gallery's own measurements of a scene (see gallery_checks.cpp); each fault is one line
// naming the widget and what is wrong.

#include <QRect>
#include <QStringList>
#include <QWidget>

#include <utility>

namespace vorlo::gallery {

QStringList checkScene(QWidget *window);

// What assistive technology needs to operate every control of the scene a pointer can: an
// action (press, toggle, a named one), the checked state of what can be checked, the value
// of a wheel or slider. These faults always fail the gallery.
QStringList checkOperable(QWidget *window);

// Every shown control that offers assistive technology an action (what a tap does) is a stop
// of the window's Tab order: a keyboard user reaches what a pointer operates. These faults
// always fail the gallery.
QStringList checkTabReach(QWidget *window);

struct View;

// Every checkable control of the view that assistive technology can toggle, each in a scene of
// its own built twice: once tapped, once toggled through the accessibility interface. A Toggle
// that does not leave the scene (what shows, what is checked, what is stored) as the tap
// leaves it, or that leaves an option group with more or fewer than one checked option, is a
// fault. Light, English, phone-sized: what a control does does not depend on the looks.
// The controls to try, found in the view's light English phone-sized scene: their place among
// the window's widgets and what they are.
using ToggleControls = QList<std::pair<int, QString>>;
ToggleControls toggleControls(QWidget *window);
QStringList checkToggles(const View &view, const ToggleControls &controls);

// The rectangle of w that its ancestors (and the window, when clipByWindow) leave visible,
// in the window's coordinates.
QRect visibleRect(const QWidget *w, const QWidget *window, bool clipByWindow = true);

} // namespace vorlo::gallery
