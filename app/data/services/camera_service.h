#pragma once
// CameraService: opens the back camera (else the first one) in the background while the
// completion sheet shows, so that the camera screen can take over an open camera instead of
// waiting for one. One instance per process (instance()); tests put in their own with a fake
// backend.
//
// Idle -> opening (prewarm) -> pre-warmed; takeController or release returns it to idle.
// Concurrent prewarm calls share one opening. A release while the camera is still opening
// wins: the opening notices it and disposes whatever it created, so no camera stays open.
// Nothing here throws to the caller; failures end idle, with a debug line.

#include "platform/kit/camera.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>

#include <memory>
#include <optional>

namespace vorlo {

class CameraService {
public:
    static CameraService &instance();
    // Replaces the process's instance (tests); none restores the default at the next use.
    static void setInstance(std::unique_ptr<CameraService> service);

    explicit CameraService(std::shared_ptr<platform::CameraBackend> backend);
    ~CameraService();
    CameraService(const CameraService &) = delete;
    CameraService &operator=(const CameraService &) = delete;

    // The same settings as the camera screen's own.
    static platform::CameraSettings cameraSettings() { return {}; }

    // Ends when the camera is open or the opening failed; at once when one is pre-warmed; a
    // call during an opening joins it.
    QFuture<void> prewarm();
    // A pre-warmed controller waits and is open.
    bool isPrewarmed() const;
    // The pre-warmed controller, which the caller then owns and disposes; none when none waits.
    std::unique_ptr<platform::CameraController> takeController();
    // Forgets the pre-warm state and disposes a controller nobody took.
    void release();

    // The device's cameras, fetched by the first opening; none before.
    const std::optional<QList<platform::CameraDescription>> &cameras() const { return cameras_; }
    bool isInitializing() const { return isInitializing_; }
    // The camera facility itself, for the camera screen's own openings.
    const std::shared_ptr<platform::CameraBackend> &backend() const { return backend_; }

private:
    void open(const std::shared_ptr<QPromise<void>> &done, int generation);
    void openCamera(const QList<platform::CameraDescription> &list, const std::shared_ptr<QPromise<void>> &done,
                    int generation);
    void fail(const QString &error, const std::shared_ptr<QPromise<void>> &done, int generation);
    void finishOpening(const std::shared_ptr<QPromise<void>> &done, int generation);

    std::shared_ptr<platform::CameraBackend> backend_;
    std::optional<QList<platform::CameraDescription>> cameras_;
    std::unique_ptr<platform::CameraController> prewarmedController_;
    bool isInitializing_ = false;
    bool isPrewarmed_ = false;
    std::optional<QFuture<void>> initFuture_;
    // Raised by release: an opening of an older generation was released and only cleans up.
    int generation_ = 0;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

} // namespace vorlo
