#pragma once
// EmptyStateWidget: what stands in for an empty list: a large icon in a faint circle, a
// headline and an explanation, centred with 40 of margin at the sides, and a button only when
// both an action and its caption are given.

#include "app/ui/theme/app_icons.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vorlo {

class EmptyStateWidget : public QWidget {
    Q_OBJECT
public:
    EmptyStateWidget(AppIcon icon, const QString &title, const QString &subtitle, std::function<void()> onAction = {},
                     const QString &actionLabel = {}, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return title_; }
    QLabel *subtitleLabel() const { return subtitle_; }
    QPushButton *actionButton() const { return button_; } // null without a button

private:
    QLabel *title_;
    QLabel *subtitle_;
    QPushButton *button_ = nullptr;
};

} // namespace vorlo
