#pragma once
// AchievementBadge: a square picture of one achievement. An icon text that is a web address
// shows that image (fetched once per process and kept, pure white made transparent, fitted
// into the square; a trophy at half the size while it loads, an amber one when it fails); any
// other text is drawn as a character (an emoji) at 0.6 times the size. A locked badge is
// drawn in greyscale at half opacity.

#include <QImage>
#include <QString>
#include <QWidget>

namespace vorlo {

class AchievementBadge : public QWidget {
    Q_OBJECT
public:
    // showProgress is taken for the callers' sake and not read.
    AchievementBadge(const QString &icon, int size, bool isUnlocked, bool showProgress = false, QWidget *parent = nullptr);

    enum class Look { Character, Loading, Image, Failed };
    Look look() const;
    QString icon() const { return icon_; }
    bool isUnlocked() const { return unlocked_; }
    static bool isImageAddress(const QString &icon);
    // Pure white pixels become transparent.
    static QImage whiteToTransparent(const QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fetch();
    QString icon_;
    int size_;
    bool unlocked_;
};

} // namespace vorlo
