// The desktop host: its command line, the single running instance, the host's channels,
// vorlo:// links, the landscape toggle, loading libvorlo_app, and whole runs of build/bin/vorlo.

#include "host/app_library.h"
#include "host/frame_exit.h"
#include "host/host_app.h"
#include "host/host_options.h"
#include "host/local_zone.h"
#include "host/single_instance.h"
#include "platform/base/debug_log.h"
#include "platform/base/host_channels.h"
#include "platform/kit/first_frame.h"

#include <QtTest>

#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vorlo;
using host::HostApp;
using host::HostOptions;
using host::HostWindow;
using host::LaunchRequest;
using host::SingleInstance;
using platform::Json;

namespace {

struct Answer {
    Json value;
    QString errorCode; // empty: success
};

Answer await(QFuture<Json> future)
{
    QFutureWatcher<Json> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<Json>::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit); // a hang fails the test instead of stalling it
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    Answer answer;
    if (!future.isFinished()) {
        answer.errorCode = QStringLiteral("no answer");
        return answer;
    }
    try {
        answer.value = future.result();
    } catch (const platform::MethodError &e) {
        answer.errorCode = QString::fromStdString(e.code);
    }
    return answer;
}

// A socket file whose owner died: it exists, but nobody accepts on it.
bool makeStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(sizeof(addr.sun_path))) {
        ::close(fd);
        return false;
    }
    std::memcpy(addr.sun_path, bytes.constData(), bytes.size());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

// Records the calls the host makes on one of App's channels.
struct AppChannelRecorder {
    QList<platform::MethodCall> calls;
    void attach(platform::BinaryMessenger *messenger, const char *channel)
    {
        messenger->setMethodHandler(channel, [this](const platform::MethodCall &call, platform::MethodResult result) {
            calls.append(call);
            result.success(nullptr);
        });
    }
};

HostOptions optionsWith(const QStringList &args)
{
    HostOptions options = HostOptions::parse(QStringList{QStringLiteral("vorlo")} + args);
    Q_ASSERT(options.ok());
    return options;
}

int countContaining(const QStringList &lines, const QString &fragment)
{
    int n = 0;
    for (const auto &l : lines)
        n += l.contains(fragment) ? 1 : 0;
    return n;
}

} // namespace

class HostTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void parseOptions_data();
    void parseOptions();

    void forwardsToTheRunningInstance();
    void replacesAStaleSocket();
    void squattedSocketGetsNothing();
    void launchFromAnotherUserIsIgnored();
    void socketLivesInThePrivateRuntimeFolder();
    void rejectsBadLaunchMessages_data();
    void rejectsBadLaunchMessages();
    void idleConnectionsAreDroppedAndCapped();

    void launchActionIsAnsweredOnce_data();
    void launchActionIsAnsweredOnce();
    void liveActivityChannel();
    void windowChannelRaises();

    void forwardedLaunch_data();
    void forwardedLaunch();
    void handlesUrls_data();
    void handlesUrls();
    void ignoredUrlLogLeavesOutSecrets();

    void landscapeToggle();
    void hostMenuAfterTheFirstFrame();

    void loadsTheAppLibrary_data();
    void loadsTheAppLibrary();
    void appLibraryExportsOnlyItsEntry();
    void platformLibraryExportsOnlyTheSharedPart();
    void hostAndWidgetLoadOnlyWhatTheyUse_data();
    void hostAndWidgetLoadOnlyWhatTheyUse();

    void smokeRun_data();
    void smokeRun();
    void secondStartForwardsToTheFirst();
    void stopSignalEndsAsQuitDoes_data();
    void stopSignalEndsAsQuitDoes();
    void quitsAtTheFirstFrameOfAScreen();
    void firstFrameReadsFontConfigurationOnceAndLoadsNoImagePlugin();
    void frameMarkComesBeforeWorkHeldForTheFrame();

    void localZoneFixedAtStart_data();
    void localZoneFixedAtStart();
    void qtReadsTheZoneFromTheCLibrary();

private:
    QString binDir_;
    QTemporaryDir tmp_;
    QString socketPath(const QString &name) const { return tmp_.filePath(name); }
    QProcessEnvironment hostEnvironment(const QString &instanceName) const;
};

void HostTest::initTestCase()
{
    binDir_ = qEnvironmentVariable("VORLO_BIN_DIR", QCoreApplication::applicationDirPath());
    QVERIFY(tmp_.isValid());
}

// --- command line -------------------------------------------------------------------------

void HostTest::parseOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // fragment of the error; empty: accepted
    QTest::addColumn<bool>("ios");
    QTest::addColumn<QString>("quickAction");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("landscape");

    QTest::newRow("nothing") << QStringList{} << "" << false << ""
                             << "" << false;
    QTest::newRow("ios") << QStringList{"--platform", "ios"} << "" << true << ""
                         << "" << false;
    QTest::newRow("linux, = form") << QStringList{"--platform=linux"} << "" << false << ""
                                   << "" << false;
    QTest::newRow("unknown platform") << QStringList{"--platform", "android"} << "android" << false << ""
                                      << "" << false;
    QTest::newRow("platform without value") << QStringList{"--platform"} << "platform" << false << ""
                                            << "" << false;
    QTest::newRow("quick action") << QStringList{"--quick-action", "decision"} << "" << false << "decision"
                                  << "" << false;
    QTest::newRow("any quick action type is kept")
        << QStringList{"--quick-action=something_else"} << "" << false << "something_else"
        << "" << false;
    QTest::newRow("empty quick action") << QStringList{"--quick-action="} << "quick-action" << false << ""
                                        << "" << false;
    QTest::newRow("url") << QStringList{"vorlo://complete"} << "" << false << ""
                         << "vorlo://complete" << false;
    QTest::newRow("everything, url first")
        << QStringList{"vorlo://complete", "--landscape", "--platform", "ios", "--quick-action", "venting"} << ""
        << true << "venting"
        << "vorlo://complete" << true;
    QTest::newRow("two urls") << QStringList{"vorlo://complete", "vorlo://other"} << "vorlo://other" << false << ""
                              << "" << false;
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "frobnicate" << false << ""
                                    << "" << false;
    QTest::newRow("qt's own single-dash option") << QStringList{"-platform", "xcb"} << "Unknown option" << false << ""
                                                 << "" << false;
}

void HostTest::parseOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(bool, ios);
    QFETCH(QString, quickAction);
    QFETCH(QString, url);
    QFETCH(bool, landscape);

    const HostOptions options = HostOptions::parse(QStringList{QStringLiteral("vorlo")} + args);
    if (!error.isEmpty()) {
        QVERIFY(!options.ok());
        QVERIFY2(options.error.contains(error), qPrintable(options.error));
        return;
    }
    QVERIFY2(options.ok(), qPrintable(options.error));
    QCOMPARE(options.platform, ios ? platform::HostPlatform::Ios : platform::HostPlatform::Linux);
    QCOMPARE(options.quickAction, quickAction);
    QCOMPARE(options.url, url);
    QCOMPARE(options.landscape, landscape);
    QCOMPARE(options.launchRequest(), (LaunchRequest{quickAction, url}));
}

// --- single instance ----------------------------------------------------------------------

void HostTest::forwardsToTheRunningInstance()
{
    const QString name = socketPath(QStringLiteral("forward"));
    SingleInstance first(name);
    QSignalSpy firstResolved(&first, &SingleInstance::resolved);
    QSignalSpy requests(&first, &SingleInstance::launchRequested);
    first.start(LaunchRequest{});
    QVERIFY(firstResolved.wait());
    QCOMPARE(first.role(), SingleInstance::Role::Primary);

    const LaunchRequest asked{QStringLiteral("quick_focus"), QStringLiteral("vorlo://complete")};
    SingleInstance second(name);
    QSignalSpy secondResolved(&second, &SingleInstance::resolved);
    second.start(asked);
    QVERIFY(secondResolved.wait());
    QCOMPARE(second.role(), SingleInstance::Role::Forwarded);
    QTRY_COMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).value<LaunchRequest>(), asked);

    // A plain second start is forwarded too (it raises the window), with empty fields.
    SingleInstance third(name);
    QSignalSpy thirdResolved(&third, &SingleInstance::resolved);
    third.start(LaunchRequest{});
    QVERIFY(thirdResolved.wait());
    QCOMPARE(third.role(), SingleInstance::Role::Forwarded);
    QTRY_COMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).at(0).value<LaunchRequest>(), LaunchRequest{});
}

void HostTest::replacesAStaleSocket()
{
    const QString name = socketPath(QStringLiteral("stale"));
    QVERIFY(makeStaleSocket(name));

    SingleInstance first(name);
    QSignalSpy resolved(&first, &SingleInstance::resolved);
    QSignalSpy requests(&first, &SingleInstance::launchRequested);
    first.start(LaunchRequest{QStringLiteral("decision"), {}});
    QVERIFY(resolved.wait());
    QCOMPARE(first.role(), SingleInstance::Role::Primary);

    // It really listens where the dead socket was.
    SingleInstance second(name);
    QSignalSpy secondResolved(&second, &SingleInstance::resolved);
    second.start(LaunchRequest{QStringLiteral("venting"), {}});
    QVERIFY(secondResolved.wait());
    QCOMPARE(second.role(), SingleInstance::Role::Forwarded);
    QTRY_COMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).value<LaunchRequest>().quickAction, QStringLiteral("venting"));
}

// A socket under our name that another user holds (played here by expecting another uid):
// the launch is not handed to it, and this host starts on its own.
void HostTest::squattedSocketGetsNothing()
{
    const QString name = socketPath(QStringLiteral("squatted"));
    QLocalServer squatter;
    QVERIFY(squatter.listen(name));
    QByteArray received;
    connect(&squatter, &QLocalServer::newConnection, this, [&] {
        QLocalSocket *peer = squatter.nextPendingConnection();
        connect(peer, &QLocalSocket::readyRead, this, [&received, peer] { received += peer->readAll(); });
    });

    SingleInstance victim(name);
    victim.setExpectedUid(::getuid() + 1);
    QSignalSpy resolved(&victim, &SingleInstance::resolved);
    victim.start(LaunchRequest{QStringLiteral("quick_focus"), QStringLiteral("vorlo://complete")});
    QVERIFY(resolved.wait());
    QCOMPARE(victim.role(), SingleInstance::Role::Primary);
    QTest::qWait(50); // anything sent would have arrived by now
    QVERIFY(received.isEmpty());
}

void HostTest::launchFromAnotherUserIsIgnored()
{
    const QString name = socketPath(QStringLiteral("other-user"));
    SingleInstance primary(name);
    primary.setExpectedUid(::getuid() + 1); // every peer counts as another user
    QSignalSpy resolved(&primary, &SingleInstance::resolved);
    QSignalSpy requests(&primary, &SingleInstance::launchRequested);
    primary.start(LaunchRequest{});
    QVERIFY(resolved.wait());

    SingleInstance other(name);
    QSignalSpy otherResolved(&other, &SingleInstance::resolved);
    other.start(LaunchRequest{QStringLiteral("venting"), {}});
    QVERIFY(otherResolved.wait());
    QCOMPARE(other.role(), SingleInstance::Role::Failed);
    QCOMPARE(requests.size(), 0);
}

void HostTest::socketLivesInThePrivateRuntimeFolder()
{
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldName = qgetenv("VORLO_INSTANCE_NAME");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qunsetenv("VORLO_INSTANCE_NAME");
    const QString name = SingleInstance::defaultName();
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (!oldName.isNull())
        qputenv("VORLO_INSTANCE_NAME", oldName);
    QCOMPARE(name, QDir(runtime.path()).filePath(QStringLiteral("vorlo-host.sock")));

    QVERIFY(SingleInstance::isPrivateFolder(runtime.path()));
    QTemporaryDir open;
    QVERIFY(QFile::setPermissions(
        open.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(!SingleInstance::isPrivateFolder(open.path()));
    QVERIFY(!SingleInstance::isPrivateFolder(runtime.filePath(QStringLiteral("missing"))));
    QVERIFY(!SingleInstance::isPrivateFolder(QStringLiteral("/")));
}

void HostTest::rejectsBadLaunchMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("not json") << QByteArray("hello there\n");
    QTest::newRow("not an object") << QByteArray("[\"quick_focus\"]\n");
    QTest::newRow("quick action not text") << QByteArray("{\"quickAction\":5,\"url\":null}\n");
    QTest::newRow("url not text") << QByteArray("{\"quickAction\":null,\"url\":{\"a\":1}}\n");
    QTest::newRow("broken utf-8") << QByteArray("{\"quickAction\":\"\xff\xfe\"}\n");
    QTest::newRow("oversized, no line end") << QByteArray(SingleInstance::kMaxMessageBytes + 10, 'x');
}

void HostTest::rejectsBadLaunchMessages()
{
    QFETCH(QByteArray, message);
    const QString name = socketPath(QStringLiteral("bad-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    SingleInstance primary(name);
    QSignalSpy resolved(&primary, &SingleInstance::resolved);
    QSignalSpy requests(&primary, &SingleInstance::launchRequested);
    primary.start(LaunchRequest{});
    QVERIFY(resolved.wait());

    QLocalSocket raw;
    raw.connectToServer(name);
    QVERIFY(raw.waitForConnected(2000) || raw.state() == QLocalSocket::ConnectedState);
    raw.write(message);
    QByteArray answer;
    QTRY_VERIFY((answer += raw.readAll()).contains('\n'));
    QCOMPARE(answer, QByteArray("error\n"));
    QCOMPARE(requests.size(), 0);

    // The running host keeps serving.
    SingleInstance next(name);
    QSignalSpy nextResolved(&next, &SingleInstance::resolved);
    next.start(LaunchRequest{QStringLiteral("decision"), {}});
    QVERIFY(nextResolved.wait());
    QCOMPARE(next.role(), SingleInstance::Role::Forwarded);
    QTRY_COMPARE(requests.size(), 1);
}

// Connections that send nothing: each is dropped after the peer time-out, and no more than
// kMaxPeers are held at once; the host then serves a real launch again.
void HostTest::idleConnectionsAreDroppedAndCapped()
{
    const QString name = socketPath(QStringLiteral("idle"));
    SingleInstance primary(name);
    QSignalSpy resolved(&primary, &SingleInstance::resolved);
    QSignalSpy requests(&primary, &SingleInstance::launchRequested);
    primary.setPeerTimeout(60 * 1000);
    primary.start(LaunchRequest{});
    QVERIFY(resolved.wait());

    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < SingleInstance::kMaxPeers + 20; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(name);
    }
    QTRY_COMPARE(primary.openPeers(), SingleInstance::kMaxPeers);
    int dropped = 0;
    QTRY_VERIFY(
        (dropped = int(std::count_if(idle.begin(), idle.end(),
                                     [](const auto &s) { return s->state() == QLocalSocket::UnconnectedState; })))
        >= 20);
    QCOMPARE(primary.openPeers(), SingleInstance::kMaxPeers);

    // Closed by the other end, they free their place.
    idle.clear();
    QTRY_COMPARE(primary.openPeers(), 0);
    // Those that stay silent past the time-out are dropped by the host.
    primary.setPeerTimeout(50);
    platform::DebugLogCapture log;
    std::vector<std::unique_ptr<QLocalSocket>> late;
    for (int i = 0; i < 3; ++i) {
        late.push_back(std::make_unique<QLocalSocket>());
        late.back()->connectToServer(name);
    }
    for (const auto &s : late)
        QTRY_COMPARE(s->state(), QLocalSocket::UnconnectedState);
    QTRY_COMPARE(primary.openPeers(), 0);
    QCOMPARE(log.lines().filter(QStringLiteral("sent nothing in time")).size(), 3);

    primary.setPeerTimeout(SingleInstance::kPeerTimeoutMs);
    SingleInstance next(name);
    QSignalSpy nextResolved(&next, &SingleInstance::resolved);
    next.start(LaunchRequest{QStringLiteral("venting"), {}});
    QVERIFY(nextResolved.wait());
    QCOMPARE(next.role(), SingleInstance::Role::Forwarded);
    QTRY_COMPARE(requests.size(), 1);
}

// --- the host's channels ------------------------------------------------------------------

void HostTest::launchActionIsAnsweredOnce_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("first"); // empty: null
    QTest::newRow("started with a quick action") << QStringList{"--quick-action", "create_task"} << "create_task";
    QTest::newRow("started plainly") << QStringList{} << "";
}

void HostTest::launchActionIsAnsweredOnce()
{
    QFETCH(QStringList, args);
    QFETCH(QString, first);
    HostApp host(optionsWith(args));
    platform::MethodChannel channel(host.messenger(), platform::channels::kQuickActionsHost);

    const Answer a = await(channel.invokeMethod("getLaunchAction"));
    QCOMPARE(a.errorCode, QString());
    if (first.isEmpty())
        QVERIFY(a.value.is_null());
    else
        QCOMPARE(a.value, Json(first.toStdString()));

    const Answer b = await(channel.invokeMethod("getLaunchAction"));
    QCOMPARE(b.errorCode, QString());
    QVERIFY(b.value.is_null());

    QCOMPARE(await(channel.invokeMethod("somethingElse")).errorCode, QString(platform::MethodError::kNotImplemented));
}

void HostTest::liveActivityChannel()
{
    HostApp host(optionsWith({}));
    platform::MethodChannel channel(host.messenger(), platform::channels::kLiveActivity);
    const Answer supported = await(channel.invokeMethod("isSupported"));
    QCOMPARE(supported.errorCode, QString());
    QCOMPARE(supported.value, Json(false));
    QCOMPARE(await(channel.invokeMethod("noSuchMethod")).errorCode, QString(platform::MethodError::kNotImplemented));
}

// App asks the host to bring its window to the front (a tapped reminder).
void HostTest::windowChannelRaises()
{
    HostApp host(optionsWith({}));
    host.show();
    host.window()->showMinimized();
    platform::MethodChannel channel(host.messenger(), platform::channels::kWindowHost);
    QCOMPARE(await(channel.invokeMethod("bringToFront")).errorCode, QString());
    QVERIFY(!host.window()->isMinimized());
    QCOMPARE(await(channel.invokeMethod("minimise")).errorCode, QString(platform::MethodError::kNotImplemented));
}

void HostTest::forwardedLaunch_data()
{
    QTest::addColumn<QString>("quickAction");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("raised");
    QTest::addColumn<bool>("openUrlSent");

    QTest::newRow("quick action") << "decision"
                                  << "" << true << false;
    QTest::newRow("complete link") << ""
                                   << "vorlo://complete" << true << true;
    QTest::newRow("other vorlo link") << ""
                                      << "vorlo://elsewhere" << false << true;
    QTest::newRow("foreign link") << ""
                                  << "https://example.org/" << false << false;
    QTest::newRow("plain second start") << ""
                                        << "" << true << false;
}

void HostTest::forwardedLaunch()
{
    QFETCH(QString, quickAction);
    QFETCH(QString, url);
    QFETCH(bool, raised);
    QFETCH(bool, openUrlSent);

    HostApp host(optionsWith({}));
    AppChannelRecorder quickActions, urls;
    quickActions.attach(host.messenger(), platform::channels::kQuickActionsApp);
    urls.attach(host.messenger(), platform::channels::kUrlApp);
    host.show();
    host.window()->showMinimized();
    QVERIFY(host.window()->isMinimized());

    host.handleForwardedLaunch(LaunchRequest{quickAction, url});

    QCOMPARE(!host.window()->isMinimized(), raised);
    if (!quickAction.isEmpty()) {
        QTRY_COMPARE(quickActions.calls.size(), 1);
        QCOMPARE(quickActions.calls.at(0).method, std::string("launch"));
        QCOMPARE(quickActions.calls.at(0).arguments, Json(quickAction.toStdString()));
    }
    if (openUrlSent) {
        QTRY_COMPARE(urls.calls.size(), 1);
        QCOMPARE(urls.calls.at(0).method, std::string("openUrl"));
        QCOMPARE(urls.calls.at(0).arguments, Json(url.toStdString()));
    }
    // Let every queued call through before counting what must not have happened.
    await(platform::MethodChannel(host.messenger(), platform::channels::kQuickActionsHost)
              .invokeMethod("getLaunchAction"));
    QCOMPARE(quickActions.calls.size(), quickAction.isEmpty() ? 0 : 1);
    QCOMPARE(urls.calls.size(), openUrlSent ? 1 : 0);
}

void HostTest::handlesUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("complete");
    QTest::newRow("complete") << "vorlo://complete" << true;
    QTest::newRow("complete, trailing slash") << "vorlo://complete/" << true;
    QTest::newRow("complete, upper-case scheme") << "VORLO://complete" << true;
    QTest::newRow("other host") << "vorlo://completed" << false;
    QTest::newRow("complete with a path") << "vorlo://complete/step/2" << false;
    QTest::newRow("other scheme") << "https://complete" << false;
    QTest::newRow("not a url") << "complete" << false;
}

void HostTest::handlesUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, complete);

    HostApp host(optionsWith({}));
    host.show();
    host.window()->showMinimized();
    platform::DebugLogCapture log;
    QCOMPARE(host.handleUrl(url), complete);
    QCOMPARE(host.window()->isMinimized(), !complete);
    QCOMPARE(countContaining(log.lines(), QStringLiteral("[Host] Ignored URL")), complete ? 0 : 1);
}

void HostTest::ignoredUrlLogLeavesOutSecrets()
{
    HostApp host(optionsWith({}));
    platform::DebugLogCapture log;
    QVERIFY(!host.handleUrl(QStringLiteral("vorlo://me:hunter2@login/callback?token=abc123#frag")));
    QCOMPARE(log.lines().size(), 1);
    const QString line = log.lines().first();
    QVERIFY2(line.contains(QStringLiteral("vorlo://login/callback")), qPrintable(line));
    QVERIFY2(!line.contains(QStringLiteral("hunter2")) && !line.contains(QStringLiteral("abc123")), qPrintable(line));
}

// --- the window ---------------------------------------------------------------------------

namespace {
struct ResizeCounter : QObject {
    int resizes = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        resizes += e->type() == QEvent::Resize ? 1 : 0;
        return false;
    }
};
} // namespace

void HostTest::landscapeToggle()
{
    HostApp host(optionsWith({"--landscape"}));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(host.window()));
    QWidget *area = host.window()->appArea();
    QCOMPARE(host.context().window, area);
    QCOMPARE(area->size(), QSize(844, 390));
    QTRY_VERIFY(host.window()->width() > host.window()->height());

    ResizeCounter counter;
    area->installEventFilter(&counter);
    host.window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(host.window()));
    QTest::keyClick(host.window(), Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(area->size(), QSize(390, 844));
    QVERIFY(counter.resizes >= 1);
    QTRY_VERIFY(host.window()->width() < host.window()->height());
    QVERIFY(!host.window()->landscapeAction()->isChecked());

    host.window()->toggleLandscape();
    QCOMPARE(area->size(), QSize(844, 390));
    QVERIFY(host.window()->landscapeAction()->isChecked());
    QVERIFY(counter.resizes >= 2);
}

// The host menu comes after the window's first frame and carries the window's own actions:
// their shortcuts work before it is there.
void HostTest::hostMenuAfterTheFirstFrame()
{
    HostApp host(optionsWith({}));
    HostWindow *window = host.window();
    QVERIFY(!window->isMenuShown());
    QVERIFY(!window->menuWidget());
    QVERIFY(window->actions().contains(window->landscapeAction())); // Ctrl+L with no menu yet
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(window->isMenuShown());
    auto *bar = qobject_cast<QMenuBar *>(window->menuWidget());
    QVERIFY(bar);
    QCOMPARE(bar->actions().size(), 1);
    QMenu *device = bar->actions().first()->menu();
    QVERIFY(device);
    QCOMPARE(device->title(), QStringLiteral("&Device"));
    QStringList items;
    for (QAction *a : device->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(items, (QStringList{"&Landscape", "&Quick Actions", "-", "&Quit"}));
    QMenu *quick = device->actions().at(1)->menu();
    QVERIFY(quick);
    QCOMPARE(quick->actions().size(), HostWindow::quickActionItems().size());
    QSignalSpy chosen(window, &HostWindow::quickActionChosen);
    quick->actions().at(2)->trigger();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toString(), QStringLiteral("venting"));
    window->showMenu(); // once only
    QCOMPARE(bar, window->menuWidget());
    QCOMPARE(bar->actions().size(), 1);
    // The phone's screen keeps its size under the menu.
    QCOMPARE(window->appArea()->size(), HostWindow::portraitSize());
}

// --- the app library ----------------------------------------------------------------------

void HostTest::loadsTheAppLibrary_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("status");
    QTest::newRow("libvorlo_app") << "libvorlo_app.so" << int(host::AppLibrary::Status::Loaded);
    QTest::newRow("missing file") << "libnothing_here.so" << int(host::AppLibrary::Status::LibraryMissing);
    QTest::newRow("library without the entry")
        << "libvorlo_platform.so" << int(host::AppLibrary::Status::SymbolMissing);
}

void HostTest::loadsTheAppLibrary()
{
    QFETCH(QString, file);
    QFETCH(int, status);
    const QString path = QDir(binDir_).filePath(file);
    host::AppLibrary library;
    QCOMPARE(library.load(path), status == int(host::AppLibrary::Status::Loaded));
    QCOMPARE(int(library.status()), status);
    QCOMPARE(library.entry() != nullptr, status == int(host::AppLibrary::Status::Loaded));
    if (status != int(host::AppLibrary::Status::Loaded))
        QVERIFY2(library.errorString().contains(path), qPrintable(library.errorString()));
}

void HostTest::appLibraryExportsOnlyItsEntry()
{
    QProcess nm;
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"),
              QDir(binDir_).filePath(QStringLiteral("libvorlo_app.so"))});
    QVERIFY2(nm.waitForStarted(), "nm (binutils) is needed");
    QVERIFY(nm.waitForFinished(30000));
    QStringList defined;
    for (const QString &line :
         QString::fromLocal8Bit(nm.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The standard library's own constants (a sanitizer build exports one) are not ours.
        const QString name = line.section(QLatin1Char(' '), -1);
        if (!name.startsWith(QLatin1String("_ZSt")))
            defined.append(name);
    }
    QCOMPARE(defined, QStringList{QStringLiteral(VORLO_APP_MAIN_SYMBOL)});
}

namespace {

QStringList toolLines(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(30000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// libvorlo_platform is built with hidden visibility: what it exports is the shared library's own
// names (and the standard templates their inline members use), none of the kit that only App
// links (screens, navigation, devices, network).
void HostTest::platformLibraryExportsOnlyTheSharedPart()
{
    const QStringList lines = toolLines(QStringLiteral("nm"),
                                        {QStringLiteral("-DC"), QStringLiteral("--defined-only"),
                                         QDir(binDir_).filePath(QStringLiteral("libvorlo_platform.so"))});
    QVERIFY2(!lines.isEmpty(), "nm (binutils) is needed");
    int ours = 0;
    for (const QString &line : lines) {
        const QString name = line.section(QLatin1Char(' '), 2);
        QVERIFY2(!name.startsWith(QLatin1String("nlohmann")), qPrintable(name)); // no copy of the JSON library's code
        for (const char *kit : {"Navigator", "Screen", "Provider", "SecureStore", "Camera", "Geolocation",
                                "LocalNotifications", "Slidable"})
            QVERIFY2(!name.contains(QLatin1String("vorlo::platform::") + QLatin1String(kit)), qPrintable(name));
        if (name.contains(QLatin1String("vorlo::platform::"))) {
            ++ours;
            continue;
        }
        // Anything else is the standard library's templates that inline members use (clang
        // lists many, with their return types first): never code of ours from elsewhere.
        QVERIFY2(!name.contains(QLatin1String("vorlo::")), qPrintable(name));
    }
    QVERIFY(ours > 50);
    // gcc lists some 190 names; clang, with the sanitizers, some 600 (more template copies).
    QVERIFY2(lines.size() < 1000, qPrintable(QString::number(lines.size())));
}

// The host and VorloWidget load the libraries they call, and none of what only App uses.
void HostTest::hostAndWidgetLoadOnlyWhatTheyUse_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("host") << QStringLiteral("vorlo");
    QTest::newRow("VorloWidget") << QStringLiteral("VorloWidget");
}

void HostTest::hostAndWidgetLoadOnlyWhatTheyUse()
{
    QFETCH(QString, program);
    const QStringList lines = toolLines(QStringLiteral("ldd"), {QDir(binDir_).filePath(program)});
    QVERIFY2(!lines.isEmpty(), "ldd is needed");
    const QString all = lines.join(QLatin1Char('\n'));
    QVERIFY(all.contains(QLatin1String("libvorlo_platform.so")));
    for (const char *unused :
         {"Multimedia", "Positioning", "keychain", "libsecret", "WebSockets", "Concurrent", "libopus", "libgst"})
        QVERIFY2(!all.contains(QLatin1String(unused), Qt::CaseInsensitive), unused);
    if (program == QLatin1String("VorloWidget"))
        QVERIFY2(!all.contains(QLatin1String("Network")), "VorloWidget opens no socket");
}

// --- whole runs ---------------------------------------------------------------------------

QProcessEnvironment HostTest::hostEnvironment(const QString &instanceName) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VORLO_INSTANCE_NAME"), socketPath(instanceName));
    env.insert(QStringLiteral("VORLO_DEBUG_LOG"), QStringLiteral("1"));
    env.remove(QStringLiteral("VORLO_APP_LIBRARY"));
    // Whatever App stores goes into the test's own folder.
    const QString home = tmp_.filePath(QStringLiteral("home-") + instanceName);
    QDir().mkpath(home);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    return env;
}

void HostTest::smokeRun_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("appLibrary"); // file in the bin folder; empty: the default
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrFragment");

    QTest::newRow("plain") << QStringList{} << "" << 0 << "[Host] Window shown";
    QTest::newRow("ios, landscape") << QStringList{"--platform", "ios", "--landscape"} << "" << 0
                                    << "[Host] Window shown";
    QTest::newRow("linux, quick action, link")
        << QStringList{"--platform", "linux", "--quick-action", "decision", "vorlo://complete"} << "" << 0
        << "[Host] Window shown";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "" << 2 << "bogus";
    QTest::newRow("unknown platform") << QStringList{"--platform", "android"} << "" << 2 << "android";
    QTest::newRow("library missing") << QStringList{} << "libnot_there.so" << 3 << "libnot_there.so";
    QTest::newRow("entry missing") << QStringList{} << "libvorlo_platform.so" << 4 << VORLO_APP_MAIN_SYMBOL;
}

void HostTest::smokeRun()
{
    QFETCH(QStringList, args);
    QFETCH(QString, appLibrary);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrFragment);

    QProcessEnvironment env = hostEnvironment(
        QStringLiteral("smoke-%1").arg(QTest::currentDataTag()).replace(' ', '_').remove(','));
    env.insert(QStringLiteral("VORLO_HOST_QUIT_AFTER_MS"), QStringLiteral("0"));
    if (!appLibrary.isEmpty())
        env.insert(QStringLiteral("VORLO_APP_LIBRARY"), QDir(binDir_).filePath(appLibrary));
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(QDir(binDir_).filePath(QStringLiteral("vorlo")), args);
    QVERIFY2(host.waitForStarted(), qPrintable(host.errorString()));
    QVERIFY(host.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(host.readAllStandardError());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QVERIFY2(host.exitCode() == exitCode, qPrintable(QStringLiteral("exit %1\n%2").arg(host.exitCode()).arg(err)));
    QVERIFY2(err.contains(stderrFragment), qPrintable(err));
}

void HostTest::secondStartForwardsToTheFirst()
{
    const QProcessEnvironment env = hostEnvironment(QStringLiteral("pair"));
    const QString program = QDir(binDir_).filePath(QStringLiteral("vorlo"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setReadChannel(QProcess::StandardError);
    first.start(program, {});
    QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
    QString firstErr;
    auto readUntil = [&](const QString &fragment) {
        while (!firstErr.contains(fragment) && first.state() == QProcess::Running && first.waitForReadyRead(30000))
            firstErr += QString::fromLocal8Bit(first.readAllStandardError());
        firstErr += QString::fromLocal8Bit(first.readAllStandardError());
        return firstErr.contains(fragment);
    };
    QVERIFY2(readUntil(QStringLiteral("[Host] Window shown")), qPrintable(firstErr));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, {"--quick-action", "venting"});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(!second.readAllStandardError().contains("[Host] Window shown"), "the second start must not open a window");
    QVERIFY2(readUntil(QStringLiteral("[Host] Quick action: venting")), qPrintable(firstErr));

    // The first dies without cleaning up; its socket is left behind and must not block the next start.
    first.kill();
    QVERIFY(first.waitForFinished(30000));
    QVERIFY(QFileInfo::exists(socketPath(QStringLiteral("pair"))));
    QProcessEnvironment quick = env;
    quick.insert(QStringLiteral("VORLO_HOST_QUIT_AFTER_MS"), QStringLiteral("0"));
    QProcess third;
    third.setProcessEnvironment(quick);
    third.start(program, {});
    QVERIFY(third.waitForFinished(60000));
    const QString thirdErr = QString::fromLocal8Bit(third.readAllStandardError());
    QVERIFY2(third.exitCode() == 0 && thirdErr.contains(QStringLiteral("[Host] Window shown")), qPrintable(thirdErr));
}

// What a system does to an app it ends: the host closes as at Quit (its socket goes too, as
// the next start would otherwise find it stale) and ends with 0.
void HostTest::stopSignalEndsAsQuitDoes_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void HostTest::stopSignalEndsAsQuitDoes()
{
    QFETCH(int, signal);
    const QString name = QStringLiteral("stop-%1").arg(signal);
    QProcess host;
    host.setProcessEnvironment(hostEnvironment(name));
    host.setReadChannel(QProcess::StandardError);
    host.start(QDir(binDir_).filePath(QStringLiteral("vorlo")), {});
    QVERIFY2(host.waitForStarted(), qPrintable(host.errorString()));
    QString err;
    while (!err.contains(QLatin1String("[Host] Window shown")) && host.waitForReadyRead(30000))
        err += QString::fromLocal8Bit(host.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("[Host] Window shown")), qPrintable(err));
    QVERIFY(QFileInfo::exists(socketPath(name)));
    QCOMPARE(::kill(pid_t(host.processId()), signal), 0);
    QVERIFY(host.waitForFinished(30000));
    err += QString::fromLocal8Bit(host.readAllStandardError());
    QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0,
             qPrintable(QStringLiteral("status %1, code %2\n%3").arg(host.exitStatus()).arg(host.exitCode()).arg(err)));
    QVERIFY(!QFileInfo::exists(socketPath(name)));
}

// The start-up benchmark's exit: at the first frame that draws the named screen the host
// marks the picture file, fills it with that frame and quits.
void HostTest::quitsAtTheFirstFrameOfAScreen()
{
    QProcessEnvironment env = hostEnvironment(QStringLiteral("first-frame"));
    const QString shot = QDir(tmp_.path()).filePath(QStringLiteral("first-frame.png"));
    env.insert(QStringLiteral("VORLO_HOST_QUIT_ON"), QStringLiteral("LoginScreen"));
    env.insert(QStringLiteral("VORLO_HOST_SCREENSHOT"), shot);
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(QDir(binDir_).filePath(QStringLiteral("vorlo")), {});
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitCode(), 0);
    const QImage frame(shot);
    QVERIFY(!frame.isNull());
    QCOMPARE(frame.width() / frame.devicePixelRatio(), 390.0); // the phone, under the host's menu bar
    QVERIFY(!QFileInfo::exists(shot + QStringLiteral(".part")));
    // Not a blank window: the page's black sign-in button is on it.
    bool dark = false;
    for (int y = 0; y < frame.height() && !dark; y += 4)
        dark = qGray(frame.pixel(frame.width() / 2, y)) < 40;
    QVERIFY(dark);
}

// Work the sign-in page does not need stays out of its start: fontconfig reads its configuration
// once (the host's font thread; App waits for it instead of reading it again itself), and the
// app's own pictures are read without loading the image-format plugins to guess their format.
void HostTest::firstFrameReadsFontConfigurationOnceAndLoadsNoImagePlugin()
{
    QProcessEnvironment env = hostEnvironment(QStringLiteral("lean-start"));
    env.insert(QStringLiteral("VORLO_HOST_QUIT_ON"), QStringLiteral("LoginScreen"));
    env.insert(QStringLiteral("FC_DEBUG"), QStringLiteral("1024"));  // each configuration file read, on stdout
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files")); // each library loaded, on stderr
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(QDir(binDir_).filePath(QStringLiteral("vorlo")), {});
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitCode(), 0);
    const QStringList out = QString::fromLocal8Bit(host.readAllStandardOutput()).split(QLatin1Char('\n'));
    const QString loading = QStringLiteral("Loading config file from ");
    qsizetype mainFileReads = 0;
    for (const QString &line : out)
        if (line.trimmed().startsWith(loading)
            && QFileInfo(line.trimmed().mid(loading.size())).fileName() == QLatin1String("fonts.conf"))
            ++mainFileReads;
    QCOMPARE(mainFileReads, 1);
    const QString err = QString::fromLocal8Bit(host.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("libvorlo_app.so")), "LD_DEBUG lists the libraries loaded");
    QVERIFY2(!err.contains(QLatin1String("/imageformats/")), "an image-format plugin was loaded");
}

QTEST_MAIN(HostTest)
// The frame is marked as soon as its paint ends: work that was held back for the first frame
// and posted during that paint (the tabs not shown) comes after the mark, not inside it.
void HostTest::frameMarkComesBeforeWorkHeldForTheFrame()
{
    QWidget window;
    window.resize(120, 120);
    auto *card = new QWidget(&window);
    card->setObjectName(QStringLiteral("card"));
    card->setGeometry(10, 10, 50, 50);
    QStringList order;
    host::onFirstFrameOf(&window, QStringLiteral("card"), [&] { order << QStringLiteral("frame"); });
    platform::afterFirstFrame(&window, [&] { order << QStringLiteral("held back"); });
    QTimer::singleShot(0, &window, [&] { order << QStringLiteral("queued before"); });
    window.show();
    QTRY_COMPARE(order.size(), 3);
    QCOMPARE(order,
             (QStringList{QStringLiteral("queued before"), QStringLiteral("frame"), QStringLiteral("held back")}));
    card->update();
    QCoreApplication::processEvents();
    QCOMPARE(order.size(), 3); // once
}

// TZ as the host leaves it, and the hour local time shows at the epoch: an unset TZ names the
// system's zone file (the same zone, read once), one the user set stays.
void HostTest::localZoneFixedAtStart_data()
{
    QTest::addColumn<QByteArray>("tz"); // "-": unset
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("hour"); // -1: the system's zone, whatever it is
    QTest::newRow("unset") << QByteArray("-") << QByteArray(host::kSystemZone) << -1;
    QTest::newRow("a zone given") << QByteArray("Asia/Tokyo") << QByteArray("Asia/Tokyo") << 9;
    QTest::newRow("a zone file given") << QByteArray(":Asia/Tokyo") << QByteArray(":Asia/Tokyo") << 9;
    QTest::newRow("empty: UTC") << QByteArray("") << QByteArray("") << 0;
}

void HostTest::localZoneFixedAtStart()
{
    QFETCH(QByteArray, tz);
    QFETCH(QByteArray, expected);
    QFETCH(int, hour);
    const QByteArray before = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    const auto restore = qScopeGuard([&] {
        if (hadTz)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
        tzset();
    });
    const std::time_t epoch = 0;
    std::tm local{};
    qunsetenv("TZ");
    tzset();
    QVERIFY(localtime_r(&epoch, &local));
    const int systemHour = local.tm_hour;
    if (tz != "-")
        qputenv("TZ", tz);
    host::fixLocalZone();
    QVERIFY(qEnvironmentVariableIsSet("TZ"));
    QCOMPARE(qgetenv("TZ"), expected);
    QVERIFY(localtime_r(&epoch, &local));
    QCOMPARE(local.tm_hour, hour < 0 ? systemHour : hour);
}

// The host replaces no C library symbol: Qt's calls to tzset reach the C library's.
void HostTest::qtReadsTheZoneFromTheCLibrary()
{
    QTemporaryDir logs;
    QProcessEnvironment env = hostEnvironment(QStringLiteral("zone-binding"));
    env.insert(QStringLiteral("VORLO_HOST_QUIT_ON"), QStringLiteral("LoginScreen"));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("bindings"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), logs.filePath(QStringLiteral("ld")));
    const QString program = QDir(binDir_).filePath(QStringLiteral("vorlo"));
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(program, {});
    QVERIFY(host.waitForFinished(60000));
    QCOMPARE(host.exitCode(), 0);
    QStringList bindings;
    for (const QString &name : QDir(logs.path()).entryList(QDir::Files)) {
        QFile log(logs.filePath(name));
        QVERIFY(log.open(QIODevice::ReadOnly));
        while (!log.atEnd()) {
            const QByteArray line = log.readLine();
            if (line.contains("libQt6Core") && line.contains("`tzset'"))
                bindings << QString::fromLocal8Bit(line).trimmed();
        }
    }
    QVERIFY(!bindings.isEmpty());
    for (const QString &binding : bindings)
        QVERIFY2(binding.contains(QStringLiteral("libc.so")), qPrintable(binding));
}

#include "test_host.moc"
