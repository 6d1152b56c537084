#pragma once
// A paint device that draws nothing and keeps what each paint asked of it, in order: what
// (a path, an ellipse, a pixmap, a text...), where in the device's coordinates before any
// clipping, under which transform, and with which pen and opacity. Render a widget into it to
// see what its paint event costs or which texts it draws.

#include <QColor>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>

namespace vorlo::testing {

class RecordingPaintDevice : public QPaintDevice {
public:
    enum class Kind { Path, Polygon, Ellipse, Rect, Pixmap, Image, Text };
    struct Draw {
        Kind kind;
        QRectF bounds;        // what it covers, the transform applied
        QTransform transform; // the painter's
        QColor pen;
        qreal opacity = 1;
        QString text;       // a text's
        QPointF at;         // where a text's baseline starts, the transform applied
        qint64 picture{};   // a pixmap's or image's cache key
        QSizeF pictureSize; // its size in pixels
    };

    explicit RecordingPaintDevice(QSize size) : size_(size) {}
    const QList<Draw> &draws() const { return engine_.draws; }
    QList<Draw> drawsOf(Kind kind) const;
    static const char *name(Kind kind);
    QPaintEngine *paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        QList<Draw> draws;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState &state) override;
        void drawPath(const QPainterPath &path) override;
        void drawPolygon(const QPointF *points, int n, PolygonDrawMode) override;
        void drawEllipse(const QRectF &r) override;
        void drawRects(const QRectF *rects, int n) override;
        void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &) override;
        void drawImage(const QRectF &r, const QImage &image, const QRectF &, Qt::ImageConversionFlags) override;
        void drawTextItem(const QPointF &at, const QTextItem &item) override;

    private:
        Draw &add(Kind kind, const QRectF &r);
        QTransform transform_;
        QColor pen_;
        qreal opacity_ = 1;
    };
    QSize size_;
    mutable Engine engine_;
};

} // namespace vorlo::testing
