/*
 * Paints the camera screen's views and turns a left click on the preview into a focus request. The
 * preview and the shutter read focus and recording state from CameraScreen at paint time, so the
 * screen has to call update() on them after changing it; frames and the shutter's scale are pushed
 * in through setters. The review loads its own picture from disk and keeps it until the path
 * changes.
 */
#include "app/ui/screens/task/camera_parts.h"

#include "app/ui/screens/task/camera_screen.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace vorlo::detail {

namespace {

void paintSpinner(QPainter &p, QPointF centre, double r)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppTheme::lightTheme().onMedia, 3, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree: the arc starts at twelve o'clock and the negative span
    // runs 270 degrees clockwise, which leaves the top left quarter open.
    p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 90 * 16, -270 * 16);
}

} // namespace

void CameraSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::of(this).media);
    paintSpinner(p, QRectF(rect()).center(), 16);
}

CameraPreview::CameraPreview(CameraScreen *screen) : QWidget(screen), screen_(screen) { setCursor(Qt::CrossCursor); }

void CameraPreview::setFrame(const QImage &frame)
{
    // A null frame is dropped, so the last good picture stays on screen.
    if (!frame.isNull()) {
        frame_ = frame;
        update();
    }
}

void CameraPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const ThemeData &t = AppTheme::of(this);
    p.fillRect(rect(), t.media);
    if (!frame_.isNull()) {
        // The frame covers the widget and the overflow is cropped evenly: 1600x1200 in a 400x800
        // widget scales to 1066x800 and is drawn from x = -333.
        const QSize scaled = frame_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), frame_);
    }
    if (screen_->showFocusBox() && screen_->focusPoint()) {
        const QPointF c = *screen_->focusPoint();
        p.setPen(QPen(t.focusBox, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(c.x() - 30, c.y() - 30, 60, 60));
    }
}

void CameraPreview::mousePressEvent(QMouseEvent *e) { pressAt_ = e->position(); }

void CameraPreview::mouseReleaseEvent(QMouseEvent *e)
{
    // A drag is not a tap: a move of 5 across and 4 down (9) still focuses, 6 and 4 (10) does not.
    if (e->button() == Qt::LeftButton && (e->position() - pressAt_).manhattanLength() < 10)
        screen_->onTapToFocus(e->position());
}

CameraShutter::CameraShutter(CameraScreen *screen) : QWidget(screen), screen_(screen)
{
    // Leaves room for the grown disc: 80 at scale 1.5 is 120 across.
    setFixedSize(124, 124);
    setCursor(Qt::PointingHandCursor);
}

void CameraShutter::setScale(double s)
{
    scale_ = s;
    update();
}

void CameraShutter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool recording = screen_->isRecording();
    const QPointF c = QRectF(rect()).center();
    const double outer = 80 * scale_ / 2;
    const ThemeData &t = AppTheme::of(this);
    QColor ring = recording ? t.success : AppTheme::fade255(t.onMedia, 90);
    if (recording)
        ring.setAlphaF(0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(c, outer, outer);
    const double inner = recording ? 15 : 30;
    p.setBrush(recording ? t.danger : t.onMedia);
    p.drawEllipse(c, inner, inner);
    if (recording) {
        p.setPen(QPen(t.success, 4, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // The cast keeps the fraction. At a quarter of the limit the span is -1440, a quarter turn
        // clockwise from the top; the inset of 2 is half the pen, so the stroke stays inside the
        // disc.
        const double share = double(screen_->recordingSeconds()) / CameraScreen::kMaxRecordingSeconds;
        p.drawArc(QRectF(c.x() - outer + 2, c.y() - outer + 2, 2 * outer - 4, 2 * outer - 4), 90 * 16,
                  -int(std::lround(360 * 16 * share)));
    }
}

void CameraVeil::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const ThemeData &t = AppTheme::of(this);
    p.fillRect(rect(), AppTheme::fade255(t.shade, 160));
    const QPointF c = QRectF(rect()).center();
    paintSpinner(p, c - QPointF(0, 16), 16);
    p.setPen(t.onMedia);
    p.setFont(AppTheme::font(15));
    p.drawText(QRectF(0, c.y() + 12, width(), 24), Qt::AlignCenter, kSavingText);
}

void CameraReview::set(const std::optional<QString> &picture, bool mirrored)
{
    // The screen calls this on each refresh, so the file is decoded only when the path differs.
    // New content under the same path is not picked up.
    if (picture != path_) {
        path_ = picture;
        QImageReader reader(picture.value_or(QString()));
        reader.setAutoTransform(true);
        image_ = picture ? reader.read() : QImage();
    }
    mirrored_ = mirrored;
    update();
}

void CameraReview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ThemeData &t = AppTheme::of(this);
    p.fillRect(rect(), t.media);
    // Reached for a video without a thumbnail and for a picture that could not be read.
    if (image_.isNull()) {
        const QPointF c = QRectF(rect()).center();
        AppIcons::paint(p, AppIcon::Videocam, QRectF(c.x() - 48, c.y() - 48, 96, 96), AppTheme::fade255(t.onMedia, 70));
        return;
    }
    // The flip is applied to a copy; image() keeps returning the picture as it was read.
    const QImage shown = mirrored_ ? image_.mirrored(true, false) : image_;
    const QSize scaled = shown.size().scaled(size(), Qt::KeepAspectRatio);
    p.drawImage(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), shown);
}

} // namespace vorlo::detail
