/*
 * Hides an abrupt change of look behind a fading snapshot. The caller starts the fade, then
 * changes the view beneath it; the animation lowers the opacity, each step repaints, and the end
 * removes the overlay.
 */
#include "app/ui/theme/theme_cross_fade.h"

#include "platform/base/accessibility.h"

#include <QPainter>

namespace vorlo {

ThemeCrossFade *ThemeCrossFade::start(QWidget *view, int durationMs)
{
    // Null means there was nothing visible to cover, so callers must allow for it.
    if (!view || !view->isVisible() || view->size().isEmpty())
        return nullptr;
    return new ThemeCrossFade(view, view->grab(), durationMs);
}

ThemeCrossFade::ThemeCrossFade(QWidget *view, QPixmap picture, int durationMs)
    : QWidget(view), picture_(std::move(picture)), animation_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("ThemeCrossFade"));
    // Clicks reach the view beneath while the fade runs.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // A picture, not a control: screen readers skip it.
    platform::setAccessible(this, QString(), QAccessible::Graphic);
    setGeometry(view->rect());
    animation_->setStartValue(1.0);
    animation_->setEndValue(0.0);
    animation_->setDuration(durationMs);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        opacity_ = v.toDouble();
        update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        hide();
        // Deferred, because the animation still emitting this signal is a child of the overlay.
        deleteLater();
    });
    show();
    raise();
    animation_->start();
}

void ThemeCrossFade::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(0, 0, picture_);
}

} // namespace vorlo
