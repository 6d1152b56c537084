#pragma once
// The host's command line. It is read before QApplication exists: Qt's own argument scan
// would take "--platform ios" for its platform-plugin option, so the host hands Qt none of
// its arguments.

#include "platform/base/host_context.h"
#include "platform/base/method_channel.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlo::host {

// What one start of the program asks for; a second start forwards it to the running one.
struct LaunchRequest {
    QString quickAction; // empty: none
    QString url;         // empty: none

    bool isEmpty() const { return quickAction.isEmpty() && url.isEmpty(); }
    platform::Json toJson() const;
    // Nothing when the value is not a launch request (bad input from the local socket).
    static std::optional<LaunchRequest> fromJson(const platform::Json &json);
    bool operator==(const LaunchRequest &) const = default;
};

struct HostOptions {
    platform::HostPlatform platform = platform::HostPlatform::Linux;
    QString quickAction;
    QString url;
    bool landscape = false;
    bool help = false;
    QString error; // non-empty: the command line was not understood

    bool ok() const { return error.isEmpty(); }
    LaunchRequest launchRequest() const { return {quickAction, url}; }

    // args[0] is the program name.
    static HostOptions parse(const QStringList &args);
    static QString usage();
};

} // namespace vorlo::host

Q_DECLARE_METATYPE(vorlo::host::LaunchRequest)
