// The root shell: the root screen chosen from the account state, the rebuild of the per-user
// holders on a change of user, the onboarding task, tapped notifications, due tasks while busy
// and the deferred queue, and quick actions.

#include "app/data/localization/app_strings.h"
#include "app/data/providers/ai_persona_provider.h"
#include "app/data/providers/api_settings_provider.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/daily_summary_provider.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/routine_list_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/repositories/task_repository.h"
#include "app/data/services/auth_service.h"
#include "app/data/services/quick_actions_service.h"
#include "app/data/services/storage_service.h"
#include "app/data/services/task_scheduler_service.h"
#include "app/main.h"
#include "app/ui/kit/custom_dialog.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/screens/account/email_verification_screen.h"
#include "app/ui/screens/account/login_screen.h"
#include "app/ui/screens/account/splash_screen.h"
#include "app/ui/screens/create/create_task_modal.h"
#include "app/ui/screens/create/sub_task_editor_sheet.h"
#include "app/ui/screens/focus/decision_screen.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/root/root_dialogs.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "app/ui/screens/venting/venting_screen.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/theme_cross_fade.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/display_text.h"
#include "platform/base/host_channels.h"
#include "platform/base/host_context.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/home_widget.h"
#include "platform/kit/message_host.h"
#include "platform/kit/wheel_picker.h"
#include "support/fake_auth_service.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

using namespace vorlo;
using namespace std::chrono_literals;

namespace {

using FakeAuth = testing::FakeAuthService;

// The defaults give a verified, named account, so signIn(user("u1")) leads straight to the tab
// shell. Pass verified = false to stop at the email verification screen, and anonymous = true for
// an account that skips that screen whatever its verified flag says.
AppUser user(const QString &uid, bool anonymous = false, bool verified = true)
{
    return AppUser(uid, AppUser::Options{.emailVerified = verified, .isAnonymous = anonymous});
}

// Runs SQL on a store's file as another program would.
void rawExec(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK)
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    // SQLite can hand out a handle even when the open fails, and that handle has to be closed too.
    // Closing a null handle does nothing, so both outcomes can share this call.
    sqlite3_close(db);
}

// The single step lasts as long as the whole task, so the step sum and the total agree. The
// default of 30 minutes is what the time windows in the tests count on: a start 10 minutes ago is
// still running, one 31 minutes ago is over. The title is built from the id, so task("t1", ...) is
// the "Task t1" that log lines and messages are compared with.
Task task(const QString &id, const QDateTime &start, Duration total = 30min)
{
    return Task(id, QStringLiteral("Task ") + id, total, start, {SubTask(id + "-s", QStringLiteral("Step"), total)});
}

// A whole app on a fake clock, temporary stores and a fake account service. A new Shell stands at
// the splash, because no account has been announced yet; tests go on from there with signIn(),
// then setTasks(), and then send events through the scheduler or the shortcut service. Those
// events only take full effect after settle().
struct Shell {
    // The arguments describe what an earlier run left on disk. The tasks go under the id in
    // storedFor plus "_tasks", so Shell("u1", {a}, "u1") fills "u1_tasks"; without storedFor the
    // key is "anonymous_tasks". All of it is written before the storage service is set up and the
    // app is built, so both start on it.
    explicit Shell(const std::optional<QString> &storedUserId = std::nullopt, const QList<Task> &storedTasks = {},
                   const QString &storedFor = QString())
        : clock(QDateTime(QDate(2026, 3, 2), QTime(10, 0)))
    {
        // The switch is static and outlives this Shell. A test that turns animations on has to
        // turn them off again, as themeChangeCrossFades does at its end.
        platform::Navigator::setAnimationsEnabled(false);
        store = std::shared_ptr<platform::PreferencesStore>(
            platform::PreferencesStore::open(dir.filePath("prefs.sqlite")));
        group = platform::PreferencesStore::open(dir.filePath("group.sqlite"));
        // The bridge gets a bare pointer while the Shell keeps ownership, so the destructor takes
        // the override back before the group store is destroyed.
        platform::HomeWidgetBridge::overrideGroup(group.get());
        if (storedUserId)
            store->setString("current_user_id", *storedUserId);
        if (!storedTasks.isEmpty()) {
            Json list = Json::array();
            for (const auto &t : storedTasks)
                list.push_back(t.toJson());
            const QString key = (storedFor.isEmpty() ? QStringLiteral("anonymous") : storedFor)
                + QStringLiteral("_tasks");
            store->setString(key, QString::fromStdString(list.dump()));
        }
        storage = std::make_shared<StorageService>(store);
        storage->init().waitForFinished();
        auth = std::make_shared<FakeAuth>();
        // The overrides have to be in the container before the app is built on it. The cast shares
        // ownership with auth, so the service the app listens to is the same object the tests
        // announce users on.
        container = std::make_unique<platform::ProviderContainer>(std::vector<platform::Override>{
            storageServiceProvider.overrideWithValue(storage),
            authServiceProvider.overrideWithValue(std::static_pointer_cast<AuthService>(auth)),
        });
        window.resize(390, 844);
        app = new AtomicApp(*container, &window);
        app->state().observer()->delayMs = 0; // no real waiting: the checks run at the next turn
        app->resize(390, 844);
        window.show();
        QCoreApplication::processEvents();
    }
    // The order counts. The app goes first, while the container and the stores it uses are still
    // there, and whatever it writes on its way out is still covered by the waits below. The
    // override is cleared before the group store goes away with the members.
    ~Shell()
    {
        delete app;
        platform::HomeWidgetBridge::overrideGroup(nullptr);
        store->waitForWrites();
        group->waitForWrites();
    }
    // The account announces a user (or none) and the root view rebuilds.
    void signIn(std::optional<AppUser> u)
    {
        // Announcing nullopt means that nobody is signed in, which is not the same as having
        // announced nothing: the first shows the sign-in screen, the second leaves the splash up.
        auth->announce(std::move(u));
        settle();
    }
    // Lets closed routes go (their widgets are deleted later) and queued steps run.
    static void settle()
    {
        // One round is not enough, because a step can queue the next one: a closing route queues
        // its deletion and a deferred check, and that check can push a new screen. Five rounds
        // give such a chain room to finish without waiting on a timer.
        for (int i = 0; i < 5; ++i) {
            // Outside a running event loop processEvents() leaves deferred deletions alone, so
            // they are sent by hand. Without this the widgets of closed routes would stay alive
            // and could still be found.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // The signed-in user's task list becomes exactly these tasks (the onboarding task goes).
    std::shared_ptr<TaskListNotifier> setTasks(const QList<Task> &list)
    {
        // Sign in first: a change of user replaces this notifier, and one fetched earlier would
        // belong to the old account. The returned pointer has the same limit and goes stale at the
        // next change of user.
        auto tasks = container->notifier(taskListProvider);
        tasks->clear();
        for (const auto &t : list)
            tasks->addTask(t);
        return tasks;
    }
    // Each task comes due while the user is busy and the user confirms its dialog.
    void confirmDue(const QList<Task> &due)
    {
        // The user has to count as busy already, or the due task opens a run screen and the dialog
        // check fails. The tasks are taken one by one, each dialog closed before the next task
        // comes due, so the ids reach the queue in list order. A failed check leaves only this
        // helper; the calling test carries on.
        auto scheduler = container->read(taskSchedulerServiceProvider);
        for (const auto &t : due) {
            scheduler->emitDue(t);
            settle();
            QCOMPARE(nav()->routes().last().kind, platform::RouteKind::Dialog);
            auto *ok = top()->findChild<QPushButton *>("ok_cool");
            QVERIFY(ok);
            ok->click();
            settle();
        }
    }
    detail::AtomicAppState &state() { return app->state(); }
    platform::Navigator *nav() { return app->navigator(); }
    QWidget *top() { return nav()->topWidget(); }
    // VORLO_SHOT_DIR=folder keeps pictures of the window for a look.
    void shoot(const QString &name)
    {
        // Without the variable nothing is painted or written, so the calls can stay in the tests
        // for good.
        if (qEnvironmentVariableIsSet("VORLO_SHOT_DIR"))
            window.grab().save(qEnvironmentVariable("VORLO_SHOT_DIR") + "/" + name + ".png");
    }
    QString message()
    {
        // A missing host and a host with nothing to show both give an empty string, so tests can
        // ask message().isEmpty() for "no message" without looking at the host.
        auto *host = platform::rootScaffoldMessengerKey.host();
        return host ? host->currentText() : QString();
    }

    // Members are destroyed in reverse order, so the folder, declared first, is removed last,
    // after the stores have let go of their files in it. Keep it above everything that opens a
    // file there.
    QTemporaryDir dir;
    // Starts at 10:00 on 2 March 2026 and moves only when a test moves it. That is why start times
    // can be compared for equality with clock.now() instead of within a tolerance.
    platform::FakeClock clock;
    std::shared_ptr<platform::PreferencesStore> store;
    std::unique_ptr<platform::PreferencesStore> group;
    std::shared_ptr<StorageService> storage;
    std::shared_ptr<FakeAuth> auth;
    std::unique_ptr<platform::ProviderContainer> container;
    QWidget window;
    // A child of window, but deleted by hand in the destructor so that it goes before the waits on
    // the stores. Deleting it also takes it out of the window's children, so it is not deleted
    // twice.
    AtomicApp *app = nullptr;
};

template <class W>
bool topIs(Shell &s)
{
    // An empty stack, where top() is null, counts as no match, since qobject_cast passes null
    // through. Subclasses of W match too.
    return qobject_cast<W *>(s.top()) != nullptr;
}

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data fills the
// rows for the test of the same name. The tests build their own objects, but process-wide state
// such as the navigator key, the host messenger, the animation switch and the palette is shared,
// so a test that changes one of these puts it back itself.
class RootShellTest : public QObject {
    Q_OBJECT

private slots:
    void hugeTitleIsCutInTheRootDialogs_data();
    void hugeTitleIsCutInTheRootDialogs();
    void rootScreenFollowsAccountState();
    void failedTaskSaveIsShown_data();
    void failedTaskSaveIsShown();
    void userChangeRebuildsHolders_data();
    void userChangeRebuildsHolders();
    void emailVerificationScreen_data();
    void emailVerificationScreen();
    void onboardingOnceForEmptyList();
    void onboardingNotForExistingTasks();
    void notificationTap_data();
    void notificationTap();
    void reminderTapOpensAnalysisTab_data();
    void reminderTapOpensAnalysisTab();
    void dueTaskWhileBusyIsQueuedOnce();
    void tasksDueTogetherOpenOneRun();
    void rootDialogsWearTheKit_data();
    void rootDialogsWearTheKit();
    void dueTaskOverUnsavedInputIsOffered_data();
    void dueTaskOverUnsavedInputIsOffered();
    void deferredTasksStartOneAtATime();
    void deferredCheckSkipsDeletedAndClearsStaleBusy();
    void deferredRepeatingTaskKeepsItsSeries();
    void dueTaskWhileRecordingIsQueuedSilently();
    void quickActions_data();
    void quickActions();
    void quickActionWithoutNavigatorDoesNothing();
    void quickActionAtColdStartWaitsForTabShell_data();
    void quickActionAtColdStartWaitsForTabShell();
    void globalCreateTaskStartsNow();
    void rescheduleSaves();
    void islandImitationOffIos();
    void signOutClosesTheRun();
    void signedOutAccountsTasksStayQuiet_data();
    void signedOutAccountsTasksStayQuiet();
    void splashLooksRight_data();
    void splashLooksRight();
    void everyControlNamed();
    void themeAppliedOncePerLightDarkChange();
    void themeChangeCrossFades();
    void systemModeFollowsDesktopPalette();
    void appLocaleFollowsLanguage();
};

void RootShellTest::rootScreenFollowsAccountState()
{
    Shell s;
    // Nothing has been announced so far. The splash stands for "not known yet", so a user who is
    // signed in does not see the sign-in screen flash by during start.
    QCOMPARE(s.state().rootScreen(), detail::AtomicAppState::RootScreen::Splash);
    QVERIFY(s.top()->objectName() == QLatin1String("SplashScreen"));
    s.signIn(std::nullopt);
    QVERIFY(topIs<LoginScreen>(s));
    s.signIn(user("u1"));
    QVERIFY(topIs<MainScreen>(s));
    // A sign-out shows the sign-in screen again and keeps the stored id.
    s.signIn(std::nullopt);
    QVERIFY(topIs<LoginScreen>(s));
    // Keeping the id is what lets the shell tell a returning user from a different one at the next
    // sign-in; userChangeRebuildsHolders covers both cases.
    QCOMPARE(s.storage->currentUserId(), std::optional<QString>("u1"));
    // An account error shows the sign-in screen, never the last user's tab shell.
    s.signIn(user("u1"));
    QVERIFY(topIs<MainScreen>(s));
    // The error arrives after a user was announced. A shell that fell back on the last good value
    // of the stream would keep showing the tab shell here.
    s.auth->source.addError("server unreachable");
    Shell::settle();
    QVERIFY(topIs<LoginScreen>(s));
}

void RootShellTest::failedTaskSaveIsShown_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("zh") << "zh";
}

// The task list only announces a failed write; the shell shows it in the app's language, also
// for the holder rebuilt when another user signs in.
void RootShellTest::failedTaskSaveIsShown()
{
    QFETCH(QString, language);
    Shell s;
    s.signIn(user("u1"));
    s.container->notifier(localeProvider)->setLocale(language);
    Shell::settle();
    const QString text = AppStrings::get(QStringLiteral("tasks_not_saved"), language);
    // Guards the comparisons below: if the lookup gave back the key itself for lack of a text, the
    // toast and the expected text could agree on a raw key.
    QVERIFY(text != QLatin1String("tasks_not_saved"));
    const QDateTime start = platform::Clock::now().addSecs(3600);
    // Lets the writes from the sign-in and the language change finish while the table still
    // exists, so that a toast seen later can only come from the writes after the drop.
    s.store->waitForWrites();
    QVERIFY(!SnackBarHelper::currentToast());

    // A second connection drops the table under the open store. The store's own connection stays
    // open, so it is the next save that fails, not the opening.
    rawExec(s.dir.filePath("prefs.sqlite"), "DROP TABLE prefs");
    s.container->notifier(taskListProvider)->addTask(task("a", start));
    s.store->waitForWrites();
    // Polled, because the failure has to travel from the write back to the event loop before the
    // shell can show it; the end of the write alone does not mean the toast is up.
    QTRY_VERIFY(SnackBarHelper::currentToast());
    QCOMPARE(SnackBarHelper::currentToast()->message(), text);
    // A QPointer turns null when the toast is deleted. The later comparison therefore holds both
    // when the first toast has been replaced and when it is already gone, and never reads a dead
    // object.
    const QPointer<detail::TopToast> first = SnackBarHelper::currentToast();

    s.signIn(user("u2"));
    s.container->notifier(taskListProvider)->addTask(task("b", start));
    s.store->waitForWrites();
    // Asks for a toast other than the first one. The first may still be up, and its text is the
    // same, so checking the text alone would not show that the rebuilt holder is connected to the
    // shell.
    QTRY_VERIFY(SnackBarHelper::currentToast() && SnackBarHelper::currentToast() != first);
    QCOMPARE(SnackBarHelper::currentToast()->message(), text);
}

void RootShellTest::userChangeRebuildsHolders_data()
{
    QTest::addColumn<QString>("stored"); // "-" for none
    QTest::addColumn<QString>("uid");
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("no stored id") << "-"
                                  << "u1" << true;
    QTest::newRow("empty stored id") << ""
                                     << "u1" << true;
    // The one row where nothing may be rebuilt: the stored id already names the user who signs in,
    // so the holders made at start are already the right ones.
    QTest::newRow("same user") << "u1"
                               << "u1" << false;
    QTest::newRow("other user") << "u1"
                                << "u2" << true;
}

void RootShellTest::userChangeRebuildsHolders()
{
    QFETCH(QString, stored);
    QFETCH(QString, uid);
    QFETCH(bool, rebuilt);
    Shell s(stored == "-" ? std::nullopt : std::optional<QString>(stored));
    auto &c = *s.container;
    // Everything is fetched before the sign-in, while the holders still belong to the stored id.
    // The notifiers are kept by shared pointer, so the old objects stay alive and a new one cannot
    // land on the same address and look unchanged.
    const auto tasks = c.notifier(taskListProvider);
    const auto repo = c.read(taskRepositoryProvider);
    const auto api = c.notifier(apiSettingsProvider);
    const auto persona = c.notifier(aiPersonaProvider);
    const auto routines = c.notifier(routineListProvider);
    const auto summaries = c.notifier(dailySummaryProvider);
    s.signIn(user(uid));
    QCOMPARE(s.storage->currentUserId(), std::optional<QString>(uid));
    // Each comparison is checked against the rebuilt flag, so the "same user" row proves the
    // holders are the same objects as before, while the other rows prove that none of them was
    // left behind for the wrong user.
    QCOMPARE(c.notifier(taskListProvider) != tasks, rebuilt);
    QCOMPARE(c.read(taskRepositoryProvider) != repo, rebuilt);
    QCOMPARE(c.notifier(apiSettingsProvider) != api, rebuilt);
    QCOMPARE(c.notifier(aiPersonaProvider) != persona, rebuilt);
    QCOMPARE(c.notifier(routineListProvider) != routines, rebuilt);
    QCOMPARE(c.notifier(dailySummaryProvider) != summaries, rebuilt);
}

void RootShellTest::emailVerificationScreen_data()
{
    QTest::addColumn<bool>("anonymous");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<bool>("verificationScreen");
    QTest::newRow("unverified account") << false << false << true;
    QTest::newRow("verified account") << false << true << false;
    // Has the same unverified flag as the first row and differs only in being anonymous, so it
    // shows that the anonymous flag decides before the verified flag is asked for.
    QTest::newRow("anonymous, never verified") << true << false << false;
}

void RootShellTest::emailVerificationScreen()
{
    QFETCH(bool, anonymous);
    QFETCH(bool, verified);
    QFETCH(bool, verificationScreen);
    Shell s;
    s.signIn(user("u1", anonymous, verified));
    QCOMPARE(topIs<EmailVerificationScreen>(s), verificationScreen);
    QCOMPARE(topIs<MainScreen>(s), !verificationScreen);
    // No onboarding task behind the verification screen.
    QCOMPARE(s.container->read(taskListProvider).isEmpty(), verificationScreen);

    // After a sign-out, the next account brings its own verified flag: an unverified one
    // never passes on the flag of a verified one before it.
    s.signIn(std::nullopt);
    s.signIn(user("u2", false, false));
    QVERIFY(topIs<EmailVerificationScreen>(s));
    // Same id, new flag, no sign-out in between. The shell has to react to the changed flag itself
    // and not only to a changed user id.
    s.signIn(user("u2", false, true)); // verified, as a reload reports it
    QVERIFY(topIs<MainScreen>(s));
}

void RootShellTest::onboardingOnceForEmptyList()
{
    Shell s;
    s.signIn(user("u1"));
    const QList<Task> tasks = s.container->read(taskListProvider);
    QCOMPARE(tasks.size(), 1);
    const Task &t = tasks.first();
    QCOMPARE(t.title(), QStringLiteral("Vorlo 快速上手指南 🚀"));
    // Twenty minutes are the four steps of 300 seconds checked below, so the total and the step
    // sum agree.
    QCOMPARE(t.totalDuration(), Duration(1200s));
    // Two minutes ahead of the sign-in, so 10:02 here. signedOutAccountsTasksStayQuiet relies on
    // this start being in the future when it moves the clock past it.
    QCOMPARE(t.scheduledStart(), s.clock.now().addSecs(120));
    QCOMPARE(t.createdAt(), s.clock.now());
    QCOMPARE(t.subTasks().size(), 4);
    for (const auto &step : t.subTasks())
        QCOMPARE(step.estimatedDuration(), Duration(300s));
    QCOMPARE(t.subTasks().at(2).title(), QStringLiteral("在任务进行中，点击右上角🎧打开背景白噪音"));
    // The mark is cleared once the task has been added. It is what keeps the task from coming back
    // below, where the list is empty again.
    QVERIFY(!s.storage->loadIsFirstLaunch());
    // Stored for the user.
    QCOMPARE(s.storage->loadTasks().size(), 1);

    // A later rebuild (theme, language) and an emptied list make no second one.
    s.container->notifier(taskListProvider)->clear();
    // Called directly to force another pass over the empty list. An empty list alone would ask for
    // the task again; with the mark cleared it must not.
    s.state().build();
    Shell::settle();
    QVERIFY(s.container->read(taskListProvider).isEmpty());
}

void RootShellTest::onboardingNotForExistingTasks()
{
    const QDateTime start(QDate(2026, 3, 2), QTime(12, 0));
    // The stored id, the owner of the stored list and the user who signs in are all "u1", so the
    // list is there when the shell decides about onboarding.
    Shell s(std::optional<QString>("u1"), {task("a", start)}, "u1");
    s.signIn(user("u1"));
    const QList<Task> tasks = s.container->read(taskListProvider);
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks.first().id(), QStringLiteral("a"));
    QVERIFY(s.storage->loadIsFirstLaunch()); // the mark stays set
}

void RootShellTest::notificationTap_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("startOffsetMin"); // task start relative to now
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expect"); // "nothing", "run", "due dialog", or the message text
    // The list in the test holds only "t1", so this payload finds no task, as when a notification
    // outlives the task it was made for.
    QTest::newRow("deleted task") << "gone" << 0 << false << "en"
                                  << "nothing";
    // Started at 9:50 and runs until 10:20, so at 10:00 the task is still open and the tap leads
    // into its run.
    QTest::newRow("within its time") << "t1" << -10 << false << "en"
                                     << "run";
    QTest::newRow("within its time, busy") << "t1" << -10 << true << "en"
                                           << "due dialog";
    // Started at 9:29 and ended at 9:59, one minute before the tap. Nothing opens, and the user is
    // told why.
    QTest::newRow("ended") << "t1" << -31 << false << "en"
                           << "Task expired";
    QTest::newRow("ended, zh") << "t1" << -31 << false << "zh"
                               << "事项已过期";
    // A tap before the start, here five minutes early, opens the run as well; only the end of the
    // task closes the door.
    QTest::newRow("not started yet") << "t1" << 5 << false << "en"
                                     << "run";
}

void RootShellTest::notificationTap()
{
    QFETCH(QString, payload);
    QFETCH(int, startOffsetMin);
    QFETCH(bool, busy);
    QFETCH(QString, language);
    QFETCH(QString, expect);
    Shell s;
    s.store->setString("locale", language);
    // The language was written to the store behind the provider's back. Invalidating makes the
    // provider read it again, so the message appears in the language of the row.
    s.container->invalidate(localeProvider);
    s.signIn(user("u1"));
    auto tasks = s.setTasks({task("t1", s.clock.now().addSecs(qint64(startOffsetMin) * 60))});
    s.container->set(isBusyUIProvider, busy);
    // Taken after the sign-in and the task setup, so the comparisons below count only what the tap
    // itself opened.
    const int depth = s.nav()->depth();

    s.container->read(taskSchedulerServiceProvider)->emitTap(payload);
    Shell::settle();

    if (expect == "nothing") {
        QCOMPARE(s.nav()->depth(), depth);
        QVERIFY(s.message().isEmpty());
    } else if (expect == "run") {
        QVERIFY(topIs<TaskDetailScreen>(s));
        QCOMPARE(qobject_cast<TaskDetailScreen *>(s.top())->task().id(), QStringLiteral("t1"));
    } else if (expect == "due dialog") {
        QCOMPARE(s.nav()->depth(), depth + 1);
        QCOMPARE(s.nav()->routes().last().kind, platform::RouteKind::Dialog);
        QVERIFY(s.top()->findChild<QPushButton *>("ok_cool"));
        s.shoot("due_dialog");
    } else {
        QCOMPARE(s.nav()->depth(), depth);
        QCOMPARE(s.message(), expect);
    }
}

void RootShellTest::reminderTapOpensAnalysisTab_data()
{
    QTest::addColumn<bool>("busy");
    QTest::newRow("idle: back to the tabs") << false;
    QTest::newRow("busy: the activity stays open") << true;
}

// The daily summary reminder carries the empty payload: the host brings the window to the
// front and the analysis tab is selected.
void RootShellTest::reminderTapOpensAnalysisTab()
{
    QFETCH(bool, busy);
    // Stands in for the native window host and records the calls made to it. It is a local object
    // that the process-wide messenger pointer refers to, so the pointer must not outlive this
    // function.
    platform::BinaryMessenger host;
    QStringList hostCalls;
    host.setMethodHandler(platform::channels::kWindowHost,
                          [&hostCalls](const platform::MethodCall &call, platform::MethodResult r) {
                              hostCalls << QString::fromStdString(call.method);
                              r.success();
                          });
    platform::setCurrentHostMessenger(&host);
    Shell s;
    s.signIn(user("u1"));
    s.nav()->push(new QWidget);
    s.container->set(isBusyUIProvider, busy);
    const int depth = s.nav()->depth();

    s.container->read(taskSchedulerServiceProvider)->emitTap(QString());
    Shell::settle();
    // Reset before the first check on purpose: a failing QCOMPARE returns at once and would leave
    // the global pointer on a destroyed object for the tests that follow.
    platform::setCurrentHostMessenger(nullptr);

    QCOMPARE(s.container->read(mainTabIndexProvider), 1);
    QCOMPARE(hostCalls, QStringList{"bringToFront"});
    // The pushed widget makes the depth 2. An idle user is taken back to the tabs at depth 1,
    // while a busy one keeps the activity open, with the tab switched underneath it.
    QCOMPARE(s.nav()->depth(), busy ? depth : 1);
    QVERIFY(s.message().isEmpty());
}

void RootShellTest::dueTaskWhileBusyIsQueuedOnce()
{
    Shell s;
    s.signIn(user("u1"));
    auto tasks = s.setTasks({task("t1", s.clock.now())});
    // Busy through the active task id alone, with no run screen on the stack. This mark has to
    // hold the queue back even at the first route, where
    // deferredCheckSkipsDeletedAndClearsStaleBusy has isBusyUIProvider cleared as stale.
    s.container->set(activeTaskIdProvider, std::optional<QString>("running"));
    // The same task comes due twice and both dialogs are confirmed, yet its id may stand in the
    // queue only once, or it would be started a second time later.
    s.confirmDue({tasks->state().first(), tasks->state().first()});
    QCOMPARE(s.state().deferredTaskIds(), QStringList{"t1"});
    QCOMPARE(s.nav()->depth(), 1);
}

// Tasks that come due in one pass of the scheduler open one run screen; the next ones are
// offered in the due dialog, not stacked as runs of their own.
void RootShellTest::tasksDueTogetherOpenOneRun()
{
    Shell s;
    s.signIn(user("u1"));
    auto tasks = s.setTasks(
        {task("a", s.clock.now().addSecs(-60)), task("b", s.clock.now().addSecs(-30)), task("c", s.clock.now())});
    auto scheduler = s.container->read(taskSchedulerServiceProvider);
    // The first task has to mark the shell as busy at once, within the call. If that happened only
    // when its screen is laid out or events run, b and c would find an idle user and open runs of
    // their own.
    for (const Task &t : tasks->state())
        scheduler->emitDue(t); // one pass: no turn of the event loop in between
    Shell::settle();
    // Counts the runs over the whole stack rather than looking at the top, because the due dialogs
    // lie above the run and would hide a second one.
    int runs = 0;
    for (const auto &r : s.nav()->routes())
        runs += qobject_cast<TaskDetailScreen *>(r.widget.data()) ? 1 : 0;
    QCOMPARE(runs, 1);
    QCOMPARE(s.nav()->routes().last().kind, platform::RouteKind::Dialog);
}

void RootShellTest::rootDialogsWearTheKit_data()
{
    QTest::addColumn<bool>("upcoming");
    QTest::newRow("due") << false;
    QTest::newRow("upcoming") << true;
}

// The due and upcoming dialogs are the kit's dialog: its panel and font, its body size, and
// a tap beside the panel does not close them.
void RootShellTest::rootDialogsWearTheKit()
{
    QFETCH(bool, upcoming);
    Shell s;
    s.signIn(user("u1"));
    auto tasks = s.setTasks({task("t1", s.clock.now().addSecs(180))});
    // Makes the user busy; an idle user would get the run screen for the due task instead of the
    // dialog this test looks at.
    s.container->set(activeTaskIdProvider, std::optional<QString>("running"));
    auto scheduler = s.container->read(taskSchedulerServiceProvider);
    upcoming ? scheduler->emitUpcoming(tasks->state().first()) : scheduler->emitDue(tasks->state().first());
    Shell::settle();
    auto *card = qobject_cast<RootDialogCard *>(s.top());
    QVERIFY(card);
    CustomDialog *dialog = card->dialog();
    QVERIFY(dialog && card->isAncestorOf(dialog));
    // The dialog spans the whole card, and its panel is only a part of that. The click further
    // down depends on this, because a point beside the panel still lands on the dialog.
    QCOMPARE(dialog->geometry(), card->rect()); // the kit places its panel in the whole window
    const QLabel *body = upcoming ? card->findChild<QLabel *>("upcomingWhen") : dialog->contentLabel();
    QVERIFY(body && body->isVisible());
    QCOMPARE(body->font().pixelSize(), 15);
    // Compares the families the system really resolved. The requested names could match while one
    // label fell back to another font, and on a machine without the app's font both sides fall
    // back alike.
    QCOMPARE(QFontInfo(body->font()).family(), QFontInfo(AppTheme::font(15)).family());
    QCOMPARE(QFontInfo(dialog->titleLabel()->font()).family(), QFontInfo(AppTheme::font(20)).family());
    // Ten pixels up and left of the panel's corner, so outside the panel but inside the dialog,
    // where a dismissible dialog would close.
    const QPoint beside = dialog->panel()->geometry().topLeft() - QPoint(10, 10);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, beside);
    Shell::settle();
    QCOMPARE(s.top(), card);
}

void RootShellTest::dueTaskOverUnsavedInputIsOffered_data()
{
    QTest::addColumn<QString>("open");
    QTest::newRow("creation wizard") << "wizard";
    QTest::newRow("step editor") << "editor";
}

void RootShellTest::dueTaskOverUnsavedInputIsOffered()
{
    QFETCH(QString, open);
    Shell s;
    s.signIn(user("u1"));
    auto tasks = s.setTasks({task("t1", s.clock.now())});
    QWidget *input = nullptr;
    if (open == "wizard") {
        QuickActionsService::instance().handleShortcut("create_task");
        Shell::settle();
        input = s.top();
        QVERIFY(topIs<CreateTaskModal>(s));
    } else {
        // Opened directly as a sheet, without going through the shortcut, so the step editor is
        // tested alone. Its one step of 10 minutes matches the target total.
        input = new SubTaskEditorSheet(*s.container, {SubTask("s1", "Draft", 10min)}, 10min, false, {}, {});
        s.nav()->showModalBottomSheet(input);
        Shell::settle();
    }
    // The due task is offered; what the user is filling in stays under the dialog.
    s.confirmDue({tasks->state().first()});
    // The test sets no busy mark. The open input alone has to make the shell offer the task and
    // keep it queued, even after the dialog's own pop has triggered a check.
    QCOMPARE(s.state().deferredTaskIds(), QStringList{"t1"});
    QCOMPARE(s.nav()->depth(), 2);
    QCOMPARE(s.top(), input);
    // Once it is closed, the queued task starts.
    s.nav()->pop();
    Shell::settle();
    QTRY_VERIFY(topIs<TaskDetailScreen>(s));
}

void RootShellTest::deferredTasksStartOneAtATime()
{
    Shell s;
    s.signIn(user("u1"));
    auto tasks = s.setTasks({task("a", s.clock.now().addSecs(-60)), task("b", s.clock.now().addSecs(-30))});
    // A run screen is open while both come due; the user confirms both dialogs.
    s.nav()->push(new TaskDetailScreen(*s.container, task("running", s.clock.now())));
    Shell::settle();
    s.confirmDue(tasks->state());
    QCOMPARE(s.state().deferredTaskIds(), (QStringList{"a", "b"}));
    // The run screen closes; 400 ms after the pop the first one starts.
    Shell::settle(); // the checks after the dialogs' pops find the user busy
    QCOMPARE(s.nav()->depth(), 2);
    // Moves to 10:00:05, so the start time checked below can only be the moment the run began, not
    // the planned 9:59 or the time the dialog was confirmed.
    s.clock.advanceSecs(5);
    s.nav()->pop();
    Shell::settle();
    QVERIFY(topIs<TaskDetailScreen>(s));
    QCOMPARE(s.nav()->depth(), 2);
    QCOMPARE(qobject_cast<TaskDetailScreen *>(s.top())->task().id(), QStringLiteral("a"));
    // The count leaves out the task being started: two were queued, a starts, and one is left.
    // With none left the shell uses the other wording, checked for b below.
    QCOMPARE(s.message(), QStringLiteral("Resuming: Task a (1 more in queue)"));
    // The started copy keeps the instant it was started.
    QCOMPARE(tasks->state().first().scheduledStart(), s.clock.now());
    QCOMPARE(s.state().deferredTaskIds(), QStringList{"b"});
    // Its run screen closes: the second starts with the message for none left.
    platform::rootScaffoldMessengerKey.host()->clearSnackBars();
    s.nav()->pop();
    Shell::settle();
    QVERIFY(topIs<TaskDetailScreen>(s));
    QCOMPARE(qobject_cast<TaskDetailScreen *>(s.top())->task().id(), QStringLiteral("b"));
    QCOMPARE(s.message(), QStringLiteral("Resuming deferred task: Task b"));
    QVERIFY(s.state().deferredTaskIds().isEmpty());
}

// A repeating task started from the queue runs today's occurrence: the run screen has it
// start now, the stored series keeps its time of day.
void RootShellTest::deferredRepeatingTaskKeepsItsSeries()
{
    Shell s;
    s.signIn(user("u1"));
    // Ten days and two minutes back, so 20 February at 9:58. Today's occurrence runs from 9:58 to
    // 10:28, and at 10:05, when the queue is checked, it is still within its time.
    const QDateTime seriesStart = s.clock.now().addDays(-10).addSecs(-120);
    Task daily("daily", "Daily", 30min, seriesStart, {SubTask("d1", "Step", 30min)},
               {.repeatDays = {1, 2, 3, 4, 5, 6, 7}});
    auto tasks = s.setTasks({daily});
    s.nav()->push(new TaskDetailScreen(*s.container, task("running", s.clock.now())));
    Shell::settle();
    s.confirmDue(tasks->state());
    Shell::settle();
    s.clock.advanceSecs(300);
    s.nav()->pop();
    Shell::settle();
    QVERIFY(topIs<TaskDetailScreen>(s));
    // The two times differ on purpose. The run gets 10:05 for its own timing, while the stored
    // task keeps 9:58 on its first day; writing the run's start back would shift every later
    // occurrence.
    QCOMPARE(qobject_cast<TaskDetailScreen *>(s.top())->task().scheduledStart(), s.clock.now());
    QCOMPARE(tasks->state().first().scheduledStart(), seriesStart);
    QCOMPARE(tasks->state().first().repeatDays(), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
}

void RootShellTest::deferredCheckSkipsDeletedAndClearsStaleBusy()
{
    Shell s;
    s.signIn(user("u1"));
    auto tasks = s.setTasks({task("a", s.clock.now()), task("b", s.clock.now())});
    s.container->set(isBusyUIProvider, true);
    // Otherwise each dialog's pop would run the check, clear the busy mark and start a task before
    // this test has set up its case.
    s.app->state().observer()->onPop = {}; // this test runs the check itself
    s.confirmDue(tasks->state());
    // Removed from the list only; the id stays in the queue. The queue holds ids rather than
    // tasks, so a check has to look each one up and be ready not to find it.
    tasks->removeTask("a");
    // The busy mark was left behind by a screen that closed badly; at the first route the
    // check repairs it, skips the deleted task and starts the next in the same check.
    s.state().checkDeferredTask();
    QVERIFY(!s.container->read(isBusyUIProvider));
    QVERIFY(topIs<TaskDetailScreen>(s));
    QCOMPARE(qobject_cast<TaskDetailScreen *>(s.top())->task().id(), QStringLiteral("b"));
    // The wording for an empty queue: a was dropped as deleted, so it neither gets a run nor
    // counts as waiting.
    QCOMPARE(s.message(), QStringLiteral("Resuming deferred task: Task b"));
    QVERIFY(s.state().deferredTaskIds().isEmpty());
}

// A title of megabytes (a stored record, an AI step title) is cut to what can show before the
// due and upcoming dialogs lay it out, and before it reaches a log line.
void RootShellTest::hugeTitleIsCutInTheRootDialogs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("recording");
    QTest::newRow("due") << "due" << false;
    QTest::newRow("upcoming") << "upcoming" << false;
    QTest::newRow("due while recording") << "due" << true;
    QTest::newRow("upcoming while recording") << "upcoming" << true;
}

void RootShellTest::hugeTitleIsCutInTheRootDialogs()
{
    QFETCH(QString, kind);
    QFETCH(bool, recording);
    Shell s;
    s.signIn(user("u1"));
    const QString start = QStringLiteral("Plan the move ");
    // Ten mebi characters behind a readable start. The start lets the checks tell a cut title,
    // which still begins with "Plan the move xxx", from one that was dropped altogether.
    const QString huge = start + QString(qsizetype(10) * 1024 * 1024, QLatin1Char('x'));
    auto tasks = s.setTasks({task("t1", s.clock.now().addSecs(180)).copyWith({.title = huge})});
    s.container->set(isBusyUIProvider, true);
    s.container->set(isRecordingProvider, recording);
    // Capturing begins here, so the lines checked below are those written from now on, with the
    // events under test among them.
    platform::DebugLogCapture log;
    auto scheduler = s.container->read(taskSchedulerServiceProvider);
    if (kind == QLatin1String("due"))
        scheduler->emitDue(tasks->state().first());
    else
        scheduler->emitUpcoming(tasks->state().first());
    Shell::settle();
    // The 200 characters on top leave room for the fixed words around the title; the title itself
    // may take no more than kDisplayChars.
    for (const QString &line : log.lines())
        QVERIFY(line.size() <= platform::kDisplayChars + 200);
    // No dialog opens during a recording, so the log is the only place left where the title can
    // appear.
    if (recording) {
        QCOMPARE(s.nav()->depth(), 1);
        QVERIFY(log.contains(start + QStringLiteral("xxx")));
        return;
    }
    QWidget *dialog = s.top();
    QVERIFY(dialog);
    bool shown = false;
    for (QLabel *l : dialog->findChildren<QLabel *>()) {
        QVERIFY(l->text().size() <= platform::kDisplayChars + 200);
        shown = shown || l->text().contains(start + QStringLiteral("xxx"));
    }
    QVERIFY(shown);
    // The accessible name is checked apart from the labels, because it is a string of its own and
    // could carry the full title even when the visible text is cut.
    QVERIFY(dialog->accessibleName().size() <= platform::kDisplayChars + 200);
}

void RootShellTest::dueTaskWhileRecordingIsQueuedSilently()
{
    Shell s;
    s.signIn(user("u1"));
    auto tasks = s.setTasks({task("t1", s.clock.now())});
    s.container->set(isBusyUIProvider, true);
    s.container->set(isRecordingProvider, true);
    platform::DebugLogCapture log;
    auto scheduler = s.container->read(taskSchedulerServiceProvider);
    scheduler->emitDue(tasks->state().first());
    // Sent after the due event to show the difference: an upcoming task is only skipped, so the
    // queue below holds "t1" from the due event alone.
    scheduler->emitUpcoming(tasks->state().first());
    Shell::settle();
    QCOMPARE(s.nav()->depth(), 1);
    QCOMPARE(s.state().deferredTaskIds(), QStringList{"t1"});
    QVERIFY(log.contains("[TaskDue] User is recording, task \"Task t1\" silently queued"));
    QVERIFY(log.contains("[TaskUpcoming] User is recording, skipping dialog for \"Task t1\""));
}

void RootShellTest::quickActions_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expectTop");
    QTest::newRow("quick focus") << "quick_focus"
                                 << "QuickFocusScreen";
    QTest::newRow("decision") << "decision"
                              << "DecisionScreen";
    QTest::newRow("venting") << "venting"
                             << "VentingScreen";
    QTest::newRow("create task") << "create_task"
                                 << "CreateTaskModal";
    // A type nobody knows still closes the open screens and selects the first tab, but nothing
    // opens on top, hence the expected depth of 1 below.
    QTest::newRow("unknown type") << "share"
                                  << "MainScreen";
}

void RootShellTest::quickActions()
{
    QFETCH(QString, type);
    QFETCH(QString, expectTop);
    Shell s;
    s.signIn(user("u1"));
    // A run screen with a dialog over it is open, on another tab.
    s.container->set(mainTabIndexProvider, 2);
    s.nav()->push(new TaskDetailScreen(*s.container, task("x", s.clock.now())));
    // Makes three routes: tabs, run and dialog. The action has to clear both upper ones before it
    // opens its own screen, which the depth of 2 below confirms.
    s.nav()->showDialog(new QWidget);
    QuickActionsService::instance().handleShortcut(type);
    Shell::settle();
    QCOMPARE(s.container->read(mainTabIndexProvider), 0);
    // Qt reports the class name with its namespace, as in "vorlo::DecisionScreen", while the rows
    // carry the bare name.
    QCOMPARE(QString::fromLatin1(s.top()->metaObject()->className()).remove("vorlo::"), expectTop);
    QCOMPARE(s.nav()->depth(), expectTop == "MainScreen" ? 1 : 2);
    if (type == "quick_focus")
        QVERIFY(!qobject_cast<QuickFocusScreen *>(s.top())->openedByRotation());
    if (type == "venting")
        QCOMPARE(qobject_cast<VentingScreen *>(s.top())->initialMode(), VentingMode::VoiceInput);
}

void RootShellTest::quickActionWithoutNavigatorDoesNothing()
{
    Shell s;
    s.signIn(user("u1"));
    s.container->set(mainTabIndexProvider, 1);
    platform::navigatorKey.setNavigator(nullptr);
    // Called on the state directly. The tab index of 1 must survive, which shows that the missing
    // navigator is noticed before anything is changed and not halfway through.
    s.state().handleQuickAction("decision");
    QCOMPARE(s.container->read(mainTabIndexProvider), 1);
    QVERIFY(!s.state().isBusy()); // no stack, never busy
    // The key is global and the app is still alive, so the navigator is put back before the Shell
    // is taken down.
    platform::navigatorKey.setNavigator(s.nav());
}

void RootShellTest::quickActionAtColdStartWaitsForTabShell_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expectTop");
    QTest::addColumn<bool>("viaLogin"); // nobody was signed in: the sign-in page comes first
    QTest::newRow("decision, stored account") << "decision"
                                              << "DecisionScreen" << false;
    QTest::newRow("create task, stored account") << "create_task"
                                                 << "CreateTaskModal" << false;
    QTest::newRow("quick focus, after signing in") << "quick_focus"
                                                   << "QuickFocusScreen" << true;
}

void RootShellTest::quickActionAtColdStartWaitsForTabShell()
{
    QFETCH(QString, type);
    QFETCH(QString, expectTop);
    QFETCH(bool, viaLogin);
    Shell s; // the account is still loading: the splash
    QuickActionsService::instance().handleShortcut(type);
    Shell::settle();
    // The action is neither run over the splash nor lost. It has to wait, since a screen pushed
    // now would sit on a root that is about to be replaced.
    QCOMPARE(s.nav()->depth(), 1);
    if (viaLogin) {
        s.signIn(std::nullopt);
        // The sign-in page is not the tab shell either, so the action keeps waiting through this
        // change of the root.
        QCOMPARE(s.nav()->depth(), 1);
        QVERIFY(topIs<LoginScreen>(s));
    }
    s.signIn(user("u1"));
    Shell::settle();
    QCOMPARE(s.nav()->depth(), 2);
    QCOMPARE(QString::fromLatin1(s.top()->metaObject()->className()).remove("vorlo::"), expectTop);
    // Handled once: another change of the root does not open it again.
    s.nav()->popUntilFirst();
    Shell::settle();
    // A different user rebuilds the root again. If the waiting action had not been cleared when it
    // ran, this sign-in would open it a second time.
    s.signIn(user("u2"));
    QCOMPARE(s.nav()->depth(), 1);
}

void RootShellTest::globalCreateTaskStartsNow()
{
    Shell s;
    s.signIn(user("u1"));
    auto tasks = s.setTasks({});
    // Closed without a result: nothing follows.
    QuickActionsService::instance().handleShortcut("create_task");
    Shell::settle();
    QVERIFY(topIs<CreateTaskModal>(s));
    s.nav()->pop();
    Shell::settle();
    QCOMPARE(s.nav()->depth(), 1);

    QuickActionsService::instance().handleShortcut("create_task");
    Shell::settle();
    QVERIFY(topIs<CreateTaskModal>(s));
    const QList<SubTask> steps{SubTask("s1", "Outline", 10min + 30s), SubTask("s2", "Write", 20min)};
    // Closes the wizard the way its own confirm would, with a result in a std::any. The type has
    // to be exactly ConfirmSubtasksResult, because any_cast does not convert. The first field
    // becomes the id of the new task.
    s.nav()->popRoute(s.top(), std::any(ConfirmSubtasksResult{"2026-03-02T10:00:00.000", "Essay", steps}));
    Shell::settle();
    auto *editor = qobject_cast<SubTaskEditorSheet *>(s.top());
    QVERIFY(editor);
    QCOMPARE(editor->targetTotal(), Duration(30min)); // each step's minutes cut down on its own
    QVERIFY(editor->isStartMode());
    QCOMPARE(editor->subTasks(), steps);
    // Nothing is stored while the editor is still open, so leaving it at this point would leave no
    // half-made task behind.
    QVERIFY(tasks->state().isEmpty());

    // Time spent in the editor. The task has to start at 10:00:42, when it is confirmed, and not
    // at the 10:00:00 its id was made from.
    s.clock.advanceSecs(42);
    editor->confirm();
    Shell::settle();
    QCOMPARE(tasks->state().size(), 1);
    const Task created = tasks->state().first();
    QCOMPARE(created.id(), QStringLiteral("2026-03-02T10:00:00.000"));
    QCOMPARE(created.title(), QStringLiteral("Essay"));
    // Stays at the target of 30 minutes, although the steps add up to 30 minutes and 30 seconds.
    QCOMPARE(created.totalDuration(), Duration(30min));
    QCOMPARE(created.scheduledStart(), s.clock.now());
    QVERIFY(!created.isGenerating());
    QVERIFY(topIs<TaskDetailScreen>(s));
    QCOMPARE(qobject_cast<TaskDetailScreen *>(s.top())->task().id(), created.id());
}

void RootShellTest::rescheduleSaves()
{
    Shell s;
    s.signIn(user("u1"));
    auto tasks = s.setTasks({task("t1", s.clock.now().addSecs(180))});
    s.container->set(isBusyUIProvider, true);
    s.container->read(taskSchedulerServiceProvider)->emitUpcoming(tasks->state().first());
    Shell::settle();
    s.shoot("upcoming_dialog");
    s.top()->findChild<QPushButton *>("action_delay")->click();
    Shell::settle();
    QCOMPARE(s.nav()->routes().last().kind, platform::RouteKind::Sheet);
    auto *save = s.top()->findChild<QPushButton *>("save");
    QVERIFY(save);
    s.shoot("reschedule_sheet");
    // The wheel starts 15 minutes on and does not go below the instant the sheet opened.
    auto *wheel = s.top()->findChild<platform::TimeWheelPicker *>("reschedule_picker");
    QVERIFY(wheel);
    const QDateTime opened = s.clock.now();
    // The sheet opened at 10:00, so the wheel stands at 10:15.
    QCOMPARE(wheel->dateTime(), opened.addSecs(900));
    // Fifteen steps reach 10:00 and the other five push against the lower limit, as does the hour
    // step after them. All of them must leave the wheel at 10:00 rather than wrap round or jump to
    // another hour.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(wheel->minuteColumn(), Qt::Key_Up);
    QTest::keyClick(wheel->hourColumn(), Qt::Key_Up);
    Shell::settle();
    QCOMPARE(wheel->dateTime(), opened);
    for (int i = 0; i < 15; ++i)
        QTest::keyClick(wheel->minuteColumn(), Qt::Key_Down);
    QCOMPARE(wheel->dateTime(), opened.addSecs(900));
    s.clock.advanceSecs(1200); // saved at 10:20 for 10:15
    save->click();
    Shell::settle();
    // The chosen 10:15 is kept although the clock has reached 10:20. The limit belongs to the
    // moment the sheet opened and is not applied again on saving.
    QCOMPARE(tasks->state().first().scheduledStart(), opened.addSecs(900));
    QCOMPARE(s.message(), QStringLiteral("Rescheduled to 10:15"));
    // Hours and minutes are padded to two digits, which the 10:15 above cannot show.
    QCOMPARE(RootDialogs::formatTime(QDateTime(QDate(2026, 1, 1), QTime(9, 5))), QStringLiteral("09:05"));
}

void RootShellTest::islandImitationOffIos()
{
    Shell s;
    // Checked without signing in: the imitation belongs to the shell around the navigator, so it
    // is there while the splash is still up.
    QVERIFY(s.app->shell()->islandWidget());
    QCOMPARE(s.app->shell()->islandWidget()->objectName(), QStringLiteral("DynamicIslandSimulation"));
}

// Signing out leaves the run screen: its activity ends and the busy marks go with it.
void RootShellTest::signOutClosesTheRun()
{
    Shell s;
    s.signIn(user("u1"));
    QList<ActivityState> states;
    // Subscribed before the run opens, so the list also holds the state that starts the activity.
    // The lambda writes into a local list, which is why the subscription is cancelled before the
    // function ends.
    auto sub = s.container->read(notificationServiceProvider)->activityStream().listen([&](const ActivityState &a) {
        states.append(a);
    });
    s.nav()->push(new TaskDetailScreen(*s.container, task("t1", s.clock.now())));
    Shell::settle();
    QVERIFY(s.container->read(activeTaskIdProvider).has_value());
    s.signIn(std::nullopt);
    Shell::settle();
    sub.cancel();
    QCOMPARE(s.nav()->depth(), 1);
    QVERIFY(!s.container->read(activeTaskIdProvider).has_value());
    QVERIFY(!s.container->read(isBusyUIProvider));
    // The list must not be empty, because a stream that never reported anything would prove
    // nothing about how the activity ended.
    QVERIFY(!states.isEmpty() && !states.last().isActive);
}

void RootShellTest::signedOutAccountsTasksStayQuiet_data()
{
    QTest::addColumn<bool>("onboarding"); // else a task of the user's own with a due time
    QTest::addColumn<QString>("next");    // who signs in after: "-" nobody, or a user id
    QTest::newRow("onboarding task comes due") << true << "-";
    QTest::newRow("own task comes due") << false << "-";
    QTest::newRow("other user signs in") << false << "u2";
    QTest::newRow("onboarding, other user signs in") << true << "u2";
    QTest::newRow("same user signs in again") << false << "u1";
    QTest::newRow("onboarding, same user signs in again") << true << "u1";
}

// After a sign-out the last account's tasks stay on disk but nothing of them runs: no task of
// it comes due over the sign-in screen or over another user's tab shell, and its list leaves
// memory. Signing in as it again brings them back, and a task still in its window opens then.
void RootShellTest::signedOutAccountsTasksStayQuiet()
{
    QFETCH(bool, onboarding);
    QFETCH(QString, next);
    Shell s;
    s.signIn(user("u1"));
    // In the onboarding rows this is the task the shell has just added, due at 10:02; in the
    // others it is replaced by one due at 10:01.
    QList<Task> own = s.container->read(taskListProvider);
    if (!onboarding)
        own = {task("mine", s.clock.now().addSecs(60))};
    s.setTasks(own);
    QCOMPARE(own.size(), 1);
    const QString id = own.first().id();
    const QDateTime due = own.first().scheduledStart();
    QVERIFY(due > s.clock.now());
    // The list must be on disk before the sign-out drops it from memory, because the rows that
    // sign in as u1 again read it back from there.
    s.store->waitForWrites();

    s.signIn(std::nullopt);
    QVERIFY(topIs<LoginScreen>(s));
    auto scheduler = s.container->read(taskSchedulerServiceProvider);
    // Five seconds past the start and well inside the task's time, so the scheduler would have
    // every reason to announce it if the list were still live.
    s.clock.set(due.addSecs(5));
    scheduler->checkScheduledTasks();
    Shell::settle();
    QCOMPARE(s.nav()->depth(), 1);
    QVERIFY(topIs<LoginScreen>(s));
    // Asks whether the holder exists instead of reading the list, since the point is that it has
    // left memory and not merely that it is empty.
    QVERIFY(!s.container->exists(taskListProvider));
    if (next == "-")
        return;

    s.signIn(user(next));
    QVERIFY(topIs<MainScreen>(s));
    const QList<Task> now = s.container->read(taskListProvider);
    const bool has = std::any_of(now.begin(), now.end(), [&](const Task &t) { return t.id() == id; });
    QCOMPARE(has, next == "u1");
    // The clock still stands five seconds after the start. For u1 the task is back and opens at
    // this check; for u2 the same check has to pass over it.
    scheduler->checkScheduledTasks();
    Shell::settle();
    auto *run = qobject_cast<TaskDetailScreen *>(s.top());
    if (next == "u1") {
        QVERIFY(run);
        QCOMPARE(run->task().id(), id);
    } else {
        QVERIFY(topIs<MainScreen>(s));
    }
}

void RootShellTest::splashLooksRight_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void RootShellTest::splashLooksRight()
{
    QFETCH(bool, dark);
    platform::ProviderContainer container;
    // Built alone, without app or account, with the look given to the constructor, so the colours
    // depend on the row and not on the desktop the test runs on.
    detail::SplashScreen splash(container, dark);
    splash.resize(390, 844);
    const QImage shot = splash.grab().toImage();
    if (qEnvironmentVariableIsSet("VORLO_SHOT_DIR"))
        shot.save(qEnvironmentVariable("VORLO_SHOT_DIR") + (dark ? "/splash_dark.png" : "/splash_light.png"));
    const QColor background = dark ? Qt::black : Qt::white;
    QCOMPARE(shot.pixelColor(10, 10), background);
    // The icon (80 square, centred above the spinner) is drawn: its square is not blank.
    const int iconTop = (844 - 128) / 2;
    int drawn = 0;
    for (int y = iconTop; y < iconTop + 80; ++y)
        for (int x = 155; x < 235; ++x)
            drawn += shot.pixelColor(x, y) != background;
    // The square has 6400 pixels. Asking for more than 400 of them lets icon shapes vary while an
    // empty or failed drawing still fails, and the count is printed in that case.
    QVERIFY2(drawn > 400, qPrintable(QString::number(drawn)));
}

void RootShellTest::everyControlNamed()
{
    Shell s;
    // Every screen the root shell shows, and the dialogs over them: the screen is found by
    // its accessible name and no control lacks a name or a role.
    auto check = [&](const QString &screenName, const QStringList &controls) {
        Shell::settle();
        QWidget *top = s.top();
        QVERIFY2(top, qPrintable(screenName));
        QCOMPARE(top->accessibleName(), screenName);
        // Searches the whole app, not just the top screen, so controls of the shell around the
        // navigator are covered too; the list of required names below looks at the top screen
        // only.
        const auto unnamed = platform::unnamedControls(s.app);
        QVERIFY2(unnamed.isEmpty(),
                 qPrintable(screenName + ": "
                            + (unnamed.isEmpty() ? QString()
                                                 : QString::fromLatin1(unnamed.first()->metaObject()->className()))));
        const QStringList names = platform::accessibleControlNames(top);
        for (const auto &c : controls)
            QVERIFY2(names.contains(c), qPrintable(screenName + " lacks " + c + " in " + names.join(", ")));
    };
    check("Vorlo", {}); // the splash
    s.signIn(std::nullopt);
    check("VORLO",
          {"Sign In", "Skip & Use Anonymously", "By signing in, you agree to our Terms of Service & Privacy Policy"});
    s.signIn(user("u1", false, false));
    check("Verify Your Email", {"Resend Verification Email", "Use a different account"});
    s.signIn(user("u1"));
    check("Vorlo", {});
    auto tasks = s.setTasks({task("t1", s.clock.now().addSecs(180))});
    for (const QString type : {"quick_focus", "decision", "venting", "create_task"}) {
        QuickActionsService::instance().handleShortcut(type);
        Shell::settle();
        // The expected name is taken from the screen itself, so for these four the weight lies on
        // the search for unnamed controls.
        check(static_cast<platform::Screen *>(s.top())->accessibleName(), {});
    }
    s.nav()->popUntilFirst();
    s.container->set(isBusyUIProvider, true);
    auto scheduler = s.container->read(taskSchedulerServiceProvider);
    scheduler->emitDue(tasks->state().first());
    check("Task is starting now!", {"It's okay"});
    s.top()->findChild<QPushButton *>("ok_cool")->click();
    scheduler->emitUpcoming(tasks->state().first());
    check("Upcoming Task", {"It's okay", "Delay"});
    s.top()->findChild<QPushButton *>("action_delay")->click();
    check("Reschedule", {"day", "hour", "minute", "Save"}); // the wheels by column
}

void RootShellTest::themeAppliedOncePerLightDarkChange()
{
    Shell s;
    // The first application happens while the app is built; the later counts build on this 1.
    QCOMPARE(s.app->themeApplications(), 1);
    auto theme = s.container->notifier(themeModeProvider);
    // A change of language or account rebuilds the root view but keeps the look.
    s.store->setString("locale", "zh");
    s.container->invalidate(localeProvider);
    s.signIn(user("u1"));
    Shell::settle();
    QCOMPARE(s.app->themeApplications(), 1);
    theme->setThemeMode(ThemeMode::Dark);
    Shell::settle();
    QCOMPARE(s.app->themeApplications(), 2);
    QVERIFY(AppTheme::isDarkAt(s.top()));
    // Setting the mode that is already set, and changing the user after it, must not add to the
    // count, because the look stays dark throughout.
    theme->setThemeMode(ThemeMode::Dark);
    s.signIn(user("u2"));
    QCOMPARE(s.app->themeApplications(), 2);
    theme->setThemeMode(ThemeMode::Light);
    Shell::settle();
    QCOMPARE(s.app->themeApplications(), 3);
    QVERIFY(!AppTheme::isDarkAt(s.top()));
}

void RootShellTest::themeChangeCrossFades()
{
    Shell s;
    s.signIn(user("u1"));
    // Fixes the starting look, whatever the desktop uses. Animations are still off, so getting
    // there leaves no fade behind.
    s.container->notifier(themeModeProvider)->setThemeMode(ThemeMode::Light);
    Shell::settle();
    QVERIFY(!s.app->crossFade());
    platform::Navigator::setAnimationsEnabled(true);
    s.container->notifier(themeModeProvider)->setThemeMode(ThemeMode::Dark);
    Shell::settle();
    auto *fade = qobject_cast<ThemeCrossFade *>(s.app->crossFade());
    QVERIFY(fade);
    QCOMPARE(fade->animation()->duration(), 200);
    QCOMPARE(fade->geometry(), s.app->rect());
    QVERIFY(AppTheme::isDarkAt(s.top())); // the new look is in place under the picture
    // The picture is the old, light look, fully over the new one at first, then fading.
    fade->animation()->pause();
    fade->animation()->setCurrentTime(0);
    QCOMPARE(s.app->grab().toImage().pixelColor(20, 400), QColor(Qt::white));
    fade->animation()->setCurrentTime(100);
    QVERIFY(qAbs(fade->opacity() - 0.5) < 0.01);
    const QColor half = s.app->grab().toImage().pixelColor(20, 400);
    // Half of white over black gives a lightness near 128. The wide range of 60 to 200 allows for
    // rounding and for a background that is not quite plain.
    QVERIFY2(half.lightness() > 60 && half.lightness() < 200, qPrintable(half.name()));
    // Setting the full duration ends the animation even though it is paused, and the settle after
    // it gives the finished picture time to be deleted.
    fade->animation()->setCurrentTime(200);
    Shell::settle();
    QVERIFY(!s.app->crossFade());
    QCOMPARE(s.app->grab().toImage().pixelColor(20, 400), QColor(Qt::black));
    platform::Navigator::setAnimationsEnabled(false);
}

void RootShellTest::systemModeFollowsDesktopPalette()
{
    // Kept as a copy, because the palette belongs to the whole process and is put back further
    // down for the tests that follow.
    const QPalette desktop = QGuiApplication::palette();
    Shell s;
    s.signIn(user("u1"));
    s.container->notifier(themeModeProvider)->setThemeMode(ThemeMode::System);
    Shell::settle();
    const bool startedDark = AppTheme::isDarkAt(s.top());
    QPalette other = desktop;
    // Picks the opposite of the current look, so the test works on light and dark desktops alike.
    other.setColor(QPalette::Window, startedDark ? QColor(Qt::white) : QColor(0x202020));
    QApplication::setPalette(other);
    Shell::settle();
    QCOMPARE(AppTheme::isDarkAt(s.top()), !startedDark);
    // Out of system mode a desktop change leaves the look alone.
    s.container->notifier(themeModeProvider)->setThemeMode(startedDark ? ThemeMode::Light : ThemeMode::Dark);
    Shell::settle();
    const int applied = s.app->themeApplications();
    QApplication::setPalette(desktop);
    Shell::settle();
    QCOMPARE(s.app->themeApplications(), applied);
    QCOMPARE(AppTheme::isDarkAt(s.top()), !startedDark);
}

void RootShellTest::appLocaleFollowsLanguage()
{
    Shell s;
    s.signIn(user("u1"));
    auto language = s.container->notifier(localeProvider);
    language->setLocale("en");
    Shell::settle();
    QCOMPARE(QLocale().language(), QLocale::English);
    // "QPlatformTheme" is the context Qt uses for its own standard button texts, so this shows
    // whether Qt's translation is loaded and not just the app's strings.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));

    language->setLocale("zh");
    Shell::settle();
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
    // The default QLocale and the locale of a widget are separate. Widgets that already exist have
    // to be told, or they would go on formatting dates the old way.
    QCOMPARE(s.top()->locale().language(), QLocale::Chinese);
    QCOMPARE(QLocale().monthName(3), QStringLiteral("三月"));
    // Qt's own texts come from the system's Qt translations (installed by scripts/setup).
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));

    language->setLocale("en");
    Shell::settle();
    QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
    QCOMPARE(s.top()->locale().language(), QLocale::English);
    // Going back has to take the Chinese translator out again; if it stayed installed, Qt's texts
    // would remain Chinese although the locale says English.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

// Provides main() with an application object. The class with Q_OBJECT is defined in this .cpp, so
// its generated moc code has to be included below it.
QTEST_MAIN(RootShellTest)
#include "test_root_shell.moc"
