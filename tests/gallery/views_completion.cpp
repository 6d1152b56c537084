// The completion sheet (celebration, record with a photo, a video, a place) and the camera
// screen (live on the fake camera, review, error view).

#include "gallery/gallery.h"

#include "app/data/services/camera_service.h"
#include "app/data/services/location_service.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/task/camera_screen.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "platform/base/accessibility.h"
#include "support/fake_camera.h"
#include "support/fake_location.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

using namespace vorlo;
using namespace std::chrono_literals;
using vorlo::gallery::Scene;
using vorlo::testing::FakeCameraBackend;
using vorlo::testing::FakeGeocoder;
using vorlo::testing::FakeGeolocation;
using vorlo::testing::ScreenFixture;

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A made-up view through a lens: sky, hills, a sun.
QImage scenery(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x5D, 0x9C, 0xEC));
    sky.setColorAt(0.6, QColor(0xF8, 0xC2, 0x8B));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xE0, 0x82));
    p.drawEllipse(QPointF(size.width() * 0.7, size.height() * 0.35), size.width() * 0.09, size.width() * 0.09);
    p.setBrush(QColor(0x3E, 0x7D, 0x4A));
    QPolygonF hills;
    hills << QPointF(0, size.height()) << QPointF(0, size.height() * 0.62)
          << QPointF(size.width() * 0.35, size.height() * 0.5) << QPointF(size.width() * 0.7, size.height() * 0.66)
          << QPointF(size.width(), size.height() * 0.56) << QPointF(size.width(), size.height());
    p.drawPolygon(hills);
    return img;
}

QString picture(const QString &name, QSize size)
{
    QString path = folder().filePath(name);
    if (!QFileInfo::exists(path))
        scenery(size).save(path);
    return path;
}

// Doubles for the two services the sheet reaches on its own; a place only when asked.
void services(bool withPlace, const std::shared_ptr<FakeCameraBackend> &camera = std::make_shared<FakeCameraBackend>())
{
    auto geolocation = std::make_shared<FakeGeolocation>();
    geolocation->servicesEnabled = withPlace;
    auto geocoder = std::make_shared<FakeGeocoder>();
    geocoder->marks = {platform::Placemark{QStringLiteral("Peace Hotel"), QStringLiteral("Nanjing East Road"),
                                           QStringLiteral("Huangpu"), QStringLiteral("Shanghai")}};
    LocationService::setInstance(std::make_unique<LocationService>(geolocation, geocoder));
    CameraService::setInstance(std::make_unique<CameraService>(camera));
}

Task finished(Scene &s)
{
    const bool zh = s.language() == QLatin1String("zh");
    return Task(QStringLiteral("gallery-task"),
                zh ? QStringLiteral("写季度报告") : QStringLiteral("Write the quarterly report"), 25min,
                ScreenFixture::defaultNow().addSecs(-1800), {});
}

TaskCompletionSheet *sheetOver(Scene &s, const Task &task, Duration actual, bool withPlace)
{
    services(withPlace);
    s.setTasks({task});
    s.setRoot(new MainScreen(s.container()));
    TaskCompletionSheet::show(s.container(), task, actual, false, s.navigator());
    ScreenFixture::settle();
    auto *sheet = qobject_cast<TaskCompletionSheet *>(s.navigator()->topWidget());
    if (sheet && sheet->checkAnimation())
        sheet->checkAnimation()->setCurrentTime(sheet->checkAnimation()->duration());
    return sheet;
}

void recordMode(TaskCompletionSheet *sheet)
{
    if (auto *b = sheet->findChild<QPushButton *>("journal_add_record"))
        b->click();
    ScreenFixture::settle();
}

} // namespace

VORLO_GALLERY_VIEW_SIZES(task_completion_sheet, (QList<QSize>{{844, 390}}),
                         [](Scene &s) { sheetOver(s, finished(s), 30min, false); });

VORLO_GALLERY_VIEW(task_completion_sheet_quick_focus, [](Scene &s) {
    const Task focus(QStringLiteral("gallery-focus"),
                     s.language() == QLatin1String("zh") ? QStringLiteral("专注") : QStringLiteral("Quick Focus"),
                     25min, ScreenFixture::defaultNow().addSecs(-1500), {}, {.isQuickFocus = true});
    sheetOver(s, focus, 25min, false);
});

VORLO_GALLERY_VIEW(task_completion_record_photo, [](Scene &s) {
    auto *sheet = sheetOver(s, finished(s), 30min, false);
    recordMode(sheet);
    sheet->attachCameraResult({.path = picture("photo.jpg", {1200, 900})});
});

VORLO_GALLERY_VIEW(task_completion_record_video, [](Scene &s) {
    auto *sheet = sheetOver(s, finished(s), 22min, false);
    recordMode(sheet);
    sheet->attachCameraResult({.path = folder().filePath("clip.mp4"),
                               .isVideo = true,
                               .mirrored = true,
                               .thumbnail = picture("thumb.jpg", {1080, 1920})});
});

VORLO_GALLERY_VIEW(task_completion_record_place, [](Scene &s) {
    auto *sheet = sheetOver(s, finished(s), 25min, true);
    recordMode(sheet);
});

VORLO_GALLERY_VIEW_SIZES(task_completion_decision_note, (QList<QSize>{{844, 390}}), [](Scene &s) {
    const Task decision(
        QStringLiteral("gallery-decision"),
        s.language() == QLatin1String("zh") ? QStringLiteral("茶还是咖啡") : QStringLiteral("Tea or coffee"), 0min,
        ScreenFixture::defaultNow(), {},
        {.journalNote = s.language() == QLatin1String("zh") ? QStringLiteral("茶") : QStringLiteral("Tea wins"),
         .isDecision = true});
    services(false);
    s.setRoot(new MainScreen(s.container()));
    TaskCompletionSheet::show(s.container(), decision, 0min, false, s.navigator());
    ScreenFixture::settle();
    if (auto *sheet = qobject_cast<TaskCompletionSheet *>(s.navigator()->topWidget()))
        sheet->checkAnimation()->setCurrentTime(600);
});

namespace {

CameraScreen *camera(Scene &s, const std::shared_ptr<FakeCameraBackend> &backend)
{
    backend->capture().previewFrame = scenery({720, 1280});
    backend->capture().picture = scenery({720, 1280});
    services(false, backend);
    s.setRoot(new MainScreen(s.container()));
    auto *screen = new CameraScreen(s.container());
    s.navigator()->push(screen);
    ScreenFixture::settle();
    return screen;
}

// A video recorded and stopped; with waitForReview, until its review is shown.
void recordVideo(CameraScreen *screen, bool waitForReview)
{
    screen->startRecording();
    ScreenFixture::settle();
    screen->stopRecording();
    if (waitForReview)
        gallery::waitUntil([screen] { return screen->capturedPath().has_value(); }, 60000);
}

} // namespace

VORLO_GALLERY_VIEW(camera_screen, [](Scene &s) {
    auto *screen = camera(s, std::make_shared<FakeCameraBackend>());
    screen->onTapToFocus(QPointF(250, 380));
    ScreenFixture::settle();
});

VORLO_GALLERY_VIEW(camera_screen_review, [](Scene &s) {
    auto *screen = camera(s, std::make_shared<FakeCameraBackend>());
    screen->takePicture();
    for (int i = 0; i < 50 && !screen->capturedPath(); ++i)
        ScreenFixture::settle();
});

VORLO_GALLERY_VIEW(camera_screen_error, [](Scene &s) {
    auto backend = std::make_shared<FakeCameraBackend>();
    backend->setOpening(FakeCameraBackend::Opening::Fail);
    camera(s, backend);
});
// A decision without any note opens with skip and add record (an empty note opens the note).
VORLO_GALLERY_VIEW(task_completion_decision_no_note, [](Scene &s) {
    const Task decision(QStringLiteral("gallery-decision"),
                        s.language() == QLatin1String("zh") ? QStringLiteral("茶还是咖啡")
                                                            : QStringLiteral("Tea or coffee"),
                        0min, ScreenFixture::defaultNow(), {}, {.isDecision = true});
    services(false);
    s.setRoot(new MainScreen(s.container()));
    TaskCompletionSheet::show(s.container(), decision, 0min, false, s.navigator());
    ScreenFixture::settle();
    if (auto *sheet = qobject_cast<TaskCompletionSheet *>(s.navigator()->topWidget()))
        sheet->checkAnimation()->setCurrentTime(600);
});
// The camera recording, saving the video it stopped, reviewing it, and with the torch on.
VORLO_GALLERY_VIEW(camera_screen_recording, [](Scene &s) {
    auto *screen = camera(s, std::make_shared<FakeCameraBackend>());
    screen->startRecording();
    ScreenFixture::settle();
});
VORLO_GALLERY_VIEW(camera_screen_saving_video,
                   [](Scene &s) { recordVideo(camera(s, std::make_shared<FakeCameraBackend>()), false); });
// A real clip recorded: its thumbnail is made from it, behind the play button.
VORLO_GALLERY_VIEW(camera_screen_video_review, [](Scene &s) {
    auto backend = std::make_shared<FakeCameraBackend>();
    backend->capture().videoSource = gallery::clipPath();
    recordVideo(camera(s, backend), true);
});
// A recording whose thumbnail could not be made: the faded video-camera icon.
VORLO_GALLERY_VIEW(camera_screen_video_review_no_thumbnail,
                   [](Scene &s) { recordVideo(camera(s, std::make_shared<FakeCameraBackend>()), true); });
VORLO_GALLERY_VIEW(camera_screen_torch, [](Scene &s) {
    auto *screen = camera(s, std::make_shared<FakeCameraBackend>());
    screen->toggleFlash();
    ScreenFixture::settle();
});
namespace {
void pressControl(TaskCompletionSheet *sheet, const char *name)
{
    if (auto *w = sheet->findChild<QWidget *>(QString::fromLatin1(name)))
        platform::doAccessibleAction(w, QStringLiteral("Press"));
    ScreenFixture::settle();
}
} // namespace
// The record panel's library choice, a place being found, and a place that cannot be found.
VORLO_GALLERY_VIEW_SIZES(task_completion_picker_sheet, (QList<QSize>{{844, 390}}), [](Scene &s) {
    auto *sheet = sheetOver(s, finished(s), 30min, false);
    recordMode(sheet);
    pressControl(sheet, "completion_gallery");
});
VORLO_GALLERY_VIEW(task_completion_locating, [](Scene &s) {
    auto *sheet = sheetOver(s, finished(s), 30min, false);
    recordMode(sheet);
    auto geolocation = std::make_shared<FakeGeolocation>();
    geolocation->holdPosition = true;
    LocationService::setInstance(std::make_unique<LocationService>(geolocation, std::make_shared<FakeGeocoder>()));
    pressControl(sheet, "completion_location");
});
VORLO_GALLERY_VIEW(task_completion_location_error, [](Scene &s) {
    auto *sheet = sheetOver(s, finished(s), 30min, false);
    recordMode(sheet);
    pressControl(sheet, "completion_location");
});
// A video without a picture yet: the thumbnail is being made from the real clip, drawn before
// the event loop can hand the sheet the finished thumbnail.
VORLO_GALLERY_VIEW_AT_ONCE(task_completion_thumbnail_loading, [](Scene &s) {
    auto *sheet = sheetOver(s, finished(s), 22min, false);
    recordMode(sheet);
    // The preview laid out first (a video that yields no thumbnail takes the same box)...
    sheet->attachCameraResult({.path = folder().filePath("clip.mp4"), .isVideo = true});
    gallery::waitUntil([sheet] { return !sheet->isGeneratingThumbnail(); }, 60000);
    // ...then the real clip, whose thumbnail is still being made when the picture is taken.
    sheet->attachCameraResult({.path = gallery::clipPath(), .isVideo = true});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
});
// A video of which no thumbnail could be made: the video-camera icon over "Loading...".
VORLO_GALLERY_VIEW(task_completion_video_loading, [](Scene &s) {
    auto *sheet = sheetOver(s, finished(s), 22min, false);
    recordMode(sheet);
    sheet->attachCameraResult({.path = folder().filePath("clip.mp4"), .isVideo = true});
    gallery::waitUntil([sheet] { return !sheet->isGeneratingThumbnail(); }, 60000);
});
