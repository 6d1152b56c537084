#pragma once
// A camera backend for tests (build machines have no camera): a scripted list of cameras and
// controllers whose opening the test finishes, fails or holds. It keeps a record of every
// controller it made, so a test can tell which camera was opened and whether any stayed open.

#include "platform/kit/camera.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QPromise>

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace vorlo::testing {

class FakeCameraBackend : public platform::CameraBackend {
public:
    enum class Opening { Succeed, Fail, Hold };

    struct Record {
        platform::CameraDescription camera;
        platform::CameraSettings settings;
        bool initialized = false;
        bool disposed = false;
        bool destroyed = false;
        int initializeCalls = 0;
        int prepareCalls = 0;
        std::shared_ptr<QPromise<void>> pending; // a held opening
        // Capture calls as they reached this controller.
        QList<double> zooms;
        QList<QPointF> focusPoints;
        QList<QPointF> exposurePoints;
        QList<platform::FlashMode> flashModes;
        int pictures = 0;
        int recordings = 0;
        bool recording = false;
        std::function<void(const QImage &)> preview; // where the live view goes
    };

    // How capture goes on every controller of this backend.
    struct Capture {
        QString folder; // where photos and videos are written (set by the constructor)
        double minZoom = 1.0;
        double maxZoom = 8.0;
        bool torchFails = false;
        bool pictureFails = false;
        std::optional<QByteArray> pictureBytes; // the photo file's content; none: a JPEG of `picture`
        QImage picture;                         // left half red, right half blue unless set
        QString videoSource;                    // copied as the recorded video; none: a few bytes of junk
        QImage previewFrame;                    // shown on the live view when one is set
    };
    Capture &capture() { return *capture_; }

    explicit FakeCameraBackend(QList<platform::CameraDescription> cameras = {backCamera(), frontCamera()});

    static platform::CameraDescription backCamera()
    {
        return {"cam-back", "Back Camera", platform::CameraLensDirection::Back};
    }
    static platform::CameraDescription frontCamera()
    {
        return {"cam-front", "Front Camera", platform::CameraLensDirection::Front};
    }

    QFuture<QList<platform::CameraDescription>> availableCameras() override;
    std::unique_ptr<platform::CameraController> createController(const platform::CameraDescription &camera,
                                                                 const platform::CameraSettings &settings) override;

    // How the next openings go (default: they succeed at once).
    void setOpening(Opening o) { opening_ = o; }
    // Holds the camera list until finishListing.
    void holdListing(bool hold) { holdListing_ = hold; }
    void finishListing();
    // Ends a held opening of the controller made n-th (0-based).
    void finishOpening(int n, bool success = true);

    int listings() const { return listings_; }
    // The controller made last (null before any).
    std::shared_ptr<Record> last() const { return records_.isEmpty() ? nullptr : records_.last(); }
    const QList<std::shared_ptr<Record>> &controllers() const { return records_; }
    // Controllers that are open and not disposed (whoever holds them).
    int openCameras() const;

private:
    QList<platform::CameraDescription> cameras_;
    Opening opening_ = Opening::Succeed;
    bool holdListing_ = false;
    QList<std::shared_ptr<QPromise<QList<platform::CameraDescription>>>> heldListings_;
    QList<std::shared_ptr<Record>> records_;
    std::shared_ptr<Capture> capture_;
    std::shared_ptr<QTemporaryDir> folder_;
    int listings_ = 0;
};

} // namespace vorlo::testing
