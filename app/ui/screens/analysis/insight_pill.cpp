/*
 * Measures and paints a small tag from an icon, a text and a ground. The setters that change its
 * size call updateGeometry(), so the layout asks sizeHint() again; paintEvent lays out with the
 * same paddings, icon size and gap of 4, so the two must be changed together.
 */
#include "app/ui/screens/analysis/insight_pill.h"

#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"

#include <QPainter>

namespace vorlo {

InsightPill::InsightPill(QWidget *parent) : QWidget(parent), font_(AppTheme::font(11, QFont::Bold))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    platform::setAccessible(this, QString(), QAccessible::StaticText);
}

void InsightPill::set(const QString &text, const QColor &foreground, const QColor &background,
                      std::optional<AppIcon> icon)
{
    text_ = text;
    fg_ = foreground;
    bg_ = background;
    icon_ = icon;
    // The name is replaced on every call, so a pill with an icon alone needs its own accessible
    // name set after set(), not before.
    setAccessibleName(text);
    updateGeometry();
    update();
}

void InsightPill::setTextFont(const QFont &font)
{
    font_ = font;
    updateGeometry();
    update();
}

void InsightPill::setPadding(int horizontal, int vertical)
{
    padX_ = horizontal;
    padY_ = vertical;
    updateGeometry();
}

void InsightPill::setIconSize(int px)
{
    iconSize_ = px;
    updateGeometry();
}

QSize InsightPill::sizeHint() const
{
    const QFontMetrics fm(font_);
    // A 40 px text with the default icon gives 40 + 16 + 12 + 4 = 72. The gap of 4 is left out
    // when there is no text.
    int w = fm.horizontalAdvance(text_) + 2 * padX_;
    if (icon_)
        w += iconSize_ + (text_.isEmpty() ? 0 : 4);
    const int h = std::max(fm.height(), icon_ ? iconSize_ : 0) + 2 * padY_;
    return {w, h};
}

void InsightPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (bg_.isValid() && bg_.alpha() > 0) {
        // A negative radius makes round ends at any height: 20 high gives a radius of 10.
        const double r = radius_ < 0 ? height() / 2.0 : radius_;
        p.setPen(Qt::NoPen);
        p.setBrush(bg_);
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
    int x = padX_;
    if (icon_) {
        AppIcons::paint(p, *icon_, QRectF(x, (height() - iconSize_) / 2.0, iconSize_, iconSize_), fg_);
        x += iconSize_ + 4;
    }
    p.setFont(font_);
    p.setPen(fg_);
    // The extra pixel gives the text slightly more room than its measured width, so rounding does
    // not cut its last letter.
    p.drawText(QRect(x, 0, width() - x - padX_ + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

} // namespace vorlo
