// The sheet frame at phone sizes of both orientations: a sheet that fits is laid out as its
// own layout lays it, one that does not scrolls inside the frame with its content kept at its
// own minimum heights, never drawn under the home indicator, its pinned bars in place while
// it scrolls, and every control reachable by Tab, each scrolled into view as it takes the focus.

#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/sheet_frame.h"
#include "platform/kit/focus_into_view.h"
#include "platform/kit/navigator.h"
#include "platform/kit/safe_area.h"
#include "tests/support/screen_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace vorlo;
using vorlo::testing::ScreenFixture;

namespace {

// A title, fields, a wheel-like block that must keep its 150, and a primary button.
class Sheet : public QWidget {
public:
    // framed false: the same layout on the sheet itself, with the home indicator's room that
    // the frame adds.
    // listed: rows in a list of the sheet's own, which scrolls by itself.
    Sheet(int fields, bool pinned, bool framed = true, int listed = 0)
    {
        setAccessibleName(QStringLiteral("Sheet"));
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(24, 10, 24, framed ? 20 : 20 + platform::safeAreaInsets(QSize(390, 844)).bottom());
        v->setSpacing(12);
        if (framed)
            SheetFrame::attach(this, 24);
        handle = SheetFrame::dragHandle(this);
        v->addWidget(handle, 0, Qt::AlignHCenter);
        title = new QLabel(QStringLiteral("Title"), this);
        title->setFixedHeight(30);
        v->addWidget(title);
        for (int i = 0; i < fields; ++i) {
            auto *f = new QLineEdit(this);
            f->setAccessibleName(QStringLiteral("field %1").arg(i));
            f->setFixedHeight(48);
            v->addWidget(f);
            controls << f;
        }
        if (listed > 0) {
            list = new ScrollView(QStringLiteral("List"), QAccessible::List, this);
            auto *rows = new QWidget;
            auto *r = new QVBoxLayout(rows);
            for (int i = 0; i < listed; ++i)
                r->addWidget(new QLabel(QStringLiteral("row %1").arg(i)));
            list->setWidget(rows);
            v->addWidget(list, 1);
            controls << list; // a list takes the focus, to be scrolled by keys
        }
        wheel = new QWidget(this);
        wheel->setFixedHeight(150);
        v->addWidget(wheel);
        save = new QPushButton(QStringLiteral("Save"), this);
        save->setFixedHeight(50);
        v->addWidget(save);
        controls << save;
        if (pinned) {
            SheetFrame::of(this)->pin(handle, Qt::TopEdge);
            SheetFrame::of(this)->pin(title, Qt::TopEdge);
            SheetFrame::of(this)->pin(save, Qt::BottomEdge);
        }
    }

    // Top to bottom.
    QList<QWidget *> all() const
    {
        return QList<QWidget *>{handle, title} + controls.mid(0, controls.size() - 1) + QList<QWidget *>{wheel, save};
    }

    QWidget *handle;
    QLabel *title;
    QWidget *wheel;
    ScrollView *list = nullptr;
    QPushButton *save;
    QList<QWidget *> controls; // in Tab order
};

QRect inWindow(const QWidget *w) { return QRect(w->mapTo(w->window(), QPoint()), w->size()); }

} // namespace

class SheetFrameTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { platform::FocusIntoView::install(); }

    void fitsOrScrolls_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("fields");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<int>("listed");

        // Content: 10 + 4 + 30 + 150 + 50 + 20 and 12 between, plus 60 a field.
        QTest::newRow("portrait, short") << QSize(390, 844) << 2 << false << false << 0;
        QTest::newRow("portrait, pinned bars") << QSize(390, 844) << 2 << true << false << 0;
        QTest::newRow("portrait, taller than the window") << QSize(390, 844) << 12 << false << true << 0;
        QTest::newRow("landscape, short") << QSize(844, 390) << 0 << false << false << 0;
        QTest::newRow("landscape, two fields") << QSize(844, 390) << 2 << false << true << 0;
        QTest::newRow("landscape, pinned bars") << QSize(844, 390) << 3 << true << true << 0;
        QTest::newRow("small landscape") << QSize(568, 320) << 1 << false << true << 0;
        QTest::newRow("small landscape, pinned bars") << QSize(568, 320) << 4 << true << true << 0;
        // A list of its own scrolls first; the sheet scrolls only what is left beside it.
        QTest::newRow("landscape, its own list") << QSize(844, 390) << 0 << false << false << 30;
        QTest::newRow("small landscape, its own list") << QSize(568, 320) << 1 << false << true << 30;
    }
    void fitsOrScrolls()
    {
        QFETCH(QSize, window);
        QFETCH(int, fields);
        QFETCH(bool, pinned);
        QFETCH(bool, scrolls);
        QFETCH(int, listed);
        ScreenFixture f(ScreenFixture::defaultNow(), window);
        f.setRoot(new QWidget);
        auto *sheet = new Sheet(fields, pinned, true, listed);
        platform::SheetOptions o = SheetFrame::options(QStringLiteral("Sheet"));
        o.isScrollControlled = true;
        f.navigator()->showModalBottomSheet(sheet, o);
        f.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        ScreenFixture::settle();

        SheetFrame *frame = SheetFrame::of(sheet);
        QVERIFY(frame && frame->scrollView());
        QScrollBar *bar = frame->scrollView()->verticalScrollBar();
        QCOMPARE(bar->maximum() > 0, scrolls);
        QVERIFY(sheet->height() <= window.height());
        QCOMPARE(sheet->window()->size(), window);
        QCOMPARE(sheet->wheel->height(), 150);
        if (sheet->list)
            QVERIFY(sheet->list->verticalScrollBar()->maximum() > 0);

        // Laid out top to bottom, none over another; a sheet that fits draws them where its
        // own layout puts them.
        // (what scrolls, as far as its view shows it)
        const QRect view(frame->scrollView()->viewport()->mapTo(sheet->window(), QPoint()),
                         frame->scrollView()->viewport()->size());
        const auto seen = [&](const QWidget *w) {
            return frame->body()->isAncestorOf(w) ? inWindow(w) & view : inWindow(w);
        };
        QList<QRect> order;
        for (QWidget *w : sheet->all())
            if (!seen(w).isEmpty())
                order << seen(w);
        for (int i = 1; i < order.size(); ++i)
            QVERIFY2(order[i - 1].bottom() < order[i].top(), qPrintable(QString::number(i)));
        if (!scrolls && !pinned)
            QCOMPARE(sheet->title->mapTo(sheet, QPoint()).y(), 10 + SheetFrame::kHandleHeight + 12);

        // Nothing is drawn under the home indicator: the bottom inset stays below the scrolling
        // view and the bar pinned above it.
        const int inset = platform::safeAreaInsets(window).bottom();
        const int clear = inWindow(sheet).bottom() - inset;
        QVERIFY(inWindow(frame->scrollView()).bottom() <= clear);
        if (pinned)
            QCOMPARE(inWindow(sheet->save).bottom(), clear - 20);
        const QRect titleAt = inWindow(sheet->title), saveAt = inWindow(sheet->save);

        // Tab from the first control reaches every one, each shown whole in the scrolling view
        // (or in its pinned bar) as it takes the focus.
        sheet->controls.first()->setFocus(Qt::OtherFocusReason);
        for (QWidget *c : sheet->controls) {
            QTRY_COMPARE(QApplication::focusWidget(), c);
            const QRect at = inWindow(c);
            QVERIFY2(pinned && c == sheet->save ? at == saveAt : view.contains(at),
                     qPrintable(c->accessibleName()
                                + QStringLiteral(" %1,%2 %3 in %4,%5 %6")
                                      .arg(at.x())
                                      .arg(at.y())
                                      .arg(at.height())
                                      .arg(view.x())
                                      .arg(view.y())
                                      .arg(view.height())));
            if (c != sheet->controls.last())
                QTest::keyClick(c, Qt::Key_Tab);
        }
        if (scrolls && !pinned)
            QVERIFY(bar->value() > 0); // the last control lay below the fold
        if (pinned) {
            // The handle keeps its place in the middle above the title.
            QCOMPARE(inWindow(sheet->handle).center().x(), inWindow(sheet).center().x());
            QCOMPARE(inWindow(sheet->handle).top(), inWindow(sheet).top() + 10);
            bar->setValue(bar->maximum());
            QCOMPARE(inWindow(sheet->title), titleAt);
            QCOMPARE(inWindow(sheet->save), saveAt);
        }
    }

    // A sheet that fits asks for the size and places its widgets as its layout would on the
    // sheet itself.
    void fittingSheetKeepsItsLayout_data()
    {
        QTest::addColumn<int>("fields");
        QTest::newRow("no field") << 0;
        QTest::newRow("three fields") << 3;
    }
    void fittingSheetKeepsItsLayout()
    {
        QFETCH(int, fields);
        Sheet framed(fields, false), plain(fields, false, false);
        QCOMPARE(framed.sizeHint(), plain.sizeHint());
        for (Sheet *s : {&framed, &plain}) {
            s->resize(390, s->sizeHint().height());
            s->show();
            QVERIFY(QTest::qWaitForWindowExposed(s));
        }
        QCOMPARE(SheetFrame::of(&framed)->scrollView()->verticalScrollBar()->maximum(), 0);
        const QList<QWidget *> a = framed.all(), b = plain.all();
        for (int i = 0; i < a.size(); ++i)
            QCOMPARE(QRect(a[i]->mapTo(&framed, QPoint()), a[i]->size()),
                     QRect(b[i]->mapTo(&plain, QPoint()), b[i]->size()));
    }
};

QTEST_MAIN(SheetFrameTest)
#include "test_sheet_frame.moc"
