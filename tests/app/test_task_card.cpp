// The task card: repeat and expired chips, the placeholder, the long press to the step
// editor, save as template (once), drop with its message, and editing the steps.

#include "app/data/providers/locale_provider.h"
#include "app/data/providers/routine_list_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/ui/screens/create/create_task_modal.h"
#include "app/ui/screens/create/sub_task_editor_sheet.h"
#include "app/ui/screens/home/slidable_task_card.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/display_text.h"
#include "platform/kit/long_press.h"
#include "platform/kit/message_host.h"
#include "platform/kit/slidable.h"
#include "support/gestures.h"
#include "support/screen_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;
using detail::SlidableTaskCard;

namespace {

// The texts carry no offset, so they are read as local time.
QDateTime at(const QString &iso) { return QDateTime::fromString(iso, Qt::ISODate); }

// The default steps add up to 10 + 20 = 30, the task's own duration. That matters for the long
// press test: the step editor confirms only an exact sum. A test that passes other steps or
// options leaves the remaining fields as they are here.
Task plain(const QString &id, Task::Options o = {},
           QList<SubTask> steps = {SubTask("s1", "One", 10min), SubTask("s2", "Two", 20min)})
{
    return Task(id, QStringLiteral("Write the report"), 30min, at("2026-12-18T10:05:00"), std::move(steps),
                std::move(o));
}

// A page holding one card, as the list shows it.
SlidableTaskCard *show(ScreenFixture &f, const Task &t, bool planning = false)
{
    // The page is filled before it becomes the root, and it owns the card through its layout, so
    // the returned pointer is good only as long as the page lives.
    auto *page = new platform::Screen(f.container(), QStringLiteral("page"));
    auto *layout = new QVBoxLayout(page);
    auto *card = new SlidableTaskCard(f.container(), t, planning);
    layout->addWidget(card);
    // Takes up the spare height, so the card is not stretched over the whole page.
    layout->addStretch();
    f.setRoot(page);
    return card;
}

// Opens the pane before fetching the button, counted from 0 within its side. At the end side 0
// saves a template and 1 drops the task; at the start side 0 runs it and 1 edits it. Fetch the
// button again after a refresh and do not keep the old pointer.
QAbstractButton *action(SlidableTaskCard *c, platform::Slidable::Side side, int i)
{
    c->slidable()->open(side, false);
    return c->slidable()->actionButton(side, i);
}

} // namespace

// The label and expiry tables call static functions and need no screen. The other tests each build
// their own ScreenFixture, so tasks, routines and the clock start afresh.
class TaskCardTest : public QObject {
    Q_OBJECT

private slots:
    // Days are numbered from Monday as 1 to Sunday as 7. All seven give one word for daily,
    // anything less lists the short names, and an empty list gives an empty label.
    void repeatLabel_data()
    {
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << QList<int>{} << "en"
                              << "";
        QTest::newRow("daily") << QList<int>{1, 2, 3, 4, 5, 6, 7} << "en"
                               << "Daily";
        // The days are stored backwards here: daily depends on which days are present, not on
        // their order.
        QTest::newRow("daily zh") << QList<int>{7, 6, 5, 4, 3, 2, 1} << "zh"
                                  << "每天";
        // With one day short of seven the names appear as stored, so Saturday stays in front and
        // is not sorted to the end.
        QTest::newRow("six days, stored order") << QList<int>{6, 1, 2, 3, 4, 5} << "en"
                                                << "Sat,Mon,Tue,Wed,Thu,Fri";
        QTest::newRow("weekend zh") << QList<int>{6, 7} << "zh"
                                    << "六,日";
    }
    void repeatLabel()
    {
        QFETCH(QList<int>, days);
        QFETCH(QString, language);
        QFETCH(QString, label);
        QCOMPARE(SlidableTaskCard::repeatLabel(days, language), label);
    }

    // A repeating task is judged by today's occurrence.
    void expired_data()
    {
        // Every row uses a 30-minute task, set in expired(), so a start at 07:00 ends at 07:30.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("planning");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("expired");
        QTest::newRow("ended this morning")
            << "2026-12-18T07:00:00" << QList<int>{} << false << false << "2026-12-18T09:30:00" << true;
        // Differs from the row above only in the planning flag, so that flag alone prevents the
        // expiry.
        QTest::newRow("same, planning mode")
            << "2026-12-18T07:00:00" << QList<int>{} << false << true << "2026-12-18T09:30:00" << false;
        // 09:00 plus 30 minutes is exactly now. The end itself does not count as passed, so the
        // comparison must be strict.
        QTest::newRow("ends exactly now")
            << "2026-12-18T09:00:00" << QList<int>{} << false << false << "2026-12-18T09:30:00" << false;
        QTest::newRow("running") << "2026-12-18T09:10:00" << QList<int>{} << false << false << "2026-12-18T09:30:00"
                                 << false;
        QTest::newRow("completed") << "2026-12-18T07:00:00" << QList<int>{} << true << false << "2026-12-18T09:30:00"
                                   << false;
        // Today's occurrence runs from 18:00 to 18:30 and is still to come. Judged by its first
        // date in November, the task would be expired.
        QTest::newRow("daily, first date long ago, later today")
            << "2026-11-01T18:00:00" << QList<int>{1, 2, 3, 4, 5, 6, 7} << false << false << "2026-12-18T09:30:00"
            << false;
        QTest::newRow("daily, today's one passed") << "2026-11-01T07:00:00" << QList<int>{1, 2, 3, 4, 5, 6, 7} << false
                                                   << false << "2026-12-18T09:30:00" << true;
        // Only the time of day is taken from the start. 2026-12-18 is a Friday, day 5, and its
        // 07:00 to 07:30 is over by 09:30, so the result is true although the first date is still
        // ahead.
        QTest::newRow("repeat, first date next month")
            << "2027-01-20T07:00:00" << QList<int>{5} << false << false << "2026-12-18T09:30:00" << true;
    }
    void expired()
    {
        QFETCH(QString, start);
        QFETCH(QList<int>, days);
        QFETCH(bool, completed);
        QFETCH(bool, planning);
        QFETCH(QString, now);
        QFETCH(bool, expired);
        const Task t("t", "T", 30min, at(start), {}, {.isCompleted = completed, .repeatDays = days});
        // The current time is passed in, so the result does not hang on the machine's clock.
        QCOMPARE(SlidableTaskCard::isExpired(t, planning, at(now)), expired);
    }

    void cardShowsItsTask()
    {
        ScreenFixture f;
        f.setLanguage(QStringLiteral("zh"));
        // Days 1, 3 and 5 are Monday, Wednesday and Friday, shown below by their Chinese short
        // names.
        auto *card = show(f, plain("a", {.repeatDays = {1, 3, 5}}, {SubTask("s", "S", 90s)}));
        QCOMPARE(card->titleLabel()->accessibleName(), QStringLiteral("Write the report"));
        QVERIFY(card->repeatChip()->isVisible());
        QCOMPARE(card->repeatChip()->text(), QStringLiteral("一,三,五"));
        // At the fixture's starting time the task has not ended, so the chip exists but stays
        // hidden.
        QVERIFY(!card->expiredChip()->isVisible());
        QCOMPARE(card->detailsLabel()->text(), QStringLiteral("1 steps"));
        // The task ends at 10:05 + 30 minutes = 10:35, so 11:00 is past it.
        f.clock().set(at("2026-12-18T11:00:00"));
        // Makes the card judge its task again by the clock that was just moved, without waiting
        // for an update of its own.
        card->refreshNow();
        QVERIFY(card->expiredChip()->isVisible());
        QCOMPARE(card->expiredChip()->text(), QStringLiteral("已过期"));
    }

    void placeholderWhileGenerating()
    {
        ScreenFixture f;
        auto *card = show(f, plain("g", {.isGenerating = true}, {}));
        QVERIFY(card->isPlaceholder());
        // A task still being generated has nothing to slide to, so slidable() is null here and
        // must not be used on a placeholder.
        QVERIFY(!card->slidable());
        const auto labels = card->findChildren<QLabel *>();
        // The text is looked for among all the labels, so the test does not depend on where the
        // placeholder puts it.
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *l) {
            return l->text() == QStringLiteral("AI is crafting 'Write the report'...");
        }));
    }

    // A title of megabytes (a stored record, an AI reply) is cut to what can show before any
    // layout: the card, its placeholder and their names carry a bounded text that begins
    // like the title, and the card asks for no more width than a short title would.
    void hugeTitleIsCutBeforeLayout_data()
    {
        // The card and its placeholder build their labels differently, so both have to bound the
        // title.
        QTest::addColumn<bool>("generating");
        QTest::newRow("card") << false;
        QTest::newRow("placeholder") << true;
    }
    void hugeTitleIsCutBeforeLayout()
    {
        QFETCH(bool, generating);
        ScreenFixture f;
        const QString huge = QStringLiteral("Plan the move ") + QString(qsizetype(10) * 1024 * 1024, QLatin1Char('x'));
        // A task being generated has no steps yet, so the placeholder row goes without them.
        const Task t("h", huge, 30min, at("2026-12-18T10:05:00"),
                     generating ? QList<SubTask>{} : QList<SubTask>{SubTask("s", "S", 30min)},
                     {.isGenerating = generating});
        auto *card = show(f, t);
        QVERIFY(card->accessibleName().size() <= platform::kDisplayChars);
        QVERIFY(card->accessibleName().startsWith(QStringLiteral("Plan the move x")));
        for (QLabel *l : card->findChildren<QLabel *>()) {
            // The 32 extra characters leave room for words round the title: "AI is crafting '" and
            // "'..." already add 20 to it.
            QVERIFY(l->text().size() <= platform::kDisplayChars + 32);
            // Accessible names get no such allowance and must stay within the bound itself.
            QVERIFY(l->accessibleName().size() <= platform::kDisplayChars);
        }
        if (!generating) {
            QVERIFY(card->titleLabel()->accessibleName().startsWith(QStringLiteral("Plan the move x")));
            QVERIFY(card->titleLabel()->text().endsWith(QChar(0x2026))); // elided where the card ends
            // A loose limit in pixels: millions of characters laid out in full would ask for far
            // more, while no exact font width is assumed.
            QVERIFY(card->titleLabel()->sizeHint().width() < 100000);
        }
    }

    // A card scrolled away is hidden and given another task; shown again, its first line is
    // laid out for the new task's chips, not left where the old ones were.
    void reboundWhileHiddenLaysOutItsNewLine()
    {
        ScreenFixture f;
        // The two tasks differ in both the title and the repeat label, so positions left over from
        // the first would be wrong for the second.
        const Task days("a", QStringLiteral("Write the report"), 30min, at("2026-12-18T10:05:00"),
                        {SubTask("s", "S", 30min)}, {.repeatDays = {1, 3, 5}});
        const Task daily("b", QStringLiteral("Stretch and breathe"), 30min, at("2026-12-18T10:05:00"),
                         {SubTask("s", "S", 30min)}, {.repeatDays = {1, 2, 3, 4, 5, 6, 7}});
        auto *card = show(f, days);
        ScreenFixture::settle();
        // Qt puts off layout work for hidden widgets, so a rebind in this state may not rely on a
        // layout pass having followed it.
        card->hide();
        // The result has to be true, meaning that this card took the new task; the checks below
        // are about the same card object.
        QVERIFY(card->rebind(daily, false));
        card->show();
        ScreenFixture::settle();
        QLabel *title = card->titleLabel();
        QLabel *chip = card->repeatChip();
        QCOMPARE(title->text(), QStringLiteral("Stretch and breathe")); // room for all of it
        // A width equal to the size hint means that the label is neither squeezed nor stretched.
        QCOMPARE(title->width(), title->sizeHint().width());
        QCOMPARE(chip->width(), chip->sizeHint().width());
        // The chip follows 6 pixels after the title, which itself starts at x = 0 of their line.
        QCOMPARE(chip->x(), title->width() + 6);
    }

    // The card measures its title and chips once per text and font: rebound to another task,
    // or given another font, it asks for what a card built for that task and font asks for.
    void measuresFollowTheTextAndFont_data()
    {
        // The first three rows change one text at a time. The last keeps both texts and changes
        // only the font, so sizes remembered by text alone would be caught.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<int>("fontPx"); // 0: the card's own
        QTest::newRow("longer title") << QStringLiteral("Write the report and send it to the whole team")
                                      << QList<int>{1, 3} << 0;
        QTest::newRow("shorter title") << QStringLiteral("Go") << QList<int>{1, 3} << 0;
        QTest::newRow("other days") << QStringLiteral("Write the report") << QList<int>{1, 2, 3, 4, 5, 6, 7} << 0;
        QTest::newRow("bigger font") << QStringLiteral("Write the report") << QList<int>{1, 3} << 24;
    }
    void measuresFollowTheTextAndFont()
    {
        QFETCH(QString, title);
        QFETCH(QList<int>, days);
        QFETCH(int, fontPx);
        ScreenFixture f;
        // Builds equal tasks for both cards, so any difference in size can come only from what the
        // first card showed before.
        auto task = [&](const QString &id, const QString &t, const QList<int> &d) {
            return Task(id, t, 30min, at("2026-12-18T10:05:00"), {SubTask("s", "S", 30min)}, {.repeatDays = d});
        };
        auto *card = show(f, task("a", QStringLiteral("Write the report"), {1, 3}));
        ScreenFixture::settle();
        // Sizes from before the rebind, taken after settling so that the first card has already
        // measured once.
        const QSize titleBefore = card->titleLabel()->sizeHint();
        const QSize chipBefore = card->repeatChip()->sizeHint();
        QVERIFY(card->rebind(task("b", title, days), false));
        // A copy of the label's font. Changing its size affects nothing until it is set, and the
        // same copy goes to the fresh card, so both use an identical font.
        QFont font = card->titleLabel()->font();
        if (fontPx) {
            font.setPixelSize(fontPx);
            card->titleLabel()->setFont(font);
            card->repeatChip()->setFont(font);
        }
        ScreenFixture::settle();

        // A second fixture gives the fresh card a page of its own, built directly with the new
        // task and never rebound.
        ScreenFixture g;
        auto *fresh = show(g, task("b", title, days));
        if (fontPx) {
            fresh->titleLabel()->setFont(font);
            fresh->repeatChip()->setFont(font);
        }
        ScreenFixture::settle();
        // The fresh card serves as the expected value, so no pixel numbers that depend on the
        // installed fonts are written here.
        QCOMPARE(card->titleLabel()->sizeHint(), fresh->titleLabel()->sizeHint());
        QCOMPARE(card->repeatChip()->sizeHint(), fresh->repeatChip()->sizeHint());
        QCOMPARE(card->titleLabel()->text(), fresh->titleLabel()->text());
        // "Write the report" has 16 characters, so this leaves out the row where only the days
        // change: there the title's size may rightly stay the same.
        if (title.size() != 16 || fontPx)
            QVERIFY(card->titleLabel()->sizeHint() != titleBefore);
        if (fontPx) // measured anew in the new font, on both cards
            QVERIFY(card->repeatChip()->sizeHint().width() > chipBefore.width());
    }

    // The kind is a plain name that the test turns into a task. "decision" and "focus" keep the
    // two default steps, so it is their flag that forbids editing and not a lack of steps.
    void longPressOnlyForEditableSteps_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opens");
        QTest::newRow("with steps") << "plain" << true;
        QTest::newRow("no steps") << "empty" << false;
        QTest::newRow("decision") << "decision" << false;
        QTest::newRow("quick focus") << "focus" << false;
    }
    void longPressOnlyForEditableSteps()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opens);
        ScreenFixture f;
        Task t = kind == "empty" ? plain("t", {}, {})
            : kind == "decision" ? plain("t", {.isDecision = true})
            : kind == "focus"    ? plain("t", {.isQuickFocus = true})
                                 : plain("t");
        // The result is read back from taskListProvider, so the task has to be stored there first.
        f.setTasks({t});
        auto *card = show(f, t);
        QCOMPARE(SlidableTaskCard::canEditSteps(t), opens);
        QCOMPARE(card->longPress()->isEnabled(), opens);
        // With no delay, the single round of events between press and release is enough for the
        // long press to fire, and the test need not wait.
        card->longPress()->setDelayMs(0);
        // The events go to the widget the long press watches, which need not be the card itself.
        QWidget *target = card->longPress()->target();
        press(target, QPoint(60, 20));
        QCoreApplication::processEvents();
        release(target, QPoint(60, 20));
        ScreenFixture::settle();
        // Null when the page is still on top, which is the expected outcome for the kinds that do
        // not open.
        auto *editor = qobject_cast<SubTaskEditorSheet *>(f.navigator()->topWidget());
        QCOMPARE(editor != nullptr, opens);
        if (!editor)
            return;
        QVERIFY(!editor->isStartMode());
        // The editor must aim at the task's own duration, since that is the sum its steps will be
        // held to.
        QCOMPARE(editor->targetTotal(), t.totalDuration());
        // Saving stores only the new steps and says so in green for a second.
        f.navigator()->pop();
        editor->confirm();
        ScreenFixture::settle();
        const Task stored = f.container().read(taskListProvider).first();
        // Id, title, start and duration are compared with the original, because saving the steps
        // must leave all four alone.
        QCOMPARE(stored.id(), t.id());
        QCOMPARE(stored.title(), t.title());
        QCOMPARE(stored.scheduledStart(), t.scheduledStart());
        QCOMPARE(stored.totalDuration(), t.totalDuration());
        auto *host = platform::rootScaffoldMessengerKey.host();
        QCOMPARE(host->currentText(), QStringLiteral("Save"));
        QCOMPARE(host->currentDurationMs(), 1000);
    }

    // Saving as a template counts once; then the action is grey and off until that routine
    // is deleted.
    void saveAsTemplateOnce()
    {
        // The once-only rule follows the stored routines and not a flag kept by the card, as the
        // deletion at the end shows.
        ScreenFixture f;
        const Task t = plain("t");
        f.setTasks({t});
        auto *card = show(f, t);
        QAbstractButton *save = action(card, platform::Slidable::Side::End, 0);
        QVERIFY(save->isEnabled());
        QCOMPARE(save->text(), QStringLiteral("Save as Template"));
        save->click();
        // Nothing is left to settle between the two clicks, so a second template has to be
        // prevented even before the action turns grey.
        save->click(); // again, before the list has refreshed
        QCOMPARE(f.container().read(routineListProvider).size(), 1);
        const Routine r = f.container().read(routineListProvider).first();
        QCOMPARE(r.title(), t.title());
        QCOMPARE(r.totalDuration(), t.totalDuration());
        // The steps are carried over unchanged. The routine's own id is used further down to
        // delete it.
        QCOMPARE(r.subTasks(), t.subTasks());
        QCOMPARE(platform::rootScaffoldMessengerKey.host()->currentText(), QStringLiteral("Template saved!"));
        ScreenFixture::settle();
        // Fetched anew after settling, since the button clicked before may have been replaced when
        // the card refreshed.
        save = action(card, platform::Slidable::Side::End, 0);
        QVERIFY(!save->isEnabled());
        QCOMPARE(save->text(), QStringLiteral("Saved"));
        f.container().notifier(routineListProvider)->deleteRoutine(r.id());
        ScreenFixture::settle();
        // With the routine gone, the same task can be saved again.
        QVERIFY(action(card, platform::Slidable::Side::End, 0)->isEnabled());
    }

    void dropDeletesAtOnce()
    {
        ScreenFixture f;
        const Task t = plain("t");
        // Two tasks, so the checks can tell that the right one went and not just that one did.
        f.setTasks({t, plain("other")});
        auto *card = show(f, t);
        action(card, platform::Slidable::Side::End, 1)->click();
        // Read straight after the click without settling: the deletion must not wait for an
        // animation or for the message to time out.
        const QList<Task> left = f.container().read(taskListProvider);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().id(), QStringLiteral("other"));
        auto *host = platform::rootScaffoldMessengerKey.host();
        QCOMPARE(host->currentText(), QStringLiteral("Task deleted"));
        QCOMPARE(host->currentDurationMs(), 4000);
        // The pane must not stay open over a task that has left the list.
        QCOMPARE(card->slidable()->openSide(), platform::Slidable::Side::None);
    }

    void doAndEdit()
    {
        ScreenFixture f;
        const Task t = plain("t");
        auto *card = show(f, t);
        // The card works from the task it was given; this test stores nothing in the list first.
        action(card, platform::Slidable::Side::Start, 0)->click();
        auto *run = qobject_cast<TaskDetailScreen *>(f.navigator()->topWidget());
        QVERIFY(run);
        QCOMPARE(run->task().id(), t.id());
        // Back to the card's page, so that the next check of the top widget sees what the edit
        // action opened and not this screen.
        f.navigator()->pop();
        action(card, platform::Slidable::Side::Start, 1)->click();
        QVERIFY(qobject_cast<CreateTaskModal *>(f.navigator()->topWidget()));
    }

    // The tiles beside a card of radius 24: rounded like it, their labels readable on their
    // ground, and a light/dark change repaints them in the new theme's colours.
    void slideActionsAreReadableRoundedTilesInEitherTheme()
    {
        ScreenFixture f;
        SlidableTaskCard *card = show(f, plain("t1"));
        // Light comes twice so that the way back from dark is covered as well as the way in.
        for (const bool dark : {false, true, false}) {
            f.setDark(dark);
            // Lets updates queued by the look change run before the colours are read.
            QApplication::processEvents();
            const ThemeData &t = AppTheme::of(dark);
            // Read again on each round, since this is a copy that keeps the colours of the moment
            // it was taken.
            const auto start = card->slidable()->actions(platform::Slidable::Side::Start);
            const auto end = card->slidable()->actions(platform::Slidable::Side::End);
            QCOMPARE(start.size(), 2);
            QCOMPARE(end.size(), 2);
            // The first action at the start side is held to exact theme colours; the others only
            // need enough contrast.
            QCOMPARE(start[0].background, t.ink);
            QCOMPARE(start[0].foreground, t.onInk);
            for (const auto &a : start + end) {
                QCOMPARE(a.radius, 24);
                // The label is printed on failure, as the loop covers the tiles of both sides and
                // would not say otherwise which one fell short.
                QVERIFY2(AppTheme::contrastRatio(a.foreground, a.background) >= 4.5, qPrintable(a.label));
            }
        }
    }
};

// Widgets need a QApplication, which this macro creates here because Qt Widgets is linked in.
QTEST_MAIN(TaskCardTest)
#include "test_task_card.moc"
