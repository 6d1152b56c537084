/*
 * Prices a picture from its declared size before decoding it, then reads it scaled down to the
 * bound. Both steps compute their target through the same helper, so cost and read agree on
 * rotation and on never enlarging. A refused picture returns before read() is reached.
 */
#include "platform/kit/bounded_image.h"

#include <QImageReader>

namespace vorlo::platform {

namespace {

bool isJpeg(QImageReader &reader)
{
    const QByteArray format = reader.format().toLower();
    return format == "jpeg" || format == "jpg";
}

// The stored size scaled for bound, which is given for the picture as shown (turned).
QSize scaledFor(QImageReader &reader, QSize stored, QSize bound, Qt::AspectRatioMode mode)
{
    if (!bound.isValid() || bound.isEmpty())
        return stored;
    // The stored size is the unturned one, so a quarter turn swaps the bound's sides: 300 x 600
    // becomes 600 x 300.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        bound.transpose();
    if (stored.width() <= bound.width() && stored.height() <= bound.height())
        return stored;
    // A 10000 x 1 picture fitted into 100 x 100 would come out as 100 x 0; the last step makes it
    // 100 x 1.
    return stored.scaled(bound, mode).boundedTo(stored).expandedTo(QSize(1, 1));
}

} // namespace

qint64 decodeBytes(QImageReader &reader, QSize bound)
{
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return -1;
    const QSize wanted = scaledFor(reader, stored, bound, Qt::KeepAspectRatioByExpanding);
    qint64 width = stored.width();
    qint64 height = stored.height();
    if (isJpeg(reader) && wanted != stored) {
        // The decoder's own scaling: the largest of 1/2, 1/4, 1/8 that stays at or above wanted.
        const qint64 ratio = std::min(width / wanted.width(), height / wanted.height());
        // A 4000 x 3000 JPEG wanted at 900 x 675 has ratio 4, so it counts as 1000 x 750, or
        // 3,000,000 bytes.
        const qint64 denominator = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
        width = (width + denominator - 1) / denominator;
        height = (height + denominator - 1) / denominator;
    }
    return width * height * 4;
}

BoundedRead readBounded(QImageReader &reader, QSize bound, Qt::AspectRatioMode mode)
{
    reader.setAutoTransform(true);
    BoundedRead out;
    const qint64 cost = decodeBytes(reader, bound);
    // A cost of exactly kMaxDecodeBytes is still accepted.
    if (cost < 0 || cost > kMaxDecodeBytes) {
        out.refused = true;
        out.error = cost < 0 ? reader.errorString() : QStringLiteral("Picture too large to decode");
        return out;
    }
    const QSize stored = reader.size();
    const QSize wanted = scaledFor(reader, stored, bound, mode);
    if (wanted != stored)
        reader.setScaledSize(wanted);
    out.image = reader.read();
    if (out.image.isNull())
        out.error = reader.errorString();
    return out;
}

BoundedRead readBoundedFile(const QString &path, QSize bound, Qt::AspectRatioMode mode)
{
    QImageReader reader(path);
    return readBounded(reader, bound, mode);
}

} // namespace vorlo::platform
