/*
 * A checkable button that paints itself as a pill and thumb, reading its checked, enabled and
 * focused states at each repaint.
 */
#include "app/ui/theme/theme_switch.h"

#include "app/ui/theme/app_theme.h"

#include <QPainter>

namespace vorlo {

ThemeSwitch::ThemeSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab only, so a click does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ThemeSwitch::paintEvent(QPaintEvent *)
{
    const ThemeData &t = AppTheme::of(AppTheme::isDarkAt(this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.38);
    // At 52 by 32 the track is 51 by 31 and its radius 15.5.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? t.switchTrackSelected : t.switchTrackUnselected);
    p.drawRoundedRect(track, radius, radius);
    // The thumb grows when the switch is on, as the design system draws it.
    const double thumb = isChecked() ? track.height() - 8.0 : track.height() - 16.0;
    // One radius in from the track's end: x is 16 when off and 36 when on, with thumbs of 15 and
    // 23.
    const double cx = isChecked() ? track.right() - radius : track.left() + radius;
    p.setBrush(isChecked() ? t.switchThumbSelected : t.switchThumbUnselected);
    p.drawEllipse(QPointF(cx, track.center().y()), thumb / 2.0, thumb / 2.0);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(t.primary, 1.5));
        p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}

} // namespace vorlo
