#pragma once
// EmptyStateWidget: what stands in for an empty list: a large icon in a faint circle, a
// headline and an explanation, centred with 40 of margin at the sides, and a button only when
// both an action and its caption are given. Where it has not the height for all of it (a phone
// turned to landscape), it scrolls, and its end comes to rest above the home indicator.

#include "app/ui/theme/app_icons.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vorlo {

class ScrollView;

class EmptyStateWidget : public QWidget {
    Q_OBJECT
public:
    EmptyStateWidget(AppIcon icon, const QString &title, const QString &subtitle, std::function<void()> onAction = {},
                     const QString &actionLabel = {}, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return title_; }
    QLabel *subtitleLabel() const { return subtitle_; }
    QPushButton *actionButton() const { return button_; } // null without a button

    // Measured as its content, as if it did not scroll: the screens around it lay it out so.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keepEndClear();
    ScrollView *scroll_;
    QWidget *column_;
    QLabel *title_;
    QLabel *subtitle_;
    QPushButton *button_ = nullptr;
};

} // namespace vorlo
