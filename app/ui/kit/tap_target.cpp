/*
 * Turns pointer, key and enabled-state events into the pressed and hovered looks and the clicked
 * signal. A left press sets pointerDown_, moves only switch the pressed look, and the release
 * clears both before deciding on a click. Mouse, keyboard and assistive presses all end in
 * click(), which checks tappable and enabled. Both look setters call lookChanged() only when the
 * value really changes, so repeated events cost no repaint.
 */
#include "app/ui/kit/tap_target.h"

#include "platform/base/accessibility.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace vorlo {

TapTarget::TapTarget(QWidget *parent, Tappable tappable) : QWidget(parent), tappable_(tappable == Tappable::Yes)
{
    if (!tappable_)
        return;
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    platform::setAccessible(this, QString(), QAccessible::PushButton);
    // The platform layer runs no action on a disabled widget; click() checks again.
    platform::setAccessibleBehaviour(this, {.press = [this] { click(); }});
}

void TapTarget::setAccessibleTexts(const QString &name, const QString &description)
{
    setAccessibleName(name);
    setAccessibleDescription(description);
}

void TapTarget::click()
{
    if (tappable_ && isEnabled())
        emit clicked();
}

void TapTarget::lookChanged() { update(); }

void TapTarget::setAccessibleChecked(std::function<bool()> checked)
{
    if (tappable_)
        platform::setAccessibleBehaviour(this, {.press = [this] { click(); }, .checked = std::move(checked)});
}

void TapTarget::setPressed(bool pressed)
{
    if (pressed == pressed_)
        return;
    pressed_ = pressed;
    lookChanged();
}

void TapTarget::setHovered(bool hovered)
{
    if (hovered == hovered_)
        return;
    hovered_ = hovered;
    lookChanged();
}

void TapTarget::mousePressEvent(QMouseEvent *e)
{
    if (!tappable_ || e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    pointerDown_ = true;
    setPressed(true);
    emit pressed();
}

void TapTarget::mouseMoveEvent(QMouseEvent *e)
{
    // pointerDown_ stays set when the pointer leaves, so dragging back in shows the target pressed
    // again and a release there still clicks.
    if (pointerDown_)
        setPressed(rect().contains(e->position().toPoint()));
    QWidget::mouseMoveEvent(e);
}

void TapTarget::mouseReleaseEvent(QMouseEvent *e)
{
    if (!pointerDown_ || e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    // Both flags are cleared before the signals go out, so a slot on released() or clicked() that
    // reads isPressed() already sees the target up.
    pointerDown_ = false;
    setPressed(false);
    emit released();
    // A press dragged off the target and let go there is no tap.
    if (rect().contains(e->position().toPoint()))
        click();
}

void TapTarget::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    if (tappable_ && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // A held key clicks once.
        if (!e->isAutoRepeat())
            click();
        // Repeats are accepted as well, or a held key would travel on to the parent widget.
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TapTarget::enterEvent(QEnterEvent *e)
{
    if (tappable_)
        setHovered(true);
    QWidget::enterEvent(e);
}

void TapTarget::leaveEvent(QEvent *e)
{
    setHovered(false);
    QWidget::leaveEvent(e);
}

void TapTarget::changeEvent(QEvent *e)
{
    // A target disabled under the finger forgets the press: the release must not click it
    // once it is enabled again.
    if (e->type() == QEvent::EnabledChange && !isEnabled()) {
        pointerDown_ = false;
        setPressed(false);
        setHovered(false);
    }
    QWidget::changeEvent(e);
}

} // namespace vorlo
