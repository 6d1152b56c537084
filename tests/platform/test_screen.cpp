// The screen pattern: one refresh point that follows what it watched, a lifetime that ends
// subscriptions, listeners, timers, replies and continuations when the screen goes, the
// navigator reached through the screen's place, and accessible names for every control.

#include "platform/accessibility.h"
#include "platform/navigator.h"
#include "platform/screen.h"

#include <QLabel>
#include <QNetworkAccessManager>
#include <QPromise>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

using namespace vorlo::platform;

namespace {

const StateProvider<int> countProvider("count", [](Ref &) { return 0; });
const StateProvider<bool> showCountProvider("showCount", [](Ref &) { return true; });
const StateProvider<QString> titleProvider("title", [](Ref &) { return QStringLiteral("Counter"); });

// Paints itself; without a role it would be a nameless client to a screen reader.
class Dial : public QWidget {
public:
    explicit Dial(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
};

class CounterScreen : public Screen {
public:
    explicit CounterScreen(ProviderContainer &c, StreamController<int> *events = nullptr, QWidget *parent = nullptr)
        : Screen(c, QStringLiteral("Counter"), parent)
    {
        label_ = new QLabel(this);
        auto *add = new QPushButton(QStringLiteral("Add"), this);
        connect(add, &QPushButton::clicked, this, [this] { container().set(countProvider, read(countProvider) + 1); });
        dial_ = new Dial(this);
        setAccessible(dial_, QStringLiteral("Volume"), QAccessible::Dial);
        listen(countProvider, [this](const int &n) { heard.append(n); });
        if (events)
            lifetime().hold(events->stream().listen([this](const int &e) { heardEvents.append(e); }));
        refreshNow();
    }
    QLabel *label_;
    Dial *dial_;
    QList<int> heard;
    QList<int> heardEvents;

protected:
    void refresh() override
    {
        QString text = watch(titleProvider);
        if (watch(showCountProvider))
            text += QStringLiteral(": %1").arg(watch(countProvider));
        label_->setText(text);
    }
};

} // namespace

class ScreenTest : public QObject {
    Q_OBJECT

private slots:
    void refreshFollowsWatchedState();
    void lifetimeEndsWithTheScreen();
    void lifetimeAbortsReplies();
    void navigatorThroughItsPlace();
    void everyControlNamed();
};

void ScreenTest::refreshFollowsWatchedState()
{
    ProviderContainer c;
    CounterScreen screen(c);
    QCOMPARE(screen.refreshCount(), 1);
    QCOMPARE(screen.label_->text(), QStringLiteral("Counter: 0"));
    QCOMPARE(screen.watchCount(), 3);

    c.set(countProvider, 1);
    c.set(countProvider, 2);
    QCOMPARE(screen.heard, (QList<int>{1, 2})); // listen hears every change at once
    QTRY_COMPARE(screen.label_->text(), QStringLiteral("Counter: 2"));
    QCOMPARE(screen.refreshCount(), 2); // one refresh for both

    // The count is no longer shown: its subscription goes, a change of it refreshes nothing.
    c.set(showCountProvider, false);
    QTRY_COMPARE(screen.label_->text(), QStringLiteral("Counter"));
    QCOMPARE(screen.watchCount(), 2);
    const int refreshes = screen.refreshCount();
    c.set(countProvider, 3);
    QCoreApplication::processEvents();
    QCOMPARE(screen.refreshCount(), refreshes);
    for (int i = 0; i < 10; ++i)
        screen.refreshNow();
    QCOMPARE(screen.watchCount(), 2);
}

void ScreenTest::lifetimeEndsWithTheScreen()
{
    ProviderContainer c;
    StreamController<int> events;
    auto *screen = new CounterScreen(c, &events);
    int ticks = 0;
    QTimer *timer = screen->lifetime().timer(0);
    QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });
    timer->start();
    bool delayedRan = false;
    screen->lifetime().singleShot(0, [&] { delayedRan = true; });
    QPromise<int> pending;
    pending.start();
    bool continued = false;
    screen->lifetime().whenFinished(pending.future(), [&](QFuture<int>) { continued = true; });
    bool ended = false;
    screen->lifetime().onEnd([&] { ended = true; });

    events.add(1);
    QCOMPARE(screen->heardEvents, QList<int>{1});
    QVERIFY(events.hasListener());
    QCOMPARE(c.listenerCount(countProvider), 2); // the watch and the listen

    delete screen;
    QVERIFY(ended);
    QVERIFY(!events.hasListener());
    QCOMPARE(c.listenerCount(countProvider), 0);
    QCOMPARE(c.listenerCount(titleProvider), 0);
    pending.addResult(1);
    pending.finish();
    c.set(countProvider, 5);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(ticks, 0);
    QVERIFY(!delayedRan);
    QVERIFY(!continued);
}

void ScreenTest::lifetimeAbortsReplies()
{
    // A server that takes the connection and never answers: the reply stays running.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QNetworkAccessManager manager;
    ProviderContainer c;
    auto *screen = new CounterScreen(c);
    QNetworkReply *reply = screen->lifetime().track(
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/digest").arg(silent.serverPort())))));
    QVERIFY(silent.waitForNewConnection(5000));
    QVERIFY(reply->isRunning());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QSignalSpy destroyed(reply, &QObject::destroyed);
    delete screen;
    QCOMPARE(finished.count(), 1);
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QTRY_COMPARE(destroyed.count(), 1);
}

void ScreenTest::navigatorThroughItsPlace()
{
    Navigator::setAnimationsEnabled(false);
    ProviderContainer c;
    QWidget window;
    auto *nav = new Navigator(&window);
    nav->setRoot(new QWidget);
    auto *screen = new CounterScreen(c);
    QVERIFY(screen->navigator() == navigatorKey.navigator()); // not on a stack yet
    auto result = nav->push(screen);
    QCOMPARE(screen->navigator(), nav);
    QVERIFY(screen->closeRoute(std::any(7)));
    QVERIFY(result.isFinished());
    QCOMPARE(std::any_cast<int>(result.result()), 7);
}

void ScreenTest::everyControlNamed()
{
    ProviderContainer c;
    CounterScreen screen(c);
    QCOMPARE(screen.accessibleName(), QStringLiteral("Counter"));
    QVERIFY(unnamedControls(&screen).isEmpty());
    QCOMPARE(accessibleControlNames(&screen), (QStringList{"Add", "Volume"}));
    QCOMPARE(QAccessible::queryAccessibleInterface(screen.dial_)->role(), QAccessible::Dial);

    // A nameless button and a hand-painted control without a role are both found.
    auto *bare = new QPushButton(&screen);
    auto *painted = new Dial(&screen);
    QCOMPARE(unnamedControls(&screen), (QList<QWidget *>{bare, painted}));
}

QTEST_MAIN(ScreenTest)
#include "test_screen.moc"
