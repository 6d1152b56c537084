#pragma once
// The gallery's own measurements of a scene (see gallery_checks.cpp); each fault is one line
// naming the widget and what is wrong.

#include <QRect>
#include <QStringList>
#include <QWidget>

namespace vorlo::gallery {

QStringList checkScene(QWidget *window);

// What assistive technology needs to operate every control of the scene a pointer can: an
// action (press, toggle, a named one), the checked state of what can be checked, the value
// of a wheel or slider. These faults always fail the gallery.
QStringList checkOperable(QWidget *window);

// The rectangle of w that its ancestors (and the window, when clipByWindow) leave visible,
// in the window's coordinates.
QRect visibleRect(const QWidget *w, const QWidget *window, bool clipByWindow = true);

} // namespace vorlo::gallery
