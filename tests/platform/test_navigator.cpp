/*
 * Exercises Navigator as a stack of pages, dialogs and bottom sheets over one root: what a push
 * shows, how each way of closing ends the route's future, and where focus, clicks and observer
 * events go meanwhile. Every test starts from init() with a new 390 by 844 window whose root is
 * already set, so the stack begins at depth 1, and cleanup() deletes it again. Animations are off
 * except inside one test, so geometry and visibility can be checked straight after a call. Content
 * handed to the navigator belongs to it, and a test that checks its deletion calls flushDeletes()
 * first.
 */
#include "platform/kit/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <map>
#include <string>

using namespace vorlo::platform;
using Map = std::map<std::string, std::string>;

namespace {

// Records every observed event as "push:<name>:<previous name>" and so on.
class RecordingObserver : public NavigatorObserver {
public:
    // Keeps growing until a test clears it, so tests that care only about later events clear it
    // after their setup.
    QStringList events;
    // The first route has nothing under it, so setting a root is recorded as "push:/:-".
    static QString nameOf(const RouteInfo *r) { return r ? r->name : QStringLiteral("-"); }
    void didPush(const RouteInfo &route, const RouteInfo *previous) override
    {
        events << QStringLiteral("push:%1:%2").arg(route.name, nameOf(previous));
    }
    void didPop(const RouteInfo &route, const RouteInfo *previous) override
    {
        events << QStringLiteral("pop:%1:%2").arg(route.name, nameOf(previous));
    }
    // Kept apart from didPop() because the navigator reports a route that leaves from below the
    // top this way.
    void didRemove(const RouteInfo &route, const RouteInfo *previous) override
    {
        events << QStringLiteral("remove:%1:%2").arg(route.name, nameOf(previous));
    }
};

// A content widget with a fixed preferred size, like a small dialog body.
QWidget *box(const QSize &hint, const QString &name = {})
{
    // Made without a parent, so it must be handed to a navigator, which then owns it.
    auto *w = new QLabel(name);
    w->setObjectName(name);
    // A fixed size cannot be stretched by the route around it, so a 10 by 10 page stays that small
    // while its route fills the navigator.
    w->setFixedSize(hint);
    return w;
}

// True when the widget under p (in navigator coordinates) is w or inside w.
bool hits(Navigator *nav, QPoint p, const QWidget *w)
{
    // childAt() gives the deepest visible child in stacking order, so this tells which widget a
    // click would reach. The widget barrierOf() returns also contains the dialog, so a hit on it
    // proves a bare barrier only at a point outside the panel, such as (5, 5).
    QWidget *at = nav->childAt(p);
    return at && (at == w || w->isAncestorOf(at));
}

// Counts the restyles it hears: each one is a pass over the styles of it and all it holds.
class StyleCounter : public QLabel {
public:
    using QLabel::QLabel;
    int restyles = 0;

protected:
    void changeEvent(QEvent *e) override
    {
        // Moving a widget under a parent with another style sheet brings this event too, which
        // pagesBuiltInPlaceAreStyledOnce() relies on.
        if (e->type() == QEvent::StyleChange)
            ++restyles;
        // The label still handles the event itself, so counting does not change how it looks.
        QLabel::changeEvent(e);
    }
};

// processEvents() does not run deletions queued with deleteLater() at the same loop level, so they
// are sent by hand here. The null receiver means those of all objects.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Sends straight to w without looking for the widget under the pointer, so w gets the event even
// when the point lies outside it. The local position is worked out anew each time, because w may
// have moved since the last event.
void sendMouse(QWidget *w, QEvent::Type type, QPointF global, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, w->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// A mouse drag on w between two points given in w's coordinates at the start (the widget
// may move while it is dragged; the pointer does not follow it).
void drag(QWidget *w, QPoint from, QPoint to)
{
    // Both ends are turned into global points before the press. Mapped later, they would include
    // the distance the sheet itself has moved.
    const QPointF a = w->mapToGlobal(QPointF(from));
    const QPointF b = w->mapToGlobal(QPointF(to));
    sendMouse(w, QEvent::MouseButtonPress, a, Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, (a + b) / 2, Qt::LeftButton);
    sendMouse(w, QEvent::MouseMove, b, Qt::LeftButton);
    // The buttons of an event are those still down after it, so a release of the only button
    // carries none.
    sendMouse(w, QEvent::MouseButtonRelease, b, Qt::NoButton);
}

} // namespace

// Each test slot, and each row of its _data() table, runs between its own init() and cleanup(), so
// no stack state passes from one to the next. The _data() slots only fill the table that QFETCH
// reads in the slot of the same name.
class NavigatorTest : public QObject {
    Q_OBJECT

private:
    // Owns nav_ as its child, and through it whatever is on the stack.
    QWidget *window_ = nullptr;
    // Goes with window_, so it is valid only between init() and cleanup().
    Navigator *nav_ = nullptr;
    // Still points at the first root after a test replaces it, and the navigator deletes that one.
    // Use nav_->rootWidget() from then on.
    QWidget *root_ = nullptr;

    // The three ways of opening return the same type of future, so pushResult() can check them
    // alike. Any kind but "page" or "dialog" opens a sheet.
    QFuture<std::any> open(const QString &kind, QWidget *w, const QString &name)
    {
        if (kind == QLatin1String("page"))
            return nav_->push(w, {.name = name});
        if (kind == QLatin1String("dialog"))
            return nav_->showDialog(w, {.name = name});
        return nav_->showModalBottomSheet(w, {.name = name});
    }

private slots:
    // The switch is static, so it also covers the navigators that tests build for themselves.
    void initTestCase() { Navigator::setAnimationsEnabled(false); }

    void init()
    {
        window_ = new QWidget;
        // Many expected numbers rest on this size: a sheet 300 high has its top at y = 844 - 300 =
        // 544, and a dialog 300 wide starts at x = 45.
        window_->resize(390, 844);
        nav_ = new Navigator(window_);
        root_ = box({10, 10}, QStringLiteral("root"));
        nav_->setRoot(root_);
        // A child counts as visible only when its window is shown too, so the isVisible() checks
        // need this.
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

    // Deleting the window takes the navigator and its routes along. Deletions still queued then
    // run here and not in the middle of the next test.
    void cleanup()
    {
        delete window_;
        window_ = nullptr;
        flushDeletes();
    }

    // No layout manages the navigator here, so following the window's size is its own work.
    void fillsParent()
    {
        QCOMPARE(nav_->geometry(), window_->rect());
        window_->resize(844, 390);
        QCOMPARE(nav_->size(), QSize(844, 390));
        QCOMPARE(root_->size(), QSize(10, 10)); // fixed-size content keeps its size
    }

    void pushResult_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("result");
        QTest::newRow("page, bool") << "page"
                                    << "bool";
        QTest::newRow("page, none") << "page"
                                    << "none";
        QTest::newRow("dialog, map") << "dialog"
                                     << "map";
        QTest::newRow("dialog, none") << "dialog"
                                      << "none";
        QTest::newRow("sheet, bool") << "sheet"
                                     << "bool";
        QTest::newRow("sheet, map") << "sheet"
                                    << "map";
    }

    // Follows a result from pop() to its future for each kind of route: unfinished while the route
    // is shown, finished when pop() returns, and passed to the continuation as well.
    void pushResult()
    {
        QFETCH(QString, kind);
        QFETCH(QString, result);
        // A QPointer turns null when the widget is destroyed, which is how the end of the test
        // sees the deletion.
        QPointer<QWidget> content = box({200, 120}, QStringLiteral("c"));
        QFuture<std::any> f = open(kind, content, QStringLiteral("c"));
        QCOMPARE(nav_->depth(), 2);
        QCOMPARE(nav_->topWidget(), content.data());
        QVERIFY(!f.isFinished());

        bool resumed = false;
        // Starts with a value because "no result" arrives as an empty any. If it started empty,
        // the check for no result would hold even when nothing was delivered.
        std::any seen = std::string("untouched");
        QObject ctx;
        f.then(&ctx, [&](std::any v) {
            resumed = true;
            seen = std::move(v);
        });

        // Stays empty for the "none" rows, so those pop with an any that holds nothing.
        std::any value;
        if (result == QLatin1String("bool"))
            value = true;
        else if (result == QLatin1String("map"))
            value = Map{{"action", "confirm_subtasks"}, {"taskId", "t1"}};
        nav_->pop(value);

        QVERIFY(f.isFinished());
        QCOMPARE(nav_->depth(), 1);
        QCOMPARE(nav_->topWidget(), root_);
        // Lets the continuation run in case it was queued and not called directly.
        QCoreApplication::processEvents();
        QVERIFY(resumed); // a continuation runs for "no result" as well
        const std::any got = f.result();
        if (result == QLatin1String("none")) {
            QVERIFY(!got.has_value());
            QVERIFY(!seen.has_value());
        } else if (result == QLatin1String("bool")) {
            QCOMPARE(std::any_cast<bool>(got), true);
        } else {
            // The extra parentheses make the map one macro argument, since braces do not keep the
            // preprocessor from splitting at the commas.
            QCOMPARE(std::any_cast<Map>(got), (Map{{"action", "confirm_subtasks"}, {"taskId", "t1"}}));
        }
        flushDeletes();
        QVERIFY(content.isNull()); // the navigator owned it
        QVERIFY(root_->isVisible());
    }

    void popUntilFirstCompletesEveryRouteInOrder()
    {
        RecordingObserver obs;
        nav_->addObserver(&obs);
        auto fPage = nav_->push(box({10, 10}), {.name = "page"});
        auto fDialog = nav_->showDialog(box({200, 100}), {.name = "dialog"});
        auto fSheet = nav_->showModalBottomSheet(box({200, 100}), {.name = "sheet"});
        // Drops the three pushes, so the list compared below holds pops alone.
        obs.events.clear();

        // Code resuming on any of the futures finds the stack back at its first route.
        QList<int> depthsSeen;
        QObject ctx;
        // Attached before the pops, so each continuation reads the depth at the moment its own
        // future lets it run.
        for (auto *f : {&fPage, &fDialog, &fSheet})
            f->then(&ctx, [&](const std::any &) { depthsSeen << nav_->depth(); });

        nav_->popUntilFirst();
        QCOMPARE(nav_->depth(), 1);
        // The routes go from the top down, and each names the one directly beneath it at that
        // moment. The last finds the root, which goes by "/".
        QCOMPARE(obs.events, QStringList({"pop:sheet:dialog", "pop:dialog:page", "pop:page:/"}));
        for (auto *f : {&fPage, &fDialog, &fSheet}) {
            QVERIFY(f->isFinished());
            QVERIFY(!f->result().has_value());
        }
        QCoreApplication::processEvents();
        // The stack starts 4 deep. If each future were finished as soon as its own route went, the
        // sheet's continuation could read 3, so all three must wait until the last pop is done.
        QCOMPARE(depthsSeen, QList<int>({1, 1, 1}));
        QVERIFY(root_->isVisible());

        obs.events.clear();
        nav_->popUntilFirst(); // nothing above the first: nothing happens
        QVERIFY(obs.events.isEmpty());
    }

    void observerSeesPushesAndPopsWithPrevious()
    {
        RecordingObserver obs;
        nav_->addObserver(&obs);
        nav_->addObserver(&obs); // twice is once
        nav_->push(box({10, 10}), {.name = "a"});
        nav_->showDialog(box({100, 100}), {.name = "d"});
        nav_->pop(true);
        nav_->showModalBottomSheet(box({100, 100}), {.name = "s"});
        nav_->pop();
        nav_->pop();
        // Six calls give six events, so the second addObserver() added nothing. The previous route
        // is whatever lies directly beneath, of any kind: both the dialog and the sheet name page
        // "a".
        QCOMPARE(obs.events, QStringList({"push:a:/", "push:d:a", "pop:d:a", "push:s:a", "pop:s:a", "pop:a:/"}));

        nav_->removeObserver(&obs);
        nav_->push(box({10, 10}), {.name = "b"});
        nav_->pop();
        // Still the six from before: the push and pop of "b" are not heard after removal.
        QCOMPARE(obs.events.size(), 6);
    }

    void observerLifetimes()
    {
        // An observer that goes first detaches itself; a navigator that goes first is forgotten.
        auto *early = new RecordingObserver;
        nav_->addObserver(early);
        // Deleted while still registered. The push and pop that follow would call into freed
        // memory if the navigator kept the pointer.
        delete early;
        nav_->push(box({10, 10}), {.name = "a"});
        nav_->pop();

        RecordingObserver late;
        // Has no parent, so the test itself deletes it while the observer is still registered.
        auto *other = new Navigator;
        other->addObserver(&late);
        other->setRoot(box({10, 10}));
        // Setting the first root counts as a push with no previous route.
        QCOMPARE(late.events, QStringList({"push:/:-"}));
        // The observer is a local and is destroyed after this, so its destructor must not reach
        // back to the navigator that has gone.
        delete other;
    }

    // At depth 1 each way of closing is tried: pop() does nothing even with a result, and
    // maybePop() and popRoute() return false. The root's future is not involved and no observer
    // hears anything.
    void popAtFirstRouteIsNoop()
    {
        RecordingObserver obs;
        nav_->addObserver(&obs);
        QVERIFY(!nav_->canPop());
        nav_->pop(true);
        QVERIFY(!nav_->maybePop());
        QVERIFY(!nav_->popRoute(root_));
        QCOMPARE(nav_->depth(), 1);
        QCOMPARE(nav_->topWidget(), root_);
        QVERIFY(root_->isVisible());
        QVERIFY(obs.events.isEmpty());
    }

    void replaceRootIsNoPop()
    {
        RecordingObserver obs;
        nav_->addObserver(&obs);
        QPointer<QWidget> oldRoot = root_;
        auto *page = box({10, 10}, QStringLiteral("p"));
        nav_->push(page, {.name = "p"});
        obs.events.clear();

        auto *newRoot = box({10, 10}, QStringLiteral("root2"));
        // Done while a page covers the root: the page stays on top, the depth stays 2, and
        // observers hear neither a push nor a pop.
        nav_->replaceRoot(newRoot);
        QVERIFY(obs.events.isEmpty());
        QCOMPARE(nav_->depth(), 2);
        QCOMPARE(nav_->rootWidget(), newRoot);
        QCOMPARE(nav_->topWidget(), page);
        flushDeletes();
        QVERIFY(oldRoot.isNull());
        nav_->pop();
        // The new root came in while covered, so it is this pop that has to bring it into view.
        QVERIFY(newRoot->isVisible());
    }

    void pagesHideWhatIsBelow()
    {
        auto *a = box({10, 10});
        nav_->push(a);
        QVERIFY(a->isVisible());
        QVERIFY(!root_->isVisible()); // covered pages are hidden but kept
        QCOMPARE(nav_->routeOf(a)->kind, RouteKind::Page);
        // The content keeps its 10 by 10 size, so it is the parent holding it that must fill the
        // navigator.
        QCOMPARE(a->parentWidget()->geometry(), nav_->rect());
        nav_->pop();
        QVERIFY(root_->isVisible());
    }

    void dialogStandsCentredAbovePage()
    {
        auto *page = box({10, 10}, QStringLiteral("page"));
        nav_->push(page);
        auto *dialog = box({300, 200}, QStringLiteral("dialog"));
        nav_->showDialog(dialog, {.name = "d"});

        QVERIFY(dialog->isVisible());
        QVERIFY(page->isVisible()); // a dialog does not hide what lies below it
        QWidget *panel = nav_->panelOf(dialog);
        QWidget *barrier = nav_->barrierOf(dialog);
        QVERIFY(panel && barrier);
        QCOMPARE(barrier->geometry(), nav_->rect());
        QCOMPARE(panel->size(), QSize(300, 200));
        // QRect::center() rounds down, but alike on both sides: the navigator's centre is (194,
        // 421), and a 300 by 200 panel at (45, 322) has the same one.
        QCOMPARE(panel->geometry().center(), nav_->rect().center());
        // Stacked above the page: the page's own area is behind the barrier now.
        QVERIFY(hits(nav_, panel->geometry().center(), dialog));
        // The panel begins at (45, 322), so this point lies outside it and only the barrier can be
        // hit.
        QVERIFY(hits(nav_, QPoint(5, 5), barrier));
        QVERIFY(!hits(nav_, QPoint(5, 5), page));

        // Too wide a dialog keeps 40 px from the sides.
        auto *wide = box({1000, 100});
        nav_->showDialog(wide);
        // It is the panel that is held to 310, since the box inside is fixed at 1000 and cannot
        // shrink.
        QCOMPARE(nav_->panelOf(wide)->width(), 390 - 80);
        // A full-screen dialog covers everything.
        auto *full = box({10, 10});
        nav_->showDialog(full, {.barrierDismissible = false, .fullScreen = true});
        QCOMPARE(nav_->panelOf(full)->geometry(), nav_->rect());
    }

    void barrierTapAndEscape_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<QString>("gesture");
        QTest::newRow("dismissible, tap") << true << "tap";
        QTest::newRow("not dismissible, tap") << false << "tap";
        QTest::newRow("dismissible, escape") << true << "escape";
        QTest::newRow("not dismissible, escape") << false << "escape";
        QTest::newRow("dismissible, tap inside") << true << "inside";
    }

    // Tries each gesture with and without permission to dismiss. A gesture that closes the dialog
    // finishes its future without a value, and one that does not leaves both future and depth
    // alone.
    void barrierTapAndEscape()
    {
        QFETCH(bool, dismissible);
        QFETCH(QString, gesture);
        // Key events sent to a window go on to its focus widget, so the window has to be active
        // for Escape to arrive.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        auto *dialog = box({200, 100});
        auto f = nav_->showDialog(dialog, {.barrierDismissible = dismissible});
        // Clicks go to the window and not to a widget, so Qt picks the target by position and the
        // stacking of barrier and panel is tested too.
        QWindow *win = window_->windowHandle();
        if (gesture == QLatin1String("tap"))
            QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(5, 5));
        else if (gesture == QLatin1String("inside"))
            QTest::mouseClick(win, Qt::LeftButton, {}, nav_->panelOf(dialog)->geometry().topLeft() + QPoint(3, 3));
        else
            QTest::keyClick(win, Qt::Key_Escape);

        // A click 3 px inside the panel's corner belongs to the dialog, so it must not dismiss
        // even a dismissible one.
        const bool closes = dismissible && gesture != QLatin1String("inside");
        QCOMPARE(f.isFinished(), closes);
        QCOMPARE(nav_->depth(), closes ? 1 : 2);
        if (closes)
            QVERIFY(!f.result().has_value());
    }

    void escapeOnPages_data()
    {
        QTest::addColumn<bool>("closesOnEscape");
        QTest::newRow("a page that asks for it") << true;
        QTest::newRow("a page that does not (a running task)") << false;
    }
    void escapeOnPages()
    {
        QFETCH(bool, closesOnEscape);
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        auto f = nav_->push(box({390, 844}), {.closesOnEscape = closesOnEscape});
        QTest::keyClick(window_->windowHandle(), Qt::Key_Escape);
        QCOMPARE(f.isFinished(), closesOnEscape);
        // The closing row is already back at depth 1 here, while the other row still has its page
        // and needs the popUntilFirst() below.
        QCOMPARE(nav_->depth(), closesOnEscape ? 1 : 2);
        // The first route never goes.
        nav_->popUntilFirst();
        QTest::keyClick(window_->windowHandle(), Qt::Key_Escape);
        QCOMPARE(nav_->depth(), 1);
    }

    void escapeClosesOnlyPagesThatAskForIt()
    {
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        QWindow *win = window_->windowHandle();
        auto *plain = box({10, 10});
        nav_->push(plain);
        QTest::keyClick(win, Qt::Key_Escape);
        QCOMPARE(nav_->depth(), 2); // a page stays unless it asked
        auto *closing = box({10, 10});
        // Here the wish is set on the widget before the push, where escapeOnPages() passes it as a
        // route option. Both ways must work.
        Navigator::setClosesOnEscape(closing);
        auto f = nav_->push(closing);
        bool vetoed = true;
        auto *guarded = box({10, 10});
        Navigator::setClosesOnEscape(guarded);
        // The guard holds vetoed by reference, so changing the variable later changes its answer
        // without another push.
        nav_->push(guarded, {.onWillPop = [&] { return !vetoed; }});
        QTest::keyClick(win, Qt::Key_Escape);
        // Root, plain, closing and guarded make 4. The refused Escape must not fall through to the
        // page beneath, which would accept it.
        QCOMPARE(nav_->depth(), 4); // its onWillPop said no
        vetoed = false;
        QTest::keyClick(win, Qt::Key_Escape);
        QCOMPARE(nav_->depth(), 3);
        QTest::keyClick(win, Qt::Key_Escape);
        // Each Escape closes one route: first guarded, then closing. That leaves the root and the
        // plain page, which never asked.
        QCOMPARE(nav_->depth(), 2);
        QVERIFY(f.isFinished());
        // The first route never goes, even when it asks.
        nav_->pop();
        Navigator::setClosesOnEscape(nav_->rootWidget());
        QTest::keyClick(win, Qt::Key_Escape);
        QCOMPARE(nav_->depth(), 1);
    }

    void sheetStandsAboveDialogPushedBefore()
    {
        auto *dialog = box({200, 200});
        nav_->showDialog(dialog);
        auto *sheet = box({390, 300});
        nav_->showModalBottomSheet(sheet);
        QWidget *panel = nav_->panelOf(sheet);
        // QRect::bottom() is top + height - 1, so a sheet that touches the lower edge of an 844
        // high area has its bottom at 843.
        QCOMPARE(panel->geometry().bottom(), nav_->height() - 1);
        QCOMPARE(panel->width(), 390);
        QVERIFY(hits(nav_, panel->geometry().center(), sheet));
        // The dialog's centre lies under the sheet's barrier, not open to clicks.
        QVERIFY(hits(nav_, QPoint(195, 100), nav_->barrierOf(sheet)));
        QVERIFY(dialog->isVisible());
        nav_->pop();
        // With the sheet gone, the dialog's own centre takes clicks again.
        QVERIFY(hits(nav_, nav_->panelOf(dialog)->geometry().center(), dialog));
    }

    // A fixed height of -1 means none was asked for, so the content decides. The cap also holds
    // for a fixed height, which is why 600 comes out as 474.
    void sheetHeights_data()
    {
        QTest::addColumn<int>("hintHeight");
        QTest::addColumn<bool>("scrollControlled");
        QTest::addColumn<int>("fixedHeight");
        QTest::addColumn<int>("expected");
        // The area is 844 high; 9/16 of it is 474.
        QTest::newRow("content height") << 200 << false << -1 << 200;
        // 844 * 9 / 16 is 474.75, and the fraction is dropped, not rounded up to 475.
        QTest::newRow("tall content, capped at 9/16") << 2000 << false << -1 << 474;
        QTest::newRow("tall content, scroll-controlled") << 2000 << true << -1 << 844;
        QTest::newRow("fixed height") << 50 << false << 300 << 300;
        QTest::newRow("fixed height over the cap") << 50 << false << 600 << 474;
    }

    void sheetHeights()
    {
        QFETCH(int, hintHeight);
        QFETCH(bool, scrollControlled);
        QFETCH(int, fixedHeight);
        QFETCH(int, expected);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        // The default margins would add to the content's height, and the 200 row would come out
        // taller than 200.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *spacer = new QWidget;
        // Only the spacer has a fixed height. The content around it can still be stretched or
        // squeezed, which box() would not allow.
        spacer->setFixedHeight(hintHeight);
        layout->addWidget(spacer);
        nav_->showModalBottomSheet(content, {.isScrollControlled = scrollControlled, .height = fixedHeight});
        QWidget *panel = nav_->panelOf(content);
        QCOMPARE(panel->height(), expected);
        QCOMPARE(panel->geometry().bottom(), 843);
        // Landscape keeps the sheet at the bottom and within its maximum width.
        window_->resize(844, 390);
        QCOMPARE(panel->geometry().bottom(), 389);
        // 640 is the widest a sheet gets. In portrait the area is only 390 wide, below that limit,
        // so the sheet fills it. Here the 204 px left over are split evenly, giving x = 102.
        QCOMPARE(panel->width(), 640);
        QCOMPARE(panel->x(), (844 - 640) / 2);
    }

    void sheetFollowsItsContent()
    {
        // Content that shows more after it opened gets a taller sheet.
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        // Without spacing, the two parts add up to exactly 120 + 200 = 320.
        layout->setSpacing(0);
        auto *top = new QWidget;
        top->setFixedHeight(120);
        auto *more = new QWidget;
        more->setFixedHeight(200);
        // Hidden explicitly, so the layout leaves it out of its size and the sheet opens 120 high.
        more->hide();
        layout->addWidget(top);
        layout->addWidget(more);
        nav_->showModalBottomSheet(content, {.isScrollControlled = true});
        QWidget *panel = nav_->panelOf(content);
        QCOMPARE(panel->height(), 120);
        more->show();
        // The layout reports its new size through the event loop, so the height is polled and not
        // read at once.
        QTRY_COMPARE(panel->height(), 320);
        // The bottom edge stays put, so the sheet grows upwards.
        QCOMPARE(panel->geometry().bottom(), 843);
    }

    void sheetDragDown()
    {
        auto *content = box({390, 300});
        auto f = nav_->showModalBottomSheet(content);
        QWidget *panel = nav_->panelOf(content);
        // Moves 90 px, where half of the 300 px sheet is 150.
        drag(panel, QPoint(100, 10), QPoint(100, 100)); // less than half: springs back
        QCOMPARE(nav_->depth(), 2);
        QCOMPARE(panel->y(), 844 - 300);
        // Moves 190 px, past the 150 that decides.
        drag(panel, QPoint(100, 10), QPoint(100, 200)); // more than half: closes
        QCOMPARE(nav_->depth(), 1);
        QVERIFY(f.isFinished());
        QVERIFY(!f.result().has_value());

        auto *fixed = box({390, 300});
        nav_->showModalBottomSheet(fixed, {.enableDrag = false});
        // 280 px would be far enough to close a draggable sheet of this height, so only enableDrag
        // keeps this one open.
        drag(nav_->panelOf(fixed), QPoint(100, 10), QPoint(100, 290));
        QCOMPARE(nav_->depth(), 2);
    }

    void draggableSheet()
    {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        auto *list = new QListWidget;
        for (int i = 0; i < 100; ++i)
            list->addItem(QStringLiteral("row %1").arg(i));
        layout->addWidget(new QLabel(QStringLiteral("header")));
        layout->addWidget(list);
        // The three fractions are the starting, smallest and largest height as parts of the
        // navigator's height.
        auto f = nav_->showModalBottomSheet(content,
                                            {.isScrollControlled = true, .fractions = SheetFractions{0.5, 0.3, 0.85}});
        QWidget *panel = nav_->panelOf(content);
        QCOMPARE(nav_->sheetFraction(content), 0.5);
        // 0.5 * 844 = 422.
        QCOMPARE(panel->height(), 422);

        // Values outside the range are pulled to the nearer limit, here 0.85 and below 0.3, and a
        // setter call never closes the sheet.
        nav_->setSheetFraction(content, 2.0);
        QCOMPARE(nav_->sheetFraction(content), 0.85);
        nav_->setSheetFraction(content, 0.0);
        QCOMPARE(nav_->sheetFraction(content), 0.3);

        // Dragging up grows it, never past the maximum.
        nav_->setSheetFraction(content, 0.5);
        // 84 px up is 84 / 844, about 0.0995, so the sheet ends near 0.5995. That is why the check
        // allows a small difference.
        drag(panel, QPoint(100, 5), QPoint(100, 5 - 84));
        QVERIFY(qAbs(nav_->sheetFraction(content) - 0.6) < 0.01);
        // 805 px up would take the sheet beyond the full height, so it stops at 0.85, which is
        // 717.4 and rounds to 717 px.
        drag(panel, QPoint(100, 5), QPoint(100, -800));
        QCOMPARE(nav_->sheetFraction(content), 0.85);
        QCOMPARE(panel->height(), qRound(0.85 * 844));

        // The wheel over the list grows the sheet first and scrolls the list only at the top.
        nav_->setSheetFraction(content, 0.5);
        QWheelEvent down(QPointF(50, 50), list->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // An item view gets its wheel events at the viewport, so the sheet has to step in there
        // before the list scrolls.
        QCoreApplication::sendEvent(list->viewport(), &down);
        QVERIFY(nav_->sheetFraction(content) > 0.5);
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        nav_->setSheetFraction(content, 0.85);
        // The same event again, but now the sheet has no room left to grow, so the list scrolls.
        QCoreApplication::sendEvent(list->viewport(), &down);
        QVERIFY(list->verticalScrollBar()->value() > 0);

        // Dragged below its minimum by more than half of it: closed with no result.
        nav_->setSheetFraction(content, 0.3);
        // At 0.3 the sheet is about 253 px high and half of that is about 127, so 200 px down
        // closes it.
        drag(panel, QPoint(100, 5), QPoint(100, 5 + 200));
        QCOMPARE(nav_->depth(), 1);
        QVERIFY(f.isFinished());
        QVERIFY(!f.result().has_value());
        // -1 is the answer for content that is not in a sheet with fractions, such as the root.
        QCOMPARE(nav_->sheetFraction(root_), -1.0);
    }

    void willPopGuardsMaybePopOnly()
    {
        bool allow = false;
        auto *dialog = box({100, 100});
        auto f = nav_->showDialog(dialog, {.onWillPop = [&] { return allow; }});
        QVERIFY(!nav_->maybePop());
        // A tap on the barrier must not get round the guard either, so the dialog stays.
        QTest::mouseClick(nav_->barrierOf(dialog), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(nav_->depth(), 2);
        allow = true;
        // The guard now agrees, and the value given to maybePop() reaches the future just as it
        // would through pop().
        QVERIFY(nav_->maybePop(std::any(7)));
        QCOMPARE(std::any_cast<int>(f.result()), 7);

        allow = false;
        // The guard would refuse, which shows that the plain pop() below goes ahead without it.
        auto g = nav_->push(box({10, 10}), {.onWillPop = [&] { return allow; }});
        nav_->pop(); // pop itself never asks
        QVERIFY(g.isFinished());
    }

    void popRouteFromInsideAndBelow()
    {
        RecordingObserver obs;
        nav_->addObserver(&obs);
        // A button deep inside a dialog closes its own route with a result.
        auto *dialog = new QWidget;
        auto *layout = new QVBoxLayout(dialog);
        auto *ok = new QPushButton(QStringLiteral("OK"));
        layout->addWidget(ok);
        // Any widget inside a route can stand for that route, so a button finds its navigator and
        // closes its dialog without being given a pointer to either.
        connect(ok, &QPushButton::clicked, ok,
                [ok] { Navigator::of(ok)->popRoute(ok, std::any(QStringLiteral("ok"))); });
        auto f = nav_->showDialog(dialog, {.name = "d"});
        QCOMPARE(Navigator::of(ok), nav_);
        QCOMPARE(nav_->routeOf(ok)->name, QStringLiteral("d"));
        // The route closes inside the button's own clicked signal, so the button must outlive that
        // call.
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(std::any_cast<QString>(f.result()), QStringLiteral("ok"));
        // The dialog was on top, so this is a pop. The route closed from below further down is
        // reported as a remove.
        QCOMPARE(obs.events.last(), QStringLiteral("pop:d:/"));

        // A route below the top closes without disturbing the top.
        auto *under = box({10, 10});
        auto fu = nav_->push(under, {.name = "under"});
        auto *top = box({100, 100});
        nav_->showDialog(top, {.name = "top"});
        QVERIFY(nav_->popRoute(under));
        QVERIFY(fu.isFinished());
        QCOMPARE(nav_->depth(), 2);
        QCOMPARE(nav_->topWidget(), top);
        QCOMPARE(obs.events.last(), QStringLiteral("remove:under:/"));
        QVERIFY(root_->isVisible()); // the page that covered it is gone

        // This widget is in the same window but outside the navigator. The window owns it and
        // deletes it.
        QVERIFY(!nav_->popRoute(new QWidget(window_))); // not in any route
        QCOMPARE(Navigator::of(nullptr), nullptr);
        // The window is the navigator's parent and not inside it, so there is none to find.
        QCOMPARE(Navigator::of(window_), nullptr);
    }

    void overlayStaysAboveLaterRoutes()
    {
        auto *toast = new QLabel(QStringLiteral("toast"));
        nav_->overlay()->insert(toast);
        toast->setGeometry(16, 8, 358, 60);
        auto *island = new QLabel(QStringLiteral("island"));
        nav_->overlay()->insert(island, OverlayLayer::kIslandLevel);
        island->setGeometry(85, 11, 220, 40);
        // Has the same place as the island, so the click test below depends on stacking alone.
        auto *later = new QLabel(QStringLiteral("later toast"));
        nav_->overlay()->insert(later);
        later->setGeometry(85, 11, 220, 40);
        // The order goes by level first and by insertion second, so the island stays last although
        // the later toast was inserted after it.
        QCOMPARE(nav_->overlay()->entries(), QList<QWidget *>({toast, later, island}));

        auto *dialog = box({200, 200});
        nav_->showDialog(dialog);
        auto *page = box({10, 10});
        nav_->push(page);
        // 800 px high, so it covers y from 44 down and lies under the point (30, 400) tested
        // below.
        nav_->showModalBottomSheet(box({390, 800}), {.isScrollControlled = true});

        // Inside the toast but left of x = 85, where the other two begin.
        QVERIFY(hits(nav_, QPoint(30, 20), toast));
        QVERIFY(hits(nav_, QPoint(195, 30), island)); // the island stays above a later toast
        // Elsewhere the overlay lets clicks through to the routes.
        QVERIFY(!hits(nav_, QPoint(30, 400), toast));
        QVERIFY(hits(nav_, QPoint(30, 400), nav_->panelOf(nav_->topWidget())));

        // The widget is still alive after remove(), as the next two lines use it.
        nav_->overlay()->remove(toast);
        QVERIFY(!toast->isVisible());
        QVERIFY(!nav_->overlay()->contains(toast));
    }

    void messageLayerSitsAboveTopPageBelowModals()
    {
        auto *bar = new QLabel(QStringLiteral("bar"));
        nav_->messageLayer()->insert(bar);
        bar->setGeometry(16, 780, 358, 48);
        // Inside the bar, which covers x 16 to 373 and y 780 to 827.
        const QPoint p(100, 800);
        QVERIFY(hits(nav_, p, bar));
        auto *page = box({10, 10});
        nav_->push(page);
        // The new page fills the navigator, so the message layer must have been lifted above it.
        QVERIFY(hits(nav_, p, bar));
        auto *dialog = box({100, 100});
        nav_->showDialog(dialog);
        // The barrier now lies over the bar, so the message cannot be clicked while a dialog is
        // open.
        QVERIFY(hits(nav_, p, nav_->barrierOf(dialog)));
        nav_->pop();
        QVERIFY(hits(nav_, p, bar));
    }

    void leavingRouteNeverDelaysNorBlocks()
    {
        Navigator::setAnimationsEnabled(true);
        auto *dialog = box({200, 200});
        auto f = nav_->showDialog(dialog);
        nav_->pop(true);
        // Switched back before the first check, because a failing check returns at once and would
        // leave animations on for the tests that follow.
        Navigator::setAnimationsEnabled(false);
        // The future is finished as soon as pop() returns, without waiting for the fade.
        QVERIFY(f.isFinished());
        QCOMPARE(std::any_cast<bool>(f.result()), true);
        QCOMPARE(nav_->depth(), 1);
        // While it fades out, the leaving dialog takes no clicks.
        QVERIFY(!hits(nav_, QPoint(195, 422), dialog));
        // The root's content is just 10 by 10, so its parent, the route, is what must take the
        // click.
        QVERIFY(hits(nav_, QPoint(5, 5), root_->parentWidget()));
    }

    void focusComesBackAfterPop()
    {
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        auto *first = new QLineEdit;
        auto *second = new QLineEdit;
        layout->addWidget(first);
        layout->addWidget(second);
        nav_->push(page);
        // The second field and not the first, so that focus given simply to the first control
        // would be noticed at the end.
        second->setFocus();
        QVERIFY(second->hasFocus());

        auto *dialog = new QWidget;
        auto *dl = new QVBoxLayout(dialog);
        auto *field = new QLineEdit;
        dl->addWidget(field);
        // Nothing is shown yet, so this only marks the field as the wanted one within its own
        // tree. showDialog() has to turn that into real focus.
        field->setFocus(); // focused while built, before the push
        nav_->showDialog(dialog);
        QVERIFY(field->hasFocus());
        nav_->pop();
        QVERIFY(second->hasFocus());
    }

    // A root replaced while the keyboard is on it (signing in replaces the sign-in page)
    // hands the focus to the new root's wanted field, or to its route, never to nowhere; a
    // dialog over the root keeps it, and the new root's field has it once the dialog goes.
    void focusMovesToTheNewRoot_data()
    {
        QTest::addColumn<bool>("wantsField");
        QTest::addColumn<bool>("dialogOver");
        QTest::newRow("to the field it wants") << true << false;
        QTest::newRow("to its route") << false << false;
        QTest::newRow("kept by the dialog over it") << true << true;
    }
    void focusMovesToTheNewRoot()
    {
        QFETCH(bool, wantsField);
        QFETCH(bool, dialogOver);
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        // The button comes before the field, so a navigator that just picked the first control
        // would miss the wanted field.
        const auto page = [](QLineEdit **field) {
            auto *p = new QWidget;
            auto *l = new QVBoxLayout(p);
            *field = new QLineEdit;
            l->addWidget(new QPushButton(QStringLiteral("first")));
            l->addWidget(*field);
            return p;
        };
        QLineEdit *oldField = nullptr;
        // Replaces the root made in init(), so root_ is not to be used in this test from here on.
        nav_->setRoot(page(&oldField));
        oldField->setFocus(Qt::TabFocusReason);
        QVERIFY(oldField->hasFocus());
        QLineEdit *dialogField = nullptr;
        if (dialogOver) {
            nav_->showDialog(page(&dialogField));
            dialogField->setFocus(Qt::TabFocusReason);
        }
        QLineEdit *newField = nullptr;
        QWidget *next = page(&newField);
        if (wantsField)
            newField->setFocus();
        // The field holding the focus goes away with the old root, unless a dialog has it, so the
        // navigator must pick a new place during this call.
        nav_->setRoot(next);
        QWidget *at = QApplication::focusWidget();
        QVERIFY(at);
        if (dialogOver) {
            QCOMPARE(at, dialogField);
            // The root field that had the focus before the dialog no longer exists, so the pop
            // must go to the new root's wanted field.
            nav_->pop();
            at = QApplication::focusWidget();
        }
        if (wantsField) {
            QCOMPARE(at, newField);
        } else {
            QVERIFY(at->isVisible());
            // isAncestorOf() is false for the widget itself, so the focus must be on something
            // around the new root and not on the root.
            QVERIFY(at->isAncestorOf(next)); // the route showing it
        }
    }

    // Tab and Backtab go round a dialog's or sheet's own controls and never reach the page
    // under its barrier; on a page alone they move on as before.
    void tabStaysInsideTheTopDialogOrSheet_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::newRow("dialog") << false;
        QTest::newRow("sheet") << true;
    }
    void tabStaysInsideTheTopDialogOrSheet()
    {
        QFETCH(bool, sheet);
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        auto *page = new QWidget;
        auto *pl = new QVBoxLayout(page);
        auto *under = new QPushButton(QStringLiteral("under"));
        auto *under2 = new QPushButton(QStringLiteral("under 2"));
        pl->addWidget(under);
        pl->addWidget(under2);
        nav_->push(page);
        under->setFocus(Qt::TabFocusReason);
        QTest::keyClick(under, Qt::Key_Tab);
        QVERIFY(under2->hasFocus()); // a page alone: on to the next

        auto *modal = new QWidget;
        auto *ml = new QVBoxLayout(modal);
        auto *first = new QPushButton(QStringLiteral("first"));
        auto *last = new QLineEdit;
        ml->addWidget(first);
        ml->addWidget(last);
        if (sheet)
            nav_->showModalBottomSheet(modal);
        else
            nav_->showDialog(modal);
        // Round and round, each stop inside the route (its content may be a stop of its own).
        QWidget *route = nav_->barrierOf(modal);
        QVERIFY(route);
        // Presses the key until the focus reaches the target, and fails at the first stop outside
        // the route. Four presses are enough for two controls and a possible stop on the content,
        // and they keep a focus that never arrives from looping forever.
        const auto goesRound = [&](QWidget *from, QWidget *to, Qt::Key key) {
            from->setFocus(Qt::TabFocusReason);
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(QApplication::focusWidget(), key);
                QWidget *at = QApplication::focusWidget();
                if (!at || !(at == route || route->isAncestorOf(at)))
                    return false;
                if (at == to)
                    return true;
            }
            return false;
        };
        // Starting from the last control, Tab has to wrap round to the first, and Backtab has to
        // do the reverse below.
        QVERIFY(goesRound(last, first, Qt::Key_Tab));
        QVERIFY(goesRound(first, last, Qt::Key_Backtab));
        QVERIFY(!under->hasFocus() && !under2->hasFocus());
    }

    // A page built by the navigator's builder is made inside its route, under the window's
    // style sheet, and stays there: nothing in it is restyled by moving in. Built alone and
    // pushed, the same page is.
    void pagesBuiltInPlaceAreStyledOnce_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<bool>("asRoot");
        QTest::newRow("pushed, built in place") << true << false;
        QTest::newRow("pushed, built alone") << false << false;
        QTest::newRow("new root, built in place") << true << true;
        QTest::newRow("new root, built alone") << false << true;
    }
    void pagesBuiltInPlaceAreStyledOnce()
    {
        QFETCH(bool, inPlace);
        QFETCH(bool, asRoot);
        // Set before any page is built, so one made inside the window meets it from the start
        // while one built alone meets it only on moving in.
        window_->setStyleSheet(QStringLiteral("QLabel { color: #123456; }"));
        StyleCounter *label = nullptr;
        QWidget *madeIn = nullptr;
        // Remembers the parent it was given. Called with null it builds the page alone, so both
        // cases use the same page.
        auto build = [&](QWidget *parent) {
            auto *page = new QWidget(parent);
            page->setAccessibleName(QStringLiteral("Counted"));
            label = new StyleCounter(QStringLiteral("styled"), page);
            madeIn = parent;
            return page;
        };
        QWidget *page = nullptr;
        if (inPlace) {
            if (asRoot)
                nav_->setRoot(build);
            else
                nav_->push(build, {.name = QStringLiteral("counted")});
            page = asRoot ? nav_->rootWidget() : nav_->topWidget();
            QVERIFY(madeIn);
            // A page built elsewhere and moved in would have another parent than the one its
            // builder saw.
            QCOMPARE(page->parentWidget(), madeIn); // never moved
            QVERIFY(nav_->isAncestorOf(page));
        } else {
            page = build(nullptr);
            if (asRoot)
                nav_->setRoot(page);
            else
                nav_->push(page, {.name = QStringLiteral("counted")});
        }
        QCOMPARE(asRoot ? nav_->rootWidget() : nav_->topWidget(), page);
        QTRY_VERIFY(page->isVisible());
        // Shows that the style sheet really applies, so a count of 0 below means styled once and
        // not left unstyled.
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x123456));
        if (inPlace)
            QCOMPARE(label->restyles, 0);
        else
            QVERIFY(label->restyles > 0);
        // The route is named after its page either way.
        if (!asRoot) {
            // Climbs to the navigator's direct child, whatever widgets lie between it and the
            // page.
            QWidget *layer = page->parentWidget();
            while (layer && layer->parentWidget() != nav_)
                layer = layer->parentWidget();
            QVERIFY(layer);
            // This is the page's accessible name, not the route name "counted" given at the push.
            QCOMPARE(layer->accessibleName(), QStringLiteral("Counted"));
        }
    }

    // A builder that makes nothing shows nothing: the stack stays, the future ends empty.
    void builderThatMakesNothing()
    {
        const int depth = nav_->depth();
        auto f = nav_->push([](QWidget *) -> QWidget * { return nullptr; });
        // Nothing was shown that could be popped later, so the future has to end during the push
        // itself.
        QVERIFY(f.isFinished());
        QVERIFY(!f.result().has_value());
        QCOMPARE(nav_->depth(), depth);
        nav_->setRoot([](QWidget *) -> QWidget * { return nullptr; });
        // A builder that fails leaves the old root in place.
        QCOMPARE(nav_->rootWidget(), root_);
        Navigator empty;
        empty.setRoot([](QWidget *) -> QWidget * { return nullptr; });
        QCOMPARE(empty.depth(), 0);
        // The failed attempt before must not keep a later builder from setting the first root.
        empty.setRoot([](QWidget *parent) {
            auto *w = new QLabel(parent);
            w->setObjectName(QStringLiteral("late"));
            return w;
        });
        QCOMPARE(empty.depth(), 1);
        QCOMPARE(empty.rootWidget()->objectName(), QStringLiteral("late"));
    }

    void keyKnowsWhetherNavigatorExists()
    {
        NavigatorKey key;
        QVERIFY(!key.hasContext());
        QCOMPARE(key.navigator(), nullptr);
        auto *nav = new Navigator;
        nav->setRoot(box({10, 10}));
        key.setNavigator(nav);
        // The shared key is set as well as the local one, so the test sees that one navigator can
        // be held by two keys and that both let go of it.
        navigatorKey.setNavigator(nav);
        QVERIFY(key.hasContext());
        QCOMPARE(navigatorKey.navigator(), nav);

        // Destroying it with a dialog open: the key forgets it and the dialog's future ends.
        auto f = nav->showDialog(box({100, 100}));
        delete nav;
        QVERIFY(!key.hasContext());
        QVERIFY(!navigatorKey.hasContext());
        QCOMPARE(key.navigator(), nullptr);
        QVERIFY(f.isFinished());
        // Differs from a pop without a result: the future is cancelled and not finished with an
        // empty value, so code must check this before asking for the result.
        QVERIFY(f.isCanceled());
    }
};

// Creates the QApplication that widgets need, then runs the slots. The .moc is included after it
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(NavigatorTest)
#include "test_navigator.moc"
