#pragma once
// The one scrolling view of the app's screens: frameless, transparent, its content as wide as
// the view, with a phone's overlay scroll indicator (platform/kit/scroll_indicator.h) instead of
// desktop scroll bars, and a name for assistive technology.
//
//   auto *scroll = new ScrollView(tr("Steps"), QAccessible::List, this);
//   scroll->setWidget(column);

#include <QAbstractScrollArea>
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

    // Makes owner's content scroll when owner is given less height than it needs (a view of its
    // own inside counted at its minimum, so it scrolls first): owner's layout
    // (and the widgets in it) moves into a transparent body inside a new view, unnamed and out
    // of the Tab chain, that fills owner through a margin-less box layout. Where the content
    // fits it is placed as before. Null when owner has no layout.
    static ScrollView *wrapContent(QWidget *owner);

    // A scrolling view is a Tab stop only while it scrolls and holds no Tab stop of its own (a
    // text to read: the keys scroll it); otherwise Tab goes to the controls inside, each
    // scrolled into view. Every ScrollView keeps to it; a plain QScrollArea of a screen is
    // given it here. A view set to take no focus at all is left so.
    static void takeTabOnlyToScroll(QAbstractScrollArea *area);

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
    // Wrapping content: as high as the view while the content fits it, as high as the content
    // needs (wrapped texts at the view's width) once it does not.
    void placeContent();

    platform::ScrollIndicator *indicator_;
    bool fitsOrScrolls_ = false;
};

} // namespace vorlo
