// Experience, levels and achievements over a real preferences store in a temporary folder,
// with the clock set by the test and an account service whose answers the test scripts.

#include "app/data/services/auth_service.h"
#include "app/data/services/gamification_service.h"
#include "app/data/services/storage_service.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/build_config.h"
#include "support/auth_fixture.h"

#include <QPromise>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>

using namespace vorlo;
using namespace std::chrono_literals;

namespace {

// A weekday, so at 09:00 neither the weekend badge nor one of the time-of-day badges unlocks by
// accident.
const QDate kMonday(2025, 3, 10);

// The arguments of one sync as they were sent, refused ones included.
struct SyncCall {
    QList<Json> achievements;
    int level;
    int xp;
};

// An account service like the real one on the points that matter here: a successful sync
// makes the new values the account's and announces the account again.
class ScriptedAuth : public AuthService {
public:
    platform::Stream<std::optional<AppUser>> authStateChanges() const override { return source.stream(); }
    std::optional<AppUser> currentUser() const override { return current; }
    QFuture<void> reloadUser() override { return finished({}); }
    QFuture<void> syncGamification(const QList<Json> &achievements, int level, int xp) override
    {
        // Recorded before the outcome is decided, so the tests can count refused attempts too.
        calls.append({achievements, level, xp});
        std::optional<std::string> failure;
        // Each call uses up one scripted failure; when the queue is empty, syncs succeed.
        if (!failures.empty()) {
            failure = failures.front();
            failures.pop_front();
        }
        // Without an account the call still succeeds but announces nothing. With one, the
        // announcement goes out before the future is returned, so listeners hear of the new values
        // before the caller can see the sync as finished.
        if (!failure && current) {
            AppUser::Options o{.xp = xp, .level = level, .achievements = achievements};
            announce(AppUser(current->uid(), o));
        }
        return finished(failure);
    }
    void announce(std::optional<AppUser> user)
    {
        // Set before the event is added, so a listener that asks currentUser() sees the same
        // account as the event carries.
        current = std::move(user);
        source.add(current);
    }
    // Gives a future that is already finished, either plain or holding an exception with the given
    // text. A continuation on it therefore never waits for a server.
    static QFuture<void> finished(const std::optional<std::string> &failure)
    {
        QPromise<void> p;
        p.start();
        if (failure)
            p.setException(std::make_exception_ptr(std::runtime_error(*failure)));
        p.finish();
        return p.future();
    }

    platform::StreamController<std::optional<AppUser>> source;
    std::optional<AppUser> current;
    QList<SyncCall> calls;
    std::deque<std::string> failures; // the next syncs fail with these texts
};

// The id is the same "u1" that the fixture gives the store, so account and device copy belong to
// one user.
AppUser account(int xp, int level, QList<Json> achievements = {})
{
    return AppUser(QStringLiteral("u1"),
                   AppUser::Options{.xp = xp, .level = level, .achievements = std::move(achievements)});
}

// A completed task. Without an actual duration the planned one counts. Its date stays Monday 09:00
// whatever the clock says, so the tests of time and weekday also show that the badges go by the
// clock and not by the task.
Task finishedTask(Duration planned, std::optional<Duration> actual = std::nullopt)
{
    return Task(QStringLiteral("t1"), QStringLiteral("Write"), planned, QDateTime(kMonday, QTime(9, 0)), {},
                {.isCompleted = true, .actualDuration = actual});
}

// One saved entry with title, description, type and target that are deliberately not those of the
// catalogue. A merge that took them from the record would show "old" or a target of 999.
Json achievementJson(const QString &id, int current, bool unlocked = false,
                     const QString &title = QStringLiteral("old"))
{
    return Json{{"id", id.toStdString()},
                {"title", title.toStdString()},
                {"description", "old"},
                {"icon", "🏆"},
                {"isUnlocked", unlocked},
                {"unlockedAt", nullptr},
                {"type", 0},
                {"targetValue", 999},
                {"currentValue", current}};
}

QStringList ids(const QList<Achievement> &list)
{
    QStringList out;
    for (const Achievement &a : list)
        out << a.id();
    return out;
}

// The reference points into the given state, so keep it only as long as that state lives. An
// unknown id ends the whole run, since a test that asks for one is itself mistaken.
const Achievement &byId(const GamificationState &s, const QString &id)
{
    for (const Achievement &a : s.achievements())
        if (a.id() == id)
            return a;
    qFatal("no achievement %s", qPrintable(id));
}

// A store for user "u1", the clock on a Monday at 09:00 and an account service.
struct Fixture {
    // Declared first so that it is destroyed last: the database inside it has to be closed before
    // the folder is removed.
    QTemporaryDir dir;
    // The service is not handed this clock, yet its unlock times and time-of-day rules follow it,
    // so set it before the call that is to be judged.
    platform::FakeClock clock{QDateTime(kMonday, QTime(9, 0))};
    std::shared_ptr<platform::PreferencesStore> prefs;
    std::shared_ptr<StorageService> storage;
    std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();

    Fixture()
    {
        prefs = std::shared_ptr<platform::PreferencesStore>(
            platform::PreferencesStore::open(dir.filePath("prefs.sqlite")));
        storage = std::make_shared<StorageService>(prefs);
        QFuture<void> ready = storage->init();
        // init() finishes through the event loop, so it is waited for with the loop running and
        // not by blocking.
        if (!QTest::qWaitFor([&] { return ready.isFinished(); }))
            qFatal("StorageService::init did not finish");
        // Records are kept under a key per user, so the id must be set before anything is stored
        // or loaded.
        storage->setUserId(QStringLiteral("u1"));
    }
    // Writes go on after a save returns; waiting here keeps them from running into the removal of
    // the folder.
    ~Fixture() { prefs->waitForWrites(); }

    // Each call builds a new holder over the same store and account. The tests use this to act out
    // a restart and see what was really kept.
    std::unique_ptr<GamificationService> service() { return std::make_unique<GamificationService>(storage, auth); }
    void store(const Json &state) { storage->saveGamificationState(state); }
    std::optional<Json> stored() const { return storage->loadGamificationState(); }
};

} // namespace

// The tests that need a store make their own Fixture, so none relies on what another left behind
// or on the order they run in.
class TestGamification : public QObject {
    Q_OBJECT

private slots:
    void freshUserGetsTheCatalogue();
    void firstCompletion();
    void timeOfDayAndWeekday_data();
    void timeOfDayAndWeekday();
    void countersPassTheirTargetAndStop();
    void addXp_data();
    void addXp();
    void mergeKeepsProgressAndDropsUnknownIds();
    void unreadableDeviceRecordGivesFreshState_data();
    void unreadableDeviceRecordGivesFreshState();
    void loadSource_data();
    void loadSource();
    void unreadableAccountEntriesAreSkipped();
    void syncSendsTheMappedState();
    void failedSyncKeepsProgress();
    void refusedMirrorGoesAgain();
    void noSyncWithoutAccount();
    void providerReloadsOnEveryAnnouncement();
    void syncThroughTheAccountStandIn();
    void achievementJsonRoundTrip();
};

void TestGamification::freshUserGetsTheCatalogue()
{
    Fixture f;
    const GamificationState s = f.service()->state();
    QCOMPARE(s.currentXp(), 0);
    QCOMPARE(s.level(), 1);
    QCOMPARE(s.totalXpEarned(), 0);
    // The order is part of the contract: unlocked badges are reported in it, and other tests find
    // first_step at 0, task_doer_1 at 1 and focus_spark at 7.
    QCOMPARE(ids(s.achievements()),
             QStringList({"first_step", "task_doer_1", "task_doer_2", "task_doer_3", "task_century", "task_machine",
                          "task_legend", "focus_spark", "focus_flow_1", "focus_deep", "focus_day", "focus_dedicated",
                          "focus_master", "focus_grandmaster", "early_bird", "lunch_break", "night_owl",
                          "weekend_warrior"}));
    // Runs parallel to the ids above, so a new badge needs an entry in both at the same place. The
    // focus targets are minutes: 1440 is 24 hours and 30000 is 500.
    const QList<int> targets{1, 5, 25, 50, 100, 500, 1000, 30, 120, 600, 1440, 3000, 6000, 30000, 1, 1, 1, 1};
    // Taken from the build setting and not written out, so the test holds for whichever host the
    // build was given.
    const QString host = VORLO_SETTING(BADGE_HOST);
    for (int i = 0; i < s.achievements().size(); ++i) {
        const Achievement &a = s.achievements()[i];
        QCOMPARE(a.targetValue(), targets[i]);
        QVERIFY(!a.isUnlocked());
        QCOMPARE(a.currentValue(), 0);
        QVERIFY(!a.unlockedAt());
        QVERIFY2(a.icon().startsWith(host + QStringLiteral("/item/")) && a.icon().endsWith(QStringLiteral(".png")),
                 qPrintable(a.icon()));
    }
    const Achievement &lunch = byId(s, QStringLiteral("lunch_break"));
    QCOMPARE(lunch.type(), AchievementType::LunchTime);
    QCOMPARE(lunch.title(), QStringLiteral("午间充能 (Recharge)"));
    QCOMPARE(lunch.description(), QStringLiteral("利用午休时间完成任务。\n(11:00 - 14:00)"));
    QCOMPARE(lunch.icon(), host + QStringLiteral("/item/694a8038ba772b0367e308b8.png"));
    QCOMPARE(byId(s, QStringLiteral("task_legend")).description(),
             QStringLiteral("累计完成 1000 个任务。\n你就是 Vorlo 的传说！"));
    QCOMPARE(byId(s, QStringLiteral("weekend_warrior")).type(), AchievementType::WeekendWarrior);
    QVERIFY(!f.stored()); // loading writes nothing for a fresh user
}

void TestGamification::firstCompletion()
{
    Fixture f;
    auto service = f.service();
    // The measured time wins over the 40 planned minutes and is cut to whole minutes, so 25 min 59
    // s counts as 25.
    const QList<Achievement> unlocked = service->onTaskCompleted(finishedTask(40min, 25min + 59s));
    // One task is enough for first_step only: task_doer_1 needs five and focus_spark 30 minutes.
    QCOMPARE(ids(unlocked), QStringList{"first_step"});
    QCOMPARE(unlocked[0].unlockedAt(), f.clock.now());
    const GamificationState s = service->state();
    QCOMPARE(s.currentXp(), 35); // 25 whole minutes + 10
    QCOMPARE(s.totalXpEarned(), 35);
    QCOMPARE(byId(s, "focus_spark").currentValue(), 25);
    QVERIFY(!byId(s, "focus_spark").isUnlocked());
    QCOMPARE(byId(s, "task_doer_1").currentValue(), 1);
    QVERIFY(byId(s, "first_step").isUnlocked());

    // Without a measured length the budget counts.
    const QList<Achievement> second = service->onTaskCompleted(finishedTask(3min));
    QVERIFY(second.isEmpty());
    // 3 planned minutes plus the fixed 10 make 13, so 48 in all, and the focus minutes go from 25
    // to 28, still under 30. The list is empty because first_step is reported once, when it
    // unlocks.
    QCOMPARE(service->state().currentXp(), 35 + 13);
    QCOMPARE(byId(service->state(), "focus_spark").currentValue(), 28);

    // What a new holder reads from the device is what the old one ended with.
    QCOMPARE(f.service()->state(), service->state());
}

void TestGamification::timeOfDayAndWeekday_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QStringList>("unlocked");
    const QDate saturday(2025, 3, 15), sunday(2025, 3, 16), friday(2025, 3, 14);
    // The rows sit on both sides of each limit. A lower limit belongs to its window and an upper
    // one does not: 11:00 counts as lunch and 14:00 no longer does.
    QTest::newRow("07:59 early") << kMonday << QTime(7, 59, 59) << QStringList{"first_step", "early_bird"};
    QTest::newRow("08:00 not early") << kMonday << QTime(8, 0) << QStringList{"first_step"};
    QTest::newRow("21:59 not late") << kMonday << QTime(21, 59, 59) << QStringList{"first_step"};
    QTest::newRow("22:00 late") << kMonday << QTime(22, 0) << QStringList{"first_step", "night_owl"};
    // The late window ends at midnight and does not wrap round, so half past midnight belongs to
    // the early one.
    QTest::newRow("00:30 early, not late") << kMonday << QTime(0, 30) << QStringList{"first_step", "early_bird"};
    QTest::newRow("10:59 before lunch") << kMonday << QTime(10, 59, 59) << QStringList{"first_step"};
    QTest::newRow("11:00 lunch") << kMonday << QTime(11, 0) << QStringList{"first_step", "lunch_break"};
    QTest::newRow("13:59 lunch") << kMonday << QTime(13, 59, 59) << QStringList{"first_step", "lunch_break"};
    QTest::newRow("14:00 after lunch") << kMonday << QTime(14, 0) << QStringList{"first_step"};
    QTest::newRow("friday") << friday << QTime(9, 0) << QStringList{"first_step"};
    QTest::newRow("saturday") << saturday << QTime(9, 0) << QStringList{"first_step", "weekend_warrior"};
    // Several badges can unlock in one completion, and they come in catalogue order, night_owl
    // before weekend_warrior.
    QTest::newRow("sunday late") << sunday << QTime(23, 0) << QStringList{"first_step", "night_owl", "weekend_warrior"};
    QTest::newRow("saturday lunch") << saturday << QTime(12, 0)
                                    << QStringList{"first_step", "lunch_break", "weekend_warrior"};
}

void TestGamification::timeOfDayAndWeekday()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QStringList, unlocked);
    Fixture f;
    // Only the clock moves; the task keeps its Monday 09:00 date.
    f.clock.set(QDateTime(date, time));
    auto service = f.service();
    QCOMPARE(ids(service->onTaskCompleted(finishedTask(5min))), unlocked); // catalogue order
    // A second completion at another hour takes nothing back.
    f.clock.set(QDateTime(kMonday, QTime(9, 0)));
    // Monday at 09:00 meets none of the time rules, and 10 focus minutes and two tasks reach no
    // further target, so nothing new may be reported.
    QVERIFY(service->onTaskCompleted(finishedTask(5min)).isEmpty());
    for (const QString &id : unlocked)
        QVERIFY(byId(service->state(), id).isUnlocked());
}

void TestGamification::countersPassTheirTargetAndStop()
{
    Fixture f;
    // The saved order differs from the catalogue on purpose, and first_step is unlocked with no
    // unlock date.
    QList<Json> saved{achievementJson("focus_spark", 20), achievementJson("task_doer_1", 4),
                      achievementJson("first_step", 1, true)};
    f.store(Json{{"currentXp", 0}, {"level", 1}, {"totalXpEarned", 0}, {"achievements", saved}});
    auto service = f.service();
    // focus_spark goes from 20 to 50 and passes 30, task_doer_1 from 4 to 5. They come back in
    // catalogue order, not in the order of the saved list.
    QCOMPARE(ids(service->onTaskCompleted(finishedTask(30min))), QStringList({"task_doer_1", "focus_spark"}));
    QCOMPARE(byId(service->state(), "focus_spark").currentValue(), 50); // may pass its target
    QCOMPARE(byId(service->state(), "task_doer_1").currentValue(), 5);
    QVERIFY(!byId(service->state(), "first_step").unlockedAt()); // already unlocked: unchanged
    QVERIFY(service->onTaskCompleted(finishedTask(30min)).isEmpty());
    QCOMPARE(byId(service->state(), "focus_spark").currentValue(), 50); // unlocked ones stay as they are
    // Each badge keeps its own counter. task_doer_2 was not in the saved list and began at 0, so
    // two completions make 2, although task_doer_1 had started from 4.
    QCOMPARE(byId(service->state(), "task_doer_2").currentValue(), 2);
}

void TestGamification::addXp_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("xp");
    QTest::addColumn<int>("amount");
    QTest::addColumn<int>("newLevel");
    QTest::addColumn<int>("newXp");
    QTest::addColumn<bool>("rose");
    // Leaving level n costs n times 1000 XP and the rest carries over: 900 + 1200 is 2100, less
    // 1000 leaves 1100 at level 2, where 2000 would be needed.
    QTest::newRow("900 + 1200") << 1 << 900 << 1200 << 2 << 1100 << true;
    // One gift can pass several levels: 4000 less 1000 is 3000, less 2000 is 1000, which is too
    // little for the 3000 of level 3.
    QTest::newRow("0 + 4000 two levels") << 1 << 0 << 4000 << 3 << 1000 << true;
    QTest::newRow("just below") << 1 << 0 << 999 << 1 << 999 << false;
    // Reaching the price exactly is enough, and the new level then starts at 0.
    QTest::newRow("exactly a level") << 1 << 0 << 1000 << 2 << 0 << true;
    QTest::newRow("level 2 needs 2000") << 2 << 1999 << 1 << 3 << 0 << true;
    QTest::newRow("level 5 partial") << 5 << 100 << 3000 << 5 << 3100 << false;
}

void TestGamification::addXp()
{
    QFETCH(int, level);
    QFETCH(int, xp);
    QFETCH(int, amount);
    QFETCH(int, newLevel);
    QFETCH(int, newXp);
    QFETCH(bool, rose);
    Fixture f;
    // The record has no achievements at all; the full catalogue of 18 must be there after loading
    // all the same.
    f.store(Json{{"currentXp", xp}, {"level", level}, {"totalXpEarned", 7000}});
    auto service = f.service();
    // The result says whether the level rose, not whether XP was added: 999 at level 1 gives
    // false.
    QCOMPARE(service->addXp(amount), rose);
    QCOMPARE(service->state().level(), newLevel);
    QCOMPARE(service->state().currentXp(), newXp);
    // The lifetime total only grows by the amount. The XP spent on a level is taken from currentXp
    // alone.
    QCOMPARE(service->state().totalXpEarned(), 7000 + amount);
    QCOMPARE(service->state().achievements().size(), 18);
    // Read without waiting for the write, so the new state has to be visible to a load as soon as
    // addXp() has returned.
    const std::optional<Json> stored = f.stored();
    QVERIFY(stored);
    QCOMPARE((*stored)["level"].get<int>(), newLevel);
    QCOMPARE((*stored)["currentXp"].get<int>(), newXp);
}

void TestGamification::mergeKeepsProgressAndDropsUnknownIds()
{
    Fixture f;
    Json unlocked = achievementJson("early_bird", 1, true);
    unlocked["unlockedAt"] = "2025-03-01T07:30:00.000";
    // An id the catalogue lacks, one id twice with different values, and an unlocked badge with a
    // date: the three cases the merge has to settle.
    QList<Json> saved{achievementJson("legacy_badge", 3), achievementJson("focus_spark", 10),
                      achievementJson("focus_spark", 25, false, "Sparky"), unlocked};
    f.store(Json{{"currentXp", 40}, {"level", 1}, {"totalXpEarned", 40}, {"achievements", saved}});
    const GamificationState s = f.service()->state();
    QCOMPARE(s.achievements().size(), 18);
    QCOMPARE(s.achievements()[0].id(), QStringLiteral("first_step"));
    QVERIFY(!ids(s.achievements()).contains("legacy_badge"));
    const Achievement &spark = byId(s, "focus_spark");
    QCOMPARE(spark.currentValue(), 25); // the later duplicate wins
    // Title, target and type come from the catalogue, so "Sparky" and 999 are dropped and only the
    // progress survives. Texts and targets can therefore change without touching saved records.
    QCOMPARE(spark.title(), QStringLiteral("专注火花 (Spark)"));
    QCOMPARE(spark.targetValue(), 30);
    QCOMPARE(spark.type(), AchievementType::TotalFocusMinutes);
    QVERIFY(spark.icon().startsWith(VORLO_SETTING(BADGE_HOST)));
    const Achievement &early = byId(s, "early_bird");
    QVERIFY(early.isUnlocked());
    QCOMPARE(early.unlockedAt(), QDateTime(QDate(2025, 3, 1), QTime(7, 30)));
    // The saved type was 0. The badge's own type wins here too, or it would count by the wrong
    // rule from then on.
    QCOMPARE(early.type(), AchievementType::EarlyBird);
    QVERIFY(!byId(s, "night_owl").isUnlocked()); // missing from the saved list: locked at 0
    QCOMPARE(byId(s, "night_owl").currentValue(), 0);
    QCOMPARE(s.currentXp(), 40);
}

void TestGamification::unreadableDeviceRecordGivesFreshState_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not json") << QStringLiteral("{oops");
    QTest::newRow("a list") << QStringLiteral("[1,2]");
    // Numbers are not converted from text: a value of the wrong type makes the whole record
    // unreadable.
    QTest::newRow("xp as text") << QStringLiteral(R"({"currentXp":"12","level":2})");
    QTest::newRow("xp as float") << QStringLiteral(R"({"currentXp":12.5})");
    // 8 is refused, while the JSON round trip below writes LunchTime as 7.
    QTest::newRow("type 8") << QStringLiteral(
        R"({"achievements":[{"id":"first_step","title":"a","description":"b","icon":"c","type":8}]})");
    // The level of 3 is readable by itself, yet the state must come back at level 1: a device
    // record is taken whole or not at all.
    QTest::newRow("element not an object") << QStringLiteral(R"({"level":3,"achievements":[1]})");
    QTest::newRow("id missing") << QStringLiteral(
        R"({"level":3,"achievements":[{"title":"a","description":"b","icon":"c"}]})");
    QTest::newRow("bad unlock date") << QStringLiteral(
        R"({"achievements":[{"id":"x","title":"a","description":"b","icon":"c","unlockedAt":"yesterday"}]})");
}

void TestGamification::unreadableDeviceRecordGivesFreshState()
{
    QFETCH(QString, text);
    Fixture f;
    // Written straight into the preferences under the service's own key, because
    // saveGamificationState() takes only parsed JSON and could not store "{oops".
    f.prefs->setString(f.storage->userKey("gamification"), text);
    platform::DebugLogCapture log;
    const GamificationState s = f.service()->state();
    QCOMPARE(s.level(), 1);
    QCOMPARE(s.currentXp(), 0);
    QCOMPARE(s.achievements().size(), 18);
    // The trouble is reported in the log and not thrown, so the user gets a fresh state and a
    // maintainer can still see why.
    QVERIFY(!log.lines().isEmpty());
}

void TestGamification::loadSource_data()
{
    QTest::addColumn<int>("accountXp");
    QTest::addColumn<int>("accountLevel");
    QTest::addColumn<bool>("fromAccount");
    // An account at 0 XP and level 1 counts as having nothing yet, so it must not wipe out
    // progress on the device. Either value above that makes the account the source.
    QTest::newRow("xp 0, level 1: device") << 0 << 1 << false;
    QTest::newRow("xp 1: account") << 1 << 1 << true;
    QTest::newRow("level 2 with xp 0: account") << 0 << 2 << true;
}

void TestGamification::loadSource()
{
    QFETCH(int, accountXp);
    QFETCH(int, accountLevel);
    QFETCH(bool, fromAccount);
    Fixture f;
    // The two sources hold different numbers throughout (500 against 0 or 1, and 7 against 99), so
    // each check tells which one was read.
    f.store(Json{{"currentXp", 500},
                 {"level", 1},
                 {"totalXpEarned", 1500},
                 {"achievements", {achievementJson("focus_spark", 7)}}});
    f.auth->current = account(accountXp, accountLevel, {achievementJson("focus_spark", 99)});
    const GamificationState s = f.service()->state();
    QCOMPARE(s.achievements().size(), 18);
    if (fromAccount) {
        QCOMPARE(s.currentXp(), accountXp);
        QCOMPARE(s.level(), accountLevel);
        // The account made here carries no lifetime total, so the total is set from its current
        // XP. The 1500 of the device is replaced, even by 0 in the row with level 2.
        QCOMPARE(s.totalXpEarned(), accountXp);
        QCOMPARE(byId(s, "focus_spark").currentValue(), 99);
        QVERIFY(*f.stored() == s.toJson()); // the device copy is overwritten
    } else {
        QCOMPARE(s.currentXp(), 500);
        QCOMPARE(s.totalXpEarned(), 1500);
        QCOMPARE(byId(s, "focus_spark").currentValue(), 7);
        QCOMPARE((*f.stored())["currentXp"].get<int>(), 500);
    }
    // Lets a sync that was queued during loading show itself before the list is checked.
    QCoreApplication::processEvents();
    QVERIFY(f.auth->calls.isEmpty()); // loading never sends
}

// Account entries are judged one by one, unlike a device record: a bad entry is left out and the
// rest still counts.
void TestGamification::unreadableAccountEntriesAreSkipped()
{
    Fixture f;
    Json badType = achievementJson("night_owl", 1, true);
    badType["type"] = 12;
    // A plain string where an object belongs, an object with an unknown type, and one good entry.
    f.auth->current = account(300, 1, {Json("first_step"), badType, achievementJson("task_doer_1", 3)});
    const GamificationState s = f.service()->state();
    QCOMPARE(s.currentXp(), 300);
    QCOMPARE(byId(s, "task_doer_1").currentValue(), 3);
    // A skipped entry falls back to the catalogue's locked badge, although it said it was
    // unlocked.
    QVERIFY(!byId(s, "night_owl").isUnlocked());
    QVERIFY(!byId(s, "first_step").isUnlocked());
}

void TestGamification::syncSendsTheMappedState()
{
    Fixture f;
    f.auth->current = account(0, 1); // signed in (anonymous counts too), nothing on the account yet
    auto service = f.service();
    // 30 minutes plus 10 make 40 XP, and both first_step and focus_spark unlock, so there are XP
    // and unlocks to save.
    service->onTaskCompleted(finishedTask(30min));
    // The XP and the unlocks are saved one after the other, and both writes end before either
    // mirror goes: one mirror carries the state after the mapping, and no second one repeats it.
    QVERIFY(QTest::qWaitFor([&] { return !f.auth->calls.isEmpty(); }));
    f.prefs->waitForWrites();
    // Extra rounds after the writes have ended give a repeated sync the chance to show itself, so
    // the count of 1 means something.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(f.auth->calls.size(), 1);
    for (const SyncCall &call : f.auth->calls) {
        QCOMPARE(call.xp, 40);
        QCOMPARE(call.level, 1);
        QCOMPARE(call.achievements.size(), 18);
        QVERIFY(call.achievements[0]["id"] == "first_step");
        QVERIFY(call.achievements[0]["isUnlocked"] == true);
        QVERIFY(call.achievements[7]["currentValue"] == 30);
        // Compared as JSON with the holder's own state, which covers the unlock date and texts as
        // well.
        QVERIFY(call.achievements[0] == service->state().achievements()[0].toJson());
    }
    // The account now carries the values: a new holder loads them from there.
    QCOMPARE(f.auth->current->xp(), 40);
    const GamificationState reloaded = f.service()->state();
    // This holder was built from the account's JSON, so equality means nothing was lost on the way
    // there and back, unlock times included.
    QCOMPARE(reloaded.achievements(), service->state().achievements());
    QCOMPARE(reloaded.totalXpEarned(), 40);

    // A completion that unlocks nothing mirrors once (for its XP).
    f.auth->calls.clear();
    service->onTaskCompleted(finishedTask(1min));
    QVERIFY(QTest::qWaitFor([&] { return f.auth->calls.size() == 1; }));
    // 40 plus 1 minute plus 10 is 51, and task_doer_1, at index 1, now stands at 2.
    QCOMPARE(f.auth->calls[0].xp, 51);
    QVERIFY(f.auth->calls[0].achievements[1]["currentValue"] == 2);
}

void TestGamification::failedSyncKeepsProgress()
{
    Fixture f;
    // first_step is unlocked beforehand, so the 12-minute task brings progress without any unlock.
    f.store(Json{{"currentXp", 0},
                 {"level", 1},
                 {"totalXpEarned", 0},
                 {"achievements", {achievementJson("first_step", 1, true)}}});
    f.auth->current = account(0, 1);
    // Two failures are queued, so a second sync in this test would be refused as well.
    f.auth->failures = {"AuthException: [server_error] down", "AuthException: [server_error] down"};
    platform::DebugLogCapture log;
    auto service = f.service();
    QVERIFY(service->onTaskCompleted(finishedTask(12min)).isEmpty());
    QVERIFY(
        QTest::qWaitFor([&] { return log.contains("Gamification Sync Failed: AuthException: [server_error] down"); }));
    QCOMPARE(service->state().currentXp(), 22);
    // Nothing unlocked and the mirror failed: the progress is on the device all the same.
    service.reset();
    // The refused sync left the account at 0 XP and level 1, so a new holder reads the device
    // copy, where the 12 + 10 XP must be.
    const GamificationState s = f.service()->state();
    QCOMPARE(s.currentXp(), 22);
    QCOMPARE(byId(s, "focus_spark").currentValue(), 12);
    QCOMPARE(byId(s, "task_doer_1").currentValue(), 1);
}

// A refused mirror is not on the account: the next save sends the same state again.
void TestGamification::refusedMirrorGoesAgain()
{
    Fixture f;
    f.auth->current = account(0, 1);
    f.auth->failures = {"AuthException: [server_error] down"};
    auto service = f.service();
    service->onTaskCompleted(finishedTask(30min));
    QVERIFY(QTest::qWaitFor([&] { return f.auth->calls.size() == 1; }));
    // The first write and the refusal that follows must be dealt with before the next save, so
    // that the second sync is a new attempt.
    f.prefs->waitForWrites();
    QCoreApplication::processEvents();
    // Adds nothing, but saves. An equal state would normally need no sync; it has to go out here
    // because the earlier one did not arrive.
    service->addXp(0);
    QVERIFY(QTest::qWaitFor([&] { return f.auth->calls.size() == 2; }));
    QCOMPARE(f.auth->calls[1].xp, f.auth->calls[0].xp);
    QCOMPARE(f.auth->calls[1].achievements, f.auth->calls[0].achievements);
    // The queue of failures is empty by now, so the second attempt succeeds and the account takes
    // over the 40 XP.
    QCOMPARE(f.auth->current->xp(), 40);
}

void TestGamification::noSyncWithoutAccount()
{
    Fixture f;
    auto service = f.service();
    service->onTaskCompleted(finishedTask(5min));
    // A sync would follow the write, so the write has to end and the event loop run before an
    // empty list proves anything.
    f.prefs->waitForWrites();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(f.auth->calls.isEmpty());
    // 5 minutes plus 10: without an account the progress is still kept on the device.
    QCOMPARE((*f.stored())["currentXp"].get<int>(), 15);
}

void TestGamification::providerReloadsOnEveryAnnouncement()
{
    Fixture f;
    // The container's providers are given the fixture's own store and account, so both this test
    // and the holders it makes work on the same data.
    platform::ProviderContainer c({storageServiceProvider.overrideWithValue(f.storage),
                                   authServiceProvider.overrideWithValue(std::shared_ptr<AuthService>(f.auth))});
    const auto first = c.notifier(gamificationServiceProvider);
    QCOMPARE(first->state().currentXp(), 0);
    f.auth->announce(account(0, 1));
    QCOMPARE(c.read(authStateProvider).hasValue(), true);
    // A completion mirrors; the account announces the new values and a new holder takes them.
    c.notifier(gamificationServiceProvider)->onTaskCompleted(finishedTask(20min));
    QVERIFY(QTest::qWaitFor([&] { return !f.auth->calls.isEmpty(); }));
    const auto after = c.notifier(gamificationServiceProvider);
    // 20 minutes plus 10. The total is 30 as well, whether it was kept or set from the account's
    // XP.
    QCOMPARE(after->state().currentXp(), 30);
    QCOMPARE(after->state().totalXpEarned(), 30);
    QVERIFY(byId(after->state(), "first_step").isUnlocked());
    // Sign-out: a new holder reads the device copy of the user the store now holds.
    f.auth->announce(std::nullopt);
    const auto signedOut = c.notifier(gamificationServiceProvider);
    // The values are the same before and after, so only the identity of the object shows that the
    // sign-out made a new holder.
    QVERIFY(signedOut != after);
    QCOMPARE(signedOut->state().currentXp(), 30);
}

// The real account client and adapter against the account stand-in: the mirror reaches the
// server, the account is announced again and the new holder loads it; a refused mirror only
// writes its line and keeps the progress on the device.
void TestGamification::syncThroughTheAccountStandIn()
{
    Fixture f;
    // This variable hides the account() helper above for the rest of the function.
    testing::AuthFixture account;
    account.accounts.addAccount("ada@example.com", "secret-pass", true);
    auto adapter = std::make_shared<SelfHostedAuthAdapter>(account.client);
    QVERIFY(!testing::errorOf(adapter->signInWithEmail("ada@example.com", "secret-pass")));
    QVERIFY(adapter->isSignedIn());
    platform::ProviderContainer c({storageServiceProvider.overrideWithValue(f.storage),
                                   authServiceProvider.overrideWithValue(std::shared_ptr<AuthService>(adapter))});
    QCOMPARE(c.notifier(gamificationServiceProvider)->state().currentXp(), 0);

    c.notifier(gamificationServiceProvider)->onTaskCompleted(finishedTask(30min));
    // Points at the server's own record, so the checks further down read what the server holds at
    // that moment.
    const testing::StandInAccount *stored = account.accounts.account("ada@example.com");
    // Both sides are waited for: the server has its values before the client has handled the
    // answer, and the holder loaded below depends on the client's copy.
    QVERIFY(QTest::qWaitFor([&] { return stored->xp == 40 && adapter->currentUser()->xp() == 40; }));
    QCOMPARE(stored->level, 1);
    QCOMPARE(stored->achievements.size(), 18u);
    QVERIFY(stored->achievements[0]["id"] == "first_step" && stored->achievements[0]["isUnlocked"] == true);
    QVERIFY(stored->achievements[7]["currentValue"] == 30);
    const auto reloaded = c.notifier(gamificationServiceProvider);
    QCOMPARE(reloaded->state().currentXp(), 40);
    QCOMPARE(reloaded->state().totalXpEarned(), 40); // loaded from the account
    QVERIFY(byId(reloaded->state(), "focus_spark").isUnlocked());

    const int requestsBefore = int(account.server.requestsTo("/api/auth/gamification/sync").size());
    QCOMPARE(requestsBefore, 1); // one completion, one mirror
    // Prepares a refusal for the next sync; nothing is sent at this point.
    account.accounts.enqueue("/gamification/sync",
                             testing::AccountReply::withStatus(500, R"({"error":"sync is down"})"));
    platform::DebugLogCapture log;
    // At 5 more minutes nothing unlocks: first_step and focus_spark are done, and task_doer_1 has
    // reached only 2 of 5.
    QVERIFY(reloaded->onTaskCompleted(finishedTask(5min)).isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return log.contains("Gamification Sync Failed: "); }));
    // The server's own error text must get through to the log, not just the fact that the sync
    // failed.
    QVERIFY2(log.contains("sync is down"), qPrintable(log.lines().join('\n')));
    QCOMPARE(int(account.server.requestsTo("/api/auth/gamification/sync").size()), requestsBefore + 1);
    QCOMPARE(stored->xp, 40); // the server kept its copy
    QCOMPARE(adapter->currentUser()->xp(), 40);
    // The holder and the device have the new progress all the same.
    QCOMPARE(reloaded->state().currentXp(), 55);
    QCOMPARE((*f.stored())["currentXp"].get<int>(), 55);
    QVERIFY((*f.stored())["achievements"][1]["currentValue"] == 2);
}

void TestGamification::achievementJsonRoundTrip()
{
    // The target is 3 and the current value 2, so a mix-up of the two would show in the text
    // below. The 345 ms check that the date keeps its milliseconds.
    const Achievement a(QStringLiteral("x"), QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("🔥"),
                        AchievementType::LunchTime, 3, 2, true, QDateTime(QDate(2025, 1, 5), QTime(12, 1, 2, 345)));
    const Json j = a.toJson();
    // The text is compared letter by letter, which fixes the order of the keys, the date format
    // and the number of the type. Renumbering the enum would change the meaning of saved records.
    QCOMPARE(QString::fromStdString(j.dump()),
             QStringLiteral(R"({"id":"x","title":"T","description":"D","icon":"🔥","isUnlocked":true,)"
                            R"("unlockedAt":"2025-01-05T12:01:02.345","type":7,"targetValue":3,"currentValue":2})"));
    QCOMPARE(Achievement::fromJson(j), a);
    // Only id, title, description and icon are required; the rest falls back to locked, without a
    // date and with a target of 0.
    const Achievement bare = Achievement::fromJson(
        Json{{"id", "y"}, {"title", "t"}, {"description", "d"}, {"icon", "i"}});
    QCOMPARE(bare.type(), AchievementType::TotalFocusMinutes);
    QCOMPARE(bare.targetValue(), 0);
    QVERIFY(!bare.isUnlocked());
    QVERIFY(!bare.unlockedAt());
    // An empty object is a valid record and not an error. The level starts at 1, not 0, which
    // would make the price of the next level zero.
    const GamificationState s = GamificationState::fromJson(Json::object());
    QCOMPARE(s.level(), 1);
    QCOMPARE(QString::fromStdString(s.toJson().dump()),
             QStringLiteral(R"({"currentXp":0,"level":1,"totalXpEarned":0,"achievements":[]})"));
    // 10 XP of the 2000 that level 2 asks for is 0.005: a share from 0 to 1, not a percentage.
    QCOMPARE(GamificationState(10, 2, 3, {}).progressToNextLevel(), 0.005);
}

QTEST_GUILESS_MAIN(TestGamification)
#include "test_gamification.moc"
