#include "platform/kit/backdrop_blur.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vorlo::platform {

namespace {

// One box pass of width 2r+1 along rows (horizontal) or columns, on premultiplied ARGB;
// edges repeat their outermost pixels, each channel's mean is rounded to nearest.
void boxPass(QImage &img, int r, bool horizontal)
{
    if (r <= 0 || img.isNull())
        return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    // The pixels are reached through one pointer (scanLine would check for sharing at every
    // pixel); a line is copied out with r pixels of its edges repeated on either side.
    uchar *bits = img.bits();
    const qsizetype stride = img.bytesPerLine();
    const qsizetype lineStep = horizontal ? stride : qsizetype(sizeof(quint32));
    const qsizetype pixelStep = horizontal ? qsizetype(sizeof(quint32)) : stride;
    const int window = 2 * r + 1;
    std::vector<quint32> line(std::size_t(len + 2 * r + 1));
    // The rounded mean of every possible sum, instead of four divisions a pixel.
    std::vector<quint8> mean(std::size_t(255 * window + 1));
    for (std::size_t s = 0; s < mean.size(); ++s)
        mean[s] = quint8((int(s) + window / 2) / window);
    for (int l = 0; l < lines; ++l) {
        uchar *first = bits + l * lineStep;
        auto px = [&](int i) -> quint32 & { return *reinterpret_cast<quint32 *>(first + i * pixelStep); };
        for (int i = 0; i < len; ++i)
            line[std::size_t(i) + std::size_t(r)] = px(i);
        for (int i = 0; i < r; ++i)
            line[std::size_t(i)] = line[std::size_t(r)];
        for (int i = len + r; i < len + 2 * r + 1; ++i)
            line[std::size_t(i)] = line[std::size_t(len + r - 1)];
        const quint32 *at = line.data() + r; // at[i] for i in [-r, len + r]
        int sum[4] = {0, 0, 0, 0};
        for (int i = -r; i <= r; ++i) {
            const quint32 v = at[i];
            for (int c = 0; c < 4; ++c)
                sum[c] += int((v >> (8 * c)) & 0xff);
        }
        for (int i = 0; i < len; ++i) {
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= quint32(mean[std::size_t(sum[c])]) << (8 * c);
            px(i) = out;
            const quint32 in = at[i + r + 1], gone = at[i - r];
            for (int c = 0; c < 4; ++c)
                sum[c] += int((in >> (8 * c)) & 0xff) - int((gone >> (8 * c)) & 0xff);
        }
    }
}

// Only widgets that fill their background (and windows) paint it; a transparent container
// must not cover what lies below it.
QWidget::RenderFlags backgroundFlag(const QWidget *w)
{
    return (w->autoFillBackground() || w->isWindow()) ? QWidget::RenderFlags(QWidget::DrawWindowBackground)
                                                      : QWidget::RenderFlags();
}

} // namespace

namespace {
bool isOneColour(const QImage &img)
{
    const auto *first = reinterpret_cast<const quint32 *>(img.constBits());
    const quint32 colour = *first;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (line[x] != colour)
                return false;
    }
    return true;
}
} // namespace

QImage gaussianBlur(const QImage &image, double sigma)
{
    if (sigma <= 0 || image.isNull())
        return image;
    QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (isOneColour(img))
        return img; // a blur changes nothing there (a plain page behind a list)
    const qreal dpr = img.devicePixelRatio();
    const double s = sigma * dpr;
    // Large blurs run on a smaller picture: the result is smooth anyway.
    const int factor = s >= 8 ? 4 : (s >= 4 ? 2 : 1);
    const QSize full = img.size();
    if (factor > 1)
        img = img.scaled(std::max(1, full.width() / factor), std::max(1, full.height() / factor), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
    const double ss = s / factor;
    // Three boxes of width w give a variance of 3 (w^2 - 1) / 12.
    const int r = std::max(0, int(std::lround((std::sqrt(4.0 * ss * ss + 1.0) - 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(img, r, true);
        boxPass(img, r, false);
    }
    if (factor > 1)
        img = img.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    img.setDevicePixelRatio(dpr);
    return img;
}

QImage grabBelow(const QWidget *w, QRect rect)
{
    if (!w)
        return {};
    if (rect.isEmpty())
        rect = w->rect();
    const qreal dpr = w->devicePixelRatioF();
    QImage img(rect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // The chain of ancestors, top-level first.
    std::vector<const QWidget *> chain;
    for (const QWidget *a = w; a; a = a->isWindow() ? nullptr : a->parentWidget())
        chain.push_back(a);
    std::reverse(chain.begin(), chain.end());
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        const QWidget *ancestor = chain[i];
        const QWidget *next = chain[i + 1];
        const QPoint origin = ancestor->mapTo(w->window(), QPoint()) - w->mapTo(w->window(), rect.topLeft());
        const_cast<QWidget *>(ancestor)->render(&p, origin, QRegion(), backgroundFlag(ancestor));
        for (QObject *o : ancestor->children()) {
            if (o == next)
                break; // children are in stacking order: the rest lie above
            auto *sibling = qobject_cast<QWidget *>(o);
            if (!sibling || !sibling->isVisible() || sibling->isWindow())
                continue;
            const QPoint at = sibling->mapTo(w->window(), QPoint()) - w->mapTo(w->window(), rect.topLeft());
            if (!QRect(at, sibling->size()).intersects(QRect(QPoint(), rect.size())))
                continue;
            sibling->render(&p, at, QRegion(), backgroundFlag(sibling) | QWidget::DrawChildren);
        }
    }
    return img;
}

QImage blurredBackdrop(const QWidget *w, double sigma, QRect rect) { return gaussianBlur(grabBelow(w, rect), sigma); }

namespace {

// The shared picture, kept as a child of the viewport it was taken for.
class BackdropCache : public QObject {
public:
    explicit BackdropCache(QWidget *viewport) : QObject(viewport)
    {
        setObjectName(QStringLiteral("vorloBackdropCache"));
    }
    struct Entry {
        double sigma;
        QSize size;
        QPoint inWindow;
        qint64 palette;
        QImage image;
        std::optional<quint32> plain;
    };
    std::vector<Entry> entries; // one per blur in use, rarely more than two
};

QWidget *viewportAround(const QWidget *w)
{
    for (QWidget *a = w ? w->parentWidget() : nullptr; a && !a->isWindow(); a = a->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(a->parentWidget()); area && area->viewport() == a)
            return a;
    return nullptr;
}

BackdropCache *cacheOf(QWidget *viewport, bool create)
{
    for (QObject *o : viewport->children())
        if (auto *c = dynamic_cast<BackdropCache *>(o))
            return c;
    return create ? new BackdropCache(viewport) : nullptr;
}

} // namespace

std::optional<SharedBackdrop> sharedBlurredBackdrop(const QWidget *w, double sigma)
{
    QWidget *viewport = viewportAround(w);
    if (!viewport)
        return std::nullopt;
    BackdropCache *cache = cacheOf(viewport, true);
    const QPoint inWindow = viewport->mapTo(viewport->window(), QPoint());
    const qint64 palette = viewport->palette().cacheKey();
    auto it = std::find_if(cache->entries.begin(), cache->entries.end(),
                           [&](const BackdropCache::Entry &e) { return e.sigma == sigma; });
    if (it == cache->entries.end() || it->size != viewport->size() || it->inWindow != inWindow
        || it->palette != palette) {
        QImage image = blurredBackdrop(viewport, sigma);
        std::optional<quint32> plain;
        if (!image.isNull() && isOneColour(image)) {
            plain = *reinterpret_cast<const quint32 *>(image.constBits());
            image = QImage(); // the colour says it all; the viewport's picture would be kept for nothing
        }
        BackdropCache::Entry e{sigma, viewport->size(), inWindow, palette, std::move(image), plain};
        if (it == cache->entries.end())
            it = cache->entries.insert(it, std::move(e));
        else
            *it = std::move(e);
    }
    return SharedBackdrop{it->image, w->mapFrom(viewport, QPoint()), it->plain};
}

void invalidateSharedBackdrop(const QWidget *w)
{
    if (QWidget *viewport = viewportAround(w))
        if (BackdropCache *cache = cacheOf(viewport, false))
            cache->entries.clear();
}

} // namespace vorlo::platform
