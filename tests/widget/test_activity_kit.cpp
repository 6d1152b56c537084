// Our ActivityKit: request, update, end and list across store connections, dismissal
// policies and staleness, changes built on the content stored at that moment, an unreadable
// stored list, the change marker, and WidgetKit's reload requests and timeline policies.

#include "platform/base/activity_kit.h"
#include "platform/base/clock.h"
#include "platform/base/preferences_store.h"
#include "platform/base/widget_kit.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo::platform;

namespace {

// Every instant in these tests is an offset from this fixed point, which is also where each test's
// FakeClock starts, so no result depends on when the test runs.
const QDateTime kT0 = QDateTime::fromMSecsSinceEpoch(1734516000000);

// The smallest payload the typed Activity wrapper can carry: a type name, attributes fixed at the
// request, and a content state that changes. Both halves convert to and from Json, since the store
// itself deals in untyped records.
struct Counter {
    static constexpr const char kActivityType[] = "Counter";
    struct ContentState {
        qint64 n = 0;
        Json toJson() const { return Json{{"n", n}}; }
        // Throws instead of falling back to a default. unreadableRecordsAreSkipped depends on
        // this: a stored "n" holding text has to fail here for the typed list to leave that record
        // out.
        static ContentState fromJson(const Json &j)
        {
            // The tests run left to right, so at("n") is reached only once the key is known to
            // exist. The integer test refuses 1.5 as well as "text".
            if (!j.is_object() || !j.contains("n") || !j.at("n").is_number_integer())
                throw std::runtime_error("unreadable");
            return {j.at("n").get<qint64>()};
        }
    };
    QString name;
    Json toJson() const { return Json{{"name", name.toStdString()}}; }
    static Counter fromJson(const Json &j) { return {QString::fromStdString(j.at("name").get<std::string>())}; }
};

// The generation holds the number of the fetch that made the entry, so a test can tell a refetched
// entry from an older one with the same date.
struct Entry {
    QDateTime date;
    int generation = 0;
};

// Calls its completions before returning, so a test can look at the host or the counter straight
// after a tick or reload.
class CountingProvider : public TimelineProvider<Entry> {
public:
    Entry placeholder() const override { return {}; }
    void getSnapshot(std::function<void(Entry)> completion) const override { completion({}); }
    // Entries are stamped with Clock::now(), not with the instant given to the host's tick. A test
    // that needs later dates must therefore move the clock as well: with the clock at kT0 + 1000
    // s, policy 1 yields entries at 1000 s and 1060 s.
    void getTimeline(std::function<void(Timeline<Entry>)> completion) const override
    {
        // Counted before the entries are built, so the first timeline carries generation 1.
        ++fetches;
        const QDateTime now = Clock::now();
        if (policy == 0)
            completion({{{now, fetches}}, TimelineReloadPolicy::after(now.addSecs(900))});
        else if (policy == 1)
            completion({{{now, fetches}, {now.addSecs(60), fetches}}, TimelineReloadPolicy::atEnd()});
        else
            completion({{{now, fetches}}, TimelineReloadPolicy::never()});
    }
    // 0 reloads 900 s after the fetch, 1 gives two entries 60 s apart and reloads at the end, and
    // other values never reload. A change takes effect at the next fetch, as a timeline already
    // handed over keeps its policy.
    int policy = 0;
    // Mutable because getTimeline() is const in the provider interface yet has to count its calls.
    mutable int fetches = 0;
};

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every case
// starts with an empty group folder and the clock at kT0. The tests open their stores as locals,
// which are gone before cleanup() removes the folder.
class ActivityKitTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requestUpdateEndAcrossConnections();
    void dismissalPolicies_data();
    void dismissalPolicies();
    void staleAfterItsDate();
    void modifyBuildsOnStoredContent();
    void unreadableRecordsAreSkipped();
    void unreadableListIsKeptAside_data();
    void unreadableListIsKeptAside();
    void changesAreSignalled();
    void reloadRequestsReachTheWatcher();
    void timelinePolicies();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<FakeClock> clock_;
};

void ActivityKitTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // Set before a test opens its group, so that the stores land in this test's own directory. The
    // next init() overwrites the value.
    qputenv("VORLO_GROUP_DIR", dir_->path().toUtf8());
    clock_ = std::make_unique<FakeClock>(kT0);
}

void ActivityKitTest::cleanup()
{
    clock_.reset();
    dir_.reset();
}

// What one connection writes is read through the other, in both directions, so a value that lived
// only in the writer's memory would fail here.
void ActivityKitTest::requestUpdateEndAcrossConnections()
{
    auto a = ActivityStore::openGroup(QStringLiteral("g"));
    auto b = ActivityStore::openGroup(QStringLiteral("g")); // another process's view of the same folder
    auto first = Activity<Counter>::request(*a, {QStringLiteral("one")}, {{1}, std::nullopt, 0});
    auto second = Activity<Counter>::request(*a, {QStringLiteral("two")}, {{10}, std::nullopt, 0});

    auto seen = Activity<Counter>::activities(*b);
    QCOMPARE(seen.size(), std::size_t(2));
    QCOMPARE(seen[0].attributes().name, QStringLiteral("one")); // in request order
    QCOMPARE(seen[1].content().state.n, qint64(10));
    QCOMPARE(seen[0].activityState(Clock::now()), ActivityState::Active);

    // The handle was read through b and is updated through b, then a lists afresh. The update
    // replaces the whole content: state, stale date and relevance score.
    QVERIFY(seen[1].update(*b, {{11}, kT0.addSecs(60), 50}));
    const auto afterUpdate = Activity<Counter>::activities(*a);
    QCOMPARE(afterUpdate[1].content().state.n, qint64(11));
    QCOMPARE(afterUpdate[1].content().staleDate, std::optional(kT0.addSecs(60)));
    QCOMPARE(afterUpdate[1].content().relevanceScore, 50.0);

    // Immediate dismissal also takes the activity off the other connection's list, which leaves
    // only the second one.
    QVERIFY(first.end(*a, ActivityContent<Counter::ContentState>{{2}, std::nullopt, 0}, DismissalPolicy::immediate()));
    QCOMPARE(Activity<Counter>::activities(*b).size(), std::size_t(1));
    // Once ended, an activity takes no more changes.
    QVERIFY(!first.update(*a, {{3}, std::nullopt, 0}));
    QVERIFY(!first.end(*a, std::nullopt, DismissalPolicy::immediate()));
    // Other types are not listed.
    QCOMPARE(a->running(QStringLiteral("Other")).size(), std::size_t(0));
}

void ActivityKitTest::dismissalPolicies_data()
{
    QTest::addColumn<int>("policy"); // 0 default, 1 immediate, 2 after 10 min, 3 after 9 h
    // The first second at which the ended activity is no longer shown, counted from kT0. For 600
    // it is still visible at 599 and gone at 600.
    QTest::addColumn<int>("visibleUntilSecs");
    QTest::newRow("default: four hours") << 0 << 4 * 3600;
    QTest::newRow("immediate") << 1 << 0;
    QTest::newRow("after ten minutes") << 2 << 600;
    QTest::newRow("after nine hours: four at most") << 3 << 4 * 3600;
}

// The clock stays at kT0, so that is the moment of ending, and visibility is probed by passing
// later instants.
void ActivityKitTest::dismissalPolicies()
{
    QFETCH(int, policy);
    QFETCH(int, visibleUntilSecs);
    auto store = ActivityStore::openGroup(QStringLiteral("g"));
    auto act = Activity<Counter>::request(*store, {QStringLiteral("x")}, {{1}, std::nullopt, 0});
    // Nine hours is 32400 s, beyond the limit of 14400 s, so the last row expects the same end as
    // the default policy.
    const DismissalPolicy p = policy == 0 ? DismissalPolicy::defaultPolicy()
        : policy == 1                     ? DismissalPolicy::immediate()
        : policy == 2                     ? DismissalPolicy::after(kT0.addSecs(600))
                                          : DismissalPolicy::after(kT0.addSecs(qint64(9) * 3600));
    QVERIFY(act.end(*store, ActivityContent<Counter::ContentState>{{7}, std::nullopt, 0}, p));
    // An ended activity leaves the running list at once, even while it can still be seen.
    QCOMPARE(Activity<Counter>::activities(*store).size(), std::size_t(0));
    // An immediate dismissal has no visible second to probe, since kT0 - 1 lies before the end.
    // Only the final check applies to it.
    if (visibleUntilSecs > 0) {
        const auto shown = Activity<Counter>::visibleActivities(*store, kT0.addSecs(visibleUntilSecs - 1));
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].content().state.n, qint64(7)); // the final content
        QCOMPARE(shown[0].activityState(kT0.addSecs(visibleUntilSecs - 1)), ActivityState::Ended);
    }
    QCOMPARE(Activity<Counter>::visibleActivities(*store, kT0.addSecs(visibleUntilSecs)).size(), std::size_t(0));
}

void ActivityKitTest::staleAfterItsDate()
{
    auto store = ActivityStore::openGroup(QStringLiteral("g"));
    // The returned handle is dropped on purpose: the activity lives in the store and is read back
    // from there.
    Activity<Counter>::request(*store, {QStringLiteral("x")}, {{1}, kT0.addSecs(30), 0});
    auto list = Activity<Counter>::activities(*store);
    QCOMPARE(list[0].activityState(kT0.addSecs(29)), ActivityState::Active);
    // The stale date itself already counts as stale, so the change falls between second 29 and
    // second 30.
    QCOMPARE(list[0].activityState(kT0.addSecs(30)), ActivityState::Stale);
    clock_->set(kT0.addSecs(31));
    QCOMPARE(Activity<Counter>::activities(*store).size(), std::size_t(1)); // stale still runs
}

void ActivityKitTest::modifyBuildsOnStoredContent()
{
    auto a = ActivityStore::openGroup(QStringLiteral("g"));
    auto b = ActivityStore::openGroup(QStringLiteral("g"));
    auto mine = Activity<Counter>::request(*a, {QStringLiteral("x")}, {{0}, std::nullopt, 0});
    // Another connection moves the content on after this handle was read.
    auto theirs = Activity<Counter>::activities(*b)[0];
    QVERIFY(theirs.update(*b, [](const Counter::ContentState &s) {
        return ActivityContent<Counter::ContentState>{{s.n + 1}, std::nullopt, 0};
    }));
    // This handle still holds 0 while the store holds 1. The function must be given the stored
    // state, so the count goes 0, 1, 2; building on the handle's own copy would end at 1 and lose
    // the other connection's change.
    QVERIFY(mine.update(*a, [](const Counter::ContentState &s) {
        return ActivityContent<Counter::ContentState>{{s.n + 1}, std::nullopt, 0};
    }));
    // The update also refreshes the handle it was called on.
    QCOMPARE(mine.content().state.n, qint64(2));
    QCOMPARE(Activity<Counter>::activities(*b)[0].content().state.n, qint64(2));
}

void ActivityKitTest::unreadableRecordsAreSkipped()
{
    auto store = ActivityStore::openGroup(QStringLiteral("g"));
    // Goes through the untyped store, which lets text in where Counter could only write a number.
    // The bad record comes first, so the reader has to step over it to reach the good one.
    const QString bad = store->request(QString::fromLatin1(Counter::kActivityType), Json{{"name", "bad"}},
                                       Json{{"n", "text"}}, std::nullopt, 0);
    Activity<Counter>::request(*store, {QStringLiteral("good")}, {{1}, std::nullopt, 0});
    QCOMPARE(store->running(QString::fromLatin1(Counter::kActivityType)).size(), std::size_t(2));
    const auto typed = Activity<Counter>::activities(*store);
    QCOMPARE(typed.size(), std::size_t(1));
    QCOMPARE(typed[0].attributes().name, QStringLiteral("good"));
    // Skipping is not deleting: the record can still be found by its id.
    QVERIFY(store->find(bad).has_value());
}

void ActivityKitTest::unreadableListIsKeptAside_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not JSON") << QStringLiteral("{not json");
    // Deep enough to overflow the stack of a reader without a depth limit.
    QTest::newRow("nested 100k deep") << QString(100000, u'[') + QString(100000, u']');
    // The outer list and record are well formed here, and the depth sits inside the record's
    // content.
    QTest::newRow("a deep record") << QStringLiteral("[{\"id\":\"a\",\"type\":\"Counter\",\"content\":")
            + QStringLiteral("{\"k\":").repeated(60000) + QStringLiteral("1") + QString(60000, u'}')
            + QStringLiteral("}]");
}

void ActivityKitTest::unreadableListIsKeptAside()
{
    QFETCH(QString, text);
    auto store = ActivityStore::openGroup(QStringLiteral("g"));
    {
        // A second connection to the store's own file plants the text under the key the store
        // reads. The wait makes sure the write has landed before the store looks.
        auto raw = PreferencesStore::open(store->folder() + QStringLiteral("/activities.sqlite"));
        raw->setString(QStringLiteral("activities"), text);
        raw->waitForWrites();
    }
    QCOMPARE(store->running(QString::fromLatin1(Counter::kActivityType)).size(), std::size_t(0));
    // A new request starts a fresh list instead of failing on the old text, which must survive
    // unchanged under its own key.
    Activity<Counter>::request(*store, {QStringLiteral("x")}, {{1}, std::nullopt, 0});
    QCOMPARE(Activity<Counter>::activities(*store).size(), std::size_t(1));
    auto raw = PreferencesStore::open(store->folder() + QStringLiteral("/activities.sqlite"));
    QCOMPARE(raw->getString(QStringLiteral("activities_unreadable")), std::optional(text));
}

void ActivityKitTest::changesAreSignalled()
{
    auto store = ActivityStore::openGroup(QStringLiteral("g"));
    // Created before the first request, so the marker's present state is its baseline and the
    // first poll finds nothing new.
    ChangeWatcher watcher(store->changeMarkerPath());
    QSignalSpy spy(&watcher, &ChangeWatcher::changed);
    QVERIFY(!watcher.poll());
    auto act = Activity<Counter>::request(*store, {QStringLiteral("x")}, {{1}, std::nullopt, 0});
    QVERIFY(watcher.poll());
    QVERIFY(!watcher.poll()); // each change is seen once
    act.update(*store, {{2}, std::nullopt, 0});
    // The file watcher reports the replaced marker by itself.
    QTRY_COMPARE(spy.count(), 2);
}

void ActivityKitTest::reloadRequestsReachTheWatcher()
{
    TimelineReloadWatcher home(QStringLiteral("g"), QStringLiteral("VorloHomeWidget"));
    QSignalSpy spy(&home, &TimelineReloadWatcher::reloadRequested);
    WidgetCenter center(QStringLiteral("g"));
    center.reloadTimelines(QStringLiteral("SomeOtherWidget"));
    QVERIFY(!home.poll());
    center.reloadTimelines(QStringLiteral("VorloHomeWidget"));
    QVERIFY(home.poll());
    center.reloadAllTimelines();
    QVERIFY(home.poll());
    center.reloadTimelines(QStringLiteral("VorloHomeWidget"));
    // The request for the other kind is not counted. Two signals come from the polls and the third
    // from the file watcher.
    QTRY_COMPARE(spy.count(), 3);
}

void ActivityKitTest::timelinePolicies()
{
    auto provider = std::make_shared<CountingProvider>();
    TimelineHost<Entry> host(QStringLiteral("k"), provider);
    QVERIFY(!host.entryAt(kT0));
    QVERIFY(host.tick(kT0)); // the first tick fetches
    QCOMPARE(provider->fetches, 1);
    QVERIFY(!host.tick(kT0.addSecs(899)));
    QVERIFY(host.tick(kT0.addSecs(900))); // after the policy's instant
    // The clock is still at kT0, so both fetches produced an entry with the same date; only the
    // generation shows that the second one is in place.
    QCOMPARE(host.entryAt(kT0.addSecs(900))->generation, 2);

    provider->policy = 1; // two entries, reload at the end
    clock_->set(kT0.addSecs(1000));
    host.reload();
    // The entry shown is the latest one whose date has been reached: at 1030 s that is still the
    // one from 1000 s, and at 1060 s the second takes over.
    QCOMPARE(host.entryAt(kT0.addSecs(1030))->date, kT0.addSecs(1000));
    QCOMPARE(host.entryAt(kT0.addSecs(1060))->date, kT0.addSecs(1060));
    // With the reload at the end, the next fetch is due at the last entry's date, 1060 s, and not
    // a second earlier.
    QVERIFY(!host.tick(kT0.addSecs(1059)));
    QVERIFY(host.tick(kT0.addSecs(1060)));

    provider->policy = 2; // never
    host.reload();
    QVERIFY(!host.tick(kT0.addSecs(100000)));
}

// No GUI is needed, but the application object is, because the waiting checks run its event loop.
QTEST_GUILESS_MAIN(ActivityKitTest)
#include "test_activity_kit.moc"
