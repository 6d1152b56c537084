#pragma once
// The soft shadow the raised cards and toasts paint under themselves.

#include <QColor>
#include <QRectF>

class QPainter;

namespace vorlo {

// A soft shadow under the rounded rectangle r (corner radius), spread by blur and moved down by
// dy, in color: a few widening translucent outlines, the widest first.
void paintSoftShadow(QPainter &p, const QRectF &r, double radius, double blur, double dy, const QColor &color);

} // namespace vorlo
