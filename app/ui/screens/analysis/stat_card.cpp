#include "app/ui/screens/analysis/stat_card.h"

#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/display_text.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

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

namespace {

// The ground's inset and the padding at each side, the icon and its gap before the title, and
// the chevron's room: as paintEvent lays them.
constexpr double kInset = 2, kPad = 14, kIconRoom = 28, kChevronRoom = 20;
QFont titleFont() { return AppTheme::font(13, QFont::Medium); }
QFont valueFont() { return AppTheme::font(22, QFont::Bold); }
QFont unitFont() { return AppTheme::font(12); }

} // namespace

StatCard::StatCard(AppIcon icon, bool tappable, QWidget *parent) : QAbstractButton(parent), icon_(icon)
{
    // A button's own policy holds it at its preferred width: a row of two would make the page
    // wider than a small phone's.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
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
    // One line, cut with an ellipsis only where even the whole card is too narrow for it.
    setProperty(platform::kFullTextProperty, title);
    setProperty(platform::kMayElideProperty, int(platform::TextCut::KeepsHalf));
    setAccessibleName(title + QStringLiteral(": ") + value + (unit ? QLatin1Char(' ') + *unit : QString()));
    updateGeometry(); // its width follows the texts
    update();
}

QSize StatCard::minimumSizeHint() const
{
    const double title = kIconRoom + QFontMetricsF(titleFont()).horizontalAdvance(title_);
    double value = QFontMetricsF(valueFont()).horizontalAdvance(value_) + (onTap_ ? kChevronRoom : 0);
    if (unit_)
        value += QFontMetricsF(unitFont()).horizontalAdvance(*unit_) + 3;
    const int width = int(std::ceil(2 * (kInset + kPad) + std::max(title, value)));
    return {std::clamp(width, 100, kPreferredWidth), kHeight};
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
    const double pad = kPad;
    // Two lines: the icon and the title on the first, the value (its unit, the chevron) at the
    // right under them, so a title as long as "Completion Rate" is whole beside its icon on a
    // phone, where beside the value it was cut to "Complet…".
    const QRectF top(box.left() + pad, box.top() + kPadTop, box.width() - 2 * pad, kTitleLine);
    AppIcons::paint(p, icon_, QRectF(top.left(), top.center().y() - 10, 20, 20), iconColor());
    const QFont tf = titleFont();
    p.setFont(tf);
    QColor titleInk = ink;
    titleInk.setAlphaF(0.8f);
    p.setPen(titleInk);
    const QRectF titleBox(top.left() + kIconRoom, top.top(), std::max(0.0, top.width() - kIconRoom), top.height());
    const QString shown = QFontMetrics(tf).elidedText(title_, Qt::ElideRight, int(titleBox.width()));
    p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (property(platform::kShownTextProperty).toString() != shown)
        setProperty(platform::kShownTextProperty, shown);

    const QRectF line(top.left(), top.bottom() + kLineGap, top.width(), kValueLine);
    double right = line.right();
    if (onTap_) {
        AppIcons::paint(p, AppIcon::ChevronRight, QRectF(right - 16, line.center().y() - 8, 16, 16), dim);
        right -= kChevronRoom;
    }
    const QFont vf = valueFont();
    const QFontMetricsF vm(vf);
    // The unit stands on the value's baseline.
    const double baseline = line.center().y() + (vm.ascent() - vm.descent()) / 2;
    if (unit_) {
        const QFont uf = unitFont();
        const double uw = QFontMetricsF(uf).horizontalAdvance(*unit_);
        p.setFont(uf);
        p.setPen(dim);
        p.drawText(QPointF(right - uw, baseline), *unit_);
        right -= uw + 3;
    }
    p.setFont(vf);
    p.setPen(ink);
    p.drawText(QPointF(right - vm.horizontalAdvance(value_), baseline), value_);
}

} // namespace vorlo
