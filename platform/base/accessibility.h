#pragma once
// Accessible names and roles for every control, including the hand-painted ones. Qt's own
// controls get their role from Qt and their name from their text (or setAccessibleName);
// a widget that paints itself is a plain client to assistive technology until it is given a
// role here. Screen readers reach the tree through AT-SPI on Linux.
//
//   setAccessible(wheel, tr("Minutes"), QAccessible::Slider);

#include "platform/base/platform_export.h"

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace vorlo::platform {

// Names the widget and gives it a role. Call it before the widget is first shown (the
// accessibility interface is made once per widget).
VORLO_PLATFORM_EXPORT void setAccessible(QWidget *widget, const QString &name, QAccessible::Role role,
                                         const QString &description = {});

// What a hand-painted control does, for assistive technology: its actions, its state and its
// value. Each member is optional; one that is set is offered (an action named "Press" for
// press, "Toggle" with a checked state for checked, "Expand"/"Collapse" with an expanded
// state for expanded, a value interface for value, and the further named actions as given).
//
//   setAccessible(addButton, tr("Add"), QAccessible::Button);
//   setAccessibleBehaviour(addButton, {.press = [=] { open(); },
//                                      .actions = {{"Show menu", [=] { openMenu(); }}}});
struct AccessibleValue {
    std::function<double()> current;
    double minimum = 0;
    double maximum = 0;
    double step = 1;
    std::function<void(double)> set; // absent: the value is read-only
    // A range that changes (a wheel's items): overrides minimum and maximum when set.
    std::function<std::pair<double, double>()> range;

    double min() const { return range ? range().first : minimum; }
    double max() const { return range ? range().second : maximum; }
};

struct AccessibleBehaviour {
    std::function<void()> press;
    std::function<bool()> checked; // the control is checkable; "Toggle" calls toggle, or press
    std::function<void()> toggle;
    std::function<bool()> selected; // a page tab: the page it shows is the current one
    std::function<bool()> expanded; // the control is expandable; "Expand"/"Collapse" call setExpanded
    std::function<void(bool)> setExpanded;
    std::optional<AccessibleValue> value;
    QList<std::pair<QString, std::function<void()>>> actions;
    // Where the control is drawn, in its own coordinates, when that is less than its whole
    // box (a control that paints its shadow around itself): assistive technology shows it there.
    std::function<QRect()> box;
    // Press and Toggle start and end a press held down (hold to talk), which a tap does not do.
    bool standsForHold = false;
};

// Set on a widget whose actions stand for a held press (AccessibleBehaviour::standsForHold).
inline constexpr char kActionHoldsProperty[] = "vorloActionHolds";

// Gives a named control (setAccessible first; without it the control becomes a button) its
// behaviour; calling it again replaces the behaviour. Kept until the widget is destroyed.
// A control with a press (or toggle) that takes no focus becomes a Tab stop whose Space,
// Enter and Return do what Press does: a keyboard user reaches what a pointer operates. A
// control that takes the focus itself handles its own keys.
// A control with a value to set (and no focus of its own) becomes a Tab stop the same way:
// Right/Up and Left/Down do what Increase and Decrease do, Page Up/Down ten steps, Home and
// End go to the ends.
VORLO_PLATFORM_EXPORT void setAccessibleBehaviour(QWidget *widget, AccessibleBehaviour behaviour);

// Set (true) on a control that draws the mark of the keyboard's place itself: the app's ring
// for every Tab stop leaves it alone.
inline constexpr char kMarksOwnFocusProperty[] = "vorloMarksOwnFocus";

// The names of the actions assistive technology is offered for widget, and running one by name
// (false when there is none of that name); what a screen reader, and the tests, use.
VORLO_PLATFORM_EXPORT QStringList accessibleActions(QWidget *widget);
VORLO_PLATFORM_EXPORT bool doAccessibleAction(QWidget *widget, const QString &name);

// Controls under root, visible or not, that assistive technology could not use: a control
// role without a name, or a focusable widget without any role of its own.
VORLO_PLATFORM_EXPORT QList<QWidget *> unnamedControls(QWidget *root);

// Every control under root that assistive technology reaches (a control role, or a focusable
// widget without a role), visible or not; the parts of a control are not counted apart.
VORLO_PLATFORM_EXPORT QList<QWidget *> accessibleControls(QWidget *root);

// The accessible name of every control under root, depth first.
VORLO_PLATFORM_EXPORT QStringList accessibleControlNames(QWidget *root);

} // namespace vorlo::platform
