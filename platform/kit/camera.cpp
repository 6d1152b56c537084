#include "platform/kit/camera.h"

#include "platform/kit/future_watch.h"
#include "platform/kit/media_module.h"

#include <QPromise>

namespace vorlo::platform {

namespace {

// Builds a future that has already failed, so a caller waiting on it gets the CameraError at once
// instead of hanging. The module's own error text is read at each call.
template <class T>
QFuture<T> unavailable()
{
    QPromise<T> p;
    p.start();
    p.setException(std::make_exception_ptr(CameraError("no camera: " + mediaModuleError().toStdString())));
    p.finish();
    return p.future();
}

// Stands for a camera when the media module cannot be loaded: it never opens.
class UnavailableController : public CameraController {
public:
    UnavailableController(CameraDescription description, CameraSettings settings)
        : description_(std::move(description)), settings_(settings)
    {}
    const CameraDescription &description() const override { return description_; }
    const CameraSettings &settings() const override { return settings_; }
    QFuture<void> initialize() override { return unavailable<void>(); }
    // Stays false because initialize() can only fail here.
    bool isInitialized() const override { return false; }
    QFuture<void> prepareForVideoRecording() override { return unavailable<void>(); }
    void dispose() override {}
    void setPreviewFrames(std::function<void(const QImage &)>) override {}
    // Both zoom limits are 1.0, which leaves a valid range of a single value.
    double minZoomLevel() const override { return 1.0; }
    double maxZoomLevel() const override { return 1.0; }
    QFuture<void> setZoomLevel(double) override { return unavailable<void>(); }
    QFuture<void> setFocusPoint(QPointF) override { return unavailable<void>(); }
    QFuture<void> setExposurePoint(QPointF) override { return unavailable<void>(); }
    QFuture<void> setFlashMode(FlashMode) override { return unavailable<void>(); }
    QFuture<QString> takePicture() override { return unavailable<QString>(); }
    QFuture<void> startVideoRecording() override { return unavailable<void>(); }
    QFuture<QString> stopVideoRecording() override { return unavailable<QString>(); }
    bool isRecordingVideo() const override { return false; }

private:
    // Held by value, so the references handed out stay valid for the controller's lifetime.
    CameraDescription description_;
    CameraSettings settings_;
};

} // namespace

QFuture<QList<CameraDescription>> QtCameraBackend::availableCameras()
{
    if (MediaModule *media = mediaModule())
        return media->cameras().availableCameras();
    QPromise<QList<CameraDescription>> p;
    p.start();
    // The empty list is added as a result, so reading the future's result yields a list even
    // though no camera exists.
    p.addResult(QList<CameraDescription>());
    p.finish();
    return p.future();
}

std::unique_ptr<CameraController> QtCameraBackend::createController(const CameraDescription &camera,
                                                                    const CameraSettings &settings)
{
    if (MediaModule *media = mediaModule())
        return media->cameras().createController(camera, settings);
    return std::make_unique<UnavailableController>(camera, settings);
}

} // namespace vorlo::platform
