// vorlo: the desktop host. Stands in for the phone's host program: one phone-sized window,
// libvorlo_app loaded into it, the host's channels answered, quick actions and vorlo:// links
// taken from the command line or from a later start of the program.

#include "build_settings.h"
#include "host/app_library.h"
#include "host/frame_exit.h"
#include "host/host_app.h"
#include "host/host_options.h"
#include "host/local_zone.h"
#include "host/process_end.h"
#include "host/single_instance.h"
#include "platform/base/app_lifecycle.h"
#include "platform/base/host_context.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QScopeGuard>
#include <QTimer>

#include <cstdio>
#include <fontconfig/fontconfig.h>
#include <future>
#include <malloc.h>
#include <thread>

namespace {

// Exit codes besides 0.
enum ExitCode { kInstanceFailed = 1, kBadArguments = 2, kLibraryMissing = 3, kSymbolMissing = 4 };

void printError(const QString &text)
{
    std::fprintf(stderr, "vorlo: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// All of the host's run; what it returns is the exit code.
int runHost(int argc, char **argv)
{
    using namespace vorlo;

    host::fixLocalZone(); // before any thread starts: setenv is not safe beside them

    // glibc raises its threshold for mapping a block of its own to the size of each such block
    // freed; after that, picture-sized buffers made and dropped while the first frame is built
    // (the full-size grab behind a blurred backdrop) come from the heap and stay resident there
    // as free space. At the default they are mapped, and given back when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);

    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const host::HostOptions options = host::HostOptions::parse(args);
    if (options.help) {
        std::fputs(host::HostOptions::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!options.ok()) {
        printError(options.error);
        std::fputs(host::HostOptions::usage().toLocal8Bit().constData(), stderr);
        return kBadArguments;
    }

    // The first font asked for has fontconfig read its configuration and Qt list the system's
    // fonts, the biggest single piece of font work before the first frame. A thread of its own
    // does it while this one makes the application object, waits for the other instance, loads
    // the app library and the app opens its store; the app waits for the rest before its first
    // font (the context's awaitFontDatabase). fontconfig needs no application object, so its
    // part starts first; Qt's listing waits for the object. The same fonts are listed, so the
    // same ones are chosen.
    std::promise<void> applicationMade;
    std::promise<void> fontsListed;
    const std::shared_future<void> fontDatabaseReady = fontsListed.get_future().share();
    std::jthread fontDatabase([made = applicationMade.get_future(), &fontsListed] {
        FcInit();
        made.wait();
        QFontDatabase::families();
        fontsListed.set_value();
    });

    // Qt sees none of our arguments: it would take "--platform ios" for its plugin option.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    applicationMade.set_value();
    // A signal to stop is a Quit: the window closes and everything is put away as then.
    host::StopSignals stopSignals;
    host::HostApp *running = nullptr;
    QObject::connect(&stopSignals, &host::StopSignals::stopRequested, &app, [&running] {
        if (running)
            running->window()->close();
        QCoreApplication::quit();
    });
    // Whichever way this returns, the thread ends while the application object is still there.
    const auto fontDatabaseDone = qScopeGuard([&fontDatabase] { fontDatabase.join(); });
    QApplication::setApplicationName(QStringLiteral("Vorlo"));
    QApplication::setOrganizationName(QStringLiteral("Vorlo"));
    QApplication::setApplicationVersion(QString::fromUtf8(build::kVERSION));

    // Nothing else runs yet, so waiting here for the answer holds up nobody.
    host::SingleInstance instance(host::SingleInstance::defaultName());
    {
        QEventLoop wait;
        QObject::connect(&instance, &host::SingleInstance::resolved, &wait, &QEventLoop::quit);
        instance.start(options.launchRequest());
        wait.exec();
    }
    if (instance.role() == host::SingleInstance::Role::Forwarded)
        return 0;
    if (instance.role() != host::SingleInstance::Role::Primary) {
        printError(instance.errorString());
        return kInstanceFailed;
    }

    host::AppLibrary library;
    if (!library.load(host::AppLibrary::defaultPath())) {
        printError(library.errorString());
        return library.status() == host::AppLibrary::Status::SymbolMissing ? kSymbolMissing : kLibraryMissing;
    }

    host::HostApp hostApp(options);
    running = &hostApp;
    QObject::connect(&instance, &host::SingleInstance::launchRequested, &hostApp,
                     &host::HostApp::handleForwardedLaunch);

    platform::setCurrentHostPlatform(options.platform);
    platform::HostContext context = hostApp.context();
    context.awaitFontDatabase = [fontDatabaseReady] { fontDatabaseReady.wait(); };
    if (const int rc = library.entry()(&context); rc != 0) {
        printError(QStringLiteral("The app failed to start (code %1).").arg(rc));
        return rc;
    }
    platform::AppLifecycle::instance().attach(hostApp.window());
    hostApp.show();

    // For smoke runs: leave on our own once the window is up.
    bool quitAfterOk = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("VORLO_HOST_QUIT_AFTER_MS", &quitAfterOk);
    // VORLO_HOST_SCREENSHOT=FILE.png grabs the window just before that quit.
    const QString shot = qEnvironmentVariable("VORLO_HOST_SCREENSHOT");
    auto leave = [&hostApp, shot] { host::saveFrameAndQuit(hostApp.window(), shot); };
    if (quitAfterOk && quitAfterMs >= 0)
        QTimer::singleShot(quitAfterMs, &app, leave);
    // VORLO_HOST_QUIT_ON=NAME: leave at the first frame that draws a widget of that object
    // name (the start-up benchmark's first useful frame: "LoginScreen", "SlidableTaskCard").
    if (const QString name = qEnvironmentVariable("VORLO_HOST_QUIT_ON"); !name.isEmpty())
        host::onFirstFrameOf(hostApp.window(), name, leave);

    if (stopSignals.received()) // before the loop ran: it would quit at once
        return 0;
    return app.exec();
}

} // namespace

int main(int argc, char **argv) { vorlo::host::endProcess(runHost(argc, argv)); }
