// The creation wizard over a scripted AI service and a scripted voice facade: the start-now
// window, estimate and routine reuse, the three ways a save ends (with their stored results,
// also when the plan answers after the sheet has closed), editing, the failure toasts, the
// hold-to-talk button and the weekday circles.

#include "app/data/providers/task_list_provider.h"
#include "app/data/repositories/task_repository.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/kit/voice_input_button.h"
#include "app/ui/screens/create/create_task_modal.h"
#include "app/ui/screens/create/create_task_parts.h"
#include "app/ui/screens/create/routine_selector_sheet.h"
#include "platform/base/accessibility.h"
#include "platform/kit/long_press.h"
#include "platform/kit/navigator.h"
#include "platform/kit/wheel_picker.h"
#include "support/gestures.h"
#include "support/screen_fixture.h"
#include "support/scripted_ai_service.h"
#include "support/voice_double.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

// Drives the real CreateTaskModal with both AI providers overridden by scripted doubles, so the
// test decides when and how an estimate, a plan or a transcript arrives. Wizard opens the sheet
// with the clock at Friday 10:00:30; tests call the modal or its buttons, then settle() so that
// pending work runs. Outcomes show in the task list, in the sheet's closing result and in the
// current toast. The step builder gives predictable ids, so whole lists can be compared.
// Animations are a global switch, off unless a test turns them on.
QList<SubTask> plan(const QList<int> &minutes, const QString &prefix = QStringLiteral("p"))
{
    QList<SubTask> out;
    for (int i = 0; i < minutes.size(); ++i)
        out.append(SubTask(prefix + QString::number(i), QStringLiteral("Step %1").arg(i + 1),
                           std::chrono::minutes(minutes[i])));
    return out;
}

// The constructor leaves the sheet open and settled on its first step. Members are built in
// declaration order, so the doubles exist before the fixture that hands them to the providers.
struct Wizard {
    explicit Wizard(std::optional<Task> edit = std::nullopt,
                    QDateTime now = QDateTime(QDate(2026, 12, 18), QTime(10, 0, 30)))
        : ai(std::make_shared<ScriptedAIService>()), voice(std::make_shared<ScriptedVoiceAIService>()),
          f(std::move(now), {390, 844},
            {aiServiceProvider.overrideWithValue(std::static_pointer_cast<AIService>(ai)),
             voiceAIServiceProvider.overrideWithValue(std::static_pointer_cast<VoiceAIService>(voice))})
    {
        f.setRoot(new QWidget);
        // An edited task has to be in the store as well as in the modal, since saving replaces the
        // stored one.
        if (edit)
            f.setTasks({*edit});
        modal = new CreateTaskModal(f.container(), edit);
        platform::SheetOptions o;
        o.isScrollControlled = true;
        o.transparentBackground = true;
        // Finishes when the sheet closes; result() reads it.
        closed = f.navigator()->showModalBottomSheet(modal, o);
        ScreenFixture::settle();
    }
    // Replaces the whole text at once; setText() emits textChanged, though not textEdited.
    void type(const QString &title) { modal->titleField()->setText(title); }
    QList<Task> tasks() { return f.container().read(taskListProvider); }
    // Nothing in three cases: the sheet is open, it closed without a value, or the value is of
    // another type.
    std::optional<ConfirmSubtasksResult> result()
    {
        // A finished future may hold no result at all, and asking it for one is not allowed, so
        // the count is checked first.
        if (!closed.isFinished() || closed.resultCount() == 0)
            return std::nullopt;
        const std::any r = closed.result();
        if (const auto *c = std::any_cast<ConfirmSubtasksResult>(&r))
            return *c;
        return std::nullopt;
    }
    // Static because the current toast belongs to no wizard. Empty when none is shown, so
    // comparing with a text also proves that there is one.
    static QString toast()
    {
        auto *t = SnackBarHelper::currentToast();
        return t ? t->message() : QString();
    }
    // Step 2 at the given clock time of the picked start.
    void toStep2(const QString &title, const QTime &pick)
    {
        // The title comes first, because goToStep2() stays on step 1 while it is blank. Moving on
        // is also what asks for the plan, which the test then answers.
        type(title);
        modal->goToStep2();
        // Keeps the modal's date and changes the clock time alone, as a time picker does.
        modal->setStartTime(QDateTime(modal->startTime().date(), pick));
    }

    std::shared_ptr<ScriptedAIService> ai;
    std::shared_ptr<ScriptedVoiceAIService> voice;
    // Declared after the doubles, so it is destroyed before them and its container does not
    // outlive what its overrides refer to.
    ScreenFixture f;
    // Null once the sheet has been deleted; the tests use that as the sign that it closed.
    QPointer<CreateTaskModal> modal;
    QFuture<std::any> closed;
};

// Scheduled on 10 December, eight days before the wizard's today, and repeating on Monday and
// Wednesday. The steps' "old" ids set them apart from a new plan's "p" ids.
Task storedTask(const QList<SubTask> &steps = plan({20, 10}, QStringLiteral("old")))
{
    return Task(QStringLiteral("t1"), QStringLiteral("Write report"), 30min,
                QDateTime(QDate(2026, 12, 10), QTime(15, 0)), steps, {.repeatDays = {1, 3}});
}

} // namespace

class TestCreateTaskModal : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so a test that failed while animations were on does
    // not carry them into the next.
    void init() { platform::Navigator::setAnimationsEnabled(false); }
    void startNowWindow_data();
    void startNowWindow();
    void blankTitle();
    void estimateReuse();
    void estimateIgnoredAfterNext();
    void durationUnderAMinuteIgnored();
    void routineKeepsItsStepIds();
    void startNowClosesWithTheMap();
    void startNowFailures_data();
    void startNowFailures();
    void laterStoredAtOnceThenFilled_data();
    void laterStoredAtOnceThenFilled();
    void laterTaskRemovedMeanwhileStaysRemoved();
    void laterPlanOutlivesARebuiltRepository();
    void pastOneOffRefused();
    void editWithoutPlanChange();
    void editWithPlanChange();
    void editKeepsALaterDay_data();
    void editKeepsALaterDay();
    void backFocusesTheTitle_data();
    void backFocusesTheTitle();
    void editInTheStartNowWindowIsUpdated();
    void voiceReleaseDuringConnectStartsNoTurn();
    void voiceTranscripts();
    void voiceTranscriptWhileHeldStillEndsTheTurn();
    void voiceFallbacks();
    void stepsFadeAndResize();
    void voiceLooksChangeOverTime();
    void voiceActivationOpensOneDialog();
    void daySelectorTapAndDrag();
    void wheelCaptionsFollowTheLanguage();
};

void TestCreateTaskModal::startNowWindow_data()
{
    QTest::addColumn<QTime>("picked");
    QTest::addColumn<QList<int>>("days");
    QTest::addColumn<bool>("now");
    // The clock reads Friday 10:00:30.
    QTest::newRow("09:58 is now") << QTime(9, 58) << QList<int>{} << true;
    // The seconds do not count: 09:58 is 150 s behind the clock and still now, while 10:03 is 150
    // s ahead and already later. In whole minutes the window is two to either side.
    QTest::newRow("09:57 is past") << QTime(9, 57) << QList<int>{} << false;
    QTest::newRow("10:02 is now") << QTime(10, 2) << QList<int>{} << true;
    QTest::newRow("10:03 is later") << QTime(10, 3) << QList<int>{} << false;
    // Days are numbered from Monday as 1, so Friday is 5 and this set holds today.
    QTest::newRow("today among the days") << QTime(10, 0) << QList<int>{5, 6} << true;
    // The time matches exactly, but on Monday and Wednesday only, so the task does not start
    // today.
    QTest::newRow("days without today") << QTime(10, 0) << QList<int>{1, 3} << false;
}

void TestCreateTaskModal::startNowWindow()
{
    QFETCH(QTime, picked);
    QFETCH(QList<int>, days);
    QFETCH(bool, now);
    // The clock is passed in, so the rule can be tested without opening a wizard.
    QCOMPARE(CreateTaskModal::startsNow(QDateTime(QDate(2026, 12, 18), QTime(10, 0, 30)), picked, days), now);
}

void TestCreateTaskModal::blankTitle()
{
    Wizard w;
    // Spaces only: a title counts as blank after trimming.
    w.type(QStringLiteral("   "));
    w.modal->goToStep2();
    // Steps count from 0, so this is still the first page.
    QCOMPARE(w.modal->currentStep(), 0);
    QVERIFY(w.ai->planCalls.empty());
    w.modal->onAIEstimate();
    QCOMPARE(Wizard::toast(), QStringLiteral("Please enter task title first"));
    // The title is checked before the service is asked, so a refused estimate makes no call.
    QVERIFY(w.ai->estimateCalls.empty());
}

void TestCreateTaskModal::estimateReuse()
{
    Wizard w;
    w.type(QStringLiteral("Clean the kitchen"));
    auto *button = w.modal->findChild<QPushButton *>(QStringLiteral("ai_estimate"));
    // Icons cannot be compared directly, so the sparkle is kept as a rendered image to set against
    // the later ones.
    const QImage sparkle = button->icon().pixmap(button->iconSize()).toImage();
    // The request stays pending until answerEstimate(), which gives time to look at the button's
    // busy state.
    w.modal->onAIEstimate();
    QVERIFY(w.modal->isEstimating());
    // Disabled, "Estimating...", a spinner where the sparkle was.
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Estimating..."));
    QVERIFY(!button->icon().isNull());
    QVERIFY(button->icon().pixmap(button->iconSize()).toImage() != sparkle);
    w.ai->answerEstimate({45min, plan({15, 30})});
    ScreenFixture::settle();
    QVERIFY(!w.modal->isEstimating());
    QVERIFY(button->isEnabled());
    QCOMPARE(button->icon().pixmap(button->iconSize()).toImage(), sparkle);
    QCOMPARE(w.modal->duration(), Duration(45min));
    // The wheel has to move along with the stored duration, or the page would show one value and
    // save another.
    QCOMPARE(w.modal->durationWheel()->duration(), std::chrono::seconds(45min));
    QVERIFY(w.modal->isReadyNoteShown());
    QCOMPARE(Wizard::toast(), QStringLiteral("Estimated: 45 min"));
    // Unchanged: no plan call.
    w.modal->goToStep2();
    // The steps that came with the estimate, 15 and 30 minutes, already serve as the plan.
    QVERIFY(w.ai->planCalls.empty());
    w.modal->goBack();
    // One letter changed: the note goes and next asks for a plan.
    w.type(QStringLiteral("Clean the kitchens"));
    QVERIFY(!w.modal->isReadyNoteShown());
    w.modal->goToStep2();
    QCOMPARE(w.ai->planCalls.size(), size_t(1));
    QCOMPARE(w.ai->planCalls[0].title, QStringLiteral("Clean the kitchens"));
    // Only the steps are dropped when the title changes; the estimated 45 minutes stay and go into
    // the new request.
    QCOMPARE(w.ai->planCalls[0].duration, Duration(45min));
}

void TestCreateTaskModal::estimateIgnoredAfterNext()
{
    Wizard w;
    w.type(QStringLiteral("Laundry"));
    w.modal->onAIEstimate();
    // Moves on while the estimate is still pending, so its answer arrives on step 2.
    w.modal->goToStep2();
    w.ai->answerEstimate({20min, plan({20})});
    ScreenFixture::settle();
    // The late 20 minutes are discarded and the initial hour stands; otherwise the duration would
    // no longer match the plan already asked for.
    QCOMPARE(w.modal->duration(), Duration(60min));
    QVERIFY(!w.modal->hasEstimate());
    QCOMPARE(w.ai->planCalls[0].duration, Duration(60min));
}

void TestCreateTaskModal::durationUnderAMinuteIgnored()
{
    Wizard w;
    w.modal->setDuration(0s);
    QCOMPARE(w.modal->duration(), Duration(60min));
    // One second short of the limit: the old duration is kept, not rounded up to a minute.
    w.modal->setDuration(59s);
    QCOMPARE(w.modal->duration(), Duration(60min));
    w.modal->setDuration(25min);
    QCOMPARE(w.modal->duration(), Duration(25min));
}

void TestCreateTaskModal::routineKeepsItsStepIds()
{
    Wizard w;
    // The "rs" ids make the routine's steps recognisable in the result at the end.
    const Routine routine(QStringLiteral("r1"), QStringLiteral("Morning"), 30min, plan({10, 20}, QStringLiteral("rs")));
    w.f.setRoutines({routine});
    w.modal->showRoutineSelector();
    ScreenFixture::settle();
    auto *sheet = qobject_cast<RoutineSelectorSheet *>(w.f.navigator()->topWidget());
    QVERIFY(sheet);
    QList<QWidget *> rows = sheet->rows();
    QCOMPARE(rows.size(), 1);
    auto *row = sheet->rowOf(routine.id());
    QVERIFY(row);
    tap(row->content());
    ScreenFixture::settle();
    // Choosing a row closes the selector, which leaves the wizard on top with the routine's title
    // and duration filled in.
    QCOMPARE(w.f.navigator()->topWidget(), w.modal.data());
    QCOMPARE(w.modal->titleField()->text(), QStringLiteral("Morning"));
    QCOMPARE(w.modal->duration(), Duration(30min));
    w.modal->setStartTime(QDateTime(w.modal->startTime().date(), QTime(10, 0)));
    w.modal->goToStep2();
    // A routine brings its own steps, so moving on asks for no plan.
    QVERIFY(w.ai->planCalls.empty());
    w.modal->setStartTime(QDateTime(w.modal->startTime().date(), QTime(10, 0)));
    w.modal->handleSave();
    ScreenFixture::settle();
    const auto r = w.result();
    QVERIFY(r);
    // The steps go through unchanged, in the routine's order and with its ids.
    QCOMPARE(r->subTasks, routine.subTasks());
}

void TestCreateTaskModal::startNowClosesWithTheMap()
{
    Wizard w;
    w.toStep2(QStringLiteral("  Tidy desk  "), QTime(10, 1));
    // Friday is today, so adding it keeps the task inside the start-now window; another day alone
    // would have made it a later task.
    w.modal->toggleDay(5);
    w.modal->handleSave();
    ScreenFixture::settle();
    // The loading overlay waits for the plan over everything.
    QCOMPARE(w.f.navigator()->routes().last().name, QStringLiteral("CustomLoadingOverlay"));
    // The plan was requested on entering step 2, but the answer comes only after the save, so the
    // save really has to wait.
    w.ai->answerPlan(plan({10, 20}));
    ScreenFixture::settle();
    const auto r = w.result();
    QVERIFY(r);
    QCOMPARE(r->title, QStringLiteral("Tidy desk"));
    // The id is the clock's moment, 10:00:30, down to the millisecond, and not the picked 10:01.
    QCOMPARE(r->taskId, QStringLiteral("2026-12-18T10:00:30.000"));
    QCOMPARE(r->subTasks, plan({10, 20}));
    QCOMPARE(r->repeatDays, QList<int>{5});
    QVERIFY(w.tasks().isEmpty()); // the wizard itself stores nothing here
    // Only the root page is left: both the overlay and the sheet have been closed.
    QCOMPARE(w.f.navigator()->depth(), 1);
}

void TestCreateTaskModal::startNowFailures_data()
{
    QTest::addColumn<QString>("failure"); // empty: an empty plan
    QTest::addColumn<QString>("toast");
    QTest::newRow("empty plan") << ""
                                << "Something went wrong. Please check your connection.";
    QTest::newRow("timeout") << "timeout"
                             << "Something went wrong. Please check your connection.";
    // This text gets a message of its own, asking the user to edit the content; a timeout gets the
    // general one.
    QTest::newRow("security") << "AI Error: security_audit_fail"
                              << "Sorry, your content contains sensitive keywords, please edit and try again.";
}

void TestCreateTaskModal::startNowFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, toast);
    Wizard w;
    w.toStep2(QStringLiteral("Tidy desk"), QTime(10, 0));
    w.modal->handleSave();
    // A plan without steps gives nothing to start with and ends like a failure.
    if (failure.isEmpty())
        w.ai->answerPlan({});
    else
        w.ai->failPlan(failure);
    ScreenFixture::settle();
    // The sheet stays open on step 2, so the input is kept and the user can try again.
    QVERIFY(w.modal);
    QCOMPARE(w.modal->currentStep(), 1);
    QCOMPARE(w.f.navigator()->topWidget(), w.modal.data()); // overlay gone
    QCOMPARE(Wizard::toast(), toast);
    QVERIFY(!w.result());
}

void TestCreateTaskModal::laterStoredAtOnceThenFilled_data()
{
    QTest::addColumn<int>("answer"); // 0 steps, 1 plan, 2 failure
    QTest::newRow("plan") << 1;
    QTest::newRow("empty plan") << 0;
    QTest::newRow("failure") << 2;
}

void TestCreateTaskModal::laterStoredAtOnceThenFilled()
{
    QFETCH(int, answer);
    Wizard w;
    // 18:00 lies far outside the window, so saving stores the task at once instead of waiting
    // under the overlay.
    w.toStep2(QStringLiteral("Call mum"), QTime(18, 0));
    w.modal->toggleDay(2);
    w.modal->toggleDay(1);
    w.modal->handleSave();
    ScreenFixture::settle();
    // The sheet is already deleted while the plan is pending, so the answer cannot depend on it.
    QVERIFY(!w.modal); // closed at once, returning nothing
    QVERIFY(!w.result());
    QCOMPARE(w.tasks().size(), 1);
    const Task stored = w.tasks().first();
    // Stored without steps and marked as generating until the answer comes.
    QVERIFY(stored.isGenerating());
    QVERIFY(stored.subTasks().isEmpty());
    // The days keep the order in which they were chosen; they are not sorted.
    QCOMPARE(stored.repeatDays(), (QList<int>{2, 1}));
    QCOMPARE(stored.scheduledStart(), QDateTime(QDate(2026, 12, 18), QTime(18, 0)));
    QCOMPARE(stored.totalDuration(), Duration(60min));
    // The plan arrives after the sheet has gone.
    if (answer == 1)
        w.ai->answerPlan(plan({30, 30}));
    else if (answer == 0)
        w.ai->answerPlan({});
    else
        w.ai->failPlan(QStringLiteral("timeout"));
    ScreenFixture::settle();
    // Read again from the list, because the task taken above is a copy and does not change.
    const Task filled = w.tasks().first();
    QVERIFY(!filled.isGenerating());
    // An empty or failed answer still clears the generating mark, so the task does not stay
    // waiting for ever; it simply has no steps.
    QCOMPARE(filled.subTasks(), answer == 1 ? plan({30, 30}) : QList<SubTask>());
}

void TestCreateTaskModal::laterTaskRemovedMeanwhileStaysRemoved()
{
    Wizard w;
    w.toStep2(QStringLiteral("Call mum"), QTime(18, 0));
    w.modal->handleSave();
    ScreenFixture::settle();
    const QString id = w.tasks().first().id();
    // Removed between the save and the answer, so the plan arrives for an id that no longer
    // exists.
    w.f.container().notifier(taskListProvider)->removeTask(id);
    w.ai->answerPlan(plan({60}));
    ScreenFixture::settle();
    // Filling may only update an existing task; adding it when missing would bring back what the
    // user deleted.
    QVERIFY(w.tasks().isEmpty());
}

// New AI settings, a new pace or the stored key arriving rebuild the repository while the plan
// is pending: the answer still fills the task.
void TestCreateTaskModal::laterPlanOutlivesARebuiltRepository()
{
    Wizard w;
    w.toStep2(QStringLiteral("Call mum"), QTime(18, 0));
    w.modal->handleSave();
    ScreenFixture::settle();
    QVERIFY(w.tasks().first().isGenerating());
    // A weak pointer, as a shared one would itself keep the old repository alive and defeat the
    // check below.
    std::weak_ptr<TaskRepository> before = w.f.container().read(taskRepositoryProvider);
    w.f.container().invalidate(taskRepositoryProvider);
    // Proves that the old repository is really gone, so nothing in it can be what fills the task
    // afterwards.
    QVERIFY(before.expired());
    w.ai->answerPlan(plan({30, 30}));
    ScreenFixture::settle();
    const Task filled = w.tasks().first();
    QVERIFY(!filled.isGenerating());
    QCOMPARE(filled.subTasks(), plan({30, 30}));
}

void TestCreateTaskModal::pastOneOffRefused()
{
    Wizard w;
    // Three minutes back is one more than the start-now window allows.
    w.toStep2(QStringLiteral("Call mum"), QTime(9, 57));
    w.modal->handleSave();
    ScreenFixture::settle();
    QVERIFY(w.modal);
    QCOMPARE(Wizard::toast(), QStringLiteral("Cannot schedule task in the past"));
    QVERIFY(w.tasks().isEmpty());
    // A repeating task is never refused.
    w.modal->toggleDay(1);
    w.modal->handleSave();
    ScreenFixture::settle();
    // The same 09:57 is accepted once Monday is chosen, since a repeating task has later
    // occurrences.
    QCOMPARE(w.tasks().size(), 1);
}

void TestCreateTaskModal::editWithoutPlanChange()
{
    const Task task = storedTask();
    Wizard w(task);
    QCOMPARE(w.modal->titleField()->text(), task.title());
    QCOMPARE(w.modal->repeatDays(), (QList<int>{1, 3}));
    w.modal->goToStep2();
    // Title and duration are as stored, so the task's own steps are kept and no plan is requested.
    QVERIFY(w.ai->planCalls.empty());
    w.modal->toggleDay(3);
    w.modal->setStartTime(QDateTime(w.modal->startTime().date(), QTime(16, 30)));
    w.modal->handleSave();
    ScreenFixture::settle();
    QVERIFY(!w.modal);
    const Task edited = w.tasks().first();
    QCOMPARE(edited.subTasks(), task.subTasks());
    // Wednesday was already chosen, so toggling it took it away and left Monday.
    QCOMPARE(edited.repeatDays(), QList<int>{1});
    // The start lands on today's date, never on the old day in the past.
    QCOMPARE(edited.scheduledStart(), QDateTime(QDate(2026, 12, 18), QTime(16, 30)));
}

// A task moved to a later day by a reschedule keeps that day when it is edited; one on a past
// day lands on today.
void TestCreateTaskModal::editKeepsALaterDay_data()
{
    QTest::addColumn<QDate>("scheduled");
    QTest::addColumn<QTime>("picked");
    QTest::addColumn<QDateTime>("stored");
    const QDate today(2026, 12, 18);
    // The picked time carries no day of its own; the stored day decides, as long as it is not
    // past.
    QTest::newRow("tomorrow, same time") << today.addDays(1) << QTime(11, 0)
                                         << QDateTime(today.addDays(1), QTime(11, 0));
    // 08:00 is before the clock's 10:00, but tomorrow it still lies ahead, so it must be neither
    // refused nor moved.
    QTest::newRow("tomorrow, earlier than now")
        << today.addDays(1) << QTime(8, 0) << QDateTime(today.addDays(1), QTime(8, 0));
    QTest::newRow("next week") << today.addDays(7) << QTime(14, 30) << QDateTime(today.addDays(7), QTime(14, 30));
    QTest::newRow("today") << today << QTime(11, 0) << QDateTime(today, QTime(11, 0));
    // The counterpart: three days back is replaced by today, while the picked 11:00 stays.
    QTest::newRow("a past day") << today.addDays(-3) << QTime(11, 0) << QDateTime(today, QTime(11, 0));
}

void TestCreateTaskModal::editKeepsALaterDay()
{
    QFETCH(QDate, scheduled);
    QFETCH(QTime, picked);
    QFETCH(QDateTime, stored);
    // No repeat days, so the day itself matters and the past check applies.
    const Task task(QStringLiteral("t1"), QStringLiteral("Write report"), 30min, QDateTime(scheduled, QTime(11, 0)),
                    plan({20, 10}, QStringLiteral("old")));
    Wizard w(task);
    w.type(QStringLiteral("Write report")); // the title only, as it was: no new plan
    w.modal->goToStep2();
    w.modal->setStartTime(QDateTime(w.modal->startTime().date(), picked));
    w.modal->handleSave();
    ScreenFixture::settle();
    QVERIFY(!w.modal);
    QCOMPARE(w.tasks().first().scheduledStart(), stored);
}

// Back on step 1 the title has the focus again, wherever the focus was on step 1 before Next:
// left alone, the page would hand it back to the control that had it last.
void TestCreateTaskModal::backFocusesTheTitle_data()
{
    QTest::addColumn<QString>("focusedOnStep1"); // object name of the control tabbed to there
    QTest::newRow("title kept the focus") << QString();
    QTest::newRow("tabbed to next") << QStringLiteral("next");
    QTest::newRow("tabbed to the duration wheel") << QStringLiteral("duration_wheel");
}

void TestCreateTaskModal::backFocusesTheTitle()
{
    QFETCH(QString, focusedOnStep1);
    Wizard w;
    // Only the active window gives its widgets keyboard focus; without this, hasFocus() could be
    // false for the title whatever the wizard does.
    w.f.window()->activateWindow();
    w.type(QStringLiteral("Call mum"));
    if (!focusedOnStep1.isEmpty()) {
        auto *control = w.modal->findChild<QWidget *>(focusedOnStep1);
        QVERIFY(control);
        // Gives the control the focus as the Tab key would, so the first page remembers it as the
        // last one focused.
        control->setFocus(Qt::TabFocusReason);
    }
    // Taps the real button instead of calling goToStep2(), so any focus change caused by the tap
    // is part of the test.
    tap(w.modal->findChild<QPushButton *>(QStringLiteral("next")));
    ScreenFixture::settle();
    QCOMPARE(w.modal->currentStep(), 1);
    // If the title still had the focus here, the check after going back would prove nothing.
    QVERIFY(!w.modal->titleField()->hasFocus());
    auto *back = w.modal->findChild<QPushButton *>(QStringLiteral("back"));
    QVERIFY(back);
    tap(back);
    ScreenFixture::settle();
    QCOMPARE(w.modal->currentStep(), 0);
    // Kept for the failure message, which then names the control that took the focus instead.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY2(w.modal->titleField()->hasFocus(), qPrintable(focused ? focused->objectName() : QStringLiteral("none")));
    QVERIFY(platform::unnamedControls(w.modal).isEmpty());
}

void TestCreateTaskModal::editWithPlanChange()
{
    Wizard w(storedTask());
    w.type(QStringLiteral("Write the report"));
    w.modal->goToStep2();
    // One changed title is enough to make the stored steps stale.
    QCOMPARE(w.ai->planCalls.size(), size_t(1));
    w.modal->setStartTime(QDateTime(w.modal->startTime().date(), QTime(16, 0)));
    w.modal->handleSave();
    ScreenFixture::settle();
    // An edit waits for its plan even when the start is hours away; a new task for later is stored
    // at once and filled afterwards.
    QCOMPARE(w.f.navigator()->routes().last().name, QStringLiteral("CustomLoadingOverlay"));
    // A failure leaves the task as it was.
    w.ai->failPlan(QStringLiteral("generic"));
    ScreenFixture::settle();
    QVERIFY(w.modal);
    // Nothing was written before the plan arrived, so a failure has nothing to undo.
    QCOMPARE(w.tasks().first().title(), QStringLiteral("Write report"));
    // Back and next ask again; an answer replaces the steps.
    w.modal->goBack();
    w.modal->goToStep2();
    w.modal->handleSave();
    // Index 1 is the second request, made by going back and on again; the first has already
    // failed.
    w.ai->answerPlan(plan({15, 15}), 1);
    ScreenFixture::settle();
    QVERIFY(!w.modal);
    QCOMPARE(w.tasks().first().title(), QStringLiteral("Write the report"));
    QCOMPARE(w.tasks().first().subTasks(), plan({15, 15}));
}

void TestCreateTaskModal::editInTheStartNowWindowIsUpdated()
{
    Wizard w(storedTask());
    w.modal->goToStep2();
    // Inside the start-now window, and with Friday added below, a new task would close the sheet
    // with a result.
    w.modal->setStartTime(QDateTime(w.modal->startTime().date(), QTime(10, 0)));
    w.modal->toggleDay(5);
    w.modal->handleSave();
    ScreenFixture::settle();
    // An edited task is updated in place instead and hands no result back, so nothing starts.
    QVERIFY(!w.result());
    QCOMPARE(w.tasks().first().scheduledStart(), QDateTime(QDate(2026, 12, 18), QTime(10, 0)));
    QCOMPARE(w.tasks().first().repeatDays(), (QList<int>{1, 3, 5}));
}

void TestCreateTaskModal::voiceReleaseDuringConnectStartsNoTurn()
{
    Wizard w;
    auto *button = w.modal->voiceButton();
    // No settling before the release, so the button is let go while the connection is still
    // pending.
    button->startRecording();
    button->stopRecording(); // before the connection answered
    ScreenFixture::settle();
    QVERIFY(w.voice->calls.contains(QStringLiteral("setSttOnlyMode:true")));
    QVERIFY(w.voice->calls.contains(QStringLiteral("connect")));
    // Joined into one string because the recorded call carries its mode, as in
    // "startListening:manual"; contains() on the list would look for an exact entry only.
    QVERIFY(!w.voice->calls.join(',').contains(QStringLiteral("startListening")));
    // The button waits as after any release; voiceFallbacks() covers how it gets out of this state
    // without a transcript.
    QCOMPARE(button->state(), VoiceInputButton::State::Processing);
}

void TestCreateTaskModal::voiceTranscripts()
{
    Wizard w;
    w.type(QStringLiteral("Run"));
    w.modal->onAIEstimate();
    w.ai->answerEstimate({20min, plan({20})});
    ScreenFixture::settle();
    // The estimate must be there first, so that its loss after the transcript means something.
    QVERIFY(w.modal->hasEstimate());
    auto *button = w.modal->voiceButton();
    button->startRecording();
    ScreenFixture::settle();
    QVERIFY(w.voice->calls.contains(QStringLiteral("startListening:manual")));
    button->stopRecording();
    ScreenFixture::settle();
    // Interim notices, in Chinese and in English, arrive by the same path as transcripts; they
    // must neither become the title nor end the wait.
    w.voice->hear(QStringLiteral("识别中…"));
    w.voice->hear(QStringLiteral("Recognizing..."));
    ScreenFixture::settle();
    QCOMPARE(w.modal->titleField()->text(), QStringLiteral("Run"));
    QCOMPARE(button->state(), VoiceInputButton::State::Processing);
    w.voice->hear(QStringLiteral("Go for a run"));
    ScreenFixture::settle();
    // The transcript replaces the old title and is not appended to it.
    QCOMPARE(w.modal->titleField()->text(), QStringLiteral("Go for a run"));
    // A spoken title counts as a change just like a typed one, so the estimate made for "Run" no
    // longer holds.
    QVERIFY(!w.modal->hasEstimate());
    QCOMPARE(button->state(), VoiceInputButton::State::Idle);
}

void TestCreateTaskModal::voiceTranscriptWhileHeldStillEndsTheTurn()
{
    Wizard w;
    auto *button = w.modal->voiceButton();
    button->startRecording();
    ScreenFixture::settle();
    w.voice->hear(QStringLiteral("Water the plants")); // finger still down
    ScreenFixture::settle();
    QCOMPARE(w.modal->titleField()->text(), QStringLiteral("Water the plants"));
    // An early transcript fills in the title but does not end the recording while the button is
    // held.
    QCOMPARE(button->state(), VoiceInputButton::State::Recording);
    button->stopRecording();
    ScreenFixture::settle();
    // The release must still reach the service; if the early transcript had ended the turn for the
    // button, listening would go on there.
    QVERIFY(w.voice->calls.contains(QStringLiteral("stopListening")));
    QCOMPARE(w.voice->currentState(), VoiceState::Processing);
    QVERIFY(platform::unnamedControls(w.modal).isEmpty());
}

void TestCreateTaskModal::voiceFallbacks()
{
    // The fall-back times are static and shared by all voice buttons, so they are kept here and
    // put back at the end.
    const int ready = VoiceInputButton::readyFallbackMs;
    const int stop = VoiceInputButton::stopFallbackMs;
    VoiceInputButton::readyFallbackMs = 30;
    VoiceInputButton::stopFallbackMs = 60;
    {
        // No transcript: processing ends after the stop fall-back.
        Wizard w;
        auto *button = w.modal->voiceButton();
        button->startRecording();
        ScreenFixture::settle();
        button->stopRecording();
        ScreenFixture::settle();
        QCOMPARE(button->state(), VoiceInputButton::State::Processing);
        // Nothing is heard in this block, so only the stop fall-back of 60 ms can bring the button
        // back to idle.
        QTRY_COMPARE(button->state(), VoiceInputButton::State::Idle);
    }
    {
        // The facade back at ready ends it after the ready fall-back, before the stop one.
        VoiceInputButton::stopFallbackMs = 60000;
        Wizard w;
        auto *button = w.modal->voiceButton();
        button->startRecording();
        ScreenFixture::settle();
        button->stopRecording();
        ScreenFixture::settle();
        w.voice->setState(VoiceState::Ready);
        // The stop fall-back is now a minute, far beyond what this check waits, so reaching idle
        // proves that the ready fall-back of 30 ms did it.
        QTRY_COMPARE(button->state(), VoiceInputButton::State::Idle);
    }
    VoiceInputButton::readyFallbackMs = ready;
    VoiceInputButton::stopFallbackMs = stop;
}

void TestCreateTaskModal::voiceActivationOpensOneDialog()
{
    Wizard w;
    // Connecting is answered with a request for activation, so the turn never starts.
    w.voice->onConnect = [](ScriptedVoiceAIService &v) { v.needActivation(QStringLiteral("123456"), QString()); };
    auto *button = w.modal->voiceButton();
    button->startRecording();
    ScreenFixture::settle();
    // Idle without a release: the button gives up its turn, since the dialog now covers it.
    QCOMPARE(button->state(), VoiceInputButton::State::Idle);
    int dialogs = 0;
    // Counts the routes by name, as looking at the topmost one alone would miss a second dialog
    // beneath it.
    for (const auto &r : w.f.navigator()->routes())
        dialogs += r.name == QLatin1String("ActivationDialog");
    QCOMPARE(dialogs, 1);
    auto *code = w.f.navigator()->topWidget()->findChild<QLabel *>(QStringLiteral("activationCode"));
    QVERIFY(code);
    QCOMPARE(code->text(), QStringLiteral("123456"));
    // An empty message from the server counts as none: the registration hint stands instead.
    auto *note = w.f.navigator()->topWidget()->findChild<QLabel *>(QStringLiteral("activationMessage"));
    QVERIFY(note && note->text().startsWith(QStringLiteral("请访问 ")));
    // The activation code must not end up in the title as if it had been spoken.
    QCOMPARE(w.modal->titleField()->text(), QString());
}

void TestCreateTaskModal::daySelectorTapAndDrag()
{
    Wizard w;
    w.type(QStringLiteral("Stretch"));
    w.modal->goToStep2();
    ScreenFixture::settle();
    auto *days = w.modal->daySelector();
    // The circles' positions are used below, so the selector must have been laid out at its real
    // width first.
    QVERIFY(days->width() > 300);
    // A drag from Monday to Thursday adds four days in order; Monday chosen before stays.
    w.modal->toggleDay(1);
    const int y = days->circleRect(1).center().y();
    const QPoint from = days->circleRect(1).center();
    const QPoint to = days->circleRect(4).center();
    drag(days, from, to, 24);
    // The drag starts on Monday, which was already chosen: a drag only adds, while toggling would
    // have removed it.
    QCOMPARE(w.modal->repeatDays(), (QList<int>{1, 2, 3, 4}));
    // Leaving Tuesday into the gap and coming back reports it once.
    int selects = 0;
    // The wrapper counts and then passes the day on, so the selection keeps working as before.
    auto inner = days->onSelect;
    days->onSelect = [&](int d) {
        ++selects;
        inner(d);
    };
    const QRect tue = days->circleRect(2);
    // Three pixels right of Tuesday's edge, between its circle and Wednesday's.
    const QPoint gap(tue.right() + 3, y);
    press(days, tue.center() - QPoint(8, 0));
    sendMouse(days, QEvent::MouseMove, tue.center());
    sendMouse(days, QEvent::MouseMove, gap);
    sendMouse(days, QEvent::MouseMove, tue.center());
    release(days, tue.center());
    // Entering the circle again within the same press is not a new choice.
    QCOMPARE(selects, 1);
    // A tap on a chosen day removes it.
    tap(days, days->circleRect(3).center());
    // Only Wednesday is gone; the press that moved over Tuesday left it chosen.
    QCOMPARE(w.modal->repeatDays(), (QList<int>{1, 2, 4}));
}

// The duration wheel's units are the phone picker's, in the wizard's language.
void TestCreateTaskModal::wheelCaptionsFollowTheLanguage()
{
    Wizard w;
    auto *wheel = w.modal->durationWheel();
    // One hour exactly, for the singular caption; 150 minutes are 2 h 30 min and need the plural.
    wheel->setDuration(std::chrono::minutes(60));
    QCOMPARE(wheel->hoursColumn()->caption(), QStringLiteral("hour"));
    QCOMPARE(wheel->minutesColumn()->caption(), QStringLiteral("min"));
    wheel->setDuration(std::chrono::minutes(150));
    QCOMPARE(wheel->hoursColumn()->caption(), QStringLiteral("hours"));
    // Changed while the wizard is open: the same wheel must take on the new captions without being
    // built again.
    w.f.setLanguage(QStringLiteral("zh"));
    ScreenFixture::settle();
    QCOMPARE(wheel->hoursColumn()->caption(), QStringLiteral("小时"));
    QCOMPARE(wheel->minutesColumn()->caption(), QStringLiteral("分钟"));
}

// Between the steps the left one fades out as the next fades in for 300 ms, while the view's
// height goes from the one step's to the other's; going back runs the same change.
void TestCreateTaskModal::stepsFadeAndResize()
{
    Wizard w;
    // Turned on only now, after the sheet has opened, so that its entrance does not run into the
    // measurements.
    platform::Navigator::setAnimationsEnabled(true);
    w.type(QStringLiteral("Run"));
    QWidget *steps = w.modal->stepsView();
    // The resting height of step 1, which going back must reach again.
    const int step1 = steps->height();
    for (const int to : {1, 0}) {
        to == 1 ? w.modal->goToStep2() : w.modal->goBack();
        QVariantAnimation *fade = w.modal->stepTransition();
        QCOMPARE(fade->duration(), 300);
        QCOMPARE(fade->state(), QAbstractAnimation::Running);
        // Paused so that the test sets the time itself; the heights then do not depend on how fast
        // the machine is.
        fade->pause();
        fade->setCurrentTime(0);
        const int from = steps->height();
        // While the change runs both steps exist, the old one fading out over the new.
        QVERIFY(w.modal->leavingStep());
        fade->setCurrentTime(150);
        const int mid = steps->height();
        QWidget *shown = static_cast<QStackedWidget *>(steps)->currentWidget();
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(shown->graphicsEffect());
        // Strictly between 0 and 1: halfway through, the incoming step is neither hidden nor fully
        // there.
        QVERIFY(effect && effect->opacity() > 0 && effect->opacity() < 1);
        fade->setCurrentTime(300);
        // Setting the time to the full duration ends the animation even while paused, and its
        // clean-up runs with it.
        QCOMPARE(fade->state(), QAbstractAnimation::Stopped);
        QVERIFY(!w.modal->leavingStep());
        // The opacity effect is removed at the end, so the step at rest is painted directly.
        QVERIFY(!shown->graphicsEffect());
        ScreenFixture::settle();
        const int end = steps->height();
        // Written with min and max because either step may be the taller one. A height that jumped
        // at the start or the end would equal one of the two and fail.
        QVERIFY2(std::min(from, end) < mid && mid < std::max(from, end),
                 qPrintable(QStringLiteral("%1 -> %2 -> %3").arg(from).arg(mid).arg(end)));
        QCOMPARE(w.modal->currentStep(), to);
        if (to == 0)
            QCOMPARE(end, step1);
    }
    platform::Navigator::setAnimationsEnabled(false);
}

// Each change of the voice button's look runs 200 ms: the circle's colour goes from the old
// look's to the new one's.
void TestCreateTaskModal::voiceLooksChangeOverTime()
{
    Wizard w;
    auto *button = w.modal->voiceButton();
    // The resting colour, from which the first change must start.
    const QColor idle = button->circleColor();
    platform::Navigator::setAnimationsEnabled(true);
    QColor before = idle;
    // Two changes in a row: pressing leads from idle to recording, releasing from recording to
    // processing.
    for (const bool record : {true, false}) {
        record ? button->startRecording() : button->stopRecording();
        ScreenFixture::settle();
        QVariantAnimation *look = button->lookChange();
        QCOMPARE(look->duration(), 200);
        look->pause();
        look->setCurrentTime(0);
        // At time 0 the circle still has the old look's colour, so the change begins without a
        // jump.
        QCOMPARE(button->circleColor(), before);
        look->setCurrentTime(100);
        const QColor mid = button->circleColor();
        look->setCurrentTime(200);
        const QColor after = button->circleColor();
        QVERIFY(after != before);
        // Halfway, the colour matches neither end, which an instant switch could not produce.
        QVERIFY(mid != before && mid != after);
        QCOMPARE(button->state(), record ? VoiceInputButton::State::Recording : VoiceInputButton::State::Processing);
        // The next change has to start from the colour this one ended on.
        before = after;
    }
    platform::Navigator::setAnimationsEnabled(false);
}

QTEST_MAIN(TestCreateTaskModal)
#include "test_create_task_modal.moc"
