#pragma once
// Video thumbnails: the first frame of a video written as an image file, through a playback of
// the media module (nothing is shown and nothing is heard). The frame is scaled down to fit
// the bounds, never up.

#include <QFuture>
#include <QString>

#include <chrono>
#include <optional>

namespace vorlo::platform {

enum class ThumbnailFormat { Png, Jpeg };

struct ThumbnailRequest {
    QString videoPath;
    QString folder; // where the image is written
    ThumbnailFormat format = ThumbnailFormat::Png;
    int maxWidth = 1080;
    int maxHeight = 1920;
    int quality = 85;
};

// The image's path; none for an empty video path. Fails (VideoThumbnailError) when the video
// cannot be read, gives no frame within the time limit, or the image cannot be written.
// The limit applies from the call; none given: the default limit (10 s).
QFuture<std::optional<QString>> videoThumbnailFile(const ThumbnailRequest &request,
                                                   std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);

// The default limit, for tests on slow (sanitizer, loaded) machines that wait for the frame
// itself; returns the one it replaces.
std::chrono::milliseconds setDefaultThumbnailTimeLimit(std::chrono::milliseconds limit);

} // namespace vorlo::platform
