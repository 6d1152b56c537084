/*
 * Runs a capture from opening a camera to handing back a CameraResult. initCamera takes a
 * prewarmed controller or picks a camera from the list for startCamera; a photo or a finished
 * video then sets capturedPath_, releases the camera and brings up the review, from which the user
 * retakes or confirms. The methods change member state and call refresh, which alone decides which
 * view is visible. Camera calls answer later through lifetime().whenFinished, so their callbacks
 * check closed_ or compare controller_ with the one they started on before going on.
 */
#include "app/ui/screens/task/camera_screen.h"

#include "app/ui/kit/layout_builder.h"
#include "app/ui/screens/task/camera_parts.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/media_providers.h"
#include "app/data/services/camera_service.h"
#include "app/ui/kit/focus_ring.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/snack_bar_helper.h"
#include "app/ui/kit/video_player_dialog.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/app_lifecycle.h"
#include "platform/base/debug_log.h"
#include "platform/kit/long_press.h"
#include "platform/kit/safe_area.h"
#include "platform/kit/video_thumbnail.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace vorlo {

using platform::CameraDescription;
using platform::CameraLensDirection;
using platform::debugLog;
using platform::FlashMode;

namespace {

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

using platform::failureOf;

// Tells whether a finished future holds no exception and was not cancelled. waitForFinished
// rethrows a stored exception and is not const, hence the copy, which shares the same state. The
// callers here pass futures that have already finished, so nothing blocks. A true result does not
// promise a value, which is why callers that read one also check resultCount().
template <class T>
bool succeeded(const QFuture<T> &f)
{
    try {
        QFuture<T>(f).waitForFinished();
    } catch (...) {
        return false;
    }
    return !f.isCanceled();
}

// The size sets only the clickable square; the icon stays at 28. Callers that want a larger
// picture must set both the icon size and the icon again, as the review's buttons do.
QToolButton *iconButton(AppIcon icon, const QString &name, QWidget *parent, int size = 48)
{
    auto *b = new QToolButton(parent);
    b->setIcon(AppIcons::icon(icon, AppTheme::of(parent).onMedia, 28));
    b->setIconSize(QSize(28, 28));
    b->setFixedSize(size, size);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(name);
    b->setToolTip(name);
    return b;
}

} // namespace

// Turns encoded picture bytes into a JPEG flipped left to right, or nullopt when decoding or
// encoding fails. takePicture runs it on a worker thread, so it must work on its argument alone
// and touch no widget or screen state.
std::optional<QByteArray> CameraScreen::processFrontCameraImage(const QByteArray &bytes)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    reader.setAutoTransform(true); // bakes the recorded orientation into the pixels
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // The flip has to follow the orientation step. On a picture stored with a quarter turn,
    // flipping the raw pixels sideways would come out upside down once it is rotated.
    image = image.mirrored(true, false);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    if (!writer.write(image))
        return std::nullopt;
    return out;
}

CameraScreen::CameraScreen(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, AppStrings::get(QStringLiteral("camera_title"), container.read(localeProvider)), parent)
{
    setObjectName(QStringLiteral("CameraScreen"));
    // Esc is the desktop's way back: like the close control, it closes with no result.
    platform::Navigator::setClosesOnEscape(this);
    language_ = read(localeProvider);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::of(this).media);
    setPalette(pal);

    focusTimer_ = lifetime().timer(kFocusBoxMs, true);
    connect(focusTimer_, &QTimer::timeout, this, [this] {
        showFocusBox_ = false;
        refresh();
    });
    recordingTimer_ = lifetime().timer(1000);
    connect(recordingTimer_, &QTimer::timeout, this, [this] { onRecordingTick(); });
    // Drives the shutter's scale: 1.0 at rest is a disc 80 across, 1.5 is 120. Recording plays it
    // forward and stopping plays it backward. The end value is tied to the shutter's fixed size of
    // 124, so a larger one would be clipped.
    recordBtnController_ = new QVariantAnimation(lifetime().context());
    recordBtnController_->setDuration(200);
    recordBtnController_->setStartValue(1.0);
    recordBtnController_->setEndValue(1.5);
    recordBtnController_->setEasingCurve(QEasingCurve::InOutCubic);

    preview_ = new detail::CameraPreview(this);
    preview_->setObjectName(QStringLiteral("camera_preview"));
    platform::setAccessible(preview_, AppStrings::get(QStringLiteral("camera_viewfinder"), language_),
                            QAccessible::Graphic);

    spinner_ = new detail::CameraSpinner(this);
    spinner_->setObjectName(QStringLiteral("camera_spinner"));

    // Error view (the same texts in every language).
    errorView_ = new QWidget(this);
    errorView_->setObjectName(QStringLiteral("camera_error"));
    errorView_->setAutoFillBackground(true);
    errorView_->setPalette(pal);
    auto *errorIcon = new QLabel(errorView_);
    errorIcon->setPixmap(AppIcons::pixmap(AppIcon::ErrorOutline, AppTheme::of(this).danger, 64));
    errorIcon->setAlignment(Qt::AlignCenter);
    auto *errorTitle = new QLabel(QStringLiteral("相机错误"), errorView_);
    errorTitle->setObjectName(QStringLiteral("camera_error_title"));
    AppTheme::setRole(errorTitle, StyleRole::OnDark);
    errorTitle->setFont(AppTheme::font(20, QFont::Bold));
    errorTitle->setAlignment(Qt::AlignCenter);
    errorText_ = new QLabel(errorView_);
    errorText_->setObjectName(QStringLiteral("camera_error_text"));
    AppTheme::setRole(errorText_, StyleRole::OnDark);
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignCenter);
    auto *errorClose = new QPushButton(QStringLiteral("关闭"), errorView_);
    errorClose->setObjectName(QStringLiteral("camera_error_close"));
    errorClose->setCursor(Qt::PointingHandCursor);
    AppTheme::setRole(errorClose, StyleRole::OnDark);
    layout::Column{layout::Margins{32, 32, 32, 32},
                   layout::Stretch{},
                   errorIcon,
                   layout::Space{12},
                   errorTitle,
                   layout::Space{8},
                   errorText_,
                   layout::Space{24},
                   layout::Item{errorClose, 0, Qt::AlignHCenter},
                   layout::Stretch{}}
        .attachTo(errorView_);
    connect(errorClose, &QPushButton::clicked, this, [this] { close(); });

    // Capture controls over the preview.
    captureLayer_ = new QWidget(this);
    captureLayer_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    captureLayer_->setAttribute(Qt::WA_NoSystemBackground);
    closeButton_ = iconButton(AppIcon::Close, AppStrings::get(QStringLiteral("nav_close"), language_), this);
    closeButton_->setObjectName(QStringLiteral("camera_close"));
    connect(closeButton_, &QToolButton::clicked, this, [this] { close(); });
    flashButton_ = iconButton(AppIcon::FlashOff, AppStrings::get(QStringLiteral("camera_torch"), language_), this);
    flashButton_->setObjectName(QStringLiteral("camera_flash"));
    connect(flashButton_, &QToolButton::clicked, this, [this] { toggleFlash(); });
    shutter_ = new detail::CameraShutter(this);
    shutter_->setObjectName(QStringLiteral("camera_shutter"));
    platform::setAccessible(shutter_, AppStrings::get(QStringLiteral("camera_shutter"), language_), QAccessible::Button,
                            AppStrings::get(QStringLiteral("camera_hint"), language_));
    // A tap takes a photo and a hold records; assistive technology has an action for each.
    platform::setAccessibleBehaviour(
        shutter_,
        {.press =
             [this] {
                 // Mirrors the tap handler below: while a recording runs, a press takes no photo.
                 // The extra action toggles instead, because assistive technology has no hold to
                 // release.
                 if (!isRecording_)
                     takePicture();
             },
         .actions = {{AppStrings::get(QStringLiteral("camera_record_video"), language_), [this] {
                          if (isRecording_)
                              stopRecording();
                          else
                              startRecording();
                      }}}});
    // 62 is half the shutter's side of 124, which makes the ring a circle.
    FocusRing::attach(shutter_, 62);
    auto *press = new platform::LongPressDetector(shutter_);
    connect(press, &platform::LongPressDetector::tapped, this, [this] {
        if (!isRecording_)
            takePicture();
    });
    connect(press, &platform::LongPressDetector::longPressStarted, this, [this] {
        if (!isRecording_)
            startRecording();
    });
    connect(press, &platform::LongPressDetector::longPressEnded, this, [this] {
        if (isRecording_)
            stopRecording();
    });
    // The shutter is the connection's context, so the connection ends with the widget the lambda
    // draws on.
    connect(recordBtnController_, &QVariantAnimation::valueChanged, shutter_,
            [this](const QVariant &v) { shutter_->setScale(v.toDouble()); });
    switchButton_ = iconButton(AppIcon::CameraSwitch,
                               AppStrings::get(QStringLiteral("camera_switch_camera"), language_), this);
    switchButton_->setObjectName(QStringLiteral("camera_switch"));
    connect(switchButton_, &QToolButton::clicked, this, [this] { switchCamera(); });
    hint_ = new QLabel(AppStrings::get(QStringLiteral("camera_hint"), language_), this);
    hint_->setObjectName(QStringLiteral("camera_hint"));
    AppTheme::setRole(hint_, StyleRole::OnDarkMuted);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setFont(AppTheme::font(12));
    veil_ = new detail::CameraVeil(this);
    veil_->setObjectName(QStringLiteral("camera_saving"));

    // Review.
    review_ = new detail::CameraReview(this);
    review_->setObjectName(QStringLiteral("camera_review"));
    auto *play = iconButton(AppIcon::Play, AppStrings::get(QStringLiteral("camera_play"), language_), review_, 72);
    play->setObjectName(QStringLiteral("camera_play"));
    play->setIconSize(QSize(48, 48));
    play->setIcon(AppIcons::icon(AppIcon::Play, AppTheme::of(this).onMedia, 48));
    AppTheme::setRole(play, StyleRole::MediaDisc); // white on a bright picture needs its veil
    connect(play, &QToolButton::clicked, this, [this] { openVideo(); });
    auto *retakeButton = iconButton(AppIcon::Replay, AppStrings::get(QStringLiteral("camera_retake"), language_),
                                    review_, 72);
    retakeButton->setObjectName(QStringLiteral("camera_retake"));
    retakeButton->setIconSize(QSize(40, 40)); // as large as the confirm's check beside it
    retakeButton->setIcon(AppIcons::icon(AppIcon::Replay, AppTheme::lightTheme().onMedia, 40));
    AppTheme::setRole(retakeButton, StyleRole::MediaDisc);
    connect(retakeButton, &QToolButton::clicked, this, [this] { retake(); });
    auto *confirmButton = new QToolButton(review_);
    confirmButton->setObjectName(QStringLiteral("camera_confirm"));
    confirmButton->setAccessibleName(AppStrings::get(QStringLiteral("camera_confirm"), language_));
    confirmButton->setFixedSize(72, 72);
    confirmButton->setIconSize(QSize(40, 40));
    confirmButton->setIcon(AppIcons::icon(AppIcon::Check, AppTheme::of(this).onMedia, 40));
    AppTheme::setRole(confirmButton, StyleRole::ConfirmDisc);
    confirmButton->setCursor(Qt::PointingHandCursor);
    connect(confirmButton, &QToolButton::clicked, this, [this] { confirm(); });

    // Any state other than Resumed releases the camera. Resumed opens it again, but not during a
    // review, which needs no camera, nor when a controller exists or an opening is under way,
    // which would open a second one.
    lifetime().hold(platform::AppLifecycle::instance().changes().listen([this](const platform::AppLifecycleState &s) {
        if (closed_)
            return;
        if (s == platform::AppLifecycleState::Resumed) {
            if (!capturedPath_ && !controller_ && !initializing_)
                initCamera();
        } else if (controller_) {
            disposeController();
        }
    }));

    // With no controller, error or capture yet, the state calls for the spinner, so that is in
    // place before the camera is asked for.
    refreshNow();
    initCamera();
}

// Covers destruction without a prior close; onClosed does its work once, so a second call is
// harmless.
CameraScreen::~CameraScreen() { onClosed(); }

bool CameraScreen::debugToasts() { return read(debugLogEnabledProvider); }

// The insets are worked out from the window's size, which can differ once the screen is shown in
// its window, so the controls are placed again here.
void CameraScreen::showEvent(QShowEvent *event)
{
    Screen::showEvent(event);
    layoutChildren();
}

void CameraScreen::resizeEvent(QResizeEvent *event)
{
    Screen::resizeEvent(event);
    layoutChildren();
}

// Places the views by hand, working up from the bottom edge. On a 400x800 page without insets the
// hint starts at 800 - 8 - 24 = 768, the bottom row stands on 764, and the shutter's top is 764 -
// 124 = 640. The preview must keep the page's own rectangle, because onTapToFocus divides the
// preview's coordinates by the screen's size.
void CameraScreen::layoutChildren()
{
    const QRect r = rect();
    for (QWidget *w : std::initializer_list<QWidget *>{preview_, spinner_, errorView_, veil_, review_})
        w->setGeometry(r);
    // The rows keep inside the safe area; the preview runs under the insets.
    const QMargins safe = platform::safeAreaInsets(window() ? window()->size() : size());
    const int top = std::max(48, safe.top() + 1);
    closeButton_->move(16 + safe.left(), top);
    flashButton_->move(r.width() - 16 - safe.right() - flashButton_->width(), top);
    const int hintHeight = 24;
    const int hintTop = r.height() - safe.bottom() - 8 - hintHeight;
    const int bottom = hintTop - 4; // the bottom row stands on the hint
    shutter_->move((r.width() - shutter_->width()) / 2, bottom - shutter_->height());
    switchButton_->move(shutter_->geometry().right() + 40,
                        shutter_->geometry().center().y() - switchButton_->height() / 2);
    hint_->setGeometry(0, hintTop, r.width(), hintHeight);
    // The review's buttons are not kept as members, so they are looked up by object name; renaming
    // one in the constructor leaves it unplaced without an error.
    if (auto *play = review_->findChild<QToolButton *>("camera_play"))
        play->move((r.width() - play->width()) / 2, (r.height() - play->height()) / 2);
    // Retake and confirm share one centre line above the home indicator.
    const int reviewCentre = r.height() - std::max(safe.bottom(), 24) - 36 - 24;
    // The centre leaves 24 or the larger bottom inset, then 24 more and 36, half a button's
    // height: on an 800 high page without insets it is 716.
    if (auto *retakeButton = review_->findChild<QToolButton *>("camera_retake"))
        retakeButton->move(40 + safe.left(), reviewCentre - retakeButton->height() / 2);
    if (auto *confirmButton = review_->findChild<QToolButton *>("camera_confirm"))
        confirmButton->move(r.width() - 40 - safe.right() - confirmButton->width(),
                            reviewCentre - confirmButton->height() / 2);
}

// Derives what is visible from the state. A review wins over an error, an error over the live
// preview, and the spinner fills the rest, so exactly one of the four shows. Methods that change
// the flags read here must call it afterwards, or the screen keeps showing the former state.
void CameraScreen::refresh()
{
    const bool reviewing = capturedPath_.has_value();
    const bool error = !reviewing && errorMessage_.has_value();
    const bool live = !reviewing && !error && isInitialized_ && controller_;
    review_->setVisible(reviewing);
    if (reviewing) {
        // A video is represented by its thumbnail, which may be missing; the review then paints an
        // icon. A photo is shown from its own file.
        review_->set(isVideo_ ? thumbnailPath_ : capturedPath_, captureMirrored_);
        if (auto *play = review_->findChild<QToolButton *>("camera_play"))
            play->setVisible(isVideo_);
    }
    errorView_->setVisible(error);
    if (error)
        errorText_->setText(*errorMessage_);
    spinner_->setVisible(!reviewing && !error && !live);
    preview_->setVisible(live);
    for (QWidget *w : std::initializer_list<QWidget *>{closeButton_, flashButton_, shutter_, switchButton_})
        w->setVisible(live);
    hint_->setVisible(live && !isRecording_);
    veil_->setVisible(live && isSavingVideo_);
    // Without a picture there is still a way out.
    closeButton_->setVisible(!reviewing && !error);
    flashButton_->setIcon(AppIcons::icon(flashMode_ == FlashMode::Off ? AppIcon::FlashOff : AppIcon::FlashOn,
                                         AppTheme::of(this).onMedia, 28));
    // The order matters: the close button goes above the full-page views, then the veil above
    // everything, so while a video is being saved it covers the controls and takes their clicks.
    closeButton_->raise();
    veil_->raise();
    // Both paint from this screen's recording and focus state and have no setter for it, so they
    // need a repaint even when their visibility did not change.
    shutter_->update();
    preview_->update();
}

void CameraScreen::wheelEvent(QWheelEvent *event)
{
    // Pinch zoom on the desktop: Ctrl + wheel, one gesture per wheel step.
    if (!(event->modifiers() & Qt::ControlModifier)) {
        Screen::wheelEvent(event);
        return;
    }
    // Each event is a gesture of its own, so the factors multiply up. A wheel step is 120 units:
    // one step up gives 1.1, two in one event 1.21, one step down about 0.91.
    onScaleStart();
    onScaleUpdate(std::pow(1.1, event->angleDelta().y() / 120.0));
    event->accept();
}

// initializing_ stays set until a controller has been taken over or the camera list has been dealt
// with, which keeps a Resumed event from starting a second opening. If the service is still
// warming up, the screen waits for that; the outcome is not read here, since initAfterWarmUp asks
// the service itself.
void CameraScreen::initCamera()
{
    initializing_ = true;
    auto &service = CameraService::instance();
    if (service.isInitializing()) {
        lifetime().whenFinished(service.prewarm(), [this](const QFuture<void> &) { initAfterWarmUp(); });
        return;
    }
    initAfterWarmUp();
}

// Tries the quickest source first: the prewarmed controller, then the service's known camera list,
// then a query to the backend. The last one answers later, so useList checks closed_ again by
// itself.
void CameraScreen::initAfterWarmUp()
{
    auto &service = CameraService::instance();
    if (closed_) {
        initializing_ = false;
        return;
    }
    if (service.isPrewarmed()) {
        // Taking the controller moves its ownership to this screen, which has to dispose of it
        // from here on.
        std::unique_ptr<platform::CameraController> taken = service.takeController();
        if (taken && taken->isInitialized()) {
            controller_ = std::move(taken);
            cameras_ = service.cameras().value_or(QList<CameraDescription>());
            // Finds the running camera in the list by name, so that switchCamera moves on from the
            // right place. Without a match the index stays 0.
            cameraIndex_ = 0;
            for (int i = 0; i < cameras_.size(); ++i)
                if (cameras_[i].name == controller_->description().name)
                    cameraIndex_ = i;
            // With an empty list there is nothing to index, so the controller's own description
            // decides.
            isFrontCamera_ = cameras_.isEmpty() ? controller_->description().lensDirection == CameraLensDirection::Front
                                                : cameras_[cameraIndex_].lensDirection == CameraLensDirection::Front;
            maxZoom_ = controller_->maxZoomLevel();
            minZoom_ = controller_->minZoomLevel();
            controller_->setPreviewFrames(previewFrames());
            isInitialized_ = true;
            initializing_ = false;
            debugLog(QStringLiteral("Using prewarmed camera controller"));
            refresh();
            return;
        }
        // A controller that was taken but never became ready is released, and the opening goes on
        // from the camera list as if nothing had been prewarmed.
        if (taken)
            taken->dispose();
    }
    // Shared by the known list and the queried one. It picks the first back camera, or index 0 if
    // there is none: front, back, back gives 1. An empty list closes the screen with no result.
    auto useList = [this](const QList<CameraDescription> &list) {
        initializing_ = false;
        if (closed_)
            return;
        cameras_ = list;
        if (cameras_.isEmpty()) {
            close();
            return;
        }
        cameraIndex_ = 0;
        for (int i = 0; i < cameras_.size(); ++i) {
            if (cameras_[i].lensDirection == CameraLensDirection::Back) {
                cameraIndex_ = i;
                break;
            }
        }
        isFrontCamera_ = cameras_[cameraIndex_].lensDirection == CameraLensDirection::Front;
        startCamera(cameras_[cameraIndex_]);
    };
    if (service.cameras()) {
        useList(*service.cameras());
        return;
    }
    QFuture<QList<CameraDescription>> listed;
    try {
        // The call itself may throw, besides returning a future that fails later. Both ways end in
        // the error view with the same wording.
        listed = service.backend()->availableCameras();
    } catch (const std::exception &e) {
        initializing_ = false;
        debugLog(QStringLiteral("Camera init error: ") + platform::errorText(e));
        errorMessage_ = QStringLiteral("初始化相机失败：") + platform::errorText(e);
        refresh();
        return;
    }
    lifetime().whenFinished(listed, [this, useList](const QFuture<QList<CameraDescription>> &f) {
        if (!succeeded(f) || f.resultCount() == 0) {
            initializing_ = false;
            const QString error = failureOf(f);
            debugLog(QStringLiteral("Camera init error: ") + error);
            errorMessage_ = QStringLiteral("初始化相机失败：") + error;
            refresh();
            return;
        }
        useList(f.result());
    });
}

// Opens a camera in steps: create, initialize, read the zoom range, apply the flash mode.
// isInitialized_ turns true only after the last step, and until then the capture, focus and zoom
// methods return early and the spinner shows. A failure at any of these steps leads to the error
// view.
void CameraScreen::startCamera(const CameraDescription &camera)
{
    auto fail = [this](const QString &error) {
        debugLog(QStringLiteral("Camera start error: ") + error);
        if (closed_)
            return;
        errorMessage_ = QStringLiteral("启动相机失败: ") + error;
        refresh();
    };
    platform::CameraController *opening = nullptr;
    QFuture<void> initialized;
    try {
        controller_ = CameraService::instance().backend()->createController(camera, CameraService::cameraSettings());
        // Kept only to be compared with controller_ later. It must not be dereferenced, because
        // the controller may have been destroyed by the time the callbacks run.
        opening = controller_.get();
        controller_->setPreviewFrames(previewFrames());
        initialized = controller_->initialize();
    } catch (const std::exception &e) {
        fail(platform::errorText(e));
        return;
    }
    refresh();
    lifetime().whenFinished(initialized, [this, opening, fail](const QFuture<void> &f) {
        if (controller_.get() != opening)
            return; // switched, paused or closed meanwhile
        if (!succeeded(f) || !controller_->isInitialized()) {
            fail(failureOf(f));
            return;
        }
        maxZoom_ = controller_->maxZoomLevel();
        minZoom_ = controller_->minZoomLevel();
        currentZoom_ = std::clamp(currentZoom_, minZoom_, maxZoom_);
        // The chosen mode is applied to each newly started camera, so a torch that was on stays on
        // after a switch. A failure here counts as a failed start.
        lifetime().whenFinished(
            controller_->setFlashMode(flashMode_), [this, opening, fail](const QFuture<void> &flash) {
                if (controller_.get() != opening)
                    return;
                if (!succeeded(flash)) {
                    fail(failureOf(flash));
                    return;
                }
                (void)controller_->prepareForVideoRecording(); // not waited for; a failure is ignored
                isInitialized_ = true;
                refresh();
            });
    });
}

// The callback is held by the controller, so it captures a guarded pointer instead of this: a
// frame that arrives after the preview is gone is dropped.
std::function<void(const QImage &)> CameraScreen::previewFrames()
{
    return [preview = QPointer<detail::CameraPreview>(preview_)](const QImage &frame) {
        if (preview)
            preview->setFrame(frame);
    };
}

// Releases the camera and returns the recording state to rest; with no controller it still does
// the latter. Used for pausing, for a finished capture and for closing. Callers set capturedPath_
// beforehand when they have one, since the refresh at the end would otherwise show the spinner.
void CameraScreen::disposeController()
{
    if (recordingTimer_)
        recordingTimer_->stop();
    // The move empties controller_ before dispose runs, so callbacks still pending for this camera
    // find a different pointer and give up. Frames are cut off first, and an exception from
    // dispose is logged without stopping the clean-up.
    if (auto c = std::move(controller_)) {
        c->setPreviewFrames(nullptr);
        try {
            c->dispose();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Error disposing camera: ") + platform::errorText(e));
        }
    }
    // A recording cut off by the closed camera cannot be finished; the screen can capture again.
    isRecording_ = false;
    startingRecording_ = false;
    stoppingRecording_ = false;
    // When closing, the views are left alone; only the flags are reset.
    if (!closed_) {
        isInitialized_ = false;
        recordBtnController_->stop();
        shutter_->setScale(1.0);
        refresh();
    }
}

// Takes one photo. takingPicture_ stays set through the background flip until settle clears it, so
// neither a second photo nor a recording can start in between.
void CameraScreen::takePicture()
{
    if (!controller_ || !isInitialized_ || isRecording_ || takingPicture_ || startingRecording_)
        return;
    takingPicture_ = true;
    HapticHelper(container()).mediumImpact();
    // Remembered at the moment of the shot, because isFrontCamera_ may change before the picture
    // arrives.
    const bool front = isFrontCamera_;
    lifetime().whenFinished(controller_->takePicture(), [this, front](const QFuture<QString> &f) {
        if (!succeeded(f) || f.resultCount() == 0) {
            takingPicture_ = false;
            debugLog(QStringLiteral("Error taking picture: ") + failureOf(f));
            return;
        }
        const QString path = f.result();
        // Every path with a picture ends here. captureMirrored_ asks the viewer to flip only what
        // the file does not already hold: a front photo flipped on disk gives false, a front photo
        // left as it was gives true, a back photo gives false.
        auto settle = [this, path, front](bool flipped) {
            takingPicture_ = false;
            if (closed_)
                return;
            capturedPath_ = path;
            isVideo_ = false;
            thumbnailPath_.reset();
            captureMirrored_ = front && !flipped;
            // Runs after capturedPath_ is set, so the refresh inside it already shows the review.
            // The camera stays released until a retake.
            disposeController();
            refresh();
        };
        if (!front) {
            settle(false);
            return;
        }
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            debugLog(QStringLiteral("Error mirroring image: ") + in.errorString());
            settle(false);
            return;
        }
        const QByteArray bytes = in.readAll();
        in.close();
        // Decoding and encoding a full picture is slow, so it runs on a worker thread, while
        // reading and writing the file and the state change stay in this thread.
        lifetime().whenFinished(QtConcurrent::run(&CameraScreen::processFrontCameraImage, bytes),
                                [path, settle](const QFuture<std::optional<QByteArray>> &done) {
                                    bool flipped = false;
                                    try {
                                        // result() rethrows what the worker threw, so that, a
                                        // failed decode and a failed write share one handler.
                                        // settle must still run after it, or takingPicture_ would
                                        // bar further captures.
                                        const std::optional<QByteArray> out = done.result();
                                        if (!out)
                                            throw std::runtime_error("the picture could not be decoded");
                                        // The flipped picture replaces the original under the same
                                        // path, so the result needs no second file.
                                        QFile file(path);
                                        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                                            || file.write(*out) != out->size())
                                            throw std::runtime_error(file.errorString().toStdString());
                                        flipped = true;
                                    } catch (const std::exception &e) {
                                        debugLog(QStringLiteral("Error mirroring image: ") + platform::errorText(e));
                                    }
                                    settle(flipped);
                                });
    });
}

// Asks the camera to record. startingRecording_ covers the time until it answers and bars a photo
// or a second start; isRecording_, the timer and the shutter's growth follow only once the
// recording has really begun.
void CameraScreen::startRecording()
{
    if (!controller_ || !isInitialized_ || isRecording_ || startingRecording_ || takingPicture_)
        return;
    startingRecording_ = true;
    HapticHelper(container()).mediumImpact();
    platform::CameraController *recording = controller_.get();
    lifetime().whenFinished(controller_->startVideoRecording(), [this, recording](const QFuture<void> &f) {
        startingRecording_ = false;
        // The camera was released or replaced while starting, so the answer no longer concerns
        // this screen's controller.
        if (controller_.get() != recording)
            return;
        if (!succeeded(f)) {
            debugLog(QStringLiteral("Error starting video: ") + failureOf(f));
            return;
        }
        runShutterAnimation(QAbstractAnimation::Forward);
        isRecording_ = true;
        recordingSeconds_ = 0;
        recordingTimer_->start();
        refresh();
    });
}

// Grows the shutter (Forward) or shrinks it (Backward). The direction has to be set before
// start(), which begins at the end that belongs to it.
void CameraScreen::runShutterAnimation(QAbstractAnimation::Direction direction)
{
    recordBtnController_->setDirection(direction);
    if (platform::Navigator::animationsEnabled()) {
        recordBtnController_->start();
        return;
    }
    // Without animations the shutter takes its new size at once.
    recordBtnController_->stop();
    const QVariant end = direction == QAbstractAnimation::Forward ? recordBtnController_->endValue()
                                                                  : recordBtnController_->startValue();
    shutter_->setScale(end.toDouble());
}

// The tick is counted before the check, so the recording stops on tick number
// kMaxRecordingSeconds, when the ring's share has reached 1. The count equals seconds only because
// the timer fires every 1000 ms.
void CameraScreen::onRecordingTick()
{
    ++recordingSeconds_;
    refresh();
    if (recordingSeconds_ >= kMaxRecordingSeconds)
        stopRecording();
}

// Ends a recording, whether by releasing the hold, by the time limit or by the accessible action.
// These can coincide, so stoppingRecording_ lets only the first through. isRecording_ stays true
// until the camera answers, which keeps photos and camera switching barred meanwhile.
void CameraScreen::stopRecording()
{
    if (!isRecording_ || stoppingRecording_ || !controller_)
        return;
    stoppingRecording_ = true;
    recordingTimer_->stop();
    runShutterAnimation(QAbstractAnimation::Backward);
    const bool front = isFrontCamera_;
    lifetime().whenFinished(controller_->stopVideoRecording(), [this, front](const QFuture<QString> &f) {
        stoppingRecording_ = false;
        if (!succeeded(f) || f.resultCount() == 0) {
            debugLog(QStringLiteral("Error stopping video: ") + failureOf(f));
            if (!closed_) {
                // Without a file there is nothing to review, so the screen drops back to the live
                // preview.
                isRecording_ = false;
                isSavingVideo_ = false;
                refresh();
            }
            return;
        }
        isRecording_ = false;
        // Brings up the veil, which stays until finishVideo has its thumbnail.
        isSavingVideo_ = true;
        refresh();
        finishVideo(f.result(), front);
    });
}

// Makes the thumbnail and then moves to the review. Unlike a front photo, the video file is not
// rewritten: the mirrored flag travels with it to the review, the player and the result. The
// thumbnail comes from the file as recorded, so the same flag applies to it.
void CameraScreen::finishVideo(const QString &path, bool mirrored)
{
    debugLog(QStringLiteral("📹 Video recorded - isFrontCamera: ") + boolText(isFrontCamera_)
             + QStringLiteral(", mirroredFlag: ") + boolText(mirrored));
    if (!closed_ && debugToasts())
        SnackBarHelper::showInfo(QStringLiteral("📹 Video: isFrontCamera=") + boolText(isFrontCamera_)
                                 + QStringLiteral(", mirrored=") + boolText(mirrored));
    platform::ThumbnailRequest request;
    request.videoPath = path;
    request.folder = read(temporaryFolderProvider);
    request.format = platform::ThumbnailFormat::Jpeg;
    request.maxWidth = 1080;
    request.maxHeight = 1920;
    request.quality = 85;
    lifetime().whenFinished(platform::videoThumbnailFile(request),
                            [this, path, mirrored](const QFuture<std::optional<QString>> &f) {
                                std::optional<QString> thumbnail;
                                // A missing thumbnail does not lose the video: the capture goes on
                                // with nullopt and can still be played and confirmed.
                                if (succeeded(f) && f.resultCount() > 0)
                                    thumbnail = f.result();
                                else
                                    debugLog(QStringLiteral("Thumbnail generation error: ") + failureOf(f));
                                if (closed_)
                                    return;
                                capturedPath_ = path;
                                isVideo_ = true;
                                thumbnailPath_ = thumbnail;
                                captureMirrored_ = mirrored;
                                isSavingVideo_ = false;
                                debugLog(QStringLiteral("📹 Set _isVideoMirrored = ") + boolText(mirrored));
                                disposeController();
                                refresh();
                            });
}

// Moves to the next camera in the list. It needs at least two cameras and a running one, so
// repeated clicks during a switch do nothing until startCamera has finished.
void CameraScreen::switchCamera()
{
    if (cameras_.size() <= 1 || !isInitialized_ || !controller_ || isRecording_)
        return;
    HapticHelper(container()).lightImpact();
    isInitialized_ = false;
    // The running camera is let go before the next is opened; with controller_ empty, its
    // outstanding callbacks no longer match.
    if (auto old = std::move(controller_)) {
        old->setPreviewFrames(nullptr);
        try {
            old->dispose();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Error disposing camera: ") + platform::errorText(e));
        }
    }
    refresh();
    // Wraps round: with three cameras, index 2 is followed by 0.
    cameraIndex_ = (cameraIndex_ + 1) % int(cameras_.size());
    isFrontCamera_ = cameras_[cameraIndex_].lensDirection == CameraLensDirection::Front;
    startCamera(cameras_[cameraIndex_]);
}

// flashMode_ follows the camera's answer, not the click: if the call fails, or the camera was
// changed in the meantime, the mode and its icon stay as they were.
void CameraScreen::toggleFlash()
{
    if (!controller_)
        return;
    HapticHelper(container()).lightImpact();
    const FlashMode next = flashMode_ == FlashMode::Off ? FlashMode::Torch : FlashMode::Off;
    platform::CameraController *target = controller_.get();
    lifetime().whenFinished(controller_->setFlashMode(next), [this, next, target](const QFuture<void> &f) {
        if (controller_.get() == target && succeeded(f)) {
            flashMode_ = next;
            refresh();
        }
    });
}

void CameraScreen::onTapToFocus(QPointF pos)
{
    if (!controller_ || !isInitialized_ || width() <= 0 || height() <= 0)
        return;
    // The camera takes the point as fractions of the page: a tap at 100,200 on a 400x800 screen is
    // 0.25,0.25. focusPoint_ keeps the pixels, because the preview draws its square from them. The
    // size check above prevents a division by zero.
    const QPointF point(pos.x() / width(), pos.y() / height());
    focusPoint_ = pos;
    showFocusBox_ = true;
    auto logFailure = [](const QFuture<void> &f) {
        if (!succeeded(f))
            debugLog(QStringLiteral("Focus error: ") + failureOf(f));
    };
    lifetime().whenFinished(controller_->setFocusPoint(point), logFailure);
    lifetime().whenFinished(controller_->setExposurePoint(point), logFailure);
    // Starting a running timer restarts it, so a second tap gives the square its full time again.
    focusTimer_->start(kFocusBoxMs);
    refresh();
}

// Fixes the zoom that the factors of one gesture refer to; it must come before onScaleUpdate.
void CameraScreen::onScaleStart() { baseZoom_ = currentZoom_; }

// The factor is relative to the start of the gesture, not to the previous update. With a base of 2
// and a range of 1 to 8, a factor of 1.5 gives 3, and 0.4 gives 0.8, which is held at 1. At a
// limit nothing changes and the camera is not called again.
void CameraScreen::onScaleUpdate(double scale)
{
    if (!controller_ || !isInitialized_)
        return;
    const double z = std::clamp(baseZoom_ * scale, minZoom_, maxZoom_);
    if (z == currentZoom_)
        return;
    currentZoom_ = z;
    (void)controller_->setZoomLevel(z); // a failure is ignored
    refresh();
}

// Forgets the capture and opens a camera afresh, since the former one was released when the
// capture was taken. Only the paths are cleared; the files are not deleted here. capturedPath_ has
// to go first, or refresh would keep the review up.
void CameraScreen::retake()
{
    capturedPath_.reset();
    isVideo_ = false;
    thumbnailPath_.reset();
    captureMirrored_ = false;
    isInitialized_ = false;
    refresh();
    initCamera();
}

void CameraScreen::confirm()
{
    if (!capturedPath_)
        return;
    debugLog(QStringLiteral("✅ Confirming - path: ") + *capturedPath_ + QStringLiteral(", isVideo: ")
             + boolText(isVideo_) + QStringLiteral(", mirrored: ") + boolText(captureMirrored_));
    if (debugToasts())
        SnackBarHelper::showInfo(QStringLiteral("✅ Confirm: mirrored=") + boolText(captureMirrored_));
    // The receiver must honour mirrored when it shows the file, as the pixels are then not
    // flipped. The thumbnail is given for a video only and may be missing even there.
    closeRoute(CameraResult{.path = *capturedPath_,
                            .isVideo = isVideo_,
                            .mirrored = captureMirrored_,
                            .thumbnail = isVideo_ ? thumbnailPath_ : std::nullopt});
}

void CameraScreen::close() { closeRoute(); }

// The player gets the same mirrored flag as the review, so the playback matches the picture
// beneath it. Without a navigator the click does nothing.
void CameraScreen::openVideo()
{
    if (!capturedPath_ || !isVideo_)
        return;
    if (auto *nav = navigator()) {
        platform::DialogOptions options;
        options.name = QStringLiteral("VideoPlayerDialog");
        options.fullScreen = true;
        nav->showDialog(new VideoPlayerDialog(container(), *capturedPath_, captureMirrored_), options);
    }
}

void CameraScreen::onClosed()
{
    if (closed_)
        return;
    // Set before the rest, so that disposeController leaves the views alone and callbacks arriving
    // later stop at their checks.
    closed_ = true;
    recordingTimer_->stop();
    focusTimer_->stop();
    recordBtnController_->stop();
    disposeController();
}

} // namespace vorlo
