// The glass frame of a list row: over a plain page every row of one size and look shares one
// drawn ground. It must look like a frame drawn on its own over the same page, and keep doing
// so when the theme, the row's size or tint or the page behind the list changes (a ground kept for the
// old look would show the old colours or edges).

#include "app/ui/kit/glass_container.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/theme/app_theme.h"
#include "platform/kit/backdrop_blur.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

using namespace vorlo;

namespace {

// In the task card's two looks.
GlassContainer *cardGlass(QWidget *parent)
{
    auto *glass = new GlassContainer(nullptr, {.borderRadius = 24, .blur = 10.0, .opacity = 0.4},
                                     {.borderRadius = 24, .blur = 20.0, .opacity = 0.08}, parent);
    glass->setFixedSize(300, 90);
    return glass;
}

// Below the list: the theme's page, or one of a colour of its own that the theme leaves alone.
class PageBelow : public QWidget {
public:
    using QWidget::QWidget;
    QColor colour; // none: the window's page shows through
    void paintEvent(QPaintEvent *) override
    {
        if (colour.isValid())
            QPainter(this).fillRect(rect(), colour);
    }
};

// The app's window (the theme paints its page) with a list of glass rows.
struct Window {
    QWidget window;
    PageBelow *page = nullptr;
    QList<GlassContainer *> rows;

    Window()
    {
        window.setObjectName(QStringLiteral("AtomicApp"));
        window.resize(390, 700);
        AppTheme::apply(&window, false);
        page = new PageBelow(&window);
        page->setGeometry(0, 0, 390, 700);
        auto *list = new ScrollView(QStringLiteral("rows"), QAccessible::List, page);
        list->setGeometry(0, 0, 390, 500);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        for (int i = 0; i < 3; ++i)
            column->addWidget(rows.emplace_back(cardGlass(content)));
        list->setWidget(content);
        list->setWidgetResizable(true);
        window.show();
    }
};

// What the window shows where a glass is.
QImage shown(QWidget *glass)
{
    return glass->window()->grab(QRect(glass->mapTo(glass->window(), QPoint()), glass->size())).toImage();
}

int maxDelta(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max(
                {most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

// Every row looks as a glass of its size made now, on its own beside the list. The shared
// ground is blended with the page once, where a frame alone blends its three layers in turn:
// over a page that is neither white nor black the antialiased edge may be 2/255 apart.
void compareRowsWithAFreshFrame(Window &w)
{
    QCoreApplication::processEvents();
    GlassContainer *alone = cardGlass(w.page);
    alone->setStyle(w.rows.first()->style());
    alone->setFixedSize(w.rows.first()->size());
    alone->move(20, 520);
    alone->show();
    const QImage expected = shown(alone);
    delete alone;
    for (GlassContainer *row : w.rows) {
        const QImage drawn = shown(row);
        QCOMPARE(drawn.size(), expected.size());
        const int delta = maxDelta(drawn, expected);
        QVERIFY2(delta <= 2, qPrintable(QStringLiteral("a row differs by %1 from a frame alone").arg(delta)));
    }
}

} // namespace

class GlassContainerTest : public QObject {
    Q_OBJECT

private slots:
    void rowsOverAPlainPageLookLikeAFrameAlone_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QColor>("pageColour");
        QTest::newRow("theme turns dark") << "dark" << QColor();
        QTest::newRow("theme turns dark, the page stays") << "dark" << QColor(90, 110, 140);
        QTest::newRow("rows resized") << "size" << QColor();
        QTest::newRow("rows given another tint") << "tint" << QColor();
        QTest::newRow("page below the list repainted") << "page" << QColor(90, 110, 140);
    }
    void rowsOverAPlainPageLookLikeAFrameAlone()
    {
        QFETCH(QString, change);
        QFETCH(QColor, pageColour);
        Window w;
        w.page->colour = pageColour;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const auto shared = platform::sharedBlurredBackdrop(w.rows.first(), 10.0);
        QVERIFY(shared && shared->plain); // the rows take the shared ground
        compareRowsWithAFreshFrame(w);
        const QImage before = shown(w.rows.first());

        if (change == QLatin1String("dark")) {
            AppTheme::apply(&w.window, true);
        } else if (change == QLatin1String("size")) {
            for (GlassContainer *g : w.rows)
                g->setFixedSize(260, 120);
        } else if (change == QLatin1String("tint")) {
            for (GlassContainer *g : w.rows)
                g->setStyle({.borderRadius = 24, .blur = 10.0, .opacity = 0.5, .color = QColor(40, 160, 90)});
        } else {
            w.page->colour = QColor(200, 120, 60);
            w.page->update();
            w.rows.first()->refreshBackdrop(); // what a page that changed below its list does
        }
        compareRowsWithAFreshFrame(w);
        QVERIFY(shown(w.rows.first()) != before);
    }
};

QTEST_MAIN(GlassContainerTest)
#include "test_glass_container.moc"
