/*
 * Draws the venting screen's small widgets directly with QPainter, choosing fills and outlines by
 * the theme in force at each paint. Nothing but the pill's entrance is kept between paints;
 * whoever animates that field must call update() afterwards.
 */
#include "app/ui/screens/venting/venting_parts.h"

#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/venting_palette.h"
#include "platform/base/display_text.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vorlo::detail {

// Multiplies the two opacities, so a colour at alpha 0.5 faded to 0.4 ends at 0.2. Values outside
// 0 to 1 are clamped.
QColor ventingFade(QColor c, double opacity)
{
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0) * c.alphaF()));
    return c;
}

CardFrame::CardFrame(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::isDarkAt(this);
    // The margins leave room for the shadow, as a widget cannot paint outside itself. The largest
    // ring, i = 5, reaches 5 px to the sides, 1 px up and 9 px down.
    const QRectF box = QRectF(rect()).adjusted(8, 4, -8, -12);
    if (!dark)
        for (int i = 5; i >= 1; --i) {
            QPainterPath shadow;
            shadow.addRoundedRect(box.adjusted(-i, -i + 4, i, i + 4), 24 + i, 24 + i);
            p.fillPath(shadow, AppTheme::fade255(AppTheme::lightTheme().shade, 5));
        }
    QPainterPath card;
    card.addRoundedRect(box, 24, 24);
    p.fillPath(card, dark ? AppTheme::fade255(AppTheme::of(dark).ink, 13) : AppTheme::of(dark).card);
    if (dark) {
        p.setPen(QPen(AppTheme::fade255(AppTheme::darkTheme().ink, 20), 1));
        p.drawPath(card);
    }
}

QuoteMark::QuoteMark(QWidget *parent) : QWidget(parent) { setFixedHeight(28); }

void QuoteMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const QColor faint = ventingFade(VentingPalette::get().blue, 0.4);
    for (int side : {-1, 1}) {
        // Runs outwards from 20 to 60 px beside the centre; for side -1 that is leftwards, so both
        // lines fade away from the mark.
        QLinearGradient g(c + QPointF(side * 20, 0), c + QPointF(side * 60, 0));
        g.setColorAt(0, ventingFade(VentingPalette::get().blue, 0.3));
        g.setColorAt(1, ventingFade(VentingPalette::get().blue, 0));
        p.fillRect(QRectF(side < 0 ? c.x() - 60 : c.x() + 20, c.y() - 0.5, 40, 1), g);
    }
    AppIcons::paint(p, AppIcon::FormatQuote, QRectF(c.x() - 12, c.y() - 12, 24, 24), faint);
}

GlowPill::GlowPill(QWidget *parent) : QPushButton(parent) { setCursor(Qt::PointingHandCursor); }

void GlowPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(entrance);
    // At entrance 0.25 the pill is drawn at a quarter of its opacity and 15 px below its resting
    // place.
    p.translate(0, (1 - entrance) * 20);
    QFont f = AppTheme::font(16, QFont::Bold);
    const double w = QFontMetricsF(f).horizontalAdvance(text()) + 64;
    // The text gets 32 px on each side, but the pill stays 24 px narrower than the widget, which
    // leaves room for the glow.
    QRectF pill(0, 0, std::min(w, double(width() - 24)), 52);
    pill.moveCenter(QPointF(width() / 2.0, 30));
    for (int i = 8; i >= 1; --i) {
        QPainterPath glow;
        glow.addRoundedRect(pill.adjusted(-i * 1.5, -i * 1.5, i * 1.5, i * 1.5), 26 + i * 1.5, 26 + i * 1.5);
        // One of these two fills has alpha 0 in either theme, so the glow is the ink colour on
        // dark and blue on light.
        p.fillPath(glow, AppTheme::fade255(AppTheme::darkTheme().ink, AppTheme::isDarkAt(this) ? 10 : 0));
        p.fillPath(glow, AppTheme::fade255(VentingPalette::get().blue, AppTheme::isDarkAt(this) ? 0 : 5));
    }
    QPainterPath path;
    path.addRoundedRect(pill, 26, 26);
    p.fillPath(path, AppTheme::of(this).lightPanel);
    if (!AppTheme::isDarkAt(this)) {
        p.setPen(QPen(AppTheme::fade255(AppTheme::lightTheme().shade, 20), 1));
        p.drawPath(path);
    }
    // The widget paints itself without the style, so keyboard focus has to be drawn here to be
    // visible.
    if (hasFocus()) {
        p.setPen(QPen(ventingFade(VentingPalette::get().blue, 0.7), 1.5, Qt::DotLine));
        p.drawPath(path);
    }
    p.setFont(f);
    p.setPen(VentingPalette::get().text);
    p.drawText(pill, Qt::AlignCenter, text());
    setProperty(platform::kDrawnInkProperty,
                QVariantList{platform::drawnInk(pill.toRect(), VentingPalette::get().text, false)});
}

} // namespace vorlo::detail
