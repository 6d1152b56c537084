// The screen gallery draws every registered view in both themes and both languages, each the
// same pixel for pixel when drawn a second time (others compare pictures before and after a
// change, so a spinner's phase, a blinking cursor or a reply still on its way must not show in
// them), no picture is blank, and every control a pointer can operate in any scene can be operated through the
// accessibility interface (gallery_checks.h): the program exits with 3 and prints each fault
// when one cannot.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

class GalleryTest : public QObject {
    Q_OBJECT

private slots:
    void everyPictureIsDrawn()
    {
        const QString program = qEnvironmentVariable("VORLO_BIN_DIR") + QStringLiteral("/vorlo_gallery");
        QVERIFY2(QFileInfo::exists(program), qPrintable(program));
        QProcess list;
        list.start(program, {QStringLiteral("--list")});
        QVERIFY(list.waitForFinished(60000));
        const QStringList views = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!views.isEmpty());

        QTemporaryDir out;
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(program, {out.path(), QStringLiteral("--twice")});
        // It draws its views in several processes; how long they take depends on the machine and
        // its load, so the suite's own time-out is the only bound.
        QVERIFY(run.waitForFinished(-1));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);

        const QStringList files = QDir(out.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
        for (const QString &view : views)
            for (const char *variant : {"_light_en", "_light_zh", "_dark_en", "_dark_zh"})
                QVERIFY2(files.contains(view + QLatin1String(variant) + QStringLiteral(".png")),
                         qPrintable(view + QLatin1String(variant)));
        for (const QString &file : files) {
            const QImage img(QDir(out.path()).filePath(file));
            QVERIFY2(!img.isNull(), qPrintable(file));
            // Drawn: something other than the most common colour covers at least 0.1 % of it.
            std::map<QRgb, int> counts;
            const QImage small = img.scaled(img.width() / 2, img.height() / 2);
            for (int y = 0; y < small.height(); ++y)
                for (int x = 0; x < small.width(); ++x)
                    ++counts[small.pixel(x, y)];
            int top = 0;
            for (const auto &[c, n] : counts)
                top = std::max(top, n);
            const int total = small.width() * small.height();
            QVERIFY2(total - top > total / 1000, qPrintable(file + QStringLiteral(" is blank")));
        }
    }
};

QTEST_MAIN(GalleryTest)
#include "test_gallery.moc"
