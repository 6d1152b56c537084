#include "app/ui/kit/busy_button_focus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>

namespace vorlo {

void BusyButtonFocus::keep(QAbstractButton *button, QWidget *page)
{
    if (button && page)
        new BusyButtonFocus(button, page);
}

BusyButtonFocus::BusyButtonFocus(QAbstractButton *button, QWidget *page) : QObject(button), button_(button), page_(page)
{
    button->installEventFilter(this);
}

bool BusyButtonFocus::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusOut:
        // Qt disables the button first and then sends its focus on: a focus lost while
        // disabled is lost to the disabling.
        leaving_ = !button_->isEnabled();
        break;
    case QEvent::EnabledChange:
        if (!button_->isEnabled()) {
            if (leaving_ && page_) {
                waiting_ = true;
                page_->setFocus(Qt::OtherFocusReason);
            }
            leaving_ = false;
        } else if (waiting_) {
            waiting_ = false;
            if (page_ && QApplication::focusWidget() == page_ && button_->isVisible())
                button_->setFocus(Qt::OtherFocusReason);
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace vorlo
