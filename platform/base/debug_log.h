#pragma once
// The debug log: one line per call. It can be switched off at run time and its lines can be
// captured by tests. Nothing secret is ever passed here (callers' duty; see the house rules).

#include "platform/base/platform_export.h"
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

namespace vorlo::platform {

class VORLO_PLATFORM_EXPORT DebugLog {
public:
    static void write(const QString &line);
    static void setEnabled(bool enabled);
    static bool isEnabled();
    // Replaces where lines go (stderr by default); an empty sink restores the default.
    static void setSink(std::function<void(const QString &)> sink);
};

// Collects every line written while it lives (and still passes them on to the previous sink).
class VORLO_PLATFORM_EXPORT DebugLogCapture {
public:
    DebugLogCapture();
    ~DebugLogCapture();
    DebugLogCapture(const DebugLogCapture &) = delete;
    DebugLogCapture &operator=(const DebugLogCapture &) = delete;
    const QStringList &lines() const { return lines_; }
    bool contains(const QString &fragment) const;
    void clear() { lines_.clear(); }

private:
    QStringList lines_;
    std::function<void(const QString &)> previous_;
};

inline void debugLog(const QString &line) { DebugLog::write(line); }

// An exception's text for a diagnostic line.
inline QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace vorlo::platform
