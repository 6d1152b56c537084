// The libraries libvorlo_app.so must not load when the host loads it: each of these belongs to
// a module loaded on first use (platform/kit/lazy_module.h), so the first screen pays nothing for
// it. One row per library; the needed list is read from the ELF dynamic section.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

class TestAppLibraryDeps : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void notNeeded_data();
    void notNeeded();

private:
    QStringList needed_;
};

void TestAppLibraryDeps::initTestCase()
{
    const QString bin = qEnvironmentVariable("VORLO_BIN_DIR", QCoreApplication::applicationDirPath());
    const QString library = QDir(bin).filePath(QStringLiteral("libvorlo_app.so"));
    QVERIFY2(QFileInfo::exists(library), qPrintable(library));
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("-W"), library});
    QVERIFY2(readelf.waitForFinished(30000), "readelf is needed");
    QCOMPARE(readelf.exitCode(), 0);
    // " 0x0000000000000001 (NEEDED)             Shared library: [libQt6Core.so.6]"
    static const QRegularExpression line(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
    for (auto it = line.globalMatch(QString::fromLocal8Bit(readelf.readAllStandardOutput())); it.hasNext();)
        needed_.append(it.next().captured(1));
    // A library that reads as needing nothing would pass every row below.
    QVERIFY2(needed_.contains(QStringLiteral("libvorlo_platform.so")), qPrintable(needed_.join(u' ')));
}

void TestAppLibraryDeps::notNeeded_data()
{
    QTest::addColumn<QString>("library"); // the start of the file name, without the version
    QTest::newRow("QtKeychain") << QStringLiteral("libqt6keychain.so");
    QTest::newRow("Positioning") << QStringLiteral("libQt6Positioning.so");
    QTest::newRow("Sensors") << QStringLiteral("libQt6Sensors.so");
    QTest::newRow("Multimedia") << QStringLiteral("libQt6Multimedia.so");
    QTest::newRow("WebSockets") << QStringLiteral("libQt6WebSockets.so");
}

void TestAppLibraryDeps::notNeeded()
{
    QFETCH(QString, library);
    for (const QString &name : std::as_const(needed_))
        QVERIFY2(!name.startsWith(library), qPrintable(name + QStringLiteral(" is needed by libvorlo_app.so")));
}

QTEST_GUILESS_MAIN(TestAppLibraryDeps)
#include "test_app_library_deps.moc"
