#pragma once
// The one scrolling view of the app's screens: frameless, transparent, its content as wide as
// the view, with a phone's overlay scroll indicator (platform/kit/scroll_indicator.h) instead of
// desktop scroll bars, and a name for assistive technology.
//
//   auto *scroll = new ScrollView(tr("Steps"), QAccessible::List, this);
//   scroll->setWidget(column);

#include <QAccessible>
#include <QScrollArea>

namespace vorlo {

namespace platform {
class ScrollIndicator;
}

class ScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollView(const QString &accessibleName, QAccessible::Role role = QAccessible::Pane,
                        QWidget *parent = nullptr);
    explicit ScrollView(const QString &accessibleName, QWidget *parent)
        : ScrollView(accessibleName, QAccessible::Pane, parent)
    {}

    platform::ScrollIndicator *indicator() const { return indicator_; }
    // As tall as its content, so a sheet sized by its content holds all of it up to its cap;
    // it may shrink to nothing, and then it scrolls.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }
    // Content whose height follows its width (wrapping texts) is measured at the view's width.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    platform::ScrollIndicator *indicator_;
};

} // namespace vorlo
