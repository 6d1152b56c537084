#pragma once
// The pictures of the stand-in services, drawn here and served as PNG: achievement badges
// under "/item/..." (a coloured medal on a plain white square, so the app's white-background
// filter has work to do), the preset avatars under "/7.x/adventurer/png?seed=...", and the
// digest's header picture at "/standin/digest/head.png". The gallery puts the same pictures
// into the app's image cache.

#include "standin_server.h"

#include <QImage>
#include <QString>

namespace vorlo::testing {

class ImagesStandIn {
public:
    static constexpr const char kHeaderPath[] = "/standin/digest/head.png";

    explicit ImagesStandIn(StandInServer &server);

    // Every picture request fails with 404 while on.
    void setFailing(bool on) { failing_ = on; }

    // The picture for a badge path ("/item/....png"): a medal whose colour follows the path.
    static QImage badgePicture(const QString &path, int size = 128);
    static QImage avatarPicture(const QString &seed, int size = 128);
    static QImage headerPicture(int width = 780, int height = 480);
    static QByteArray png(const QImage &image);

private:
    StandInServer &server_;
    bool failing_ = false;
};

} // namespace vorlo::testing
