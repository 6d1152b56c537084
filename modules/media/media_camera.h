#pragma once
// The cameras of QtMultimedia (QMediaDevices, QCamera, QMediaCaptureSession, QImageCapture,
// QMediaRecorder) as the app's CameraBackend.

#include "platform/kit/camera.h"

namespace vorlo::media {

class QtCameras final : public platform::CameraBackend {
public:
    // A camera that reports no side counts as back-facing unless its name says it is the
    // front one; a desktop's only camera is then the "back" camera the app opens first.
    QFuture<QList<platform::CameraDescription>> availableCameras() override;
    std::unique_ptr<platform::CameraController> createController(const platform::CameraDescription &camera,
                                                                 const platform::CameraSettings &settings) override;
};

} // namespace vorlo::media
