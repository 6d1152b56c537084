#pragma once
// Permissions: the desktop has no permission dialogs, so a permission counts as granted when a
// device that needs it exists (a microphone: an audio input, or the file that stands in for one;
// a camera: a video input) and as denied otherwise. Tests script every answer with setOverride.

#include <QFuture>
#include <QString>

#include <functional>

namespace vorlo::platform {

enum class Permission { Microphone, Camera };
enum class PermissionStatus { Granted, Denied };

class Permissions {
public:
    // The standing answer; asks nobody.
    static PermissionStatus status(Permission p);
    // "Asks the user": on the desktop the same answer as status, delivered as a future.
    static QFuture<PermissionStatus> request(Permission p);

    // The WAV file that stands in for the microphone (VORLO_MICROPHONE_FILE); empty: none.
    static QString microphoneStandIn();

    // Test control: answers every status and request (an empty function restores the devices'
    // answer). A throwing override stands for a failing permission service.
    using Answer = std::function<PermissionStatus(Permission, bool asking)>;
    static void setOverride(Answer answer);
    // Test control: requests are answered by this future instead (a dialog still open until the
    // test completes it); an empty function restores the immediate answer.
    using RequestHandler = std::function<QFuture<PermissionStatus>(Permission)>;
    static void setRequestHandler(RequestHandler handler);
    // How many requests were made since the last reset (tests check that one dialog was shown).
    static int requestCount();
    static void resetRequestCount();
};

} // namespace vorlo::platform
