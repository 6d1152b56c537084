#pragma once
// JournalMediaBox: the preview of a record's photo or video: the image file covering the box
// (for a video its still image), a dim ground when there is none or the file cannot be read,
// a white play mark for a video and, when asked, a "Photo"/"Video" tag at the bottom right.
// A mirrored record shows the whole box, mark and tag included, flipped left to right.
// A tap emits tapped().
//
// Files are read once, off the UI thread, scaled down while decoding to what the box can show;
// only a file inside the app's documents folder (where journal media are kept) is opened, so a
// record that names any other path shows the dim ground.

#include "app/data/models/task.h"

#include <QAbstractButton>
#include <QImage>
#include <QThreadPool>

namespace vorlo {

class JournalMediaBox : public QAbstractButton {
    Q_OBJECT
public:
    // documentsFolder: the app's documents folder (documentsFolderProvider).
    JournalMediaBox(const Task &task, int radius, QString documentsFolder, QWidget *parent = nullptr);

    // The tag's text; empty: no tag.
    void setTag(const QString &text);
    bool hasPicture() const { return !image_.isNull(); }
    bool isVideo() const { return video_; }
    bool isMirrored() const { return mirrored_; }
    QString tag() const { return tag_; }

    // The picture of a journal file covering at most `bound`; null when missing, unreadable,
    // too large to decode or outside documentsFolder. Blocks on the file: call it on a worker
    // (or where a page waits for its picture anyway).
    static QImage loadPicture(const QString &path, QSize bound, const QString &documentsFolder);
    // The threads pictures are read on (the gallery and tests wait for them before a frame).
    static QThreadPool &readers();
    // Whether path names a file inside folder once every link is followed.
    static bool isInside(const QString &path, const QString &folder);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::optional<QString> imagePath_;
    QString documents_;
    QImage image_;
    bool loaded_ = false;
    bool video_;
    bool mirrored_;
    int radius_;
    QString tag_;
};

} // namespace vorlo
