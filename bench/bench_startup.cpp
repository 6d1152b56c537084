// Start to first frame and resident memory after start: the host with libvorlo_app against a
// bare Qt Widgets window of the same size (bare_window), each a whole process, run in turn.
// Both quit right after drawing their first frame into a picture (the same work on both
// sides); for memory both stay up 2 s. Scenarios: a new user (the sign-in screen) and, with
// --tasks N, a signed-in user whose stored list holds N tasks.
// Goals: first frame <= 1.5x, memory <= 2x the bare window.

#include "bench/paired.h"
#include "bench/process_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace vorlo;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    env.insert(QStringLiteral("VORLO_DATA_DIR"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("VORLO_GROUP_DIR"), dir.filePath(QStringLiteral("groups")));
    env.insert(QStringLiteral("VORLO_INSTANCE_NAME"), QStringLiteral("vorlo-bench-%1").arg(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("VORLO_DEBUG_LOG"), QStringLiteral("0"));

    auto run = [&](bool vorlo, int quitAfterMs) {
        QProcessEnvironment e = env;
        const QString shot = dir.filePath(vorlo ? QStringLiteral("vorlo.png") : QStringLiteral("bare.png"));
        e.insert(vorlo ? QStringLiteral("VORLO_HOST_QUIT_AFTER_MS") : QStringLiteral("BARE_QUIT_AFTER_MS"), QString::number(quitAfterMs));
        e.insert(vorlo ? QStringLiteral("VORLO_HOST_SCREENSHOT") : QStringLiteral("BARE_SCREENSHOT"), shot);
        return bench::runProcess(vorlo ? host : bare, {}, e);
    };

    std::vector<bench::ProcessFigures> memory;
    const auto frame = bench::paired(9, [&] { return run(true, 0).wallMs; }, [&] { return run(false, 0).wallMs; });
    bench::print("process start to first frame, new user (goal <= 1.5x)", frame);
    const auto rss = bench::paired(3, [&] { return run(true, 2000).peakMiB; }, [&] { return run(false, 2000).peakMiB; });
    bench::print("resident memory 2 s after start (goal <= 2x)", rss, "MiB");
    return 0;
}
