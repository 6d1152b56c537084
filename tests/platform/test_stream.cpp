// Broadcast streams: delivery order, cancellation (explicit, RAII, from inside a callback),
// listeners added during delivery, close and errors.

#include "platform/base/stream.h"

#include <QtTest>

#include <memory>
#include <optional>

using namespace vorlo::platform;

namespace {

// Records what one listener saw, as "name:event" entries in one shared log.
struct Recorder {
    QStringList *log;
    QString name;
    std::function<void(const int &)> data()
    {
        return [log = log, name = name](const int &v) { log->append(name + QLatin1Char(':') + QString::number(v)); };
    }
    std::function<void(const std::string &)> error()
    {
        return [log = log, name = name](const std::string &e) {
            log->append(name + QStringLiteral(":error ") + QString::fromStdString(e));
        };
    }
    std::function<void()> done()
    {
        return [log = log, name = name] { log->append(name + QStringLiteral(":done")); };
    }
};

} // namespace

class StreamTest : public QObject {
    Q_OBJECT

private slots:
    void init() { log_.clear(); }

    void deliversToEveryListenerInOrder();
    void cancelStopsDelivery();
    void destroyedSubscriptionCancels();
    void cancelInsideCallback();
    void listenerAddedDuringDeliveryMissesCurrentEvent();
    void closeEndsEveryListener();
    void errorsReachOnErrorOnly();
    void controllerGoneBeforeSubscription();

private:
    Recorder rec(const QString &name) { return Recorder{&log_, name}; }
    QStringList log_;
};

void StreamTest::deliversToEveryListenerInOrder()
{
    StreamController<int> c;
    QVERIFY(!c.hasListener());
    auto a = c.stream().listen(rec("a").data());
    auto b = c.stream().listen(rec("b").data());
    auto cc = c.stream().listen(rec("c").data());
    QCOMPARE(c.stream().listenerCount(), 3);
    c.add(1);
    c.add(2);
    QCOMPARE(log_, (QStringList{"a:1", "b:1", "c:1", "a:2", "b:2", "c:2"}));
}

void StreamTest::cancelStopsDelivery()
{
    StreamController<int> c;
    auto a = c.stream().listen(rec("a").data());
    auto b = c.stream().listen(rec("b").data(), {}, rec("b").done());
    c.add(1);
    b.cancel();
    QVERIFY(!b.isActive());
    QVERIFY(a.isActive());
    QCOMPARE(c.stream().listenerCount(), 1);
    b.cancel(); // twice is harmless
    c.add(2);
    c.close();
    // A cancelled listener gets neither data nor done.
    QCOMPARE(log_, (QStringList{"a:1", "b:1", "a:2"}));
}

void StreamTest::destroyedSubscriptionCancels()
{
    StreamController<int> c;
    {
        auto scoped = c.stream().listen(rec("scoped").data());
        c.add(1);
    }
    QVERIFY(!c.hasListener());

    // Moving keeps one registration; assigning over a subscription cancels the old one.
    StreamSubscription held = c.stream().listen(rec("first").data());
    StreamSubscription moved = std::move(held);
    QVERIFY(!held.isActive()); // NOLINT(bugprone-use-after-move): the moved-from side is what is checked
    QCOMPARE(c.stream().listenerCount(), 1);
    moved = c.stream().listen(rec("second").data());
    QCOMPARE(c.stream().listenerCount(), 1);
    c.add(2);

    // An owner that holds subscriptions in a container drops them all at once.
    {
        std::vector<StreamSubscription> subs;
        for (int i = 0; i < 3; ++i)
            // NOLINTNEXTLINE(performance-inefficient-vector-operation): growing moves them, as an owner's list does
            subs.push_back(c.stream().listen([](const int &) {}));
        QCOMPARE(c.stream().listenerCount(), 4);
    }
    QCOMPARE(c.stream().listenerCount(), 1);
    QCOMPARE(log_, (QStringList{"scoped:1", "second:2"}));
}

void StreamTest::cancelInsideCallback()
{
    StreamController<int> c;
    StreamSubscription self;
    StreamSubscription later;
    // "self" cancels itself on its first event; "a" cancels "later" before its turn comes.
    self = c.stream().listen([&](const int &v) {
        log_.append(QStringLiteral("self:%1").arg(v));
        self.cancel();
    });
    auto a = c.stream().listen([&](const int &v) {
        log_.append(QStringLiteral("a:%1").arg(v));
        later.cancel();
    });
    later = c.stream().listen(rec("later").data());
    c.add(1);
    c.add(2);
    QCOMPARE(log_, (QStringList{"self:1", "a:1", "a:2"}));

    // Dropping the subscription (not only cancelling it) from inside its own callback.
    auto owned = std::make_unique<StreamSubscription>();
    *owned = c.stream().listen([&](const int &v) {
        log_.append(QStringLiteral("owned:%1").arg(v));
        owned.reset();
    });
    c.add(3);
    c.add(4);
    QCOMPARE(log_.mid(3), (QStringList{"a:3", "owned:3", "a:4"}));
}

void StreamTest::listenerAddedDuringDeliveryMissesCurrentEvent()
{
    StreamController<int> c;
    std::optional<StreamSubscription> added;
    auto a = c.stream().listen([&](const int &v) {
        log_.append(QStringLiteral("a:%1").arg(v));
        if (!added)
            added = c.stream().listen(rec("added").data());
    });
    c.add(1);
    c.add(2);
    QCOMPARE(log_, (QStringList{"a:1", "a:2", "added:2"}));
}

void StreamTest::closeEndsEveryListener()
{
    StreamController<int> c;
    auto a = c.stream().listen(rec("a").data(), {}, rec("a").done());
    auto b = c.stream().listen(rec("b").data(), {}, rec("b").done());
    auto quiet = c.stream().listen(rec("quiet").data()); // no onDone: fine
    c.add(1);
    c.close();
    QVERIFY(c.isClosed());
    QVERIFY(!c.hasListener());
    c.close(); // once only
    c.add(2);  // ignored after close
    c.addError("late");
    // Listening to a closed stream ends at once.
    auto late = c.stream().listen(rec("late").data(), {}, rec("late").done());
    QVERIFY(!late.isActive());
    QCOMPARE(log_, (QStringList{"a:1", "b:1", "quiet:1", "a:done", "b:done", "late:done"}));
}

void StreamTest::errorsReachOnErrorOnly()
{
    StreamController<int> c;
    auto a = c.stream().listen(rec("a").data(), rec("a").error());
    auto noHandler = c.stream().listen(rec("n").data());
    c.add(1);
    c.addError("bad frame");
    // An error does not end the stream.
    c.add(2);
    QCOMPARE(log_, (QStringList{"a:1", "n:1", "a:error bad frame", "a:2", "n:2"}));
}

void StreamTest::controllerGoneBeforeSubscription()
{
    StreamSubscription sub;
    Stream<int> stream;
    {
        StreamController<int> c;
        stream = c.stream();
        sub = stream.listen(rec("a").data());
        c.add(1);
    }
    QVERIFY(sub.isActive());
    sub.cancel(); // the controller is gone; nothing to reach, nothing breaks
    QCOMPARE(log_, QStringList{"a:1"});

    // A listener that destroys the controller's owner while an event is delivered.
    auto owner = std::make_unique<StreamController<int>>();
    auto first = owner->stream().listen([&](const int &v) {
        log_.append(QStringLiteral("first:%1").arg(v));
        owner.reset();
    });
    auto second = owner->stream().listen(rec("second").data());
    owner->add(5);
    QCOMPARE(log_.mid(1), (QStringList{"first:5", "second:5"}));
}

QTEST_GUILESS_MAIN(StreamTest)
#include "test_stream.moc"
