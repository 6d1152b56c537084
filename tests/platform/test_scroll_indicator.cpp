// The phone scroll indicator over a scrolling view: it covers the viewport wherever the
// viewport goes, and a view that goes away takes it along cleanly (its viewport still sends
// events while the view is torn down, when the view is no longer a scroll area).

#include "platform/kit/scroll_indicator.h"

#include <QLabel>
#include <QScrollArea>
#include <QtTest>

using vorlo::platform::ScrollIndicator;

class ScrollIndicatorTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheViewport()
    {
        QWidget window;
        window.resize(300, 400);
        auto *area = new QScrollArea(&window);
        area->setGeometry(0, 0, 300, 200);
        auto *content = new QLabel(QStringLiteral("tall"));
        content->setFixedSize(300, 1000);
        area->setWidget(content);
        ScrollIndicator *indicator = ScrollIndicator::attach(area);
        QCOMPARE(ScrollIndicator::attach(area), indicator);
        window.show();
        QCoreApplication::processEvents();
        QCOMPARE(indicator->geometry(), area->viewport()->geometry());
        area->resize(300, 320);
        QCoreApplication::processEvents();
        QCOMPARE(indicator->geometry(), area->viewport()->geometry());
        QVERIFY(!indicator->verticalThumb().isEmpty());
    }

    void goesWithItsView_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("never shown") << false;
    }
    void goesWithItsView()
    {
        QFETCH(bool, shown);
        QWidget window;
        auto *area = new QScrollArea(&window);
        area->setWidget(new QLabel(QStringLiteral("content")));
        QPointer<ScrollIndicator> indicator = ScrollIndicator::attach(area);
        if (shown)
            window.show();
        QCoreApplication::processEvents();
        delete area;
        QVERIFY(!indicator);
    }
};

QTEST_MAIN(ScrollIndicatorTest)
#include "test_scroll_indicator.moc"
