/*
 * Draws one achievement as a square widget, from either a character or a fetched picture. The
 * constructor settles which by the icon text and, for a picture, asks the shared cache for it; the
 * cache's finished signal triggers a repaint. On a repaint the widget asks the cache for the
 * current state, so no loading state is kept here and the drawing follows the cache. The badge is
 * painted into an image first, because the grey of a locked badge is worked out pixel by pixel on
 * the finished result.
 */
#include "app/ui/kit/achievement_badge.h"

#include "app/ui/kit/network_image.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorlo {

namespace {

// Clamps before scaling, since the alpha sum of the white filter can fall below 0 or rise above 1.
// Rounds to nearest: 0.5 gives 127.5 and so 128.
int toByte(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

template <class F>
QImage mapPixels(const QImage &image, F f)
{
    // The colour formulas need plain channel values; in premultiplied form a half transparent
    // white would read as mid grey. The source image stays untouched, and a null image passes
    // through as null because the loop finds no rows.
    QImage out = image.convertToFormat(QImage::Format_ARGB32); // not premultiplied
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = f(line[x]);
    }
    return out;
}

} // namespace

QRgb WhiteBackgroundRemover::apply(QRgb px)
{
    const double r = qRed(px) / 255.0, g = qGreen(px) / 255.0, b = qBlue(px) / 255.0, a = qAlpha(px) / 255.0;
    // For an opaque pixel of grey 230 the alpha becomes 765 - 690 = 75, so near-white edges fade
    // out gradually instead of ending in a hard rim.
    return qRgba(qRed(px), qGreen(px), qBlue(px), toByte(3 * a - r - g - b));
}

QImage WhiteBackgroundRemover::apply(const QImage &image)
{
    return mapPixels(image, [](QRgb px) { return apply(px); });
}

QRgb AchievementBadge::greyscale(QRgb px)
{
    const double l = 0.2126 * qRed(px) / 255.0 + 0.7152 * qGreen(px) / 255.0 + 0.0722 * qBlue(px) / 255.0;
    const int v = toByte(l);
    return qRgba(v, v, v, qAlpha(px));
}

QImage AchievementBadge::greyscale(const QImage &image)
{
    return mapPixels(image, [](QRgb px) { return greyscale(px); });
}

AchievementBadge::AchievementBadge(const QString &icon, double size, bool isUnlocked, bool, QWidget *parent)
    : QWidget(parent), icon_(icon.trimmed()), size_(size), unlocked_(isUnlocked)
{
    // A fractional size is rounded up so that nothing is cut off: 27.5 takes a widget of 28, while
    // the drawing itself still uses 27.5.
    const int edge = int(std::ceil(size));
    setFixedSize(edge, edge);
    setAttribute(Qt::WA_TranslucentBackground);
    // An emoji reads as itself; a picture's address is no name (its holder names the badge).
    platform::setAccessible(this, isImageAddress(icon_) ? QString() : icon_, QAccessible::Graphic);
    if (isImageAddress(icon_)) {
        // The cache is shared by many badges, so the address is compared before repainting.
        // Connected before the request, so that an answer given at once is not missed.
        connect(&NetworkImageCache::instance(), &NetworkImageCache::finished, this, [this](const QString &url) {
            if (url == icon_)
                update();
        });
        NetworkImageCache::instance().request(icon_);
    }
}

bool AchievementBadge::isImageAddress(const QString &icon) { return icon.trimmed().startsWith(QLatin1String("http")); }

AchievementBadge::Look AchievementBadge::look() const
{
    if (!isImageAddress(icon_))
        return Look::Character;
    switch (NetworkImageCache::instance().status(icon_)) {
    case NetworkImageCache::Status::Ready:
        return Look::Image;
    case NetworkImageCache::Status::Failed:
        return Look::Failed;
    // An address not yet asked for counts as loading too, so the placeholder shows until the cache
    // reports success or failure.
    default:
        return Look::Loading;
    }
}

// Size 28 gives 16.8, so 17. The floor of 1 is there because a font's pixel size must be above
// zero.
int AchievementBadge::characterPixelSize() const { return std::max(1, int(std::lround(size_ * 0.6))); }

QImage AchievementBadge::render(qreal dpr) const
{
    const int edge = int(std::ceil(size_));
    QImage canvas(QSize(edge, edge) * dpr, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read for the grey filter or
        // returned.
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(0, 0, size_, size_);
        switch (look()) {
        case Look::Character: {
            QFont f = AppTheme::font(characterPixelSize());
            p.setFont(f);
            p.setPen(AppTheme::of(this).onSurface);
            p.drawText(box, Qt::AlignCenter, icon_);
            break;
        }
        case Look::Image: {
            // Scaled first, then filtered: the filter sees the pixels as shown.
            const QImage img = NetworkImageCache::instance().image(icon_);
            // Works in device pixels for sharpness: a 200 x 100 picture at size 28 and ratio 2 is
            // fitted to 56 x 28, drawn as 28 x 14 and set 7 down to centre it. The minimum of 1 x
            // 1 keeps a very flat picture from rounding to no height.
            const QSizeF s = QSizeF(img.size()).scaled(box.size() * dpr, Qt::KeepAspectRatio);
            QImage fitted = img.scaled(s.toSize().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
            fitted = WhiteBackgroundRemover::apply(fitted);
            const QSizeF logical = QSizeF(fitted.size()) / dpr;
            p.drawImage(QRectF(QPointF((size_ - logical.width()) / 2, (size_ - logical.height()) / 2), logical),
                        fitted);
            break;
        }
        case Look::Loading:
        case Look::Failed: {
            const double half = size_ / 2.0;
            QColor c = AppTheme::lightTheme().amber;
            if (look() == Look::Loading) {
                c = AppTheme::of(this).mutedText;
                c.setAlphaF(0.4f);
            }
            AppIcons::paint(p, AppIcon::Trophy, QRectF(half / 2, half / 2, half, half), c);
            break;
        }
        }
    }
    // Greys the whole canvas, so characters and the placeholder trophy lose their colour as well
    // as pictures.
    if (!unlocked_)
        return greyscale(canvas);
    return canvas;
}

void AchievementBadge::paintEvent(QPaintEvent *)
{
    // A picture that left the memory cache comes back from the disk cache.
    if (isImageAddress(icon_) && NetworkImageCache::instance().status(icon_) == NetworkImageCache::Status::None)
        NetworkImageCache::instance().request(icon_);
    QPainter out(this);
    if (!unlocked_)
        out.setOpacity(0.5);
    out.drawImage(QPointF(0, 0), render(devicePixelRatioF()));
}

} // namespace vorlo
