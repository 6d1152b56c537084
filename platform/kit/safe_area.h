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

// How far its window's insets reach over that widget where it stands now (none for a widget
// away from the edges, such as a page beside the tab rail or above the tab bar).
QMargins safeAreaOverlap(const QWidget *widget);

// The page scaffold's one rule: widget's layout keeps margins (plus the insets of its window on
// the given edges) as the window changes size or turns. Backgrounds stay at the edges.
void keepInsideSafeArea(QWidget *widget, QMargins margins,
                        Qt::Edges edges = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

} // namespace vorlo::platform
