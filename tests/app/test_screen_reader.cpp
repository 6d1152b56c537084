// The hand-painted controls, driven only as a screen reader drives them (actions, states and
// values through the accessibility interface): the tabs, the add button and its menu, a task
// card's slide and long-press panes, the run screen's step rows, the island and a wheel.

#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/ui/kit/dynamic_island_simulation.h"
#include "app/ui/screens/create/create_task_modal.h"
#include "app/ui/screens/create/create_task_parts.h"
#include "app/ui/screens/create/sub_task_editor_sheet.h"
#include "app/ui/screens/home/animated_add_button.h"
#include "app/ui/screens/home/home_screen.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/home/slidable_task_card.h"
#include "app/ui/screens/task/task_completion_parts.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "app/ui/theme/app_icons.h"
#include "platform/base/accessibility.h"
#include "platform/kit/slidable.h"
#include "platform/kit/wheel_picker.h"
#include "support/screen_fixture.h"

#include <QAccessibleValueInterface>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;
using platform::accessibleActions;
using platform::doAccessibleAction;

namespace {

QAccessible::State stateOf(QWidget *w) { return QAccessible::queryAccessibleInterface(w)->state(); }

template <class W>
W *top(ScreenFixture &f)
{
    return qobject_cast<W *>(f.navigator()->topWidget());
}

} // namespace

class ScreenReaderTest : public QObject {
    Q_OBJECT
private slots:
    void tabsArePageTabsThatSwitchThePage();
    void addButtonAndItsMenu();
    void cardOffersItsPanes_data();
    void cardOffersItsPanes();
    void stepRowsTickTheirStep();
    void wheelValueIsTheItem();
    void weekdayCirclesAreCheckBoxes();
    void completionActionsCanBePressed();
};

void ScreenReaderTest::tabsArePageTabsThatSwitchThePage()
{
    ScreenFixture f;
    auto *main = new MainScreen(f.container());
    f.setRoot(main);
    const auto tabs = main->destinations();
    QCOMPARE(QAccessible::queryAccessibleInterface(tabs[1])->role(), QAccessible::PageTab);
    QVERIFY(stateOf(tabs[0]).selected);
    QVERIFY(!stateOf(tabs[1]).selected);
    QVERIFY(doAccessibleAction(tabs[1], QStringLiteral("Press")));
    ScreenFixture::settle();
    QCOMPARE(main->currentIndex(), 1);
    QVERIFY(stateOf(tabs[1]).selected);
    QVERIFY(!stateOf(tabs[0]).selected);
    QVERIFY(platform::unnamedControls(main).isEmpty());
}

void ScreenReaderTest::addButtonAndItsMenu()
{
    ScreenFixture f;
    auto *home = new HomeScreen(f.container());
    f.setRoot(home);
    auto *add = home->addButton();
    QVERIFY(accessibleActions(add).contains(QStringLiteral("Show menu")));
    // The long-press menu without a pointer.
    QVERIFY(doAccessibleAction(add, QStringLiteral("Show menu")));
    QVERIFY(add->isMenuOpen());
    QVERIFY(stateOf(add).expanded);
    QCOMPARE(add->menuItems().size(), 4);
    QVERIFY(doAccessibleAction(add, QStringLiteral("Collapse")));
    QVERIFY(!add->isMenuOpen());
    ScreenFixture::settle();
    // Its press is the tap: the wizard.
    QVERIFY(doAccessibleAction(add, QStringLiteral("Press")));
    ScreenFixture::settle();
    QVERIFY(top<CreateTaskModal>(f));
}

void ScreenReaderTest::cardOffersItsPanes_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("opens"); // the screen on top afterwards, or "dropped"
    QTest::newRow("do") << "DO"
                        << "TaskDetailScreen";
    QTest::newRow("edit") << "Edit"
                          << "CreateTaskModal";
    QTest::newRow("long press") << "Edit Steps"
                                << "SubTaskEditorSheet";
    QTest::newRow("drop") << "Drop"
                          << "dropped";
}

void ScreenReaderTest::cardOffersItsPanes()
{
    QFETCH(QString, action);
    QFETCH(QString, opens);
    ScreenFixture f;
    const Task t(QStringLiteral("t1"), QStringLiteral("Write the report"), 30min,
                 ScreenFixture::defaultNow().addSecs(3600),
                 {SubTask(QStringLiteral("s1"), QStringLiteral("Outline"), 10min),
                  SubTask(QStringLiteral("s2"), QStringLiteral("Draft"), 20min)});
    f.setTasks({t});
    auto *home = new HomeScreen(f.container());
    f.setRoot(home);
    ScreenFixture::settle();
    QVERIFY(!home->cards().isEmpty());
    platform::Slidable *row = home->cards().first()->slidable();
    QCOMPARE(QAccessible::queryAccessibleInterface(row)->role(), QAccessible::ListItem);
    QCOMPARE(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name), QStringLiteral("Write the report"));
    const QStringList actions = accessibleActions(row);
    for (const char *a : {"DO", "Edit", "Save as Template", "Drop", "Edit Steps"})
        QVERIFY2(actions.contains(QString::fromLatin1(a)), qPrintable(actions.join(", ")));
    QVERIFY(doAccessibleAction(row, action));
    ScreenFixture::settle();
    if (opens == "dropped") {
        QCOMPARE(f.container().read(taskListProvider).size(), 0);
    } else {
        QWidget *now = f.navigator()->topWidget();
        QVERIFY(now);
        QCOMPARE(QString::fromLatin1(now->metaObject()->className()).remove("vorlo::"), opens);
    }
}

void ScreenReaderTest::stepRowsTickTheirStep()
{
    ScreenFixture f;
    const Task t(QStringLiteral("t1"), QStringLiteral("Essay"), 30min, ScreenFixture::defaultNow(),
                 {SubTask(QStringLiteral("s1"), QStringLiteral("Outline"), 10min),
                  SubTask(QStringLiteral("s2"), QStringLiteral("Write"), 20min)});
    f.setTasks({t});
    f.setRoot(new MainScreen(f.container()));
    auto *run = new TaskDetailScreen(f.container(), t);
    f.navigator()->push(run);
    ScreenFixture::settle();
    QWidget *outline = nullptr;
    for (QWidget *w : run->findChildren<QWidget *>())
        if (w->accessibleName() == QLatin1String("Outline")
            && QAccessible::queryAccessibleInterface(w)->role() == QAccessible::CheckBox)
            outline = w;
    QVERIFY(outline);
    QVERIFY(!stateOf(outline).checked);
    QVERIFY(doAccessibleAction(outline, QStringLiteral("Toggle")));
    ScreenFixture::settle();
    QCOMPARE(run->completedSteps(), (QList<bool>{true, false}));
    QVERIFY(stateOf(outline).checked);
    // The island imitation over the run: expanded and collapsed by its actions.
    auto *island = f.navigator()->window()->findChild<DynamicIslandSimulation *>();
    if (island) {
        QVERIFY(!island->isExpanded());
        QVERIFY(doAccessibleAction(island, QStringLiteral("Expand")));
        QVERIFY(island->isExpanded());
        QVERIFY(stateOf(island).expanded);
    }
}

void ScreenReaderTest::wheelValueIsTheItem()
{
    platform::ItemWheelPicker wheel;
    wheel.setItemTexts({"0", "1", "2", "3", "4", "5"});
    wheel.setFirstEnabledIndex(2);
    QList<int> settled;
    connect(&wheel, &platform::ItemWheelPicker::settled, this, [&](int i) { settled << i; });
    auto *value = QAccessible::queryAccessibleInterface(&wheel)->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toDouble(), 2.0);
    QCOMPARE(value->maximumValue().toDouble(), 5.0);
    value->setCurrentValue(4);
    QCOMPARE(wheel.currentIndex(), 4);
    QVERIFY(doAccessibleAction(&wheel, QStringLiteral("Increase")));
    QVERIFY(doAccessibleAction(&wheel, QStringLiteral("Increase"))); // held at the last item
    QCOMPARE(wheel.currentIndex(), 5);
    value->setCurrentValue(0); // a disabled item is never chosen
    QCOMPARE(wheel.currentIndex(), 2);
    QCOMPARE(settled, (QList<int>{4, 5, 5, 2}));
    QCOMPARE(value->currentValue().toDouble(), 2.0);
}

void ScreenReaderTest::weekdayCirclesAreCheckBoxes()
{
    detail::SwipeableDaySelector days;
    days.resize(320, 44);
    days.show();
    days.setLanguage(QStringLiteral("en"));
    QList<int> toggled;
    days.onToggle = [&](int day) { toggled << day; };
    days.setSelectedDays({1});
    QMap<QString, QWidget *> boxes;
    for (QWidget *w : days.findChildren<QWidget *>())
        if (QAccessible::queryAccessibleInterface(w)->role() == QAccessible::CheckBox)
            boxes[w->accessibleName()] = w;
    QCOMPARE(boxes.size(), 7);
    QVERIFY(stateOf(boxes["Monday"]).checked);
    QVERIFY(!stateOf(boxes["Wednesday"]).checked);
    QCOMPARE(boxes["Wednesday"]->geometry(), days.circleRect(3)); // over its circle
    QVERIFY(doAccessibleAction(boxes["Wednesday"], QStringLiteral("Toggle")));
    QCOMPARE(toggled, QList<int>{3});
    days.setSelectedDays({1, 3});
    QVERIFY(stateOf(boxes["Wednesday"]).checked);
    days.setLanguage(QStringLiteral("zh"));
    QCOMPARE(boxes["Wednesday"]->accessibleName(), QLocale(QLocale::Chinese).dayName(3));
    QVERIFY(platform::unnamedControls(&days).isEmpty());
}

void ScreenReaderTest::completionActionsCanBePressed()
{
    detail::CompactActionButton button(nullptr);
    button.set(AppIcon::LocationOn, QStringLiteral("Location"), false, false);
    int taps = 0;
    button.onTap = [&] { ++taps; };
    QVERIFY(doAccessibleAction(&button, QStringLiteral("Press")));
    QCOMPARE(taps, 1);
    QCOMPARE(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name), QStringLiteral("Location"));
    QVERIFY(!stateOf(&button).checked);
    button.set(AppIcon::LocationOn, QStringLiteral("Location"), true, false);
    QVERIFY(stateOf(&button).checked);
}

QTEST_MAIN(ScreenReaderTest)
#include "test_screen_reader.moc"
