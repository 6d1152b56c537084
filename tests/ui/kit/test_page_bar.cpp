// The kit's page bar: the leading control (back, close or none) named in the page's language
// and closing the page by click or a screen reader's Press; trailing actions in the order
// added, 8 from the edge, and a labelled control of the page's own 16 from it, followed as it
// shows, hides and changes its text; the title centred on the bar and clear of the controls on
// both sides; a field in the title's place, in a row as tall as the field.

#include "app/ui/kit/page_bar.h"
#include "platform/base/accessibility.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace vorlo;

// Lets the enum be a column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(PageBar::Leading)

class PageBarTest : public QObject {
    Q_OBJECT

private slots:
    // A row whose object is empty expects no leading control at all, so its two names are left
    // empty and are not compared.
    void layout_data()
    {
        QTest::addColumn<PageBar::Leading>("leading");
        QTest::addColumn<int>("actions");
        QTest::addColumn<QString>("object"); // the leading control's object name, empty: none
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        QTest::newRow("back") << PageBar::Leading::Back << 0 << "back"
                              << "Back"
                              << "返回";
        QTest::newRow("close") << PageBar::Leading::Close << 0 << "close"
                               << "Close"
                               << "关闭";
        QTest::newRow("close and two actions") << PageBar::Leading::Close << 2 << "close"
                                               << "Close"
                                               << "关闭";
        QTest::newRow("two actions only") << PageBar::Leading::None << 2 << ""
                                          << ""
                                          << "";
    }
    // Shows the bar alone at a fixed width of 390, so each position can be worked out from the
    // edges, then checks the leading control, the actions and last the title against all of them.
    void layout()
    {
        QFETCH(PageBar::Leading, leading);
        QFETCH(int, actions);
        QFETCH(QString, object);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        PageBar bar(nullptr, leading);
        // Kept in the order added, which the position check counts from. With two actions the
        // first is at 390 - 8 - 96 = 286 and the second at 334, ending at 382, 8 short of the
        // edge.
        QList<QToolButton *> added;
        for (int i = 0; i < actions; ++i)
            added << bar.addAction(QStringLiteral("action%1").arg(i), AppIcon::Tune);
        bar.setTitle(QStringLiteral("Quick Focus"), QFont());
        bar.resize(390, PageBar::kHeight);
        bar.show();
        // Geometry is read only once the window is exposed, when the bar has been laid out at its
        // new size.
        QVERIFY(QTest::qWaitForWindowExposed(&bar));

        QToolButton *lead = bar.leadingButton();
        // The control exists exactly when the row names one.
        QCOMPARE(lead != nullptr, !object.isEmpty());
        QList<QWidget *> controls;
        if (lead) {
            QCOMPARE(lead->objectName(), object);
            QCOMPARE(lead->geometry(), QRect(4, 4, 48, 48));
            QCOMPARE(lead->accessibleName(), en);
            // Switched there and back, so the name has to follow each change of language and not
            // just the one the bar was made with. The first comparison, before any switch, expects
            // English.
            bar.setLanguage(QStringLiteral("zh"));
            QCOMPARE(lead->accessibleName(), zh);
            bar.setLanguage(QStringLiteral("en"));
            QCOMPARE(lead->accessibleName(), en);
            controls << lead;
        }
        // Actions from the left in the order added, the last 8 from the right edge.
        for (int i = 0; i < added.size(); ++i)
            QCOMPARE(added[i]->geometry(), QRect(390 - 8 - 48 * (added.size() - i), 4, 48, 48));
        for (auto *a : added)
            controls << a;
        const QRect title = bar.title()->geometry();
        // Both centres are rounded the same way by QRect: for a width of 390 it is (0 + 389) / 2 =
        // 194, whatever stands on either side.
        QCOMPARE(title.center().x(), QRect(0, 0, 390, 56).center().x());
        for (QWidget *c : controls)
            QVERIFY2(!title.intersects(c->geometry()), qPrintable(c->objectName()));
        // A title squeezed to 0 by 0 intersects nothing and would pass the loop above, so its size
        // is checked as well.
        QVERIFY(!title.isEmpty());
        QCOMPARE(bar.title()->accessibleName(), QStringLiteral("Quick Focus"));
    }

    // A field in the title's place makes the bar that field's row: as tall as the field, the
    // controls 44 across at its ends, the field 8 from them filling the rest, whether the
    // actions came before the field or after it.
    void fieldRow_data()
    {
        QTest::addColumn<PageBar::Leading>("leading");
        QTest::addColumn<int>("actionsBefore");
        QTest::addColumn<int>("actionsAfter");
        QTest::addColumn<QRect>("field");
        // The field starts after the control and the gap, 44 + 8 = 52, and runs to the edge: 358 -
        // 52 = 306. One action takes another 44 + 8 from the right, leaving 254.
        QTest::newRow("back") << PageBar::Leading::Back << 0 << 0 << QRect(52, 0, 306, 48);
        QTest::newRow("none") << PageBar::Leading::None << 0 << 0 << QRect(0, 0, 358, 48);
        QTest::newRow("back, an action before") << PageBar::Leading::Back << 1 << 0 << QRect(52, 0, 254, 48);
        QTest::newRow("back, an action after") << PageBar::Leading::Back << 0 << 1 << QRect(52, 0, 254, 48);
    }
    void fieldRow()
    {
        QFETCH(PageBar::Leading, leading);
        QFETCH(int, actionsBefore);
        QFETCH(int, actionsAfter);
        QFETCH(QRect, field);
        QWidget page;
        auto *bar = new PageBar(&page, leading);
        QList<QToolButton *> actions;
        for (int i = 0; i < actionsBefore; ++i)
            actions << bar->addAction(QStringLiteral("before%1").arg(i), AppIcon::Tune);
        // Made without a parent: setField has to take it into the bar, which the parent check
        // below confirms.
        auto *box = new QWidget;
        box->setFixedHeight(48);
        bar->setField(box);
        for (int i = 0; i < actionsAfter; ++i)
            actions << bar->addAction(QStringLiteral("after%1").arg(i), AppIcon::Tune);
        // Only the width is chosen here. The bar's own height is passed back, so the comparison
        // with 48 tests what setField made of it.
        bar->setGeometry(0, 0, 358, bar->height());
        page.resize(358, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QCOMPARE(bar->height(), 48);
        QCOMPARE(box->parentWidget(), bar);
        QVERIFY(box->isVisible());
        QVERIFY(!bar->title()->isVisible());
        QCOMPARE(box->geometry(), field);
        // The row without a leading control skips this. The controls are centred in the height:
        // (48 - 44) / 2 = 2.
        if (QToolButton *lead = bar->leadingButton())
            QCOMPARE(lead->geometry(), QRect(0, 2, 44, 44));
        for (int i = 0; i < actions.size(); ++i)
            QCOMPARE(actions[i]->geometry(), QRect(358 - 44 * (actions.size() - i), 2, 44, 44));
    }

    // A pill may be at most a third of the bar, 390 / 3 = 130. Whether a text reaches that depends
    // on the font, so the test compares with the smaller of the cap and the size hint.
    void trailingControl_data()
    {
        QTest::addColumn<int>("actions");
        QTest::addColumn<QString>("text");
        QTest::newRow("a pill") << 0 << "Companion";
        QTest::newRow("a pill after an action") << 1 << "Companion";
        QTest::newRow("a long pill") << 0 << "A companion to talk to";
    }
    void trailingControl()
    {
        QFETCH(int, actions);
        QFETCH(QString, text);
        PageBar bar(nullptr, PageBar::Leading::Close);
        QToolButton *action = actions ? bar.addAction(QStringLiteral("action"), AppIcon::Tune) : nullptr;
        // Starts with a short text that is replaced once the bar is shown, so the bar must notice
        // a change made directly on the pill.
        auto *pill = new QPushButton(QStringLiteral("Talk"), &bar);
        bar.addTrailing(pill);
        bar.setTitle(QStringLiteral("Venting"), QFont());
        bar.resize(390, PageBar::kHeight);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));

        // Run after every change to the pill; the text passed in tells which step failed.
        auto check = [&](const char *when) {
            const QRect title = bar.title()->geometry();
            QVERIFY2(title.center().x() == QRect(0, 0, 390, 56).center().x(), when);
            QVERIFY2(!title.isEmpty(), when);
            QList<QWidget *> controls{bar.leadingButton()};
            if (action)
                controls << action;
            // A hidden pill takes no room, so it is left out of the overlap check and the action
            // is expected back at the edge.
            if (pill->isVisible()) {
                controls << pill;
                // QRect::right() is the last pixel inside, one less than left plus width, hence
                // the extra 1: 390 - 16 - 1 = 373.
                QVERIFY2(pill->geometry().right() == 390 - 16 - 1, when);
                QVERIFY2(pill->width() == std::min(pill->sizeHint().width(), 390 / 3), when);
                QVERIFY2(pill->geometry().center().y() == QRect(0, 0, 390, 56).center().y(), when);
                if (action)
                    QVERIFY2(action->geometry().right() < pill->geometry().left(), when);
            } else if (action) {
                QVERIFY2(action->geometry().right() == 390 - 8 - 1, when);
            }
            for (QWidget *c : controls)
                QVERIFY2(!title.intersects(c->geometry()), when);
        };
        check("first shown");
        pill->setText(text);
        // The bar may lay itself out later, through the event loop, so the new width is waited for
        // before the rest is checked.
        QTRY_COMPARE(pill->width(), std::min(pill->sizeHint().width(), 390 / 3));
        check("its text changed");
        // Being centred, the title is limited by its tighter side. Hiding the pill widens it only
        // because the pill's side is the tighter one; showing it again must bring back exactly
        // this width.
        const int wide = bar.title()->width();
        pill->hide();
        QTRY_VERIFY(bar.title()->width() > wide);
        check("hidden");
        pill->show();
        QTRY_COMPARE(bar.title()->width(), wide);
        check("shown again");
    }

    void leadingControlGoesBack_data()
    {
        QTest::addColumn<bool>("byScreenReader");
        QTest::newRow("click") << false;
        QTest::newRow("Press") << true;
    }
    void leadingControlGoesBack()
    {
        QFETCH(bool, byScreenReader);
        PageBar bar(nullptr, PageBar::Leading::Close);
        bar.resize(390, PageBar::kHeight);
        bar.show();
        // Set up before the control is used, so that the signal is counted however soon it comes.
        QSignalSpy back(&bar, &PageBar::back);
        // Goes through the accessibility interface, with no mouse event, so it shows that Press
        // leads to the same signal as a click.
        if (byScreenReader)
            QVERIFY(platform::doAccessibleAction(bar.leadingButton(), QAccessibleActionInterface::pressAction()));
        else
            QTest::mouseClick(bar.leadingButton(), Qt::LeftButton);
        QTRY_COMPARE(back.size(), 1);
        // Also holds for the bar as a whole: no control in it may be without a name for a screen
        // reader.
        QVERIFY(platform::unnamedControls(&bar).isEmpty());
    }
};

QTEST_MAIN(PageBarTest)
#include "test_page_bar.moc"
