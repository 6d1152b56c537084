/*
 * Drives sliding list rows with synthetic mouse and key events in a real window, and checks which
 * pane opens, where focus lands and which actions run. For each test, and for each row of its
 * data, init() builds a fresh window with six rows that share one SlidableGroup, and cleanup()
 * deletes it. Actions append their label and row number to ran_, which the tests compare with what
 * they expect. Animations are switched off once at the start, so a row's state can be read
 * directly after a gesture. The last test puts a long-press detector on a row's content and checks
 * that a row drag cancels it.
 */
#include "platform/kit/long_press.h"
#include "platform/kit/navigator.h"
#include "platform/kit/slidable.h"
#include "support/gestures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace vorlo::platform;
using namespace vorlo::testing;

namespace {

// Row content that counts the presses reaching it.
class Content : public QWidget {
public:
    // Six rows of 80 need at least 480 pixels in a window 300 high, so the list can always scroll.
    Content() { setFixedHeight(80); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        // Tests compare this count before and after a gesture to tell whether a press got through
        // to the content.
        ++presses;
        e->accept();
    }
};

} // namespace

class SlidableTest : public QObject {
    Q_OBJECT

private:
    // The window owns the group, and its widget tree holds the rows, so after cleanup() the
    // pointers below dangle until init() fills them again.
    QWidget *window_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    SlidableGroup *group_ = nullptr;
    QList<Slidable *> rows_;
    QList<Content *> contents_;
    QStringList ran_;

    // In the row's own coordinates; slide() uses the same point on the content as the start of its
    // drag.
    QPoint mid(int row) const { return rows_[row]->rect().center(); }
    // A positive dx pulls the content to the right and uncovers the start pane; a negative one
    // uncovers the end pane.
    void slide(int row, int dx, int dy = 0) { drag(rows_[row]->content(), mid(row), mid(row) + QPoint(dx, dy)); }

private slots:
    void initTestCase() { Navigator::setAnimationsEnabled(false); }

    void init()
    {
        window_ = new QWidget;
        window_->resize(390, 300);
        auto *outer = new QVBoxLayout(window_);
        outer->setContentsMargins(0, 0, 0, 0);
        scroll_ = new QScrollArea(window_);
        // Lets the list take the viewport's width, so the rows follow the window's width.
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        outer->addWidget(scroll_);
        auto *list = new QWidget;
        auto *layout = new QVBoxLayout(list);
        layout->setContentsMargins(0, 0, 0, 0);
        group_ = new SlidableGroup(window_);
        rows_.clear();
        contents_.clear();
        ran_.clear();
        for (int i = 0; i < 6; ++i) {
            auto *c = new Content;
            auto *row = new Slidable(c);
            const QString n = QString::number(i);
            // The row number is captured by value, since the callbacks run long after the loop
            // variable is gone.
            row->setStartActions(
                {{.label = "do", .background = Qt::black, .onPressed = [this, n] { ran_ << "do" + n; }},
                 {.label = "edit", .background = Qt::gray, .onPressed = [this, n] { ran_ << "edit" + n; }}});
            // The first end action is disabled on purpose: the tests check that a click on it does
            // nothing and that keyboard focus passes over it.
            row->setEndActions(
                {{.label = "saved",
                  .background = Qt::gray,
                  .enabled = false,
                  .onPressed = [this, n] { ran_ << "saved" + n; }},
                 {.label = "drop", .background = Qt::red, .onPressed = [this, n] { ran_ << "drop" + n; }}});
            row->setGroup(group_);
            layout->addWidget(row);
            rows_ << row;
            contents_ << c;
        }
        scroll_->setWidget(list);
        window_->show();
        // Waits until the window is on screen, so that row and pane widths are laid out before a
        // test measures them.
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

    void cleanup()
    {
        delete window_;
        window_ = nullptr;
    }

    // Let go past half its pane the row opens; before that it slides back.
    void dragOpensPastHalf_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("full");
        // A pane is half its row. In a window 390 wide that is at most 195, so half a pane is at
        // most 97: 120 gets past it, while 60 and 50 fall short.
        QTest::newRow("right past half") << 120 << 0 << int(Slidable::Side::Start) << true;
        QTest::newRow("right before half") << 60 << 0 << int(Slidable::Side::None) << false;
        // The pull is longer than the pane is wide, yet the row must come to rest at the pane's
        // width.
        QTest::newRow("right beyond the pane") << 380 << 0 << int(Slidable::Side::Start) << true;
        QTest::newRow("left past half") << -130 << 0 << int(Slidable::Side::End) << true;
        QTest::newRow("left before half") << -50 << 0 << int(Slidable::Side::None) << false;
        QTest::newRow("mostly vertical") << 60 << 90 << int(Slidable::Side::None) << false;
    }
    void dragOpensPastHalf()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(int, side);
        QFETCH(bool, full);
        Slidable *row = rows_[0];
        // Read while the row is still closed, and used below as the expected offset for both
        // directions.
        const int pane = row->paneWidth(Slidable::Side::Start);
        QCOMPARE(pane, row->width() / 2);
        slide(0, dx, dy);
        QCOMPARE(int(row->openSide()), side);
        // The offset's sign depends on the direction, so the absolute value serves both sides.
        QCOMPARE(std::abs(row->offset()), full ? pane : 0);
        // The group must agree with the row: it reports this row when open and null when the row
        // slid back.
        QCOMPARE(group_->openRow(), full ? row : nullptr);
        // The pane's actions share its width and sit beside the content.
        if (side == int(Slidable::Side::End)) {
            QAbstractButton *first = row->actionButton(Slidable::Side::End, 0);
            QAbstractButton *second = row->actionButton(Slidable::Side::End, 1);
            QVERIFY(first->isVisible());
            // Only the sum is compared, as an odd pane width does not divide evenly: a row of 374
            // gives a pane of 187.
            QCOMPARE(first->width() + second->width(), pane);
            // The end pane is flush with the row's right edge, so in a row of 374 its first action
            // starts at 374 - 187 = 187.
            QCOMPARE(first->mapTo(row, QPoint()).x(), row->width() - pane);
        }
    }

    void oneOpenAtATime()
    {
        // Each way of opening a row, by drag and by a direct open() call, has to close the one
        // that was open.
        slide(0, 150);
        QCOMPARE(rows_[0]->openSide(), Slidable::Side::Start);
        slide(1, -150);
        QCOMPARE(rows_[1]->openSide(), Slidable::Side::End);
        QCOMPARE(rows_[0]->openSide(), Slidable::Side::None);
        QCOMPARE(group_->openRow(), rows_[1]);
        rows_[2]->open(Slidable::Side::Start);
        QCOMPARE(rows_[1]->openSide(), Slidable::Side::None);
        QCOMPARE(group_->openRow(), rows_[2]);
    }

    // A press elsewhere closes the open row and still reaches its target; a press on the
    // open row's own content only closes it.
    void pressElsewhereCloses()
    {
        slide(0, -150);
        QVERIFY(rows_[0]->openSide() == Slidable::Side::End);
        const int before = contents_[2]->presses;
        tap(contents_[2]);
        QCOMPARE(rows_[0]->openSide(), Slidable::Side::None);
        QCOMPARE(contents_[2]->presses, before + 1);

        slide(0, 150);
        // Counted after the slide, because the press that starts the drag lands on this same
        // content.
        const int own = contents_[0]->presses;
        // With a row of 374 the content has moved right by 187, so x = 50 in it shows at 237 in
        // the row, still in view.
        tap(contents_[0], QPoint(50, 40)); // content coordinates: the slice still showing
        QCOMPARE(rows_[0]->openSide(), Slidable::Side::None);
        QCOMPARE(contents_[0]->presses, own);
        QVERIFY(ran_.isEmpty());
    }

    void actionsRunAndClose()
    {
        slide(3, -150);
        QAbstractButton *saved = rows_[3]->actionButton(Slidable::Side::End, 0);
        QVERIFY(!saved->isEnabled());
        QTest::mouseClick(saved, Qt::LeftButton);
        QVERIFY(ran_.isEmpty());
        QCOMPARE(rows_[3]->openSide(), Slidable::Side::End); // a press on its pane keeps it open
        QTest::mouseClick(rows_[3]->actionButton(Slidable::Side::End, 1), Qt::LeftButton);
        QCOMPARE(ran_, QStringList{"drop3"});
        QCOMPARE(rows_[3]->openSide(), Slidable::Side::None);
        // Closing through an action must also clear the group's record of the open row.
        QCOMPARE(group_->openRow(), nullptr);
    }

    void scrollingCloses()
    {
        slide(1, 150);
        // With no scroll range, setValue(40) would be clamped to 0, nothing would move and the
        // check below would be meaningless.
        QVERIFY(scroll_->verticalScrollBar()->maximum() > 0);
        scroll_->verticalScrollBar()->setValue(40);
        QCOMPARE(rows_[1]->openSide(), Slidable::Side::None);
    }

    void slidingOffLeavesPressesToTheContent()
    {
        rows_[4]->setSlidingEnabled(false);
        // With sliding on, 200 would be well past half the pane and open the row.
        slide(4, 200);
        QCOMPARE(rows_[4]->openSide(), Slidable::Side::None);
        QCOMPARE(rows_[4]->offset(), 0);
    }

    // From the keyboard: the arrows open the pane the drag that way opens, Enter or Space the
    // start pane, each on its first enabled action; Tab moves on through the pane, Esc closes it
    // back onto the row, and an action run by key closes the row as a tap on it does.
    void keysOpenPanesAndRunActions_data()
    {
        // Each int is one key press, with its modifiers, if it has some, in the high bits.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("focused"); // an action's label, or "row"
        QTest::addColumn<QStringList>("ran");
        using S = Slidable::Side;
        QTest::newRow("enter") << QList<int>{Qt::Key_Return} << int(S::Start) << "do" << QStringList{};
        QTest::newRow("space") << QList<int>{Qt::Key_Space} << int(S::Start) << "do" << QStringList{};
        QTest::newRow("right") << QList<int>{Qt::Key_Right} << int(S::Start) << "do" << QStringList{};
        // "saved" comes first in the end pane but is disabled, so focus goes to "drop".
        QTest::newRow("left, past the disabled action")
            << QList<int>{Qt::Key_Left} << int(S::End) << "drop" << QStringList{};
        QTest::newRow("tab through the pane")
            << QList<int>{Qt::Key_Return, Qt::Key_Tab} << int(S::Start) << "edit" << QStringList{};
        QTest::newRow("esc closes") << QList<int>{Qt::Key_Return, Qt::Key_Escape} << int(S::None) << "row"
                                    << QStringList{};
        // Right opens the pane with focus on "do", Esc closes it, and Right opens it again.
        // Backtab then steps from "do" back to the row with the pane still open, so Return reaches
        // the row itself and closes it without running an action.
        QTest::newRow("enter on the row closes")
            << QList<int>{Qt::Key_Right, Qt::Key_Escape, Qt::Key_Right, Qt::Key_Backtab, Qt::Key_Return} << int(S::None)
            << "row" << QStringList{};
        QTest::newRow("enter runs do") << QList<int>{Qt::Key_Return, Qt::Key_Return} << int(S::None) << "row"
                                       << QStringList{"do0"};
        QTest::newRow("space runs edit") << QList<int>{Qt::Key_Return, Qt::Key_Tab, Qt::Key_Space} << int(S::None)
                                         << "row" << QStringList{"edit0"};
        // The context key is the long press: the row's first further action.
        QTest::newRow("menu key runs the long press")
            << QList<int>{Qt::Key_Menu} << int(S::None) << "row" << QStringList{"long0"};
        QTest::newRow("shift+F10 runs the long press")
            << QList<int>{int(Qt::ShiftModifier) | int(Qt::Key_F10)} << int(S::None) << "row" << QStringList{"long0"};
        QTest::newRow("F10 alone does not") << QList<int>{Qt::Key_F10} << int(S::None) << "row" << QStringList{};
        // The same route to an open pane with focus on the row; the menu key then closes the pane
        // as well as running the long press.
        QTest::newRow("menu key closes the row first")
            << QList<int>{Qt::Key_Right, Qt::Key_Escape, Qt::Key_Right, Qt::Key_Backtab, Qt::Key_Menu} << int(S::None)
            << "row" << QStringList{"long0"};
    }
    void keysOpenPanesAndRunActions()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, side);
        QFETCH(QString, focused);
        QFETCH(QStringList, ran);
        // Gives the rows a name and two further actions. The context keys must run the first, so
        // "other" must never appear in ran_.
        for (int i = 0; i < rows_.size(); ++i)
            rows_[i]->setAccessibleRow(QStringLiteral("row %1").arg(i),
                                       {{QStringLiteral("long"), [this, i] { ran_ << "long" + QString::number(i); }},
                                        {QStringLiteral("other"), [this] { ran_ << "other"; }}});
        // Qt gives keyboard focus only within an active window; without this wait focusWidget()
        // could still be null.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        rows_[0]->setFocus(Qt::TabFocusReason);
        // The target is looked up again for each key, since the key before it may have moved the
        // focus. The mask splits the packed value: Shift+F10 is 0x03000039, which gives key
        // 0x01000039 and modifier 0x02000000.
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        QCOMPARE(int(rows_[0]->openSide()), side);
        QWidget *expected = rows_[0];
        // Turns the label into its button by searching both panes; the four labels differ, so at
        // most one matches.
        if (focused != QLatin1String("row"))
            for (const Slidable::Side s : {Slidable::Side::Start, Slidable::Side::End})
                for (int i = 0; i < 2; ++i)
                    if (rows_[0]->actionButton(s, i)->text() == focused)
                        expected = rows_[0]->actionButton(s, i);
        QCOMPARE(QApplication::focusWidget(), expected);
        QCOMPARE(ran_, ran);
    }

    // A row is a Tab stop only while it has actions, slides and has a name to announce; the
    // next row follows its actions in the Tab order.
    void tabStopsOfARow()
    {
        QCOMPARE(rows_[1]->focusPolicy(), Qt::NoFocus); // no name yet
        rows_[1]->setAccessibleRow(QStringLiteral("row 1"));
        QVERIFY(rows_[1]->focusPolicy() & Qt::TabFocus);
        const QList<QWidget *> stops = rows_[1]->tabStops();
        // The row itself, two start actions and two end actions; the disabled one is counted too.
        QCOMPARE(stops.size(), 5);
        // The focus chain also holds widgets that take no focus, so this steps on until one
        // accepts Tab. It ignores whether a widget is visible or enabled, which lets the order be
        // checked with the panes closed.
        const auto nextStop = [](QWidget *w) {
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
            return w;
        };
        for (qsizetype i = 1; i < stops.size(); ++i)
            QCOMPARE(nextStop(stops[i - 1]), stops[i]);
        // tabStops() begins with the row itself, so index 1 is its first action.
        QCOMPARE(nextStop(stops.last()), rows_[2]->tabStops().at(1)); // row 2 is no stop, its actions are
        rows_[1]->setSlidingEnabled(false);
        QCOMPARE(rows_[1]->focusPolicy(), Qt::NoFocus);
        // Sliding is turned back on so that the last check depends on the missing actions alone.
        rows_[1]->setSlidingEnabled(true);
        rows_[1]->setEndActions({});
        rows_[1]->setStartActions({});
        QCOMPARE(rows_[1]->focusPolicy(), Qt::NoFocus);
    }

    // 0: plain tap; 1: held past the delay; 2: moved before the delay; 3: disabled;
    // 4: the press became a row drag.
    void longPress_data()
    {
        // The other three columns are how often the detector must emit each of its signals.
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("ends");
        QTest::newRow("tap") << 0 << 1 << 0 << 0;
        QTest::newRow("held") << 1 << 0 << 1 << 1;
        QTest::newRow("moved first") << 2 << 0 << 0 << 0;
        QTest::newRow("disabled") << 3 << 0 << 0 << 0;
        QTest::newRow("row drag") << 4 << 0 << 0 << 0;
    }
    void longPress()
    {
        QFETCH(int, scenario);
        QFETCH(int, taps);
        QFETCH(int, starts);
        QFETCH(int, ends);
        QWidget *target = contents_[5];
        // A delay of 0 leaves the order to the test: the press counts as held as soon as events
        // are processed, with no real waiting.
        auto *detector = new LongPressDetector(target, 0); // fires at the next turn of the loop
        // The detector above is given its own delay, so the standard one is checked here.
        QCOMPARE(LongPressDetector::kDelayMs, 500);
        // This connection is what ends the pending press in scenario 4, when the row takes the
        // gesture over.
        connect(rows_[5], &Slidable::dragStarted, detector, &LongPressDetector::cancel);
        QSignalSpy tapped(detector, &LongPressDetector::tapped);
        QSignalSpy started(detector, &LongPressDetector::longPressStarted);
        QSignalSpy ended(detector, &LongPressDetector::longPressEnded);
        const QPoint p(60, 40);
        if (scenario == 3)
            detector->setEnabled(false);
        if (scenario == 4) {
            drag(target, p, p + QPoint(150, 0), 4, true);
        } else {
            press(target, p);
            // Moves 30 pixels before the event loop turns, so the press is given up before the
            // delay can run out.
            if (scenario == 2)
                sendMouse(target, QEvent::MouseMove, p + QPoint(30, 0));
        }
        // A plain tap must be released before the loop turns, or the zero delay would make it a
        // long press. In the other scenarios the turn gives the detector its chance to fire.
        if (scenario != 0)
            QCoreApplication::processEvents();
        if (scenario == 1) {
            // Checked between firing and release, the only time a long press is active; the signal
            // carries the position of the press.
            QVERIFY(detector->isActive());
            QCOMPARE(started.count(), 1);
            QCOMPARE(started.first().first().toPoint(), p);
        }
        // Taken after the press, so the comparison below shows that the release does not give the
        // content another one.
        const int pressesBefore = contents_[5]->presses;
        // The button comes up where the pointer was left, which after the row drag is 150 pixels
        // to the right.
        release(target, scenario == 4 ? p + QPoint(150, 0) : p);
        QCoreApplication::processEvents();
        QCOMPARE(tapped.count(), taps);
        QCOMPARE(started.count(), starts);
        QCOMPARE(ended.count(), ends);
        QCOMPARE(contents_[5]->presses, pressesBefore);
        // However the gesture ended, no delay may still be running that could fire later.
        QVERIFY(!detector->isPending());
    }
};

QTEST_MAIN(SlidableTest)
#include "test_slidable.moc"
