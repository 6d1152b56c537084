#include "platform/base/accessibility.h"

#include <QAccessibleWidget>
#include <QVariant>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace vorlo::platform {

namespace {

std::map<const QObject *, std::shared_ptr<AccessibleBehaviour>> &behaviours()
{
    static std::map<const QObject *, std::shared_ptr<AccessibleBehaviour>> map;
    return map;
}

std::shared_ptr<AccessibleBehaviour> behaviourOf(const QObject *object)
{
    const auto it = behaviours().find(object);
    return it == behaviours().end() ? nullptr : it->second;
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

} // namespace

namespace {

constexpr const char *kRoleProperty = "vorloAccessibleRole";

QAccessibleInterface *roleFactory(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    const QVariant role = w->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new PaintedControlInterface(w, static_cast<QAccessible::Role>(role.toInt()));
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
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(roleFactory); });
}

void setAccessible(QWidget *widget, const QString &name, QAccessible::Role role, const QString &description)
{
    installRoleFactory();
    widget->setProperty(kRoleProperty, int(role));
    // Qt makes and keeps a widget's interface at its first name change (a screen names itself
    // as it is made): one of another role is dropped, so the next query makes ours.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget); made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    widget->setAccessibleName(name);
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

void setAccessibleBehaviour(QWidget *widget, AccessibleBehaviour behaviour)
{
    if (!widget)
        return;
    installRoleFactory();
    if (!widget->property(kRoleProperty).isValid())
        widget->setProperty(kRoleProperty, int(QAccessible::Button));
    const bool known = behaviours().count(widget) > 0;
    behaviours()[widget] = std::make_shared<AccessibleBehaviour>(std::move(behaviour));
    if (!known)
        QObject::connect(widget, &QObject::destroyed, [widget] { behaviours().erase(widget); });
}

QStringList accessibleActions(QWidget *widget)
{
    QAccessibleInterface *iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

bool doAccessibleAction(QWidget *widget, const QString &name)
{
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

QStringList accessibleControlNames(QWidget *root)
{
    QStringList out;
    eachControl(root,
                [&](QWidget *, QAccessibleInterface *iface, bool) { out.append(iface->text(QAccessible::Name)); });
    return out;
}

} // namespace vorlo::platform
