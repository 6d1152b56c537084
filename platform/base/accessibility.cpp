#include "platform/base/accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVariant>

#include <algorithm>
#include <map>
#include <memory>

namespace vorlo::platform {

namespace {

std::map<const QObject *, std::shared_ptr<AccessibleBehaviour>> &behaviours()
{
    static std::map<const QObject *, std::shared_ptr<AccessibleBehaviour>> map;
    return map;
}

// A button's tap is its click(): press and release inside it, whatever it does with that (a
// checkable one runs its nextCheckState() first). Assistive technology gets exactly that, never
// a bare flip of the check mark.
void tap(QAbstractButton *button)
{
    if (button->isEnabled())
        button->click();
}

constexpr const char *kRoleProperty = "vorloAccessibleRole";
bool isControlRole(QAccessible::Role role);

std::shared_ptr<AccessibleBehaviour> behaviourOf(const QObject *object)
{
    const auto it = behaviours().find(object);
    if (it != behaviours().end() && (it->second->press || it->second->checked || it->second->toggle))
        return it->second;
    // A painted button given a role but no press of its own is pressed as it is tapped; one
    // shown as plain text (a figure that opens nothing) has no press to offer.
    auto *button = qobject_cast<QAbstractButton *>(const_cast<QObject *>(object));
    const QVariant role = button ? button->property(kRoleProperty) : QVariant();
    if (!button || (role.isValid() && !isControlRole(static_cast<QAccessible::Role>(role.toInt()))))
        return it == behaviours().end() ? nullptr : it->second;
    auto b = std::make_shared<AccessibleBehaviour>(it == behaviours().end() ? AccessibleBehaviour{} : *it->second);
    b->press = [button] { tap(button); };
    if (button->isCheckable())
        b->checked = [button] { return button->isChecked(); };
    return b;
}

const QString kExpandAction = QStringLiteral("Expand");
const QString kCollapseAction = QStringLiteral("Collapse");

// A hand-painted control: its role from setAccessible, its actions, state and value from
// setAccessibleBehaviour (looked up at each call, so a behaviour given later still counts).
class PaintedControlInterface : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    PaintedControlInterface(QWidget *w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface) {
            const auto b = behaviourOf(object());
            return b && b->value ? static_cast<QAccessibleValueInterface *>(this) : nullptr;
        }
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto b = behaviourOf(object())) {
            if (b->checked) {
                s.checkable = true;
                s.checked = b->checked();
            }
            if (b->selected) {
                s.selectable = true;
                s.selected = b->selected();
            }
            if (b->expanded) {
                s.expandable = true;
                s.expanded = b->expanded();
                s.collapsed = !s.expanded;
            }
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (const auto b = behaviourOf(object())) {
            if (b->press)
                names << pressAction();
            if (b->checked && (b->toggle || b->press))
                names << toggleAction();
            if (b->expanded && b->setExpanded)
                names << (b->expanded() ? kCollapseAction : kExpandAction);
            if (b->value && b->value->set)
                names << increaseAction() << decreaseAction();
            for (const auto &[name, fn] : b->actions)
                if (fn)
                    names << name;
        }
        for (const QString &n : QAccessibleWidget::actionNames())
            if (!names.contains(n))
                names << n;
        return names;
    }

    void doAction(const QString &name) override
    {
        const auto b = behaviourOf(object());
        if (!b || !widget()->isEnabled()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (name == pressAction() && b->press) {
            b->press();
        } else if (name == toggleAction() && b->checked && (b->toggle || b->press)) {
            (b->toggle ? b->toggle : b->press)();
        } else if ((name == kExpandAction || name == kCollapseAction) && b->expanded && b->setExpanded) {
            b->setExpanded(name == kExpandAction);
        } else if ((name == increaseAction() || name == decreaseAction()) && b->value && b->value->set) {
            const double step = name == increaseAction() ? b->value->step : -b->value->step;
            b->value->set(std::clamp(b->value->current() + step, b->value->min(), b->value->max()));
        } else {
            for (const auto &[n, fn] : b->actions)
                if (n == name && fn) {
                    fn();
                    return;
                }
            QAccessibleWidget::doAction(name);
        }
    }

    QRect rect() const override
    {
        const auto b = behaviourOf(object());
        if (!b || !b->box || !widget()->isVisible())
            return QAccessibleWidget::rect();
        const QRect box = b->box();
        return QRect(widget()->mapToGlobal(box.topLeft()), box.size());
    }

    QVariant currentValue() const override
    {
        const auto b = behaviourOf(object());
        return b && b->value && b->value->current ? QVariant(b->value->current()) : QVariant();
    }
    void setCurrentValue(const QVariant &value) override
    {
        const auto b = behaviourOf(object());
        if (b && b->value && b->value->set && value.canConvert<double>())
            b->value->set(std::clamp(value.toDouble(), b->value->min(), b->value->max()));
    }
    QVariant maximumValue() const override
    {
        const auto b = behaviourOf(object());
        return b && b->value ? QVariant(b->value->max()) : QVariant();
    }
    QVariant minimumValue() const override
    {
        const auto b = behaviourOf(object());
        return b && b->value ? QVariant(b->value->min()) : QVariant();
    }
    QVariant minimumStepSize() const override
    {
        const auto b = behaviourOf(object());
        return b && b->value ? QVariant(b->value->step) : QVariant();
    }
};

// Any other button: Qt's own interface would flip a checkable one's mark by Toggle without the
// click its owner listens to, and press it only a moment later. This one keeps Qt's role, name
// and state and runs the tap at once for Press and Toggle alike.
class TapButtonInterface : public QAccessibleWidget {
public:
    explicit TapButtonInterface(QAbstractButton *b) : QAccessibleWidget(b, QAccessible::Button) {}

    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }

    QAccessible::Role role() const override
    {
        if (button()->isCheckable())
            return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override
    {
        QString str;
        if (t == QAccessible::Name) {
            str = widget()->accessibleName();
            if (str.isEmpty())
                str = stripMnemonic(button()->text());
        }
        return str.isEmpty() ? QAccessibleWidget::text(t) : str;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        if (auto *push = qobject_cast<QPushButton *>(button()))
            s.defaultButton = push->isDefault();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) {
            names << pressAction();
            if (button()->isCheckable())
                names << toggleAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name == pressAction() || name == toggleAction())
            tap(button());
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // "&&" shows one "&"; a lone "&" marks a shortcut and is not read.
    static QString stripMnemonic(const QString &text)
    {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'&') {
                if (i + 1 < text.size() && text[i + 1] == u'&')
                    out += u'&', ++i;
                continue;
            }
            out += text[i];
        }
        return out;
    }
};

// Buttons that open a menu keep Qt's interface, which offers the menu.
bool tapsAsAButton(QAbstractButton *b)
{
    if (auto *push = qobject_cast<QPushButton *>(b); push && push->menu())
        return false;
    if (auto *tool = qobject_cast<QToolButton *>(b); tool && tool->menu())
        return false;
    return true;
}

} // namespace

namespace {

QAccessibleInterface *roleFactory(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    const QVariant role = w->property(kRoleProperty);
    if (role.isValid())
        return new PaintedControlInterface(w, static_cast<QAccessible::Role>(role.toInt()));
    if (auto *button = qobject_cast<QAbstractButton *>(w); button && tapsAsAButton(button))
        return new TapButtonInterface(button);
    return nullptr;
}

bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Dial:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

// Parts of a control (the field inside a spin box or combo box) speak through it.
bool insideControl(const QWidget *w, const QWidget *root)
{
    for (const QWidget *at = w->parentWidget(); at && at != root; at = at->parentWidget()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(at));
        if (iface && isControlRole(iface->role()))
            return true;
    }
    return false;
}

template <class F>
void eachControl(QWidget *root, F fn)
{
    const auto widgets = root->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (insideControl(w, root))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (!iface)
            continue;
        const QAccessible::Role role = iface->role();
        const bool control = isControlRole(role);
        // A widget that takes focus but is a plain client paints itself and has no role yet.
        const bool roleless = !control && role == QAccessible::Client && w->focusPolicy() != Qt::NoFocus
            && !w->property(kRoleProperty).isValid();
        if (control || roleless)
            fn(w, iface, roleless);
    }
}

} // namespace

void installRoleFactory()
{
    // Qt asks the factory installed last first, and QApplication installs its own for the
    // widgets it ships as it starts: ours goes in once the application has started.
    static bool installed = false;
    if (installed || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    installed = true;
    QAccessible::installFactory(roleFactory);
}

namespace {
void installOnceStarted()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { installRoleFactory(); }, Qt::QueuedConnection);
}
// Buttons no screen names (a dialog's) are pressed as tapped too.
Q_COREAPP_STARTUP_FUNCTION(installOnceStarted)
} // namespace

namespace {
void giveRole(QWidget *widget, QAccessible::Role role)
{
    widget->setProperty(kRoleProperty, int(role));
    // Qt makes and keeps a widget's interface at its first change of name, text or state (a
    // screen names itself as it is made): one that is not ours, or of another role, is dropped,
    // so the next query makes ours.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
        made && (made->role() != role || !dynamic_cast<PaintedControlInterface *>(made)))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
} // namespace

void setAccessible(QWidget *widget, const QString &name, QAccessible::Role role, const QString &description)
{
    installRoleFactory();
    giveRole(widget, role);
    widget->setAccessibleName(name);
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

namespace {

// Where a key moves a value to, if it is a key for values.
std::optional<double> movedValue(int key, const AccessibleValue &v)
{
    double steps = 0;
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        steps = 1;
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        steps = -1;
        break;
    case Qt::Key_PageUp:
        steps = 10;
        break;
    case Qt::Key_PageDown:
        steps = -10;
        break;
    case Qt::Key_Home:
        return v.min();
    case Qt::Key_End:
        return v.max();
    default:
        return std::nullopt;
    }
    return std::clamp(v.current() + steps * v.step, v.min(), v.max());
}

// The keys of a control the platform made a Tab stop: Enter, Space and Return do what Press
// (or, for one that is only checkable, Toggle) does, as a tap; the arrows, Page Up/Down, Home
// and End move a value as Increase and Decrease do.
class KeyTap : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *e = static_cast<QKeyEvent *>(event);
        const int key = e->key();
        auto *w = static_cast<QWidget *>(watched);
        const auto it = behaviours().find(w);
        if (!w->hasFocus() || it == behaviours().end())
            return false;
        const std::shared_ptr<AccessibleBehaviour> b = it->second; // the press may replace it
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (!b->press && !b->toggle)
                return false;
            if (!e->isAutoRepeat() && w->isEnabled())
                (b->press ? b->press : b->toggle)();
            return true;
        }
        if (!b->value || !b->value->set || !b->value->current
            || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const std::optional<double> to = movedValue(key, *b->value);
        if (!to)
            return false;
        if (w->isEnabled()) {
            b->value->set(*to);
            w->update();
        }
        return true;
    }
};

constexpr char kKeyTapProperty[] = "vorloKeyTap";

} // namespace

void setAccessibleBehaviour(QWidget *widget, AccessibleBehaviour behaviour)
{
    if (!widget)
        return;
    installRoleFactory();
    // A control a tap operates (or whose value the pointer moves) is reached by Tab, and its
    // keys do what its actions do: one that takes no focus of its own (it handles no keys
    // either) gets both here.
    const bool operable = behaviour.press || behaviour.toggle || (behaviour.value && behaviour.value->set);
    if (operable && !widget->property(kKeyTapProperty).isValid() && widget->focusPolicy() == Qt::NoFocus
        && !qobject_cast<QAbstractButton *>(widget)) {
        static QPointer<KeyTap> keys;
        if (!keys)
            keys = new KeyTap(QCoreApplication::instance());
        widget->setProperty(kKeyTapProperty, true);
        widget->setFocusPolicy(Qt::TabFocus);
        widget->installEventFilter(keys);
    }
    if (!widget->property(kRoleProperty).isValid())
        giveRole(widget, QAccessible::Button);
    widget->setProperty(kActionHoldsProperty, behaviour.standsForHold);
    const bool known = behaviours().count(widget) > 0;
    behaviours()[widget] = std::make_shared<AccessibleBehaviour>(std::move(behaviour));
    if (!known)
        QObject::connect(widget, &QObject::destroyed, [widget] { behaviours().erase(widget); });
}

QStringList accessibleActions(QWidget *widget)
{
    installRoleFactory();
    QAccessibleInterface *iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

bool doAccessibleAction(QWidget *widget, const QString &name)
{
    installRoleFactory();
    QAccessibleInterface *iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(name))
        return false;
    actions->doAction(name);
    return true;
}

QList<QWidget *> unnamedControls(QWidget *root)
{
    QList<QWidget *> out;
    eachControl(root, [&](QWidget *w, QAccessibleInterface *iface, bool roleless) {
        if (roleless || iface->text(QAccessible::Name).trimmed().isEmpty())
            out.append(w);
    });
    return out;
}

QList<QWidget *> accessibleControls(QWidget *root)
{
    QList<QWidget *> out;
    eachControl(root, [&](QWidget *w, QAccessibleInterface *, bool) { out.append(w); });
    return out;
}

QStringList accessibleControlNames(QWidget *root)
{
    QStringList out;
    eachControl(root,
                [&](QWidget *, QAccessibleInterface *iface, bool) { out.append(iface->text(QAccessible::Name)); });
    return out;
}

} // namespace vorlo::platform
