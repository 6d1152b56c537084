#pragma once
// StatCard: one figure of the analysis tab: an icon and a title at the left, under them the
// value (and its unit) at the right, and a chevron when the card can be tapped. Painted; a
// tappable card is a button for assistive technology, the others are static text.

#include "app/ui/theme/app_icons.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

namespace vorlo {

class StatCard : public QAbstractButton {
    Q_OBJECT
public:
    // tappable: a button for assistive technology (set() then gives its action), else static text.
    StatCard(AppIcon icon, bool tappable, QWidget *parent = nullptr);

    // iconColor none: the card's default (white 70 % / black 87 %); onTap none: not tappable.
    void set(const QString &title, const QString &value, const std::optional<QString> &unit, bool isDark,
             std::optional<QColor> iconColor, std::function<void()> onTap);

    QString title() const { return title_; }
    QString value() const { return value_; }
    std::optional<QString> unit() const { return unit_; }
    QColor iconColor() const;
    bool isTappable() const { return static_cast<bool>(onTap_); }

    static constexpr int kPadTop = 12;
    static constexpr int kTitleLine = 20;
    static constexpr int kLineGap = 2;
    static constexpr int kValueLine = 30;
    // The lines, their gap, the padding below and the ground's shadow.
    static constexpr int kHeight = kPadTop + kTitleLine + kLineGap + kValueLine + 8 + 5;
    static constexpr int kPreferredWidth = 160;
    QSize sizeHint() const override { return {kPreferredWidth, kHeight}; }
    // Wide enough for the title whole beside its icon and for the value line, up to the
    // preferred width: past that the title is cut, as a last resort.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon icon_;
    QString title_, value_;
    std::optional<QString> unit_;
    std::optional<QColor> iconColor_;
    bool dark_ = false;
    std::function<void()> onTap_;
};

// A card's ground: corner radius 16, a thin border and a soft shadow (grey 900 / white).
void paintInsightCard(QPainter &p, const QRectF &rect, bool dark, bool shadow = true);

} // namespace vorlo
