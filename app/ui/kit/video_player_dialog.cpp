/*
 * Plays one local video file on a full page with controls laid over it. The constructor asks the
 * media module for a player, builds the widgets and calls initializeVideo(), whose player events
 * drive the rest. Status and error events lead to initialized_ or failed_, frames go through
 * showFrame() to paintEvent(), and state, position and duration changes ask for a refresh.
 * refresh() derives what is visible, the icon and the labels from the two flags and the player.
 * Taps on the page only switch the controls, through toggleControls().
 */
#include "app/ui/kit/video_player_dialog.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/debug_log.h"
#include "platform/kit/navigator.h"
#include "platform/kit/safe_area.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>

namespace vorlo {

using platform::debugLog;

namespace {

constexpr int kFadeMs = 300;

// A screen reader reads and sets the position in whole seconds.
qint64 wholeSeconds(qint64 ms) { return ms / 1000; }

// The white ring that turns while the file opens.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent), timer_(this)
    {
        setFixedSize(40, 40);
        timer_.setInterval(16);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // Eight degrees every 16 ms makes 45 steps a turn, about 720 ms. The modulo keeps the
            // angle below 360.
            angle_ = (angle_ + 8) % 360;
            update();
        });
        timer_.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(AppTheme::of(this).onMedia, 3.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // drawArc counts in sixteenths of a degree, counter-clockwise when positive, so the
        // negated angle turns the three-quarter arc clockwise.
        p.drawArc(QRectF(4, 4, 32, 32), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

// Played part white, buffered part faint white, the rest grey; a press or drag seeks. With no
// player (no media module) it stays empty.
class ProgressBar : public QWidget {
public:
    explicit ProgressBar(platform::MediaPlayback *player, QWidget *parent) : QWidget(parent), player_(player)
    {
        setFixedHeight(20);
        setCursor(Qt::PointingHandCursor);
        platform::setAccessible(this, QStringLiteral("progress"), QAccessible::Slider);
        // The position in seconds, which a screen reader reads and sets to seek.
        platform::setAccessibleBehaviour(
            this,
            {.value = platform::AccessibleValue{
                 .current = [player] { return player ? double(wholeSeconds(player->position())) : 0.0; },
                 .set =
                     [player](double s) {
                         // The fraction is cut before the multiplication, so a seek lands on a
                         // whole second: 12.7 becomes 12000 ms.
                         if (player)
                             player->setPosition(qint64(s) * 1000);
                     },
                 .range =
                     [player] {
                         return std::pair<double, double>(0, player ? double(wholeSeconds(player->duration())) : 0.0);
                     }}});
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // At least 1, so that a duration still reported as 0 does not divide by zero. At 30000 of
        // 120000 ms played is 0.25, which fills 100 pixels of a 400 pixel track.
        const qint64 length = std::max<qint64>(1, player_ ? player_->duration() : 0);
        const double played = std::clamp(double(player_ ? player_->position() : 0) / double(length), 0.0, 1.0);
        // Any buffer progress above 0 counts as the whole track; without it the faint part ends
        // where the played part does, never before it.
        const double buffered = std::clamp(player_ && player_->bufferProgress() > 0 ? 1.0 : played, played, 1.0);
        const QRectF track(0, height() / 2.0 - 2, width(), 4);
        // The three fills overlap from the left edge, so their order matters: grey first, then
        // buffered, and played on top.
        p.fillRect(track, AppTheme::of(this).neutralMid);
        p.fillRect(QRectF(track.x(), track.y(), track.width() * buffered, track.height()),
                   AppTheme::fade255(AppTheme::of(this).onMedia, 90));
        p.fillRect(QRectF(track.x(), track.y(), track.width() * played, track.height()), AppTheme::of(this).onMedia);
    }
    void mousePressEvent(QMouseEvent *e) override { seek(e); }
    // Without mouse tracking Qt sends moves only while a button is held, so a move here is a drag.
    void mouseMoveEvent(QMouseEvent *e) override { seek(e); }

private:
    void seek(QMouseEvent *e)
    {
        // Accepted before the checks: an ignored press would climb to the page and toggle the
        // controls, even when there is nothing to seek in.
        e->accept();
        if (width() <= 0 || !player_ || player_->duration() <= 0)
            return;
        // A drag can run past either end of the bar, so the fraction is clamped to the track. At x
        // 100 of 400 it is 0.25, which seeks to 30000 in a video of 120000 ms.
        const double f = std::clamp(e->position().x() / width(), 0.0, 1.0);
        player_->setPosition(qint64(f * double(player_->duration())));
        update();
    }
    platform::MediaPlayback *player_;
};

// The bottom veil: translucent black fading to clear upwards.
class Veil : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, height(), 0, 0);
        g.setColorAt(0, AppTheme::fade255(AppTheme::of(this).shade, 170));
        g.setColorAt(1, AppTheme::fade255(AppTheme::of(this).shade, 0));
        p.fillRect(rect(), g);
    }
};

// The whole control layer on a light dark veil.
class Layer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), AppTheme::fade255(AppTheme::of(this).shade, 50));
    }
};

// Builds a flat square button 16 pixels larger than its icon, so a 64 pixel icon gets an 80 pixel
// target. The name serves as object name and accessible name alike; refresh() later replaces the
// accessible one of the play button. The icon colour comes from the parent's theme, so parent must
// not be null.
QPushButton *iconButton(AppIcon icon, int size, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFlat(true);
    AppTheme::setRole(b, StyleRole::IconButton);
    b->setIcon(AppIcons::icon(icon, AppTheme::of(parent).onMedia, size));
    b->setIconSize(QSize(size, size));
    b->setFixedSize(size + 16, size + 16);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(name);
    return b;
}

} // namespace

VideoPlayerDialog::VideoPlayerDialog(platform::ProviderContainer &container, QString videoPath, bool isMirrored,
                                     QWidget *parent)
    : Screen(container, QStringLiteral("Video"), parent), path_(std::move(videoPath)), mirrored_(isMirrored),
      fade_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("VideoPlayerDialog"));
    debugLog(QStringLiteral("🎬 VideoPlayerDialog init - isMirrored: ")
             + (isMirrored ? QStringLiteral("true") : QStringLiteral("false")));
    // player_ stays null without a media module; initializeVideo() turns that into a failure, and
    // the other uses of the player check for null.
    if (platform::MediaModule *media = platform::mediaModule())
        player_ = media->createPlayback(false, true);

    layer_ = new Layer(this);
    // The effect sits on layer_, so it fades the play button and the bottom veil together with the
    // layer's own background. layer_ owns it, and toggleControls() gets it back from there.
    auto *opacity = new QGraphicsOpacityEffect(layer_);
    opacity->setOpacity(1.0);
    layer_->setGraphicsEffect(opacity);
    fade_->setDuration(kFadeMs);
    connect(fade_, &QVariantAnimation::valueChanged, this,
            [opacity](const QVariant &v) { opacity->setOpacity(v.toDouble()); });

    play_ = iconButton(AppIcon::Pause, 64, QStringLiteral("play_pause"), layer_);
    connect(play_, &QPushButton::clicked, this, [this] {
        if (!player_)
            return;
        if (player_->state() == platform::MediaPlayback::State::Playing)
            player_->pause();
        else
            player_->play();
    });
    bottom_ = new Veil(layer_);
    progress_ = new ProgressBar(player_.get(), bottom_);
    position_ = new QLabel(formatDuration(0), bottom_);
    length_ = new QLabel(formatDuration(0), bottom_);
    for (QLabel *l : {position_, length_}) {
        AppTheme::setRole(l, StyleRole::OnMedia);
        l->setFont(AppTheme::font(13));
    }
    // A child of the page, not of layer_, because it must be usable while the file opens and after
    // a failure, and must not depend on the layer's opacity.
    close_ = iconButton(AppIcon::Close, 28, QStringLiteral("close"), this);
    connect(close_, &QPushButton::clicked, this, [this] { closeRoute(); });
    spinner_ = new Spinner(this);
    platform::setAccessible(spinner_, QStringLiteral("loading"), QAccessible::Animation);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("VideoError"));
    AppTheme::setRole(error_, StyleRole::OnMedia);
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);
    error_->setFont(AppTheme::font(15));
    error_->hide();
    play_->hide();
    bottom_->hide();

    // Runs only when the widgets exist: a missing player or file fails at once, and fail() writes
    // into error_ and refreshes the whole page.
    initializeVideo();
    refreshNow();
}

VideoPlayerDialog::~VideoPlayerDialog()
{
    // Going, the player reports an empty frame and a state change: it goes now, while the page
    // it reports to is whole, and no longer reaches the page.
    if (player_) {
        player_->setEvents({});
        player_->stop();
    }
    player_.reset();
}

QString VideoPlayerDialog::formatDuration(qint64 ms)
{
    // Parts of a second are dropped and negative times count as zero: 61999 ms gives "01:01".
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2")
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void VideoPlayerDialog::initializeVideo()
{
    using platform::MediaPlayback;
    if (!player_) {
        fail(QStringLiteral("cannot play: ") + platform::mediaModuleError());
        return;
    }
    if (!QFileInfo(path_).isFile()) {
        fail(QStringLiteral("file not found: ") + path_);
        return;
    }
    // The events are set before the source, so that nothing the player reports while opening the
    // file is missed.
    player_->setEvents({
        .statusChanged =
            [this](MediaPlayback::Status s) {
                if (s == MediaPlayback::Status::Invalid) {
                    fail(player_->errorString().isEmpty() ? QStringLiteral("invalid media") : player_->errorString());
                    return;
                }
                // The first Loaded or Buffered status starts playback. A later one, such as
                // Buffered after Loaded, finds initialized_ set and so cannot restart a video the
                // user has paused.
                if (initialized_ || failed_
                    || (s != MediaPlayback::Status::Loaded && s != MediaPlayback::Status::Buffered))
                    return;
                player_->setLoops(MediaPlayback::kInfinite);
                player_->play();
                initialized_ = true;
                refreshNow();
            },
        .stateChanged = [this](MediaPlayback::State) { refreshNow(); },
        .positionChanged = [this](qint64) { refreshNow(); },
        .durationChanged = [this](qint64) { refreshNow(); },
        .error = [this](const QString &text) { fail(text); },
        .frame = [this](const QImage &frame) { showFrame(frame); },
    });
    // A relative path is made absolute first, since a file URL has no working directory to resolve
    // it against.
    player_->setSource(QUrl::fromLocalFile(QFileInfo(path_).absoluteFilePath()));
}

void VideoPlayerDialog::fail(const QString &error)
{
    // Only the first failure while opening counts. An error after playback has begun neither hides
    // the controls nor is logged here. The page shows a general text in the user's language, and
    // the detail goes to the log alone.
    if (failed_ || initialized_)
        return;
    failed_ = true;
    debugLog(QStringLiteral("Video initialization error: ") + error);
    error_->setText(AppStrings::get(QStringLiteral("error_generic"), read(localeProvider)));
    refreshNow();
}

void VideoPlayerDialog::refresh()
{
    // With neither flag set the file is still opening, which is the only time the spinner shows.
    spinner_->setVisible(!initialized_ && !failed_);
    error_->setVisible(failed_);
    play_->setVisible(initialized_);
    bottom_->setVisible(initialized_);
    const bool playing = player_ && player_->state() == platform::MediaPlayback::State::Playing;
    // The icon and the accessible name give what a click will do, not the current state: a playing
    // video shows Pause.
    play_->setIcon(AppIcons::icon(playing ? AppIcon::Pause : AppIcon::Play, AppTheme::of(this).onMedia, 64));
    play_->setAccessibleName(playing ? QStringLiteral("pause") : QStringLiteral("play"));
    position_->setText(formatDuration(player_ ? player_->position() : 0));
    length_->setText(formatDuration(player_ ? player_->duration() : 0));
    // The bar keeps no position of its own; it reads the player when it paints, so a repaint is
    // all it needs.
    progress_->update();
    layoutControls();
}

void VideoPlayerDialog::showFrame(const QImage &frame)
{
    frame_ = frame;
    update();
}

QRect VideoPlayerDialog::videoRect() const
{
    if (frame_.isNull())
        return {};
    // A 1920 x 1080 frame on a 400 x 800 page scales to 400 x 225 and sits at y 287, with the bars
    // above and below.
    const QSize s = frame_.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void VideoPlayerDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::of(this).media);
    if (frame_.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect r = videoRect();
    if (mirrored_) {
        // Flipped left to right about the picture's own centre line.
        p.translate(r.center().x() * 2 + 1, 0);
        p.scale(-1, 1);
    }
    p.drawImage(r, frame_);
}

void VideoPlayerDialog::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    // Until the video runs, taps leave the controls alone; otherwise a tap could hide the close
    // button while the file opens or after it failed.
    if (initialized_)
        toggleControls();
}

void VideoPlayerDialog::toggleControls()
{
    showControls_ = !showControls_;
    auto *opacity = static_cast<QGraphicsOpacityEffect *>(layer_->graphicsEffect());
    fade_->stop();
    const double target = showControls_ ? 1.0 : 0.0;
    if (platform::Navigator::animationsEnabled()) {
        // Starts from the opacity reached so far, so a tap in the middle of a fade turns it round
        // without a jump.
        fade_->setStartValue(opacity->opacity());
        fade_->setEndValue(target);
        fade_->start();
    } else {
        opacity->setOpacity(target);
    }
    // Faded out, the controls let taps through to the page.
    layer_->setAttribute(Qt::WA_TransparentForMouseEvents, !showControls_);
    close_->setAttribute(Qt::WA_TransparentForMouseEvents, !showControls_);
    // close_ lies outside the layer's opacity effect, so it appears and disappears at once instead
    // of fading.
    close_->setVisible(showControls_);
}

void VideoPlayerDialog::resizeEvent(QResizeEvent *) { layoutControls(); }

// Places everything by hand, since the page uses no layout. It runs on each resize and each
// refresh, and so must give the same result when repeated.
void VideoPlayerDialog::layoutControls()
{
    // The veil runs to the edges; the controls on it stay inside the safe area.
    const QMargins safe = platform::safeAreaInsets(window()->size());
    layer_->setGeometry(rect());
    play_->move((width() - play_->width()) / 2, (height() - play_->height()) / 2);
    // The veil grows by the bottom inset while its contents are placed from its top: with an inset
    // of 34 it is 130 high, and the labels, which end at 72, stay clear of the inset.
    const int veilH = 96 + safe.bottom();
    bottom_->setGeometry(0, height() - veilH, width(), veilH);
    const int left = 16 + safe.left();
    const int right = 16 + safe.right();
    progress_->setGeometry(left, 28, width() - left - right, 20);
    const int labelW = 64;
    position_->setGeometry(left, 52, labelW, 20);
    length_->setGeometry(width() - right - labelW, 52, labelW, 20);
    length_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // At least 48 from the top: an inset of 20 still gives 48, an inset of 59 gives 63.
    close_->move(width() - close_->width() - 12 - safe.right(), std::max(48, safe.top() + 4));
    // layer_ covers the whole page, so close_ has to stay above it to receive presses.
    close_->raise();
    spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
    error_->setGeometry(left + 16, height() / 2 - 40, width() - left - right - 32, 80);
}

} // namespace vorlo
