#pragma once
// BusyButtonFocus: the keyboard's place on a button that is disabled while its work runs
// (signing in, sending the verification mail again). Qt sends the focus of a control being
// disabled on to the next control, where the next press does something else ("Use a different
// account" signs out, the mode switch turns the form to sign-up). The focus waits on the page
// instead, and goes back to the button when it is enabled again, unless the keyboard moved on
// meanwhile.
//
//   BusyButtonFocus::keep(submit_, this);

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace vorlo {

class BusyButtonFocus : public QObject {
    Q_OBJECT
public:
    // page: where the focus waits (the screen, which a screen reader reads by its name).
    static void keep(QAbstractButton *button, QWidget *page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BusyButtonFocus(QAbstractButton *button, QWidget *page);

    QAbstractButton *button_;
    QPointer<QWidget> page_;
    bool leaving_ = false; // the focus went as the button was disabled
    bool waiting_ = false; // the page holds the focus for the button
};

} // namespace vorlo
