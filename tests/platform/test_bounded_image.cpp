// Pictures decoded within a memory bound, and the library picker's scaled copies: a picture
// declared too large to decode is refused before it is read (a 5,600 x 5,600 PNG made here),
// a JPEG of that size is decoded straight at the bound, and a picked picture's copy is the
// user's alone, under a name nobody can guess, and goes when it is released.

#include "platform/kit/bounded_image.h"
#include "platform/kit/media_picker.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace vorlo::platform;

namespace {

// A picture with something drawn on it, written in the given format. Grey: the test itself
// holds a quarter of what a colour picture of this size would take.
QString writePicture(const QDir &dir, const QString &name, QSize size, const char *format)
{
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(200);
    {
        QPainter p(&image);
        p.fillRect(QRect(QPoint(0, 0), size / 2), QColor(40, 40, 40));
    }
    QString path = dir.filePath(name);
    QImageWriter writer(path, format);
    writer.setQuality(70);
    if (!writer.write(image))
        return {};
    return path;
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

class BoundedImageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void decodes_data();
    void decodes();
    void pickedCopies_data();
    void pickedCopies();
    void releaseRemovesOnlyCopies();

private:
    QTemporaryDir dir_;
    QString hugePng_;  // 5,600 x 5,600: 125 MB once decoded
    QString hugeJpeg_; // the same size as a JPEG, which decodes at a fraction of it
    QString widePng_;  // 2,600 x 1,000
    QString smallPng_; // 800 x 600
};

void BoundedImageTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    hugePng_ = writePicture(QDir(dir_.path()), QStringLiteral("huge.png"), QSize(5600, 5600), "png");
    hugeJpeg_ = writePicture(QDir(dir_.path()), QStringLiteral("huge.jpg"), QSize(5600, 5600), "jpeg");
    widePng_ = writePicture(QDir(dir_.path()), QStringLiteral("wide.png"), QSize(2600, 1000), "png");
    smallPng_ = writePicture(QDir(dir_.path()), QStringLiteral("small.png"), QSize(800, 600), "png");
    QVERIFY(!hugePng_.isEmpty() && !hugeJpeg_.isEmpty() && !widePng_.isEmpty() && !smallPng_.isEmpty());
    QVERIFY(QFileInfo(hugePng_).size() < qint64(2) * 1024 * 1024); // small on disk, huge decoded
}

void BoundedImageTest::decodes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("cover"); // the bound is covered, not fitted into

    QTest::newRow("png past the bound is refused")
        << QStringLiteral("huge.png") << QSize(1920, 1920) << true << QSize() << false;
    QTest::newRow("png past the bound, even shown small")
        << QStringLiteral("huge.png") << QSize(100, 100) << true << QSize() << false;
    QTest::newRow("jpeg of that size decodes at the bound")
        << QStringLiteral("huge.jpg") << QSize(1920, 1920) << false << QSize(1920, 1920) << false;
    QTest::newRow("jpeg wanted whole is refused") << QStringLiteral("huge.jpg") << QSize() << true << QSize() << false;
    QTest::newRow("wide png scaled to fit")
        << QStringLiteral("wide.png") << QSize(1920, 1920) << false << QSize(1920, 738) << false;
    QTest::newRow("wide png covering a box")
        << QStringLiteral("wide.png") << QSize(400, 400) << false << QSize(1040, 400) << true;
    QTest::newRow("small png at its own size")
        << QStringLiteral("small.png") << QSize(1920, 1920) << false << QSize(800, 600) << false;
    QTest::newRow("not a picture") << QStringLiteral("missing.png") << QSize(100, 100) << true << QSize() << false;
}

void BoundedImageTest::decodes()
{
    QFETCH(QString, file);
    QFETCH(QSize, bound);
    QFETCH(bool, refused);
    QFETCH(QSize, size);
    QFETCH(bool, cover);
    const Qt::AspectRatioMode mode = cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
    const BoundedRead read = readBoundedFile(QDir(dir_.path()).filePath(file), bound, mode);
    QCOMPARE(read.refused, refused);
    QCOMPARE(read.image.isNull(), refused);
    if (refused) {
        QVERIFY(!read.error.isEmpty());
        return;
    }
    QCOMPARE(read.image.size(), size);
    QImageReader reader(QDir(dir_.path()).filePath(file));
    QVERIFY(decodeBytes(reader, bound) <= kMaxDecodeBytes);
}

void BoundedImageTest::pickedCopies_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QSize>("size"); // of what the picker hands back; none: nothing

    QTest::newRow("huge png: refused, nothing written") << QStringLiteral("huge.png") << false << QSize();
    QTest::newRow("huge jpeg: a bounded copy") << QStringLiteral("huge.jpg") << true << QSize(1920, 1920);
    QTest::newRow("wide png: a bounded copy") << QStringLiteral("wide.png") << true << QSize(1920, 738);
    QTest::newRow("small png: the file itself") << QStringLiteral("small.png") << false << QSize(800, 600);
}

void BoundedImageTest::pickedCopies()
{
    QFETCH(QString, file);
    QFETCH(bool, copied);
    QFETCH(QSize, size);
    QTemporaryDir app;
    const QString folder = app.filePath(QStringLiteral("picked"));
    const QString source = QDir(dir_.path()).filePath(file);
    // Nothing of it in the shared temporary folder.
    const QStringList inShared{QStringLiteral("*_") + QFileInfo(source).completeBaseName() + QStringLiteral("*.jpg")};
    const QStringList sharedBefore = QDir::temp().entryList(inShared, QDir::Files);
    const std::optional<QString> picked = FileDialogMediaPicker::boundedImage(source, 1920, 1920, 80, folder);
    QCOMPARE(QDir::temp().entryList(inShared, QDir::Files), sharedBefore);
    if (!size.isValid()) {
        QVERIFY(!picked);
        QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
        return;
    }
    QVERIFY(picked);
    QCOMPARE(QImageReader(*picked).size(), size);
    if (!copied) {
        QCOMPARE(*picked, source);
        return;
    }
    QCOMPARE(QFileInfo(*picked).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QCOMPARE(modeOf(*picked), mode_t(0600));
    QCOMPARE(modeOf(folder), mode_t(0700));
    // The name is not the time and the picked name alone: another pick of the same file at
    // the same moment gets a name of its own.
    const QString name = QFileInfo(*picked).fileName();
    QVERIFY2(!name.startsWith(QLatin1String("picked_")), qPrintable(name));
    const std::optional<QString> again = FileDialogMediaPicker::boundedImage(source, 1920, 1920, 80, folder);
    QVERIFY(again && *again != *picked);
}

void BoundedImageTest::releaseRemovesOnlyCopies()
{
    QTemporaryDir app;
    const QString folder = app.filePath(QStringLiteral("picked"));
    QDir().mkpath(folder);
    QFile left(QDir(folder).filePath(QStringLiteral("left_by_a_killed_run.jpg")));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.close();
    QString copy;
    QString kept;
    {
        FileDialogMediaPicker picker(nullptr, folder);
        QVERIFY(!left.exists()); // what a killed run left goes at the start
        copy = *FileDialogMediaPicker::boundedImage(widePng_, 1920, 1920, 80, folder);
        kept = *FileDialogMediaPicker::boundedImage(widePng_, 1920, 1920, 80, folder);
        picker.release(smallPng_); // the user's own file
        QVERIFY(QFileInfo::exists(smallPng_));
        picker.release(copy);
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(QFileInfo::exists(kept));
        // A name that leads into the folder from elsewhere is not one of its copies.
        const QString outside = app.filePath(QStringLiteral("outside.jpg"));
        QVERIFY(QFile::copy(smallPng_, outside));
        picker.release(QDir(folder).filePath(QStringLiteral("../outside.jpg")));
        QVERIFY(QFileInfo::exists(outside));
    }
    QVERIFY(!QFileInfo::exists(kept)); // the picker's copies go with it
    QVERIFY(QFileInfo::exists(widePng_));
}

QTEST_GUILESS_MAIN(BoundedImageTest)
#include "test_bounded_image.moc"
