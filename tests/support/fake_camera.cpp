/*
 * Plays the part of a camera without hardware and keeps a record of what was asked of it. The
 * backend makes a Record for each controller and shares it with that controller, so a test can
 * still read it after the controller is gone. All controllers of a backend also share one Capture,
 * which scripts their pictures, frames, zoom range and failures. Listing and opening either answer
 * at once or are held until the test finishes them; a held opening also ends, with an error, when
 * its controller is disposed or destroyed.
 */
#include "fake_camera.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>

#include <cstring>

namespace vorlo::testing {

using platform::CameraDescription;

namespace {

// The returned future is already finished; a null `error` means success.
QFuture<void> settled(const char *error)
{
    QPromise<void> p;
    p.start();
    if (error)
        p.setException(std::make_exception_ptr(platform::CameraError(error)));
    p.finish();
    return p.future();
}

// Ends an opening that is on hold and does nothing if there is none, so dispose, destruction and
// finishOpening() may follow one another in any order.
void endHeld(FakeCameraBackend::Record &r, bool success, const char *error)
{
    if (!r.pending)
        return;
    // The promise leaves the record before it is finished: code that runs from finish() and comes
    // back here then finds nothing pending and can't finish it twice.
    auto p = std::move(r.pending);
    r.pending.reset();
    if (success)
        r.initialized = true;
    else
        p->setException(std::make_exception_ptr(platform::CameraError(error)));
    p->finish();
}

template <class T>
QFuture<T> failedWith(const char *error)
{
    QPromise<T> p;
    p.start();
    p.setException(std::make_exception_ptr(platform::CameraError(error)));
    p.finish();
    return p.future();
}

QFuture<QString> readyText(const QString &text)
{
    QPromise<QString> p;
    p.start();
    p.addResult(text);
    p.finish();
    return p.future();
}

// One counter for photos and videos of all controllers, so file names don't repeat within a run:
// photo_1 may be followed by video_2.
int serial = 0;

// Keeps its state in the shared Record instead of in itself. The opening mode is copied at
// construction, while Capture is shared, so later changes to Capture still reach it.
class FakeController : public platform::CameraController {
public:
    FakeController(std::shared_ptr<FakeCameraBackend::Record> record, FakeCameraBackend::Opening opening,
                   std::shared_ptr<FakeCameraBackend::Capture> capture)
        : record_(std::move(record)), opening_(opening), capture_(std::move(capture))
    {}
    ~FakeController() override
    {
        endHeld(*record_, false, "camera closed");
        record_->destroyed = true;
    }
    const CameraDescription &description() const override { return record_->camera; }
    const platform::CameraSettings &settings() const override { return record_->settings; }
    // Disposing leaves the record's `initialized` flag set, so both flags are needed to tell
    // whether the camera is open now.
    bool isInitialized() const override { return record_->initialized && !record_->disposed; }
    QFuture<void> initialize() override
    {
        ++record_->initializeCalls;
        if (record_->disposed)
            return settled("camera controller was disposed");
        switch (opening_) {
        case FakeCameraBackend::Opening::Succeed:
            record_->initialized = true;
            return settled(nullptr);
        case FakeCameraBackend::Opening::Fail:
            return settled("fake camera refused to open");
        case FakeCameraBackend::Opening::Hold:
            break;
        }
        // The opening stays unanswered until finishOpening(), dispose() or the destructor ends it
        // through endHeld().
        record_->pending = std::make_shared<QPromise<void>>();
        record_->pending->start();
        return record_->pending->future();
    }
    QFuture<void> prepareForVideoRecording() override
    {
        ++record_->prepareCalls;
        return settled(nullptr);
    }
    void dispose() override
    {
        // A second dispose throws, which makes a double close show up in the test.
        if (record_->disposed)
            throw platform::CameraError("disposed twice");
        // Set before the held opening is ended, so code woken by that failure already sees a
        // disposed controller.
        record_->disposed = true;
        endHeld(*record_, false, "camera controller was disposed");
    }

    void setPreviewFrames(std::function<void(const QImage &)> frames) override
    {
        // A new receiver gets the scripted frame at once, inside this call; an empty function
        // removes the receiver.
        record_->preview = std::move(frames);
        if (record_->preview && !capture_->previewFrame.isNull())
            record_->preview(capture_->previewFrame);
    }
    double minZoomLevel() const override { return capture_->minZoom; }
    double maxZoomLevel() const override { return capture_->maxZoom; }
    QFuture<void> setZoomLevel(double zoom) override
    {
        if (!isInitialized())
            return settled("camera is not open");
        record_->zooms.append(zoom);
        return settled(nullptr);
    }
    QFuture<void> setFocusPoint(QPointF point) override
    {
        if (!isInitialized())
            return settled("camera is not open");
        record_->focusPoints.append(point);
        return settled(nullptr);
    }
    QFuture<void> setExposurePoint(QPointF point) override
    {
        if (!isInitialized())
            return settled("camera is not open");
        record_->exposurePoints.append(point);
        return settled(nullptr);
    }
    QFuture<void> setFlashMode(platform::FlashMode mode) override
    {
        if (!isInitialized())
            return settled("camera is not open");
        // A refused torch is not added to flashModes, so that list holds just the modes that took
        // effect.
        if (mode == platform::FlashMode::Torch && capture_->torchFails)
            return settled("no torch");
        record_->flashModes.append(mode);
        return settled(nullptr);
    }
    QFuture<QString> takePicture() override
    {
        if (!isInitialized() || capture_->pictureFails)
            return failedWith<QString>("fake camera took no picture");
        ++record_->pictures;
        QByteArray bytes;
        // Scripted bytes are written unchanged, so they need not form a valid image.
        if (capture_->pictureBytes) {
            bytes = *capture_->pictureBytes;
        } else {
            QImage img = capture_->picture;
            if (img.isNull()) {
                // The default picture is 40 x 20 with the left half red and the right half blue.
                // Mirroring shows at once: pixel (0, 0) turns from red to blue.
                img = QImage(40, 20, QImage::Format_RGB32);
                img.fill(Qt::blue);
                for (int y = 0; y < 20; ++y)
                    for (int x = 0; x < 20; ++x)
                        img.setPixel(x, y, qRgb(255, 0, 0));
            }
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            img.save(&buffer, "PNG"); // lossless, so the flip can be checked pixel by pixel
        }
        // The name ends in .jpg although the default content is PNG, so a reader has to go by the
        // content and not by the extension.
        const QString path = capture_->folder + QStringLiteral("/photo_%1.jpg").arg(++serial);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return readyText(path);
    }
    QFuture<void> startVideoRecording() override
    {
        if (!isInitialized() || record_->recording)
            return settled("cannot record");
        ++record_->recordings;
        record_->recording = true;
        return settled(nullptr);
    }
    QFuture<QString> stopVideoRecording() override
    {
        if (!record_->recording)
            return failedWith<QString>("not recording");
        record_->recording = false;
        const QString path = capture_->folder + QStringLiteral("/video_%1.avi").arg(++serial);
        // Without a source video the file holds plain text: enough for tests that need a path, but
        // it can't be decoded.
        if (!capture_->videoSource.isEmpty()) {
            QFile::copy(capture_->videoSource, path);
        } else {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("not a real video");
        }
        return readyText(path);
    }
    bool isRecordingVideo() const override { return record_->recording; }

private:
    std::shared_ptr<FakeCameraBackend::Record> record_;
    FakeCameraBackend::Opening opening_;
    std::shared_ptr<FakeCameraBackend::Capture> capture_;
};

} // namespace

// The temporary directory is kept by the backend, while controllers hold just its path. Files they
// write are meant to be used while the directory object lives.
FakeCameraBackend::FakeCameraBackend(QList<CameraDescription> cameras)
    : cameras_(std::move(cameras)), capture_(std::make_shared<Capture>()), folder_(std::make_shared<QTemporaryDir>())
{
    capture_->folder = folder_->path();
}

QFuture<QList<CameraDescription>> FakeCameraBackend::availableCameras()
{
    ++listings_;
    auto p = std::make_shared<QPromise<QList<CameraDescription>>>();
    p->start();
    // A held request gets no camera list yet; finishListing() reads cameras_ when it answers.
    if (holdListing_) {
        heldListings_.append(p);
        return p->future();
    }
    p->addResult(cameras_);
    p->finish();
    return p->future();
}

void FakeCameraBackend::finishListing()
{
    // The held list is moved out first, so a listing requested by code that runs from finish()
    // goes into the fresh list and doesn't disturb this loop.
    const auto held = std::move(heldListings_);
    heldListings_.clear();
    for (const auto &p : held) {
        p->addResult(cameras_);
        p->finish();
    }
}

std::unique_ptr<platform::CameraController>
FakeCameraBackend::createController(const CameraDescription &camera, const platform::CameraSettings &settings)
{
    auto record = std::make_shared<Record>();
    record->camera = camera;
    record->settings = settings;
    // Records stay in order of creation, and that position is the `n` finishOpening() takes: the
    // first controller made is 0.
    records_.append(record);
    return std::make_unique<FakeController>(record, opening_, capture_);
}

void FakeCameraBackend::finishOpening(int n, bool success)
{
    // `n` must be the index of an existing record. If that controller has no opening on hold, the
    // call changes nothing.
    endHeld(*records_.at(n), success, "fake camera refused to open");
}

int FakeCameraBackend::openCameras() const
{
    int open = 0;
    // Counts cameras that were opened and neither disposed nor destroyed. An opening still on hold
    // doesn't count, and 0 at the end of a test shows that none was left open.
    for (const auto &r : records_)
        if (r->initialized && !r->disposed && !r->destroyed)
            ++open;
    return open;
}

} // namespace vorlo::testing
