#include "host/process_end.h"

#include "platform/base/preferences_store.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlo::host {

namespace {

std::atomic<int> gWriteEnd{-1};
std::atomic<bool> gReceived{false};

void onStopSignal(int signal)
{
    gReceived = true;
    const int fd = gWriteEnd.load();
    const auto byte = char(signal);
    if (fd >= 0)
        (void)!::write(fd, &byte, 1);
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    gWriteEnd = fds[1];
    notifier_ = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::take);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The first one asks; a second one finds the default again and ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

StopSignals::~StopSignals()
{
    if (!notifier_)
        return;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::close(gWriteEnd.exchange(-1));
    ::close(int(notifier_->socket()));
}

bool StopSignals::received() const { return gReceived; }

void StopSignals::take()
{
    char bytes[16];
    while (::read(int(notifier_->socket()), bytes, sizeof bytes) > 0) {}
    if (handled_)
        return;
    handled_ = true;
    emit stopRequested();
}

void endProcess(int rc)
{
    // The libraries' exit handlers are skipped on purpose: Qt Multimedia's frees its sound
    // server connection while its own loop thread still runs, and the sound library then aborts
    // the process at random (about one quit in a thousand, with a sound server running). No
    // teardown order of ours avoids it: a program whose one sink went long before the exit
    // aborts the same way. What ours hold is closed by now; stores still open (the widget's
    // shared ones live to the exit) write what they hold first.
    platform::PreferencesStore::waitForWritesOfAll();
    std::fflush(nullptr);
    std::_Exit(rc);
}

} // namespace vorlo::host
