/*
 * Shows one picture that can be zoomed and moved inside a page. The view is held in two values,
 * scale_ relative to the fitted size and offset_ from the page's centre; imageRect() derives the
 * drawn rectangle from them at each paint. Wheel and drag go through zoomBy() and panBy(), which
 * change these values, call clampOffset() and repaint. A resize clamps too, since the limits
 * depend on the page's size.
 */
#include "app/ui/screens/analysis/photo_viewer_page.h"
#include "app/data/providers/media_providers.h"

#include "platform/kit/safe_area.h"

#include "app/ui/screens/analysis/journal_media_box.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>

#include <cmath>

namespace vorlo {

PhotoViewerPage::PhotoViewerPage(platform::ProviderContainer &container, const QString &imagePath, bool mirrored,
                                 QWidget *parent)
    : Screen(container, QStringLiteral("Photo"), parent), mirrored_(mirrored)
{
    setObjectName(QStringLiteral("PhotoViewerPage"));
    // Read here and not on a worker, so hasImage() already gives its final answer when the
    // constructor returns.
    image_ = JournalMediaBox::loadPicture(imagePath, QSize(4096, 4096), read(documentsFolderProvider));
    // loadPicture() scales to cover its bound, so the longer side may exceed 4096. A picture that
    // arrives as 8192 x 4096 is brought down to 4096 x 2048.
    if (!image_.isNull() && (image_.width() > 4096 || image_.height() > 4096))
        image_ = image_.scaled(4096, 4096, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    back_ = new QPushButton(this);
    back_->setObjectName(QStringLiteral("back"));
    back_->setProperty("vorloRole", QStringLiteral("iconButton"));
    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setIcon(AppIcons::icon(AppIcon::ArrowBack, AppTheme::of(this).onMedia, 24));
    back_->setIconSize(QSize(24, 24));
    back_->setFixedSize(48, 48);
    back_->setCursor(Qt::PointingHandCursor);
    connect(back_, &QPushButton::clicked, this, [this] { closeRoute(); });
    refreshNow();
}

QFuture<std::any> PhotoViewerPage::show(platform::Navigator *nav, PhotoViewerPage *page)
{
    platform::DialogOptions o;
    o.name = QStringLiteral("PhotoViewerPage");
    o.fullScreen = true;
    // The page can ask for no background because its paintEvent fills the whole rectangle itself.
    o.transparentBackground = true;
    return nav->showDialog(page, o);
}

QRectF PhotoViewerPage::fittedRect() const
{
    if (image_.isNull())
        return {};
    // A 4000 x 3000 picture on a 1000 x 1000 page becomes 1000 x 750, placed at y = 125.
    const QSizeF s = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

QRectF PhotoViewerPage::imageRect() const
{
    const QRectF f = fittedRect();
    if (f.isEmpty())
        return {};
    const QPointF c = QRectF(rect()).center() + offset_;
    const QSizeF s = f.size() * scale_;
    return QRectF(c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height());
}

void PhotoViewerPage::clampOffset()
{
    // The picture may be moved until 20 of black shows beyond its edge, no further.
    const QSizeF s = fittedRect().size() * scale_;
    // With a 1000 px page and a picture drawn 2000 wide, the limit is 500 + 20 = 520 either way.
    // Drawn 500 wide the sum is negative, so the limit is 0 and the picture stays centred.
    const double limX = std::max(0.0, (s.width() - width()) / 2 + kBoundaryMargin);
    const double limY = std::max(0.0, (s.height() - height()) / 2 + kBoundaryMargin);
    offset_.setX(std::clamp(offset_.x(), -limX, limX));
    offset_.setY(std::clamp(offset_.y(), -limY, limY));
}

void PhotoViewerPage::zoomBy(double factor, QPointF anchor)
{
    const double next = std::clamp(scale_ * factor, kMinScale, kMaxScale);
    // At either end of the scale range nothing changes, so the offset must not shift either.
    if (next == scale_)
        return;
    // Keep the point under the anchor where it is.
    const QPointF c = QRectF(rect()).center() + offset_;
    // rel is the anchor's distance from the picture's centre at scale 1. On a 1000 px wide page at
    // scale 1 and offset 0, doubling at x = 700 gives rel 200 and offset 700 - 400 - 500 = -200:
    // the centre moves to 300 and the point stays at 300 + 400 = 700. The clamp afterwards may
    // still move it near an edge.
    const QPointF rel = (anchor - c) / scale_;
    scale_ = next;
    offset_ = anchor - rel * scale_ - QRectF(rect()).center();
    clampOffset();
    update();
}

void PhotoViewerPage::panBy(QPointF delta)
{
    offset_ += delta;
    clampOffset();
    update();
}

void PhotoViewerPage::wheelEvent(QWheelEvent *e)
{
    // One notch of a common wheel is 120, so two notches up multiply the scale by 1.15 twice,
    // about 1.32, and two down undo it. A purely sideways scroll gives 0 and does not zoom.
    const double steps = e->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomBy(std::pow(1.15, steps), e->position());
    e->accept();
}

void PhotoViewerPage::mousePressEvent(QMouseEvent *e) { lastDrag_ = e->position(); }

void PhotoViewerPage::mouseMoveEvent(QMouseEvent *e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    panBy(e->position() - lastDrag_);
    // Moves the reference point on, so the next event adds just its own step and not the whole
    // drag again.
    lastDrag_ = e->position();
}

void PhotoViewerPage::resizeEvent(QResizeEvent *)
{
    const QMargins safe = platform::safeAreaInsets(window() ? window()->size() : size());
    back_->move(8 + safe.left(), 8 + safe.top());
    clampOffset();
}

void PhotoViewerPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::of(this).media);
    if (image_.isNull()) {
        QColor c(AppTheme::of(this).onMedia);
        c.setAlphaF(0.5f);
        AppIcons::paint(p, AppIcon::ErrorOutline, QRectF(width() / 2.0 - 32, height() / 2.0 - 32, 64, 64), c);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = imageRect();
    if (mirrored_) {
        // Flips around the picture's own centre, not the page's, so a picture that was moved still
        // fills imageRect(); with the centre at 300, x = 100 lands on 500.
        p.translate(r.center().x(), 0);
        p.scale(-1, 1);
        p.translate(-r.center().x(), 0);
    }
    p.drawImage(r, image_);
}

} // namespace vorlo
