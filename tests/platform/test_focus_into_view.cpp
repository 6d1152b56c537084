// Focus brings its control into view: a short scrolling view over a column of rows, and a row
// that takes the focus in each way there is (a screen reader's SetFocus the one that matters
// most: without it the row stayed below the fold, where no tap reaches it).

#include "platform/kit/focus_into_view.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using vorlo::platform::FocusIntoView;

namespace {

// A view 200 high over rows 50 high; optionally inside an outer view, below a spacer.
struct Rows {
    QWidget window;
    QScrollArea *outer = nullptr;
    QScrollArea *area = nullptr;
    QList<QPushButton *> rows;

    explicit Rows(bool nested = false)
    {
        window.resize(300, 200);
        auto *host = new QVBoxLayout(&window);
        host->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea;
        area->setFixedHeight(nested ? 150 : 200);
        auto *content = new QWidget;
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        for (int i = 0; i < 12; ++i) {
            auto *row = new QPushButton(QStringLiteral("Row %1").arg(i), content);
            row->setFixedHeight(50);
            row->setFocusPolicy(Qt::StrongFocus);
            v->addWidget(row);
            rows.append(row);
        }
        area->setWidget(content);
        area->setWidgetResizable(true);
        if (!nested) {
            host->addWidget(area);
            return;
        }
        outer = new QScrollArea;
        auto *page = new QWidget;
        auto *pv = new QVBoxLayout(page);
        pv->setContentsMargins(0, 0, 0, 0);
        auto *above = new QWidget(page);
        above->setFixedHeight(300);
        pv->addWidget(above);
        pv->addWidget(area);
        outer->setWidget(page);
        outer->setWidgetResizable(true);
        host->addWidget(outer);
    }

    // Drawn whole inside the window, through every view that holds it.
    bool onScreen(QWidget *w) const { return window.rect().contains(QRect(w->mapTo(&window, QPoint()), w->size())); }
};

} // namespace

class FocusIntoViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { FocusIntoView::install(); }

    void focusShowsTheRow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("scrolls");

        QTest::newRow("a screen reader's SetFocus") << "SetFocus" << 9 << true;
        QTest::newRow("Tab") << "Tab" << 9 << true;
        QTest::newRow("the code") << "Other" << 11 << true;
        QTest::newRow("a row already shown") << "SetFocus" << 1 << false;
        QTest::newRow("a pointer press") << "Mouse" << 9 << false;
        QTest::newRow("the window coming back") << "ActiveWindow" << 9 << false;
    }
    void focusShowsTheRow()
    {
        QFETCH(QString, how);
        QFETCH(int, row);
        QFETCH(bool, scrolls);
        Rows f;
        f.window.show();
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QPushButton *target = f.rows[row];
        const bool shownBefore = f.onScreen(target);
        if (how == u"SetFocus") {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(target);
            QVERIFY(a && a->actionInterface());
            QVERIFY(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()));
            a->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
        } else {
            const Qt::FocusReason reason = how == u"Tab" ? Qt::TabFocusReason
                : how == u"Mouse"                        ? Qt::MouseFocusReason
                : how == u"ActiveWindow"                 ? Qt::ActiveWindowFocusReason
                                                         : Qt::OtherFocusReason;
            target->setFocus(reason);
        }
        QTRY_VERIFY(target->hasFocus());
        QCOMPARE(f.area->verticalScrollBar()->value() != 0, scrolls);
        QCOMPARE(f.onScreen(target), scrolls || shownBefore);
    }

    void bothViewsScroll()
    {
        // The row is below the fold of the inner view, and that view below the outer one's.
        Rows f(true);
        f.window.show();
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QPushButton *target = f.rows[10];
        QVERIFY(!f.onScreen(target));
        target->setFocus(Qt::TabFocusReason);
        QVERIFY(target->hasFocus());
        QVERIFY(f.area->verticalScrollBar()->value() > 0);
        QVERIFY(f.outer->verticalScrollBar()->value() > 0);
        QVERIFY(f.onScreen(target));
    }
};

QTEST_MAIN(FocusIntoViewTest)
#include "test_focus_into_view.moc"
