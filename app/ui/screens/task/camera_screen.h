#pragma once
// CameraScreen: the full-screen camera of the completion sheet. A click on the shutter takes
// a photo, holding it (500 ms, the desktop's long press) records a video that stops by itself
// at 15 s; Ctrl + wheel zooms within the camera's range, a click on the picture focuses
// there, the torch and the camera switch sit in the corners. After a capture the result is
// reviewed: retake, or confirm, which closes the page with a CameraResult (the route's
// result); closing any other way gives no result.
//
// It takes over the camera that CameraService warmed up (waiting for a warm-up under way);
// only without one does it open a camera itself (the first back-facing one). Front-camera
// photos are flipped on a worker and marked unmirrored; when the flip fails they stay as
// taken, marked mirrored. Front-camera videos are kept as recorded and marked mirrored.
// The camera is closed after a capture, while the app is inactive or paused, and when the
// page closes. With no camera the page closes at once; a camera that fails to open shows the
// error view (its texts are Chinese in both languages).

#include "platform/kit/camera.h"
#include "platform/kit/navigator.h"
#include "platform/kit/screen.h"

#include <QAbstractAnimation>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace vorlo {

namespace detail {
class CameraPreview;
class CameraShutter;
class CameraReview;
class CameraVeil;
} // namespace detail

// A confirmed capture, handed to the completion sheet.
struct CameraResult {
    QString path; // where the camera wrote it; a front-camera photo rewritten there as JPEG
    bool isVideo = false;
    bool mirrored = false;            // drawn flipped left to right when shown
    std::optional<QString> thumbnail; // a video's JPEG thumbnail (none when it failed)
    QString type() const { return isVideo ? QStringLiteral("video") : QStringLiteral("photo"); }
};

class CameraScreen : public platform::Screen {
    Q_OBJECT
public:
    static constexpr int kMaxRecordingSeconds = 15;
    static constexpr int kFocusBoxMs = 2000;

    explicit CameraScreen(platform::ProviderContainer &container, QWidget *parent = nullptr);
    ~CameraScreen() override;

    // Decodes (any format), bakes the orientation, flips left to right and encodes JPEG at
    // quality 100; none when the bytes are no image. Runs on a worker.
    static std::optional<QByteArray> processFrontCameraImage(const QByteArray &bytes);

    // The actions behind the controls (public for the desktop's input and the tests).
    void takePicture();
    void startRecording();
    void stopRecording();
    void switchCamera();
    void toggleFlash();
    // pos in page coordinates; the page size is the area.
    void onTapToFocus(QPointF pos);
    void onScaleStart();
    void onScaleUpdate(double scale);
    void retake();
    void confirm();

    // State, for tests and the gallery.
    bool isInitialized() const { return isInitialized_; }
    bool isFrontCamera() const { return isFrontCamera_; }
    int cameraIndex() const { return cameraIndex_; }
    const QList<platform::CameraDescription> &cameras() const { return cameras_; }
    const std::optional<QString> &errorMessage() const { return errorMessage_; }
    platform::FlashMode flashMode() const { return flashMode_; }
    double minZoom() const { return minZoom_; }
    double maxZoom() const { return maxZoom_; }
    double currentZoom() const { return currentZoom_; }
    const std::optional<QPointF> &focusPoint() const { return focusPoint_; }
    bool showFocusBox() const { return showFocusBox_; }
    bool isRecording() const { return isRecording_; }
    int recordingSeconds() const { return recordingSeconds_; }
    bool isSavingVideo() const { return isSavingVideo_; }
    const std::optional<QString> &capturedPath() const { return capturedPath_; }
    bool isVideo() const { return isVideo_; }
    const std::optional<QString> &thumbnailPath() const { return thumbnailPath_; }
    bool captureMirrored() const { return captureMirrored_; }
    platform::CameraController *controller() const { return controller_.get(); }
    QTimer *recordingTimer() const { return recordingTimer_; }
    QTimer *focusTimer() const { return focusTimer_; }

protected:
    void refresh() override;
    void routeClosed() override { onClosed(); }
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void initCamera();
    void initAfterWarmUp();
    void startCamera(const platform::CameraDescription &camera);
    void disposeController();
    // Where the controller hands the pictures of the live view.
    std::function<void(const QImage &)> previewFrames();
    void onRecordingTick();
    void runShutterAnimation(QAbstractAnimation::Direction direction);
    void finishVideo(const QString &path, bool mirrored);
    void onClosed();
    void close();
    void openVideo();
    void layoutChildren();
    bool debugToasts();

    QString language_;
    std::unique_ptr<platform::CameraController> controller_;
    QList<platform::CameraDescription> cameras_;
    int cameraIndex_ = 0;
    bool isInitialized_ = false;
    bool isFrontCamera_ = false;
    std::optional<QString> errorMessage_;
    platform::FlashMode flashMode_ = platform::FlashMode::Off;
    double minZoom_ = 1.0, maxZoom_ = 1.0;
    double currentZoom_ = 1.0, baseZoom_ = 1.0;
    std::optional<QPointF> focusPoint_;
    bool showFocusBox_ = false;
    QTimer *focusTimer_;
    bool isRecording_ = false;
    bool startingRecording_ = false;
    bool stoppingRecording_ = false;
    bool takingPicture_ = false;
    int recordingSeconds_ = 0;
    QTimer *recordingTimer_;
    bool isSavingVideo_ = false;
    std::optional<QString> capturedPath_;
    bool isVideo_ = false;
    std::optional<QString> thumbnailPath_;
    bool captureMirrored_ = false;
    QVariantAnimation *recordBtnController_;
    bool closed_ = false;
    bool initializing_ = false;

    detail::CameraPreview *preview_;
    QWidget *spinner_;
    QWidget *errorView_;
    QLabel *errorText_;
    QWidget *captureLayer_;
    QToolButton *closeButton_;
    QToolButton *flashButton_;
    detail::CameraShutter *shutter_;
    QToolButton *switchButton_;
    QLabel *hint_;
    detail::CameraVeil *veil_;
    detail::CameraReview *review_;
};

} // namespace vorlo
