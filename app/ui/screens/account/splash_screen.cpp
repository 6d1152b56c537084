/*
 * Paints an icon with a turning arc under it, centred in the window, for as long as the widget
 * exists. The constructor starts a timer whose ticks advance one angle and request a repaint; the
 * paint handler draws from that angle and the theme picked by the dark flag. The icon image is
 * kept after its first successful load, so later ticks redraw it without decoding.
 */
#include "app/ui/screens/account/splash_screen.h"

#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vorlo::detail {

SplashScreen::SplashScreen(platform::ProviderContainer &container, bool dark, QWidget *parent)
    : Screen(container, QStringLiteral("Vorlo"), parent), dark_(dark)
{
    setObjectName(QStringLiteral("SplashScreen"));
    spin_ = lifetime().timer(16);
    connect(spin_, &QTimer::timeout, this, [this] {
        // 8 degrees every 16 ms make a full turn in 45 ticks, about 0.7 s; the modulo keeps the
        // angle within 0 to 359.
        angle_ = (angle_ + 8) % 360;
        update();
    });
    spin_->start();
    refreshNow();
}

void SplashScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), AppTheme::of(dark_).onInk);
    const int total = 80 + 24 + 24;
    const int top = (height() - total) / 2;
    const QRect iconRect((width() - 80) / 2, top, 80, 80);
    QPainterPath clip;
    clip.addRoundedRect(iconRect, 20, 20);
    p.save();
    p.setClipPath(clip);
    // A failed load leaves the image null, so the next paint tries again and the spinner still
    // shows meanwhile.
    if (icon_.isNull()) {
        const QImage icon = AppIcons::bundledPng(QStringLiteral(":/assets/icon/app_icon.png"));
        if (!icon.isNull()) {
            // Cropped to fill the square.
            const QImage scaled = icon.scaled(iconRect.size(), Qt::KeepAspectRatioByExpanding,
                                              Qt::SmoothTransformation);
            // Takes the middle of the longer side: an image scaled to 120x80 is cut from x = 20.
            icon_ = scaled.copy((scaled.width() - 80) / 2, (scaled.height() - 80) / 2, 80, 80);
        }
    }
    if (!icon_.isNull())
        p.drawImage(iconRect, icon_);
    p.restore();
    // Inset by 1 so that the 2 px pen stays inside the 24 px square counted in the total height.
    const QRectF spinner((width() - 24) / 2.0 + 1, top + 80 + 24 + 1, 22, 22);
    QPen pen(AppTheme::of(dark_).ink, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated start turns the
    // arc clockwise.
    p.drawArc(spinner, -angle_ * 16, 270 * 16);
}

} // namespace vorlo::detail
