#pragma once
// StatCard: one figure of the analysis tab: an icon and a title at the left, the value (and
// its unit) at the right, and a chevron when the card can be tapped. Painted; a tappable card
// is a button for assistive technology, the others are static text.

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

    QSize sizeHint() const override { return {160, 64}; }
    QSize minimumSizeHint() const override { return {100, 64}; }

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
