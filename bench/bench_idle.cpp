// Idle costs nothing: how often VorloWidget's window draws and wakes while nothing runs, and
// with a running activity (its countdowns change once a second: one frame a second is what
// shows), and how often the host wakes, against a bare window doing nothing. The widget window is counted
// in this process over 5 s; the host and the bare window as whole processes over 10 s once
// their start is over (the voluntary context switches of all their threads: every sleep that
// ended). The host's own timer is the scheduler's 10-second check.

#include "bench/paired.h"
#include "bench/process_run.h"
#include "ios/VorloWidget/vorlo_activity_attributes.h"
#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "ios/VorloWidget/vorlo_widget_window.h"
#include "ios/VorloWidget/widget_renderer.h"
#include "platform/base/activity_kit.h"
#include "platform/base/debug_log.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

using namespace vorlo;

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
    int timers;
    int paints;
};

Counts countIdle(QWidget &w, int ms)
{
    w.show();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit); // the first frames are not idle
    settle.exec();
    Counter c;
    qApp->installEventFilter(&c);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    qApp->removeEventFilter(&c);
    return {c.timers - 1, c.paints}; // less the measuring timer itself
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    qputenv("VORLO_GROUP_DIR", dir.filePath(QStringLiteral("groups")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::DebugLog::setEnabled(false);

    constexpr int kWindowMs = 5000;
    {
        widget::VorloWidgetWindow window;
        const Counts ours = countIdle(window, kWindowMs);
        window.hide(); // the baseline counts the whole application
        BareWidget plain;
        plain.resize(window.size());
        const Counts bare = countIdle(plain, kWindowMs);
        std::printf("%-58s vorlo %6d paints %4d wakes   baseline %6d paints %4d wakes\n",
                    "VorloWidget window idle 5 s, no activity (goal: none)", ours.paints, ours.timers, bare.paints,
                    bare.timers);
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
        const Counts bare = countIdle(plain, kWindowMs);
        std::printf("%-58s vorlo %6d paints %4d wakes   baseline %6d paints %4d wakes\n",
                    "VorloWidget window 5 s, activity running (goal: 1 a second)", ours.paints, ours.timers,
                    bare.paints, bare.timers);
        platform::Activity<widget::VorloActivityAttributes>::endAll(*store, platform::DismissalPolicy::immediate());
    }

    const QString binDir = QCoreApplication::applicationDirPath();
    const QString host = binDir + QStringLiteral("/vorlo");
    const QString bareProgram = binDir + QStringLiteral("/bare_window");
    if (!QFileInfo::exists(host) || !QFileInfo::exists(bareProgram))
        return 0;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VORLO_DATA_DIR"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("VORLO_INSTANCE_NAME"),
               QStringLiteral("vorlo-idle-%1").arg(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("VORLO_DEBUG_LOG"), QStringLiteral("0"));
    // Wake-ups of each process between 3 s and 13 s after its start: idle, the start-up over.
    auto run = [&](bool vorlo) {
        QProcessEnvironment e = env;
        e.insert(vorlo ? QStringLiteral("VORLO_HOST_QUIT_AFTER_MS") : QStringLiteral("BARE_QUIT_AFTER_MS"),
                 QStringLiteral("14000"));
        long wakes = 0;
        bench::runProcess(vorlo ? host : bareProgram, {}, e, [&wakes](pid_t pid) {
            QThread::msleep(3000);
            const long before = bench::wakeupsOf(pid);
            QThread::msleep(10000);
            wakes = bench::wakeupsOf(pid) - before;
        });
        return double(wakes);
    };
    const auto wakes = bench::paired(
        2, [&] { return run(true); }, [&] { return run(false); });
    bench::print("host idle 10 s: thread wake-ups (goal: the 10 s check)", wakes, "");
    return 0;
}
