#pragma once
// InsightPill: a small painted tag: an optional icon and a text in one colour on a rounded
// ground (a status pill, a kind chip, a count, a deviation). A transparent ground makes it a
// coloured text with an icon. Painted, so no style sheet can change its colours.

#include "app/ui/theme/app_icons.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <optional>

namespace vorlo {

class InsightPill : public QWidget {
    Q_OBJECT
public:
    explicit InsightPill(QWidget *parent = nullptr);

    void set(const QString &text, const QColor &foreground, const QColor &background,
             std::optional<AppIcon> icon = std::nullopt);
    void setTextFont(const QFont &font);
    void setPadding(int horizontal, int vertical);
    void setRadius(double radius)
    {
        radius_ = radius;
        update();
    }
    void setIconSize(int px);

    QString text() const { return text_; }
    QColor foreground() const { return fg_; }
    QColor background() const { return bg_; }
    std::optional<AppIcon> icon() const { return icon_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QColor fg_, bg_;
    std::optional<AppIcon> icon_;
    QFont font_;
    int padX_ = 8, padY_ = 3, iconSize_ = 12;
    double radius_ = -1; // -1: half the height
};

} // namespace vorlo
