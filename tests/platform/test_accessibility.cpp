// Hand-painted controls as assistive technology sees them: the actions a behaviour offers and
// what running them does, the checked / selected / expanded states, the value of a wheel, and
// a disabled control that does nothing.

#include "platform/base/accessibility.h"

#include <QAccessibleValueInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace vorlo::platform;

namespace {

// Asks Qt for the interface at every call, so a test doesn't hold on to an old one when a role or
// behaviour changes. Qt owns the result; callers must not delete it.
QAccessibleInterface *iface(QWidget *w) { return QAccessible::queryAccessibleInterface(w); }

} // namespace

// QtTest calls each private slot as a test. A slot ending in _data first fills the table for its
// namesake, which then runs once per row. Each test builds its own widgets, and the callbacks
// capture that test's locals by reference, so no state passes from one test to the next.
class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void actionsOffered_data();
    void actionsOffered();
    void buttonShownAsTextOffersNoPress_data();
    void buttonShownAsTextOffersNoPress();
    void pressToggleAndNamedActions();
    void statesFollowTheControl();
    void valueOfAWheel();
    void disabledControlDoesNothing();
    void behaviourGivenAfterTheInterfaceExists();
    void roleGivenAfterTheWidgetWasNamed();
    void keyboardTapsWhatAPointerTaps_data();
    void keyboardTapsWhatAPointerTaps();
    void keysMoveAValue_data();
    void keysMoveAValue();
};

void AccessibilityTest::actionsOffered_data()
{
    // Column names and types must match the QFETCH lines of the test; kind picks which callbacks
    // it fills in.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("button") << "press" << QStringList{"Press"};
    // The test sets checked and press here but no toggle, so Toggle has to be offered on the
    // strength of checked alone.
    QTest::newRow("check box") << "checked" << QStringList{"Press", "Toggle"};
    QTest::newRow("collapsed island") << "expand" << QStringList{"Press", "Expand"};
    QTest::newRow("wheel") << "value" << QStringList{"Increase", "Decrease"};
    QTest::newRow("card") << "named" << QStringList{"Press", "Edit", "Delete"};
}

void AccessibilityTest::actionsOffered()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, actions);
    QWidget w;
    setAccessible(&w, QStringLiteral("control"), QAccessible::Button);
    AccessibleBehaviour b;
    double v = 3;
    // Every kind but the wheel can be pressed, which is why Press stands in each of the other
    // rows.
    if (kind != "value")
        b.press = [] {};
    if (kind == "checked")
        b.checked = [] { return false; };
    // expanded answers false, so the action expected is Expand and not Collapse.
    if (kind == "expand") {
        b.expanded = [] { return false; };
        b.setExpanded = [](bool) {};
    }
    // The positions are current, minimum 1, maximum 5, step 1 and set; v starts at 3, with room to
    // move both ways.
    if (kind == "value")
        b.value = AccessibleValue{[&] { return v; }, 1, 5, 1, [&](double x) { v = x; }};
    if (kind == "named")
        b.actions = {{QStringLiteral("Edit"), [] {}}, {QStringLiteral("Delete"), [] {}}};
    setAccessibleBehaviour(&w, std::move(b));
    // Only the presence of each expected action is checked: further actions in the list don't fail
    // the row.
    const QStringList offered = accessibleActions(&w);
    for (const QString &a : actions)
        QVERIFY2(offered.contains(a), qPrintable(a + " not in " + offered.join(", ")));
}

// A painted button shown as a figure to read (a static text) opens nothing: it offers no Press
// that would do nothing; shown as a button it is pressed as it is tapped.
void AccessibilityTest::buttonShownAsTextOffersNoPress_data()
{
    QTest::addColumn<int>("role");
    // Serves twice: whether Press is listed, and whether running it gives one click or none.
    QTest::addColumn<bool>("pressed");
    QTest::newRow("text") << int(QAccessible::StaticText) << false;
    QTest::newRow("button") << int(QAccessible::Button) << true;
}

void AccessibilityTest::buttonShownAsTextOffersNoPress()
{
    QFETCH(int, role);
    QFETCH(bool, pressed);
    // No behaviour is set on this button, so any Press comes from its being a QPushButton, and the
    // role alone decides the outcome.
    QPushButton b;
    setAccessible(&b, QStringLiteral("Streak: 3 days"), QAccessible::Role(role));
    int clicks = 0;
    connect(&b, &QPushButton::clicked, [&] { ++clicks; });
    QCOMPARE(accessibleActions(&b).contains(QStringLiteral("Press")), pressed);
    // The result is not looked at; the click count below shows whether the action reached the
    // button.
    doAccessibleAction(&b, QStringLiteral("Press"));
    QCOMPARE(clicks, pressed ? 1 : 0);
}

void AccessibilityTest::pressToggleAndNamedActions()
{
    QWidget w;
    setAccessible(&w, QStringLiteral("Monday"), QAccessible::CheckBox);
    bool on = false;
    int edits = 0;
    // No toggle is given. on goes from false to true with Press and back to false with Toggle, so
    // each action must run press exactly once.
    setAccessibleBehaviour(&w,
                           {.press = [&] { on = !on; },
                            .checked = [&] { return on; },
                            .actions = {{QStringLiteral("Edit"), [&] { ++edits; }}}});
    QVERIFY(doAccessibleAction(&w, QStringLiteral("Press")));
    QVERIFY(on);
    // on is a plain local that only the callbacks can see, so the state has to be read through
    // checked.
    QVERIFY(iface(&w)->state().checked);
    QVERIFY(doAccessibleAction(&w, QStringLiteral("Toggle"))); // toggle falls back to press
    QVERIFY(!on);
    QVERIFY(doAccessibleAction(&w, QStringLiteral("Edit")));
    QCOMPARE(edits, 1);
    // Only Edit was named, so an action the control does not have must report false.
    QVERIFY(!doAccessibleAction(&w, QStringLiteral("Delete")));
    QCOMPARE(iface(&w)->role(), QAccessible::CheckBox);
    QCOMPARE(iface(&w)->text(QAccessible::Name), QStringLiteral("Monday"));
}

void AccessibilityTest::statesFollowTheControl()
{
    QWidget tab;
    setAccessible(&tab, QStringLiteral("Tasks"), QAccessible::PageTab);
    // Starting at 1 means another tab is current; press moves it to 0, the index that selected
    // compares with.
    int current = 1;
    setAccessibleBehaviour(&tab, {.press = [&] { current = 0; }, .selected = [&] { return current == 0; }});
    // A tab that is not selected must still say that it can be; having a selected callback is
    // enough, whatever it returns.
    QVERIFY(iface(&tab)->state().selectable);
    QVERIFY(!iface(&tab)->state().selected);
    doAccessibleAction(&tab, QStringLiteral("Press"));
    QVERIFY(iface(&tab)->state().selected);

    QWidget island;
    setAccessible(&island, QStringLiteral("Dynamic Island"), QAccessible::Button);
    bool open = false;
    // There is no press here: Expand has to work through setExpanded, which receives the wanted
    // state and stores it in open.
    setAccessibleBehaviour(&island, {.expanded = [&] { return open; }, .setExpanded = [&](bool e) { open = e; }});
    QVERIFY(iface(&island)->state().expandable);
    QVERIFY(iface(&island)->state().collapsed);
    QVERIFY(doAccessibleAction(&island, QStringLiteral("Expand")));
    QVERIFY(open);
    QVERIFY(iface(&island)->state().expanded);
    // The list depends on the state at the time of asking: Collapse is offered now that open is
    // true.
    QCOMPARE(accessibleActions(&island).contains(QStringLiteral("Collapse")), true);
    QVERIFY(!doAccessibleAction(&island, QStringLiteral("Expand"))); // already open
}

void AccessibilityTest::valueOfAWheel()
{
    QWidget wheel;
    setAccessible(&wheel, QStringLiteral("minutes"), QAccessible::SpinBox);
    // One step below the maximum: the first Increase reaches 59 and the second must leave it
    // there.
    int minutes = 58;
    setAccessibleBehaviour(
        &wheel,
        {.value = AccessibleValue{[&] { return double(minutes); }, 0, 59, 1, [&](double v) { minutes = int(v); }}});
    auto *value = iface(&wheel)->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->currentValue().toDouble(), 58.0);
    QCOMPARE(value->maximumValue().toDouble(), 59.0);
    doAccessibleAction(&wheel, QStringLiteral("Increase"));
    doAccessibleAction(&wheel, QStringLiteral("Increase")); // held at the maximum
    QCOMPARE(minutes, 59);
    // The set callback stores whatever it is given, so the 0 below shows that the limit was
    // applied before the callback ran.
    value->setCurrentValue(-4); // clamped to the minimum
    QCOMPARE(minutes, 0);
    doAccessibleAction(&wheel, QStringLiteral("Decrease"));
    QCOMPARE(minutes, 0);
}

void AccessibilityTest::disabledControlDoesNothing()
{
    QWidget w;
    setAccessible(&w, QStringLiteral("Save"), QAccessible::Button);
    int presses = 0;
    setAccessibleBehaviour(&w, {.press = [&] { ++presses; }});
    // Disabled after the behaviour was given, so the check has to be made when the action runs,
    // not when the callbacks are handed over.
    w.setEnabled(false);
    doAccessibleAction(&w, QStringLiteral("Press"));
    QCOMPARE(presses, 0);
    QVERIFY(iface(&w)->state().disabled);
}

void AccessibilityTest::behaviourGivenAfterTheInterfaceExists()
{
    QWidget w;
    setAccessible(&w, QStringLiteral("add"), QAccessible::Button);
    // The Button role by itself gives a plain widget no Press; that takes a press callback.
    QVERIFY(accessibleActions(&w).isEmpty() || !accessibleActions(&w).contains(QStringLiteral("Press")));
    int presses = 0;
    setAccessibleBehaviour(&w, {.press = [&] { ++presses; }});
    QVERIFY(doAccessibleAction(&w, QStringLiteral("Press")));
    QCOMPARE(presses, 1);
    // Replaced, not added to.
    setAccessibleBehaviour(&w, {.press = [&] { presses += 10; }});
    // The first press made the count 1 and the replacement adds 10, giving 11; if both callbacks
    // ran, it would be 12.
    doAccessibleAction(&w, QStringLiteral("Press"));
    QCOMPARE(presses, 11);
}

// A screen names itself as it is made, and Qt keeps the plain interface it made then; a role
// given afterwards (a card that is a screen and a button) still reaches assistive technology.
void AccessibilityTest::roleGivenAfterTheWidgetWasNamed()
{
    QWidget w;
    w.setAccessibleName(QStringLiteral("screen"));
    // Client is the role Qt gives a plain QWidget. Checking it first shows that the Button role
    // further down comes from setAccessible.
    QCOMPARE(iface(&w)->role(), QAccessible::Client);
    setAccessible(&w, QStringLiteral("Morning digest"), QAccessible::Button);
    int presses = 0;
    setAccessibleBehaviour(&w, {.press = [&] { ++presses; }});
    QCOMPARE(iface(&w)->role(), QAccessible::Button);
    QCOMPARE(iface(&w)->text(QAccessible::Name), QStringLiteral("Morning digest"));
    QVERIFY(doAccessibleAction(&w, QStringLiteral("Press")));
    QCOMPARE(presses, 1);
}

// A painted control that a tap operates and that takes no focus of its own becomes a Tab stop
// whose Space, Enter and Return do what Press does (once for a held key, never while it is
// disabled); one that takes the focus itself keeps its own keys.
void AccessibilityTest::keyboardTapsWhatAPointerTaps_data()
{
    // kind decides how the control is set up; tabStop is about the focus policy, and presses
    // counts runs of press or toggle.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("tabStop");
    QTest::addColumn<int>("presses");
    QTest::newRow("space") << "press" << int(Qt::Key_Space) << true << 1;
    QTest::newRow("enter") << "press" << int(Qt::Key_Enter) << true << 1;
    QTest::newRow("return") << "press" << int(Qt::Key_Return) << true << 1;
    QTest::newRow("held key") << "held" << int(Qt::Key_Space) << true << 1;
    QTest::newRow("other key") << "press" << int(Qt::Key_A) << true << 0;
    // A disabled control keeps Tab in its focus policy, hence true, although the Tab key passes
    // over it.
    QTest::newRow("disabled") << "disabled" << int(Qt::Key_Space) << true << 0;
    // Without a press callback, Space runs toggle instead.
    QTest::newRow("toggle only") << "toggle" << int(Qt::Key_Space) << true << 1;
    // This value has no set callback, so keys could change nothing and the control is not made a
    // Tab stop.
    QTest::newRow("value only") << "value" << int(Qt::Key_Space) << false << 0;
    // It is a Tab stop through the StrongFocus the test gives it, and for that reason Space must
    // not run press.
    QTest::newRow("focus of its own") << "own" << int(Qt::Key_Space) << true << 0;
}

void AccessibilityTest::keyboardTapsWhatAPointerTaps()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    QFETCH(bool, tabStop);
    QFETCH(int, presses);
    QWidget window;
    // Created before w, so it comes first in the tab order and one Tab from it should land on w.
    auto *before = new QLineEdit(&window);
    auto *w = new QWidget(&window);
    w->setGeometry(0, 40, 40, 40);
    // The policy has to be in place before the behaviour is given, so that the control already
    // takes focus of its own by then.
    if (kind == QLatin1String("own"))
        w->setFocusPolicy(Qt::StrongFocus);
    setAccessible(w, QStringLiteral("Open"), QAccessible::Button);
    int pressed = 0;
    if (kind == QLatin1String("toggle"))
        setAccessibleBehaviour(w, {.checked = [] { return false; }, .toggle = [&] { ++pressed; }});
    else if (kind == QLatin1String("value"))
        setAccessibleBehaviour(w, {.value = AccessibleValue{.current = [] { return 1.0; }, .maximum = 2}});
    else
        setAccessibleBehaviour(w, {.press = [&] { ++pressed; }});
    if (kind == QLatin1String("disabled"))
        w->setEnabled(false);
    window.show();
    window.activateWindow();
    // Focus is only given within an active window; without this wait focusWidget() could be null
    // and the checks below would fail by chance.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(bool(w->focusPolicy() & Qt::TabFocus), tabStop);
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    // When w is no Tab stop or is disabled, the Tab must not reach it.
    QCOMPARE(QApplication::focusWidget() == w, tabStop && kind != QLatin1String("disabled"));
    // Gives w the focus without regard to its policy, so the value-only row tries its key on a
    // focused control too.
    w->setFocus(Qt::OtherFocusReason);
    if (kind == QLatin1String("held")) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral(" "));
        // The last argument marks this as an auto-repeat. Two key presses arrive with no release
        // between them, yet only one may count.
        QKeyEvent again(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(w, &down);
        QApplication::sendEvent(w, &again);
    } else {
        QTest::keyClick(w, Qt::Key(key));
    }
    QCOMPARE(pressed, presses);
}

// A painted control whose value a pointer moves (a seek bar) and that takes no focus of its own
// becomes a Tab stop whose keys move the value as Increase and Decrease do, within its range.
void AccessibilityTest::keysMoveAValue_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    const int none = Qt::NoModifier;
    QTest::newRow("right increases") << "seek" << int(Qt::Key_Right) << none << 30.0 << 35.0;
    QTest::newRow("up increases") << "seek" << int(Qt::Key_Up) << none << 30.0 << 35.0;
    QTest::newRow("left decreases") << "seek" << int(Qt::Key_Left) << none << 30.0 << 25.0;
    QTest::newRow("down decreases") << "seek" << int(Qt::Key_Down) << none << 30.0 << 25.0;
    // Ten steps of 5 take 30 to 80, still under the maximum of 90.
    QTest::newRow("page up, ten steps") << "seek" << int(Qt::Key_PageUp) << none << 30.0 << 80.0;
    // Ten steps down from 30 would be -20, so the value stops at the minimum of 10.
    QTest::newRow("page down, within the range") << "seek" << int(Qt::Key_PageDown) << none << 30.0 << 10.0;
    QTest::newRow("home") << "seek" << int(Qt::Key_Home) << none << 30.0 << 10.0;
    QTest::newRow("end") << "seek" << int(Qt::Key_End) << none << 30.0 << 90.0;
    QTest::newRow("right at the end stays") << "seek" << int(Qt::Key_Right) << none << 90.0 << 90.0;
    // Unlike Press, a repeat counts here: 30 goes to 35 and then to 40.
    QTest::newRow("held key moves again") << "held" << int(Qt::Key_Right) << none << 30.0 << 40.0;
    QTest::newRow("ctrl+right is not for it")
        << "seek" << int(Qt::Key_Right) << int(Qt::ControlModifier) << 30.0 << 30.0;
    QTest::newRow("other key") << "seek" << int(Qt::Key_A) << none << 30.0 << 30.0;
    QTest::newRow("disabled") << "disabled" << int(Qt::Key_Right) << none << 30.0 << 30.0;
    // End must go to 120, the upper bound that range returns, and not to the fixed maximum of 90.
    QTest::newRow("range that changes") << "growing" << int(Qt::Key_End) << none << 30.0 << 120.0;
}

void AccessibilityTest::keysMoveAValue()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(double, from);
    QFETCH(double, to);
    QWidget window;
    auto *before = new QLineEdit(&window);
    auto *bar = new QWidget(&window);
    bar->setGeometry(0, 40, 200, 20);
    setAccessible(bar, QStringLiteral("progress"), QAccessible::Slider);
    double at = from;
    // set stores without checking, so the limits seen in the table have to be kept by the key
    // handling.
    AccessibleValue value{
        .current = [&] { return at; }, .minimum = 10, .maximum = 90, .step = 5, .set = [&](double v) { at = v; }};
    // range takes the place of the fixed 10 to 90. It must be filled in before value is copied
    // into the behaviour below.
    if (kind == QLatin1String("growing"))
        value.range = [] { return std::pair<double, double>(0, 120); };
    setAccessibleBehaviour(bar, {.value = value});
    if (kind == QLatin1String("disabled"))
        bar->setEnabled(false);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Holds for the disabled row as well: disabling changes whether Tab reaches the bar, not its
    // policy.
    QVERIFY(bar->focusPolicy() & Qt::TabFocus);
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget() == bar, kind != QLatin1String("disabled"));
    bar->setFocus(Qt::OtherFocusReason);
    if (kind == QLatin1String("held")) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent again(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(bar, &down);
        QApplication::sendEvent(bar, &again);
    } else {
        QTest::keyClick(bar, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QCOMPARE(at, to);
    // The keys and the accessible actions agree.
    if (kind == QLatin1String("seek") && key == Qt::Key_Right && modifiers == int(Qt::NoModifier) && from < 90) {
        QVERIFY(doAccessibleAction(bar, QAccessibleActionInterface::decreaseAction()));
        QCOMPARE(at, from);
    }
}

// Makes the QApplication that the widgets need, then runs the slots.
QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
