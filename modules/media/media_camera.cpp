/*
 * Lists the video inputs and runs one camera per controller: opening, preview, zoom, focus, torch,
 * photos and video. A controller builds its Qt objects in initialize() and counts as open once the
 * camera reports that it is active; until then the operations that need the camera return failed
 * futures. Results arrive through Qt signals, which finish a promise whose future the caller
 * already holds. Opening goes through one shared promise that settle() ends, while each photo or
 * recording request has a promise of its own. dispose() is final: it fails a pending opening and
 * tears everything down.
 */
#include "media_camera.h"

#include "platform/kit/future_watch.h"

#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QDir>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QPromise>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstdlib>

namespace vorlo::media {

using namespace platform;

namespace {

QFuture<void> failed(const std::string &message) { return failedVoid(std::make_exception_ptr(CameraError(message))); }

QFuture<void> done() { return readyVoid(); }

// Gives back a future that has already failed. The promise is local, but its shared state lives on
// in the future, so the error is still there when the caller looks.
template <class T>
QFuture<T> failedWith(const QString &message)
{
    QPromise<T> p;
    p.start();
    p.setException(std::make_exception_ptr(CameraError(message.toStdString())));
    p.finish();
    return p.future();
}

// Builds a path in the temp directory from the clock in milliseconds: "photo_" and ".jpg" at
// 1700000000000 give photo_1700000000000.jpg.
QString captureName(const char *prefix, const char *suffix)
{
    return QDir::tempPath() + QLatin1Char('/') + QLatin1String(prefix)
        + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1String(suffix);
}

QSize targetSize(ResolutionPreset preset)
{
    switch (preset) {
    case ResolutionPreset::Low:
        return {352, 288};
    case ResolutionPreset::Medium:
        return {640, 480};
    case ResolutionPreset::High:
        break;
    }
    return {1280, 720};
}

// The format nearest the preset's size; among equals the asked pixel format wins.
QCameraFormat chooseFormat(const QCameraDevice &device, const CameraSettings &settings)
{
    const QSize want = targetSize(settings.resolution);
    const auto wantedPixels = QVideoFrameFormat::Format_BGRA8888;
    QCameraFormat best;
    // Minus one means that no format has been looked at yet, since real scores are never negative.
    // With no formats at all the result is a null QCameraFormat, and initialize() then keeps the
    // camera's own choice.
    qint64 bestScore = -1;
    for (const QCameraFormat &f : device.videoFormats()) {
        const QSize s = f.resolution();
        // The score is the difference in pixel count, doubled to leave the lowest bit free for the
        // pixel format. Wanting 640x480 in BGRA, an exact BGRA match scores 0, another format of
        // that size 1, and 800x600 in BGRA 2 * 172800 = 345600. So the pixel format breaks ties
        // but never outweighs size. The products are taken in 64 bits.
        qint64 score = std::llabs(qint64(s.width()) * s.height() - qint64(want.width()) * want.height()) * 2;
        if (!(settings.imageFormat == ImageFormatGroup::Bgra8888 && f.pixelFormat() == wantedPixels))
            score += 1;
        // The strict comparison keeps the first of several equal formats, in the order the device
        // lists them.
        if (bestScore < 0 || score < bestScore) {
            best = f;
            bestScore = score;
        }
    }
    return best;
}

class QtCameraController : public CameraController {
public:
    QtCameraController(CameraDescription description, CameraSettings settings)
        : description_(std::move(description)), settings_(settings)
    {
        // Connected once for the life of the controller; whether frames arrive depends on the
        // session having this sink. The conversion to QImage is costly, so it is skipped when
        // nobody listens.
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame &frame) {
            if (!frames_ || !frame.isValid())
                return;
            const QImage image = frame.toImage();
            if (!image.isNull())
                frames_(image);
        });
    }
    ~QtCameraController() override { dispose(); }

    const CameraDescription &description() const override { return description_; }
    const CameraSettings &settings() const override { return settings_; }
    bool isInitialized() const override { return initialized_; }

    // Callers that arrive while the camera is opening share the pending future, and an open camera
    // answers at once. A failed opening leaves neither state set, so a later call builds the
    // objects anew.
    QFuture<void> initialize() override
    {
        if (disposed_)
            return failed("camera controller was disposed");
        if (initialized_)
            return done();
        if (opening_)
            return opening_->future();
        QCameraDevice device;
        // Matched by id, in the same UTF-8 form that availableCameras() hands out. If the camera
        // has been unplugged since, device stays null and the opening fails.
        for (const QCameraDevice &d : QMediaDevices::videoInputs())
            if (QString::fromUtf8(d.id()) == description_.id)
                device = d;
        if (device.isNull())
            return failed("camera not found: " + description_.name.toStdString());
        camera_ = std::make_unique<QCamera>(device);
        const QCameraFormat format = chooseFormat(device, settings_);
        if (!format.isNull())
            camera_->setCameraFormat(format);
        session_ = std::make_unique<QMediaCaptureSession>();
        session_->setCamera(camera_.get());
        imageCapture_ = std::make_unique<QImageCapture>();
        session_->setImageCapture(imageCapture_.get());
        recorder_ = std::make_unique<QMediaRecorder>();
        session_->setRecorder(recorder_.get());
        // A preview callback may be set before the camera is opened; this attaches the sink for
        // it. Without one, setPreviewFrames() attaches it later.
        if (frames_)
            session_->setVideoSink(&sink_);
        if (settings_.enableAudio) {
            audio_ = std::make_unique<QAudioInput>();
            session_->setAudioInput(audio_.get());
        }
        opening_ = std::make_shared<QPromise<void>>();
        opening_->start();
        // The future is taken before start(), because settle() may run during that call and empty
        // opening_.
        QFuture<void> future = opening_->future();
        QObject::connect(camera_.get(), &QCamera::activeChanged, camera_.get(), [this](bool active) {
            if (active)
                settle(nullptr);
        });
        // Only an error during opening has an effect here; afterwards opening_ is empty and
        // settle() returns at once.
        QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                         [this](QCamera::Error, const QString &text) { settle(&text); });
        camera_->start();
        // Covers a camera that is already active when start() returns. camera_ is tested again
        // because ending the promise can run a caller's continuation, which may call dispose().
        if (camera_ && camera_->isActive())
            settle(nullptr);
        return future;
    }

    QFuture<void> prepareForVideoRecording() override
    {
        // QMediaRecorder needs no preparation; only a camera that is open can record.
        return initialized_ ? done() : failed("camera is not open");
    }

    // An empty function takes the sink off the session, so no frames are delivered for a preview
    // nobody shows. Before initialize() there is no session, and the callback is only stored.
    void setPreviewFrames(std::function<void(const QImage &)> frames) override
    {
        frames_ = std::move(frames);
        if (session_)
            session_->setVideoSink(frames_ ? &sink_ : nullptr);
    }
    // Until the camera is open both limits are 1.0, which gives a zoom control an empty range.
    double minZoomLevel() const override { return camera_ && initialized_ ? camera_->minimumZoomFactor() : 1.0; }
    double maxZoomLevel() const override { return camera_ && initialized_ ? camera_->maximumZoomFactor() : 1.0; }
    QFuture<void> setZoomLevel(double zoom) override
    {
        if (!initialized_)
            return failed("camera is not open");
        camera_->setZoomFactor(float(zoom));
        return done();
    }
    QFuture<void> setFocusPoint(QPointF point) override
    {
        if (!initialized_)
            return failed("camera is not open");
        if (!camera_->isFocusModeSupported(QCamera::FocusModeAuto))
            return failed("focus point not supported");
        camera_->setFocusMode(QCamera::FocusModeAuto);
        // QCamera expects relative coordinates, from (0,0) at the top left to (1,1) at the bottom
        // right; the point is passed on unchanged.
        camera_->setCustomFocusPoint(point);
        return done();
    }
    QFuture<void> setExposurePoint(QPointF) override
    {
        // QCamera meters the whole picture; there is no exposure point to set.
        return initialized_ ? done() : failed("camera is not open");
    }
    QFuture<void> setFlashMode(FlashMode mode) override
    {
        if (!initialized_)
            return failed("camera is not open");
        // Every mode but Torch switches the light off. Only switching on is checked for support,
        // so the other modes also succeed on a camera without a torch.
        const auto torch = mode == FlashMode::Torch ? QCamera::TorchOn : QCamera::TorchOff;
        if (mode == FlashMode::Torch && !camera_->isTorchModeSupported(torch))
            return failed("this camera has no torch");
        camera_->setTorchMode(torch);
        return done();
    }
    QFuture<QString> takePicture() override
    {
        if (!initialized_)
            return failedWith<QString>(QStringLiteral("camera is not open"));
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        // The context object ties the two handlers together: deleting it drops both connections,
        // so the first answer ends the request. As a child of imageCapture_ it also goes when the
        // controller is disposed, and the unfinished promise, freed with its handlers, then
        // cancels the future.
        auto *context = new QObject(imageCapture_.get());
        const int id = imageCapture_->captureToFile(captureName("photo_", ".jpg"));
        QObject::connect(imageCapture_.get(), &QImageCapture::imageSaved, context,
                         [promise, id, context](int savedId, const QString &file) {
                             // Several photos can be under way on the one QImageCapture, so each
                             // request picks out its own id.
                             if (savedId != id)
                                 return;
                             promise->addResult(file);
                             promise->finish();
                             context->deleteLater();
                         });
        QObject::connect(imageCapture_.get(), &QImageCapture::errorOccurred, context,
                         [promise, id, context](int failedId, QImageCapture::Error, const QString &text) {
                             // An error with id -1 belongs to no particular capture, so every
                             // waiting request takes it as its own failure.
                             if (failedId != id && failedId != -1)
                                 return;
                             promise->setException(std::make_exception_ptr(CameraError(text.toStdString())));
                             promise->finish();
                             context->deleteLater();
                         });
        return promise->future();
    }
    QFuture<void> startVideoRecording() override
    {
        if (!initialized_)
            return failed("camera is not open");
        // A paused recorder also counts as busy here.
        if (recorder_->recorderState() != QMediaRecorder::StoppedState)
            return failed("already recording");
        recorder_->setOutputLocation(QUrl::fromLocalFile(captureName("video_", ".mp4")));
        recorder_->setQuality(QMediaRecorder::HighQuality);
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        auto *context = new QObject(recorder_.get());
        // Connected before record(), so that a state change or error raised during that call is
        // heard. The future ends when recording has really begun, not when it was asked for.
        QObject::connect(recorder_.get(), &QMediaRecorder::recorderStateChanged, context,
                         [promise, context](QMediaRecorder::RecorderState state) {
                             if (state != QMediaRecorder::RecordingState)
                                 return;
                             promise->finish();
                             context->deleteLater();
                         });
        QObject::connect(recorder_.get(), &QMediaRecorder::errorOccurred, context,
                         [promise, context](QMediaRecorder::Error, const QString &text) {
                             promise->setException(std::make_exception_ptr(CameraError(text.toStdString())));
                             promise->finish();
                             context->deleteLater();
                         });
        recorder_->record();
        return promise->future();
    }
    QFuture<QString> stopVideoRecording() override
    {
        // Tests the recorder itself rather than initialized_, since there is none before
        // initialize() or after dispose().
        if (!recorder_ || recorder_->recorderState() == QMediaRecorder::StoppedState)
            return failedWith<QString>(QStringLiteral("not recording"));
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        auto *context = new QObject(recorder_.get());
        QMediaRecorder *recorder = recorder_.get();
        QObject::connect(recorder, &QMediaRecorder::recorderStateChanged, context,
                         [promise, context, recorder](QMediaRecorder::RecorderState state) {
                             if (state != QMediaRecorder::StoppedState)
                                 return;
                             // The path is read only once the recorder has stopped, and from the
                             // recorder, which may have adjusted the location it was asked to use.
                             promise->addResult(recorder->actualLocation().toLocalFile());
                             promise->finish();
                             context->deleteLater();
                         });
        recorder_->stop();
        return promise->future();
    }
    bool isRecordingVideo() const override
    {
        return recorder_ && recorder_->recorderState() != QMediaRecorder::StoppedState;
    }

    void dispose() override
    {
        if (disposed_)
            return;
        // The flags change before settle(), because failing the promise can run a caller's code: a
        // nested dispose() then returns at once and a nested initialize() is refused.
        disposed_ = true;
        initialized_ = false;
        frames_ = nullptr;
        const QString text = QStringLiteral("camera controller was disposed");
        settle(&text);
        if (camera_)
            camera_->stop();
        // The session goes first, as it refers to all the objects freed after it.
        session_.reset();
        recorder_.reset();
        imageCapture_.reset();
        audio_.reset();
        camera_.reset();
    }

private:
    void settle(const QString *error)
    {
        if (!opening_)
            return;
        // The promise is moved out before it is finished, so a nested or repeated call finds
        // opening_ empty and does nothing. initialized_ is likewise set before finish(), so
        // whoever waits on the future finds the camera open.
        auto promise = std::move(opening_);
        opening_.reset();
        if (error)
            promise->setException(std::make_exception_ptr(CameraError(error->toStdString())));
        else
            initialized_ = true;
        promise->finish();
    }

    CameraDescription description_;
    CameraSettings settings_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QImageCapture> imageCapture_;
    std::unique_ptr<QMediaRecorder> recorder_;
    std::unique_ptr<QAudioInput> audio_;
    // Set only while an opening is pending; initialize() and settle() both rely on that.
    std::shared_ptr<QPromise<void>> opening_;
    std::function<void(const QImage &)> frames_;
    // Lives as long as the controller, not the session. The destructor calls dispose(), which
    // drops the session before this member is destroyed.
    QVideoSink sink_;
    bool initialized_ = false;
    bool disposed_ = false;
};

} // namespace

QFuture<QList<CameraDescription>> QtCameras::availableCameras()
{
    QList<CameraDescription> out;
    for (const QCameraDevice &d : QMediaDevices::videoInputs()) {
        // A reported side always wins; the name counts only when the side is unspecified. "Front
        // Camera" with no side becomes Front, while one reported as back-facing stays Back.
        CameraLensDirection lens = CameraLensDirection::Back;
        if (d.position() == QCameraDevice::FrontFace
            || (d.position() == QCameraDevice::UnspecifiedPosition
                && d.description().contains(QStringLiteral("front"), Qt::CaseInsensitive)))
            lens = CameraLensDirection::Front;
        out.append({QString::fromUtf8(d.id()), d.description(), lens});
    }
    QPromise<QList<CameraDescription>> p;
    p.start();
    p.addResult(out);
    p.finish();
    return p.future();
}

// Touches no hardware; the camera is looked up and opened only in initialize().
std::unique_ptr<CameraController> QtCameras::createController(const CameraDescription &camera,
                                                              const CameraSettings &settings)
{
    return std::make_unique<QtCameraController>(camera, settings);
}

} // namespace vorlo::media
