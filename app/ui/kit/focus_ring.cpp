#include "app/ui/kit/focus_ring.h"

#include "app/ui/theme/app_theme.h"

#include <QEvent>
#include <QPainter>

namespace vorlo {

FocusRing *FocusRing::attach(QWidget *target, int radius, int inset) { return new FocusRing(target, radius, inset); }

FocusRing::FocusRing(QWidget *target, int radius, int inset)
    : QWidget(target), target_(target), radius_(radius), inset_(inset)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    target->installEventFilter(this);
}

void FocusRing::follow()
{
    const bool on = target_->hasFocus();
    if (on) {
        setGeometry(target_->rect());
        raise();
    }
    if (on != isVisible())
        setVisible(on);
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::ChildAdded:
            if (isVisible())
                raise(); // a child made later would cover it
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppTheme::of(this).primary, 2));
    p.setBrush(Qt::NoBrush);
    const qreal in = inset_ + 1.0; // the pen's middle
    p.drawRoundedRect(QRectF(rect()).adjusted(in, in, -in, -in), radius_, radius_);
}

} // namespace vorlo
