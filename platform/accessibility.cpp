/*
 * Gives self-painted widgets a role for assistive technology and lists the controls below a
 * widget. setAccessible() stores the role as a dynamic property, which roleFactory() reads back
 * when Qt asks for the widget's interface. The two listing functions share one walk,
 * eachControl(), and differ only in what they collect.
 */
#include "platform/accessibility.h"

#include <QAccessibleWidget>
#include <QVariant>

#include <mutex>

namespace vorlo::platform {

namespace {

constexpr const char *kRoleProperty = "vorloAccessibleRole";

// Returning null passes the object on to the factories installed earlier, so Qt's own controls
// keep their usual interface.
QAccessibleInterface *roleFactory(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    const QVariant role = w->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(w, static_cast<QAccessible::Role>(role.toInt()));
}

// Used in two ways: a role listed here gets its widget reported, and also hides the widgets nested
// in it.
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
    // Stops short of root, so a root that is itself a control does not hide its children. For the
    // line edit in a spin box, the first parent has the role SpinBox and the answer is true.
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

void setAccessible(QWidget *widget, const QString &name, QAccessible::Role role, const QString &description)
{
    // Installed a single time; it serves later widgets too, as it reads the property at each
    // request.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(roleFactory); });
    widget->setProperty(kRoleProperty, int(role));
    widget->setAccessibleName(name);
    if (!description.isEmpty())
        widget->setAccessibleDescription(description);
}

QList<QWidget *> unnamedControls(QWidget *root)
{
    QList<QWidget *> out;
    eachControl(root, [&](QWidget *w, QAccessibleInterface *iface, bool roleless) {
        // A name of blanks counts as none, and a roleless widget is listed even if it has a name.
        if (roleless || iface->text(QAccessible::Name).trimmed().isEmpty())
            out.append(w);
    });
    return out;
}

QStringList accessibleControlNames(QWidget *root)
{
    QStringList out;
    eachControl(root, [&](QWidget *, QAccessibleInterface *iface, bool) { out.append(iface->text(QAccessible::Name)); });
    return out;
}

} // namespace vorlo::platform
