/*
 * Sends a log line to the installed sink, or to stderr when there is none, unless logging is off.
 * One recursive mutex covers both the sink and the call into it, and DebugLogCapture chains itself
 * in front of the sink it found.
 */
#include "platform/base/debug_log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace vorlo::platform {

namespace {
std::atomic<bool> &enabledFlag()
{
    // Read from the environment at first use: only the value 0 starts with logging off, and an
    // unset variable counts as 1.
    static std::atomic<bool> enabled = qEnvironmentVariable("VORLO_DEBUG_LOG", "1") != QLatin1String("0");
    return enabled;
}
std::function<void(const QString &)> &sinkRef()
{
    static std::function<void(const QString &)> sink;
    return sink;
}
// Lines also come from worker threads (the preferences store's writer); a sink may log again.
std::recursive_mutex &sinkMutex()
{
    static std::recursive_mutex m;
    return m;
}
void writeToStderr(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}
} // namespace

void DebugLog::write(const QString &line)
{
    if (!enabledFlag())
        return;
    std::lock_guard lock(sinkMutex());
    if (auto &sink = sinkRef())
        sink(line);
    else
        writeToStderr(line);
}

void DebugLog::setEnabled(bool enabled) { enabledFlag() = enabled; }
bool DebugLog::isEnabled() { return enabledFlag(); }
void DebugLog::setSink(std::function<void(const QString &)> sink)
{
    std::lock_guard lock(sinkMutex());
    sinkRef() = std::move(sink);
}

DebugLogCapture::DebugLogCapture()
{
    std::lock_guard lock(sinkMutex());
    previous_ = sinkRef();
    sinkRef() = [this](const QString &line) {
        // write() holds the mutex while this runs, which guards lines_ against the loop in
        // contains().
        lines_.append(line);
        if (previous_)
            previous_(line);
        else
            writeToStderr(line);
    };
}

DebugLogCapture::~DebugLogCapture()
{
    std::lock_guard lock(sinkMutex());
    // Puts back the sink found at construction, so nested captures must end in reverse order.
    sinkRef() = previous_;
}

bool DebugLogCapture::contains(const QString &fragment) const
{
    std::lock_guard lock(sinkMutex());
    for (const auto &l : lines_)
        if (l.contains(fragment))
            return true;
    return false;
}

} // namespace vorlo::platform
