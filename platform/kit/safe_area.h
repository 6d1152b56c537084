#pragma once
// The phone's safe-area insets in a window of a size: the status bar and the home indicator in
// portrait (47 top, 34 bottom), the sensor housing and the home indicator in landscape (47 on
// each side, 21 bottom). Content stays inside them; backgrounds run to the edges.

#include <QMargins>
#include <QSize>

class QWidget;

namespace vorlo::platform {

inline QMargins safeAreaInsets(const QSize &window)
{
    if (window.width() > window.height())
        return QMargins(47, 0, 47, 21);
    return QMargins(0, 47, 0, 34);
}

// A shell that lays its pages away from some of the window's edges (the tab shell beside its
// rail, above its bar) gives the widget holding them the insets that still touch them: a page
// inside keeps to those, not to the window's (the rail already stands clear of its side).
void giveSafeArea(QWidget *holder, QMargins insets);

// The insets that touch widget: those given to it or to the nearest holder around it, else its
// window's.
QMargins safeAreaAt(const QWidget *widget);

// How far its window's insets reach over that widget where it stands now (none for a widget
// away from the edges, such as a page beside the tab rail or above the tab bar).
QMargins safeAreaOverlap(const QWidget *widget);

// The page scaffold's one rule: widget's layout keeps margins (plus, on the given edges, the
// insets that touch it: safeAreaAt) as the window changes size or turns, or its shell gives
// it other insets. Backgrounds stay at the edges.
void keepInsideSafeArea(QWidget *widget, QMargins margins,
                        Qt::Edges edges = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

} // namespace vorlo::platform
