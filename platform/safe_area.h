#pragma once
// The phone's safe-area insets in a window of a size: the status bar and the home indicator in
// portrait (47 top, 34 bottom), the sensor housing and the home indicator in landscape (47 on
// each side, 21 bottom). Content stays inside them; backgrounds run to the edges.

#include <QMargins>
#include <QSize>

namespace vorlo::platform {

inline QMargins safeAreaInsets(const QSize &window)
{
    if (window.width() > window.height())
        return QMargins(47, 0, 47, 21);
    return QMargins(0, 47, 0, 34);
}

} // namespace vorlo::platform
