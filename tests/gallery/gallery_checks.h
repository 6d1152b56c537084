#pragma once
// The gallery's own measurements of a scene (see gallery_checks.cpp); each fault is one line
// naming the widget and what is wrong.

#include <QRect>
#include <QStringList>
#include <QWidget>

namespace vorlo::gallery {

QStringList checkScene(QWidget *window);

// The part of w that is not cut away by its ancestors (and by the window when clipByWindow),
// in the window's coordinates.
QRect visibleRect(const QWidget *w, const QWidget *window, bool clipByWindow = true);

} // namespace vorlo::gallery
