/*
 * Shows a record's picture in a rounded box that acts as a button. The first resize with a real
 * width starts one read on a separate thread pool; its result comes back to the widget, which
 * repaints. Until then, or when the read gives a null image, paintEvent draws a plain ground, so
 * the box is usable at any moment.
 */
#include "app/ui/screens/analysis/journal_media_box.h"

#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/bounded_image.h"
#include "platform/kit/future_watch.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace vorlo {

JournalMediaBox::JournalMediaBox(const Task &task, int radius, QString documentsFolder, QWidget *parent)
    : QAbstractButton(parent), imagePath_(task.journalImagePath()), documents_(std::move(documentsFolder)),
      video_(task.journalVideoPath().has_value()), mirrored_(task.journalMediaMirrored()), radius_(radius)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(video_ ? QStringLiteral("Video") : QStringLiteral("Photo"));
}

void JournalMediaBox::setTag(const QString &text)
{
    tag_ = text;
    // An empty text removes the tag but keeps the present accessible name, so the button does not
    // become nameless.
    if (!text.isEmpty())
        setAccessibleName(text);
    update();
}

// A pool of its own keeps slow file reads from holding the global pool's threads, and lets a
// caller wait for pictures alone.
QThreadPool &JournalMediaBox::readers()
{
    static QThreadPool pool;
    return pool;
}

bool JournalMediaBox::isInside(const QString &path, const QString &folder)
{
    // canonicalFilePath() resolves links and ".." and is empty for a path that does not exist, so
    // a missing file or folder gives false. The added slash makes the match end at a folder name:
    // "/docs2/a.jpg" is not inside "/docs".
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !file.isEmpty() && !root.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

QImage JournalMediaBox::loadPicture(const QString &path, QSize bound, const QString &documentsFolder)
{
    // The checks come before the read, so a path outside the folder is not opened; isFile() also
    // turns away a folder.
    if (path.isEmpty() || !isInside(path, documentsFolder) || !QFileInfo(path).isFile())
        return {};
    return platform::readBoundedFile(path, bound, Qt::KeepAspectRatioByExpanding).image;
}

void JournalMediaBox::resizeEvent(QResizeEvent *)
{
    if (loaded_ || !imagePath_ || width() <= 0)
        return;
    // Set before the read starts, so further resizes while it runs do not queue it again. The
    // path, the size and the folder are copied into the task, which leaves the worker nothing of
    // the widget to read.
    loaded_ = true;
    // Through a watcher: Qt's then(context) may run its continuation twice when the reader
    // finishes while it is being attached (a missing file returns at once), and crash.
    platform::whenFinished(
        QtConcurrent::run(&readers(), &JournalMediaBox::loadPicture, *imagePath_, size() * 2, documents_), this,
        [this](const QFuture<QImage> &read) {
            image_ = read.result();
            update();
        });
}

void JournalMediaBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Maps x to width - x for all that follows, so this must come before the clip and the drawing.
    if (mirrored_) {
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.setClipPath(clip);
    const bool dark = AppTheme::isDarkAt(this);
    if (image_.isNull()) {
        // The dim ground of a record without a readable picture.
        p.fillRect(rect(),
                   video_ || !tag_.isEmpty() ? AppTheme::of(this).media : AppTheme::of(dark).disabledBackground);
    } else {
        // Covers the box and centres the overflow: a 400 x 200 picture in a 100 x 100 box is drawn
        // 200 x 100 from x = -50, and the clip cuts 50 from both sides.
        const QSize s = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRect((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), image_);
    }
    if (video_) {
        // The mark takes half of the shorter side, or 0.3 of it when a tag shares the box: 50 or
        // 30 in a 200 x 100 box.
        const double d = std::min(width(), height()) * (tag_.isEmpty() ? 0.5 : 0.3);
        AppIcons::paint(p, AppIcon::Play, QRectF((width() - d) / 2, (height() - d) / 2, d, d),
                        AppTheme::of(this).onMedia);
    }
    if (!tag_.isEmpty()) {
        const QFont f = AppTheme::font(11, QFont::Bold);
        const QFontMetrics fm(f);
        // 14 is the padding of 7 at both ends, 18 the icon of 14 and a gap of 4. The text
        // therefore starts at 25, and a 30 px text in a 62 px tag gets exactly its 30.
        const int w = fm.horizontalAdvance(tag_) + 14 + 18;
        const QRectF box(width() - w - 8, height() - 24 - 8, w, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::fade255(AppTheme::of(this).shade, 140));
        p.drawRoundedRect(box, 12, 12);
        AppIcons::paint(p, video_ ? AppIcon::Videocam : AppIcon::Image, QRectF(box.left() + 7, box.top() + 5, 14, 14),
                        AppTheme::of(this).onMedia);
        p.setFont(f);
        p.setPen(AppTheme::of(this).onMedia);
        p.drawText(box.adjusted(25, 0, -7, 0), Qt::AlignVCenter | Qt::AlignLeft, tag_);
    }
}

} // namespace vorlo
