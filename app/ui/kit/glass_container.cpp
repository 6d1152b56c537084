#include "app/ui/kit/glass_container.h"

#include "app/ui/theme/app_theme.h"
#include "platform/kit/backdrop_blur.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

namespace vorlo {

GlassContainer::GlassContainer(QWidget *child, Style style, QWidget *parent)
    : QWidget(parent), child_(child), style_(style)
{
    setObjectName(QStringLiteral("GlassContainer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(style_.padding);
    layout->setSpacing(0);
    if (child_)
        layout->addWidget(child_);
}

void GlassContainer::setChild(QWidget *child)
{
    if (child_ || !child) // one child for the container's life
        return;
    child_ = child;
    layout()->addWidget(child_);
}

void GlassContainer::setStyle(const Style &style)
{
    style_ = style;
    layout()->setContentsMargins(style_.padding);
    stale_ = true;
    update();
}

GlassContainer::GlassContainer(QWidget *child, Style light, Style dark, QWidget *parent)
    : GlassContainer(child, light, parent)
{
    darkStyle_ = dark;
    themed_ = true;
}

void GlassContainer::refreshBackdrop()
{
    platform::invalidateSharedBackdrop(this);
    stale_ = true;
    update();
}

bool GlassContainer::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Polish:
    case QEvent::PaletteChange:
    case QEvent::StyleChange: // a theme applied again reaches a row inside a list only so
    case QEvent::ParentChange:
        dark_ = AppTheme::isDarkAt(this);
        stale_ = true;
        break;
    case QEvent::Resize:
    case QEvent::Show:
        stale_ = true;
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

namespace {

// The frame drawn on p over rect: the backdrop clipped to the rounded corners, the tint, the edge.
void paintFrame(QPainter &p, const QRect &rect, const QImage &backdrop, QPoint origin, double radius,
                const QColor &tint, const QColor &edge)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), radius, radius);
    p.setClipPath(clip);
    if (!backdrop.isNull())
        p.drawImage(origin, backdrop);
    p.fillPath(clip, tint);
    p.setClipping(false);
    p.setPen(QPen(edge, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
}

// Over a plain backdrop every frame of one size and look is the same picture: it is drawn once
// and shared, because the rounded clip and edge cost a scrolling list more than all else a row
// draws. The few looks in use are kept, the last used first.
struct Ground {
    QSize size;
    qreal dpr;
    double radius;
    QColor tint, edge;
    quint32 plain;
    QImage image;
    bool matches(const Ground &o) const
    {
        return size == o.size && dpr == o.dpr && radius == o.radius && tint == o.tint && edge == o.edge
            && plain == o.plain;
    }
};

const QImage &sharedGround(Ground want)
{
    static std::vector<Ground> kept;
    constexpr std::size_t kKept = 8;
    auto it = std::find_if(kept.begin(), kept.end(), [&](const Ground &g) { return g.matches(want); });
    if (it == kept.end()) {
        const QSize pixels = (QSizeF(want.size) * want.dpr).toSize();
        QImage backdrop(pixels, QImage::Format_ARGB32_Premultiplied);
        backdrop.fill(want.plain);
        backdrop.setDevicePixelRatio(want.dpr);
        want.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        want.image.fill(Qt::transparent);
        want.image.setDevicePixelRatio(want.dpr);
        QPainter p(&want.image);
        paintFrame(p, QRect(QPoint(), want.size), backdrop, QPoint(), want.radius, want.tint, want.edge);
        p.end();
        if (kept.size() >= kKept)
            kept.pop_back();
        it = kept.insert(kept.begin(), std::move(want));
    } else if (it != kept.begin()) {
        std::rotate(kept.begin(), it, it + 1);
        it = kept.begin();
    }
    return it->image;
}

} // namespace

void GlassContainer::paintEvent(QPaintEvent *)
{
    if (themed_) {
        const Style &want = dark_ ? darkStyle_ : style_;
        current_ = want;
    } else {
        current_ = style_;
    }
    const ThemeData &t = AppTheme::of(dark_);
    const QColor tint = AppTheme::fade(current_.color.isValid() ? current_.color : t.glassFill,
                                       std::clamp(current_.opacity, 0.0, 1.0));
    std::optional<quint32> plain;
    // In a list the picture is the one of the whole viewport, taken once for every row.
    if (isVisible() && current_.blur > 0) {
        if (const auto shared = platform::sharedBlurredBackdrop(this, current_.blur)) {
            backdrop_ = shared->image;
            backdropOrigin_ = shared->origin;
            plain = shared->plain;
        } else if (stale_) {
            backdrop_ = platform::blurredBackdrop(this, current_.blur);
            backdropOrigin_ = QPoint();
        }
        stale_ = false;
    }
    QPainter p(this);
    if (plain) {
        p.drawImage(
            QPoint(),
            sharedGround({size(), devicePixelRatioF(), current_.borderRadius, tint, t.glassBorder, *plain, {}}));
        return;
    }
    paintFrame(p, rect(), backdrop_, backdropOrigin_, current_.borderRadius, tint, t.glassBorder);
}

} // namespace vorlo
