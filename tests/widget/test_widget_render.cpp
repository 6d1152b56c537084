// `VorloWidget render`: a PNG of every view, of the sample or of the running activity, at the
// instant asked for; and the errors of a render that cannot be made.

#include "ios/VorloWidget/lock_screen_view.h"
#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "ios/VorloWidget/widget_renderer.h"

#include "platform/base/activity_kit.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo::widget;
using vorlo::platform::Activity;
using vorlo::platform::ActivityStore;

namespace {

// Whole epoch seconds kept in a double. The tests print it with format 'f' and no decimals,
// because the default number format would turn it into exponent notation on the command line.
const double kAt = 1734516000;

// VORLO_BIN_DIR names the directory of the executable. Without it the test looks beside its own
// binary, which needs the application object to exist already.
QString program()
{
    const QString dir = qEnvironmentVariable("VORLO_BIN_DIR", QCoreApplication::applicationDirPath());
    return QDir(dir).filePath(QStringLiteral("VorloWidget"));
}

// exitCode stays -1 when the program did not start or did not finish in time. No row expects -1,
// so such a run fails the exit code comparison.
struct Run {
    int exitCode = -1;
    QString err;
};

// Blocks until the child ends, for at most 60 seconds. The child inherits this process's
// environment, so it sees the VORLO_GROUP_DIR that init() has set.
Run run(const QStringList &args)
{
    QProcess p;
    p.start(program(), args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// Counts distinct colours on every second pixel of every second row, so the result is a lower
// bound for the whole picture.
int colourCount(const QImage &img)
{
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            colours.insert(img.pixel(x, y));
    return int(colours.size());
}

} // namespace

class WidgetRenderTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyView_data();
    void everyView();
    void runningActivityIsDrawn();
    void renderErrors_data();
    void renderErrors();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// Runs before each data row, so no row sees an activity that an earlier one stored. The variable
// has to be set before a store is opened or the program is started.
void WidgetRenderTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("VORLO_GROUP_DIR", dir_->filePath(QStringLiteral("groups")).toUtf8());
}

// Destroying the QTemporaryDir deletes the directory with the pictures and the store in it.
void WidgetRenderTest::cleanup() { dir_.reset(); }

void WidgetRenderTest::everyView_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QSize>("points"); // the view's own size
    const auto sample = WidgetRenderer::sampleActivity(fromEpochSeconds(kAt));
    const LockScreenView lock(sample.attributes, sample.state, fromEpochSeconds(kAt));
    // The lock screen's height depends on its content, so it is computed from the same sample and
    // instant that the program gets through --sample and --at, then rounded up to a whole point.
    QTest::newRow("lock-screen") << "lock-screen" << QSize(364, int(std::ceil(lock.heightFor(364))));
    QTest::newRow("island-expanded") << "island-expanded" << QSize(371, 146);
    QTest::newRow("island-expanded-ios16") << "island-expanded-ios16" << QSize(371, 146);
    QTest::newRow("island-compact") << "island-compact" << QSize(250, 37);
    QTest::newRow("island-minimal") << "island-minimal" << QSize(37, 37);
    QTest::newRow("home-small") << "home-small" << QSize(170, 170);
    QTest::newRow("home-medium") << "home-medium" << QSize(364, 170);
    // Fails when a view is added to the renderer without a row here.
    QCOMPARE(WidgetRenderer::viewNames().size(), 7);
}

void WidgetRenderTest::everyView()
{
    QFETCH(QString, view);
    QFETCH(QSize, points);
    const QString out = dir_->filePath(view + QStringLiteral(".png"));
    const Run r = run({QStringLiteral("render"), view, QStringLiteral("--out"), out, QStringLiteral("--sample"),
                       QStringLiteral("--at"), QString::number(kAt, 'f', 0), QStringLiteral("--scale"),
                       QStringLiteral("2")});
    QCOMPARE(r.exitCode, 0);
    QImage img(out);
    QVERIFY(!img.isNull());
    // The view with a 12-point margin around it, at two pixels per point.
    QCOMPARE(img.width(), (points.width() + 24) * 2);
    // The rounded-up lock screen height can be almost one point too large, which is two pixels at
    // this scale. For island-minimal the expected height is (37 + 24) * 2 = 122.
    QVERIFY(qAbs(img.height() - (points.height() + 24) * 2) <= 2);
    // A blank or single-coloured canvas also has the right size; this tells a drawn view from one.
    QVERIFY(colourCount(img) > 20);
}

void WidgetRenderTest::runningActivityIsDrawn()
{
    // The running activity, and the same record handed over as a file: the same picture.
    const auto sample = WidgetRenderer::sampleActivity(fromEpochSeconds(kAt));
    // This process writes the activity into the group directory and the child reads it from there.
    auto store = ActivityStore::openGroup(kAppGroupId);
    Activity<VorloActivityAttributes>::request(*store, sample.attributes, {sample.state, std::nullopt, 100});
    const QString file = dir_->filePath(QStringLiteral("activity.json"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(
        Json{{"attributes", sample.attributes.toJson()}, {"content", sample.state.toJson()}}.dump()));
    // Closing flushes the JSON to disk before a child opens it.
    f.close();
    for (const QString &view :
         {QStringLiteral("lock-screen"), QStringLiteral("island-expanded"), QStringLiteral("island-compact")}) {
        const QString a = dir_->filePath(view + QStringLiteral("-store.png"));
        const QString b = dir_->filePath(view + QStringLiteral("-file.png"));
        // Both renders get the same instant, 30 seconds after the sample's, so their countdowns
        // cannot differ.
        const QString at = QString::number(kAt + 30, 'f', 0);
        // With neither --sample nor --activity the program draws the activity from the store.
        QCOMPARE(run({QStringLiteral("render"), view, QStringLiteral("--out"), a, QStringLiteral("--at"), at}).exitCode,
                 0);
        QCOMPARE(run({QStringLiteral("render"), view, QStringLiteral("--out"), b, QStringLiteral("--at"), at,
                      QStringLiteral("--activity"), file})
                     .exitCode,
                 0);
        QCOMPARE(QImage(a), QImage(b));
    }
    // Another instant draws another countdown.
    const QString later = dir_->filePath(QStringLiteral("later.png"));
    QCOMPARE(run({QStringLiteral("render"), QStringLiteral("lock-screen"), QStringLiteral("--out"), later,
                  QStringLiteral("--at"), QString::number(kAt + 95, 'f', 0)})
                 .exitCode,
             0);
    // Both pictures show the same stored activity, at 30 and at 95 seconds, so the difference
    // comes from --at.
    QVERIFY(QImage(later) != QImage(dir_->filePath(QStringLiteral("lock-screen-store.png"))));
}

// Code 2 goes with a wrong command line, code 1 with a render that was understood but cannot be
// made, the unknown view included. File names are bare because this runs before init() has made
// the directory.
void WidgetRenderTest::renderErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no running activity") << QStringList{"render", "lock-screen", "--out", "x.png"} << 1
                                         << "no running Live Activity";
    // --sample supplies an activity, so a missing one cannot be the cause of the error.
    QTest::newRow("unknown view") << QStringList{"render", "watch-face", "--out", "x.png", "--sample"} << 1
                                  << "unknown view";
    QTest::newRow("no --out") << QStringList{"render", "home-small"} << 2 << "--out";
    QTest::newRow("bad time") << QStringList{"render", "home-small", "--out", "x.png", "--at", "soon"} << 2 << "--at";
    QTest::newRow("unreadable activity file")
        << QStringList{"render", "lock-screen", "--out", "x.png", "--activity", "bad.json"} << 1
        << "unreadable activity";
    QTest::newRow("unknown intent") << QStringList{"intent", "snooze"} << 2 << "usage";
    QTest::newRow("unknown command") << QStringList{"paint"} << 2 << "usage";
}

void WidgetRenderTest::renderErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFile bad(dir_->filePath(QStringLiteral("bad.json")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // This is well-formed JSON, so the refusal concerns what the record holds, not its syntax.
    bad.write(
        R"({"attributes": {"taskTitle": "A", "totalDuration": 1}, "content": {"currentStep": "x", "progress": 0}})");
    bad.close();
    // Moves the bare file names of the row into the temporary directory; the other arguments stay
    // as they are.
    for (auto &a : args)
        if (a.endsWith(QLatin1String(".png")) || a.endsWith(QLatin1String(".json")))
            a = dir_->filePath(a);
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // A failed render must leave no output file behind.
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("x.png"))));
}

// Supplies main() and the application object that applicationDirPath() relies on.
QTEST_MAIN(WidgetRenderTest)
#include "test_widget_render.moc"
