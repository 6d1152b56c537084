// The state container: overrides, invalidation with dependents, notifier-held state,
// listeners, widget refresh through ProviderWatcher, and the future and stream kinds.

#include "platform/provider.h"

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
Counters counters;

struct Service {
    explicit Service(int v) : value(v) {}
    int value;
};

struct Client {
    std::shared_ptr<Service> service;
};

const Provider<int> baseProvider("base", [](Ref &) { return 1; });
const Provider<int> doubledProvider("doubled", [](Ref &ref) { return ref.watch(baseProvider) * 2; });
const Provider<int> readOnlyProvider("readOnly", [](Ref &ref) { return ref.read(baseProvider) + 100; });
const Provider<int> offsetProvider("offset", [](Ref &) { return 111; });

const Provider<std::shared_ptr<Service>> serviceProvider("service", [](Ref &ref) {
    ++counters.serviceBuilds;
    ref.onDispose([] { ++counters.serviceDisposals; });
    return std::make_shared<Service>(counters.serviceBuilds);
});

const Provider<std::shared_ptr<Client>> clientProvider("client", [](Ref &ref) {
    ++counters.clientBuilds;
    ref.onDispose([] { ++counters.clientDisposals; });
    return std::make_shared<Client>(Client{ref.watch(serviceProvider)});
});

class CounterNotifier : public StateNotifier<int> {
public:
    CounterNotifier() : StateNotifier<int>(0) {}
    explicit CounterNotifier(int start) : StateNotifier<int>(start) {}
    void increment() { setState(state() + 1); }
};

const StateNotifierProvider<CounterNotifier> counterProvider("counter", [](Ref &) {
    return std::make_shared<CounterNotifier>();
});

const Provider<QString> counterLabelProvider("counterLabel", [](Ref &ref) {
    ++counters.clientBuilds;
    ref.onDispose([] { ++counters.clientDisposals; });
    return QStringLiteral("count %1").arg(ref.watch(counterProvider));
});

const StateProvider<QString> nameProvider("name", [](Ref &) { return QStringLiteral("initial"); });
const Provider<QString> greetingProvider("greeting", [](Ref &ref) {
    return QStringLiteral("hello ") + ref.watch(nameProvider);
});

const FutureProvider<int> answerProvider("answer", [](Ref &) {
    QPromise<int> p;
    p.start();
    p.addResult(42);
    p.finish();
    return p.future();
});

const StreamProvider<int> ticksProvider("ticks", [](Ref &) { return Stream<int>(); });

extern const Provider<int> loopA;
const Provider<int> loopB("loopB", [](Ref &ref) { return ref.watch(loopA) + 1; });
const Provider<int> loopA("loopA", [](Ref &ref) { return ref.watch(loopB) + 1; });

// A screen that shows the counter; its view is refreshed from the providers in one place.
class CounterView : public QLabel {
public:
    explicit CounterView(ProviderContainer &c) : watcher(c, this, [this] { refresh(); }) { refresh(); }
    void refresh()
    {
        ++refreshes;
        setText(watcher.watch(counterLabelProvider) + QLatin1Char('/') + watcher.watch(nameProvider));
    }
    ProviderWatcher watcher;
    int refreshes = 0;
};

} // namespace

class ProviderTest : public QObject {
    Q_OBJECT

private slots:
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
};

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
    ProviderContainer c(std::move(overrides));
    QCOMPARE(c.read(doubledProvider), doubled);
    // The override stays in force after an invalidation.
    c.invalidate(baseProvider);
    QCOMPARE(c.read(doubledProvider), doubled);
}

void ProviderTest::invalidateDisposesAndRebuildsDependents()
{
    ProviderContainer c;
    auto client = c.read(clientProvider);
    QCOMPARE(counters.serviceBuilds, 1);
    QCOMPARE(counters.clientBuilds, 1);
    QCOMPARE(c.read(clientProvider), client); // one instance while valid

    c.invalidate(serviceProvider);
    QCOMPARE(counters.serviceDisposals, 1);
    QCOMPARE(counters.clientDisposals, 1);
    QVERIFY(!c.exists(serviceProvider));
    QVERIFY(!c.exists(clientProvider));
    QCOMPARE(counters.clientBuilds, 1); // not before the next read

    auto rebuilt = c.read(clientProvider);
    QVERIFY(rebuilt != client);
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
    auto service = c.read(clientProvider)->service;
    c.invalidate(clientProvider);
    QCOMPARE(counters.clientDisposals, 1);
    QCOMPARE(counters.serviceDisposals, 0);
    QCOMPARE(c.read(clientProvider)->service, service);
}

void ProviderTest::readDoesNotMakeADependency()
{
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
    notifier->increment();
    QCOMPARE(counters.clientDisposals, 1);
    QCOMPARE(c.read(counterProvider), 1);
    QCOMPARE(c.read(counterLabelProvider), QStringLiteral("count 1"));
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
    auto old = c.notifier(counterProvider);
    int heard = 0;
    auto handle = c.listen(counterProvider, [&] { ++heard; });
    c.invalidate(counterProvider);
    QCOMPARE(heard, 1);
    old->increment(); // an owner that kept the old notifier changes nothing in the container
    QCOMPARE(heard, 1);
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
    auto h2 = c.listen(counterLabelProvider, [&] {
        ++onLabel;
        // A listener reads again and gets the new instance.
        QCOMPARE(c.read(counterLabelProvider), QStringLiteral("count %1").arg(c.read(counterProvider)));
    });
    c.notifier(counterProvider)->increment();
    QCOMPARE(onCounter, 1);
    QCOMPARE(onLabel, 1); // the dependent changed with it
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
    other.reset();
    late.close();
}

void ProviderTest::watcherRefreshesWidgetOncePerTurn()
{
    ProviderContainer c;
    CounterView view(c);
    QCOMPARE(view.refreshes, 1);
    QCOMPARE(view.text(), QStringLiteral("count 0/initial"));

    auto notifier = c.notifier(counterProvider);
    notifier->increment();
    notifier->increment();
    c.set(nameProvider, QStringLiteral("next"));
    notifier->increment();
    QCOMPARE(view.refreshes, 1); // nothing synchronous
    QTRY_COMPARE(view.refreshes, 2);
    QCoreApplication::processEvents();
    QCOMPARE(view.refreshes, 2); // several changes, one refresh
    QCOMPARE(view.text(), QStringLiteral("count 3/next"));

    // An invalidation of something watched refreshes too.
    c.invalidate(nameProvider);
    QTRY_COMPARE(view.refreshes, 3);
    QCOMPARE(view.text(), QStringLiteral("count 3/initial"));
}

void ProviderTest::watcherGoneWithPendingRefresh()
{
    ProviderContainer c;
    int refreshes = 0;
    {
        auto owner = std::make_unique<QObject>();
        ProviderWatcher watcher(c, owner.get(), [&] { ++refreshes; });
        watcher.watch(counterProvider);
        c.notifier(counterProvider)->increment();
    }
    // A watcher that has no owner falls back to the application for its turn.
    ProviderWatcher orphan(c, nullptr, [&] { ++refreshes; });
    orphan.watch(counterProvider);
    {
        ProviderWatcher dropped(c, nullptr, [&] { refreshes += 100; });
        dropped.watch(counterProvider);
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
    auto promise = std::make_unique<QPromise<int>>();
    promise->start();
    QFuture<int> future = promise->future();
    ProviderContainer c({answerProvider.overrideWith([future](Ref &) { return future; })});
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
    QTRY_COMPARE(heard, 1);
    const AsyncValue<int> v = c.read(answerProvider);
    QVERIFY(!v.isLoading());
    if (outcome == QLatin1String("value")) {
        QVERIFY(v.hasValue());
        QCOMPARE(v.value(), 7);
    } else {
        QVERIFY(v.hasError());
        QCOMPARE(QString::fromStdString(v.error()), outcome == QLatin1String("error") ? QStringLiteral("boom") : QStringLiteral("cancelled"));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, v.value());
    }
}

void ProviderTest::futureFinishedBeforeRead()
{
    ProviderContainer c;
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
    QCOMPARE(heard, 1);
    // The disposed instance's future ends later: nothing of it is touched.
    promise.addResult(1);
    promise.finish();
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
        if (++heard == 1)
            c.invalidate(answerProvider);
    });
    promise.addResult(5);
    promise.finish();
    QTRY_COMPARE(heard, 2);
    QCOMPARE(c.read(answerProvider).value(), 5);
}

void ProviderTest::streamProvider()
{
    StreamController<int> controller;
    ProviderContainer c({ticksProvider.overrideWith([&](Ref &) { return controller.stream(); })});
    QVERIFY(c.read(ticksProvider).isLoading());
    QVERIFY(controller.hasListener());
    int heard = 0;
    auto handle = c.listen(ticksProvider, [&] { ++heard; });

    controller.add(1);
    QCOMPARE(heard, 1);
    QCOMPARE(c.read(ticksProvider).value(), 1);
    controller.add(2);
    QCOMPARE(c.read(ticksProvider).value(), 2);
    controller.addError("lost");
    QCOMPARE(heard, 3);
    QVERIFY(c.read(ticksProvider).hasError());
    QCOMPARE(c.read(ticksProvider).error(), std::string("lost"));
    QCOMPARE(c.read(ticksProvider).valueOrNone(), std::nullopt);

    // A disposed instance stops listening; the next read listens anew.
    c.invalidate(ticksProvider);
    QVERIFY(!controller.hasListener());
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
    QCOMPARE(c.read(greetingProvider), QStringLiteral("hello ada"));

    // set() before any read creates the state first.
    ProviderContainer fresh;
    fresh.set(nameProvider, QStringLiteral("first"));
    QCOMPARE(fresh.read(greetingProvider), QStringLiteral("hello first"));

    ProviderContainer o({nameProvider.overrideWithValue(QStringLiteral("given"))});
    QCOMPARE(o.read(greetingProvider), QStringLiteral("hello given"));
}

void ProviderTest::cycleIsAnError()
{
    ProviderContainer c;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, c.read(loopA));
    QVERIFY(!c.exists(loopA));
    QVERIFY(!c.exists(loopB));
    // The failed build leaves nothing behind: the same error again, not a stale state.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, c.read(loopB));
    QCOMPARE(c.read(doubledProvider), 2);
}

void ProviderTest::containerDisposesEverything()
{
    {
        ProviderContainer c;
        c.read(clientProvider);
    }
    QCOMPARE(counters.serviceDisposals, 1);
    QCOMPARE(counters.clientDisposals, 1);
}

QTEST_MAIN(ProviderTest)
#include "test_provider.moc"
