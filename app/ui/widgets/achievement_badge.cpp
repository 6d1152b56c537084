/*
 * Draws a badge from a string that is either text, such as an emoji, or the web address of a
 * picture. An address is downloaded once into a cache shared by the badges, and the finished
 * download repaints those waiting for it. Painting asks look() what can be shown at that moment,
 * draws it on an off-screen canvas, and greys and fades the canvas for a locked badge.
 */
#include "app/ui/widgets/achievement_badge.h"

#include "app/ui/theme/app_icons.h"
#include "platform/accessibility.h"
#include "platform/outside_request.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QUrl>

namespace vorlo {

namespace {

// A badge is a small picture; anything bigger is not one.
constexpr qint64 kMaxImageBytes = 4 * 1024 * 1024;

// Keyed by address. A key in waiting means its download is running; when that ends the key moves
// to images or failed, and a failed address is not fetched again. The guarded pointers let a badge
// be destroyed while it waits.
struct ImageCache {
    QHash<QString, QImage> images;
    QHash<QString, bool> failed;
    QHash<QString, QList<QPointer<QWidget>>> waiting;
    QNetworkAccessManager *manager = nullptr;
};

ImageCache &cache()
{
    static ImageCache c;
    return c;
}

const QColor kAmber(0xFF, 0xC1, 0x07);

} // namespace

AchievementBadge::AchievementBadge(const QString &icon, int size, bool isUnlocked, bool, QWidget *parent)
    : QWidget(parent), icon_(icon.trimmed()), size_(size), unlocked_(isUnlocked)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    platform::setAccessible(this, icon_, QAccessible::Graphic);
    if (isImageAddress(icon_))
        fetch();
}

bool AchievementBadge::isImageAddress(const QString &icon)
{
    const QString t = icon.trimmed();
    return t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://"));
}

AchievementBadge::Look AchievementBadge::look() const
{
    if (!isImageAddress(icon_))
        return Look::Character;
    auto &c = cache();
    if (c.images.contains(icon_))
        return Look::Image;
    if (c.failed.value(icon_))
        return Look::Failed;
    return Look::Loading;
}

QImage AchievementBadge::whiteToTransparent(const QImage &image)
{
    // This format is not premultiplied, so a half-transparent white pixel still has colour FFFFFF
    // and is cleared too. Near-white such as FEFEFE stays.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == 0x00FFFFFF)
                line[x] = 0;
    }
    return out;
}

void AchievementBadge::fetch()
{
    auto &c = cache();
    if (c.images.contains(icon_) || c.failed.contains(icon_))
        return;
    // Must be read before the append, because operator[] creates the key.
    const bool running = c.waiting.contains(icon_);
    c.waiting[icon_].append(this);
    if (running)
        return;
    if (!c.manager)
        c.manager = new QNetworkAccessManager(qApp);
    QNetworkReply *reply = c.manager->get(platform::outsideRequest(QUrl(icon_)));
    platform::limitReply(reply, kMaxImageBytes, std::chrono::seconds(15));
    const QString key = icon_;
    // The context is the manager, not the badge, so the picture is still cached when the badge
    // that asked for it is gone. For the same reason the address is copied.
    QObject::connect(reply, &QNetworkReply::finished, c.manager, [reply, key] {
        auto &c = cache();
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError && !platform::replyTooLarge(reply))
            image.loadFromData(platform::replyBody(reply));
        // Null covers a network error, an oversized reply and data that does not decode.
        if (image.isNull())
            c.failed[key] = true;
        else
            c.images[key] = whiteToTransparent(image);
        for (const auto &w : c.waiting.take(key))
            if (w)
                w->update();
    });
}

void AchievementBadge::paintEvent(QPaintEvent *)
{
    // Sized in device pixels but painted in logical ones: a 40 badge at ratio 2 gets an 80 by 80
    // canvas.
    QImage canvas(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(devicePixelRatioF());
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the pixels are edited directly below.
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(0, 0, size_, size_);
        switch (look()) {
        case Look::Character: {
            QFont f = font();
            // A size of 40 gives 24 pixel text; the minimum of 1 is there because Qt rejects a
            // pixel size of zero.
            f.setPixelSize(std::max(1, int(size_ * 0.6)));
            p.setFont(f);
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(box, Qt::AlignCenter, icon_);
            break;
        }
        case Look::Image: {
            const QImage img = cache().images.value(icon_);
            // Fitted whole and centred: a 200 by 100 picture in a 40 badge becomes 40 by 20,
            // starting 10 down.
            QSizeF s = QSizeF(img.size()).scaled(box.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(QPointF((size_ - s.width()) / 2, (size_ - s.height()) / 2), s), img);
            break;
        }
        case Look::Loading:
        case Look::Failed: {
            const double half = size_ / 2.0;
            const QColor c = look() == Look::Failed ? kAmber : palette().color(QPalette::Mid);
            AppIcons::paint(p, AppIcon::Trophy, QRectF(half / 2, half / 2, half, half), c);
            break;
        }
        }
    }
    if (!unlocked_) {
        for (int y = 0; y < canvas.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(canvas.scanLine(y));
            for (int x = 0; x < canvas.width(); ++x) {
                // The pixels are premultiplied, so no channel may exceed alpha; the min keeps that
                // true after greying. Opaque amber (255, 193, 7) becomes grey 185.
                const int g = qGray(line[x]);
                line[x] = qRgba(std::min(g, qAlpha(line[x])), std::min(g, qAlpha(line[x])), std::min(g, qAlpha(line[x])),
                                qAlpha(line[x]));
            }
        }
    }
    QPainter out(this);
    if (!unlocked_)
        out.setOpacity(0.5);
    out.drawImage(QPointF(0, 0), canvas);
}

} // namespace vorlo
