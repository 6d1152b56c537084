// The hand-painted controls, driven only as a screen reader drives them (actions, states and
// values through the accessibility interface): the tabs, the add button and its menu, a task
// card's slide and long-press panes, the run screen's step rows, the island and a wheel; and
// every checkable control, whose Toggle and Press must do what a tap does (an option group
// then shows one checked option), not merely flip its mark.

#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/storage_service.h"
#include "app/ui/kit/dynamic_island_simulation.h"
#include "app/ui/kit/typewriter_text.h"
#include "app/ui/screens/analysis/task_list_item.h"
#include "app/ui/screens/analysis/timeline_item_with_line.h"
#include "app/ui/screens/create/create_task_modal.h"
#include "app/ui/screens/create/create_task_parts.h"
#include "app/ui/screens/create/sub_task_editor_sheet.h"
#include "app/ui/screens/focus/focus_sound_sheet.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/screens/home/animated_add_button.h"
#include "app/ui/screens/home/home_screen.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/home/slidable_task_card.h"
#include "app/ui/screens/settings/settings_screen.h"
#include "app/ui/screens/task/task_completion_parts.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "app/ui/screens/venting/encouragement_view.h"
#include "app/ui/theme/app_icons.h"
#include "platform/base/accessibility.h"
#include "platform/kit/slidable.h"
#include "platform/kit/table_calendar.h"
#include "platform/kit/wheel_picker.h"
#include "support/focus_world.h"
#include "support/screen_fixture.h"

#include <QAccessibleValueInterface>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;
using platform::accessibleActions;
using platform::doAccessibleAction;

namespace {

// The state is asked for anew on every call, so a check made after an action sees the result of
// that action and not an earlier snapshot. The interface is dereferenced directly, so w must be a
// live widget, never null.
QAccessible::State stateOf(QWidget *w) { return QAccessible::queryAccessibleInterface(w)->state(); }

// Gives the screen on top of the navigator as a W, or null when the top is of another class, so a
// caller can check with QVERIFY which screen an action opened.
template <class W>
W *top(ScreenFixture &f)
{
    return qobject_cast<W *>(f.navigator()->topWidget());
}

} // namespace

// Qt Test runs the private slots in order. A slot ending in _data fills a table first, and the
// slot of the same name without that ending then runs once per row, reading its columns with
// QFETCH. The tests build their own fixtures or widgets, so no test relies on what another one
// left behind.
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
    void optionGroupsTakeTheChosenOption_data();
    void optionGroupsTakeTheChosenOption();
    void switchStoresWhatItShows_data();
    void switchStoresWhatItShows();
    void timelineEntryUnfoldsByToggle();
    void recordsShowTheirStepsWithoutALongPress_data();
    void recordsShowTheirStepsWithoutALongPress();
    void islandExpandsByItsAction();
    void readTextsAreInTheTree();
    void calendarReadsItsMonthAndRecords();
    void focusRingIsNamedInTheLanguage();
    void keysDoWhatATapDoes_data();
    void keysDoWhatATapDoes();
    void addMenuByKeyboard_data();
    void addMenuByKeyboard();
    void returnPressesButtons_data();
    void returnPressesButtons();
};

// Presses the second tab through its accessible action and then checks both sides of the change:
// the page index, and the selected state moving from the first tab to the second.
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
    // Run after the switch, so the second page is the current one when the whole main screen is
    // searched for controls without a name.
    QVERIFY(platform::unnamedControls(main).isEmpty());
}

// Opens the menu, measures its items, collapses it and then presses the button. The order matters:
// Press is tried once the menu is closed, so it has to act as a plain tap and not as a choice in
// an open menu.
void ScreenReaderTest::addButtonAndItsMenu()
{
    ScreenFixture f;
    auto *home = new HomeScreen(f.container());
    f.setRoot(home);
    auto *add = home->addButton();
    QVERIFY(accessibleActions(add).contains(QStringLiteral("Show menu")));
    // The long-press menu without a pointer.
    QVERIFY(doAccessibleAction(add, QStringLiteral("Show menu")));
    // The open flag and the expanded state are read with no settle() in between, so the action
    // must change them at once and not when some animation ends.
    QVERIFY(add->isMenuOpen());
    QVERIFY(stateOf(add).expanded);
    QCOMPARE(add->menuItems().size(), 4);
    // Each item is shown where it is drawn: an item's height, one below the other.
    QRect above;
    // The variable above starts as a null rectangle, so the first item has nothing to be compared
    // with; from the second item on it holds the box of the one before.
    for (QAbstractButton *item : add->menuItems()) {
        const QRect box = QAccessible::queryAccessibleInterface(item)->rect();
        // This is the height of the box reported to the screen reader, which may be smaller than
        // the widget that paints the item.
        QCOMPARE(box.height(), 48);
        // Accessible rectangles are in screen coordinates, so the widget's own rectangle is mapped
        // to the screen before the two are compared. Containment rather than equality leaves room
        // for a margin around the item.
        QVERIFY(QRect(item->mapToGlobal(QPoint()), item->size()).contains(box));
        // QRect::bottom() is top + height - 1, so the strict comparison still lets items touch: a
        // box at 100 with height 48 has its bottom at 147, and the next one may start at 148.
        if (!above.isNull())
            QVERIFY2(box.top() > above.bottom(),
                     qPrintable(QStringLiteral("%1 overlaps the item above").arg(item->text())));
        above = box;
    }
    QVERIFY(doAccessibleAction(add, QStringLiteral("Collapse")));
    QVERIFY(!add->isMenuOpen());
    ScreenFixture::settle();
    // Its press is the tap: the wizard.
    QVERIFY(doAccessibleAction(add, QStringLiteral("Press")));
    ScreenFixture::settle();
    QVERIFY(top<CreateTaskModal>(f));
}

// The action column holds the name exactly as the row offers it, which is the English label. The
// opens column holds a class name without its namespace, so renaming a screen class means changing
// it here too.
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

// Performs one action per row of the table on the first card of a home screen holding a single
// task, then looks at either the task list or the navigator to see what came of it.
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
    // The card's actions sit on the sliding row inside it, so the row, not the card, is the object
    // a screen reader meets as a list item named after the task.
    platform::Slidable *row = home->cards().first()->slidable();
    QCOMPARE(QAccessible::queryAccessibleInterface(row)->role(), QAccessible::ListItem);
    QCOMPARE(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name), QStringLiteral("Write the report"));
    // The whole set of names is checked whichever action the row goes on to perform. Save as
    // Template is checked here for being offered, but no row performs it.
    const QStringList actions = accessibleActions(row);
    for (const char *a : {"DO", "Edit", "Save as Template", "Drop", "Edit Steps"})
        QVERIFY2(actions.contains(QString::fromLatin1(a)), qPrintable(actions.join(", ")));
    QVERIFY(doAccessibleAction(row, action));
    ScreenFixture::settle();
    // A drop is judged by the data and not by a screen: the list started with one task, so it must
    // now be empty.
    if (opens == "dropped") {
        QCOMPARE(f.container().read(taskListProvider).size(), 0);
    } else {
        QWidget *now = f.navigator()->topWidget();
        QVERIFY(now);
        // className() gives the qualified name, such as vorlo::TaskDetailScreen, and the prefix is
        // cut off to match the table. It reads the runtime class, so the screen needs its own
        // Q_OBJECT; without one the name of a base class would come back.
        QCOMPARE(QString::fromLatin1(now->metaObject()->className()).remove("vorlo::"), opens);
    }
}

// Finds the check box of the first step on the run screen, toggles it, and checks that the
// screen's record of finished steps and the box's own state agree.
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
    // Name and role are matched together, because another widget could carry the same text as the
    // step without being the thing that ticks it.
    for (QWidget *w : run->findChildren<QWidget *>())
        if (w->accessibleName() == QLatin1String("Outline")
            && QAccessible::queryAccessibleInterface(w)->role() == QAccessible::CheckBox)
            outline = w;
    QVERIFY(outline);
    QVERIFY(!stateOf(outline).checked);
    QVERIFY(doAccessibleAction(outline, QStringLiteral("Toggle")));
    ScreenFixture::settle();
    // The list goes by step position: Outline is index 0 and now done, Write is index 1 and
    // untouched. The extra parentheses keep the commas inside the braces from splitting the
    // macro's arguments.
    QCOMPARE(run->completedSteps(), (QList<bool>{true, false}));
    QVERIFY(stateOf(outline).checked);
    // The island imitation over the run: expanded and collapsed by its actions.
    auto *island = f.navigator()->window()->findChild<DynamicIslandSimulation *>();
    // This test creates no island itself, so these checks apply when the window holds one.
    // islandExpandsByItsAction builds its own island and needs no such condition.
    if (island) {
        QVERIFY(!island->isExpanded());
        QVERIFY(doAccessibleAction(island, QStringLiteral("Expand")));
        QVERIFY(island->isExpanded());
        QVERIFY(stateOf(island).expanded);
    }
}

// Drives a wheel of six items, whose first two are disabled, through its value interface and its
// Increase action. The wheel is never shown and settle() is never called, so index and signal must
// both change within the call itself.
void ScreenReaderTest::wheelValueIsTheItem()
{
    platform::ItemWheelPicker wheel;
    wheel.setItemTexts({"0", "1", "2", "3", "4", "5"});
    // Items 0 and 1 become disabled, which is why the minimum reported below is 2 and not 0, while
    // the maximum stays at the last index, 5.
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
    // Index 0 lies below the first enabled item, so the wheel goes to the nearest allowed index,
    // 2, instead of ignoring the request.
    value->setCurrentValue(0); // a disabled item is never chosen
    QCOMPARE(wheel.currentIndex(), 2);
    // One entry per request, in order: 4 from the set value, 5 from the first Increase, 5 again
    // from the one held at the end, and 2 from the request for 0. The signal is therefore sent
    // even when the index did not move.
    QCOMPARE(settled, (QList<int>{4, 5, 5, 2}));
    QCOMPARE(value->currentValue().toDouble(), 2.0);
}

// Checks that each painted weekday circle has a check box of its own behind it. Days are numbered
// as in Qt, from 1 for Monday to 7 for Sunday.
void ScreenReaderTest::weekdayCirclesAreCheckBoxes()
{
    detail::SwipeableDaySelector days;
    days.resize(320, 44);
    days.show();
    // The language is set before the boxes are collected, since they are looked up by their
    // English names.
    days.setLanguage(QStringLiteral("en"));
    QList<int> toggled;
    days.onToggle = [&](int day) { toggled << day; };
    days.setSelectedDays({1});
    // Keyed by the name a box has at this moment. The key stays when the language changes later,
    // so boxes["Wednesday"] still finds the same widget once its name is Chinese.
    QMap<QString, QWidget *> boxes;
    for (QWidget *w : days.findChildren<QWidget *>())
        if (QAccessible::queryAccessibleInterface(w)->role() == QAccessible::CheckBox)
            boxes[w->accessibleName()] = w;
    // Two boxes with the same name would overwrite each other in the map, so a size of 7 also
    // proves that the names differ. It comes before the lookups because operator[] on a missing
    // key would add a null pointer.
    QCOMPARE(boxes.size(), 7);
    QVERIFY(stateOf(boxes["Monday"]).checked);
    QVERIFY(!stateOf(boxes["Wednesday"]).checked);
    QCOMPARE(boxes["Wednesday"]->geometry(), days.circleRect(3)); // over its circle
    QVERIFY(doAccessibleAction(boxes["Wednesday"], QStringLiteral("Toggle")));
    QCOMPARE(toggled, QList<int>{3});
    // The toggle reported day 3 through onToggle; the test now plays the owner and hands back the
    // new selection, which the box must then show.
    days.setSelectedDays({1, 3});
    QVERIFY(stateOf(boxes["Wednesday"]).checked);
    days.setLanguage(QStringLiteral("zh"));
    // QLocale counts Monday as 1, so day 3 is Wednesday here as well. The box is renamed in place
    // and not replaced.
    QCOMPARE(boxes["Wednesday"]->accessibleName(), QLocale(QLocale::Chinese).dayName(3));
    QVERIFY(platform::unnamedControls(&days).isEmpty());
}

// Drives the button without a parent and without showing it, so its action, name and checked state
// have to work on the widget alone.
void ScreenReaderTest::completionActionsCanBePressed()
{
    detail::CompactActionButton button(nullptr);
    button.set(AppIcon::LocationOn, QStringLiteral("Location"), false, false);
    int taps = 0;
    button.onTap = [&] { ++taps; };
    QVERIFY(doAccessibleAction(&button, QStringLiteral("Press")));
    QCOMPARE(taps, 1);
    QCOMPARE(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name), QStringLiteral("Location"));
    // The press has been counted, yet the button is still unchecked: its mark follows what set()
    // is given, not the press, so the owner decides whether the tap changed anything.
    QVERIFY(!stateOf(&button).checked);
    // The same call with its third argument turned to true is what makes the button report itself
    // as checked.
    button.set(AppIcon::LocationOn, QStringLiteral("Location"), true, false);
    QVERIFY(stateOf(&button).checked);
}

namespace {

// The options of a group, by object name, that say they are the one taken: checked, or (a tab) selected.
template <class W>
QStringList checkedOf(const QList<W *> &options)
{
    // Names are returned instead of a count, so comparing the result with a list of one name fails
    // when the wrong option is marked as well as when two are marked at once.
    QStringList out;
    for (W *o : options)
        if (stateOf(o).checked || stateOf(o).selected)
            out << o->objectName();
    return out;
}

} // namespace

// The group column picks the screen to build. For theme and language it is also the prefix of the
// options' object names, so theme gathers theme_dark and theme_system. The option column is the
// full object name of the one to choose.
void ScreenReaderTest::optionGroupsTakeTheChosenOption_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("action");
    QTest::newRow("sound by toggle") << "sound"
                                     << "soundOption_rain"
                                     << "Toggle";
    QTest::newRow("sound by press") << "sound"
                                    << "soundOption_forest"
                                    << "Press";
    // The rows for an option already chosen guard against a plain check box's behaviour: toggling
    // the marked option must leave it marked and not leave the group with none.
    QTest::newRow("sound already chosen") << "sound"
                                          << "soundOption_none"
                                          << "Toggle";
    QTest::newRow("theme") << "theme"
                           << "theme_dark"
                           << "Toggle";
    QTest::newRow("theme already chosen") << "theme"
                                          << "theme_system"
                                          << "Toggle";
    QTest::newRow("language") << "language"
                              << "language_zh"
                              << "Toggle";
    QTest::newRow("language by press") << "language"
                                       << "language_zh"
                                       << "Press";
    QTest::newRow("home mode") << "mode"
                               << "planningChip"
                               << "Press";
    QTest::newRow("home mode already shown") << "mode"
                                             << "todayChip"
                                             << "Press";
}

// The sound sheet's sounds, the theme pills, the language pills and the home's mode chips (tabs
// over its list): the option a screen reader picks is the one taken (what a tap takes), and it
// is the only one checked (or selected).
void ScreenReaderTest::optionGroupsTakeTheChosenOption()
{
    QFETCH(QString, group);
    QFETCH(QString, option);
    QFETCH(QString, action);
    FocusWorld world;
    platform::ProviderContainer &c = world.container();
    // Held as the common button base, so that sounds, chips and pills of different classes can go
    // through the same checks below.
    QList<QAbstractButton *> options;
    QWidget *screen = nullptr;
    if (group == QLatin1String("sound")) {
        // The sheet opens itself on the navigator and is then fetched from the top, as nothing is
        // handed back here.
        FocusSoundSheet::show(c, world.navigator());
        ScreenFixture::settle();
        auto *sheet = qobject_cast<FocusSoundSheet *>(world.navigator()->topWidget());
        QVERIFY(sheet);
        screen = sheet;
        for (auto *o : sheet->findChildren<detail::SoundOption *>())
            options << o;
    } else if (group == QLatin1String("mode")) {
        auto *home = new HomeScreen(c);
        world.fixture->setRoot(home);
        ScreenFixture::settle();
        screen = home;
        for (const char *chip : {"todayChip", "planningChip"})
            options << home->findChild<QAbstractButton *>(QString::fromLatin1(chip));
    } else {
        auto *settings = new SettingsScreen(c);
        world.fixture->setRoot(settings);
        ScreenFixture::settle();
        screen = settings;
        // The settings screen holds several groups at once, so the underscore after the group name
        // matters: it limits the list to buttons named after this group.
        for (auto *o : settings->findChildren<QAbstractButton *>())
            if (o->objectName().startsWith(group + QLatin1Char('_')))
                options << o;
    }
    QVERIFY(options.size() >= 2);
    // Checked before the action as well: the group must start with one marked option, or the
    // comparison afterwards would say little about the change.
    QCOMPARE(checkedOf(options).size(), 1);
    auto *chosen = screen->findChild<QAbstractButton *>(option);
    QVERIFY(chosen);
    QVERIFY(doAccessibleAction(chosen, action));
    ScreenFixture::settle();
    // The pointers collected before the action are read again here, so the screen must keep its
    // option buttons alive when the choice changes. Rebuilding them would leave this list pointing
    // at deleted widgets.
    QCOMPARE(checkedOf(options), QStringList{option});
    // From here on the check moves from the marks to what the choice controls: the sound in the
    // audio service, the home's mode, or the stored theme or language.
    if (group == QLatin1String("sound")) {
        const auto *sheet = static_cast<FocusSoundSheet *>(screen);
        const FocusSoundType type = static_cast<detail::SoundOption *>(chosen)->type();
        QCOMPARE(world.focusAudio->currentSoundType(), type);
        // The volume control belongs to a real sound, so it is shown after rain or forest and
        // hidden after the row that picks no sound.
        QCOMPARE(sheet->volumeShown(), type != FocusSoundType::None);
    } else if (group == QLatin1String("mode")) {
        QCOMPARE(static_cast<HomeScreen *>(screen)->isPlanningMode(), option == QLatin1String("planningChip"));
    } else if (group == QLatin1String("theme")) {
        // The table uses the dark and system pills, so whatever does not end in dark is taken as
        // System. A row for another theme needs a case of its own here.
        const ThemeMode mode = option.endsWith(QLatin1String("dark")) ? ThemeMode::Dark : ThemeMode::System;
        QCOMPARE(c.read(themeModeProvider), mode);
    } else {
        // Both language rows choose Chinese, so the expected value can be fixed. A row for another
        // language would have to derive it from the option's name.
        QCOMPARE(c.read(localeProvider), QStringLiteral("zh"));
    }
}

// Toggle and Press are separate accessible actions, and both must go through the code a tap runs,
// so the same round trip is made with each.
void ScreenReaderTest::switchStoresWhatItShows_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("toggle") << "Toggle";
    QTest::newRow("press") << "Press";
}

// The morning digest switch: what it shows on is stored on, and off again.
void ScreenReaderTest::switchStoresWhatItShows()
{
    QFETCH(QString, action);
    ScreenFixture f;
    auto *settings = new SettingsScreen(f.container());
    f.setRoot(settings);
    ScreenFixture::settle();
    auto *digest = settings->findChild<QAbstractButton *>(QStringLiteral("morningReportSwitch"));
    QVERIFY(digest);
    // The first pass expects the switch to be on after one action, so this relies on it being off
    // at the start. The second pass turns it off again.
    for (const bool on : {true, false}) {
        QVERIFY(doAccessibleAction(digest, action));
        ScreenFixture::settle();
        // The same value is looked for in three places: the mark on the control, the provider the
        // rest of the app reads, and the storage, which is asked to load it again. A switch that
        // merely flipped its mark would fail at the second.
        QCOMPARE(stateOf(digest).checked, on);
        QCOMPARE(f.container().read(morningReportEnabledProvider), on);
        QCOMPARE(f.storage()->loadMorningReportEnabled(), on);
    }
}

// A timeline entry unfolds its journal on Toggle as on a tap, and folds it again.
void ScreenReaderTest::timelineEntryUnfoldsByToggle()
{
    ScreenFixture f;
    f.setRoot(new QWidget);
    Task done(QStringLiteral("t1"), QStringLiteral("Essay"), 30min, ScreenFixture::defaultNow().addSecs(-7200), {});
    // copyWith changes the fields named here and keeps the rest, so the task stays Essay but
    // becomes a finished one with a journal note to unfold.
    done = done.copyWith({.completedAt = ScreenFixture::defaultNow().addSecs(-3600),
                          .isCompleted = true,
                          .journalNote = QStringLiteral("Went well")});
    TimelineItemWithLine item(f.container(), done, false, true);
    item.resize(360, 200);
    item.show();
    ScreenFixture::settle();
    QVERIFY(!item.expanded());
    // noteLabel() is null while the entry is folded, so it must be checked before its text is
    // read. It is null again after folding, at the end of this test.
    QVERIFY(!item.noteLabel());
    QVERIFY(doAccessibleAction(&item, QStringLiteral("Toggle")));
    ScreenFixture::settle();
    QVERIFY(item.expanded());
    QVERIFY(stateOf(&item).checked);
    QVERIFY(item.noteLabel());
    QCOMPARE(item.noteLabel()->text(), QStringLiteral("Went well"));
    // Unfolded with Toggle and folded with Press: both names flip the same state, so they can be
    // mixed freely.
    QVERIFY(doAccessibleAction(&item, QStringLiteral("Press")));
    ScreenFixture::settle();
    QVERIFY(!item.expanded());
    QVERIFY(!stateOf(&item).checked);
    QVERIFY(!item.noteLabel());
}

// A record of the day's timeline and of the list sheet shows its steps on a long press; a
// screen reader has it as a named action (in the app's language) and a keyboard as the Menu key
// or Shift+F10, while a tap still does what it did (the timeline entry still unfolds).
void ScreenReaderTest::recordsShowTheirStepsWithoutALongPress_data()
{
    // A key of 0 means the row uses the named action; any other value is the key to press. The
    // language decides under which name that action is expected.
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("key");
    QTest::newRow("timeline, action") << "timeline"
                                      << "en" << 0;
    QTest::newRow("timeline, Chinese action") << "timeline"
                                              << "zh" << 0;
    QTest::newRow("timeline, Menu key") << "timeline"
                                        << "en" << int(Qt::Key_Menu);
    QTest::newRow("list, action") << "list"
                                  << "en" << 0;
    QTest::newRow("list, Shift+F10") << "list"
                                     << "en" << int(Qt::Key_F10);
}

// Builds one finished record in either view, triggers its long-press handler without a pointer,
// and counts the calls. For the timeline it then also toggles the entry, to show that the two
// gestures stay apart.
void ScreenReaderTest::recordsShowTheirStepsWithoutALongPress()
{
    QFETCH(QString, view);
    QFETCH(QString, language);
    QFETCH(int, key);
    ScreenFixture f;
    f.setRoot(new QWidget);
    // Set before the record is built, so the action already has its name in this language when it
    // is first read.
    f.setLanguage(language);
    Task done(QStringLiteral("t1"), QStringLiteral("Essay"), 30min, ScreenFixture::defaultNow().addSecs(-7200),
              {SubTask(QStringLiteral("s1"), QStringLiteral("Outline"), 10min)});
    done = done.copyWith({.completedAt = ScreenFixture::defaultNow().addSecs(-3600), .isCompleted = true});
    int shown = 0;
    QAbstractButton *item = nullptr;
    if (view == QLatin1String("timeline")) {
        // Nothing names the action here, so the timeline entry must do that itself from the app's
        // language. The list entry below is instead told its name through nameLongPress.
        item = new TimelineItemWithLine(
            f.container(), done, false, true, [&] { ++shown; }, f.window());
    } else {
        auto *entry = new TaskListItem(
            done, false, [&] { ++shown; }, {}, f.window());
        entry->nameLongPress(AppStrings::get(QStringLiteral("steps"), language));
        item = entry;
    }
    item->resize(360, 120);
    item->show();
    ScreenFixture::settle();
    // The expected names are written out and not fetched from AppStrings, so the lookup itself is
    // tested and not compared with itself.
    const QString name = language == QLatin1String("zh") ? QStringLiteral("步") : QStringLiteral("steps");
    QVERIFY2(accessibleActions(item).contains(name), qPrintable(accessibleActions(item).join(u',')));
    QVERIFY(accessibleActions(item).contains(QStringLiteral("Press")));
    if (key) {
        item->setFocus(Qt::TabFocusReason);
        // F10 counts as the menu key when Shift is held, while the Menu key is sent bare.
        QTest::keyClick(item, Qt::Key(key), key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
    } else {
        QVERIFY(doAccessibleAction(item, name));
    }
    QCOMPARE(shown, 1);
    if (view == QLatin1String("timeline")) {
        // The state is read first and then compared with its opposite, so the check holds whether
        // the entry starts folded or unfolded.
        const bool before = stateOf(item).checked;
        QVERIFY(doAccessibleAction(item, QStringLiteral("Toggle")));
        ScreenFixture::settle();
        QCOMPARE(stateOf(item).checked, !before);
        QCOMPARE(static_cast<TimelineItemWithLine *>(item)->expanded(), !before);
    }
    // Still one: the toggle must not run the long-press handler too.
    QCOMPARE(shown, 1);
}

// The in-app island over a run: its action expands it (showing its buttons) and collapses it.
void ScreenReaderTest::islandExpandsByItsAction()
{
    ScreenFixture f;
    const Task t(QStringLiteral("t1"), QStringLiteral("Essay"), 30min, ScreenFixture::defaultNow(),
                 {SubTask(QStringLiteral("s1"), QStringLiteral("Outline"), 10min)});
    f.setTasks({t});
    f.setRoot(new MainScreen(f.container()));
    // The island is made before the run screen is pushed, so it has to notice the run starting and
    // show itself, which the next checks rely on.
    auto *island = new DynamicIslandSimulation(f.container(), f.window());
    f.navigator()->push(new TaskDetailScreen(f.container(), t));
    ScreenFixture::settle();
    QVERIFY(island->isIslandVisible());
    QVERIFY(doAccessibleAction(island, QStringLiteral("Expand")));
    QVERIFY(island->isExpanded());
    QVERIFY(stateOf(island).expanded);
    // isVisibleTo() asks whether the button would show if the island did, so the answer does not
    // depend on the window really being on screen.
    QVERIFY(island->completeButton()->isVisibleTo(island));
    QVERIFY(doAccessibleAction(island, QStringLiteral("Collapse")));
    QVERIFY(!island->isExpanded());
}

// The reply card's answer is read whole while it is still being typed; the farewell letter is
// read as it stands on the card, signature and all.
void ScreenReaderTest::readTextsAreInTheTree()
{
    ScreenFixture f;
    f.setRoot(new QWidget);
    TypewriterText typed;
    typed.setText(QStringLiteral("Breathe.\nOne step at a time."));
    QAccessibleInterface *reply = QAccessible::queryAccessibleInterface(&typed);
    QCOMPARE(reply->role(), QAccessible::StaticText);
    // Confirms that the typing is still going on, so the full text read next cannot come from a
    // finished animation. There is no settle() before this, as running the event loop could let
    // the typing move on.
    QVERIFY(typed.isTyping());
    QCOMPARE(reply->text(QAccessible::Name), QStringLiteral("Breathe.\nOne step at a time."));
    EncouragementView letter(f.container(), QStringLiteral("You did well today."), false);
    // The letter is carried in the description and not in the name, so a screen reader can read
    // the whole of it from this one widget.
    const QString read = QAccessible::queryAccessibleInterface(&letter)->text(QAccessible::Description);
    // The parts are looked for one by one, which leaves the line breaks and spacing between them
    // free to change.
    for (const char *part : {"TO: YOU", "You did well today.", "From Pipo", "Carry this strength forward..."})
        QVERIFY2(read.contains(QString::fromUtf8(part)), part);
}

// The month heading and the weekday labels are in the tree over what they name; a day with
// records says so, one without does not; the heading follows the page and the language.
void ScreenReaderTest::calendarReadsItsMonthAndRecords()
{
    platform::TableCalendar calendar;
    calendar.resize(350, calendar.preferredHeight());
    // Fixed so that the result does not depend on the machine: the locale decides the month's
    // wording and the first day of the week, which is Sunday in the United States.
    calendar.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    calendar.setFocusedDay(QDate(2026, 12, 18));
    calendar.setMarkerPredicate([](QDate d) { return d == QDate(2026, 12, 18); });
    calendar.setMarkerDescription(QStringLiteral("Has records"));
    calendar.show();
    // Searches the calendar's child widgets by role, so headings and weekday labels are found the
    // way a screen reader tells them apart and not by class.
    auto ofRole = [&](QAccessible::Role role) {
        QList<QWidget *> out;
        for (QWidget *w : calendar.findChildren<QWidget *>())
            if (QAccessible::queryAccessibleInterface(w)->role() == role)
                out << w;
        return out;
    };
    const QList<QWidget *> headings = ofRole(QAccessible::Heading);
    QCOMPARE(headings.size(), 1);
    QCOMPARE(headings[0]->accessibleName(), QStringLiteral("December 2026"));
    // geometry() is relative to the parent, so this comparison relies on the heading and the day
    // buttons sharing one.
    QVERIFY(headings[0]->geometry().top() < calendar.dayButton(QDate(2026, 12, 1))->geometry().top());
    QStringList weekdays;
    for (QWidget *w : ofRole(QAccessible::ColumnHeader))
        weekdays << w->accessibleName();
    QCOMPARE(weekdays, (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    // The button is fetched by date on each call, so the answer is right even if the calendar has
    // assigned its buttons to other days in the meantime.
    auto said = [&](QDate d) {
        return QAccessible::queryAccessibleInterface(calendar.dayButton(d))->text(QAccessible::Description);
    };
    QCOMPARE(said(QDate(2026, 12, 18)), QStringLiteral("Has records"));
    QCOMPARE(said(QDate(2026, 12, 17)), QString());
    // Swapping the predicate moves the mark from the 18th to the 17th. The 18th must lose its
    // description as well as the 17th gain one, without the description being set again.
    calendar.setMarkerPredicate([](QDate d) { return d == QDate(2026, 12, 17); });
    QCOMPARE(said(QDate(2026, 12, 18)), QString());
    QCOMPARE(said(QDate(2026, 12, 17)), QStringLiteral("Has records"));
    // One page on from December 2026 crosses the year, so both the month and the year in the
    // heading have to change.
    calendar.showPage(1);
    QCOMPARE(headings[0]->accessibleName(), QStringLiteral("January 2027"));
    calendar.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // The heading found at the start is still the one being read, so the calendar must rename it
    // in place on a page or language change.
    QCOMPARE(headings[0]->accessibleName(), QStringLiteral("2027年1月"));
}

// The quick focus ring says what a tap on it does, in the app's language.
void ScreenReaderTest::focusRingIsNamedInTheLanguage()
{
    FocusWorld world;
    auto *screen = new QuickFocusScreen(world.container(), false);
    world.navigator()->push(screen);
    ScreenFixture::settle();
    auto *ring = screen->findChild<detail::TimerRing *>();
    QVERIFY(ring);
    // The name is checked in four states, changing one thing at a time: idle in English, idle in
    // Chinese, running in Chinese, running in English. Changing the language must rename the ring
    // while the screen is open, at once and without losing track of whether the timer runs.
    QCOMPARE(ring->accessibleName(), QStringLiteral("Start timer"));
    world.fixture->setLanguage(QStringLiteral("zh"));
    QCOMPARE(ring->accessibleName(), QStringLiteral("开始计时"));
    QVERIFY(doAccessibleAction(ring, QStringLiteral("Press")));
    ScreenFixture::settle();
    QCOMPARE(ring->accessibleName(), QStringLiteral("暂停计时"));
    world.fixture->setLanguage(QStringLiteral("en"));
    QCOMPARE(ring->accessibleName(), QStringLiteral("Pause timer"));
}

// By keyboard, a painted control Tab reaches does what a tap does: the island unfolds and
// folds, a weekday circle ticks its day, the add button opens the wizard (and its menu by the
// Menu key, as a long press); each shows the focus ring while it has the focus. The
// island takes no Tab while there is no run to show.
void ScreenReaderTest::keysDoWhatATapDoes_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QList<int>>("keys");
    // What this column means depends on the control: expanded or collapsed for the island, the day
    // numbers reported for a weekday, and tap or menu for the add button. An empty value means
    // that the key must do nothing.
    QTest::addColumn<QString>("after");
    QTest::newRow("island, Return unfolds it") << "island" << QList<int>{Qt::Key_Return} << "expanded";
    // The first Space unfolds the island and the second folds it, so ending collapsed proves that
    // the key toggles, provided the Return row shows that one key unfolds it.
    QTest::newRow("island, Space twice folds it")
        << "island" << QList<int>{Qt::Key_Space, Qt::Key_Space} << "collapsed";
    QTest::newRow("Wednesday, Space ticks it") << "Wednesday" << QList<int>{Qt::Key_Space} << "3";
    QTest::newRow("Monday, Return ticks it") << "Monday" << QList<int>{Qt::Key_Return} << "1";
    QTest::newRow("Sunday, Enter ticks it") << "Sunday" << QList<int>{Qt::Key_Enter} << "7";
    QTest::newRow("Friday, an arrow does not") << "Friday" << QList<int>{Qt::Key_Right} << "";
    QTest::newRow("add, Return opens the wizard") << "add" << QList<int>{Qt::Key_Return} << "tap";
    // The calls are joined with commas before the comparison, so a key that acted on both press
    // and release would give "tap,tap" and fail.
    QTest::newRow("add, Space opens it once") << "add" << QList<int>{Qt::Key_Space} << "tap";
    QTest::newRow("add, Enter opens it") << "add" << QList<int>{Qt::Key_Enter} << "tap";
    QTest::newRow("add, the Menu key opens its menu") << "add" << QList<int>{Qt::Key_Menu} << "menu";
}

// Builds one control, gives it the focus as Tab would, sends the keys and compares the outcome.
// The weekday and add button callbacks write into the list toggled; the island is judged by its
// state instead.
void ScreenReaderTest::keysDoWhatATapDoes()
{
    QFETCH(QString, control);
    QFETCH(QList<int>, keys);
    QFETCH(QString, after);
    ScreenFixture f;
    f.window()->activateWindow();
    // Qt gives the keyboard focus within the active window, so the test has to wait for activation
    // before any focus or focus ring can be relied on.
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    QWidget *target = nullptr;
    DynamicIslandSimulation *island = nullptr;
    QStringList toggled;
    if (control == QLatin1String("island")) {
        const Task t(QStringLiteral("t1"), QStringLiteral("Essay"), 30min, ScreenFixture::defaultNow(),
                     {SubTask(QStringLiteral("s1"), QStringLiteral("Outline"), 10min)});
        f.setTasks({t});
        f.setRoot(new MainScreen(f.container()));
        island = new DynamicIslandSimulation(f.container(), f.window());
        island->show();
        ScreenFixture::settle();
        // Tested before the run is pushed. The same flag is required once the run is showing, so
        // the island has to change its focus policy with its visibility.
        QVERIFY(!(island->focusPolicy() & Qt::TabFocus)); // nothing to show yet
        f.navigator()->push(new TaskDetailScreen(f.container(), t));
        ScreenFixture::settle();
        QVERIFY(island->isIslandVisible());
        target = island;
    } else if (control == QLatin1String("add")) {
        auto *page = new QWidget;
        // The tap is recorded instead of opening the wizard, so this row tests the key reaching
        // onTap and nothing beyond it. The list is captured by reference and outlives the key
        // presses below.
        auto *add = new detail::AnimatedAddButton(f.container(), {.onTap = [&] { toggled << QStringLiteral("tap"); }},
                                                  page);
        add->move(300, 60);
        f.setRoot(page);
        ScreenFixture::settle();
        target = add;
    } else {
        auto *days = new detail::SwipeableDaySelector(f.window());
        days->setGeometry(20, 100, 320, 44);
        days->setLanguage(QStringLiteral("en"));
        days->onToggle = [&](int day) { toggled << QString::number(day); };
        days->show();
        // The circles are matched by their English names, so the language has to be set above
        // before this search.
        for (QWidget *w : days->findChildren<QWidget *>())
            if (w->accessibleName() == control)
                target = w;
    }
    QVERIFY(target);
    QVERIFY(target->focusPolicy() & Qt::TabFocus);
    target->setFocus(Qt::TabFocusReason);
    auto *ring = target->findChild<QWidget *>(QStringLiteral("focusRing"));
    // The ring must already be visible when setFocus returns, as there is no settle() before this
    // check.
    QVERIFY(ring && ring->isVisible());
    for (int key : keys)
        QTest::keyClick(target, Qt::Key(key));
    ScreenFixture::settle();
    // Opening the menu calls nothing the test has hooked up, so its state is turned into an entry
    // here. If the Menu key also counted as a tap, the result would be "tap,menu" and the row
    // would fail.
    if (auto *add = qobject_cast<detail::AnimatedAddButton *>(target); add && add->isMenuOpen())
        toggled << QStringLiteral("menu");
    if (island)
        QCOMPARE(island->isExpanded() ? QStringLiteral("expanded") : QStringLiteral("collapsed"), after);
    else
        QCOMPARE(toggled.join(u','), after);
}

// The add button's menu by keyboard: opened by the Menu key (or a screen reader's action) the
// focus is on its first item, Tab and Backtab go round its items only (the dim
// covers the page under them), and Esc closes it as a tap on the dim does, back onto the add button.
void ScreenReaderTest::addMenuByKeyboard_data()
{
    QTest::addColumn<bool>("byAction");
    QTest::addColumn<bool>("fromTheButton"); // Esc with the focus left on the add button
    // Between them the rows cover both ways of opening the menu and both places the focus may be
    // when Esc is pressed: on an item, or on the add button.
    QTest::newRow("Menu key") << false << false;
    QTest::newRow("screen reader's action") << true << false;
    QTest::newRow("Esc on the add button") << false << true;
}

// Follows the focus through the menu's whole life: onto the first item on opening, round the items
// with Tab, and back to the add button on closing.
void ScreenReaderTest::addMenuByKeyboard()
{
    QFETCH(bool, byAction);
    QFETCH(bool, fromTheButton);
    ScreenFixture f;
    f.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    auto *home = new HomeScreen(f.container());
    f.setRoot(home);
    ScreenFixture::settle();
    auto *add = home->findChild<detail::AnimatedAddButton *>();
    QVERIFY(add);
    // No focus is set before the action, so the menu itself has to bring the focus to its first
    // item and cannot count on the button having had it.
    if (byAction) {
        QVERIFY(doAccessibleAction(add, QStringLiteral("Show menu")));
    } else {
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Menu);
    }
    ScreenFixture::settle();
    QVERIFY(add->isMenuOpen());
    const QList<QAbstractButton *> items = add->menuItems();
    QCOMPARE(items.size(), 4);
    QCOMPARE(QApplication::focusWidget(), items.first());
    // With four items the focus goes to 1, 2, 3, 0 and 1, so five steps pass the wrap from last to
    // first and end on the second item. One Backtab then leads back to the first.
    for (int i = 1; i <= 5; ++i) {
        // The key goes to whichever widget has the focus at that moment, because the receiver
        // changes with every step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), items[i % 4]);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), items.first());
    // Moves the focus out of the open menu, so that Esc reaches the add button itself, which must
    // close the menu just as an item does.
    if (fromTheButton)
        add->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ScreenFixture::settle();
    QVERIFY(!add->isMenuOpen());
    QCOMPARE(QApplication::focusWidget(), add);
}

// Qt's own push and tool buttons ("Sign Up", "Next", a page bar's icons) are pressed by Return
// and Enter as by Space, once per press, never while disabled nor with a modifier held.
void ScreenReaderTest::returnPressesButtons_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("push button, Return") << "push" << int(Qt::Key_Return) << 0 << 1;
    // The Enter key of a numeric pad arrives with KeypadModifier set, so the rule against held
    // modifiers must let this one through, unlike Ctrl in the last row.
    QTest::newRow("push button, Enter") << "push" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("push button, Space") << "push" << int(Qt::Key_Space) << 0 << 1;
    QTest::newRow("tool button, Return") << "tool" << int(Qt::Key_Return) << 0 << 1;
    QTest::newRow("disabled") << "disabled" << int(Qt::Key_Return) << 0 << 0;
    QTest::newRow("Ctrl+Return") << "push" << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
}

// Puts one button on a page in an active window, sends one key with the row's modifiers and counts
// the clicked signals.
void ScreenReaderTest::returnPressesButtons()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    ScreenFixture f;
    auto *page = new QWidget;
    QAbstractButton *button = nullptr;
    // Any kind other than tool makes a push button, so the disabled row tests a push button that
    // is switched off below.
    if (kind == QLatin1String("tool"))
        button = new QToolButton(page);
    else
        button = new QPushButton(QStringLiteral("Sign Up"), page);
    button->setAccessibleName(QStringLiteral("Sign Up"));
    // Set for both kinds, whose default policies differ, so that focus behaves the same in every
    // row.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setEnabled(kind != QLatin1String("disabled"));
    int clicked = 0;
    connect(button, &QAbstractButton::clicked, [&] { ++clicked; });
    f.setRoot(page);
    f.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window()));
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    ScreenFixture::settle();
    // keyClick sends a press and a release, so an exact count also catches a button that clicks on
    // both. Space clicks on the release in Qt, which is why the count is taken after the whole
    // stroke.
    QCOMPARE(clicked, clicks);
}

// Supplies main() with the application object that widgets need, then runs the slots. The moc
// output is included below it because the Q_OBJECT class is declared in this source file and not
// in a header.
QTEST_MAIN(ScreenReaderTest)
#include "test_screen_reader.moc"
