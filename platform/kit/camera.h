#pragma once
// Cameras: the list of the device's cameras and a controller that opens one. QtCameraBackend
// serves them through the media module (platform/kit/media_module.h); tests use a fake backend, as
// there is no camera on a build machine.

#include <QFuture>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace vorlo::platform {

enum class CameraLensDirection { Front, Back, External };

struct CameraDescription {
    QString id; // the system's device id
    QString name;
    CameraLensDirection lensDirection = CameraLensDirection::Back;

    bool operator==(const CameraDescription &) const = default;
};

enum class ResolutionPreset { Low, Medium, High };
enum class ImageFormatGroup { Bgra8888, Jpeg };

struct CameraSettings {
    ResolutionPreset resolution = ResolutionPreset::High;
    bool enableAudio = true;
    ImageFormatGroup imageFormat = ImageFormatGroup::Bgra8888;
};

enum class FlashMode { Off, Torch };

class CameraError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One opened (or opening) camera. Disposing releases the device; a controller is disposed at
// most once and cannot be opened again afterwards.
class CameraController {
public:
    virtual ~CameraController() = default;
    virtual const CameraDescription &description() const = 0;
    virtual const CameraSettings &settings() const = 0;
    // Opens the camera; fails with CameraError (also when disposed before it is open).
    virtual QFuture<void> initialize() = 0;
    virtual bool isInitialized() const = 0;
    virtual QFuture<void> prepareForVideoRecording() = 0;
    virtual void dispose() = 0;

    // Capture (all on an open camera; otherwise they fail with CameraError).
    // Each picture of the live view goes to frames (empty: nowhere).
    virtual void setPreviewFrames(std::function<void(const QImage &)> frames) = 0;
    virtual double minZoomLevel() const = 0;
    virtual double maxZoomLevel() const = 0;
    virtual QFuture<void> setZoomLevel(double zoom) = 0;
    // Normalised 0..1 coordinates of the picture.
    virtual QFuture<void> setFocusPoint(QPointF point) = 0;
    virtual QFuture<void> setExposurePoint(QPointF point) = 0;
    virtual QFuture<void> setFlashMode(FlashMode mode) = 0;
    // The file the photo was written to (a temporary location).
    virtual QFuture<QString> takePicture() = 0;
    virtual QFuture<void> startVideoRecording() = 0;
    // The file the video was written to.
    virtual QFuture<QString> stopVideoRecording() = 0;
    virtual bool isRecordingVideo() const = 0;
};

class CameraBackend {
public:
    virtual ~CameraBackend() = default;
    virtual QFuture<QList<CameraDescription>> availableCameras() = 0;
    virtual std::unique_ptr<CameraController> createController(const CameraDescription &camera,
                                                               const CameraSettings &settings) = 0;
};

// The media module's cameras; without the module there is none, and a controller fails to open
// with the module's error.
class QtCameraBackend : public CameraBackend {
public:
    QFuture<QList<CameraDescription>> availableCameras() override;
    std::unique_ptr<CameraController> createController(const CameraDescription &camera,
                                                       const CameraSettings &settings) override;
};

} // namespace vorlo::platform
