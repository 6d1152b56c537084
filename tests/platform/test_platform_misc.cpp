// The debug-log switch and capture, the app lifecycle driven by a real window, and the insets
// a page keeps inside.

#include "platform/base/app_lifecycle.h"
#include "platform/base/debug_log.h"
#include "platform/kit/first_frame.h"
#include "platform/kit/safe_area.h"

#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

#include <thread>

using namespace vorlo::platform;

Q_DECLARE_METATYPE(AppLifecycleState)

class PlatformMiscTest : public QObject {
    Q_OBJECT

private slots:
    // Work held back for the first frame runs once, after the first paint, not before it.
    void afterFirstFrameWaitsForThePaint()
    {
        int runs = 0;
        bool paintedFirst = false;
        class Canvas : public QWidget {
        public:
            bool *painted;
            void paintEvent(QPaintEvent *) override { *painted = true; }
        } w;
        w.painted = &paintedFirst;
        w.resize(100, 100);
        QObject owner;
        vorlo::platform::afterFirstFrame(&owner, [&] {
            QVERIFY(paintedFirst);
            ++runs;
        });
        {
            QObject gone;
            vorlo::platform::afterFirstFrame(&gone, [&] { runs += 100; }); // its owner is gone first
        }
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0); // nothing drawn yet
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(runs, 1);
        w.update();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }

    // A page keeps its own margins (1, 2, 3, 4 here) plus, on its edges (all but the top), the
    // insets that touch it: its window's, or what the shell holding it gives, whenever given
    // (before the page joins the holder, or after it with no change of size) and however deep
    // the page sits in the holder; the window's as it turns, though the page keeps its size.
    void pageKeepsTheInsetsItIsGiven_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QMargins>("margins");
        QTest::newRow("none: the window's") << "" << QMargins(1 + 47, 2, 3 + 47, 4 + 21);
        QTest::newRow("before it joins") << "before" << QMargins(1, 2, 3 + 47, 4 + 21);
        QTest::newRow("after, same size") << "after" << QMargins(1, 2, 3 + 47, 4 + 21);
        QTest::newRow("to a holder further out") << "outer" << QMargins(1, 2, 3 + 47, 4 + 21);
        QTest::newRow("given again: the newest") << "again" << QMargins(1 + 5, 2, 3 + 6, 4);
        // The window turns after the page has its size (the desktop host's window does).
        QTest::newRow("the window turns later") << "turn" << QMargins(1, 2, 3, 4 + 34);
    }
    void pageKeepsTheInsetsItIsGiven()
    {
        QFETCH(QString, given);
        QFETCH(QMargins, margins);
        const QMargins beside(0, 0, 47, 21); // a page beside a rail, in landscape
        QWidget window;
        window.resize(844, 390);
        auto *outer = new QWidget(&window);
        auto *holder = new QWidget(outer);
        outer->setGeometry(100, 0, 744, 390);
        holder->setGeometry(0, 0, 744, 390);
        auto *page = new QWidget;
        new QVBoxLayout(page);
        keepInsideSafeArea(page, QMargins(1, 2, 3, 4), Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
        if (given == QLatin1String("before"))
            giveSafeArea(holder, beside);
        page->setParent(holder);
        page->setGeometry(holder->rect());
        window.show();
        QCoreApplication::processEvents();
        if (given == QLatin1String("after") || given == QLatin1String("again"))
            giveSafeArea(holder, beside);
        else if (given == QLatin1String("outer"))
            giveSafeArea(outer, beside);
        if (given == QLatin1String("again"))
            giveSafeArea(holder, QMargins(5, 9, 6, 0));
        if (given == QLatin1String("turn"))
            window.resize(390, 844);
        QCOMPARE(page->size(), holder->size());
        QCOMPARE(page->layout()->contentsMargins(), margins);
    }

    void captureCollectsLines();
    void disabledWritesNothing();
    void nestedCapturePassesLinesOn();
    void linesFromAnotherThread();
    void setStateEmitsOncePerChange();
    void windowDrivesLifecycle();

private:
    static void resetLifecycle()
    {
        AppLifecycle::instance().attach(nullptr);
        AppLifecycle::instance().setState(AppLifecycleState::Resumed);
    }
};

void PlatformMiscTest::captureCollectsLines()
{
    DebugLog::setSink([](const QString &) {}); // the capture passes lines on; keep stderr quiet
    DebugLogCapture capture;
    debugLog(QStringLiteral("[Main] first"));
    DebugLog::write(QStringLiteral("✅ second"));
    QCOMPARE(capture.lines(), (QStringList{QStringLiteral("[Main] first"), QStringLiteral("✅ second")}));
    QVERIFY(capture.contains(QStringLiteral("Main]")));
    QVERIFY(!capture.contains(QStringLiteral("third")));
    capture.clear();
    QVERIFY(capture.lines().isEmpty());
    DebugLog::setSink({});
}

void PlatformMiscTest::disabledWritesNothing()
{
    int sinkCalls = 0;
    DebugLog::setSink([&](const QString &) { ++sinkCalls; });
    {
        DebugLogCapture capture;
        DebugLog::setEnabled(false);
        QVERIFY(!DebugLog::isEnabled());
        debugLog(QStringLiteral("hidden"));
        DebugLog::setEnabled(true);
        debugLog(QStringLiteral("shown"));
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("shown")});
    }
    QCOMPARE(sinkCalls, 1); // the sink never saw the line written while disabled
    DebugLog::setSink({});
}

void PlatformMiscTest::nestedCapturePassesLinesOn()
{
    QStringList sunk;
    DebugLog::setSink([&](const QString &l) { sunk.append(l); });
    {
        DebugLogCapture outer;
        {
            DebugLogCapture inner;
            debugLog(QStringLiteral("one"));
            QCOMPARE(inner.lines(), QStringList{QStringLiteral("one")});
        }
        debugLog(QStringLiteral("two"));
        QCOMPARE(outer.lines(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    }
    debugLog(QStringLiteral("three"));
    QCOMPARE(sunk, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    DebugLog::setSink({});
}

void PlatformMiscTest::linesFromAnotherThread()
{
    DebugLog::setSink([](const QString &) {}); // 400 lines need not reach stderr
    DebugLogCapture capture;
    std::thread worker([] {
        for (int i = 0; i < 200; ++i)
            debugLog(QStringLiteral("worker %1").arg(i));
    });
    for (int i = 0; i < 200; ++i)
        debugLog(QStringLiteral("main %1").arg(i));
    worker.join();
    QCOMPARE(capture.lines().size(), 400);
    DebugLog::setSink({});
}

void PlatformMiscTest::setStateEmitsOncePerChange()
{
    resetLifecycle();
    QList<AppLifecycleState> seen;
    auto sub = AppLifecycle::instance().changes().listen([&](const AppLifecycleState &s) { seen.append(s); });
    auto &lifecycle = AppLifecycle::instance();
    lifecycle.setState(AppLifecycleState::Resumed); // no change
    lifecycle.setState(AppLifecycleState::Inactive);
    lifecycle.setState(AppLifecycleState::Inactive);
    lifecycle.setState(AppLifecycleState::Paused);
    lifecycle.setState(AppLifecycleState::Resumed);
    QCOMPARE(
        seen,
        (QList<AppLifecycleState>{AppLifecycleState::Inactive, AppLifecycleState::Paused, AppLifecycleState::Resumed}));
    QCOMPARE(lifecycle.state(), AppLifecycleState::Resumed);
}

void PlatformMiscTest::windowDrivesLifecycle()
{
    resetLifecycle();
    auto &lifecycle = AppLifecycle::instance();
    QWidget window;
    window.resize(390, 844);
    lifecycle.attach(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(lifecycle.state(), AppLifecycleState::Resumed);

    QList<AppLifecycleState> seen;
    auto sub = lifecycle.changes().listen([&](const AppLifecycleState &s) { seen.append(s); });
    window.hide();
    QCOMPARE(lifecycle.state(), AppLifecycleState::Paused);
    window.show();
    QTRY_COMPARE(lifecycle.state(), AppLifecycleState::Resumed);
    // Paused once, then back (through Inactive where the window manager activates it later).
    QCOMPARE(seen.first(), AppLifecycleState::Paused);
    QCOMPARE(seen.last(), AppLifecycleState::Resumed);
    QCOMPARE(seen.count(AppLifecycleState::Paused), 1);

    // Losing the focus to another window alone is inactive, not paused.
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_COMPARE(lifecycle.state(), AppLifecycleState::Inactive);
    window.activateWindow();
    QTRY_COMPARE(lifecycle.state(), AppLifecycleState::Resumed);
    other.hide();

    window.showMinimized();
    QTRY_COMPARE(lifecycle.state(), AppLifecycleState::Paused);

    // A detached window no longer drives the state.
    lifecycle.attach(nullptr);
    window.showNormal();
    QCoreApplication::processEvents();
    QCOMPARE(lifecycle.state(), AppLifecycleState::Paused);
    resetLifecycle();
}

QTEST_MAIN(PlatformMiscTest)
#include "test_platform_misc.moc"
