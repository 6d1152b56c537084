/*
 * Plays a video muted and unseen until one frame arrives, then writes that frame to an image file
 * and reports the path through a future. Each accepted request gets its own FrameGrab, in which
 * the player's events and a timer race to finish the promise; the first outcome wins and later
 * ones are dropped. The grab then deletes itself from the event loop, so the calling thread must
 * run one.
 */
#include "platform/kit/video_thumbnail.h"

#include "platform/kit/media_module.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPromise>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <stdexcept>
#include <utility>

namespace vorlo::platform {

namespace {

class VideoThumbnailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lives until the first frame, a failure or the time limit; then deletes itself.
class FrameGrab : public QObject {
public:
    FrameGrab(ThumbnailRequest request, std::chrono::milliseconds limit) : request_(std::move(request))
    {
        // Started before anything can fail, since fail() reports through this promise.
        promise_.start();
        if (MediaModule *media = mediaModule())
            player_ = media->createPlayback(false, true);
        if (!player_) {
            // Failing inside the constructor is possible because finish() defers the deletion to
            // the event loop, so the caller can still take future() from this object.
            fail(QStringLiteral("cannot read video: ") + mediaModuleError());
            return;
        }
        // Handlers go in before the source is set and playback starts, so an early failure or
        // frame is not missed.
        player_->setEvents({
            .statusChanged =
                [this](MediaPlayback::Status s) {
                    if (s == MediaPlayback::Status::Invalid)
                        fail(QStringLiteral("cannot read video"));
                    else if (s == MediaPlayback::Status::EndOfMedia)
                        fail(QStringLiteral("video has no frame"));
                },
            .error = [this](const QString &text) { fail(QStringLiteral("cannot read video: ") + text); },
            .frame = [this](const QImage &frame) { take(frame); },
        });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { fail(QStringLiteral("no frame in time")); });
        timer_.start(int(limit.count()));
        player_->setSource(QUrl::fromLocalFile(request_.videoPath));
        player_->play();
    }
    QFuture<std::optional<QString>> future() { return promise_.future(); }

private:
    // Handles the first usable frame; null images are passed over and playback goes on until a
    // later frame, an error or the time limit.
    void take(QImage image)
    {
        if (done_ || image.isNull())
            return;
        // Either side over its bound triggers scaling, and the aspect ratio is kept: 4320x2160
        // within 1080x1920 becomes 1080x540.
        if (image.width() > request_.maxWidth || image.height() > request_.maxHeight)
            image = image.scaled(request_.maxWidth, request_.maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const bool png = request_.format == ThumbnailFormat::Png;
        QDir().mkpath(request_.folder);
        // The millisecond time keeps thumbnails of one video apart, and only the last suffix is
        // cut: "a.b.mp4" gives "a.b_<time>.png".
        const QString target = request_.folder + QLatin1Char('/') + QFileInfo(request_.videoPath).completeBaseName()
            + QLatin1Char('_') + QString::number(QDateTime::currentMSecsSinceEpoch())
            + (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
        QImageWriter writer(target, png ? "png" : "jpeg");
        writer.setQuality(request_.quality);
        // JPEG has no alpha channel, so that format gets RGB32, while PNG keeps transparency
        // through ARGB32.
        if (!writer.write(image.convertToFormat(png ? QImage::Format_ARGB32 : QImage::Format_RGB32)))
            return fail(QStringLiteral("cannot write thumbnail: ") + writer.errorString());
        finish([&] { promise_.addResult(std::optional<QString>(target)); });
    }
    void fail(const QString &error)
    {
        finish([&] { promise_.setException(std::make_exception_ptr(VideoThumbnailError(error.toStdString()))); });
    }
    // Settles the promise once, with a result or an exception. done_ is set first so that any
    // event arriving from here on is ignored, and settle() must come before promise_.finish(),
    // after which a result would no longer be accepted.
    template <class F>
    void finish(F settle)
    {
        if (done_)
            return;
        done_ = true;
        timer_.stop();
        settle();
        promise_.finish();
        // The player must not be torn down from inside its own signal.
        QTimer::singleShot(0, this, [this] {
            if (player_)
                player_->stop();
            deleteLater();
        });
    }

    ThumbnailRequest request_;
    std::unique_ptr<MediaPlayback> player_; // none without the media module
    QTimer timer_;
    QPromise<std::optional<QString>> promise_;
    bool done_ = false;
};

// Read when a request arrives without its own limit, so a change affects later requests and not
// running ones.
std::chrono::milliseconds gDefaultLimit = std::chrono::seconds(10);

} // namespace

std::chrono::milliseconds setDefaultThumbnailTimeLimit(std::chrono::milliseconds limit)
{
    return std::exchange(gDefaultLimit, limit);
}

QFuture<std::optional<QString>> videoThumbnailFile(const ThumbnailRequest &request,
                                                   std::optional<std::chrono::milliseconds> timeLimit)
{
    // An empty path counts as success without an image, so the caller gets nullopt and no
    // exception.
    if (request.videoPath.isEmpty()) {
        QPromise<std::optional<QString>> p;
        p.start();
        p.addResult(std::optional<QString>());
        p.finish();
        return p.future();
    }
    if (!QFileInfo::exists(request.videoPath)) {
        QPromise<std::optional<QString>> p;
        p.start();
        p.setException(
            std::make_exception_ptr(VideoThumbnailError("no such video: " + request.videoPath.toStdString())));
        p.finish();
        return p.future();
    }
    // Nobody holds the grab; the returned future shares the promise's state and stays valid after
    // the grab has deleted itself.
    return (new FrameGrab(request, timeLimit.value_or(gDefaultLimit)))->future();
}

} // namespace vorlo::platform
