/*
 * Debug lines go to a replaceable sink, or to stderr when none is set, and DebugLogCapture borrows
 * that sink for its lifetime.
 */
#include "platform/debug_log.h"

#include <cstdio>

namespace vorlo::platform {

namespace {
bool &enabledFlag()
{
    // Read once, on first use; only the exact value 0 disables, so "off" leaves logging on.
    static bool enabled = qEnvironmentVariable("VORLO_DEBUG_LOG", "1") != QLatin1String("0");
    return enabled;
}
std::function<void(const QString &)> &sinkRef()
{
    static std::function<void(const QString &)> sink;
    return sink;
}
} // namespace

void DebugLog::write(const QString &line)
{
    // Checked before the sink, so a capture records nothing while logging is disabled.
    if (!enabledFlag())
        return;
    if (auto &sink = sinkRef()) {
        sink(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

void DebugLog::setEnabled(bool enabled) { enabledFlag() = enabled; }
bool DebugLog::isEnabled() { return enabledFlag(); }
void DebugLog::setSink(std::function<void(const QString &)> sink) { sinkRef() = std::move(sink); }

// Nested captures must end in reverse order, since each restores the sink it found.
DebugLogCapture::DebugLogCapture() : previous_(sinkRef())
{
    sinkRef() = [this](const QString &line) { lines_.append(line); };
}

DebugLogCapture::~DebugLogCapture() { sinkRef() = previous_; }

bool DebugLogCapture::contains(const QString &fragment) const
{
    for (const auto &l : lines_)
        if (l.contains(fragment))
            return true;
    return false;
}

} // namespace vorlo::platform
