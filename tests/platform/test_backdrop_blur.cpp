#include "platform/kit/backdrop_blur.h"
#include "platform/kit/navigator.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace vorlo::platform;

namespace {

// Black on the left half, white on the right.
QImage edge(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, Qt::black);
    return img;
}

// The blur as written out plainly, pixel by pixel: three box passes each way whose edges
// repeat the outermost pixel, each channel's mean rounded, large sigmas on a smaller picture.
QImage plainBlur(const QImage &image, double sigma)
{
    QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double s = sigma * img.devicePixelRatio();
    const int factor = s >= 8 ? 4 : (s >= 4 ? 2 : 1);
    const QSize full = img.size();
    if (factor > 1)
        img = img.scaled(std::max(1, full.width() / factor), std::max(1, full.height() / factor), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
    const double ss = s / factor;
    const int r = std::max(0, int(std::lround((std::sqrt(4.0 * ss * ss + 1.0) - 1.0) / 2.0)));
    const int window = 2 * r + 1;
    for (int pass = 0; pass < 6 && r > 0; ++pass) {
        const bool horizontal = pass % 2 == 0;
        const QImage in = img;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                int sum[4] = {0, 0, 0, 0};
                for (int k = -r; k <= r; ++k) {
                    const int sx = horizontal ? std::clamp(x + k, 0, img.width() - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + k, 0, img.height() - 1);
                    const quint32 v = reinterpret_cast<const quint32 *>(in.constScanLine(sy))[sx];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += int((v >> (8 * c)) & 0xff);
                }
                quint32 out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= quint32((sum[c] + window / 2) / window) << (8 * c);
                reinterpret_cast<quint32 *>(img.scanLine(y))[x] = out;
            }
        }
    }
    if (factor > 1)
        img = img.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return img;
}

// Premultiplied noise, the same for every run.
QImage noise(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    quint32 state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const int a = int(state >> 24);
            const auto part = [&](int shift) { return int((state >> shift) & 0xff) * a / 255; };
            reinterpret_cast<quint32 *>(img.scanLine(y))[x] = qRgba(part(16), part(8), part(0), a);
        }
    return img;
}

class Solid : public QWidget {
public:
    Solid(QColor c, QWidget *parent) : QWidget(parent), c_(c) {}

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), c_); }

private:
    QColor c_;
};

} // namespace

class BackdropBlurTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Navigator::setAnimationsEnabled(false); }

    // Across a sharp edge the blurred grey follows the normal curve of the given sigma: one
    // sigma into the white side is 84 % white, one sigma into the black side 16 %.
    void edgeFollowsSigma_data()
    {
        QTest::addColumn<double>("sigma");
        QTest::newRow("sigma 2") << 2.0;
        QTest::newRow("sigma 5") << 5.0;
        QTest::newRow("sigma 10") << 10.0;
        QTest::newRow("sigma 20") << 20.0;
    }
    void edgeFollowsSigma()
    {
        QFETCH(double, sigma);
        const QImage out = gaussianBlur(edge(400, 16), sigma);
        QCOMPARE(out.size(), QSize(400, 16));
        // Grey at a position along the row, between pixel centres (x + 0.5) linearly.
        auto grey = [&](double pos) {
            const int i = int(std::floor(pos - 0.5));
            const double t = pos - 0.5 - i;
            return ((1 - t) * qGray(out.pixel(i, 8)) + t * qGray(out.pixel(i + 1, 8))) / 255.0;
        };
        const double mid = 200.0;
        QVERIFY2(std::abs(grey(mid + sigma) - 0.84) < 0.08, qPrintable(QString::number(grey(mid + sigma))));
        QVERIFY2(std::abs(grey(mid - sigma) - 0.16) < 0.08, qPrintable(QString::number(grey(mid - sigma))));
        QVERIFY(grey(mid + 4 * sigma) > 0.97);
        QVERIFY(grey(mid - 4 * sigma) < 0.03);
    }

    // Every pixel as the plain definition gives it, at the edges too, on pictures narrower
    // than the box as well as wide ones.
    // A picture of one colour (a plain page behind the list) is returned as it is, which is
    // what the blur makes of it; one pixel apart, it is blurred.
    void matchesThePlainBlur_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("sigma");
        QTest::addColumn<QString>("picture");
        QTest::newRow("small sigma") << QSize(37, 23) << 1.0 << "noise";
        QTest::newRow("box wider than the picture") << QSize(3, 2) << 3.5 << "noise";
        QTest::newRow("one pixel") << QSize(1, 1) << 2.0 << "noise";
        QTest::newRow("halved") << QSize(90, 41) << 5.0 << "noise";
        QTest::newRow("quartered") << QSize(130, 70) << 12.0 << "noise";
        QTest::newRow("one colour, quartered") << QSize(130, 70) << 20.0 << "flat";
        QTest::newRow("one colour, see-through") << QSize(61, 33) << 5.0 << "clear";
        QTest::newRow("one colour but its last pixel") << QSize(130, 70) << 12.0 << "odd";
        QTest::newRow("one colour but its first pixel") << QSize(90, 41) << 5.0 << "odd first";
    }
    void matchesThePlainBlur()
    {
        QFETCH(QSize, size);
        QFETCH(double, sigma);
        QFETCH(QString, picture);
        QImage in = noise(size.width(), size.height());
        if (picture != QLatin1String("noise")) {
            in.fill(picture == QLatin1String("clear") ? qRgba(10, 20, 30, 40) : qRgba(240, 240, 245, 255));
            if (picture == QLatin1String("odd"))
                in.setPixel(size.width() - 1, size.height() - 1, qRgba(0, 0, 0, 255));
            if (picture == QLatin1String("odd first"))
                in.setPixel(0, 0, qRgba(0, 0, 0, 255));
        }
        QCOMPARE(gaussianBlur(in, sigma), plainBlur(in, sigma));
    }

    void flatStaysFlatAndZeroIsIdentity()
    {
        QImage flat(120, 60, QImage::Format_ARGB32_Premultiplied);
        flat.fill(QColor(30, 120, 200));
        const QImage out = gaussianBlur(flat, 10);
        for (QPoint p : {QPoint(0, 0), QPoint(119, 59), QPoint(60, 30)})
            QCOMPARE(QColor(out.pixel(p)), QColor(30, 120, 200)); // edges repeat, no dark rim
        const QImage sharp = edge(40, 4);
        QCOMPARE(gaussianBlur(sharp, 0), sharp);
    }

    // The picture below a widget holds its parent's background and the siblings stacked under
    // it, not the widget itself nor what lies above it.
    void grabsOnlyWhatLiesBelow()
    {
        QWidget window;
        window.resize(200, 100);
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Qt::yellow);
        window.setPalette(pal);
        auto *red = new Solid(Qt::red, &window);
        red->setGeometry(0, 0, 100, 100);
        auto *target = new Solid(Qt::green, &window);
        target->setGeometry(50, 0, 150, 100);
        auto *above = new Solid(Qt::blue, &window);
        above->setGeometry(150, 0, 50, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage below = grabBelow(target);
        QCOMPARE(below.size() / below.devicePixelRatio(), QSize(150, 100));
        QCOMPARE(QColor(below.pixel(10, 50)), QColor(Qt::red));
        QCOMPARE(QColor(below.pixel(80, 50)), QColor(Qt::yellow)); // under the blue one too
        QCOMPARE(QColor(below.pixel(140, 50)), QColor(Qt::yellow));
    }

    // Rows of a scroll area share one picture of what lies below the viewport: taken once for
    // all of them, placed where each row is now (it follows scrolling), taken anew after the
    // viewport changes size or is invalidated. Outside a scroll area there is none.
    void rowsShareTheViewportsPicture()
    {
        QWidget window;
        window.resize(200, 300);
        window.setAutoFillBackground(true);
        auto *area = new QScrollArea(&window);
        area->setGeometry(0, 50, 200, 200);
        area->setFrameShape(QFrame::NoFrame);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        content->resize(200, 2000);
        QList<QWidget *> rows;
        for (int i = 0; i < 20; ++i) {
            auto *row = new QWidget(content);
            row->setGeometry(0, i * 100, 200, 90);
            rows << row;
        }
        area->setWidget(content);
        auto *outside = new QWidget(&window);
        outside->setGeometry(0, 260, 100, 30);
        // Something below the list, so that there is a picture to share.
        auto *below = new Solid(Qt::red, &window);
        below->setGeometry(0, 100, 50, 50);
        below->stackUnder(area);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(!sharedBlurredBackdrop(outside, 5));
        const auto first = sharedBlurredBackdrop(rows[0], 5);
        const auto second = sharedBlurredBackdrop(rows[1], 5);
        QVERIFY(first && second);
        QCOMPARE(first->image.size() / first->image.devicePixelRatio(), QSize(200, 200));
        QCOMPARE(first->image.cacheKey(), second->image.cacheKey()); // the same picture, not a copy
        QCOMPARE(first->origin, QPoint(0, 0));
        QCOMPARE(second->origin, QPoint(0, -100));
        area->verticalScrollBar()->setValue(150);
        QCOMPARE(sharedBlurredBackdrop(rows[1], 5)->origin, QPoint(0, 50));
        QCOMPARE(sharedBlurredBackdrop(rows[1], 5)->image.cacheKey(), first->image.cacheKey());
        // Another blur is another picture; a new size or an invalidation takes it anew.
        QVERIFY(sharedBlurredBackdrop(rows[1], 10)->image.cacheKey() != first->image.cacheKey());
        area->resize(200, 180);
        const auto resized = sharedBlurredBackdrop(rows[1], 5);
        QVERIFY(resized->image.cacheKey() != first->image.cacheKey());
        QCOMPARE(resized->image.size() / resized->image.devicePixelRatio(), QSize(200, 180));
        invalidateSharedBackdrop(rows[3]);
        QVERIFY(sharedBlurredBackdrop(rows[1], 5)->image.cacheKey() != resized->image.cacheKey());

        // A page with anything on it below the list gives no colour; a plain page gives its
        // colour, so that rows can draw alike wherever they stand, and keeps no picture.
        QVERIFY(!sharedBlurredBackdrop(rows[1], 5)->plain);
        below->hide();
        invalidateSharedBackdrop(rows[3]);
        const auto plain = sharedBlurredBackdrop(rows[1], 5);
        QCOMPARE(plain->plain, std::optional<quint32>(window.palette().window().color().rgba()));
        QVERIFY(plain->image.isNull());
        below->show();
        invalidateSharedBackdrop(rows[3]);
        QVERIFY(!sharedBlurredBackdrop(rows[1], 5)->plain);
    }

    // A dialog asked to blur its backdrop draws the page behind it blurred under its barrier.
    void dialogBlursThePageBehind()
    {
        QWidget window;
        window.resize(300, 300);
        auto *nav = new Navigator(&window);
        auto *page = new QWidget;
        auto *black = new Solid(Qt::black, page);
        black->setGeometry(0, 0, 150, 300);
        auto *white = new Solid(Qt::white, page);
        white->setGeometry(150, 0, 150, 300);
        nav->setRoot(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *content = new QLabel(QStringLiteral("dialog"));
        content->setFixedSize(60, 40);
        DialogOptions options;
        options.backdropBlur = 5;
        options.barrierColor = Qt::transparent;
        nav->showDialog(content, options);
        QWidget *barrier = nav->barrierOf(content);
        QVERIFY(barrier);
        const QImage shown = barrier->grab().toImage();
        const int y = 20; // above the panel
        const int justRight = qGray(shown.pixel(int(152 * shown.devicePixelRatio()), y));
        const int justLeft = qGray(shown.pixel(int(147 * shown.devicePixelRatio()), y));
        QVERIFY2(justLeft > 20 && justLeft < 128, qPrintable(QString::number(justLeft)));
        QVERIFY2(justRight > 128 && justRight < 235, qPrintable(QString::number(justRight)));
        QCOMPARE(qGray(shown.pixel(5, y)), 0);
        QCOMPARE(qGray(shown.pixel(shown.width() - 5, y)), 255);

        // Without the option the barrier shows the page as it is.
        auto *plain = new QLabel(QStringLiteral("plain"));
        nav->pop();
        nav->showDialog(plain, {.barrierColor = Qt::transparent});
        const QImage unblurred = nav->barrierOf(plain)->grab().toImage();
        QCOMPARE(unblurred.pixel(int(147 * shown.devicePixelRatio()), y), unblurred.pixel(5, y));
    }
};

QTEST_MAIN(BackdropBlurTest)
#include "test_backdrop_blur.moc"
