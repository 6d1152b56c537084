// The bare baseline of the start-up and idle benchmarks: a Qt Widgets window of the host's
// size and nothing else. BARE_QUIT_AFTER_MS and BARE_SCREENSHOT mirror the host's
// VORLO_HOST_QUIT_AFTER_MS and VORLO_HOST_SCREENSHOT, so both do the same work at the end.

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(390, 844);
    window.show();
    bool ok = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("BARE_QUIT_AFTER_MS", &ok);
    const QString shot = qEnvironmentVariable("BARE_SCREENSHOT");
    if (ok && quitAfterMs >= 0)
        QTimer::singleShot(quitAfterMs, &app, [&window, shot] {
            if (!shot.isEmpty())
                window.grab().save(shot);
            QCoreApplication::quit();
        });
    return app.exec();
}
