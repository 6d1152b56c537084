#pragma once
// The completion sheet's own views: the check row, the planned/actual summary, the round
// action buttons, the media preview and the library's photo-or-video sheet.

#include "app/data/models/task.h"
#include "app/ui/kit/tap_target.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "app/ui/theme/app_icons.h"
#include "platform/kit/screen.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace vorlo::detail {

// The check mark and the points line, grown in by the check animation.
class CompletionCheckRow : public QWidget {
public:
    CompletionCheckRow(QString text, QWidget *parent);
    void setScale(double s);
    double scale() const { return scale_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString text_;
    double scale_ = 0;
};

// Planned / actual / difference, or the focus-minutes box of a quick focus record.
class CompletionSummary : public QWidget {
public:
    CompletionSummary(const Task &task, Duration actual, const QString &language, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void statItem(QPainter &p, const QRect &cell, const QString &value, const QString &label);
    void divider(QPainter &p, int x);

    bool focus_ = false;
    qint64 actualMinutes_ = 0;
    QString focusLabel_, planned_, actual_, plannedLabel_, actualLabel_;
    TaskCompletionSheet::TimeDiffInfo diff_;
};

// A round 48-point button with its icon over a caption; filled when active, a spinner in
// place of the icon while loading.
class CompactActionButton : public TapTarget {
public:
    CompactActionButton(QWidget *parent);
    void set(AppIcon icon, const QString &label, bool active = false, bool loading = false);
    const QString &label() const { return label_; }
    bool isActive() const { return active_; }
    bool isLoading() const { return loading_; }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    AppIcon icon_ = AppIcon::Camera;
    QString label_;
    bool active_ = false;
    bool loading_ = false;
};

// The attached photo or video thumbnail in a black box 240 high.
class CompletionMediaPreview : public QWidget {
public:
    explicit CompletionMediaPreview(QWidget *parent);
    void set(const std::optional<QString> &image, bool video, bool mirrored, bool generating);
    bool hasPicture() const { return !image_.isNull(); }
    QRect closeMark() const { return QRect(width() - 40, 8, 32, 32); }
    std::function<void()> onClose;
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    std::optional<QString> imagePath_;
    QImage image_;
    bool video_ = false;
    bool mirrored_ = false;
    bool generating_ = false;
};

// The small sheet of the library button: closes with the LibraryChoice of the row tapped.
enum class LibraryChoice { Photo, Video };
class LibraryChoiceSheet : public platform::Screen {
public:
    LibraryChoiceSheet(platform::ProviderContainer &c, const QString &language);
};

} // namespace vorlo::detail
