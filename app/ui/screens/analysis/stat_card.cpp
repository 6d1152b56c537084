#include "app/ui/screens/analysis/stat_card.h"

#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"

#include <QPainter>

namespace vorlo {

void paintInsightCard(QPainter &p, const QRectF &rect, bool dark, bool shadow)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = AppTheme::of(dark);
    if (shadow) {
        QColor s(t.shade);
        for (int i = 3; i >= 1; --i) {
            s.setAlphaF(dark ? 0.05f : 0.018f * float(4 - i));
            p.setPen(Qt::NoPen);
            p.setBrush(s);
            p.drawRoundedRect(rect.adjusted(-i + 1, -i + 2, i - 1, i + 1), 16 + i, 16 + i);
        }
    }
    QColor border = AppTheme::of(dark).ink;
    border.setAlphaF(dark ? 0.1f : 0.06f);
    p.setPen(QPen(border, 1));
    p.setBrush(t.card);
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.restore();
}

StatCard::StatCard(AppIcon icon, bool tappable, QWidget *parent) : QAbstractButton(parent), icon_(icon)
{
    setFocusPolicy(Qt::NoFocus);
    if (!tappable)
        platform::setAccessible(this, QString(), QAccessible::StaticText);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_)
            onTap_();
    });
}

void StatCard::set(const QString &title, const QString &value, const std::optional<QString> &unit, bool isDark,
                   std::optional<QColor> iconColor, std::function<void()> onTap)
{
    title_ = title;
    value_ = value;
    unit_ = unit;
    dark_ = isDark;
    iconColor_ = iconColor;
    onTap_ = std::move(onTap);
    setFocusPolicy(onTap_ ? Qt::TabFocus : Qt::NoFocus);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setEnabled(true);
    setText(title);
    setAccessibleName(title + QStringLiteral(": ") + value + (unit ? QLatin1Char(' ') + *unit : QString()));
    update();
}

QColor StatCard::iconColor() const
{
    if (iconColor_)
        return *iconColor_;
    QColor c = AppTheme::of(dark_).ink;
    c.setAlphaF(dark_ ? 0.7f : 0.87f);
    return c;
}

void StatCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -3);
    paintInsightCard(p, box, dark_);
    if (isDown() && onTap_) {
        QColor veil = AppTheme::of(dark_).ink;
        veil.setAlphaF(0.05f);
        p.setPen(Qt::NoPen);
        p.setBrush(veil);
        p.drawRoundedRect(box, 16, 16);
    }
    const QColor ink = AppTheme::of(dark_).ink;
    QColor dim = ink;
    dim.setAlphaF(0.5f);
    const double pad = 14;
    AppIcons::paint(p, icon_, QRectF(box.left() + pad, box.center().y() - 10, 20, 20), iconColor());
    // Right side first, so the title takes what is left.
    double right = box.right() - pad;
    if (onTap_) {
        AppIcons::paint(p, AppIcon::ChevronRight, QRectF(right - 16, box.center().y() - 8, 16, 16), dim);
        right -= 20;
    }
    if (unit_) {
        const QFont uf = AppTheme::font(12);
        const double uw = QFontMetrics(uf).horizontalAdvance(*unit_);
        p.setFont(uf);
        p.setPen(dim);
        p.drawText(QRectF(right - uw, box.top(), uw, box.height()).adjusted(0, 4, 0, 0),
                   Qt::AlignVCenter | Qt::AlignRight, *unit_);
        right -= uw + 3;
    }
    const QFont vf = AppTheme::font(22, QFont::Bold);
    const double vw = QFontMetrics(vf).horizontalAdvance(value_);
    p.setFont(vf);
    p.setPen(ink);
    p.drawText(QRectF(right - vw, box.top(), vw, box.height()), Qt::AlignVCenter | Qt::AlignRight, value_);
    right -= vw + 8;
    const QFont tf = AppTheme::font(13, QFont::Medium);
    p.setFont(tf);
    QColor titleInk = ink;
    titleInk.setAlphaF(0.8f);
    p.setPen(titleInk);
    const double left = box.left() + pad + 20 + 8;
    const QRectF titleBox(left, box.top(), std::max(0.0, right - left), box.height());
    p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(tf).elidedText(title_, Qt::ElideRight, int(titleBox.width())));
}

} // namespace vorlo
