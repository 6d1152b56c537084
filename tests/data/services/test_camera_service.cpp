// The camera warm-up over a fake backend whose openings the test finishes, fails or holds:
// which camera opens, the hand-over, shared openings, and that a release leaves no camera open
// whenever it comes.

#include "app/data/services/camera_service.h"
#include "platform/base/debug_log.h"
#include "support/fake_camera.h"
#include "support/standin_server.h"

#include <QtTest>

using namespace vorlo;
using platform::CameraLensDirection;
using testing::FakeCameraBackend;

namespace {

// Tells only that the future finished, not that a camera opened: failedOpening also gets true
// here. Callers check isPrewarmed for the outcome.
bool finish(const QFuture<void> &f) { return testing::waitForFinished(f); }

// Lets queued continuations run without waiting for anything in particular.
void settle()
{
    // One continuation may queue the next, so a single pass might not reach the end of a chain.
    // The fixed count keeps this from hanging while an opening is held.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Each test shares the backend with its service. The backend's records stay readable after the
// service has let go of a camera, which is how the tests check for disposal, and openCameras
// counts those still open.
class TestCameraService : public QObject {
    Q_OBJECT

private slots:
    void prewarmOpensTheBackCamera();
    void frontOnlyDevice();
    void noCameras();
    void takeControllerTwice();
    void concurrentPrewarmsShareOneOpening();
    void releaseDisposesAnUntakenCamera();
    void releaseDuringOpening_data();
    void releaseDuringOpening();
    void prewarmAgainAfterReleaseDuringOpening();
    void failedOpening();
};

void TestCameraService::prewarmOpensTheBackCamera()
{
    // The front camera is listed first on purpose, so a service that simply took the first entry
    // would fail the check on the opened camera.
    auto backend = std::make_shared<FakeCameraBackend>(
        QList{FakeCameraBackend::frontCamera(), FakeCameraBackend::backCamera()});
    CameraService service(backend);
    // Before the first listing there is no list at all, which differs from the empty list in
    // noCameras.
    QVERIFY(!service.cameras());
    platform::DebugLogCapture log;
    QVERIFY(finish(service.prewarm()));
    QVERIFY(service.isPrewarmed());
    QVERIFY(!service.isInitializing());
    QVERIFY(log.lines().contains("Camera pre-warmed successfully"));
    QCOMPARE(backend->controllers().size(), 1);
    const auto &opened = *backend->controllers().first();
    QCOMPARE(opened.camera, FakeCameraBackend::backCamera());
    QCOMPARE(opened.settings.resolution, platform::ResolutionPreset::High);
    QVERIFY(opened.settings.enableAudio);
    QCOMPARE(opened.settings.imageFormat, platform::ImageFormatGroup::Bgra8888);
    QCOMPARE(opened.prepareCalls, 1);
    QCOMPARE(service.cameras()->size(), 2);
    // Pre-warmed already: nothing new is opened.
    QVERIFY(service.prewarm().isFinished());
    // Still one controller and one listing after the second call, whose future was finished as
    // soon as it was returned.
    QCOMPARE(backend->controllers().size(), 1);
    QCOMPARE(backend->listings(), 1);
}

void TestCameraService::frontOnlyDevice()
{
    auto backend = std::make_shared<FakeCameraBackend>(QList{FakeCameraBackend::frontCamera()});
    CameraService service(backend);
    QVERIFY(finish(service.prewarm()));
    QVERIFY(service.isPrewarmed());
    // With no back camera to prefer, the service falls back to the front one instead of giving up.
    QCOMPARE(backend->controllers().first()->camera.lensDirection, CameraLensDirection::Front);
}

void TestCameraService::noCameras()
{
    auto backend = std::make_shared<FakeCameraBackend>(QList<platform::CameraDescription>{});
    CameraService service(backend);
    QVERIFY(finish(service.prewarm()));
    QVERIFY(!service.isPrewarmed());
    QVERIFY(!service.isInitializing());
    // The list is known and empty, and the warm-up finished normally: having no camera is a result
    // here, not an error.
    QVERIFY(service.cameras() && service.cameras()->isEmpty());
    QVERIFY(backend->controllers().isEmpty());
    QVERIFY(!service.takeController());
}

void TestCameraService::takeControllerTwice()
{
    auto backend = std::make_shared<FakeCameraBackend>();
    CameraService service(backend);
    QVERIFY(finish(service.prewarm()));
    // Ownership moves out with the unique_ptr. The service is no longer pre-warmed and a second
    // take gives null, so two callers can't hold the same camera.
    std::unique_ptr<platform::CameraController> taken = service.takeController();
    QVERIFY(taken);
    QVERIFY(taken->isInitialized());
    QVERIFY(!service.isPrewarmed());
    QVERIFY(!service.takeController());
    // A release afterwards leaves the taken camera alone: it is the taker's.
    service.release();
    QVERIFY(!backend->controllers().first()->disposed);
    QCOMPARE(backend->openCameras(), 1);
    // The test is now the owner and has to dispose of the camera itself; the open count goes from
    // 1 to 0.
    taken->dispose();
    QCOMPARE(backend->openCameras(), 0);
}

void TestCameraService::concurrentPrewarmsShareOneOpening()
{
    auto backend = std::make_shared<FakeCameraBackend>();
    // Set before prewarm, so that the opening stays pending until finishOpening is called.
    backend->setOpening(FakeCameraBackend::Opening::Hold);
    CameraService service(backend);
    const QFuture<void> first = service.prewarm();
    // Lets the warm-up get past the listing to the held opening, so the second call arrives in the
    // middle of it.
    settle();
    QVERIFY(service.isInitializing());
    const QFuture<void> second = service.prewarm();
    settle();
    QCOMPARE(backend->controllers().size(), 1);
    QCOMPARE(backend->listings(), 1);
    QVERIFY(!first.isFinished());
    QVERIFY(!second.isFinished());
    QVERIFY(!service.isPrewarmed());
    QVERIFY(!service.takeController()); // not ready yet: nothing to take
    // Finishing the one opening, index 0, must complete both futures.
    backend->finishOpening(0);
    QVERIFY(finish(first));
    QVERIFY(finish(second));
    QVERIFY(service.isPrewarmed());
    QCOMPARE(backend->controllers().size(), 1);
    QCOMPARE(backend->controllers().first()->initializeCalls, 1);
}

void TestCameraService::releaseDisposesAnUntakenCamera()
{
    auto backend = std::make_shared<FakeCameraBackend>();
    CameraService service(backend);
    QVERIFY(finish(service.prewarm()));
    platform::DebugLogCapture log;
    service.release();
    QVERIFY(!service.isPrewarmed());
    // The service has already dropped its controller; the backend's record still tells what became
    // of it.
    QVERIFY(backend->controllers().first()->disposed);
    QCOMPARE(backend->openCameras(), 0);
    QVERIFY(log.lines().contains("Camera service released"));
    QVERIFY(!service.takeController());
    // Warmed up again on the next call, with the list already known.
    QVERIFY(finish(service.prewarm()));
    QVERIFY(service.isPrewarmed());
    QCOMPARE(backend->listings(), 1);
    // The disposed camera is not reused: the second warm-up creates controller number two, while
    // the listing count stays at 1.
    QCOMPARE(backend->controllers().size(), 2);
}

void TestCameraService::releaseDuringOpening_data()
{
    QTest::addColumn<bool>("duringListing");
    QTest::addColumn<bool>("openingSucceedsLater");
    // The second flag has no effect in this row, since the test reads it only on the path that
    // finishes a held opening.
    QTest::newRow("while listing cameras") << true << true;
    QTest::newRow("while opening, then it opens") << false << true;
    QTest::newRow("while opening, then it fails") << false << false;
}

void TestCameraService::releaseDuringOpening()
{
    QFETCH(bool, duringListing);
    QFETCH(bool, openingSucceedsLater);
    auto backend = std::make_shared<FakeCameraBackend>();
    backend->holdListing(duringListing);
    // Only one step is held in each row. When the listing is held, the opening is set to succeed,
    // so a service that went on after the release would leave a camera open and be caught.
    backend->setOpening(duringListing ? FakeCameraBackend::Opening::Succeed : FakeCameraBackend::Opening::Hold);
    CameraService service(backend);
    const QFuture<void> warming = service.prewarm();
    settle();
    QVERIFY(service.isInitializing());
    service.release();
    // The release takes effect at once, while the held step is still pending.
    QVERIFY(!service.isInitializing());
    // The held step is let go only after the release, which is the late arrival under test. An
    // opening whose controller the release has already disposed of is not finished again.
    if (duringListing)
        backend->finishListing();
    else if (!backend->controllers().first()->disposed)
        backend->finishOpening(0, openingSucceedsLater);
    // The caller's future must still finish after a release, or whoever waits on it would hang.
    QVERIFY(finish(warming));
    settle();
    QCOMPARE(backend->openCameras(), 0);
    QVERIFY(!service.isPrewarmed());
    QVERIFY(!service.isInitializing());
    QVERIFY(!service.takeController());
    // Checks every controller created, whichever step was held. In the listing row the loop has
    // nothing to visit, so the check after it covers that case.
    for (const auto &r : backend->controllers())
        QVERIFY(r->disposed);
    if (duringListing)
        QVERIFY(backend->controllers().isEmpty()); // nothing is even created
}

void TestCameraService::prewarmAgainAfterReleaseDuringOpening()
{
    auto backend = std::make_shared<FakeCameraBackend>();
    backend->setOpening(FakeCameraBackend::Opening::Hold);
    CameraService service(backend);
    const QFuture<void> old = service.prewarm();
    settle();
    service.release();
    const QFuture<void> fresh = service.prewarm(); // a new opening, not the released one
    settle();
    QCOMPARE(backend->controllers().size(), 2);
    // Index 0 belongs to the released warm-up and index 1 to the new one.
    QVERIFY(backend->controllers()[0]->disposed);
    backend->finishOpening(1);
    QVERIFY(finish(fresh));
    // Opening 0 is never finished by the test, yet its future has to complete too.
    QVERIFY(finish(old));
    settle();
    QVERIFY(service.isPrewarmed());
    // Exactly one camera is open: the end of the old warm-up must neither leave its own camera
    // open nor close the new one.
    QCOMPARE(backend->openCameras(), 1);
    auto taken = service.takeController();
    QVERIFY(taken);
    QCOMPARE(taken->isInitialized(), true);
    taken->dispose();
}

void TestCameraService::failedOpening()
{
    auto backend = std::make_shared<FakeCameraBackend>();
    backend->setOpening(FakeCameraBackend::Opening::Fail);
    CameraService service(backend);
    platform::DebugLogCapture log;
    // The future finishes even though the camera refused to open; the failure shows in the log
    // line and in isPrewarmed.
    QVERIFY(finish(service.prewarm()));
    QVERIFY(log.lines().contains("Camera prewarm error: fake camera refused to open"));
    QVERIFY(!service.isPrewarmed());
    QVERIFY(!service.isInitializing());
    // A controller that failed to open still has to be disposed of.
    QVERIFY(backend->controllers().first()->disposed);
    // The failure must not stick: with the backend working again, the same service opens a camera
    // on the next call.
    backend->setOpening(FakeCameraBackend::Opening::Succeed);
    QVERIFY(finish(service.prewarm())); // tries again
    QVERIFY(service.isPrewarmed());
}

// Needs no GUI: the core application this macro creates is enough for the event processing in
// settle.
QTEST_GUILESS_MAIN(TestCameraService)
#include "test_camera_service.moc"
