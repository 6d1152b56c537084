// The step editor against its exact-sum rule: the badge, the status line and the confirm
// button over a table of step lists; adding, deleting and the minutes wheel; what confirming
// hands over (blank titles, completion reset, order of the callbacks) in both modes.

#include "app/ui/kit/sheet_frame.h"
#include "app/ui/screens/create/sub_task_editor_sheet.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/display_text.h"
#include "platform/kit/navigator.h"
#include "platform/kit/on_screen_keyboard.h"
#include "platform/kit/slidable.h"
#include "platform/kit/wheel_picker.h"
#include "support/screen_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

// Test columns are stored by meta type, which is how QFETCH can check that the type it asks for is
// the type the column was added with.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Ids and titles follow the position, counted from one: {10, 20} gives s1 "Step title 1" with 10
// minutes and s2 "Step title 2" with 20. Tests lean on these fixed ids and titles to tell which
// step they got back. The completed flag goes to all the steps alike.
QList<SubTask> stepsOf(const QList<int> &minutes, bool completed = false)
{
    QList<SubTask> out;
    for (int i = 0; i < minutes.size(); ++i)
        out.append(SubTask(QStringLiteral("s%1").arg(i + 1), QStringLiteral("Step title %1").arg(i + 1),
                           std::chrono::minutes(minutes[i]), completed));
    return out;
}

// Opens the sheet over an empty page and records what its two callbacks do. Each test builds its
// own, so no steps or calls carry over from one test or table row to the next.
struct Editor {
    explicit Editor(const QList<SubTask> &steps, Duration target, bool startMode = true, const QString &language = "en")
    {
        // Set before the sheet is built, so its first texts are already in the wanted language.
        f.setLanguage(language);
        // The empty page is the stack's bottom entry. It stays when the sheet closes, which is why
        // a depth of 1 in openAtSave means that the sheet has gone.
        f.setRoot(new QWidget);
        // Both callbacks capture this, so an Editor has to stay at the address where it was
        // constructed.
        sheet = new SubTaskEditorSheet(
            f.container(), steps, target, startMode,
            [this](const QList<SubTask> &s) {
                saved = s;
                calls << QStringLiteral("onSave");
                // The depth has to be taken inside the callback: once things have settled the
                // sheet is gone either way, and the order of closing and saving could no longer be
                // told.
                openAtSave = f.navigator()->depth();
            },
            [this] { calls << QStringLiteral("onSaved"); });
        f.navigator()->showModalBottomSheet(sheet, SubTaskEditorSheet::sheetOptions());
        // Tests read visibility, focus and sizes straight after construction, so the opening has
        // to be over by then.
        ScreenFixture::settle();
    }
    // Finds by object name and gives null when nothing matches, so the names used in the tests
    // must equal those the sheet sets.
    QLabel *label(const char *name) const { return sheet->findChild<QLabel *>(QLatin1String(name)); }
    // Asks the sheet for the wheel, then looks at what lies on top of the navigator. The result is
    // null when the sheet declined and is still on top itself, which zeroTargetOpensNoWheel relies
    // on.
    platform::ItemWheelPicker *openPicker(int index)
    {
        sheet->showDurationPicker(index);
        ScreenFixture::settle();
        auto *picker = qobject_cast<detail::StepMinutesPicker *>(f.navigator()->topWidget());
        return picker ? picker->wheel() : nullptr;
    }
    // Does not open anything: it gives the picker only while one is on top, so call it after
    // openPicker and before saving or cancelling.
    detail::StepMinutesPicker *picker() const
    {
        return qobject_cast<detail::StepMinutesPicker *>(f.navigator()->topWidget());
    }

    ScreenFixture f;
    // Turns null when the sheet is deleted, which is how the tests see that it closed.
    QPointer<SubTaskEditorSheet> sheet;
    QList<SubTask> saved;
    QStringList calls;
    // Stays -1 until onSave runs, so a save that never came cannot pass for a real depth.
    int openAtSave = -1;
};

} // namespace

class TestSubTaskEditorSheet : public QObject {
    Q_OBJECT
private slots:
    void sumRule_data();
    void sumRule();
    void addStep_data();
    void addStep();
    void deleteEveryStepKeepsConfirmOff();
    void deleteFromTheRowAction();
    void minutesWheel_data();
    void minutesWheel();
    void wheelSaveAndCancel();
    void zeroTargetOpensNoWheel();
    void confirmHandsOverEditedSteps();
    void hugeTitleIsCutInItsFieldAndKeptWhole();
    void callbacksByMode_data();
    void callbacksByMode();
    void cancelCallsNothing();
    void chineseTexts();
    void followsTheLook();
    void keyboardUpShowsDoneAndRaisesTheSheet();
};

// The rule under test compares whole minutes: the steps' sum must equal the target. A larger sum
// reports the excess, a smaller one the rest, and an equal one hides the status line.
void TestSubTaskEditorSheet::sumRule_data()
{
    QTest::addColumn<QList<int>>("minutes");
    QTest::addColumn<qint64>("targetSeconds");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("badgeRole");
    QTest::addColumn<QString>("status"); // empty: no status line
    QTest::addColumn<QString>("statusRole");
    QTest::addColumn<bool>("valid");

    QTest::newRow("20/20/20 of 60") << QList<int>{20, 20, 20} << qint64(3600) << "60 / 60 min"
                                    << "successBadge"
                                    << ""
                                    << "" << true;
    // 25 + 20 + 20 = 65, which is 5 over the 60 minutes that 3600 seconds make.
    QTest::newRow("25/20/20 of 60 exceeded") << QList<int>{25, 20, 20} << qint64(3600) << "65 / 60 min"
                                             << "warningBadge"
                                             << "Exceeded: 5 min"
                                             << "errorText" << false;
    QTest::newRow("first 25 of 30, second 10") << QList<int>{25, 10} << qint64(1800) << "35 / 30 min"
                                               << "warningBadge"
                                               << "Exceeded: 5 min"
                                               << "errorText" << false;
    QTest::newRow("10 of 30 remaining") << QList<int>{10} << qint64(1800) << "10 / 30 min"
                                        << "warningBadge"
                                        << "Remaining: 20 min"
                                        << "infoText" << false;
    // 1859 seconds hold 30 whole minutes. The odd 59 seconds are dropped, otherwise no list of
    // whole-minute steps could ever match such a target.
    QTest::newRow("30 min 59 s counts as 30") << QList<int>{15, 15} << qint64(30 * 60 + 59) << "30 / 30 min"
                                              << "successBadge"
                                              << ""
                                              << "" << true;
    // An empty list is a sum of 0 and not a case of its own, so the full 30 minutes remain.
    QTest::newRow("no steps") << QList<int>{} << qint64(1800) << "0 / 30 min"
                              << "warningBadge"
                              << "Remaining: 30 min"
                              << "infoText" << false;
    QTest::newRow("one-minute target") << QList<int>{} << qint64(60) << "0 / 1 min"
                                       << "warningBadge"
                                       << "Remaining: 1 min"
                                       << "infoText" << false;
}

void TestSubTaskEditorSheet::sumRule()
{
    QFETCH(QList<int>, minutes);
    QFETCH(qint64, targetSeconds);
    QFETCH(QString, badge);
    QFETCH(QString, badgeRole);
    QFETCH(QString, status);
    QFETCH(QString, statusRole);
    QFETCH(bool, valid);

    Editor e(stepsOf(minutes), std::chrono::seconds(targetSeconds));
    QCOMPARE(e.label("minutes_badge")->text(), badge);
    // The role is compared and not a colour, so this check does not depend on the theme's palette.
    QCOMPARE(e.label("minutes_badge")->property("vorloRole").toString(), badgeRole);
    QLabel *line = e.label("minutes_status");
    // The label exists in every row and is only hidden when there is nothing to say; its text is
    // checked only while it shows.
    QCOMPARE(line->isVisible(), !status.isEmpty());
    if (!status.isEmpty()) {
        QCOMPARE(line->text(), status);
        QCOMPARE(line->property("vorloRole").toString(), statusRole);
    }
    // The rule and the button are checked apart, so a button that was not updated along with the
    // rule is noticed.
    QCOMPARE(e.sheet->isValid(), valid);
    QCOMPARE(e.sheet->confirmButton()->isEnabled(), valid);
}

// A new step takes the minutes that are still free, and 5 when none are.
void TestSubTaskEditorSheet::addStep_data()
{
    QTest::addColumn<QList<int>>("minutes");
    QTest::addColumn<int>("added");
    QTest::addColumn<bool>("validAfter");
    QTest::addColumn<QString>("statusAfter");

    // 30 - 18 leaves 12, so the added step completes the sum and confirming becomes possible at
    // once.
    QTest::newRow("12 remaining") << QList<int>{18} << 12 << true << "";
    QTest::newRow("nothing remaining") << QList<int>{30} << 5 << false << "Exceeded: 5 min";
    // 40 is already 10 over. The new step still gets 5 and not a negative rest, so the excess
    // grows to 45 - 30 = 15.
    QTest::newRow("already exceeded") << QList<int>{40} << 5 << false << "Exceeded: 15 min";
}

void TestSubTaskEditorSheet::addStep()
{
    QFETCH(QList<int>, minutes);
    QFETCH(int, added);
    QFETCH(bool, validAfter);
    QFETCH(QString, statusAfter);

    Editor e(stepsOf(minutes), 30min);
    // A real click and not a direct call, so the button's connection is covered too.
    QTest::mouseClick(e.sheet->addButton(), Qt::LeftButton);
    ScreenFixture::settle();
    QCOMPARE(e.sheet->stepCount(), minutes.size() + 1);
    // The new step goes to the end, hence the last index.
    QCOMPARE(e.sheet->stepMinutes(e.sheet->stepCount() - 1), added);
    QCOMPARE(e.sheet->isValid(), validAfter);
    QCOMPARE(e.label("minutes_status")->isVisible(), !statusAfter.isEmpty());
    if (!statusAfter.isEmpty())
        QCOMPARE(e.label("minutes_status")->text(), statusAfter);
    // The new step's title has the focus, empty, with its hint.
    QLineEdit *title = e.sheet->titleField(e.sheet->stepCount() - 1);
    QVERIFY(title->hasFocus());
    QVERIFY(title->text().isEmpty());
    QCOMPARE(title->placeholderText(), QStringLiteral("Step title..."));
    // New ids are fresh and unique.
    const QList<SubTask> out = e.sheet->editedSubTasks();
    // QUuid::fromString returns a null id for text that is not a UUID, so this tells a generated
    // id from one like "s1".
    QVERIFY(!QUuid::fromString(out.last().id()).isNull());
}

void TestSubTaskEditorSheet::deleteEveryStepKeepsConfirmOff()
{
    // 90 seconds count as one whole minute.
    Editor seconds({SubTask(QStringLiteral("a"), QStringLiteral("A"), 90s)}, 1min);
    // 90 / 60 is 1 with 30 seconds dropped, so the step fills the one-minute target although the
    // durations differ.
    QCOMPARE(seconds.sheet->stepMinutes(0), 1);
    QVERIFY(seconds.sheet->isValid());

    Editor e(stepsOf({10, 20}), 30min);
    QVERIFY(e.sheet->isValid());
    // Index 0 both times: after the first removal the second step has moved up to it.
    e.sheet->removeSubTask(0);
    e.sheet->removeSubTask(0);
    ScreenFixture::settle();
    QCOMPARE(e.sheet->stepCount(), 0);
    QCOMPARE(e.label("minutes_status")->text(), QStringLiteral("Remaining: 30 min"));
    QVERIFY(!e.sheet->confirmButton()->isEnabled());
}

void TestSubTaskEditorSheet::deleteFromTheRowAction()
{
    // 10 + 20 + 5 = 35 meets the target, so the later badge shows the effect of the deletion
    // alone.
    Editor e(stepsOf({10, 20, 5}), 35min);
    // The second row's title survives the first row's removal: rows are kept by id.
    e.sheet->titleField(1)->setText(QStringLiteral("Typed"));
    platform::Slidable *row = e.sheet->stepRow(0);
    // The pane takes a quarter of the row. The integer division may round, hence the tolerance of
    // one pixel.
    QVERIFY(qAbs(row->paneWidth(platform::Slidable::Side::End) - row->width() / 4) <= 1);
    row->open(platform::Slidable::Side::End, false);
    QAbstractButton *del = row->actionButton(platform::Slidable::Side::End, 0);
    QVERIFY(del);
    QCOMPARE(del->text(), QStringLiteral("Delete"));
    QTest::mouseClick(del, Qt::LeftButton);
    ScreenFixture::settle();
    QCOMPARE(e.sheet->stepCount(), 2);
    // What was row 1 is now row 0, with its typed title and its 20 minutes. Rows matched by
    // position would show the first step's title here.
    QCOMPARE(e.sheet->titleField(0)->text(), QStringLiteral("Typed"));
    QCOMPARE(e.sheet->stepMinutes(0), 20);
    // 20 + 5 are left after the 10-minute step has gone.
    QCOMPARE(e.label("minutes_badge")->text(), QStringLiteral("25 / 35 min"));
}

// What is available to a step is the target minus all the other steps; its own minutes do not
// count.
void TestSubTaskEditorSheet::minutesWheel_data()
{
    QTest::addColumn<QList<int>>("minutes");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("firstOrange"); // 0: none orange
    QTest::addColumn<QString>("recommendation");

    // 30 - 20 leaves 10 for step 0, so 1 to 10 keep their normal colour and orange starts at 11.
    QTest::newRow("10 available") << QList<int>{5, 20} << 0 << 11 << "Max recommended: 10 min";
    QTest::newRow("nothing available") << QList<int>{5, 30} << 0 << 0 << "";
    // 30 - 40 is negative and is treated like zero: no recommendation, and no value in orange.
    QTest::newRow("over-long other step") << QList<int>{5, 40} << 0 << 0 << "";
}

void TestSubTaskEditorSheet::minutesWheel()
{
    QFETCH(QList<int>, minutes);
    QFETCH(int, step);
    QFETCH(int, firstOrange);
    QFETCH(QString, recommendation);

    Editor e(stepsOf(minutes), 30min);
    platform::ItemWheelPicker *wheel = e.openPicker(step);
    QVERIFY(wheel);
    // The wheel runs from 1 to the target's minutes, so v minutes sit at index v - 1. A step of 5
    // minutes therefore starts at index 4.
    QCOMPARE(wheel->count(), 30);
    QCOMPARE(wheel->items().first().text, QStringLiteral("1 min"));
    QCOMPARE(wheel->currentIndex(), minutes[step] - 1);
    QVERIFY(wheel->items()[minutes[step] - 1].bold);
    // The light theme's colour, since this test never turns the dark look on.
    const QColor orange = AppTheme::lightTheme().warning;
    for (int v = 1; v <= 30; ++v)
        QCOMPARE(wheel->items()[v - 1].color == orange, firstOrange > 0 && v >= firstOrange);
    QLabel *line = e.picker()->recommendation();
    // Without a recommendation there is no label at all, unlike the status line, which is merely
    // hidden.
    QCOMPARE(line != nullptr, !recommendation.isEmpty());
    if (line)
        QCOMPARE(line->text(), recommendation);
}

void TestSubTaskEditorSheet::wheelSaveAndCancel()
{
    Editor e(stepsOf({5, 20}), 30min);
    platform::ItemWheelPicker *wheel = e.openPicker(0);
    wheel->setCurrentIndex(11); // 12 minutes: over what is available, still allowed
    e.picker()->save();
    ScreenFixture::settle();
    QCOMPARE(e.sheet->stepMinutes(0), 12);
    QVERIFY(!e.sheet->isValid());
    // 12 + 20 = 32 against 30.
    QCOMPARE(e.label("minutes_status")->text(), QStringLiteral("Exceeded: 2 min"));

    // Cancel keeps the value; save without turning keeps the current one.
    wheel = e.openPicker(0);
    // Index 2 would be 3 minutes. Turning the wheel alone must not reach the step; only save()
    // writes the value.
    wheel->setCurrentIndex(2);
    e.picker()->findChild<QPushButton *>(QStringLiteral("picker_cancel"))->click();
    ScreenFixture::settle();
    QCOMPARE(e.sheet->stepMinutes(0), 12);
    e.openPicker(1);
    // Saved without a turn, the wheel must hand back the 20 it was opened with, not its first
    // entry.
    e.picker()->save();
    ScreenFixture::settle();
    QCOMPARE(e.sheet->stepMinutes(1), 20);

    // A stored step longer than the target starts the wheel at its end.
    Editor longer(stepsOf({45}), 30min, false);
    wheel = longer.openPicker(0);
    // 45 minutes would be index 44, beyond the 30 entries, so the index is held at the last one,
    // 29.
    QCOMPARE(wheel->currentIndex(), 29);
}

void TestSubTaskEditorSheet::zeroTargetOpensNoWheel()
{
    // 30 seconds hold no whole minute, so the target counts as 0 and a wheel from 1 to 0 would
    // have no entries. The sum of 0 equals the target here, yet that alone must not make the list
    // valid.
    Editor e(stepsOf({0}), 30s, false);
    QCOMPARE(e.sheet->stepCount(), 1);
    QCOMPARE(e.label("minutes_badge")->text(), QStringLiteral("0 / 0 min"));
    QVERIFY(!e.sheet->isValid());
    QVERIFY(!e.sheet->confirmButton()->isEnabled());
    QVERIFY(!e.openPicker(0));
    // The sheet itself is still on top, so nothing else was opened in the wheel's place.
    QCOMPARE(e.f.navigator()->topWidget(), e.sheet.data());
}

void TestSubTaskEditorSheet::confirmHandsOverEditedSteps()
{
    // All steps start as completed, so the check below really sees the flag being reset.
    Editor e(stepsOf({10, 10, 10}, true), 30min, false);
    e.sheet->titleField(0)->setText(QStringLiteral("  Outline  "));
    // Only spaces count as no title: the step gets its position as a name, "Step 2". The spaces
    // round "Outline" are merely trimmed.
    e.sheet->titleField(1)->setText(QStringLiteral("   "));
    QTest::mouseClick(e.sheet->confirmButton(), Qt::LeftButton);
    ScreenFixture::settle();
    // QCOMPARE leaves the test function on failure, so the indexing below is reached only with
    // three steps present.
    QCOMPARE(e.saved.size(), 3);
    QCOMPARE(e.saved[0].id(), QStringLiteral("s1"));
    QCOMPARE(e.saved[0].title(), QStringLiteral("Outline"));
    QCOMPARE(e.saved[1].title(), QStringLiteral("Step 2"));
    QCOMPARE(e.saved[2].title(), QStringLiteral("Step title 3"));
    for (const SubTask &s : e.saved) {
        QCOMPARE(s.estimatedDuration(), Duration(10min));
        QVERIFY(!s.isCompleted());
    }
    QVERIFY(!e.sheet); // closed
    // The sheet had already left the stack when onSave ran.
    QCOMPARE(e.openAtSave, 1);
}

// A step titled with megabytes (an AI plan) shows its start in its field; confirmed untouched,
// it is handed back whole, not cut to what the field holds; edited, it takes the field's text.
void TestSubTaskEditorSheet::hugeTitleIsCutInItsFieldAndKeptWhole()
{
    // Five characters and then 10 * 1024 * 1024 more, far beyond what a field is meant to hold.
    const QString huge = QStringLiteral("Move ") + QString(qsizetype(10) * 1024 * 1024, QLatin1Char('x'));
    QList<SubTask> steps = stepsOf({10, 10});
    // Replaced under their old ids. The minutes still add up to 20, so the sheet can be confirmed.
    steps[0] = SubTask(steps[0].id(), huge, 10min);
    steps[1] = SubTask(steps[1].id(), huge, 10min);
    Editor e(steps, 20min, false);
    QVERIFY(e.sheet->titleField(0)->text().size() <= platform::kDisplayChars);
    QVERIFY(e.sheet->titleField(0)->text().startsWith(QStringLiteral("Move x")));
    // Only the second step is edited, so a single confirm covers both the untouched and the
    // changed title.
    e.sheet->titleField(1)->setText(QStringLiteral("Pack"));
    QTest::mouseClick(e.sheet->confirmButton(), Qt::LeftButton);
    ScreenFixture::settle();
    QCOMPARE(e.saved.size(), 2);
    // The sizes go first: a cut title then fails with two short numbers and not with two huge
    // texts.
    QCOMPARE(e.saved[0].title().size(), huge.size());
    QCOMPARE(e.saved[0].title(), huge);
    QCOMPARE(e.saved[1].title(), QStringLiteral("Pack"));
}

// Start mode calls onSave and then onSaved; save mode stops after onSave. The button's text
// differs with the mode too.
void TestSubTaskEditorSheet::callbacksByMode_data()
{
    QTest::addColumn<bool>("startMode");
    QTest::addColumn<QString>("confirmText");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("start mode") << true << "Start Now" << QStringList{"onSave", "onSaved"};
    QTest::newRow("save mode") << false << "Save" << QStringList{"onSave"};
}

void TestSubTaskEditorSheet::callbacksByMode()
{
    QFETCH(bool, startMode);
    QFETCH(QString, confirmText);
    QFETCH(QStringList, calls);
    Editor e(stepsOf({30}), 30min, startMode);
    QCOMPARE(e.sheet->confirmButton()->text(), confirmText);
    e.sheet->confirm();
    // The first confirm may already have deleted the sheet, so the pointer is tested before it is
    // used again.
    if (e.sheet)
        e.sheet->confirm(); // a second confirm on a closing sheet does nothing
    ScreenFixture::settle();
    // Comparing the whole list checks the order and also that neither callback ran twice.
    QCOMPARE(e.calls, calls);
}

void TestSubTaskEditorSheet::cancelCallsNothing()
{
    Editor e(stepsOf({30}), 30min);
    e.sheet->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    ScreenFixture::settle();
    QVERIFY(!e.sheet);
    QVERIFY(e.calls.isEmpty());

    // The confirm button does nothing while invalid.
    Editor invalid(stepsOf({10}), 30min);
    // Called directly, because a disabled button would swallow a click and the check inside
    // confirm() would go untested.
    invalid.sheet->confirm();
    ScreenFixture::settle();
    QVERIFY(invalid.sheet);
    QVERIFY(invalid.calls.isEmpty());
}

void TestSubTaskEditorSheet::chineseTexts()
{
    Editor e(stepsOf({10}), 30min, true, QStringLiteral("zh"));
    QCOMPARE(e.label("editor_title")->text(), QStringLiteral("编辑步骤"));
    QCOMPARE(e.label("minutes_badge")->text(), QStringLiteral("10 / 30 分钟"));
    QCOMPARE(e.label("minutes_status")->text(), QStringLiteral("剩余: 20 分钟"));
    QCOMPARE(e.sheet->confirmButton()->text(), QStringLiteral("立即开始"));
    e.sheet->titleField(0)->clear();
    // Brings the sum from 10 up to the 30 of the target; without it confirm() would refuse and
    // nothing would be saved.
    e.sheet->setStepMinutes(0, 30);
    e.sheet->confirm();
    ScreenFixture::settle();
    // The name given to an untitled step follows the language as well.
    QCOMPARE(e.saved.first().title(), QStringLiteral("步骤 1"));
}

void TestSubTaskEditorSheet::followsTheLook()
{
    // A light/dark change refreshes the screen, so colours picked in refresh() follow it.
    Editor e(stepsOf({10}), 30min);
    // Only growth is asked for, so a look change may refresh more than once.
    const int before = e.sheet->refreshCount();
    e.f.setDark(true);
    QVERIFY(e.sheet->refreshCount() > before);
    const QImage dark = e.sheet->grab().toImage();
    // Samples the middle of the sheet's bottom edge, 4 pixels up, and expects a dark ground:
    // lightness runs from 0 to 255.
    QVERIFY(QColor(dark.pixel(dark.width() / 2, dark.height() - 4)).lightness() < 64);
}

void TestSubTaskEditorSheet::keyboardUpShowsDoneAndRaisesTheSheet()
{
    Editor e(stepsOf({10, 20}), 30min);
    auto *done = e.sheet->findChild<QPushButton *>(QStringLiteral("keyboard_done"));
    QVERIFY(done);
    QVERIFY(!done->isVisible());
    QVERIFY(e.sheet->confirmButton()->isVisible());
    // Kept to show both that the margin grows with the keyboard and that it returns to exactly
    // this value.
    const int bottomBefore = e.sheet->layout()->contentsMargins().bottom();

    // A keyboard taller than the home indicator: "Done" alone, and the content stands above it.
    platform::OnScreenKeyboard::instance().simulate(291);
    ScreenFixture::settle();
    QVERIFY(done->isVisible());
    QVERIFY(!e.sheet->confirmButton()->isVisible());
    // The inset is the keyboard's height itself, with nothing added to it.
    QCOMPARE(SheetFrame::of(e.sheet)->bottomInset(), 291);
    QVERIFY(e.sheet->layout()->contentsMargins().bottom() > bottomBefore);

    // "Done" takes the focus away; the keyboard going down brings the buttons back.
    done->click();
    // The simulated keyboard does not react to the lost focus, so the test lowers it by hand. An
    // empty optional means no keyboard.
    platform::OnScreenKeyboard::instance().simulate(std::nullopt);
    ScreenFixture::settle();
    QVERIFY(!done->isVisible());
    QVERIFY(e.sheet->confirmButton()->isVisible());
    QCOMPARE(e.sheet->layout()->contentsMargins().bottom(), bottomBefore);
}

// Makes the application object that widgets need and runs the slots. The class is declared in a
// .cpp file, so its moc output is included below.
QTEST_MAIN(TestSubTaskEditorSheet)
#include "test_sub_task_editor_sheet.moc"
