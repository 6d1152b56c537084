// The bare baseline of the start-up and idle benchmarks: a Qt Widgets window of the host's
// size and nothing else. BARE_QUIT_AFTER_MS and BARE_SCREENSHOT mirror the host's
// VORLO_HOST_QUIT_AFTER_MS and VORLO_HOST_SCREENSHOT, so both do the same work at the end;
// with BARE_QUIT_AFTER_MS=0 it leaves at its first frame (the turn after its first paint).

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

void leave(QWidget &window, const QString &shot)
{
    if (!shot.isEmpty()) {
        QFile mark(shot); // the frame's moment, as the host marks it
        if (mark.open(QIODevice::WriteOnly))
            mark.close();
        if (window.grab().save(shot + QStringLiteral(".part"), "PNG")) {
            QFile::remove(shot);
            QFile::rename(shot + QStringLiteral(".part"), shot);
        }
    }
    QCoreApplication::quit();
}

class FirstPaint : public QObject {
public:
    FirstPaint(QWidget &window, QString shot) : window_(window), shot_(std::move(shot))
    {
        window_.installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, this, [this] { leave(window_, shot_); });
        }
        return false;
    }

private:
    QWidget &window_;
    QString shot_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(390, 844);
    bool ok = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("BARE_QUIT_AFTER_MS", &ok);
    const QString shot = qEnvironmentVariable("BARE_SCREENSHOT");
    std::unique_ptr<FirstPaint> first;
    if (ok && quitAfterMs == 0)
        first = std::make_unique<FirstPaint>(window, shot);
    else if (ok && quitAfterMs > 0)
        QTimer::singleShot(quitAfterMs, &app, [&window, shot] { leave(window, shot); });
    window.show();
    return app.exec();
}
