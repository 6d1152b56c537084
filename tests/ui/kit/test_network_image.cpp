// The network image cache against pictures a server may send: one declared too large to decode
// (a 5,600 x 5,600 PNG made here) fails without being decoded, a large one is kept at most at
// the size a view shows, and many pictures together stay within the memory budget, the least
// recently used leaving first and coming back from the disk cache, not the network.

#include "app/ui/kit/network_image.h"
#include "support/standin_server.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;

namespace {

QByteArray pictureBytes(QSize size, int shade, const char *format = "png")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(shade, 255 - shade, 128));
    {
        QPainter p(&image);
        p.fillRect(QRect(QPoint(0, 0), size / 3), Qt::black);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return out;
}

} // namespace

class NetworkImageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NetworkImageCache::instance().setCacheDirectory(cacheDir_.path());
        // Grey, so the test holds a quarter of what it sends the cache to decode.
        QImage huge(5600, 5600, QImage::Format_Grayscale8);
        huge.fill(90);
        QBuffer buffer(&huge_);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(huge.save(&buffer, "png"));
        server_.addRoute("GET", QStringLiteral("/huge.png"), [this](const HttpRequest &, HttpResponder r) {
            ++served_;
            r.respond(200, huge_, "image/png", {{"Cache-Control", "max-age=86400"}});
        });
        server_.addRoute("GET", QStringLiteral("/photo/*"), [this](const HttpRequest &request, HttpResponder r) {
            ++served_;
            const int shade = request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toInt();
            r.respond(200, pictureBytes(QSize(3000, 2000), shade * 10), "image/png",
                      {{"Cache-Control", "max-age=86400"}});
        });
        QVERIFY(server_.listen());
    }
    void init() { NetworkImageCache::instance().clearMemory(); }

    void pictureTooLargeToDecodeFails()
    {
        auto &cache = NetworkImageCache::instance();
        const QString url = server_.url(QStringLiteral("/huge.png"));
        NetworkImage view;
        view.setUrl(url);
        QTRY_COMPARE(view.status(), NetworkImageCache::Status::Failed);
        QVERIFY(cache.image(url).isNull());
        QCOMPARE(cache.memoryBytes(), qint64(0));
    }

    void largePictureIsKeptAtTheShownSize()
    {
        auto &cache = NetworkImageCache::instance();
        const QString url = server_.url(QStringLiteral("/photo/1.png"));
        NetworkImage view;
        view.setUrl(url);
        QTRY_COMPARE(view.status(), NetworkImageCache::Status::Ready);
        QCOMPARE(cache.image(url).size(), QSize(NetworkImageCache::kMaxShownEdge, 682));
    }

    void memoryStaysWithinItsBudget()
    {
        auto &cache = NetworkImageCache::instance();
        // Each is some 2.8 MB decoded at the shown size: twenty are well past the budget.
        QList<QString> urls;
        for (int i = 0; i < 20; ++i) {
            urls.append(server_.url(QStringLiteral("/photo/%1.png").arg(i)));
            cache.request(urls.last());
            QTRY_COMPARE(cache.status(urls.last()), NetworkImageCache::Status::Ready);
            QVERIFY(cache.memoryBytes() <= NetworkImageCache::kMemoryBudgetBytes);
        }
        QVERIFY(cache.memoryBytes() > NetworkImageCache::kMemoryBudgetBytes / 2);
        // The first ones left memory; the last one is still there.
        QCOMPARE(cache.status(urls.first()), NetworkImageCache::Status::None);
        QVERIFY(cache.image(urls.first()).isNull());
        QCOMPARE(cache.status(urls.last()), NetworkImageCache::Status::Ready);

        // Shown again, it comes back from the disk cache: the server is not asked again.
        const int served = served_;
        NetworkImage view;
        view.resize(100, 100);
        view.setUrl(urls.first());
        QTRY_COMPARE(view.status(), NetworkImageCache::Status::Ready);
        QCOMPARE(served_, served);
        QVERIFY(cache.memoryBytes() <= NetworkImageCache::kMemoryBudgetBytes);

        // A view on screen whose picture leaves memory brings it back as it paints.
        NetworkImage shown;
        shown.resize(100, 100);
        shown.setUrl(urls.last());
        shown.show();
        QTRY_COMPARE(shown.status(), NetworkImageCache::Status::Ready);
        for (int i = 0; i < 19; ++i) {
            cache.request(urls.at(i));
            QTRY_COMPARE(cache.status(urls.at(i)), NetworkImageCache::Status::Ready);
        }
        QCOMPARE(cache.status(urls.last()), NetworkImageCache::Status::None);
        shown.update();
        QTRY_COMPARE(shown.status(), NetworkImageCache::Status::Ready);
        QCOMPARE(served_, served);
    }

private:
    QTemporaryDir cacheDir_;
    StandInServer server_;
    QByteArray huge_;
    int served_ = 0;
};

QTEST_MAIN(NetworkImageTest)
#include "test_network_image.moc"
