// Coroutines returning QFuture: they run in order across waits, and a coroutine whose waiting
// context dies is destroyed where it waits (its locals' destructors run, its future is
// cancelled), never left suspended and never resumed into a dead owner.

#include "app/core/utils/co_future.h"

#include <QPromise>
#include <QtTest>

#include <memory>

using namespace vorlo;

namespace {

// Counts its destruction: a local of the coroutine frame.
struct Sentinel {
    explicit Sentinel(int *gone) : gone_(gone) {}
    Sentinel(const Sentinel &) = delete;
    Sentinel &operator=(const Sentinel &) = delete;
    ~Sentinel() { ++*gone_; }
    int *gone_;
};

QFuture<int> addAfterWait(QFuture<int> input, QObject *context, int *gone, int *resumed)
{
    Sentinel local(gone);
    const int v = co_await co::on(input, context);
    ++*resumed;
    co_return v + 1;
}

QFuture<void> waitTwice(QObject *context, int *gone, int *resumed)
{
    Sentinel local(gone);
    co_await co::delay(0, context);
    ++*resumed;
    co_await co::delay(10 * 60 * 1000, context); // ten minutes: only the context's end ends it
    ++*resumed;
}

// Waits on another coroutine's future: a cancelled inner one surfaces as co::Cancelled.
QFuture<int> outer(QFuture<int> inner, QObject *context, bool *sawCancel)
{
    try {
        co_return co_await co::on(inner, context);
    } catch (const co::Cancelled &) {
        *sawCancel = true;
        co_return -1;
    }
}

} // namespace

class CoFutureTest : public QObject {
    Q_OBJECT

private slots:
    void resumesInOrder();
    void contextDiesWhileWaiting_data();
    void contextDiesWhileWaiting();
    void contextGoneBeforeTheWait();
    void waiterSeesTheCancel();
};

void CoFutureTest::resumesInOrder()
{
    QObject context;
    QPromise<int> input;
    input.start();
    int gone = 0;
    int resumed = 0;
    QFuture<int> result = addAfterWait(input.future(), &context, &gone, &resumed);
    QVERIFY(!result.isFinished());
    input.addResult(41);
    input.finish();
    QTRY_VERIFY(result.isFinished());
    QCOMPARE(result.result(), 42);
    QCOMPARE(resumed, 1);
    QCOMPARE(gone, 1);
}

void CoFutureTest::contextDiesWhileWaiting_data()
{
    QTest::addColumn<bool>("onDelay"); // waiting on a delay, else on a future
    QTest::newRow("future") << false;
    QTest::newRow("delay") << true;
}

void CoFutureTest::contextDiesWhileWaiting()
{
    QFETCH(bool, onDelay);
    auto context = std::make_unique<QObject>();
    QPromise<int> input;
    input.start();
    int gone = 0;
    int resumed = 0;
    QFuture<void> done;
    QFuture<int> value;
    if (onDelay) {
        done = waitTwice(context.get(), &gone, &resumed);
        QTRY_COMPARE(resumed, 1); // past the first wait, now in the long one
    } else {
        value = addAfterWait(input.future(), context.get(), &gone, &resumed);
    }
    QCOMPARE(gone, 0);

    context.reset();
    QCOMPARE(gone, 1); // the frame was destroyed with its locals
    if (onDelay) {
        QVERIFY(done.isCanceled());
        QVERIFY(done.isFinished());
    } else {
        QVERIFY(value.isCanceled());
        QVERIFY(value.isFinished());
        input.addResult(1); // finishing the awaited future resumes nothing
        input.finish();
    }
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(resumed, onDelay ? 1 : 0);
    QCOMPARE(gone, 1);
}

void CoFutureTest::contextGoneBeforeTheWait()
{
    QPromise<int> input;
    input.start();
    int gone = 0;
    int resumed = 0;
    QFuture<int> value = addAfterWait(input.future(), nullptr, &gone, &resumed);
    QCOMPARE(gone, 1);
    QVERIFY(value.isCanceled());
    input.addResult(1);
    input.finish();
    QCoreApplication::processEvents();
    QCOMPARE(resumed, 0);
}

void CoFutureTest::waiterSeesTheCancel()
{
    QObject outerContext;
    auto innerContext = std::make_unique<QObject>();
    QPromise<int> input;
    input.start();
    int gone = 0;
    int resumed = 0;
    bool sawCancel = false;
    QFuture<int> result = outer(addAfterWait(input.future(), innerContext.get(), &gone, &resumed), &outerContext,
                                &sawCancel);
    innerContext.reset();
    QTRY_VERIFY(result.isFinished());
    QVERIFY(sawCancel);
    QCOMPARE(result.result(), -1);
    QCOMPARE(gone, 1);
}

QTEST_GUILESS_MAIN(CoFutureTest)
#include "test_co_future.moc"
