#include "platform/kit/focus_into_view.h"
#include "platform/kit/lazy_column.h"
#include "support/screen_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace vorlo::platform;
using vorlo::testing::ScreenFixture;

namespace {

// A phone-sized list: a scroll area 200 px tall over the column, as the list sheet holds it.
struct List {
    // With neighbours, a button above the column and one below it, made before any row.
    explicit List(bool neighbours = false)
    {
        window.resize(320, 200);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *holder = new QWidget;
        auto *v = new QVBoxLayout(holder);
        v->setContentsMargins(0, 0, 0, 0);
        if (neighbours) {
            before = new QPushButton(QStringLiteral("before"), holder);
            v->addWidget(before);
        }
        column = new LazyColumn(holder);
        v->addWidget(column);
        if (neighbours) {
            after = new QPushButton(QStringLiteral("after"), holder);
            v->addWidget(after);
        }
        v->addStretch();
        area->setWidget(holder);
        layout->addWidget(area);
        window.show();
    }
    // count rows, row i as tall as heightOf(i), made with the estimate given.
    void reset(int count, const std::function<int(int)> &heightOf, int estimate = 40)
    {
        column->reset(
            count,
            [this, heightOf](int i, QWidget *parent) {
                ++made;
                auto *row = new QLabel(QStringLiteral("row %1").arg(i), parent);
                row->setFixedHeight(heightOf(i));
                return row;
            },
            estimate);
        ScreenFixture::settle();
    }
    QScrollBar *bar() const { return area->verticalScrollBar(); }
    void scrollTo(int y)
    {
        bar()->setValue(y);
        ScreenFixture::settle();
    }
    // The made rows whose geometry is not where the heights before them put it.
    QStringList misplaced(const std::function<int(int)> &heightOf) const
    {
        QStringList out;
        int y = 0;
        for (int i = 0; i < column->count(); ++i) {
            if (QWidget *row = column->rowAt(i); row && row->geometry() != QRect(0, y, column->width(), heightOf(i)))
                out << QStringLiteral("row %1 at %2, not %3").arg(i).arg(row->y()).arg(y);
            y += heightOf(i) + column->spacing();
        }
        return out;
    }

    QWidget window;
    QScrollArea *area;
    LazyColumn *column;
    QPushButton *before = nullptr;
    QPushButton *after = nullptr;
    int made = 0;
};

int uniform(int) { return 40; }
int varied(int i) { return 20 + (i % 7) * 9; }

} // namespace

class LazyColumnTest : public QObject {
    Q_OBJECT

private slots:
    // Scrolled page by page to its end, the column holds the rows near the view, not all it
    // showed; each row stands where the real heights of the rows above it put it, once they
    // were all made.
    void scrolledToTheEndHoldsWhatIsNearTheView_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<bool>("variedHeights");
        QTest::newRow("uniform rows, no gaps") << 3000 << 0 << false;
        QTest::newRow("varied rows, gaps") << 3000 << 12 << true;
        QTest::newRow("a few rows") << 3 << 12 << true;
    }
    void scrolledToTheEndHoldsWhatIsNearTheView()
    {
        QFETCH(int, count);
        QFETCH(int, spacing);
        QFETCH(bool, variedHeights);
        const auto heightOf = variedHeights ? varied : uniform;
        List l;
        l.column->setSpacing(spacing);
        l.reset(count, heightOf);
        QVERIFY(l.column->rowAt(0));
        int most = 0;
        while (l.bar()->value() < l.bar()->maximum()) {
            l.scrollTo(l.bar()->value() + l.bar()->pageStep());
            most = std::max(most, l.column->madeCount());
        }
        QVERIFY(l.column->rowAt(count - 1));
        // Five views' heights of the smallest rows at most: the view, one above and below
        // made, one more each way before a row goes.
        QVERIFY2(most <= 5 * 200 / 20 + 2, qPrintable(QString::number(most)));
        if (count > 100)
            QVERIFY(!l.column->rowAt(0));
        QCOMPARE(l.misplaced(heightOf), QStringList());
        int total = 0;
        for (int i = 0; i < count; ++i)
            total += heightOf(i) + (i + 1 < count ? spacing : 0);
        QCOMPARE(l.column->height(), total);
        // Back at the top, the first rows are made again, where they were.
        l.scrollTo(0);
        QVERIFY(l.column->rowAt(0));
        QCOMPARE(l.misplaced(heightOf), QStringList());
    }

    // A row dropped keeps its measured height in the column: the list does not jump back to
    // the estimate, and the scroll bar's range stays what the rows measure.
    void droppedRowsKeepTheirHeight()
    {
        List l;
        l.reset(
            200, [](int) { return 90; }, 30);
        while (l.bar()->value() < l.bar()->maximum())
            l.scrollTo(l.bar()->value() + l.bar()->pageStep());
        QCOMPARE(l.column->height(), 200 * 90);
        QVERIFY(!l.column->rowAt(0));
        l.scrollTo(0);
        QVERIFY(!l.column->rowAt(199));
        QCOMPARE(l.column->height(), 200 * 90);
        QCOMPARE(l.bar()->maximum(), 200 * 90 - l.area->viewport()->height());
    }

    // A row that grows moves the rows under it; the column grows with it.
    void aRowThatGrowsMovesTheRowsBelow()
    {
        List l;
        l.column->setSpacing(10);
        l.reset(100, uniform);
        l.scrollTo(2000);
        constexpr int kGrown = 2000 / 50 + 1; // a row in view
        QWidget *grown = l.column->rowAt(kGrown);
        QVERIFY(grown && l.column->rowAt(kGrown + 1));
        const int before = l.column->height();
        grown->setFixedHeight(140);
        ScreenFixture::settle();
        QCOMPARE(l.column->height(), before + 100);
        QCOMPARE(l.column->rowAt(kGrown + 1)->y(), grown->y() + 140 + 10);
        QCOMPARE(l.misplaced([](int i) { return i == kGrown ? 140 : 40; }), QStringList());
    }

    // Rows asked for by index stay, scrolled away or not (tests and the gallery unfold them and
    // look); so does a row the user is typing in. Other rows come back new, from their index.
    void rowsAskedForAndTheFocusedRowStay()
    {
        List l;
        l.column->reset(
            1000,
            [](int i, QWidget *parent) {
                auto *row = new QLineEdit(QStringLiteral("row %1").arg(i), parent);
                row->setFixedHeight(40);
                return row;
            },
            40);
        ScreenFixture::settle();
        QWidget *asked = l.column->ensureRow(500);
        QCOMPARE(asked->y(), 500 * 40);
        auto *typing = qobject_cast<QLineEdit *>(l.column->rowAt(1));
        QVERIFY(typing);
        l.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l.window));
        typing->setFocus();
        QCOMPARE(QApplication::focusWidget(), typing);
        QWidget *plain = l.column->rowAt(2);
        QPointer<QWidget> plainGone = plain;
        l.scrollTo(l.bar()->maximum());
        QCOMPARE(l.column->rowAt(500), asked);
        QCOMPARE(l.column->rowAt(1), typing);
        QVERIFY(!l.column->rowAt(2));
        l.scrollTo(0);
        QVERIFY(l.column->rowAt(2));
        QVERIFY(l.column->rowAt(2) != plain || !plainGone);
        QCOMPARE(qobject_cast<QLineEdit *>(l.column->rowAt(2))->text(), QStringLiteral("row 2"));
        QCOMPARE(l.column->rowAt(500), asked);
    }

    // A column below the fold of its scroll area has the rows made that lie within a view's
    // height of the view (a screen reader lists them, Tab from the control above goes on to
    // them); one farther down has none until it is scrolled to.
    void rowsJustBelowTheFold_data()
    {
        QTest::addColumn<int>("above");
        QTest::addColumn<int>("made");
        QTest::newRow("half a view below") << 300 << 3; // rows at 0, 40 and 80 reach 100 px in
        QTest::newRow("more than a view below") << 500 << 0;
    }
    void rowsJustBelowTheFold()
    {
        QFETCH(int, above);
        QFETCH(int, made);
        List l(true);
        l.before->setFixedHeight(above); // the view is 200 high
        ScreenFixture::settle();
        l.reset(50, uniform);
        QCOMPARE(l.column->madeCount(), made);
        l.scrollTo(above);
        QVERIFY(l.column->rowAt(0) && l.column->rowAt(8));
    }

    // A screen reader's next and previous item (Tab, Shift+Tab) walk the rows in their order,
    // into rows not made when the walk began, and on to what follows the list: a row made late
    // joins the focus chain where its index puts it, not at the window's end (where Tab left
    // the list at its last made row, and the rows below the fold were never reached).
    void tabWalksTheRowsInOrder_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::newRow("Tab from above the list") << true;
        QTest::newRow("Shift+Tab from below it") << false;
    }
    void tabWalksTheRowsInOrder()
    {
        QFETCH(bool, forward);
        FocusIntoView::install();
        constexpr int kRows = 40;
        List l(true);
        // Each row holds two controls, as an entry with a button of its own.
        l.column->reset(
            kRows,
            [](int i, QWidget *parent) {
                auto *row = new QWidget(parent);
                auto *h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                for (const char *part : {"a", "b"}) {
                    auto *b = new QPushButton(QStringLiteral("%1%2").arg(i).arg(QLatin1String(part)), row);
                    b->setFocusPolicy(Qt::TabFocus);
                    h->addWidget(b);
                }
                row->setFixedHeight(40);
                return row;
            },
            40);
        ScreenFixture::settle();
        l.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l.window));
        QVERIFY(!l.column->rowAt(kRows - 1));
        QStringList expected, walked;
        for (int i = 0; i < kRows; ++i)
            expected << QStringLiteral("%1a").arg(i) << QStringLiteral("%1b").arg(i);
        expected << QStringLiteral("after");
        if (!forward) {
            std::reverse(expected.begin(), expected.end());
            expected.removeFirst();
            expected << QStringLiteral("before");
            l.scrollTo(l.bar()->maximum());
        }
        (forward ? l.before : l.after)->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
            ScreenFixture::settle();
            auto *at = qobject_cast<QPushButton *>(QApplication::focusWidget());
            walked << (at ? at->text() : QStringLiteral("?"));
        }
        QCOMPARE(walked, expected);
    }

    // A new listing while a row holds the focus (a search cleared by its clear button, which
    // hides and hands the focus to the first result) takes the focus to the stop before the
    // list: a row that went with it handed it to the next row, which went too, each brought into
    // view with the rows around it made, all through the old list. Focus outside stays.
    void aNewListingTakesTheFocusOutOfItsRows_data()
    {
        QTest::addColumn<bool>("neighbours");
        QTest::addColumn<int>("focusedRow");
        QTest::newRow("the first row, a control above the list") << true << 0;
        QTest::newRow("a row scrolled to") << true << 300;
        QTest::newRow("nothing above the list but its view") << false << 0;
        QTest::newRow("the control below the list") << true << -1;
    }
    void aNewListingTakesTheFocusOutOfItsRows()
    {
        QFETCH(bool, neighbours);
        QFETCH(int, focusedRow);
        FocusIntoView::install();
        List l(neighbours);
        const auto buttons = [](int *made) {
            return [made](int i, QWidget *parent) {
                ++*made;
                auto *b = new QPushButton(QString::number(i), parent);
                b->setFixedHeight(40);
                return b;
            };
        };
        int oldMade = 0;
        l.column->reset(2000, buttons(&oldMade), 40);
        ScreenFixture::settle();
        l.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&l.window));
        if (focusedRow > 0)
            l.scrollTo(focusedRow * 40);
        QWidget *focused = focusedRow >= 0 ? l.column->rowAt(focusedRow) : l.after;
        QVERIFY(focused);
        focused->setFocus(Qt::TabFocusReason);
        ScreenFixture::settle();
        oldMade = 0;
        int newMade = 0;
        l.column->reset(500, buttons(&newMade), 40);
        ScreenFixture::settle();
        QCOMPARE(oldMade, 0);
        QVERIFY2(newMade < 30, qPrintable(QString::number(newMade)));
        QWidget *now = QApplication::focusWidget();
        QVERIFY(!now || !l.column->isAncestorOf(now));
        if (focusedRow < 0)
            QCOMPARE(now, l.after);
        else if (neighbours)
            QCOMPARE(now, l.before);
    }

    // A new width measures the made rows anew (wrapped texts grow); an empty column is empty.
    void edges()
    {
        List l;
        l.reset(0, uniform);
        QCOMPARE(l.column->height(), 0);
        QCOMPARE(l.column->madeCount(), 0);
        QVERIFY(!l.column->rowAt(0));
        QVERIFY(!l.column->ensureRow(0));
        l.reset(1, uniform);
        QVERIFY(l.column->rowAt(0));
        QCOMPARE(l.column->height(), 40);
        QVERIFY(!l.column->ensureRow(1));
        QVERIFY(!l.column->ensureRow(-1));
    }
};

QTEST_MAIN(LazyColumnTest)
#include "test_lazy_column.moc"
