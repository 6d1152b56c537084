#include "app/ui/kit/focus_ring.h"

#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/app_event_filter.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

namespace vorlo {

FocusRing *FocusRing::attach(QWidget *target, int radius, int inset)
{
    return attach(target, radius, QMargins(inset, inset, inset, inset));
}

FocusRing *FocusRing::of(QWidget *target)
{
    for (QObject *child : target->children())
        if (auto *ring = dynamic_cast<FocusRing *>(child))
            return ring;
    return nullptr;
}

FocusRing *FocusRing::attach(QWidget *target, int radius, const QMargins &margins)
{
    if (FocusRing *ring = of(target)) {
        ring->radius_ = radius;
        ring->margins_ = margins;
        ring->update();
        return ring;
    }
    return new FocusRing(target, radius, margins);
}

FocusRing::FocusRing(QWidget *target, int radius, const QMargins &margins)
    : QWidget(target), target_(target), radius_(radius), margins_(margins)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    target->installEventFilter(this);
}

void FocusRing::follow()
{
    const bool on = target_->hasFocus() && byKeyboard_;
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
        case QEvent::FocusIn: {
            // A window or popup giving the focus back keeps the mark as it was.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                byKeyboard_ = reason != Qt::MouseFocusReason;
            follow();
            break;
        }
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
    p.setBrush(Qt::NoBrush);
    // Two tones, so one of them shows on any ground: a filled button of the primary colour, a
    // picture, a ticked day.
    const ThemeData &t = AppTheme::of(this);
    const QRectF outer = QRectF(rect()).marginsRemoved(QMarginsF(margins_)).adjusted(1, 1, -1, -1); // the pen's middle
    for (const auto &[pen, inset] : {std::pair{t.primary, 0.0}, std::pair{t.onPrimary, 2.0}}) {
        const QRectF box = outer.adjusted(inset, inset, -inset, -inset);
        const qreal r = std::max<qreal>(0, std::min<qreal>(radius_ - inset, std::min(box.width(), box.height()) / 2));
        p.setPen(QPen(pen, 2));
        p.drawRoundedRect(box, r, r);
    }
}

namespace {

// Gives each Tab stop its ring as it first takes the focus, before its own filters hear of it.
class RingEveryTabStop : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!(w->focusPolicy() & Qt::TabFocus) || w->property(platform::kMarksOwnFocusProperty).toBool()
            || qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)
            || qobject_cast<QAbstractSpinBox *>(w))
            return false;
        bool ringed = false;
        for (QObject *child : w->children())
            ringed = ringed || dynamic_cast<FocusRing *>(child);
        if (!ringed)
            FocusRing::attach(w, 12);
        return false;
    }
};

// Qt's own push and tool buttons take Space but, outside a dialog, not Return or Enter, which
// every painted control takes: a button the ring marks is pressed by either, once per press.
class ReturnPressesButtons : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *e = static_cast<QKeyEvent *>(event);
        if ((e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) || (e->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        // Only the plain Qt classes: a button of ours that handles its keys keeps them.
        if (!button || !button->hasFocus()
            || (button->metaObject() != &QPushButton::staticMetaObject
                && button->metaObject() != &QToolButton::staticMetaObject))
            return false;
        if (auto *push = qobject_cast<QPushButton *>(button); push && (push->autoDefault() || push->isDefault()))
            return false; // a dialog's own button takes them itself
        if (!e->isAutoRepeat() && button->isEnabled())
            button->click();
        return true;
    }
};

} // namespace

void FocusRing::markEveryTabStop()
{
    platform::installAppEventFilter<RingEveryTabStop>();
    platform::installAppEventFilter<ReturnPressesButtons>();
}

} // namespace vorlo
