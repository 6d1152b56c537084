// The app's entry function as the host calls it: everything the app made goes with its root
// view, while the application object is still there. Left to the end of the process, the
// services were torn down after it, and an audio sink stopped without its backend crashed the
// host at Quit.

#include "platform/base/host_context.h"

#include <QDir>
#include <QDirIterator>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

// The host's name for it (host_context.h).
extern "C" int vorlo_app_main(const vorlo::platform::HostContext *ctx); // NOLINT(readability-identifier-naming)

class AppEntryTest : public QObject {
    Q_OBJECT
private slots:
    void servicesGoWithTheRootView();
};

namespace {

// The store's write-ahead log: there while the app's store is open, gone once it is closed.
QStringList openStoreLogs(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, {QStringLiteral("*.sqlite-wal")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

} // namespace

void AppEntryTest::servicesGoWithTheRootView()
{
    QTemporaryDir data, groups;
    qputenv("VORLO_DATA_DIR", QFile::encodeName(data.path()));
    qputenv("VORLO_GROUP_DIR", QFile::encodeName(groups.path()));
    auto *window = new QWidget;
    window->resize(390, 844);
    vorlo::platform::HostContext context;
    context.window = window;
    QCOMPARE(vorlo_app_main(&context), 0);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::qWait(200);
    QVERIFY2(!openStoreLogs(data.path()).isEmpty(), "the app's store is open while it runs");
    delete window; // as the host's window goes at Quit, before the application object
    QCOMPARE(openStoreLogs(data.path()), QStringList());
}

QTEST_MAIN(AppEntryTest)
#include "test_app_entry.moc"
