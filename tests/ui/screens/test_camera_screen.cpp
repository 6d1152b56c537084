// The camera screen on the fake camera backend: which camera opens (warmed up or its own),
// photo and video capture with the front-camera flip and the mirrored flag, the 15-second
// stop, zoom within range, focus box, torch, switch, the app going to the background, the
// error view, and the typed result the completion sheet receives.

#include "app/data/providers/media_providers.h"
#include "app/data/services/camera_service.h"
#include "app/ui/screens/task/camera_screen.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "platform/base/accessibility.h"
#include "platform/base/app_lifecycle.h"
#include "platform/base/debug_log.h"
#include "support/fake_camera.h"
#include "support/no_media_module.h"
#include "support/screen_fixture.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using platform::CameraLensDirection;
using platform::FlashMode;

namespace {

// Drives a real CameraScreen inside a ScreenFixture, with a fake backend behind the process-wide
// CameraService, and checks both the screen's getters and what the fake recorded. A test builds a
// CameraWorld, sets on the fake what the opening should meet, and calls open(), which pushes the
// screen and settles. It then acts on the screen and settles again before looking. The pushed
// route's future carries the outcome: a CameraResult after confirm(), an empty std::any after a
// plain close. CameraService and AppLifecycle are global state, so the destructor puts both back
// for the next test.
struct CameraWorld {
    // Declared first, so destroyed last: the folder outlives the fixture and the backend that work
    // with it.
    QTemporaryDir temp;
    // Shared with the installed CameraService, so a test can still configure and inspect the
    // backend the screen is using.
    std::shared_ptr<FakeCameraBackend> camera;
    std::unique_ptr<ScreenFixture> fixture;
    QFuture<std::any> result;
    // Turns null by itself once the screen is deleted, so a late access after the route closed
    // does not reach freed memory.
    QPointer<CameraScreen> screen;

    // The default list puts the back camera at index 0 and the front one at index 1; the tests of
    // cameraIndex() count on that order.
    explicit CameraWorld(QList<platform::CameraDescription> cameras = {FakeCameraBackend::backCamera(),
                                                                       FakeCameraBackend::frontCamera()})
        : camera(std::make_shared<FakeCameraBackend>(std::move(cameras)))
    {
        // Must come before open(): the screen then finds the fake's cameras and not those of the
        // machine running the test.
        CameraService::setInstance(std::make_unique<CameraService>(camera));
        fixture = std::make_unique<ScreenFixture>(
            ScreenFixture::defaultNow(), QSize{390, 844},
            std::vector<platform::Override>{temporaryFolderProvider.overrideWithValue(temp.path())});
        // A bare page beneath the camera gives the navigator something to return to when the
        // camera route is popped.
        fixture->setRoot(new QWidget);
    }
    // Also runs when a failed check returns early from a test, so a test that stopped while the
    // app was Paused still leaves it Resumed.
    ~CameraWorld()
    {
        platform::AppLifecycle::instance().setState(platform::AppLifecycleState::Resumed);
        // The fixture, and the screens it holds, go while the camera service is still installed;
        // only then is the service dropped.
        fixture.reset();
        CameraService::setInstance(nullptr);
    }
    // Returns once the pending events have run, which need not mean the camera is open: with
    // Opening::Hold the screen is still waiting, and with no camera its route has already
    // finished.
    CameraScreen *open()
    {
        screen = new CameraScreen(fixture->container());
        result = fixture->navigator()->push(screen);
        ScreenFixture::settle();
        return screen;
    }
    // Gives nothing in two cases: the route is still open after confirm(), or it closed with a
    // value that is not a CameraResult.
    std::optional<CameraResult> confirmed()
    {
        screen->confirm();
        ScreenFixture::settle();
        if (!result.isFinished())
            return {};
        // The local copy has to outlive the next lines, because the pointer form of any_cast
        // points into it. That form gives null on another type instead of throwing.
        const std::any r = result.result();
        const auto *capture = std::any_cast<CameraResult>(&r);
        return capture ? std::optional(*capture) : std::nullopt;
    }
    // Both halves matter: an unfinished future means the screen is still open, and a finished one
    // holding a value means something was captured.
    bool closedWithoutResult()
    {
        ScreenFixture::settle();
        return result.isFinished() && !result.result().has_value();
    }
    // Emits the recording timer's timeout by hand, so fifteen seconds of recording pass at once.
    // The loop looks at isActive() before each tick, so no tick is delivered after the screen has
    // stopped the timer.
    void tick(int times)
    {
        for (int i = 0; i < times && screen->recordingTimer()->isActive(); ++i)
            QMetaObject::invokeMethod(screen->recordingTimer(), "timeout");
        ScreenFixture::settle();
    }
};

// Decodes the file on each call and so sees what is on disk now. The file must be a readable image
// and the point must lie inside it.
QRgb pixelAt(const QString &path, int x, int y) { return QImage(path).pixel(x, y); }

// Wide bounds instead of exact colours leave room for encoding loss. No pixel passes both tests:
// (230, 10, 20) is reddish, (20, 10, 230) is bluish, and (230, 10, 90) is neither.
bool reddish(QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; }
bool bluish(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }

} // namespace

// Qt Test runs the private slots in order and calls a test once per row of its _data slot. There
// is no shared setup: each test builds its own CameraWorld.
class CameraScreenTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheFirstBackCamera_data();
    void opensTheFirstBackCamera();
    void takesOverTheWarmedCamera();
    void noCameraClosesAtOnce_data();
    void noCameraClosesAtOnce();
    void startFailureShowsTheErrorView();
    void photo_data();
    void photo();
    void videoStopsAtFifteenSeconds_data();
    void videoStopsAtFifteenSeconds();
    void shutterThroughAssistiveTechnology();
    void zoomStaysInRange();
    void focusBox();
    void torch();
    void switchCamera();
    void backgroundClosesAndReopens();
    void closeGivesNoResult();
    void sheetReceivesTheCapture();
};

void CameraScreenTest::opensTheFirstBackCamera_data()
{
    QTest::addColumn<QList<platform::CameraDescription>>("cameras");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("front");
    const auto back = FakeCameraBackend::backCamera();
    const auto front = FakeCameraBackend::frontCamera();
    QTest::newRow("back and front") << QList{back, front} << back.id << false;
    // Tells choosing by lens direction from choosing index 0: the list starts with the front
    // camera, yet the back one must open.
    QTest::newRow("front listed first") << QList{front, back} << back.id << false;
    // Without a back camera the front one is taken instead of giving up.
    QTest::newRow("front only") << QList{front} << front.id << true;
}

void CameraScreenTest::opensTheFirstBackCamera()
{
    QFETCH(QList<platform::CameraDescription>, cameras);
    CameraWorld w(cameras);
    auto *s = w.open();
    QVERIFY(s->isInitialized());
    // One controller in total: the screen did not open one camera, drop it and open another on its
    // way to the right one.
    QCOMPARE(w.camera->controllers().size(), 1);
    QTEST(s->controller()->description().id, "opened");
    QTEST(s->isFrontCamera(), "front");
    // Nothing sets a range here, so 1.0 and 8.0 are what the fake reports by default;
    // zoomStaysInRange() sets its own.
    QCOMPARE(s->minZoom(), 1.0);
    QCOMPARE(s->maxZoom(), 8.0);
    QVERIFY(s->findChild<QWidget *>("camera_shutter")->isVisible());
    QVERIFY(s->findChild<QWidget *>("camera_hint")->isVisible());
}

void CameraScreenTest::takesOverTheWarmedCamera()
{
    CameraWorld w;
    // Holding the opening keeps the warm-up unfinished, so the screen has to join an opening in
    // progress and cannot simply pick up a ready camera.
    w.camera->setOpening(FakeCameraBackend::Opening::Hold);
    (void)CameraService::instance().prewarm(); // still opening when the page comes
    // Starts after the warm-up, so the line looked for below can only come from the screen's own
    // opening.
    platform::DebugLogCapture log;
    auto *s = w.open();
    QVERIFY(!s->isInitialized());
    // Completes the held opening, the first and only one; until this call the screen had to stay
    // uninitialized.
    w.camera->finishOpening(0, true);
    ScreenFixture::settle();
    QTRY_VERIFY(s->isInitialized());
    QCOMPARE(w.camera->controllers().size(), 1); // no second camera opened
    QVERIFY(log.contains(QStringLiteral("Using prewarmed camera controller")));
    QVERIFY(!CameraService::instance().isPrewarmed());
    QCOMPARE(s->cameras().size(), 2);
    // The screen did not choose this camera itself, yet its list and index must be filled in, or a
    // later switch would have nothing to count from.
    QCOMPARE(s->cameraIndex(), 0);
    // The page owns it now: closing the page closes the camera; the service has nothing left.
    w.fixture->navigator()->pop();
    ScreenFixture::settle();
    QCOMPARE(w.camera->openCameras(), 0);
}

void CameraScreenTest::noCameraClosesAtOnce_data()
{
    QTest::addColumn<bool>("withoutModule");
    QTest::newRow("no camera") << false;
    // The media module's file is missing: the real cameras are none, and the log says why.
    QTest::newRow("no media module") << true;
}

void CameraScreenTest::noCameraClosesAtOnce()
{
    QFETCH(bool, withoutModule);
    // Declared before the world, so destroyed after it: the module stays missing until the screen
    // and the service are gone.
    std::optional<NoMediaModule> none;
    platform::DebugLogCapture log;
    CameraWorld w(QList<platform::CameraDescription>{});
    if (withoutModule) {
        none.emplace();
        // Replaces the service the world has just installed, so this row runs on the real backend.
        // The world's destructor removes it like the fake one.
        CameraService::setInstance(std::make_unique<CameraService>(std::make_shared<platform::QtCameraBackend>()));
    }
    w.open();
    // Nothing was clicked: the screen closes itself, and its route ends with an empty value.
    QVERIFY(w.closedWithoutResult());
    if (withoutModule)
        QVERIFY2(log.contains(QStringLiteral("cannot load")), qPrintable(log.lines().join(u'\n')));
}

void CameraScreenTest::startFailureShowsTheErrorView()
{
    CameraWorld w;
    // Has to be set before open(), which is what starts the opening.
    w.camera->setOpening(FakeCameraBackend::Opening::Fail);
    auto *s = w.open();
    // Checked first because the next line dereferences the optional.
    QVERIFY(s->errorMessage());
    // Only the prefix is compared, as the text after it depends on the error that was raised.
    QVERIFY2(s->errorMessage()->startsWith(QStringLiteral("启动相机失败: ")), qPrintable(*s->errorMessage()));
    QVERIFY(s->findChild<QWidget *>("camera_error")->isVisible());
    QCOMPARE(s->findChild<QLabel *>("camera_error_title")->text(), QStringLiteral("相机错误"));
    s->findChild<QPushButton *>("camera_error_close")->click();
    QVERIFY(w.closedWithoutResult());
}

void CameraScreenTest::photo_data()
{
    QTest::addColumn<bool>("front");
    QTest::addColumn<bool>("flipFails");
    QTest::addColumn<bool>("mirrored");
    QTest::newRow("back camera: as taken") << false << false << false;
    QTest::newRow("front camera: flipped") << true << false << false;
    // The flag is the fall-back for a front photo that could not be flipped: the file stays as
    // taken and the result says so. A successful flip needs no flag.
    QTest::newRow("front camera, flip fails: marked") << true << true << true;
}

void CameraScreenTest::photo()
{
    QFETCH(bool, front);
    QFETCH(bool, flipFails);
    CameraWorld w(front ? QList{FakeCameraBackend::frontCamera()} : QList{FakeCameraBackend::backCamera()});
    // Bytes that do not decode as an image make the flip fail, while taking the picture itself
    // still works.
    if (flipFails)
        w.camera->capture().pictureBytes = QByteArray("no image in here");
    auto *s = w.open();
    QTest::mouseClick(s->findChild<QWidget *>("camera_shutter"), Qt::LeftButton);
    // The path appears only when the picture has been saved and, for the front camera, flipped, so
    // this polls instead of checking once.
    QTRY_VERIFY(s->capturedPath());
    QCOMPARE(w.camera->controllers().first()->pictures, 1);
    QCOMPARE(w.camera->openCameras(), 0); // the review needs no camera
    QVERIFY(s->findChild<QWidget *>("camera_review")->isVisible());
    const QString path = *s->capturedPath();
    // The undecodable picture has no pixels to compare, so that row is judged by its mirrored flag
    // alone.
    if (!flipFails) {
        // The fake's picture is red on the left; a flipped one is blue there.
        QCOMPARE(reddish(pixelAt(path, 2, 10)), !front);
        // Testing both colours catches a blank or damaged picture too, which would be neither
        // reddish nor bluish.
        QCOMPARE(bluish(pixelAt(path, 2, 10)), front);
    }
    const std::optional<CameraResult> capture = w.confirmed();
    QVERIFY(capture);
    // The result names the very file shown in the review.
    QCOMPARE(capture->path, path);
    QVERIFY(!capture->isVideo);
    QCOMPARE(capture->type(), QStringLiteral("photo"));
    QTEST(capture->mirrored, "mirrored");
    QVERIFY(!capture->thumbnail);
}

void CameraScreenTest::videoStopsAtFifteenSeconds_data()
{
    QTest::addColumn<bool>("front");
    QTest::newRow("back camera") << false;
    QTest::newRow("front camera: marked mirrored") << true;
}

void CameraScreenTest::videoStopsAtFifteenSeconds()
{
    QFETCH(bool, front);
    CameraWorld w(front ? QList{FakeCameraBackend::frontCamera()} : QList{FakeCameraBackend::backCamera()});
    auto *s = w.open();
    s->startRecording();
    ScreenFixture::settle();
    QVERIFY(s->isRecording());
    // One timeout stands for one second only with this interval; the tick counts below rest on it.
    QCOMPARE(s->recordingTimer()->interval(), 1000);
    QVERIFY(!s->findChild<QWidget *>("camera_hint")->isVisible());
    // A tap while recording takes no picture; a second start does nothing.
    QTest::mouseClick(s->findChild<QWidget *>("camera_shutter"), Qt::LeftButton);
    s->startRecording();
    ScreenFixture::settle();
    // The click ran through the whole press and release, so a picture would have been counted by
    // now.
    QCOMPARE(w.camera->last()->pictures, 0);
    QCOMPARE(w.camera->last()->recordings, 1);
    // One tick short of the limit: at 14 the recording must still run, so that the next tick alone
    // is what ends it.
    w.tick(14);
    QCOMPARE(s->recordingSeconds(), 14);
    QVERIFY(s->isRecording());
    w.tick(1); // the 15th second ends it, finger down or not
    QVERIFY(!s->recordingTimer()->isActive());
    // Asks the fake camera as well as the screen, since a stopped timer alone would not show that
    // the recording had ended.
    QVERIFY(!w.camera->last()->recording);
    s->stopRecording(); // lifting the finger afterwards does nothing
    // The path is set after the video has been saved and a thumbnail tried, which may take longer
    // than the default five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(s->capturedPath(), 15000);
    QVERIFY(s->isVideo());
    QVERIFY(!s->isSavingVideo());
    QVERIFY(!s->thumbnailPath()); // the fake's video has no frame: no thumbnail, still confirmed
    const std::optional<CameraResult> capture = w.confirmed();
    QVERIFY(capture);
    QVERIFY(capture->isVideo);
    QCOMPARE(capture->type(), QStringLiteral("video"));
    // Unlike a front photo, a front video is not flipped, so here the flag follows the camera.
    QCOMPARE(capture->mirrored, front);
    QVERIFY(!capture->thumbnail);
}

// A screen reader's press takes the photo a tap takes; its record action starts the video a
// hold starts, and the same action ends it.
void CameraScreenTest::shutterThroughAssistiveTechnology()
{
    {
        // The scope ends this world, and with it the installed service, before the next world
        // installs its own.
        CameraWorld w({FakeCameraBackend::backCamera()});
        auto *s = w.open();
        auto *shutter = s->findChild<QWidget *>("camera_shutter");
        const QStringList actions = platform::accessibleActions(shutter);
        QVERIFY2(actions.contains(QStringLiteral("Press")) && actions.contains(QStringLiteral("Record video")),
                 qPrintable(actions.join(", ")));
        QVERIFY(platform::doAccessibleAction(shutter, QStringLiteral("Record video")));
        ScreenFixture::settle();
        QVERIFY(s->isRecording());
        // The action is accepted and returns true although it takes nothing, so the picture count
        // is what has to be checked.
        QVERIFY(platform::doAccessibleAction(shutter, QStringLiteral("Press"))); // no picture meanwhile
        QCOMPARE(w.camera->last()->pictures, 0);
        QVERIFY(platform::doAccessibleAction(shutter, QStringLiteral("Record video")));
        ScreenFixture::settle();
        QVERIFY(!s->isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(s->capturedPath(), 15000);
        QVERIFY(s->isVideo());
    }
    CameraWorld again({FakeCameraBackend::backCamera()});
    auto *photo = again.open();
    QVERIFY(platform::doAccessibleAction(photo->findChild<QWidget *>("camera_shutter"), QStringLiteral("Press")));
    QTRY_VERIFY(photo->capturedPath());
    QVERIFY(!photo->isVideo());
    QCOMPARE(again.camera->last()->pictures, 1);
}

void CameraScreenTest::zoomStaysInRange()
{
    CameraWorld w;
    // The range must be in place before open(), because the screen learns it from the camera while
    // opening.
    w.camera->capture().minZoom = 1.0;
    w.camera->capture().maxZoom = 4.0;
    auto *s = w.open();
    // Each pinch begins with onScaleStart(); the scales that follow are relative to that start, so
    // 2.0 from zoom 1.0 gives 2.0.
    s->onScaleStart();
    s->onScaleUpdate(2.0);
    QCOMPARE(s->currentZoom(), 2.0);
    s->onScaleUpdate(100.0); // beyond the range: the maximum
    QCOMPARE(s->currentZoom(), 4.0);
    s->onScaleStart();
    s->onScaleUpdate(0.01);
    QCOMPARE(s->currentZoom(), 1.0);
    // The camera receives the clamped values, 4.0 for the scale of 100 and 1.0 for 0.01, never the
    // raw products.
    QCOMPARE(w.camera->last()->zooms, (QList<double>{2.0, 4.0, 1.0}));
    // Even counted from the maximum, 4.0 × 0.2 = 0.8 is below 1.0, and 1.0 is already set.
    s->onScaleUpdate(0.2); // still below the minimum: no change, nothing sent
    QCOMPARE(w.camera->last()->zooms.size(), 3);
    // Ctrl + wheel is the desktop's pinch.
    QWheelEvent wheel(QPointF(100, 300), s->mapToGlobal(QPointF(100, 300)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s, &wheel);
    // One wheel notch up, from zoom 1.0. Only the direction and the upper bound are checked, so
    // the size of a step may change.
    QVERIFY(s->currentZoom() > 1.0);
    QVERIFY(s->currentZoom() <= 4.0);
}

void CameraScreenTest::focusBox()
{
    CameraWorld w;
    auto *s = w.open();
    // The fractions below are worked out from this size; another size would make them wrong.
    QCOMPARE(s->size(), QSize(390, 844));
    s->onTapToFocus(QPointF(195, 211));
    QVERIFY(s->showFocusBox());
    QCOMPARE(*s->focusPoint(), QPointF(195, 211));
    // The camera gets the point as a fraction of the view: 195 / 390 = 0.5 and 211 / 844 = 0.25.
    // The square itself keeps the widget position.
    QCOMPARE(w.camera->last()->focusPoints, QList<QPointF>{QPointF(0.5, 0.25)});
    QCOMPARE(w.camera->last()->exposurePoints, QList<QPointF>{QPointF(0.5, 0.25)});
    QVERIFY(s->focusTimer()->isActive());
    QCOMPARE(s->focusTimer()->interval(), 2000);
    s->onTapToFocus(QPointF(39, 84.4)); // a second tap moves the square and restarts the 2 s
    QCOMPARE(*s->focusPoint(), QPointF(39, 84.4));
    // Fires the timer by hand instead of waiting two seconds.
    QMetaObject::invokeMethod(s->focusTimer(), "timeout");
    QVERIFY(!s->showFocusBox());
}

void CameraScreenTest::torch()
{
    CameraWorld w;
    auto *s = w.open();
    QCOMPARE(s->flashMode(), FlashMode::Off);
    s->findChild<QToolButton *>("camera_flash")->click();
    ScreenFixture::settle();
    QCOMPARE(s->flashMode(), FlashMode::Torch);
    // Set while the torch is on, so the next click is a switch-off that meets the failing torch,
    // and the one after it a switch-on that fails.
    w.camera->capture().torchFails = true;
    s->findChild<QToolButton *>("camera_flash")->click();
    ScreenFixture::settle();
    QCOMPARE(s->flashMode(), FlashMode::Off); // off always works
    s->findChild<QToolButton *>("camera_flash")->click();
    ScreenFixture::settle();
    QCOMPARE(s->flashMode(), FlashMode::Off); // a failed torch changes nothing
}

void CameraScreenTest::switchCamera()
{
    CameraWorld w;
    auto *s = w.open();
    s->findChild<QToolButton *>("camera_switch")->click();
    ScreenFixture::settle();
    QTRY_VERIFY(s->isInitialized());
    QCOMPARE(s->cameraIndex(), 1);
    QVERIFY(s->isFrontCamera());
    // Switching makes a second controller; the first is disposed and not kept for switching back.
    QCOMPARE(w.camera->controllers().size(), 2);
    QVERIFY(w.camera->controllers().first()->disposed);
    QCOMPARE(w.camera->openCameras(), 1);

    // Installs its own service while the first world still lives, so from here on the counts must
    // be read from this world's camera.
    CameraWorld single(QList{FakeCameraBackend::backCamera()});
    auto *one = single.open();
    one->switchCamera();
    ScreenFixture::settle();
    // With nothing to switch to, the open camera is left alone instead of being closed and opened
    // again.
    QCOMPARE(single.camera->controllers().size(), 1);
    QVERIFY(one->isInitialized());
}

void CameraScreenTest::backgroundClosesAndReopens()
{
    CameraWorld w;
    auto *s = w.open();
    // On the front camera first; otherwise reopening the back one could not be told from reopening
    // the same camera.
    s->switchCamera();
    ScreenFixture::settle();
    QVERIFY(s->isFrontCamera());
    s->startRecording();
    ScreenFixture::settle();
    QVERIFY(s->isRecording());
    platform::AppLifecycle::instance().setState(platform::AppLifecycleState::Paused);
    ScreenFixture::settle();
    QCOMPARE(w.camera->openCameras(), 0);
    QVERIFY(!s->isRecording()); // the cut-off recording is left; the screen can capture again
    QVERIFY(!s->isInitialized());
    platform::AppLifecycle::instance().setState(platform::AppLifecycleState::Resumed);
    ScreenFixture::settle();
    QTRY_VERIFY(s->isInitialized());
    QVERIFY(!s->isFrontCamera()); // the first back camera again
    QCOMPARE(w.camera->openCameras(), 1);

    // In the review nothing is reopened.
    s->takePicture();
    QTRY_VERIFY(s->capturedPath());
    // Taken before the round trip, so a controller made and closed again during it would still
    // show in the count.
    const int made = int(w.camera->controllers().size());
    // Inactive this time, not Paused, and with no settling in between, as in a short interruption.
    platform::AppLifecycle::instance().setState(platform::AppLifecycleState::Inactive);
    platform::AppLifecycle::instance().setState(platform::AppLifecycleState::Resumed);
    ScreenFixture::settle();
    QVERIFY(s->capturedPath());
    QCOMPARE(w.camera->controllers().size(), made);
    // Retake opens the first back camera.
    s->findChild<QToolButton *>("camera_retake")->click();
    ScreenFixture::settle();
    QTRY_VERIFY(s->isInitialized());
    QVERIFY(!s->capturedPath());
    QCOMPARE(s->controller()->description(), FakeCameraBackend::backCamera());
}

void CameraScreenTest::closeGivesNoResult()
{
    CameraWorld w;
    auto *s = w.open();
    s->findChild<QToolButton *>("camera_close")->click();
    QVERIFY(w.closedWithoutResult());
    // The route's end alone would not show this: the camera must have been released with the
    // screen.
    QCOMPARE(w.camera->openCameras(), 0);
}

void CameraScreenTest::sheetReceivesTheCapture()
{
    // A lone front camera makes the capture go through the flip, which the mirrored check at the
    // end relies on.
    CameraWorld w(QList{FakeCameraBackend::frontCamera()});
    QTemporaryDir documents;
    const Task task(QStringLiteral("t"), QStringLiteral("Stretch"), std::chrono::minutes(10),
                    ScreenFixture::defaultNow(), {});
    w.fixture->setTasks({task});
    auto sheetResult = TaskCompletionSheet::show(w.fixture->container(), task, std::chrono::minutes(10), false,
                                                 w.fixture->navigator());
    ScreenFixture::settle();
    // The sheet is a route of the same navigator, so the topmost widget is the sheet now and the
    // camera screen after the tap.
    auto *sheet = qobject_cast<TaskCompletionSheet *>(w.fixture->navigator()->topWidget());
    QVERIFY(sheet);
    sheet->findChild<QPushButton *>("journal_add_record")->click();
    ScreenFixture::settle();
    auto *capture = sheet->findChild<QWidget *>("completion_capture");
    QTest::mouseClick(capture, Qt::LeftButton, {}, QPoint(capture->width() / 2, 20));
    ScreenFixture::settle();
    auto *camera = qobject_cast<CameraScreen *>(w.fixture->navigator()->topWidget());
    QVERIFY(camera);
    QTRY_VERIFY(camera->isInitialized());
    camera->takePicture();
    QTRY_VERIFY(camera->capturedPath());
    const QString path = *camera->capturedPath();
    camera->confirm();
    ScreenFixture::settle();
    // The sheet keeps the path the camera screen confirmed.
    QCOMPARE(sheet->imagePath(), std::optional(path));
    QVERIFY(!sheet->isMirrored()); // flipped already
    // Confirming closes the camera's route only; the sheet beneath stays open and its own future
    // is still pending.
    QVERIFY(!sheetResult.isFinished());
}

QTEST_MAIN(CameraScreenTest)
#include "test_camera_screen.moc"
