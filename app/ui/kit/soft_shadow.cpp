/*
 * Paints a soft shadow as six translucent rounded rectangles, largest first, whose overlap darkens
 * towards the middle.
 */
#include "app/ui/kit/soft_shadow.h"

#include <QPainter>

namespace vorlo {

void paintSoftShadow(QPainter &p, const QRectF &r, double radius, double blur, double dy, const QColor &color)
{
    const int layers = 6;
    for (int i = layers; i >= 1; --i) {
        // With a blur of 12 the layers grow by 12, 10 and so on down to 2, half on each side.
        const double grow = blur * i / layers;
        QColor c = color;
        c.setAlphaF(color.alphaF() / layers);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(r.adjusted(-grow / 2, -grow / 2 + dy, grow / 2, grow / 2 + dy), radius + grow / 2,
                          radius + grow / 2);
    }
}

} // namespace vorlo
