#include "fake_camera.h"

namespace vorlo::testing {

using platform::CameraDescription;

namespace {

QFuture<void> settled(const char *error)
{
    QPromise<void> p;
    p.start();
    if (error)
        p.setException(std::make_exception_ptr(platform::CameraError(error)));
    p.finish();
    return p.future();
}

void endHeld(FakeCameraBackend::Record &r, bool success, const char *error)
{
    if (!r.pending)
        return;
    auto p = std::move(r.pending);
    r.pending.reset();
    if (success)
        r.initialized = true;
    else
        p->setException(std::make_exception_ptr(platform::CameraError(error)));
    p->finish();
}

class FakeController : public platform::CameraController {
public:
    FakeController(std::shared_ptr<FakeCameraBackend::Record> record, FakeCameraBackend::Opening opening)
        : record_(std::move(record)), opening_(opening)
    {
    }
    ~FakeController() override
    {
        endHeld(*record_, false, "camera closed");
        record_->destroyed = true;
    }
    const CameraDescription &description() const override { return record_->camera; }
    const platform::CameraSettings &settings() const override { return record_->settings; }
    bool isInitialized() const override { return record_->initialized && !record_->disposed; }
    QFuture<void> initialize() override
    {
        ++record_->initializeCalls;
        if (record_->disposed)
            return settled("camera controller was disposed");
        switch (opening_) {
        case FakeCameraBackend::Opening::succeed:
            record_->initialized = true;
            return settled(nullptr);
        case FakeCameraBackend::Opening::fail:
            return settled("fake camera refused to open");
        case FakeCameraBackend::Opening::hold:
            break;
        }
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
        if (record_->disposed)
            throw platform::CameraError("disposed twice");
        record_->disposed = true;
        endHeld(*record_, false, "camera controller was disposed");
    }

private:
    std::shared_ptr<FakeCameraBackend::Record> record_;
    FakeCameraBackend::Opening opening_;
};

} // namespace

FakeCameraBackend::FakeCameraBackend(QList<CameraDescription> cameras) : cameras_(std::move(cameras)) {}

QFuture<QList<CameraDescription>> FakeCameraBackend::availableCameras()
{
    ++listings_;
    auto p = std::make_shared<QPromise<QList<CameraDescription>>>();
    p->start();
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
    const auto held = std::move(heldListings_);
    heldListings_.clear();
    for (const auto &p : held) {
        p->addResult(cameras_);
        p->finish();
    }
}

std::unique_ptr<platform::CameraController> FakeCameraBackend::createController(const CameraDescription &camera,
                                                                               const platform::CameraSettings &settings)
{
    auto record = std::make_shared<Record>();
    record->camera = camera;
    record->settings = settings;
    records_.append(record);
    return std::make_unique<FakeController>(record, opening_);
}

void FakeCameraBackend::finishOpening(int n, bool success)
{
    endHeld(*records_.at(n), success, "fake camera refused to open");
}

int FakeCameraBackend::openCameras() const
{
    int open = 0;
    for (const auto &r : records_)
        if (r->initialized && !r->disposed && !r->destroyed)
            ++open;
    return open;
}

} // namespace vorlo::testing
