#pragma once
// The camera screen's own views: the spinner, the live preview with its focus square, the
// shutter, the veil while a video is saved and the review of a capture.

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

namespace vorlo {

class CameraScreen;

namespace detail {

// Black, with a white spinner.
class CameraSpinner : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override;
};

// The live picture (covering the page) and the focus square.
class CameraPreview : public QWidget {
public:
    explicit CameraPreview(CameraScreen *screen);
    void setFrame(const QImage &frame);
    const QImage &frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    CameraScreen *screen_;
    QImage frame_;
    QPointF pressAt_;
};

// The shutter: 80 across at rest, grown by the animation while recording, with the ring of
// recorded seconds.
class CameraShutter : public QWidget {
public:
    explicit CameraShutter(CameraScreen *screen);
    void setScale(double s);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    CameraScreen *screen_;
    double scale_ = 1.0;
};

// The dark veil while a stopped video is finished.
class CameraVeil : public QWidget {
public:
    static inline const QString kSavingText = QStringLiteral("Saving Video...");
    explicit CameraVeil(QWidget *parent = nullptr) : QWidget(parent) { setAccessibleName(kSavingText); }

protected:
    void paintEvent(QPaintEvent *) override;
};

// The capture for review, fitted whole into the page.
class CameraReview : public QWidget {
public:
    using QWidget::QWidget;
    void set(const std::optional<QString> &picture, bool mirrored);
    const QImage &image() const { return image_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::optional<QString> path_;
    QImage image_;
    bool mirrored_ = false;
};

} // namespace detail

} // namespace vorlo
