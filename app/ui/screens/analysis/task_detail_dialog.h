#pragma once
// TaskDetailDialog: one task as a record, in a dialog card at most 400 wide: the status pill,
// the title and the planned date; planned against actual minutes (not for decisions and quick
// focus records); and the journal (place, note, the photo or video box). A tap on the media
// box opens the video player, or the photo in a further dialog. It shows the task as it was
// when opened.

#include "app/data/models/task.h"
#include "app/ui/theme/app_icons.h"
#include "platform/kit/screen.h"

#include <QImage>

class QLabel;
class QPushButton;

namespace vorlo {

class InsightPill;
class JournalMediaBox;

class TaskDetailDialog : public platform::Screen {
    Q_OBJECT
public:
    TaskDetailDialog(platform::ProviderContainer &container, Task task, bool isDark, QString locale,
                     QWidget *parent = nullptr);

    // Shows it as a dialog whose card paints itself.
    static QFuture<std::any> show(platform::Navigator *nav, TaskDetailDialog *dialog);

    const Task &task() const { return task_; }
    InsightPill *statusPill() const { return status_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *dateLabel() const { return date_; }
    QLabel *plannedValue() const { return planned_; } // null without the time block
    QLabel *actualValue() const { return actual_; }
    QWidget *journal() const { return journal_; } // null without a journal
    QLabel *locationLabel() const { return location_; }
    QLabel *noteLabel() const { return note_; }
    JournalMediaBox *mediaBox() const { return media_; }
    QPushButton *closeButton() const { return close_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildStatItem(QWidget *parent, AppIcon icon, const QString &label, const QString &value,
                           QLabel **valueLabel);
    void openMedia();

    Task task_;
    bool dark_;
    QString locale_;
    InsightPill *status_;
    QLabel *title_;
    QLabel *date_;
    QLabel *planned_ = nullptr;
    QLabel *actual_ = nullptr;
    QWidget *journal_ = nullptr;
    QLabel *location_ = nullptr;
    QLabel *note_ = nullptr;
    JournalMediaBox *media_ = nullptr;
    QPushButton *close_;
};

// The record's photo in a dialog at its natural fit (mirrored when the record is).
class PhotoDialog : public platform::Screen {
    Q_OBJECT
public:
    PhotoDialog(platform::ProviderContainer &container, const QString &imagePath, bool mirrored,
                QWidget *parent = nullptr);
    bool hasImage() const { return !image_.isNull(); }
    bool isMirrored() const { return mirrored_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image_;
    bool mirrored_;
};

} // namespace vorlo
