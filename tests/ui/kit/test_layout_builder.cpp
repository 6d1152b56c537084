// The kit's layout builder: a tree written as nested columns and rows places every widget where
// the same tree written by hand with addWidget / addSpacing / addStretch / addLayout does, with
// its margins, spacing, stretch factors (of widgets and of nested boxes) and alignments.

#include "app/ui/kit/layout_builder.h"

#include <QLabel>
#include <QtTest>

#include <functional>
#include <memory>

using namespace vorlo;

namespace {

// A page of four fixed-size widgets, laid out by the given function at 300x400.
struct Page {
    // Parent of a to d, so they are deleted with the page.
    QWidget root;
    QWidget *a, *b, *c, *d;
    Page()
    {
        // The order of creation is the order of the root's children, which placesAsByHand compares
        // at its end.
        a = new QWidget(&root);
        b = new QWidget(&root);
        c = new QWidget(&root);
        d = new QWidget(&root);
        a->setFixedSize(40, 20);
        // b and c have only a minimum, so stretch factors can show in their sizes; a and d are
        // fixed and differ only in where they land.
        b->setMinimumSize(30, 20);
        c->setMinimumSize(30, 20);
        d->setFixedSize(20, 20);
    }
    QList<QRect> place()
    {
        root.resize(300, 400);
        // The page is never shown, so the layout has to be run by hand for the new size. A build
        // must have attached one first.
        root.layout()->activate();
        return {a->geometry(), b->geometry(), c->geometry(), d->geometry()};
    }
};

using Build = std::function<void(Page &)>;

} // namespace

// Lets a Build be a data column. The macro specialises a Qt template, so it stands outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Build)

class LayoutBuilderTest : public QObject {
    Q_OBJECT

private slots:
    void placesAsByHand_data()
    {
        using namespace layout;
        QTest::addColumn<Build>("built");
        QTest::addColumn<Build>("byHand");

        // Across, a is centred between the margins: 10 + (260 - 40) / 2 = 120. Down, 340 is left
        // inside the margins; the widgets, the 16 and three spacings of 6 take 94, and the other
        // 246 is shared 2:1:1, so c grows from 20 to about 61.
        QTest::newRow("column: margins, spacing, space, alignment, stretch") << Build([](Page &p) {
            Column{Margins{10, 20, 30, 40},
                   Spacing{6},
                   Item{p.a, 0, Qt::AlignHCenter},
                   Space{16},
                   p.b,
                   Stretch{2},
                   Item{p.c, 1},
                   Stretch{1},
                   p.d}
                .attachTo(&p.root);
        }) << Build([](Page &p) {
            auto *v = new QVBoxLayout(&p.root);
            v->setContentsMargins(10, 20, 30, 40);
            v->setSpacing(6);
            v->addWidget(p.a, 0, Qt::AlignHCenter);
            v->addSpacing(16);
            v->addWidget(p.b);
            v->addStretch(2);
            v->addWidget(p.c, 1);
            v->addStretch(1);
            v->addWidget(p.d);
        });
        // The outer box sets no spacing and keeps the style's, so the 20 must reach the inner row
        // only. Its equal stretches centre b and c: (300 - 80) / 2 = 110, so b starts at 110 and c
        // at 160.
        QTest::newRow("row in a column, the nested row's spacing of its own") << Build([](Page &p) {
            Column{Margins{0, 0, 0, 0}, p.a, Row{Spacing{20}, Stretch{1}, p.b, p.c, Stretch{1}}, p.d}.attachTo(&p.root);
        }) << Build([](Page &p) {
            auto *v = new QVBoxLayout(&p.root);
            v->setContentsMargins(0, 0, 0, 0);
            v->addWidget(p.a);
            auto *h = new QHBoxLayout;
            h->setSpacing(20);
            h->addStretch(1);
            h->addWidget(p.b);
            h->addWidget(p.c);
            h->addStretch(1);
            v->addLayout(h);
            v->addWidget(p.d);
        });
        // Between a (40) and d (20), 240 is left and shared 1:3, so b gets 60 and c 180. The
        // factor belongs to the nested box, not to the widget in it.
        QTest::newRow("nested boxes that grow by their factors") << Build([](Page &p) {
            Row{Margins{0, 0, 0, 0},  Spacing{0},           p.a,
                Grow{Column{p.b}, 1}, Grow{Column{p.c}, 3}, Item{p.d, 0, Qt::AlignTop}}
                .attachTo(&p.root);
        }) << Build([](Page &p) {
            auto *h = new QHBoxLayout(&p.root);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            h->addWidget(p.a);
            auto *one = new QVBoxLayout;
            one->addWidget(p.b);
            h->addLayout(one, 1);
            auto *three = new QVBoxLayout;
            three->addWidget(p.c);
            h->addLayout(three, 3);
            h->addWidget(p.d, 0, Qt::AlignTop);
        });
        // Stretch without a factor stands against addStretch(), whose factor is 0: its spacer
        // still takes the spare height, since nothing else in the box asks to expand.
        QTest::newRow("a box appended to after it was made") << Build([](Page &p) {
            QVBoxLayout *v = Column{Margins{4, 4, 4, 4}, p.a}.attachTo(&p.root);
            append(v, {Space{30}, p.b, Stretch{}, Item{p.c, 0, Qt::AlignRight}, p.d});
        }) << Build([](Page &p) {
            auto *v = new QVBoxLayout(&p.root);
            v->setContentsMargins(4, 4, 4, 4);
            v->addWidget(p.a);
            v->addSpacing(30);
            v->addWidget(p.b);
            v->addStretch();
            v->addWidget(p.c, 0, Qt::AlignRight);
            v->addWidget(p.d);
        });
    }
    void placesAsByHand()
    {
        QFETCH(Build, built);
        QFETCH(Build, byHand);
        // Each build gets a page of its own, as a widget holds one layout at a time.
        Page withBuilder;
        built(withBuilder);
        Page handWritten;
        byHand(handWritten);
        const QList<QRect> expected = handWritten.place();
        QCOMPARE(withBuilder.place(), expected);
        // The widgets keep their parent and their order, so focus and stacking are as by hand.
        QCOMPARE(withBuilder.a->parentWidget(), &withBuilder.root);
        // Direct children only: a wrapper widget put in by the builder would show up here, and a
        // widget moved into it would be missing.
        QCOMPARE(withBuilder.root.findChildren<QWidget *>(Qt::FindDirectChildrenOnly),
                 (QList<QWidget *>{withBuilder.a, withBuilder.b, withBuilder.c, withBuilder.d}));
    }
};

QTEST_MAIN(LayoutBuilderTest)
#include "test_layout_builder.moc"
