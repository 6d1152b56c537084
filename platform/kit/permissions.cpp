/*
 * Decides microphone and camera access from test hooks, an environment variable and the devices
 * present. status() and request() share answer(), while a request handler bypasses it for
 * request() alone. The hooks and the request count are process-wide and stay set until changed.
 */
#include "platform/kit/permissions.h"

#include "platform/kit/media_module.h"

#include <QPromise>

namespace vorlo::platform {

namespace {
Permissions::Answer &overrideAnswer()
{
    static Permissions::Answer answer;
    return answer;
}
int g_requests = 0;
Permissions::RequestHandler &requestHandler()
{
    static Permissions::RequestHandler h;
    return h;
}

PermissionStatus answer(Permission p, bool asking)
{
    if (overrideAnswer())
        return overrideAnswer()(p, asking);
    if (p == Permission::Microphone && !Permissions::microphoneStandIn().isEmpty())
        return PermissionStatus::Granted;
    // Without the media module there is no device to grant.
    MediaModule *media = mediaModule();
    const bool present = media && (p == Permission::Microphone ? media->hasAudioInput() : media->hasVideoInput());
    return present ? PermissionStatus::Granted : PermissionStatus::Denied;
}
} // namespace

PermissionStatus Permissions::status(Permission p) { return answer(p, false); }

QString Permissions::microphoneStandIn() { return qEnvironmentVariable("VORLO_MICROPHONE_FILE"); }

QFuture<PermissionStatus> Permissions::request(Permission p)
{
    // Counted before the handler is asked, so requests it answers count too.
    ++g_requests;
    if (requestHandler())
        return requestHandler()(p);
    QPromise<PermissionStatus> promise;
    promise.start();
    // A throw from the override ends up in the future, whereas status() lets it reach its caller.
    try {
        promise.addResult(answer(p, true));
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
    return promise.future();
}

void Permissions::setOverride(Answer a) { overrideAnswer() = std::move(a); }
void Permissions::setRequestHandler(RequestHandler h) { requestHandler() = std::move(h); }
int Permissions::requestCount() { return g_requests; }
void Permissions::resetRequestCount() { g_requests = 0; }

} // namespace vorlo::platform
