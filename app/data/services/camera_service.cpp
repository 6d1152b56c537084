/*
 * Opens a camera as a chain of asynchronous steps: list the devices, pick one, initialize its
 * controller, prepare it for video. One promise travels through the steps with the generation
 * number that was current when prewarm started, and finishOpening finishes it on success, failure
 * or release alike. The steps compare their number with generation_ before they touch the
 * controller or the flags, because release may have run in between, perhaps followed by a new
 * prewarm. The controller belongs to this object until takeController hands it on or release, fail
 * or the destructor disposes it.
 */
#include "app/data/services/camera_service.h"

#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"

#include <QPromise>

namespace vorlo {

using platform::CameraController;
using platform::CameraDescription;
using platform::CameraLensDirection;
using platform::debugLog;

namespace {

using platform::failureOf;

// The static lives inside the function, so it is built at the first call and does not depend on
// the order in which other statics start.
std::unique_ptr<CameraService> &slot()
{
    static std::unique_ptr<CameraService> service;
    return service;
}

} // namespace

CameraService &CameraService::instance()
{
    if (!slot())
        slot() = std::make_unique<CameraService>(std::make_shared<platform::QtCameraBackend>());
    return *slot();
}

void CameraService::setInstance(std::unique_ptr<CameraService> service) { slot() = std::move(service); }

CameraService::CameraService(std::shared_ptr<platform::CameraBackend> backend) : backend_(std::move(backend)) {}

CameraService::~CameraService()
{
    if (prewarmedController_)
        prewarmedController_->dispose();
}

bool CameraService::isPrewarmed() const
{
    return isPrewarmed_ && prewarmedController_ && prewarmedController_->isInitialized();
}

QFuture<void> CameraService::prewarm()
{
    if (isPrewarmed_ && prewarmedController_)
        return platform::readyVoid();
    if (initFuture_)
        return *initFuture_;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> future = done->future();
    // Stored before open runs: open can fail on the spot, and finishOpening then clears
    // initFuture_ again. The local copy is what this caller still gets.
    initFuture_ = future;
    open(done, generation_);
    return future;
}

void CameraService::open(const std::shared_ptr<QPromise<void>> &done, int generation)
{
    isInitializing_ = true;
    if (cameras_)
        return openCamera(*cameras_, done, generation);
    QFuture<QList<CameraDescription>> listed;
    try {
        listed = backend_->availableCameras();
    } catch (const std::exception &e) {
        return fail(platform::errorText(e), done, generation);
    }
    platform::whenFinished(listed, context_.get(),
                           [this, done, generation](const QFuture<QList<CameraDescription>> &f) {
                               // A listing that failed or was cancelled has no result to read.
                               if (f.resultCount() == 0)
                                   return fail(failureOf(f), done, generation);
                               cameras_ = f.result(); // worth keeping even when the opening was released meanwhile
                               openCamera(*cameras_, done, generation);
                           });
}

void CameraService::openCamera(const QList<CameraDescription> &list, const std::shared_ptr<QPromise<void>> &done,
                               int generation)
{
    if (generation != generation_)
        return finishOpening(done, generation); // released: open nothing
    // A device without cameras is no error: the promise finishes normally with nothing pre-warmed.
    if (list.isEmpty()) {
        isInitializing_ = false;
        return finishOpening(done, generation);
    }
    // The first camera stands unless a back one is found: front, back, back gives the second
    // entry.
    CameraDescription chosen = list.first();
    for (const CameraDescription &c : list) {
        if (c.lensDirection == CameraLensDirection::Back) {
            chosen = c;
            break;
        }
    }
    QFuture<void> initialized;
    try {
        prewarmedController_ = backend_->createController(chosen, cameraSettings());
        initialized = prewarmedController_->initialize();
    } catch (const std::exception &e) {
        // If initialize was what threw, the controller exists already, and fail disposes it.
        return fail(platform::errorText(e), done, generation);
    }
    platform::whenFinished(initialized, context_.get(), [this, done, generation](const QFuture<void> &f) {
        // A release meanwhile has disposed the controller already.
        if (generation != generation_)
            return finishOpening(done, generation);
        if (f.isCanceled() || !prewarmedController_ || !prewarmedController_->isInitialized())
            return fail(failureOf(f), done, generation);
        QFuture<void> prepared;
        try {
            prepared = prewarmedController_->prepareForVideoRecording();
        } catch (...) {
            prepared = platform::readyVoid(); // not needed to take pictures
        }
        platform::whenFinished(prepared, context_.get(), [this, done, generation](const QFuture<void> &) {
            // Checked again, as a release can also fall between initializing and preparing.
            // isPrewarmed_ becomes true only here, so takeController gives nothing before this
            // step is over.
            if (generation == generation_ && prewarmedController_) {
                isPrewarmed_ = true;
                debugLog(QStringLiteral("Camera pre-warmed successfully"));
                isInitializing_ = false;
            }
            finishOpening(done, generation);
        });
    });
}

void CameraService::fail(const QString &error, const std::shared_ptr<QPromise<void>> &done, int generation)
{
    debugLog(QStringLiteral("Camera prewarm error: ") + error);
    // A stale opening must leave these members alone, since they may already belong to a newer
    // one.
    if (generation == generation_) {
        // Moved out first, so the member is empty even when dispose throws.
        if (auto controller = std::move(prewarmedController_)) {
            try {
                controller->dispose();
            } catch (...) {
                // already failed; nothing more to report
            }
        }
        isPrewarmed_ = false;
        isInitializing_ = false;
    }
    finishOpening(done, generation);
}

void CameraService::finishOpening(const std::shared_ptr<QPromise<void>> &done, int generation)
{
    // If opening 0 was released and opening 1 started, 0 ends with 0 != 1 and keeps the future
    // that callers of opening 1 join. Its own waiters are still let go by the finish below.
    if (generation == generation_)
        initFuture_.reset();
    done->finish();
}

std::unique_ptr<CameraController> CameraService::takeController()
{
    if (!isPrewarmed_)
        return nullptr;
    isPrewarmed_ = false;
    return std::move(prewarmedController_);
}

void CameraService::release()
{
    // The flags, the future and the generation change before dispose is called, so whatever
    // dispose sets off already finds the service idle.
    isPrewarmed_ = false;
    isInitializing_ = false;
    initFuture_.reset();
    ++generation_; // an opening under way sees this and disposes what it creates
    if (auto controller = std::move(prewarmedController_)) {
        try {
            controller->dispose();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Error disposing prewarmed camera: ") + platform::errorText(e));
        }
    }
    debugLog(QStringLiteral("Camera service released"));
}

} // namespace vorlo
