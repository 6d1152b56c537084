#pragma once
// PhotoViewerPage: a record's photo on a black full-screen page, fitted whole, in a
// pan-and-zoom area (scales 0.5 to 4.0, Ctrl + wheel or the wheel zooms, a drag pans, the
// picture may move 20 beyond the edges), with a white back control in a transparent top bar.
// A mirrored record's photo is shown flipped left to right. A photo that cannot be read shows
// an error mark in the middle. Shown as a full-screen dialog, so Esc closes it.

#include "platform/kit/screen.h"

#include <QImage>
#include <QPointF>

class QPushButton;

namespace vorlo {

class PhotoViewerPage : public platform::Screen {
    Q_OBJECT
public:
    static constexpr double kMinScale = 0.5;
    static constexpr double kMaxScale = 4.0;
    static constexpr double kBoundaryMargin = 20;

    PhotoViewerPage(platform::ProviderContainer &container, const QString &imagePath, bool mirrored,
                    QWidget *parent = nullptr);

    static QFuture<std::any> show(platform::Navigator *nav, PhotoViewerPage *page);

    bool hasImage() const { return !image_.isNull(); }
    bool isMirrored() const { return mirrored_; }
    double scale() const { return scale_; }
    QPointF offset() const { return offset_; }
    // Where the picture is drawn now.
    QRectF imageRect() const;
    QPushButton *backButton() const { return back_; }
    void zoomBy(double factor, QPointF anchor);
    void panBy(QPointF delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF fittedRect() const;
    void clampOffset();

    QImage image_;
    bool mirrored_;
    double scale_ = 1.0;
    QPointF offset_;
    QPointF lastDrag_;
    QPushButton *back_;
};

} // namespace vorlo
