// The screen pattern: one refresh point that follows what it watched, a lifetime that ends
// subscriptions, listeners, timers, replies and continuations when the screen goes (never
// reaching a half-destroyed screen), the route-closed hook, the navigator reached through
// the screen's place, and accessible names for every control.

#include "platform/base/accessibility.h"
#include "platform/kit/navigator.h"
#include "platform/kit/screen.h"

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

// A screen whose reply, timer and continuations reach its own members. Its destructor marks
// it gone, so any of them arriving later is counted (and is a use after free under ASan).
struct Teardown {
    bool gone = false;
    int reachedGone = 0;
    int onEndWhole = 0;
    int onEndGone = 0;
    int slotsRun = 0;
};

class BusyScreen : public Screen {
public:
    BusyScreen(ProviderContainer &c, Teardown &t, QNetworkReply *reply, QFuture<int> pending, QWidget *parent = nullptr)
        : Screen(c, QStringLiteral("Busy"), parent), t_(t), log_(std::make_unique<QList<int>>())
    {
        auto reached = [this] {
            if (t_.gone)
                ++t_.reachedGone;
            else
                ++t_.slotsRun;
            log_->append(1);
        };
        lifetime().track(reply);
        connect(reply, &QNetworkReply::finished, this, reached);
        connect(reply, &QNetworkReply::errorOccurred, this, reached);
        QTimer *tick = lifetime().timer(3600 * 1000);
        connect(tick, &QTimer::timeout, this, reached);
        tick->start();
        lifetime().whenFinished(pending, [reached](const QFuture<int> &) { reached(); });
        // A promise of its own, cancelled when its members go: its continuation is tied to
        // the screen itself.
        own_.start();
        vorlo::platform::whenFinished(own_.future(), this, [reached](const QFuture<int> &) { reached(); });
        // Uses only what it captured: on a plain delete it runs after the subclass went.
        lifetime().onEnd([t = &t_] {
            if (t->gone)
                ++t->onEndGone;
            else
                ++t->onEndWhole;
        });
        listen(countProvider, [reached](const int &) { reached(); });
        refreshNow();
    }
    ~BusyScreen() override { t_.gone = true; }

private:
    Teardown &t_;
    std::unique_ptr<QList<int>> log_;
    QPromise<int> own_;
};

// Counts its route-closed calls where they outlive it, with what it saw at that moment.
struct Closings {
    QMap<QString, int> calls;
    QMap<QString, bool> futureDoneThen;
    QMap<QString, bool> stillRouted;
};

class RoutedScreen : public Screen {
public:
    RoutedScreen(ProviderContainer &c, const QString &name, Closings &log, QWidget *parent = nullptr)
        : Screen(c, name, parent), log_(log)
    {}
    QFuture<std::any> future;

protected:
    void routeClosed() override
    {
        const QString name = accessibleName();
        ++log_.calls[name];
        log_.futureDoneThen[name] = future.isValid() && future.isFinished();
        auto *nav = Navigator::of(this);
        log_.stillRouted[name] = nav && nav->routeOf(this).has_value()
            && nav->routeOf(this)->widget != nav->rootWidget();
    }

private:
    Closings &log_;
};

} // namespace

class ScreenTest : public QObject {
    Q_OBJECT

private slots:
    void refreshFollowsWatchedState();
    void newStyleRefreshesOnlyANewLook();
    void lifetimeEndsWithTheScreen();
    void lifetimeAbortsReplies();
    void teardownNeverReachesTheSubclass_data();
    void teardownNeverReachesTheSubclass();
    void routeClosedOnce_data();
    void routeClosedOnce();
    void routeClosedNeverAfterDestruction();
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

// A new style refreshes a screen when it changes the look the app reports for it (light,
// dark); a restyle that keeps the look (moving into a styled parent) does not. Without a look
// reported, every new style refreshes.
void ScreenTest::newStyleRefreshesOnlyANewLook()
{
    ProviderContainer c;
    QWidget styled;
    styled.setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    auto restyle = [&](CounterScreen &screen) {
        const int before = screen.refreshCount();
        QEvent e(QEvent::StyleChange);
        QCoreApplication::sendEvent(&screen, &e);
        return screen.refreshCount() - before;
    };
    {
        CounterScreen screen(c);
        QCOMPARE(restyle(screen), 1); // no look reported: every new style
    }
    int look = 0;
    Screen::setLookOf([&look](const QWidget *w) {
        for (; w; w = w->parentWidget())
            if (w->property("dark").toBool())
                return 1;
        return look;
    });
    {
        auto *screen = new CounterScreen(c);
        QCOMPARE(restyle(*screen), 0);
        screen->setParent(&styled); // restyled by the move, same look
        QCOMPARE(screen->refreshCount(), 1);
        styled.setProperty("dark", true);
        QCOMPARE(restyle(*screen), 1); // the look changed
        QCOMPARE(restyle(*screen), 0); // and is now the one refreshed for
        styled.setProperty("dark", false);
        QCOMPARE(restyle(*screen), 1);
        look = 2; // a look of the app's own making, no parent involved
        QCOMPARE(restyle(*screen), 1);
        delete screen;
    }
    Screen::setLookOf({});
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
    QPointer<QNetworkReply> reply = screen->lifetime().track(
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/digest").arg(silent.serverPort())))));
    QVERIFY(silent.waitForNewConnection(5000));
    QVERIFY(reply->isRunning());
    int heard = 0;
    QObject::connect(reply, &QNetworkReply::finished, [&] { ++heard; });
    QSignalSpy managerFinished(&manager, &QNetworkAccessManager::finished);
    delete screen;
    QVERIFY(!reply->isRunning());
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    // Nobody hears the abort: the owner may be half-destroyed by then.
    QCOMPARE(heard, 0);
    QCOMPARE(managerFinished.count(), 0);
    QTRY_VERIFY(reply.isNull());
}

// However a screen goes, what it started never reaches it once its subclass is destroyed:
// the reply's abort, the timer, the continuations and the listens. Run under the sanitizer
// build as well (a late call is a heap use after free there).
enum class TeardownWay { Deleted, DeleteLater, Popped, Removed, RootReplaced, ParentDeleted, NavigatorDeleted };
Q_DECLARE_METATYPE(TeardownWay)

void ScreenTest::teardownNeverReachesTheSubclass_data()
{
    QTest::addColumn<TeardownWay>("way");
    QTest::addColumn<bool>("endsWhole"); // its lifetime ends before the subclass goes
    QTest::newRow("delete") << TeardownWay::Deleted << false;
    QTest::newRow("deleteLater") << TeardownWay::DeleteLater << true;
    QTest::newRow("route popped") << TeardownWay::Popped << true;
    QTest::newRow("route removed") << TeardownWay::Removed << true;
    QTest::newRow("root replaced") << TeardownWay::RootReplaced << true;
    QTest::newRow("inside a deleted parent") << TeardownWay::ParentDeleted << false;
    QTest::newRow("navigator deleted") << TeardownWay::NavigatorDeleted << true;
}

void ScreenTest::teardownNeverReachesTheSubclass()
{
    QFETCH(TeardownWay, way);
    QFETCH(bool, endsWhole);
    Navigator::setAnimationsEnabled(false);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QNetworkAccessManager manager;
    ProviderContainer c;
    QPromise<int> pending;
    pending.start();
    Teardown t;
    QPointer<QNetworkReply> reply = manager.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(silent.serverPort()))));
    QVERIFY(silent.waitForNewConnection(5000));
    QVERIFY(reply->isRunning());

    auto window = std::make_unique<QWidget>();
    QPointer<Navigator> nav = new Navigator(window.get());
    nav->setRoot(new QWidget);
    auto *holder = new QWidget(window.get());
    QWidget *parent = way == TeardownWay::ParentDeleted ? holder : nullptr;
    QPointer<BusyScreen> screen = new BusyScreen(c, t, reply, pending.future(), parent);
    if (way == TeardownWay::Popped || way == TeardownWay::Removed || way == TeardownWay::NavigatorDeleted)
        nav->push(screen);
    if (way == TeardownWay::Removed)
        nav->push(new QWidget);
    if (way == TeardownWay::RootReplaced)
        nav->setRoot(screen);
    QCoreApplication::processEvents();
    c.set(countProvider, 1); // the listen hears a change while it is whole
    QCOMPARE(t.slotsRun, 1);

    switch (way) {
    case TeardownWay::Deleted:
        delete screen.data();
        break;
    case TeardownWay::DeleteLater:
        screen->deleteLater();
        break;
    case TeardownWay::Popped:
        nav->pop();
        break;
    case TeardownWay::Removed:
        QVERIFY(nav->popRoute(screen));
        break;
    case TeardownWay::RootReplaced:
        nav->setRoot(new QWidget);
        break;
    case TeardownWay::ParentDeleted:
        delete holder;
        break;
    case TeardownWay::NavigatorDeleted:
        delete nav.data();
        break;
    }
    QTRY_VERIFY(screen.isNull());
    QVERIFY(t.gone);
    // Whatever arrives now would reach a destroyed screen.
    c.set(countProvider, 2);
    pending.addResult(1);
    pending.finish();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(t.reachedGone, 0);
    QCOMPARE(t.slotsRun, 1); // the abort was heard by no one
    QCOMPARE(t.onEndWhole + t.onEndGone, 1);
    QCOMPARE(t.onEndWhole, endsWhole ? 1 : 0);
    QTRY_VERIFY(reply.isNull()); // aborted and deleted
    QVERIFY(unnamedControls(window.get()).isEmpty());
}

enum class CloseWay { Pop, CloseRoute, RemoveBelowTop, PopUntilFirst, RootReplaced };
Q_DECLARE_METATYPE(CloseWay)

void ScreenTest::routeClosedOnce_data()
{
    QTest::addColumn<CloseWay>("way");
    QTest::addColumn<QStringList>("closed"); // told, once each; the others not yet
    // "nested" is a screen inside the top route's content.
    QTest::newRow("pop") << CloseWay::Pop << QStringList{"top", "nested"};
    QTest::newRow("closeRoute") << CloseWay::CloseRoute << QStringList{"top", "nested"};
    QTest::newRow("removed below the top") << CloseWay::RemoveBelowTop << QStringList{"middle"};
    QTest::newRow("pop until first") << CloseWay::PopUntilFirst << QStringList{"middle", "top", "nested"};
    QTest::newRow("root replaced") << CloseWay::RootReplaced << QStringList{"root"};
}

void ScreenTest::routeClosedOnce()
{
    QFETCH(CloseWay, way);
    QFETCH(QStringList, closed);
    Navigator::setAnimationsEnabled(false);
    ProviderContainer c;
    Closings log;
    QWidget window;
    auto *nav = new Navigator(&window);
    QPointer<RoutedScreen> root = new RoutedScreen(c, QStringLiteral("root"), log);
    nav->setRoot(root);
    QPointer<RoutedScreen> middle = new RoutedScreen(c, QStringLiteral("middle"), log);
    middle->future = nav->push(middle);
    QPointer<RoutedScreen> top = new RoutedScreen(c, QStringLiteral("top"), log);
    QPointer<RoutedScreen> nested = new RoutedScreen(c, QStringLiteral("nested"), log, top);
    top->future = nav->showModalBottomSheet(top);
    const QStringList all{"root", "middle", "top", "nested"};

    switch (way) {
    case CloseWay::Pop:
        nav->pop();
        break;
    case CloseWay::CloseRoute:
        QVERIFY(top->closeRoute(std::any(3)));
        break;
    case CloseWay::RemoveBelowTop:
        QVERIFY(middle->closeRoute());
        break;
    case CloseWay::PopUntilFirst:
        nav->popUntilFirst();
        break;
    case CloseWay::RootReplaced:
        nav->setRoot(new QWidget);
        break;
    }
    for (const QString &name : all)
        QCOMPARE(log.calls.value(name), closed.contains(name) ? 1 : 0);
    for (const QString &name : closed) {
        if (name == QLatin1String("root") || name == QLatin1String("nested"))
            continue;
        QVERIFY2(!log.futureDoneThen.value(name), qPrintable(name)); // before its future completes
        QVERIFY2(!log.stillRouted.value(name), qPrintable(name));    // after the stack changed
    }
    // The screens of a closed route are still whole when told, and deleted afterwards.
    QPointer<RoutedScreen> first = closed.first() == QLatin1String("root") ? root
        : closed.first() == QLatin1String("middle")                        ? middle
                                                                           : top;
    QTRY_VERIFY(first.isNull());

    // Closing what is left, another root change and the deletions tell nobody twice.
    nav->popUntilFirst();
    nav->setRoot(new QWidget);
    QTRY_VERIFY(root.isNull() && middle.isNull() && top.isNull() && nested.isNull());
    for (const QString &name : all)
        QCOMPARE(log.calls.value(name), 1);
}

void ScreenTest::routeClosedNeverAfterDestruction()
{
    Navigator::setAnimationsEnabled(false);
    ProviderContainer c;
    Closings log;
    auto window = std::make_unique<QWidget>();
    auto *nav = new Navigator(window.get());
    nav->setRoot(new QWidget);
    // Deleted while its route is open: the later pop finds nobody to tell.
    auto *gone = new RoutedScreen(c, QStringLiteral("gone"), log);
    nav->push(gone);
    auto *above = new RoutedScreen(c, QStringLiteral("above"), log);
    nav->push(above);
    delete gone;
    nav->popUntilFirst();
    QCOMPARE(log.calls.value(QStringLiteral("gone")), 0);
    QCOMPARE(log.calls.value(QStringLiteral("above")), 1);
    // A window that closes with a route open: its screen goes without its route closing.
    auto *open = new RoutedScreen(c, QStringLiteral("open"), log);
    nav->push(open);
    window.reset();
    QCOMPARE(log.calls.value(QStringLiteral("open")), 0);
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
