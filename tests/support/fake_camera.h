#pragma once
// A camera backend for tests (build machines have no camera): a scripted list of cameras and
// controllers whose opening the test finishes, fails or holds. It keeps a record of every
// controller it made, so a test can tell which camera was opened and whether any stayed open.

#include "platform/camera.h"

#include <QPromise>

#include <memory>

namespace vorlo::testing {

class FakeCameraBackend : public platform::CameraBackend {
public:
    enum class Opening { succeed, fail, hold };

    struct Record {
        platform::CameraDescription camera;
        platform::CameraSettings settings;
        bool initialized = false;
        bool disposed = false;
        bool destroyed = false;
        int initializeCalls = 0;
        int prepareCalls = 0;
        std::shared_ptr<QPromise<void>> pending; // a held opening
    };

    explicit FakeCameraBackend(QList<platform::CameraDescription> cameras = {backCamera(), frontCamera()});

    static platform::CameraDescription backCamera() { return {"cam-back", "Back Camera", platform::CameraLensDirection::back}; }
    static platform::CameraDescription frontCamera() { return {"cam-front", "Front Camera", platform::CameraLensDirection::front}; }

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
    const QList<std::shared_ptr<Record>> &controllers() const { return records_; }
    // Controllers that are open and not disposed (whoever holds them).
    int openCameras() const;

private:
    QList<platform::CameraDescription> cameras_;
    Opening opening_ = Opening::succeed;
    bool holdListing_ = false;
    QList<std::shared_ptr<QPromise<QList<platform::CameraDescription>>>> heldListings_;
    QList<std::shared_ptr<Record>> records_;
    int listings_ = 0;
};

} // namespace vorlo::testing
