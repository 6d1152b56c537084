// Start to the first useful frame, and resident memory at that frame (the program's own peak,
// read from /proc as the frame is drawn: a child's rusage would count this process too): the host with
// libvorlo_app against a bare Qt Widgets window of the same size (bare_window), each a whole
// process, run in turn. Each side draws its window, saves a picture of that frame and quits;
// the time is taken when the picture appears (the bench watches for it), the memory is the
// process's peak, reached at that frame since it quits right after; the CPU time of all its
// threads by then is read with it.
//   new user:   the first frame that shows the sign-in page (VORLO_HOST_QUIT_ON=LoginScreen);
//   signed in:  a signed-in user with 1,000, 10,000, 30,000 and 100,000 stored tasks (arguments:
//               other counts), to the first frame of the tab shell
//               showing task cards (a heavy user's history: ten finished a day on the days
//               before, every one kept, and the last 200 open, spread over today, so one is
//               due as the app starts and its run opens over the tab shell, as it would for the
//               user), and, in runs of their own, the peak once the whole list is in; the
//               account server is the tests' stand-in in this process. The user signed in
//               through the app's own account client beforehand, so the tokens are in the
//               keyring of the session and the app's settings hold its session note, as after a
//               real sign-in (run it under dbus-run-session -- scripts/with-keyring, as
//               scripts/bench does; without a keyring the scenario is skipped).
// The bare window's frame is its first paint.
// Goals: sign-in page <= 2x, tab shell <= 3x at every size, peak memory <= 2x (past 1,000 tasks:
// the bare window's plus twice the stored list's text).
// BENCH_STARTUP_CALLGRIND=DIR: instead of timing, run the host once per scenario under callgrind
// and leave its profile in DIR (sign-in.out, tab-shell.out) with the frame it ends at (.png),
// to see where the time goes.

#include "app/data/services/self_hosted_auth_service.h"
#include "app/data/services/storage_service.h"
#include "bench/bench_tasks.h"
#include "bench/paired.h"
#include "bench/process_run.h"
#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/secure_store.h"
#include "support/standin_accounts.h"
#include "support/standin_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/wait.h>
#include <unistd.h>

using namespace vorlo;
using namespace std::chrono_literals;

namespace {

// The first-frame goals are set on the platform a user has (xcb); offscreen draws into memory
// with no display to talk to, where the bare window's frame is a fraction of its cost on xcb.
bool userPlatform = true;

struct Frame {
    double frameMs = -1; // start to the picture of the first useful frame; -1: never came
    double cpuMs = 0;    // the CPU time of all its threads by then
    double peakMiB = 0;
};

// Runs a program until it has saved its picture and quit; the event loop of this process
// keeps running meanwhile (the stand-in answers from it).
Frame runToFrame(const QString &program, const QProcessEnvironment &env, const QString &shot)
{
    QFile::remove(shot);
    Frame f;
    QElapsedTimer started;
    started.start();
    const bench::ProcessFigures p = bench::runProcess(program, {}, env, [&](pid_t pid) {
        while (!QFileInfo::exists(shot) && started.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            siginfo_t info{};
            if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                break; // ended without a frame
            usleep(250);
        }
        if (QFileInfo::exists(shot)) {
            f.frameMs = double(started.nsecsElapsed()) / 1e6;
            f.cpuMs = bench::cpuMsOf(pid);
            // Read at the frame (the picture is still being saved): the child's own peak.
            f.peakMiB = bench::peakResidentMiB(pid);
        }
    });
    if (f.peakMiB <= 0) // gone before it could be read: its rusage, which may count this process too
        f.peakMiB = p.peakMiB;
    return f;
}

// How long the host runs for the peak with the whole list in: past the read and decode of the
// longest list here.
constexpr int kSettleMs = 5000;

template <class T>
T await(QFuture<T> f)
{
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return f.result();
}

void await(QFuture<void> f)
{
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    f.waitForFinished(); // passes an error on
}

// memoryGoalMiB: the memory goal as a figure (the bare window plus twice the stored list); 0: 2x.
void report(const char *what, const std::vector<Frame> &ours, const std::vector<Frame> &bare, const char *goal,
            double memoryGoalMiB = 0, const std::vector<Frame> &settled = {})
{
    std::vector<double> a, b, r, ma, mb, mr, ca, cb;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (ours[i].frameMs < 0 || bare[i].frameMs < 0) {
            std::printf("%-58s no frame (run %zu)\n", what, i);
            return;
        }
        a.push_back(ours[i].frameMs);
        b.push_back(bare[i].frameMs);
        r.push_back(a.back() / b.back());
        ma.push_back(ours[i].peakMiB);
        mb.push_back(bare[i].peakMiB);
        mr.push_back(ma.back() / mb.back());
        ca.push_back(ours[i].cpuMs);
        cb.push_back(bare[i].cpuMs);
    }
    const auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return QByteArray::number(v.front(), 'f', 2) + " .. " + QByteArray::number(v.back(), 'f', 2);
    };
    const QByteArray frameGoal = userPlatform ? "goal <= " + QByteArray(goal)
                                              : "goal <= " + QByteArray(goal) + " on xcb, not here";
    bench::print((QByteArray(what) + ": first frame (" + frameGoal + ")").constData(),
                 {bench::median(a), bench::median(b), bench::median(r)});
    std::printf("%-58s ratios of the %zu runs: %s\n", "", r.size(), spread(r).constData());
    bench::print(
        (QByteArray(what) + ": CPU time by then (all threads)").constData(),
        {bench::median(ca), bench::median(cb), bench::median(cb) > 0 ? bench::median(ca) / bench::median(cb) : 0});
    std::printf("%-58s vorlo's CPU time of the %zu runs: %s ms\n", "", ca.size(), spread(ca).constData());
    const QByteArray memoryGoal = memoryGoalMiB > 0
        ? "goal <= " + QByteArray::number(memoryGoalMiB, 'f', 0) + " MiB, bare + 2x the stored list"
        : QByteArray("goal <= 2x");
    bench::print((QByteArray(what) + ": peak memory at it (" + memoryGoal + ")").constData(),
                 {bench::median(ma), bench::median(mb), bench::median(mr)}, "MiB");
    std::printf("%-58s ratios of the %zu runs: %s\n", "", mr.size(), spread(mr).constData());
    if (settled.empty())
        return;
    std::vector<double> ms, mrs;
    for (std::size_t i = 0; i < settled.size(); ++i) {
        ms.push_back(settled[i].peakMiB);
        mrs.push_back(settled[i].peakMiB / mb[i % mb.size()]);
    }
    bench::print((QByteArray(what) + ": peak memory with the whole list in (" + memoryGoal + ")").constData(),
                 {bench::median(ms), bench::median(mb), bench::median(mrs)}, "MiB");
    std::printf("%-58s peaks of the %zu runs: %s MiB\n", "", ms.size(), spread(ms).constData());
}

} // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a failure ends the run, and the benchmark with it
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vorlo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vorlo"));
    platform::DebugLog::setEnabled(false);
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString host = binDir + QStringLiteral("/vorlo");
    const QString bare = binDir + QStringLiteral("/bare_window");
    if (!QFileInfo::exists(host) || !QFileInfo::exists(bare)) {
        std::fprintf(stderr, "bench_startup: needs %s and %s\n", qPrintable(host), qPrintable(bare));
        return 2;
    }
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VORLO_GROUP_DIR"), dir.filePath(QStringLiteral("groups")));
    env.insert(QStringLiteral("VORLO_INSTANCE_NAME"),
               QStringLiteral("vorlo-bench-%1").arg(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("VORLO_DEBUG_LOG"), QStringLiteral("0"));
    const QString shot = dir.filePath(QStringLiteral("frame.png"));

    auto runBare = [&] {
        QProcessEnvironment e = env;
        e.insert(QStringLiteral("BARE_QUIT_AFTER_MS"), QStringLiteral("0"));
        e.insert(QStringLiteral("BARE_SCREENSHOT"), shot);
        return runToFrame(bare, e, shot);
    };
    auto hostEnv = [&](const QString &dataDir, const QString &screen, const QString &accountServer) {
        QProcessEnvironment e = env;
        e.insert(QStringLiteral("VORLO_DATA_DIR"), dataDir);
        e.insert(QStringLiteral("VORLO_HOST_QUIT_ON"), screen);
        e.insert(QStringLiteral("VORLO_HOST_SCREENSHOT"), shot);
        if (!accountServer.isEmpty())
            e.insert(QStringLiteral("VORLO_ACCOUNT_SERVER"), accountServer);
        return e;
    };
    auto runHost = [&](const QString &dataDir, const QString &screen, const QString &accountServer) {
        return runToFrame(host, hostEnv(dataDir, screen, accountServer), shot);
    };
    // Left to run past its start-up (the whole list read and decoded), then its peak.
    auto runHostSettled = [&](const QString &dataDir, const QString &accountServer) {
        QProcessEnvironment e = hostEnv(dataDir, QString(), accountServer);
        e.remove(QStringLiteral("VORLO_HOST_QUIT_ON"));
        e.insert(QStringLiteral("VORLO_HOST_QUIT_AFTER_MS"), QString::number(kSettleMs));
        return runToFrame(host, e, shot);
    };
    const QString profileDir = qEnvironmentVariable("BENCH_STARTUP_CALLGRIND");
    auto profileHost = [&](const QString &dataDir, const QString &screen, const QString &accountServer,
                           const QString &name) {
        const QString out = QDir(profileDir).filePath(name + QStringLiteral(".out"));
        bench::runProcess(QStandardPaths::findExecutable(QStringLiteral("valgrind")),
                          {QStringLiteral("--tool=callgrind"), QStringLiteral("--callgrind-out-file=") + out, host},
                          hostEnv(dataDir, screen, accountServer), [&](pid_t pid) {
                              for (;;) {
                                  QCoreApplication::processEvents(QEventLoop::AllEvents);
                                  siginfo_t info{};
                                  if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0
                                      && info.si_pid == pid)
                                      break;
                                  usleep(1000);
                              }
                          });
        const QString picture = QDir(profileDir).filePath(name + QStringLiteral(".png"));
        QFile::remove(picture);
        QFile::copy(shot, picture); // the frame the profile ends at
        std::printf("callgrind profile: %s, its frame: %s\n", qPrintable(out), qPrintable(picture));
    };

    testing::StandInServer server;
    testing::AccountsStandIn accounts(server);
    if (!server.listen()) {
        std::fprintf(stderr, "bench_startup: the account stand-in cannot listen\n");
        return 2;
    }
    constexpr int kRounds = 7;
    constexpr int kSettledRounds = 3;
    const QString platformName = env.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    userPlatform = platformName == QStringLiteral("xcb");
    std::printf("platform: %s\n", qPrintable(platformName));
    std::printf("Each side is a whole process, started in turn, timed from its start to the picture of its first\n"
                "useful frame, with its peak resident memory. Bare window: a Qt Widgets window of 390x844 built\n"
                "with the same flags, nothing in it, leaving at its first paint. Vorlo: the host with the app\n"
                "library, leaving at the first frame that draws the page named.\n");

    // A new user: a fresh data folder each run, no tokens anywhere.
    {
        std::vector<Frame> ours, base;
        if (!profileDir.isEmpty())
            profileHost(dir.filePath(QStringLiteral("profiled")), QStringLiteral("LoginScreen"), server.url(),
                        QStringLiteral("sign-in"));
        else
            runHost(dir.filePath(QStringLiteral("warm")), QStringLiteral("LoginScreen"), server.url());
        runBare();
        for (int i = 0; i < kRounds && profileDir.isEmpty(); ++i) {
            ours.push_back(
                runHost(dir.filePath(QStringLiteral("new-%1").arg(i)), QStringLiteral("LoginScreen"), server.url()));
            base.push_back(runBare());
        }
        if (profileDir.isEmpty())
            std::printf("new user: a fresh data folder each run, nothing stored anywhere; the frame that draws the"
                        " sign-in page\n");
        if (profileDir.isEmpty())
            report("new user, sign-in page", ours, base, "2x");
    }

    // A signed-in user with 1,000, 10,000, 30,000 and 100,000 tasks for today.
    auto keyring = std::make_shared<platform::KeychainSecureStore>();
    testing::StandInAccount &account = accounts.addAccount(QStringLiteral("bench@example.com"),
                                                           QStringLiteral("secret-1"), true);
    std::vector<int> sizes;
    for (const QString &arg : QCoreApplication::arguments().mid(1))
        sizes.push_back(arg.toInt());
    if (sizes.empty())
        sizes = {1000, 10000, 30000, 100000};
    bool signedIn = false;
    for (const int n : sizes) {
        const QString data = dir.filePath(QStringLiteral("signed-in-%1").arg(n));
        double storedMiB = 0;
        {
            auto storage = std::make_shared<StorageService>(std::shared_ptr<platform::PreferencesStore>(
                platform::PreferencesStore::open(data + QStringLiteral("/preferences.sqlite"))));
            storage->init().waitForFinished();
            // Signed in as the app signs in: tokens to the keyring, the session note to the settings.
            SelfHostedAuthService client(server.url(), keyring, SelfHostedAuthService::kRequestTimeLimit,
                                         storedSessionMarker(storage));
            try {
                await(client.signInWithEmail(QStringLiteral("bench@example.com"), QStringLiteral("secret-1")));
                await(keyring->read(QString::fromLatin1(SelfHostedAuthService::kRefreshTokenKey)));
            } catch (const std::exception &e) {
                std::fprintf(stderr, "bench_startup: signing in failed: %s\n", e.what());
                return 2;
            }
            if (!keyring->isPersistent()) {
                std::printf("%-58s skipped: no keyring in this session (run under scripts/with-keyring)\n",
                            "signed in, tab shell");
                return 0;
            }
            signedIn = true;
            storage->setUserId(account.uid).waitForFinished();
            storage->setFirstLaunchCompleted().waitForFinished();
            storage->saveTasks(bench::historyTasks(n)).waitForFinished();
            storage->store()->waitForWrites();
            storedMiB = double(storage->store()->getUtf8(storage->userKey(QStringLiteral("tasks")))->size())
                / (1024.0 * 1024.0);
        }
        if (!profileDir.isEmpty()) {
            profileHost(data, QStringLiteral("SlidableTaskCard"), server.url(), QStringLiteral("tab-shell-%1").arg(n));
            continue;
        }
        const int rounds = n >= 100000 ? 5 : kRounds;
        std::vector<Frame> ours, base;
        runHost(data, QStringLiteral("SlidableTaskCard"), server.url());
        runBare();
        for (int i = 0; i < rounds; ++i) {
            ours.push_back(runHost(data, QStringLiteral("SlidableTaskCard"), server.url()));
            base.push_back(runBare());
        }
        std::vector<Frame> settled;
        settled.reserve(kSettledRounds);
        for (int i = 0; i < kSettledRounds; ++i)
            settled.push_back(runHostSettled(data, server.url()));
        std::vector<double> bareMiB;
        bareMiB.reserve(base.size());
        for (const Frame &f : base)
            bareMiB.push_back(f.peakMiB);
        const QByteArray what = "signed in, " + QLocale::c().toString(n).toLatin1() + " tasks, tab shell";
        std::printf("signed in: tokens in the session's keyring, session note and %d tasks stored (%.1f MiB of"
                    " text: ten finished a day on the days before, the last %d open over today), the account"
                    " stand-in answering; the frame that draws the tab shell's first task card, and the peak"
                    " %d ms after start, the whole list read by then\n",
                    n, storedMiB, std::min(n, bench::kOpenInHistory), kSettleMs);
        report(what.constData(), ours, base, "3x", n > 1000 ? bench::median(bareMiB) + 2 * storedMiB : 0, settled);
    }
    if (signedIn) {
        await(keyring->remove(QString::fromLatin1(SelfHostedAuthService::kAccessTokenKey)));
        await(keyring->remove(QString::fromLatin1(SelfHostedAuthService::kRefreshTokenKey)));
    }
    return 0;
}
