#pragma once
// Accessible names and roles for every control, including the hand-painted ones. Qt's own
// controls get their role from Qt and their name from their text (or setAccessibleName);
// a widget that paints itself is a plain client to assistive technology until it is given a
// role here. Screen readers reach the tree through AT-SPI on Linux.
//
//   setAccessible(wheel, tr("Minutes"), QAccessible::Slider);

#include <QAccessible>
#include <QList>
#include <QString>
#include <QWidget>

namespace vorlo::platform {

// Names the widget and gives it a role. Call it before the widget is first shown (the
// accessibility interface is made once per widget).
void setAccessible(QWidget *widget, const QString &name, QAccessible::Role role, const QString &description = {});

// Controls under root, visible or not, that assistive technology could not use: a control
// role without a name, or a focusable widget without any role of its own.
QList<QWidget *> unnamedControls(QWidget *root);

// The accessible name of every control under root, depth first.
QStringList accessibleControlNames(QWidget *root);

} // namespace vorlo::platform
