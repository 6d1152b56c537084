#include "app/ui/kit/glass_container.h"

#include "app/ui/theme/app_theme.h"
#include "platform/kit/backdrop_blur.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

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

void GlassContainer::paintEvent(QPaintEvent *)
{
    if (themed_) {
        const Style &want = dark_ ? darkStyle_ : style_;
        current_ = want;
    } else {
        current_ = style_;
    }
    // In a list the picture is the one of the whole viewport, taken once for every row.
    if (isVisible() && current_.blur > 0) {
        if (const auto shared = platform::sharedBlurredBackdrop(this, current_.blur)) {
            backdrop_ = shared->image;
            backdropOrigin_ = shared->origin;
        } else if (stale_) {
            backdrop_ = platform::blurredBackdrop(this, current_.blur);
            backdropOrigin_ = QPoint();
        }
        stale_ = false;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = current_.borderRadius;
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), r, r);
    p.setClipPath(clip);
    if (!backdrop_.isNull())
        p.drawImage(backdropOrigin_, backdrop_);
    const ThemeData &t = AppTheme::of(dark_);
    p.fillPath(clip,
               AppTheme::fade(current_.color.isValid() ? current_.color : t.glassFill,
                              std::clamp(current_.opacity, 0.0, 1.0)));
    p.setClipping(false);
    p.setPen(QPen(t.glassBorder, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), r, r);
}

} // namespace vorlo
