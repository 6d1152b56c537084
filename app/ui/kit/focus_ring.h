#pragma once
// FocusRing: the theme's mark of the keyboard's place on a control whose own widgets cover it
// (a list row built of several widgets: a task card, a slidable row). A rounded outline in the
// theme's primary colour over the control's box while the control has the focus; it takes no
// input and is not a control to assistive technology.
//
//   FocusRing::attach(slidable, 24);

#include <QWidget>

namespace vorlo {

class FocusRing : public QWidget {
public:
    // Drawn over target (inset by inset pixels) while it has the focus.
    static FocusRing *attach(QWidget *target, int radius, int inset = 1);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    FocusRing(QWidget *target, int radius, int inset);
    void follow();
    QWidget *target_;
    int radius_;
    int inset_;
};

} // namespace vorlo
