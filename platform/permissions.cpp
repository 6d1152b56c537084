/*
 * Answers microphone and camera permission queries by whether Qt lists a matching input device,
 * unless an installed override answers instead. status() and request() share that lookup and
 * differ in the asking flag the override receives.
 */
#include "platform/permissions.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QPromise>

namespace vorlo::platform {

namespace {
// A function-local static is built at first use, so it is ready even for callers running during
// static initialization.
Permissions::Answer &override_()
{
    static Permissions::Answer answer;
    return answer;
}
int g_requests = 0;
Permissions::RequestHandler &handler_()
{
    static Permissions::RequestHandler h;
    return h;
}

PermissionStatus answer(Permission p, bool asking)
{
    if (override_())
        return override_()(p, asking);
    const bool present = p == Permission::Microphone ? !QMediaDevices::audioInputs().isEmpty()
                                                     : !QMediaDevices::videoInputs().isEmpty();
    return present ? PermissionStatus::Granted : PermissionStatus::Denied;
}
} // namespace

PermissionStatus Permissions::status(Permission p) { return answer(p, false); }

QFuture<PermissionStatus> Permissions::request(Permission p)
{
    // Counted before the handler check, so handled requests count too.
    ++g_requests;
    if (handler_())
        return handler_()(p);
    // The returned future is already finished; an exception from the override travels inside it
    // instead of leaving request().
    QPromise<PermissionStatus> promise;
    promise.start();
    try {
        promise.addResult(answer(p, true));
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
    return promise.future();
}

void Permissions::setOverride(Answer a) { override_() = std::move(a); }
void Permissions::setRequestHandler(RequestHandler h) { handler_() = std::move(h); }
int Permissions::requestCount() { return g_requests; }
void Permissions::resetRequestCount() { g_requests = 0; }

} // namespace vorlo::platform
