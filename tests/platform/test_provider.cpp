// The state container: overrides, invalidation with dependents, notifier-held state,
// listeners, widget refresh through ProviderWatcher, and the future and stream kinds.

#include "platform/kit/provider.h"

#include <QLabel>
#include <QPromise>
#include <QtTest>

#include <memory>

using namespace vorlo::platform;

namespace {

// Counts builds and disposals of the providers below; reset by every test.
struct Counters {
    int serviceBuilds = 0;
    int serviceDisposals = 0;
    int clientBuilds = 0;
    int clientDisposals = 0;
};
// The builders below sit at namespace scope and are shared by every container, so these counts add
// up over all containers that one test creates.
Counters counters;

// value carries the build number passed in by serviceProvider, so a test can tell the second
// instance (2) from the first (1).
struct Service {
    explicit Service(int v) : value(v) {}
    int value;
};

// Shares ownership of its service, so a client that a test still holds keeps the old service alive
// after the container has dropped it.
struct Client {
    std::shared_ptr<Service> service;
};

const Provider<int> baseProvider("base", [](Ref &) { return 1; });
const Provider<int> doubledProvider("doubled", [](Ref &ref) { return ref.watch(baseProvider) * 2; });
// read() takes the value once and leaves no link to baseProvider: 1 + 100 gives 101, and a later
// change of the base does not reach this provider.
const Provider<int> readOnlyProvider("readOnly", [](Ref &ref) { return ref.read(baseProvider) + 100; });
const Provider<int> offsetProvider("offset", [](Ref &) { return 111; });

// The count goes up before the instance is made, so the first service gets value 1. onDispose is
// registered anew on each build and therefore counts once per instance.
const Provider<std::shared_ptr<Service>> serviceProvider("service", [](Ref &ref) {
    ++counters.serviceBuilds;
    ref.onDispose([] { ++counters.serviceDisposals; });
    return std::make_shared<Service>(counters.serviceBuilds);
});

// The watch inside the initializer is what ties a client to its service: when the service is
// invalidated, the client goes with it.
const Provider<std::shared_ptr<Client>> clientProvider("client", [](Ref &ref) {
    ++counters.clientBuilds;
    ref.onDispose([] { ++counters.clientDisposals; });
    return std::make_shared<Client>(Client{ref.watch(serviceProvider)});
});

// increment() goes through setState(), which is how the container hears of a change. The second
// constructor lets an override start elsewhere, as with 10 in notifierChangeRebuildsWatcher().
class CounterNotifier : public StateNotifier<int> {
public:
    CounterNotifier() : StateNotifier<int>(0) {}
    explicit CounterNotifier(int start) : StateNotifier<int>(start) {}
    void increment() { setState(state() + 1); }
};

const StateNotifierProvider<CounterNotifier> counterProvider("counter",
                                                             [](Ref &) { return std::make_shared<CounterNotifier>(); });

// Watching a notifier provider yields its state, here the int, and not the notifier. The label
// uses the same client counters as clientProvider, so a test that builds both would see the two
// sums mixed.
const Provider<QString> counterLabelProvider("counterLabel", [](Ref &ref) {
    ++counters.clientBuilds;
    ref.onDispose([] { ++counters.clientDisposals; });
    return QStringLiteral("count %1").arg(ref.watch(counterProvider));
});

const StateProvider<QString> nameProvider("name", [](Ref &) { return QStringLiteral("initial"); });
const Provider<QString> greetingProvider("greeting",
                                         [](Ref &ref) { return QStringLiteral("hello ") + ref.watch(nameProvider); });

// The future is already finished with 42 when it is returned, so a read has the value without a
// turn of the event loop. Tests that need a pending or failing future override this builder.
const FutureProvider<int> answerProvider("answer", [](Ref &) {
    QPromise<int> p;
    p.start();
    p.addResult(42);
    p.finish();
    return p.future();
});

const StreamProvider<int> ticksProvider("ticks", [](Ref &) { return Stream<int>(); });

// loopB's builder names loopA before its definition, and for a const object extern is what makes
// this a declaration only. The builders run at read time, when both objects exist.
extern const Provider<int> loopA;
const Provider<int> loopB("loopB", [](Ref &ref) { return ref.watch(loopA) + 1; });
const Provider<int> loopA("loopA", [](Ref &ref) { return ref.watch(loopB) + 1; });

// A screen that shows the counter; its view is refreshed from the providers in one place.
class CounterView : public QLabel {
public:
    // The callback only captures this; the first refresh() runs in the body, once watcher and
    // refreshes are both constructed. That call also makes the first subscriptions, without which
    // no later change would reach the view.
    explicit CounterView(ProviderContainer &c) : watcher(c, this, [this] { refresh(); }) { refresh(); }
    void refresh()
    {
        ++refreshes;
        // Both values are read through the watcher and not the container, because the watch calls
        // are what subscribe the view to the next change.
        setText(watcher.watch(counterLabelProvider) + QLatin1Char('/') + watcher.watch(nameProvider));
    }
    // As a member it is destroyed before the QLabel base, so it is gone while the widget part is
    // still whole.
    ProviderWatcher watcher;
    int refreshes = 0;
};

// Disposal order: each provider writes its name when disposed. top watches middle watches
// bottom.
std::vector<std::string> disposed;
const Provider<int> bottomProvider("bottom", [](Ref &ref) {
    ref.onDispose([] { disposed.push_back("bottom"); });
    return 1;
});
const Provider<int> middleProvider("middle", [](Ref &ref) {
    ref.onDispose([] { disposed.push_back("middle"); });
    return ref.watch(bottomProvider) + 1;
});
// Reading top runs the builders inward, top then middle then bottom, and the values come back as
// 1, 2 and 3.
const Provider<int> topProvider("top", [](Ref &ref) {
    ref.onDispose([] { disposed.push_back("top"); });
    return ref.watch(middleProvider) + 1;
});

// Two fields, so that a change to one can leave a selection of the other equal.
struct Person {
    QString name;
    int age = 0;
};
const StateProvider<Person> personProvider("person", [](Ref &) { return Person{QStringLiteral("ada"), 36}; });
// Not part of Counters, so init() leaves it alone and the test that uses it must zero it first.
// The same holds for familyBuilds and screenOnlyDisposals.
int nameBuilds = 0;
// select() depends on the projected name only: a new Person with the same name does not rerun this
// builder. The upper-casing is applied to the result and plays no part in the comparison.
const Provider<QString> personNameProvider("personName", [](Ref &ref) {
    ++nameBuilds;
    return ref.select(personProvider, [](const Person &p) { return p.name; }).toUpper();
});

int familyBuilds = 0;
// Every member watches nameProvider by itself, so one change of the name makes all built days
// stale, while familyBuilds rises only for those read again.
const ProviderFamily<Provider<QString>, int> dayProvider("day", [](Ref &ref, const int &day) {
    ++familyBuilds;
    return QStringLiteral("day %1 of %2").arg(day).arg(ref.watch(nameProvider));
});

int screenOnlyDisposals = 0;
// With AutoDispose the state lasts only while something listens to or depends on it. A value
// stored with set() is lost on disposal, and the next read starts from 5 again.
const StateProvider<int> screenOnlyProvider(
    "screenOnly",
    [](Ref &ref) {
        ref.onDispose([] { ++screenOnlyDisposals; });
        return 5;
    },
    Retention::AutoDispose);

// offset exists only in the derived type, so it survives only if the error is kept as the original
// exception object and not as its text or a sliced base.
struct ParseError : std::runtime_error {
    ParseError() : std::runtime_error("bad digest") {}
    int offset = 17;
};
// Must point to a live promise whenever refreshingProvider is built, since the builder
// dereferences it. Swapping the pointer between builds gives each instance a different future.
QPromise<int> *pendingAnswer = nullptr;
const FutureProvider<int> refreshingProvider("refreshing", [](Ref &) { return pendingAnswer->future(); });

} // namespace

class ProviderTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and before each data row, so no row sees the
    // counts of the one before.
    void init() { counters = {}; }

    void overrides_data();
    void overrides();
    void invalidateDisposesAndRebuildsDependents();
    void invalidateDependentKeepsDependency();
    void readDoesNotMakeADependency();
    void notifierChangeRebuildsWatcher();
    void disposedNotifierTellsNobody();
    void listenOnChangeAndInvalidate();
    void watcherRefreshesWidgetOncePerTurn();
    void watcherGoneWithPendingRefresh();
    void futureProvider_data();
    void futureProvider();
    void futureFinishedBeforeRead();
    void futureInvalidatedWhilePending();
    void futureListenerInvalidatesOnCompletion();
    void streamProvider();
    void stateProviderSet();
    void cycleIsAnError();
    void containerDisposesEverything();
    void dependentsDisposedFirst_data();
    void dependentsDisposedFirst();
    void watcherDropsSubscriptionsOfEarlierRefreshes();
    void typedListen();
    void selectRefreshesOnlyOnChange();
    void familiesKeyedByArgument();
    void autoDisposeWhenUnused();
    void autoDisposedFamilyMembersErased();
    void errorKeepsItsObject();
    void refreshKeepsPreviousValue();
};

// The expected numbers follow from doubledProvider: 1 * 2 without an override, 21 * 2 = 42 with a
// fixed value, and 111 * 2 = 222 when the base is built from offsetProvider.
void ProviderTest::overrides_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("doubled");
    QTest::newRow("none") << QStringLiteral("none") << 2;
    QTest::newRow("value") << QStringLiteral("value") << 42;
    QTest::newRow("builder") << QStringLiteral("builder") << 2 * 111;
}

void ProviderTest::overrides()
{
    QFETCH(QString, mode);
    QFETCH(int, doubled);
    std::vector<Override> overrides;
    if (mode == QLatin1String("value"))
        overrides.push_back(baseProvider.overrideWithValue(21));
    else if (mode == QLatin1String("builder"))
        // An overriding builder gets a Ref too and may watch other providers.
        overrides.push_back(baseProvider.overrideWith([](Ref &ref) { return ref.watch(offsetProvider); }));
    // Only baseProvider is overridden. doubledProvider keeps its own builder, so the result shows
    // that a watch inside a builder also resolves to the override.
    ProviderContainer c(std::move(overrides));
    QCOMPARE(c.read(doubledProvider), doubled);
    // The override stays in force after an invalidation.
    c.invalidate(baseProvider);
    QCOMPARE(c.read(doubledProvider), doubled);
}

void ProviderTest::invalidateDisposesAndRebuildsDependents()
{
    ProviderContainer c;
    // This pointer is held to the end, so the old client's address cannot be reused and the
    // comparison with the rebuilt one is meaningful.
    auto client = c.read(clientProvider);
    QCOMPARE(counters.serviceBuilds, 1);
    QCOMPARE(counters.clientBuilds, 1);
    QCOMPARE(c.read(clientProvider), client); // one instance while valid

    // Disposal happens inside invalidate(), for the service and everything that watched it, while
    // rebuilding waits for a read. That is why both disposal counts are 1 here and the build count
    // has not moved.
    c.invalidate(serviceProvider);
    QCOMPARE(counters.serviceDisposals, 1);
    QCOMPARE(counters.clientDisposals, 1);
    QVERIFY(!c.exists(serviceProvider));
    QVERIFY(!c.exists(clientProvider));
    QCOMPARE(counters.clientBuilds, 1); // not before the next read

    auto rebuilt = c.read(clientProvider);
    QVERIFY(rebuilt != client);
    // The service was the second one built, so its value is 2; a client holding on to the first
    // service would show 1.
    QCOMPARE(rebuilt->service->value, 2);
    QCOMPARE(counters.clientBuilds, 2);

    // The rebuilt dependent watches again: a second invalidation reaches it too.
    c.invalidate(serviceProvider);
    QCOMPARE(counters.clientDisposals, 2);
    QVERIFY(!c.exists(clientProvider));
}

void ProviderTest::invalidateDependentKeepsDependency()
{
    ProviderContainer c;
    // The service itself is kept, not the client, so the last comparison can prove that the
    // rebuilt client received the very same instance.
    auto service = c.read(clientProvider)->service;
    c.invalidate(clientProvider);
    QCOMPARE(counters.clientDisposals, 1);
    QCOMPARE(counters.serviceDisposals, 0);
    QCOMPARE(c.read(clientProvider)->service, service);
}

void ProviderTest::readDoesNotMakeADependency()
{
    // The override gives 5 + 100 = 105. Had readOnlyProvider used watch(), the invalidation below
    // would have removed it too.
    ProviderContainer c({baseProvider.overrideWithValue(5)});
    QCOMPARE(c.read(readOnlyProvider), 105);
    c.invalidate(baseProvider);
    QVERIFY(c.exists(readOnlyProvider));
}

void ProviderTest::notifierChangeRebuildsWatcher()
{
    ProviderContainer c;
    QCOMPARE(c.read(counterLabelProvider), QStringLiteral("count 0"));
    auto notifier = c.notifier(counterProvider);
    // The label is disposed at once, with no listener on it and no event loop involved. The
    // notifier itself stays and now holds 1.
    notifier->increment();
    QCOMPARE(counters.clientDisposals, 1);
    QCOMPARE(c.read(counterProvider), 1);
    QCOMPARE(c.read(counterLabelProvider), QStringLiteral("count 1"));
    // This count has to be checked before the second container is used, because its label builds
    // add to the same counter.
    QCOMPARE(counters.clientBuilds, 2);

    // An overriding notifier builder replaces the notifier, and its changes reach watchers alike.
    ProviderContainer o({counterProvider.overrideWith([](Ref &) { return std::make_shared<CounterNotifier>(10); })});
    QCOMPARE(o.read(counterLabelProvider), QStringLiteral("count 10"));
    o.notifier(counterProvider)->increment();
    QCOMPARE(o.read(counterLabelProvider), QStringLiteral("count 11"));
}

void ProviderTest::disposedNotifierTellsNobody()
{
    ProviderContainer c;
    // The shared pointer keeps the notifier alive beyond its disposal, so the later increment()
    // runs on a real object that the container has already let go.
    auto old = c.notifier(counterProvider);
    int heard = 0;
    auto handle = c.listen(counterProvider, [&] { ++heard; });
    c.invalidate(counterProvider);
    // A listener hears an invalidation just as it hears a change of state.
    QCOMPARE(heard, 1);
    old->increment(); // an owner that kept the old notifier changes nothing in the container
    QCOMPARE(heard, 1);
    // The state starts at 0 again, from a new notifier; the increment of the old one has not
    // leaked into it.
    QCOMPARE(c.read(counterProvider), 0);
    QVERIFY(c.notifier(counterProvider) != old);
}

void ProviderTest::listenOnChangeAndInvalidate()
{
    ProviderContainer c;
    int onCounter = 0;
    int onLabel = 0;
    QCOMPARE(c.read(counterLabelProvider), QStringLiteral("count 0"));
    auto h1 = c.listen(counterProvider, [&] { ++onCounter; });
    // Reading in the callback makes sure the label is built again, and its watch on the counter
    // with it, so the later increment reaches this listener as well.
    auto h2 = c.listen(counterLabelProvider, [&] {
        ++onLabel;
        // A listener reads again and gets the new instance.
        QCOMPARE(c.read(counterLabelProvider), QStringLiteral("count %1").arg(c.read(counterProvider)));
    });
    c.notifier(counterProvider)->increment();
    QCOMPARE(onCounter, 1);
    QCOMPARE(onLabel, 1); // the dependent changed with it
    // Invalidation travels from a provider to its dependents and not back, so the counter's
    // listener stays at 1.
    c.invalidate(counterLabelProvider);
    QCOMPARE(onLabel, 2);
    QCOMPARE(onCounter, 1);

    h1 = ListenerHandle(); // closing a handle stops its listener
    c.notifier(counterProvider)->increment();
    QCOMPARE(onCounter, 1);
    QCOMPARE(onLabel, 3);

    // A handle that outlives its container closes without harm.
    auto other = std::make_unique<ProviderContainer>();
    ListenerHandle late = other->listen(counterProvider, [] {});
    // The container has to go first here: closing the handle afterwards must not touch the
    // destroyed container.
    other.reset();
    late.close();
}

void ProviderTest::watcherRefreshesWidgetOncePerTurn()
{
    ProviderContainer c;
    CounterView view(c);
    QCOMPARE(view.refreshes, 1);
    QCOMPARE(view.text(), QStringLiteral("count 0/initial"));

    // Four changes follow in a single turn. They only mark the view as due, so the count is still
    // 1 until the event loop runs.
    auto notifier = c.notifier(counterProvider);
    notifier->increment();
    notifier->increment();
    c.set(nameProvider, QStringLiteral("next"));
    notifier->increment();
    QCOMPARE(view.refreshes, 1); // nothing synchronous
    QTRY_COMPARE(view.refreshes, 2);
    // QTRY_COMPARE stops as soon as the count is 2. The extra turn gives a wrongly queued second
    // refresh the chance to show itself.
    QCoreApplication::processEvents();
    QCOMPARE(view.refreshes, 2); // several changes, one refresh
    QCOMPARE(view.text(), QStringLiteral("count 3/next"));

    // An invalidation of something watched refreshes too.
    c.invalidate(nameProvider);
    QTRY_COMPARE(view.refreshes, 3);
    // The name falls back to its builder's text, while the counter, which was not invalidated,
    // keeps its 3.
    QCOMPARE(view.text(), QStringLiteral("count 3/initial"));
}

void ProviderTest::watcherGoneWithPendingRefresh()
{
    ProviderContainer c;
    int refreshes = 0;
    {
        // The scope ends before the event loop turns, with a refresh still due; the watcher is
        // destroyed first and its owner right after. A refresh that ran anyway would make the
        // final count too high.
        auto owner = std::make_unique<QObject>();
        ProviderWatcher watcher(c, owner.get(), [&] { ++refreshes; });
        watcher.watch(counterProvider);
        c.notifier(counterProvider)->increment();
    }
    // A watcher that has no owner falls back to the application for its turn.
    ProviderWatcher orphan(c, nullptr, [&] { ++refreshes; });
    orphan.watch(counterProvider);
    {
        // Adding 100 makes a call from this watcher impossible to mistake for one from orphan: the
        // total would be at least 100 and not 1.
        ProviderWatcher dropped(c, nullptr, [&] { refreshes += 100; });
        dropped.watch(counterProvider);
        // This increment reaches orphan and dropped alike. The one before it came before orphan
        // was watching, so exactly one refresh is expected in the end.
        c.notifier(counterProvider)->increment();
    }
    QTRY_COMPARE(refreshes, 1);
    QCoreApplication::processEvents();
    QCOMPARE(refreshes, 1);
}

void ProviderTest::futureProvider_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::newRow("value") << QStringLiteral("value");
    QTest::newRow("error") << QStringLiteral("error");
    QTest::newRow("promise dropped") << QStringLiteral("cancelled");
}

void ProviderTest::futureProvider()
{
    QFETCH(QString, outcome);
    // Held by pointer so that the last case can destroy the promise before it is finished, which
    // cancels its future.
    auto promise = std::make_unique<QPromise<int>>();
    promise->start();
    QFuture<int> future = promise->future();
    ProviderContainer c({answerProvider.overrideWith([future](Ref &) { return future; })});
    // The read builds the instance while the future is still pending; the handle is added after
    // it, so heard counts the completion alone.
    QVERIFY(c.read(answerProvider).isLoading());
    int heard = 0;
    auto handle = c.listen(answerProvider, [&] { ++heard; });

    if (outcome == QLatin1String("value")) {
        promise->addResult(7);
        promise->finish();
    } else if (outcome == QLatin1String("error")) {
        promise->setException(std::make_exception_ptr(std::runtime_error("boom")));
        promise->finish();
    } else {
        promise.reset();
    }
    // The completion may arrive through the event loop, hence the waiting form of the check. Each
    // of the three outcomes must notify exactly once.
    QTRY_COMPARE(heard, 1);
    const AsyncValue<int> v = c.read(answerProvider);
    QVERIFY(!v.isLoading());
    if (outcome == QLatin1String("value")) {
        QVERIFY(v.hasValue());
        QCOMPARE(v.value(), 7);
    } else {
        QVERIFY(v.hasError());
        QCOMPARE(QString::fromStdString(v.error()),
                 outcome == QLatin1String("error") ? QStringLiteral("boom") : QStringLiteral("cancelled"));
        // Asking for the value of a failed result throws and does not return some default, so
        // callers have to check hasValue() first.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, v.value());
    }
}

void ProviderTest::futureFinishedBeforeRead()
{
    ProviderContainer c;
    // No event loop runs between the read and the checks: an already finished future has to be
    // taken over during the build.
    const auto v = c.read(answerProvider);
    QVERIFY(v.hasValue());
    QCOMPARE(v.value(), 42);

    // A future cancelled before the first read is an error at once, not a crash.
    QPromise<int> p;
    p.start();
    p.future().cancel();
    p.finish();
    ProviderContainer o({answerProvider.overrideWith([f = p.future()](Ref &) { return f; })});
    QVERIFY(o.read(answerProvider).hasError());

    // A builder that throws is an error too.
    ProviderContainer t({answerProvider.overrideWith([](Ref &) -> QFuture<int> { throw std::runtime_error("no"); })});
    QCOMPARE(t.read(answerProvider).error(), std::string("no"));
}

void ProviderTest::futureInvalidatedWhilePending()
{
    QPromise<int> promise;
    promise.start();
    ProviderContainer c({answerProvider.overrideWith([f = promise.future()](Ref &) { return f; })});
    QVERIFY(c.read(answerProvider).isLoading());
    int heard = 0;
    auto handle = c.listen(answerProvider, [&] { ++heard; });
    c.invalidate(answerProvider);
    // This one notification comes from the invalidation. If the disposed instance still reported
    // its future's end, the count would reach 2 below.
    QCOMPARE(heard, 1);
    // The disposed instance's future ends later: nothing of it is touched.
    promise.addResult(1);
    promise.finish();
    // The event loop is turned twice so that a completion passed on in a further step would also
    // arrive before the count is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(heard, 1);
    // The new instance took the same (now finished) future.
    QCOMPARE(c.read(answerProvider).value(), 1);
}

void ProviderTest::futureListenerInvalidatesOnCompletion()
{
    QPromise<int> promise;
    promise.start();
    ProviderContainer c({answerProvider.overrideWith([f = promise.future()](Ref &) { return f; })});
    QVERIFY(c.read(answerProvider).isLoading());
    int heard = 0;
    // The element is disposed from inside its own completion.
    auto handle = c.listen(answerProvider, [&] {
        // Invalidating calls this same listener again from within itself. The count goes up before
        // the test, so the second, nested call sees 2 and stops there.
        if (++heard == 1)
            c.invalidate(answerProvider);
    });
    promise.addResult(5);
    promise.finish();
    QTRY_COMPARE(heard, 2);
    // The new instance is built from the same future, which is finished by now, and so has 5 at
    // once.
    QCOMPARE(c.read(answerProvider).value(), 5);
}

void ProviderTest::streamProvider()
{
    // Declared before the container, so it outlives it: the override refers to the controller by
    // reference, and the container's subscription has to end first.
    StreamController<int> controller;
    ProviderContainer c({ticksProvider.overrideWith([&](Ref &) { return controller.stream(); })});
    QVERIFY(c.read(ticksProvider).isLoading());
    QVERIFY(controller.hasListener());
    int heard = 0;
    auto handle = c.listen(ticksProvider, [&] { ++heard; });

    // Stream events are delivered inside add(), so the count and the value can be checked without
    // turning the event loop.
    controller.add(1);
    QCOMPARE(heard, 1);
    QCOMPARE(c.read(ticksProvider).value(), 1);
    controller.add(2);
    QCOMPARE(c.read(ticksProvider).value(), 2);
    controller.addError("lost");
    QCOMPARE(heard, 3);
    QVERIFY(c.read(ticksProvider).hasError());
    QCOMPARE(c.read(ticksProvider).error(), std::string("lost"));
    // The error replaces the earlier 2 completely; unlike refresh(), which keeps the previous
    // value, nothing is left to fall back on.
    QCOMPARE(c.read(ticksProvider).valueOrNone(), std::nullopt);

    // A disposed instance stops listening; the next read listens anew.
    c.invalidate(ticksProvider);
    QVERIFY(!controller.hasListener());
    // Neither the values nor the error of the old subscription are replayed, so the new instance
    // is loading until the next add().
    QVERIFY(c.read(ticksProvider).isLoading());
    controller.add(3);
    QCOMPARE(c.read(ticksProvider).value(), 3);
}

void ProviderTest::stateProviderSet()
{
    ProviderContainer c;
    QCOMPARE(c.read(greetingProvider), QStringLiteral("hello initial"));
    int heard = 0;
    auto handle = c.listen(nameProvider, [&] { ++heard; });
    c.set(nameProvider, QStringLiteral("ada"));
    QCOMPARE(heard, 1);
    QCOMPARE(c.read(nameProvider), QStringLiteral("ada"));
    // The greeting was built with the old name; set() made it stale through its watch, and this
    // read builds it again.
    QCOMPARE(c.read(greetingProvider), QStringLiteral("hello ada"));

    // set() before any read creates the state first.
    ProviderContainer fresh;
    fresh.set(nameProvider, QStringLiteral("first"));
    QCOMPARE(fresh.read(greetingProvider), QStringLiteral("hello first"));

    // For a state provider the overriding value takes the place of the initial state.
    ProviderContainer o({nameProvider.overrideWithValue(QStringLiteral("given"))});
    QCOMPARE(o.read(greetingProvider), QStringLiteral("hello given"));
}

void ProviderTest::cycleIsAnError()
{
    ProviderContainer c;
    // loopA's build asks for loopB, whose build asks for loopA while that is still unfinished.
    // This has to end in an exception and not in endless recursion.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, c.read(loopA));
    QVERIFY(!c.exists(loopA));
    QVERIFY(!c.exists(loopB));
    // The failed build leaves nothing behind: the same error again, not a stale state.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, c.read(loopB));
    // Providers outside the cycle still work in the same container after two failed builds.
    QCOMPARE(c.read(doubledProvider), 2);
}

void ProviderTest::containerDisposesEverything()
{
    {
        ProviderContainer c;
        // Reading the client builds the service as well. Nothing is invalidated here, so both
        // disposals can only come from the container's destructor.
        c.read(clientProvider);
    }
    QCOMPARE(counters.serviceDisposals, 1);
    QCOMPARE(counters.clientDisposals, 1);
}

void ProviderTest::dependentsDisposedFirst_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("invalidate") << "invalidate";
    QTest::newRow("container goes") << "container";
}

void ProviderTest::dependentsDisposedFirst()
{
    QFETCH(QString, how);
    // The list is a global that init() does not clear, and this test runs once per data row.
    disposed.clear();
    auto c = std::make_unique<ProviderContainer>();
    int heardTop = 0;
    // The callback reaches the container through c. unique_ptr::reset() empties c before it
    // destroys the object, so a listener called while the container goes down would dereference
    // null; teardown has to stay silent.
    auto h = c->listen(topProvider, [&] {
        ++heardTop;
        // A listener told of the invalidation finds the whole chain made anew.
        QCOMPARE(c->read(topProvider), 3);
    });
    QCOMPARE(c->read(topProvider), 3);
    if (how == "invalidate")
        c->invalidate(bottomProvider);
    else
        c.reset();
    // A dependent goes before what it watches, so its cleanup can still rely on its dependency.
    QCOMPARE(disposed, (std::vector<std::string>{"top", "middle", "bottom"}));
    // Only the invalidation row has a container left, and only there is the listener expected to
    // have been called.
    if (c)
        QCOMPARE(heardTop, 1);
}

void ProviderTest::watcherDropsSubscriptionsOfEarlierRefreshes()
{
    ProviderContainer c;
    bool showName = true;
    int refreshes = 0;
    QObject owner;
    // The callback names the watcher that is being declared, so it must not run during
    // construction. Its first run is the refreshNow() loop below.
    ProviderWatcher watcher(c, &owner, [&] {
        ++refreshes;
        watcher.watch(counterProvider);
        if (showName)
            watcher.watch(nameProvider);
        watcher.select(personProvider, [](const Person &p) { return p.age; });
    });
    for (int i = 0; i < 5; ++i)
        watcher.refreshNow();
    // Three subscriptions, for the counter, the name and the selected age, after five refreshes.
    // If each refresh only added its own, there would be 15.
    QCOMPARE(watcher.subscriptionCount(), 3); // not growing with the refreshes
    QCOMPARE(c.listenerCount(counterProvider), 1);
    QCOMPARE(c.listenerCount(personProvider), 1);

    // A refresh that no longer reads the name drops its subscription: its change is not heard.
    showName = false;
    // The set of subscriptions is whatever the latest refresh asked for, so leaving out one watch
    // is enough to end it.
    watcher.refreshNow();
    QCOMPARE(c.listenerCount(nameProvider), 0);
    // This is 6 by now: five from the loop and one more. The name change must leave it there, and
    // the increment takes it to 7.
    const int before = refreshes;
    c.set(nameProvider, QStringLiteral("other"));
    QCoreApplication::processEvents();
    QCOMPARE(refreshes, before);
    c.notifier(counterProvider)->increment();
    QTRY_COMPARE(refreshes, before + 1);
}

void ProviderTest::typedListen()
{
    ProviderContainer c;
    QList<int> heard;
    {
        // The last argument makes the listener hear the current value at once. That is where the
        // leading 0 comes from, before the 1 and 2 of the increments.
        auto h = c.listen(
            counterProvider, [&](const int &n) { heard.append(n); }, true);
        c.notifier(counterProvider)->increment();
        c.notifier(counterProvider)->increment();
        QCOMPARE(heard, (QList<int>{0, 1, 2}));
        // No rebuild of anything: the listener only hears.
        QCOMPARE(counters.clientBuilds, 0);
    }
    c.notifier(counterProvider)->increment();
    QCOMPARE(heard.size(), 3); // the handle is gone

    // A listen inside a provider lasts as long as its instance.
    QList<QString> names;
    const Provider<int> echo("echo", [&](Ref &ref) {
        ref.listen(nameProvider, [&](const QString &n) { names.append(n); });
        return 0;
    });
    c.read(echo);
    c.set(nameProvider, QStringLiteral("one"));
    // This disposes the instance that did the listening, and nothing reads echo again, so "two"
    // finds no listener.
    c.invalidate(echo);
    c.set(nameProvider, QStringLiteral("two"));
    QCOMPARE(names, QList<QString>{"one"});
}

void ProviderTest::selectRefreshesOnlyOnChange()
{
    nameBuilds = 0;
    ProviderContainer c;
    QCOMPARE(c.read(personNameProvider), QStringLiteral("ADA"));
    QCOMPARE(nameBuilds, 1);
    // The age goes from 36 to 37, but the selected name is still "ada", so the built value stays
    // valid and the build count remains 1.
    c.set(personProvider, Person{QStringLiteral("ada"), 37}); // the age changes, not the name
    QCOMPARE(c.read(personNameProvider), QStringLiteral("ADA"));
    QCOMPARE(nameBuilds, 1);
    c.set(personProvider, Person{QStringLiteral("grace"), 37});
    QCOMPARE(c.read(personNameProvider), QStringLiteral("GRACE"));
    QCOMPARE(nameBuilds, 2);

    // A widget selecting the age refreshes for the age only.
    QObject owner;
    int refreshes = 0;
    ProviderWatcher watcher(c, &owner, [&] {
        ++refreshes;
        watcher.select(personProvider, [](const Person &p) { return p.age; });
    });
    // The first refresh makes the subscription and records the age 37 to compare with.
    watcher.refreshNow();
    // The name changes from "grace" back to "ada" and the age stays at 37. The turn of the event
    // loop after it would let a wrongly queued refresh run.
    c.set(personProvider, Person{QStringLiteral("ada"), 37});
    QCoreApplication::processEvents();
    QCOMPARE(refreshes, 1);
    c.set(personProvider, Person{QStringLiteral("ada"), 38});
    QTRY_COMPARE(refreshes, 2);
}

void ProviderTest::familiesKeyedByArgument()
{
    familyBuilds = 0;
    ProviderContainer c;
    // Addresses are compared because a provider's identity is what the container finds its
    // instance by; two objects for day 3 would mean two separate states.
    QCOMPARE(&dayProvider(3), &dayProvider(3)); // one provider per argument
    QVERIFY(&dayProvider(3) != &dayProvider(4));
    QCOMPARE(c.read(dayProvider(3)), QStringLiteral("day 3 of initial"));
    QCOMPARE(c.read(dayProvider(4)), QStringLiteral("day 4 of initial"));
    QCOMPARE(c.read(dayProvider(3)), QStringLiteral("day 3 of initial"));
    // Three reads but two builds, since the second read of day 3 found the existing instance.
    QCOMPARE(familyBuilds, 2);
    QCOMPARE(QString::fromStdString(dayProvider(4).name()), QStringLiteral("day(4)"));
    // Members depend like any provider, and each is overridable on its own.
    c.set(nameProvider, QStringLiteral("june"));
    QCOMPARE(c.read(dayProvider(3)), QStringLiteral("day 3 of june"));
    // The override is tied to day 5 alone. Day 6 builds normally and shows "initial" and not
    // "june", because a container has its own state of nameProvider.
    ProviderContainer o({dayProvider(5).overrideWithValue(QStringLiteral("fixed"))});
    QCOMPARE(o.read(dayProvider(5)), QStringLiteral("fixed"));
    QCOMPARE(o.read(dayProvider(6)), QStringLiteral("day 6 of initial"));
}

void ProviderTest::autoDisposeWhenUnused()
{
    screenOnlyDisposals = 0;
    ProviderContainer c;
    {
        auto h = c.listen(screenOnlyProvider, [] {});
        // The event loop turns while the handle is open, so losing the 9 here would mean that
        // listeners do not count as use.
        c.set(screenOnlyProvider, 9);
        QCoreApplication::processEvents();
        QCOMPARE(c.read(screenOnlyProvider), 9); // kept while listened to
        QCOMPARE(screenOnlyDisposals, 0);
    }
    QCOMPARE(screenOnlyDisposals, 0); // not before the next turn
    QCoreApplication::processEvents();
    QCOMPARE(screenOnlyDisposals, 1);
    QVERIFY(!c.exists(screenOnlyProvider));
    // The stored 9 went with the disposed instance. This read itself leaves no listener behind,
    // which sets up the next disposal.
    QCOMPARE(c.read(screenOnlyProvider), 5); // made from scratch

    // Read once without a listener: gone at the next turn. A dependent keeps it alive.
    QCoreApplication::processEvents();
    QCOMPARE(screenOnlyDisposals, 2);
    const Provider<int> user("user", [](Ref &ref) { return ref.watch(screenOnlyProvider); });
    QCOMPARE(c.read(user), 5);
    QCoreApplication::processEvents();
    QVERIFY(c.exists(screenOnlyProvider));
    // Dropping the only dependent leaves the provider unused again, and it goes at the following
    // turn.
    c.invalidate(user);
    QCoreApplication::processEvents();
    QVERIFY(!c.exists(screenOnlyProvider));
    // An ordinary provider stays.
    c.read(nameProvider);
    QCoreApplication::processEvents();
    QVERIFY(c.exists(nameProvider));
}

// A member of an auto-disposed family goes with its slot once nothing uses it: reading ever
// new arguments keeps memory bounded. What listens to, depends on or overrides a member keeps
// it, in every container that does.
void ProviderTest::autoDisposedFamilyMembersErased()
{
    // The family outlives the containers, so memberCount() covers them all, while slotCount()
    // belongs to a single container.
    static int squareDisposals = 0;
    static const ProviderFamily<Provider<qint64>, int> squareProvider(
        "square",
        [](Ref &ref, const int &n) {
            ref.onDispose([] { ++squareDisposals; });
            // Widened before the multiplication: 99999 * 99999 is about 10 billion and does not
            // fit a 32-bit int.
            return qint64(n) * n;
        },
        Retention::AutoDispose);
    squareDisposals = 0;
    ProviderContainer c;
    // Counts are taken relative to this number, so the checks do not depend on what a new
    // container already holds.
    const int slotsBefore = c.slotCount();
    constexpr int kArguments = 100000;
    constexpr int kTurn = 1000; // arguments read between two turns of the event loop
    int peakMembers = 0;
    int peakSlots = 0;
    qint64 sum = 0;
    for (int i = 0; i < kArguments; ++i) {
        sum += c.read(squareProvider(i));
        // True at i = 999, 1999 and so on. The peaks are taken just before the turn that cleans
        // up, when the most unused members have piled up.
        if (i % kTurn == kTurn - 1) {
            peakMembers = std::max(peakMembers, squareProvider.memberCount());
            peakSlots = std::max(peakSlots, c.slotCount() - slotsBefore);
            QCoreApplication::processEvents();
        }
    }
    QCoreApplication::processEvents();
    // The sum of the squares from 0 to N - 1 is (N - 1) * N * (2N - 1) / 6; for N = 4 that is 3 *
    // 4 * 7 / 6 = 14 = 0 + 1 + 4 + 9. It shows that every read returned its own member's value.
    QCOMPARE(sum, qint64(kArguments - 1) * kArguments * (2 * qint64(kArguments) - 1) / 6);
    // At most one batch of 1000 may exist at a time. Without the cleanup the peak would climb to
    // 100000.
    QVERIFY2(peakMembers <= kTurn, qPrintable(QString::number(peakMembers)));
    QVERIFY2(peakSlots <= kTurn, qPrintable(QString::number(peakSlots)));
    QCOMPARE(squareProvider.memberCount(), 0);
    QCOMPARE(c.slotCount(), slotsBefore);
    QCOMPARE(squareDisposals, kArguments);

    // Kept while listened to; erased with its last listener.
    {
        auto h = c.listen(squareProvider(7), [](const qint64 &) {});
        QCoreApplication::processEvents();
        QCOMPARE(squareProvider.memberCount(), 1);
        QCOMPARE(c.read(squareProvider(7)), qint64(49));
    }
    QCoreApplication::processEvents();
    QCOMPARE(squareProvider.memberCount(), 0);
    QCOMPARE(c.slotCount(), slotsBefore);

    // Kept while a provider depends on it.
    const Provider<qint64> cube("cube", [](Ref &ref) { return ref.watch(squareProvider(3)) * 3; });
    // 3 * 3 gives 9 for the member, and times 3 gives 27. Nothing listens to either provider; the
    // dependency alone keeps the member.
    QCOMPARE(c.read(cube), qint64(27));
    QCoreApplication::processEvents();
    QCOMPARE(squareProvider.memberCount(), 1);
    c.invalidate(cube);
    QCoreApplication::processEvents();
    QCOMPARE(squareProvider.memberCount(), 0);

    // Kept while another container still uses it, and while a container overrides it.
    {
        ProviderContainer other;
        auto h = other.listen(squareProvider(5), [](const qint64 &) {});
        // Both containers now have an instance of the same member. After the turn the one in c,
        // which was only read, is gone, while the listener in other keeps the member itself.
        QCOMPARE(c.read(squareProvider(5)), qint64(25));
        QCoreApplication::processEvents();
        QCOMPARE(squareProvider.memberCount(), 1);
        QVERIFY(!c.exists(squareProvider(5)));
        QCOMPARE(other.read(squareProvider(5)), qint64(25));
    }
    // No turn of the event loop comes before this check: destroying the container has to release
    // the member at once.
    QCOMPARE(squareProvider.memberCount(), 0); // the container took its listener and slot along
    {
        ProviderContainer overriding({squareProvider(6).overrideWithValue(-1)});
        QCOMPARE(overriding.read(squareProvider(6)), qint64(-1));
        QCoreApplication::processEvents();
        // Had the turn erased the member, its override would have gone with it and the read would
        // give 36.
        QCOMPARE(overriding.read(squareProvider(6)), qint64(-1)); // the same member, still overridden
        QCOMPARE(squareProvider.memberCount(), 1);
    }
    QCOMPARE(squareProvider.memberCount(), 0);

    // A keep-alive family keeps its members.
    ProviderContainer k;
    k.read(dayProvider(40));
    k.read(dayProvider(41));
    QCoreApplication::processEvents();
    // At least 2 and not exactly 2, because the family is shared with the other tests and still
    // holds the members they asked for.
    QVERIFY(dayProvider.memberCount() >= 2);
    QVERIFY(k.exists(dayProvider(40)));
}

void ProviderTest::errorKeepsItsObject()
{
    QPromise<int> p;
    p.start();
    p.setException(std::make_exception_ptr(ParseError()));
    p.finish();
    ProviderContainer c({answerProvider.overrideWith([f = p.future()](Ref &) { return f; })});
    const auto v = c.read(answerProvider);
    QVERIFY(v.hasError());
    QCOMPARE(v.error(), std::string("bad digest"));
    try {
        // Has to throw the stored exception with its original type. An exception of another type
        // would miss the handler below and fail the test, and no exception at all ends in QFAIL.
        v.rethrow();
        QFAIL("no exception");
    } catch (const ParseError &e) {
        QCOMPARE(e.offset, 17);
    }
}

void ProviderTest::refreshKeepsPreviousValue()
{
    QPromise<int> first;
    first.start();
    first.addResult(1);
    first.finish();
    pendingAnswer = &first;
    ProviderContainer c;
    QCOMPARE(c.read(refreshingProvider).value(), 1);

    QPromise<int> second;
    second.start();
    // Switched before refresh(), because the builder runs inside that call and takes whichever
    // promise the pointer names at that moment.
    pendingAnswer = &second;
    const auto loading = c.refresh(refreshingProvider);
    QVERIFY(loading.isLoading());
    QVERIFY(loading.isRefreshing());
    // The previous value does not count as a current one: hasValue() is false while valueOrNone()
    // still offers the 1, so a caller can go on showing old data while the new is loading.
    QVERIFY(!loading.hasValue());
    QCOMPARE(loading.valueOrNone(), std::optional<int>(1));

    int heard = 0;
    // Listening starts after the refresh, so the single notification is the arrival of 2.
    auto h = c.listen(refreshingProvider, [&] { ++heard; });
    second.addResult(2);
    second.finish();
    QTRY_COMPARE(heard, 1);
    QCOMPARE(c.read(refreshingProvider).value(), 2);
    QVERIFY(!c.read(refreshingProvider).isRefreshing());
    // Both promises are locals of this test, so the global must not keep pointing at one after it
    // returns.
    pendingAnswer = nullptr;
}

// Creates the application object that the QLabel and the turns of the event loop need. The moc
// include has to follow because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(ProviderTest)
#include "test_provider.moc"
