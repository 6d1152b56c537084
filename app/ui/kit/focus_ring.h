#pragma once
// FocusRing: the theme's mark of the keyboard's place. A rounded outline in the theme's primary
// colour over a control's box while the keyboard (Tab, a screen reader, the code) has put the
// focus on it, not while a pointer press did; it takes no input and is not a control to
// assistive technology.
//
//   FocusRing::markEveryTabStop(); // once, for the whole application (the app's entry does it)
//   FocusRing::attach(slidable, 24); // a control whose box wants its own corner or margins
//
// With markEveryTabStop every Tab stop gets a ring the first time it takes the focus, with the
// kit's small corner (half its height when it is smaller), except text fields (their cursor
// shows the place) and controls that draw the mark themselves (platform::kMarksOwnFocusProperty);
// and Qt's push and tool buttons are pressed by Return and Enter as by Space, as every painted
// control is.

#include <QMargins>
#include <QWidget>

namespace vorlo {

class FocusRing : public QWidget {
public:
    // Drawn over target (inset by inset pixels) while it has the focus. A target that has a
    // ring keeps that one, drawn from now on with these measures.
    static FocusRing *attach(QWidget *target, int radius, int inset = 1);
    static FocusRing *attach(QWidget *target, int radius, const QMargins &margins);
    // From now on for every widget of the application; later calls do nothing.
    static void markEveryTabStop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    FocusRing(QWidget *target, int radius, const QMargins &margins);
    static FocusRing *of(QWidget *target);
    void follow();
    QWidget *target_;
    int radius_;
    QMargins margins_;
    bool byKeyboard_ = false;
};

} // namespace vorlo
