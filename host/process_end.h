#pragma once
// How the host ends: a signal that asks a program to stop (SIGTERM, what a system sends an app
// it kills; SIGINT) closes the window as its Quit item does; and once main has closed
// everything of ours, the process ends with the exit code, after every open store has written
// what it holds, without the libraries' exit handlers.

#include <QObject>

class QSocketNotifier;

namespace vorlo::host {

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Catches SIGTERM and SIGINT from now on (one instance, made after the application object).
    // A second signal of either ends the process at once, as without this.
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // Whether one has come, handled or not yet (before the event loop runs).
    bool received() const;

signals:
    void stopRequested();

private:
    void take();
    QSocketNotifier *notifier_ = nullptr;
    bool handled_ = false;
};

// Ends the process with rc once every store open has written what it holds; never returns.
[[noreturn]] void endProcess(int rc);

} // namespace vorlo::host
