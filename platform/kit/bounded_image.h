#pragma once
// Pictures from files and servers decoded within a memory bound: a picture is decoded at most
// at the size it is shown (QImageReader::setScaledSize, orientation baked in), and one whose
// declared size would take more than kMaxDecodeBytes to decode is refused before a pixel is
// read. JPEG decodes straight at a fraction of its size (1/2, 1/4, 1/8), so a large photo
// costs about what it is shown at; other formats decode whole before they are scaled, so their
// declared size alone decides.

#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;
class QImageReader;

namespace vorlo::platform {

inline constexpr qint64 kMaxDecodeBytes = qint64(64) * 1024 * 1024; // 4096 x 4096 at four bytes a pixel

// What the reader would hold while decoding its picture scaled to fit within bound (an
// invalid bound: at its full size); -1 when the picture declares no size.
qint64 decodeBytes(QImageReader &reader, QSize bound);

struct BoundedRead {
    QImage image;
    bool refused = false; // declared past the bound, or no size declared: nothing was decoded
    QString error;        // why image is null
};
// Reads the picture whole when it fits within bound, else scaled to fit (aspect kept, or
// covering bound with Qt::KeepAspectRatioByExpanding, never above its own size); an invalid
// bound reads it at its own size. The reader's device or file is set by the caller.
BoundedRead readBounded(QImageReader &reader, QSize bound, Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
BoundedRead readBoundedFile(const QString &path, QSize bound, Qt::AspectRatioMode mode = Qt::KeepAspectRatio);

} // namespace vorlo::platform
