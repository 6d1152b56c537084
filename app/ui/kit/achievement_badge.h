#pragma once
// AchievementBadge: a square picture of one achievement. The icon text is trimmed; one that
// starts with "http" is a picture fetched through the shared network image cache
// (network_image.h), fitted into the square and passed through WhiteBackgroundRemover (a
// trophy at half the size in faint grey while it loads, in amber when it fails); any other
// text is drawn as a character (an emoji) at 0.6 times the size, centred. A locked badge is
// drawn at half opacity and turned grey by the luminance matrix.

#include <QImage>
#include <QString>
#include <QWidget>

namespace vorlo {

// Colour matrices on non-premultiplied ARGB, channels as fractions 0..1.
class WhiteBackgroundRemover {
public:
    // Red, green and blue stay; alpha becomes 3 * alpha - red - green - blue, clamped to 0..1:
    // opaque white goes transparent, a pixel whose colours sum to 2 or less stays as it was.
    static QImage apply(const QImage &image);
    static QRgb apply(QRgb pixel);
};

class AchievementBadge : public QWidget {
    Q_OBJECT
public:
    // showProgress is taken for the callers' sake and not read.
    AchievementBadge(const QString &icon, double size, bool isUnlocked, bool showProgress = false,
                     QWidget *parent = nullptr);

    enum class Look { Character, Loading, Image, Failed };
    Look look() const;
    QString icon() const { return icon_; }
    double badgeSize() const { return size_; }
    bool isUnlocked() const { return unlocked_; }
    // The pixel size of the emoji's font.
    int characterPixelSize() const;
    static bool isImageAddress(const QString &icon);
    // Red, green and blue each become 0.2126 r + 0.7152 g + 0.0722 b; alpha unchanged.
    static QImage greyscale(const QImage &image);
    static QRgb greyscale(QRgb pixel);
    // The badge as drawn (before the locked half opacity), for tests and the gallery.
    QImage render(qreal devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString icon_;
    double size_;
    bool unlocked_;
};

} // namespace vorlo
