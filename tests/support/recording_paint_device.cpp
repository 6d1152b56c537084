/*
 * Turns paint-engine calls into Draw records instead of pixels. QPainter reports state changes
 * through updateState, which keeps the transform, pen colour and opacity; the draw overrides then
 * call add, which stamps a record with that kept state. Pixmap, image and text calls fill in
 * further fields on the record add hands back. Records pile up over the device's life, so two
 * paints into one device give one longer list.
 */
#include "support/recording_paint_device.h"

#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <limits>

namespace vorlo::testing {

QList<RecordingPaintDevice::Draw> RecordingPaintDevice::drawsOf(Kind kind) const
{
    QList<Draw> out;
    for (const Draw &d : draws())
        if (d.kind == kind)
            out.append(d);
    return out;
}

const char *RecordingPaintDevice::name(Kind kind)
{
    switch (kind) {
    case Kind::Path:
        return "path";
    case Kind::Polygon:
        return "polygon";
    case Kind::Ellipse:
        return "ellipse";
    case Kind::Rect:
        return "rect";
    case Kind::Pixmap:
        return "pixmap";
    case Kind::Image:
        return "image";
    case Kind::Text:
        return "text";
    }
    return "?";
}

int RecordingPaintDevice::metric(PaintDeviceMetric m) const
{
    switch (m) {
    case PdmWidth:
        return size_.width();
    case PdmHeight:
        return size_.height();
    case PdmWidthMM:
        // In whole numbers, 25.4 mm per inch over the 96 dpi reported below: 390 pixels give 390 *
        // 254 / 960 = 103 mm.
        return size_.width() * 254 / 960;
    case PdmHeightMM:
        return size_.height() * 254 / 960;
    case PdmNumColors:
        return std::numeric_limits<int>::max();
    case PdmDepth:
        return 32;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        // Qt passes a fractional ratio as an int multiplied by this scale, so the bare scale
        // stands for a ratio of 1.
        return int(devicePixelRatioFScale());
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    }
    return 0;
}

void RecordingPaintDevice::Engine::updateState(const QPaintEngineState &state)
{
    // Only flagged parts are taken over; the others keep their value from an earlier call.
    if (state.state() & DirtyTransform)
        transform_ = state.transform();
    if (state.state() & DirtyPen)
        pen_ = state.pen().color();
    if (state.state() & DirtyOpacity)
        opacity_ = state.opacity();
}

RecordingPaintDevice::Draw &RecordingPaintDevice::Engine::add(Kind kind, const QRectF &r)
{
    // mapRect gives the upright box around the result, so a 10 by 10 square turned by 45 degrees
    // is recorded about 14.1 wide.
    draws.append(
        {.kind = kind, .bounds = transform_.mapRect(r), .transform = transform_, .pen = pen_, .opacity = opacity_});
    // The reference points into the list and holds only until the next append, so callers fill it
    // in at once.
    return draws.last();
}

void RecordingPaintDevice::Engine::drawPath(const QPainterPath &path) { add(Kind::Path, path.boundingRect()); }

void RecordingPaintDevice::Engine::drawPolygon(const QPointF *points, int n, PolygonDrawMode)
{
    add(Kind::Polygon, QPolygonF(QList<QPointF>(points, points + n)).boundingRect());
}

void RecordingPaintDevice::Engine::drawEllipse(const QRectF &r) { add(Kind::Ellipse, r); }

void RecordingPaintDevice::Engine::drawRects(const QRectF *rects, int n)
{
    for (int i = 0; i < n; ++i)
        add(Kind::Rect, rects[i]);
}

void RecordingPaintDevice::Engine::drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &)
{
    Draw &d = add(Kind::Pixmap, r);
    d.picture = pm.cacheKey();
    d.pictureSize = pm.size();
}

void RecordingPaintDevice::Engine::drawImage(const QRectF &r, const QImage &image, const QRectF &,
                                             Qt::ImageConversionFlags)
{
    Draw &d = add(Kind::Image, r);
    d.picture = image.cacheKey();
    d.pictureSize = image.size();
}

void RecordingPaintDevice::Engine::drawTextItem(const QPointF &at, const QTextItem &item)
{
    // The extent of a text is not measured, so its bounds carry no usable size; go by the position
    // in at.
    Draw &d = add(Kind::Text, QRectF(at, QSizeF()));
    d.text = item.text();
    d.at = transform_.map(at);
}

} // namespace vorlo::testing
