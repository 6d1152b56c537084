/*
 * Draws badge, avatar and header pictures with QPainter and serves them as PNG from three GET
 * routes. Each handler draws and encodes its picture anew per request, and the drawing depends
 * only on the path, the seed or the size, so repeated requests show the same picture. The failure
 * switch is read when a request arrives, so it can be flipped after the routes are registered.
 */
#include "standin_images.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vorlo::testing {

namespace {

// Maps a text to a stable colour: the first byte of its MD5 hash picks the hue, while saturation
// and value stay fixed. Byte 128 gives hue 180 and byte 255 gives 358, so the result stays below
// 360. The quint8 cast matters where char is signed, since a byte above 127 would otherwise give a
// negative hue.
QColor colourFor(const QString &text)
{
    const QByteArray h = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    return QColor::fromHsv(quint8(h[0]) * 360 / 256, 170, 220);
}

} // namespace

ImagesStandIn::ImagesStandIn(StandInServer &server) : server_(server)
{
    server_.addRoute("GET", QStringLiteral("/item/*"), [this](const HttpRequest &request, HttpResponder responder) {
        if (failing_)
            return responder.respond(404, "not found", "text/plain");
        // The max-age of 86400 seconds lets a caching client reuse the picture for a day, so
        // turning failures on later affects only requests that actually reach the server.
        responder.respond(200, png(badgePicture(request.path)), "image/png", {{"Cache-Control", "max-age=86400"}});
    });
    server_.addRoute(
        "GET", QStringLiteral("/7.x/adventurer/png"), [this](const HttpRequest &request, HttpResponder responder) {
            if (failing_)
                return responder.respond(404, "not found", "text/plain");
            // A request without a seed yields an empty string, which still hashes to one fixed
            // colour.
            responder.respond(200, png(avatarPicture(request.query.queryItemValue(QStringLiteral("seed")))),
                              "image/png", {{"Cache-Control", "max-age=86400"}});
        });
    server_.addRoute("GET", QString::fromLatin1(kHeaderPath), [this](const HttpRequest &, HttpResponder responder) {
        if (failing_)
            return responder.respond(404, "not found", "text/plain");
        responder.respond(200, png(headerPicture()), "image/png", {{"Cache-Control", "max-age=86400"}});
    });
}

QByteArray ImagesStandIn::png(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QImage ImagesStandIn::badgePicture(const QString &path, int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::white); // the plain white square the app makes transparent
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = colourFor(path);
    // Coordinates below are laid out on a 128 by 128 grid and scaled by s. At size 256, s is 2 and
    // the medal's centre (64, 80) lands on (128, 160).
    const double s = size / 128.0;
    // Ribbon, then the medal with a darker rim and a star.
    p.setPen(Qt::NoPen);
    p.setBrush(c.darker(140));
    p.drawPolygon(
        QPolygonF({QPointF(40 * s, 8 * s), QPointF(60 * s, 8 * s), QPointF(72 * s, 60 * s), QPointF(52 * s, 60 * s)}));
    p.drawPolygon(
        QPolygonF({QPointF(88 * s, 8 * s), QPointF(68 * s, 8 * s), QPointF(56 * s, 60 * s), QPointF(76 * s, 60 * s)}));
    p.setBrush(c.darker(130));
    p.drawEllipse(QPointF(64 * s, 80 * s), 38 * s, 38 * s);
    p.setBrush(c);
    p.drawEllipse(QPointF(64 * s, 80 * s), 31 * s, 31 * s);
    QPainterPath star;
    // Ten points, 36 degrees apart, alternate between radius 20 and radius 9 to form five tips.
    // The start angle of -90 degrees points up because y grows downwards. Point 0 opens the path
    // with moveTo; the rest extend it.
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 ? 9 : 20) * s, a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(64 * s + r * std::cos(a), 80 * s + r * std::sin(a));
        i ? star.lineTo(pt) : star.moveTo(pt);
    }
    star.closeSubpath();
    p.fillPath(star, QColor(255, 255, 255, 235));
    return img;
}

QImage ImagesStandIn::avatarPicture(const QString &seed, int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    const QColor c = colourFor(seed);
    img.fill(c.lighter(150));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size / 128.0;
    p.setPen(Qt::NoPen);
    p.setBrush(c.darker(120));
    // The ellipse spans y 96 to 184 on the 128 grid, so the picture's lower edge cuts it off and
    // only the top shows.
    p.drawEllipse(QPointF(64 * s, 140 * s), 52 * s, 44 * s); // shoulders
    p.setBrush(QColor(0xF1, 0xC2, 0x9B));
    p.drawEllipse(QPointF(64 * s, 56 * s), 28 * s, 30 * s); // face
    p.setBrush(c.darker(180));
    // Qt counts these angles in sixteenths of a degree, anticlockwise from three o'clock, so 0 to
    // 180 * 16 fills the upper half of the box, from y 22 to 46. It's drawn after the face in
    // order to cover its top.
    p.drawChord(QRectF(34 * s, 22 * s, 60 * s, 48 * s), 0, 180 * 16); // hair
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.drawEllipse(QPointF(54 * s, 60 * s), 3 * s, 3 * s);
    p.drawEllipse(QPointF(74 * s, 60 * s), 3 * s, 3 * s);
    return img;
}

QImage ImagesStandIn::headerPicture(int width, int height)
{
    // A new QImage has uninitialised pixels. The opaque sky fill below covers the whole rectangle,
    // so it has to come before the other shapes.
    QImage img(width, height, QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(0xFF, 0xB3, 0x47));
    sky.setColorAt(0.6, QColor(0xFF, 0xE0, 0xB2));
    sky.setColorAt(1, QColor(0x90, 0xCA, 0xF9));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 220));
    // Both radii derive from the height, which keeps the sun round at any aspect ratio: at 780 by
    // 480 the centre is (390, 297.6) and the radius 96. The hills come later and paint over its
    // lower edge.
    p.drawEllipse(QPointF(width * 0.5, height * 0.62), height * 0.2, height * 0.2); // the rising sun
    p.setBrush(QColor(0x45, 0x7B, 0x9D));
    QPainterPath hills;
    // The outline starts at the bottom left, follows two curves that meet at 70% of the width, and
    // drops to the bottom right, so closing it runs along the lower edge.
    hills.moveTo(0, height);
    hills.cubicTo(width * 0.25, height * 0.6, width * 0.45, height * 0.95, width * 0.7, height * 0.7);
    hills.cubicTo(width * 0.85, height * 0.6, width * 0.95, height * 0.75, width, height * 0.7);
    hills.lineTo(width, height);
    hills.closeSubpath();
    p.drawPath(hills);
    return img;
}

} // namespace vorlo::testing
