// Idle costs nothing: how much a resting app draws, wakes and spends of a core.
//   VorloWidget's window, without and with a running activity (its countdowns change once a
//   second: one frame a second is what shows), counted in this process over 5 s: paints and
//   timer wakes, against a bare window counted the same way.
//   The running quick focus: the real screen in the tests' fixture (the app's shell, theme and
//   navigation stack in a phone-sized window), its timer started, over 30 s: the CPU time this
//   process spent, paints and timer wakes, against a bare window in the same process over the
//   same time, and against the bare window playing the sound the screen plays (with no ambient
//   sound chosen, the app's one-second silent track looping at volume 0) through the same media
//   module, a QMediaPlayer on GStreamer, and against the least a Qt developer would write for
//   the same sight while the same sound plays: a QWidget and a QTimer turning a 60x60 picture
//   through 40 frames cached before it starts, one drawPixmap per 50 ms step, and a QLabel
//   counting the seconds. What moves is the one-second count and the turning hourglass. Each
//   side's CPU time is split by thread (from /proc/self/task): the UI thread, the sound's
//   threads (GStreamer's and the sound server client's) and the rest, each by name, and whether
//   the sound went to a sound server (its client's thread ran) or, none answering, to
//   GStreamer's own stand-in sink: scripts/bench runs it with one, as a desktop has. It also
//   says what the hourglass's cached poses take.
//   The host with a signed-in user at the tab shell (the tokens in the session's keyring, the
//   session note and 1,000 tasks later today stored; the account server is the tests'
//   stand-in in this process), and the bare window program, as whole processes: the CPU time
//   of all their threads (the kernel's CPU clock of the process, in ns, threads that ended
//   meanwhile included) and their wake-ups (voluntary context switches of the threads alive at
//   both readings) between 5 s and 15 s after their start, the start-up over. The host's own timer is the scheduler's
//   10-second check. Without a keyring (run it under dbus-run-session -- scripts/with-keyring, as scripts/bench does)
//   the host figure is skipped.
// Goal: at most 1 % of a core while resting (100 ms of CPU in 10 s, 300 ms in 30 s).

#include "app/data/services/focus_audio_service.h"
#include "app/data/services/self_hosted_auth_service.h"
#include "app/data/services/storage_service.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/theme/app_icons.h"
#include "bench/bench_tasks.h"
#include "bench/paired.h"
#include "bench/process_run.h"
#include "ios/VorloWidget/vorlo_activity_attributes.h"
#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "ios/VorloWidget/vorlo_widget_window.h"
#include "ios/VorloWidget/widget_renderer.h"
#include "platform/base/activity_kit.h"
#include "platform/base/debug_log.h"
#include "platform/kit/media_module.h"
#include "platform/kit/navigator.h"
#include "platform/kit/secure_store.h"
#include "support/screen_fixture.h"
#include "support/standin_accounts.h"
#include "support/standin_server.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>

#include <unistd.h>

using namespace vorlo;
using namespace std::chrono_literals;

namespace {

// Counts the timer events and paints of the whole application.
class Counter : public QObject {
public:
    int timers = 0;
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Timer)
            ++timers;
        else if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

class BareWidget : public QWidget {};

struct Counts {
    int timers = 0;
    int paints = 0;
    double cpuMs = 0; // this process, all its threads
    double uiMs = 0;  // its UI thread
    // The other threads by name (a thread that ended meanwhile takes its share with it).
    std::map<QString, double> othersMs;
    // The sound server's client (PulseAudio's, which a PipeWire desktop serves too) ran its
    // loop: the sound went to a server and not to GStreamer's stand-in sink.
    bool soundServer = false;
};

// The CPU time of a running process so far: all its threads, those that have ended too, in ns
// as the kernel keeps it (the process's own CPU clock); -1 when it cannot be read.
double processCpuMsOf(pid_t pid)
{
    clockid_t clock{};
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return -1;
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the application does over ms, once 300 ms after `w` is shown are over.
Counts countIdle(QWidget &w, int ms)
{
    w.show();
    wait(300); // the first frames are not idle
    Counter c;
    qApp->installEventFilter(&c);
    const auto threads = bench::threadCpuOf(getpid());
    const double cpu = bench::processCpuMs();
    wait(ms);
    Counts out;
    out.cpuMs = bench::processCpuMs() - cpu;
    for (const auto &[tid, t] : bench::threadCpuOf(getpid())) {
        const auto before = threads.find(tid);
        const double spent = t.cpuMs - (before == threads.end() ? 0.0 : before->second.cpuMs);
        if (tid == getpid())
            out.uiMs = spent;
        else if (spent > 0)
            out.othersMs[t.name] += spent;
        out.soundServer = out.soundServer || (t.name == QLatin1String("threaded-ml") && spent > 0);
    }
    qApp->removeEventFilter(&c);
    out.timers = c.timers - 1; // less the measuring timer itself
    out.paints = c.paints;
    return out;
}

void printCounts(const char *what, const Counts &ours, const Counts &bare)
{
    std::printf("%-58s vorlo %6d paints %4d wakes   baseline %6d paints %4d wakes\n", what, ours.paints, ours.timers,
                bare.paints, bare.timers);
}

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

// Signs a user in through the app's own account client, as the app does (tokens to the
// keyring, the session note to the settings), and stores tasks into the data folder. False
// without a keyring that keeps them.
bool signIn(const QString &data, const QString &server, const testing::StandInAccount &account,
            const std::shared_ptr<platform::KeychainSecureStore> &keyring, const QList<Task> &tasks)
{
    auto storage = std::make_shared<StorageService>(std::shared_ptr<platform::PreferencesStore>(
        platform::PreferencesStore::open(data + QStringLiteral("/preferences.sqlite"))));
    storage->init().waitForFinished();
    SelfHostedAuthService client(server, keyring, SelfHostedAuthService::kRequestTimeLimit,
                                 storedSessionMarker(storage));
    await(client.signInWithEmail(account.email.value_or(QString()), QStringLiteral("secret-1")));
    await(keyring->read(QString::fromLatin1(SelfHostedAuthService::kRefreshTokenKey)));
    if (!keyring->isPersistent())
        return false;
    storage->setUserId(account.uid).waitForFinished();
    storage->setFirstLaunchCompleted().waitForFinished();
    storage->saveTasks(tasks).waitForFinished();
    storage->store()->waitForWrites();
    return true;
}

// Open tasks from half an hour after now on, a minute apart: the tab shell lists those of
// today, and none comes due while the host is measured.
QList<Task> laterTasks(int n)
{
    QList<Task> tasks = bench::makeTasks(n);
    const QDateTime from = QDateTime::currentDateTime().addSecs(1800);
    for (qsizetype i = 0; i < tasks.size(); ++i)
        tasks[i] = tasks[i].copyWith({.isCompleted = false, .scheduledStart = from.addSecs(i * 60)});
    return tasks;
}

// The sound's threads: GStreamer's are named after their element and pad ("audioQueue:src"),
// PulseAudio's client loop "threaded-ml".
bool isSoundThread(const QString &name)
{
    return name.contains(u':') || name == QLatin1String("threaded-ml") || name.startsWith(QLatin1String("gst"));
}

void printThreads(const char *what, const Counts &c)
{
    double sound = 0, others = 0;
    QString soundNames, otherNames;
    for (const auto &[name, ms] : c.othersMs) {
        (isSoundThread(name) ? sound : others) += ms;
        (isSoundThread(name) ? soundNames : otherNames) += QStringLiteral(" %1 %2").arg(name).arg(ms, 0, 'f', 0);
    }
    std::printf("%-58s UI thread %4.0f ms   sound threads %4.0f ms:%s   other threads %4.0f ms:%s\n", what, c.uiMs,
                sound, qPrintable(soundNames), others, qPrintable(otherNames));
    std::fflush(stdout);
}

// The least a Qt developer would write for what the running screen shows: a window that turns
// a 60x60 picture (the hourglass's size) a step each 50 ms, half a turn in 2 s, through 40
// frames drawn once before it starts (one drawPixmap a step, its square alone repainted), and
// a label that counts the seconds.
class BareTurningPicture : public QWidget {
public:
    static constexpr int kSize = 60;
    static constexpr int kFrames = 40;
    BareTurningPicture()
    {
        resize(390, 844);
        square_ = QRect(width() / 2 - kSize / 2, 300, kSize, kSize);
        const qreal dpr = devicePixelRatioF();
        const QPixmap picture = AppIcons::pixmap(AppIcon::Hourglass, Qt::black, kSize, dpr);
        for (int i = 0; i < kFrames; ++i) {
            QPixmap frame(QSize(kSize, kSize) * dpr);
            frame.setDevicePixelRatio(dpr);
            frame.fill(palette().color(QPalette::Window));
            QPainter p(&frame);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.translate(kSize / 2.0, kSize / 2.0);
            p.rotate(i * 180.0 / kFrames);
            p.drawPixmap(QPointF(-kSize / 2.0, -kSize / 2.0), picture);
            frames_.append(frame);
        }
        count_ = new QLabel(QStringLiteral("00:00"), this);
        count_->setGeometry(0, 600, width(), 80);
        count_->setAlignment(Qt::AlignCenter);
        QObject::connect(&step_, &QTimer::timeout, this, [this] {
            frame_ = (frame_ + 1) % kFrames;
            update(square_);
        });
        QObject::connect(&second_, &QTimer::timeout, this, [this] {
            ++seconds_;
            count_->setText(QStringLiteral("%1:%2")
                                .arg(seconds_ / 60, 2, 10, QLatin1Char('0'))
                                .arg(seconds_ % 60, 2, 10, QLatin1Char('0')));
        });
        step_.start(50);
        second_.start(1000);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawPixmap(square_.topLeft(), frames_[frame_]);
    }

private:
    QList<QPixmap> frames_;
    QRect square_;
    int frame_ = 0;
    int seconds_ = 0;
    QLabel *count_ = nullptr;
    QTimer step_;
    QTimer second_;
};

// A bare window looping the sound the running screen plays, through the same module.
Counts countWithSound(QWidget &window, const QString &file, int ms)
{
    auto *media = platform::mediaModule();
    if (!media)
        return {};
    const std::unique_ptr<platform::MediaPlayback> player = media->createPlayback(true, false);
    player->setVolume(0);
    player->setLoops(platform::MediaPlayback::kInfinite);
    player->setSource(QUrl::fromLocalFile(file));
    player->play();
    Counts c = countIdle(window, ms);
    player->stop();
    window.hide();
    return c;
}

// What the hourglass's pictures take once each pose has been shown at a pixel ratio.
qsizetype posePictureBytes(detail::TimerRing &ring, qreal dpr)
{
    QImage canvas(ring.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(dpr);
    for (int pose = 0; pose < detail::TimerRing::kSandPoses; ++pose) {
        ring.setSandTurn(double(pose) / detail::TimerRing::kSandPoses);
        ring.render(&canvas, {}, QRegion(ring.rect()), {});
    }
    return ring.sandPictureBytes();
}

} // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): a failure ends the run, and the benchmark with it
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    qputenv("VORLO_GROUP_DIR", dir.filePath(QStringLiteral("groups")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vorlo"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vorlo"));
    platform::DebugLog::setEnabled(false);

    constexpr int kWindowMs = 5000;
    {
        widget::VorloWidgetWindow window;
        const Counts ours = countIdle(window, kWindowMs);
        window.hide(); // the baseline counts the whole application
        BareWidget plain;
        plain.resize(window.size());
        printCounts("VorloWidget window idle 5 s, no activity (goal: none)", ours, countIdle(plain, kWindowMs));
    }
    {
        // A three-step task running, nothing changing but the time.
        auto store = platform::ActivityStore::openGroup(widget::kAppGroupId);
        const auto sample = widget::WidgetRenderer::sampleActivity(QDateTime::currentDateTime());
        platform::Activity<widget::VorloActivityAttributes>::request(*store, sample.attributes,
                                                                     {sample.state, std::nullopt, 100});
        widget::VorloWidgetWindow window;
        const Counts ours = countIdle(window, kWindowMs);
        window.hide(); // the baseline counts the whole application
        BareWidget plain;
        plain.resize(window.size());
        printCounts("VorloWidget window 5 s, activity running (goal: 1 a second)", ours, countIdle(plain, kWindowMs));
        platform::Activity<widget::VorloActivityAttributes>::endAll(*store, platform::DismissalPolicy::immediate());
    }

    constexpr int kFocusMs = 30000;
    {
        std::printf("quick focus, the sides: vorlo = the running screen in the app's shell (its sound the silent\n"
                    "  track looping at volume 0 through the media module); bare window = an empty 390x844 QWidget;\n"
                    "  bare + sound = it, the same track looping through the same module; bare turning picture +\n"
                    "  sound = a QWidget turning a 60x60 picture through 40 cached frames, one drawPixmap per 50 ms\n"
                    "  step, and a QLabel counting the seconds, the same track looping\n");
        Counts ours;
        qsizetype picturesAt1 = 0, picturesAt2 = 0;
        int pictures = 0;
        {
            platform::Navigator::setAnimationsEnabled(false);
            testing::ScreenFixture f;
            auto *screen = new QuickFocusScreen(f.container(), false);
            f.setRoot(screen);
            testing::ScreenFixture::settle();
            screen->toggleTimer();
            ours = countIdle(*f.window(), kFocusMs);
            f.window()->hide();
            auto *ring = screen->findChild<detail::TimerRing *>();
            pictures = ring->sandPictureCount();
            picturesAt1 = posePictureBytes(*ring, 1);
            picturesAt2 = posePictureBytes(*ring, 2);
        }
        BareWidget plain;
        plain.resize(390, 844);
        const Counts bare = countIdle(plain, kFocusMs);
        plain.hide();
        const QString silent = dir.filePath(QStringLiteral("silent.wav"));
        {
            QFile f(silent);
            if (f.open(QIODevice::WriteOnly))
                f.write(FocusAudioService::silentWav());
        }
        const Counts sound = countWithSound(plain, silent, kFocusMs);
        BareTurningPicture turning;
        const Counts floor = countWithSound(turning, silent, kFocusMs);
        bench::print("quick focus running 30 s: CPU (goal <= 300 ms, 1 % of a core)",
                     {ours.cpuMs, bare.cpuMs, bare.cpuMs > 0 ? ours.cpuMs / bare.cpuMs : 0});
        bench::print("quick focus running 30 s: CPU against a bare window + sound",
                     {ours.cpuMs, sound.cpuMs, sound.cpuMs > 0 ? ours.cpuMs / sound.cpuMs : 0});
        bench::print("quick focus running 30 s: CPU against a bare turning picture + sound",
                     {ours.cpuMs, floor.cpuMs, floor.cpuMs > 0 ? ours.cpuMs / floor.cpuMs : 0});
        printCounts("quick focus running 30 s: what draws and wakes", ours, bare);
        printCounts("quick focus running 30 s: what draws and wakes, + sound", ours, sound);
        printCounts("quick focus running 30 s: draws and wakes, turning picture + sound", ours, floor);
        printThreads("  quick focus running 30 s, by thread", ours);
        printThreads("  bare window 30 s, by thread", bare);
        printThreads("  bare window playing the sound 30 s, by thread", sound);
        printThreads("  bare turning picture playing the sound 30 s, by thread", floor);
        auto server = [](const Counts &c) { return c.soundServer ? "yes" : "no"; };
        std::printf("  the sound went to a sound server (its client's loop, threaded-ml, ran): vorlo %s, bare + "
                    "sound %s, turning picture + sound %s\n",
                    server(ours), server(sound), server(floor));
        std::printf("  the hourglass's pictures: %d kept after 30 s; all %d poses take %.0f KiB at pixel ratio 1, "
                    "%.0f KiB at 2\n",
                    pictures, detail::TimerRing::kSandPoses, double(picturesAt1) / 1024, double(picturesAt2) / 1024);
        std::fflush(stdout);
    }

    const QString binDir = QCoreApplication::applicationDirPath();
    const QString host = binDir + QStringLiteral("/vorlo");
    const QString bareProgram = binDir + QStringLiteral("/bare_window");
    if (!QFileInfo::exists(host) || !QFileInfo::exists(bareProgram))
        return 0;
    testing::StandInServer server;
    testing::AccountsStandIn accounts(server);
    if (!server.listen()) {
        std::fprintf(stderr, "bench_idle: the account stand-in cannot listen\n");
        return 2;
    }
    auto keyring = std::make_shared<platform::KeychainSecureStore>();
    const testing::StandInAccount &account = accounts.addAccount(QStringLiteral("idle@example.com"),
                                                                 QStringLiteral("secret-1"), true);
    const QString data = dir.filePath(QStringLiteral("data"));
    try {
        if (!signIn(data, server.url(), account, keyring, laterTasks(1000))) {
            std::printf("%-58s skipped: no keyring in this session (run under scripts/with-keyring)\n",
                        "host signed in, tab shell");
            return 0;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_idle: signing in failed: %s\n", e.what());
        return 2;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLO_DATA_DIR"), data);
    env.insert(QStringLiteral("VORLO_ACCOUNT_SERVER"), server.url());
    env.insert(QStringLiteral("VORLO_INSTANCE_NAME"),
               QStringLiteral("vorlo-idle-%1").arg(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("VORLO_DEBUG_LOG"), QStringLiteral("0"));
    struct Idle {
        double cpuMs = 0;
        double wakes = 0;
    };
    // Between 5 s and 15 s after the start; this process's loop runs meanwhile (the stand-in
    // answers from it).
    auto run = [&](bool vorlo) {
        QProcessEnvironment e = env;
        e.insert(vorlo ? QStringLiteral("VORLO_HOST_QUIT_AFTER_MS") : QStringLiteral("BARE_QUIT_AFTER_MS"),
                 QStringLiteral("16000"));
        Idle idle;
        bench::runProcess(vorlo ? host : bareProgram, {}, e, [&](pid_t pid) {
            wait(5000);
            const long wakes = bench::wakeupsOf(pid);
            const double cpu = processCpuMsOf(pid);
            wait(10000);
            idle.wakes = double(bench::wakeupsOf(pid) - wakes);
            const double end = processCpuMsOf(pid);
            if (cpu < 0 || end < 0)
                throw std::runtime_error("the CPU clock of a side cannot be read: did it end early?");
            idle.cpuMs = end - cpu;
        });
        return idle;
    };
    std::vector<Idle> ours, bare;
    constexpr int kRounds = 3;
    for (int i = 0; i < kRounds; ++i) {
        ours.push_back(run(true));
        bare.push_back(run(false));
    }
    auto pick = [&](double Idle::*field) {
        std::vector<double> a, b, r;
        for (int i = 0; i < kRounds; ++i) {
            a.push_back(ours[std::size_t(i)].*field);
            b.push_back(bare[std::size_t(i)].*field);
            r.push_back(b.back() > 0 ? a.back() / b.back() : 0);
        }
        return bench::Paired{bench::median(a), bench::median(b), bench::median(r)};
    };
    std::printf("host signed in, tab shell, the sides: vorlo = the host at the tab shell, 1,000 tasks stored;\n"
                "  baseline = the bare window program; CPU = the kernel's CPU clock of each whole process\n"
                "  (clock_getcpuclockid), all its threads, those that ended in the 10 s included, in ns;\n"
                "  wake-ups = the voluntary context switches of the threads alive at both readings\n");
    // A bare program at rest may spend nothing at all: no ratio to it then.
    auto print = [](const char *what, const bench::Paired &p, const char *unit) {
        if (p.baselineMs > 0)
            bench::print(what, p, unit);
        else
            std::printf("%-58s vorlo %10.3f %s   baseline %10.3f %s   ratio    n/a\n", what, p.vorloMs, unit,
                        p.baselineMs, unit);
        std::fflush(stdout);
    };
    print("host signed in, tab shell idle 10 s: CPU (goal <= 100 ms)", pick(&Idle::cpuMs), "ms");
    print("host signed in, tab shell idle 10 s: wake-ups (goal: the 10 s check)", pick(&Idle::wakes), "");
    await(keyring->remove(QString::fromLatin1(SelfHostedAuthService::kAccessTokenKey)));
    await(keyring->remove(QString::fromLatin1(SelfHostedAuthService::kRefreshTokenKey)));
    return 0;
}
