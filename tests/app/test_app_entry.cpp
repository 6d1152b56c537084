// The app's entry function as the host calls it: everything the app made goes with its root
// view, while the application object is still there. Left to the end of the process, the
// services were torn down after it, and an audio sink stopped without its backend crashed the
// host at Quit. The screens go before the services they were given: a screen open at Quit
// still stops what it runs through them as it goes.

#include "app/data/services/storage_service.h"
#include "app/main.h"
#include "platform/base/host_context.h"
#include "platform/kit/navigator.h"
#include "platform/kit/screen.h"

#include <QDir>
#include <QDirIterator>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <optional>

// The host's name for it (host_context.h).
extern "C" int vorlo_app_main(const vorlo::platform::HostContext *ctx); // NOLINT(readability-identifier-naming)

class AppEntryTest : public QObject {
    Q_OBJECT
private slots:
    void servicesGoWithTheRootView();
    void screensGoBeforeTheirServices();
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

// A page open at Quit that, as it goes, finds out whether the services it was given are still
// there (the venting page stops its recording and clears the busy flag in its destructor).
class ClosingProbe : public vorlo::platform::Screen {
public:
    ClosingProbe(vorlo::platform::ProviderContainer &container, std::optional<bool> *servicesThere)
        : Screen(container, QStringLiteral("Probe")), storage_(read(vorlo::storageServiceProvider)),
          servicesThere_(servicesThere)
    {}
    ~ClosingProbe() override { *servicesThere_ = !storage_.expired(); }

private:
    std::weak_ptr<vorlo::StorageService> storage_;
    std::optional<bool> *servicesThere_;
};

// The app as the host starts it: fresh data folders, a phone-sized window handed to the entry.
struct StartedApp {
    QTemporaryDir data, groups;
    QWidget *window = nullptr;
    vorlo::platform::HostContext context;

    bool start()
    {
        qputenv("VORLO_DATA_DIR", QFile::encodeName(data.path()));
        qputenv("VORLO_GROUP_DIR", QFile::encodeName(groups.path()));
        window = new QWidget;
        window->resize(390, 844);
        context.window = window;
        if (vorlo_app_main(&context) != 0)
            return false;
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }
};

} // namespace

void AppEntryTest::servicesGoWithTheRootView()
{
    StartedApp started;
    QVERIFY(started.start());
    auto *window = started.window;
    const QTemporaryDir &data = started.data;
    QTest::qWait(200);
    QVERIFY2(!openStoreLogs(data.path()).isEmpty(), "the app's store is open while it runs");
    delete window; // as the host's window goes at Quit, before the application object
    QCOMPARE(openStoreLogs(data.path()), QStringList());
}

void AppEntryTest::screensGoBeforeTheirServices()
{
    StartedApp started;
    QVERIFY(started.start());
    auto *window = started.window;
    auto *app = window->findChild<vorlo::AtomicApp *>();
    QVERIFY(app);
    std::optional<bool> servicesThere;
    app->navigator()->push(new ClosingProbe(app->container(), &servicesThere));
    QTest::qWait(50);
    QVERIFY(!servicesThere.has_value());
    delete window;
    QVERIFY2(servicesThere.has_value(), "the page went with the window");
    QVERIFY2(*servicesThere, "the app's services were gone before the page open on them");
}

QTEST_MAIN(AppEntryTest)
#include "test_app_entry.moc"
