#pragma once
// TaskCompletionSheet: the bottom sheet that closes every finished piece of work (a task at
// the end of its run, a quick focus run, a decision). It celebrates (success sound, check
// mark, the XP earned), compares planned and actual time, and then either stores the task
// as completed at once (skip) or with a record: one photo or video (camera or library), the
// place and a note. Media are copied into <documents>/media/images|videos/<ms>_<name> when
// the record is saved.
//
// Shown with show(): a scroll-controlled modal sheet over a transparent background (the sheet
// paints its own panel). Its future gets true once the task is written (the sheet has closed
// itself), or no result when the user dismissed it (nothing written). A decision is added to
// the task list; every other task is replaced by id.
//
// While open it fetches the place once, silently, and warms up the camera 1,500 ms after its
// first frame; the warmed camera is released when the sheet closes, however it closes.
//
// Saving is guarded: a second save (or a skip) while one runs, or after the task was written,
// does nothing. A media file that cannot be copied is reported with an error toast; the
// record is then not written and the sheet stays open.

#include "app/data/models/task.h"
#include "app/data/services/location_service.h"
#include "platform/kit/navigator.h"
#include "platform/kit/screen.h"

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <any>
#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace vorlo {

struct CameraResult;

namespace detail {
class CompletionCheckRow;
class CompletionSummary;
class CompletionMediaPreview;
class CompactActionButton;
} // namespace detail

class TaskCompletionSheet : public platform::Screen {
    Q_OBJECT
public:
    static constexpr int kCameraWarmUpDelayMs = 1500;
    static constexpr int kNoteMaxLength = 200;

    TaskCompletionSheet(platform::ProviderContainer &container, Task task, Duration actualDuration, bool playSound,
                        QWidget *parent = nullptr);
    ~TaskCompletionSheet() override;

    // Shows the sheet on navigator (none: the root stack). The future completes with true when
    // the task was written, with false when the sheet closed without writing it. alongWithTask
    // runs as the task is written, with the task as written: what it stores reaches the file
    // together with the task (one store write group), so a kill keeps both or neither.
    static QFuture<bool> show(platform::ProviderContainer &container, const Task &task, Duration actualDuration,
                              bool playSound, platform::Navigator *navigator = nullptr,
                              std::function<void(const Task &)> alongWithTask = {});

    struct TimeDiffInfo {
        QString text;  // "+5 min", "Perfect!", "-3 min"
        QString label; // "slower", "on time", "faster"
        QColor color;
    };
    // Planned against actual, both in whole minutes (truncated).
    static TimeDiffInfo getTimeDiffInfo(Duration planned, Duration actual);
    // "+" whole minutes + 10 " XP".
    static QString experienceText(Duration actual);
    // The address, else "lat, lng" with exactly four decimals each.
    static QString placeText(const LocationResult &result);

    struct PersistResult {
        std::optional<QString> path;  // the stored copy; none when there was nothing to copy
        std::optional<QString> error; // the copy failed (path is none then)
    };
    // Copies source into documents/media/<folder>/<ms since 1970>_<file name>.
    static PersistResult persistFile(const std::optional<QString> &source, const QString &folder,
                                     const QString &documentsFolder);
    // Where persistFile puts source; none when there is no file to copy.
    static std::optional<QString> persistTarget(const std::optional<QString> &source, const QString &folder,
                                                const QString &documentsFolder);
    // Copies source to target, making its folder.
    static PersistResult copyTo(const std::optional<QString> &source, const std::optional<QString> &target);

    // State, for the screen's tests and the gallery.
    const Task &task() const { return task_; }
    Duration actualDuration() const { return actualDuration_; }
    bool playSound() const { return playSound_; }
    const std::optional<QString> &imagePath() const { return imagePath_; }
    const std::optional<QString> &videoPath() const { return videoPath_; }
    const std::optional<QString> &locationText() const { return locationText_; }
    bool isLocating() const { return isLocating_; }
    bool isRecordMode() const { return isRecordMode_; }
    bool showNote() const { return showNote_; }
    bool isGeneratingThumbnail() const { return isGeneratingThumbnail_; }
    bool isMirrored() const { return isMirrored_; }
    bool isClosed() const { return closed_; }
    QString note() const;
    QTimer *cameraWarmUpTimer() const { return warmUpTimer_; }
    QVariantAnimation *checkAnimation() const { return checkAnimController_; }

    // Attaches a camera capture; one without a path changes nothing.
    void attachCameraResult(const CameraResult &result);

protected:
    void refresh() override;
    void routeClosed() override { onClosed(); }
    void showEvent(QShowEvent *event) override;

private:
    void afterFirstFrame();
    void fetchLocationOnStart();
    void onClosed();
    void onAddRecord();
    void onSkip();
    void onSaveWithRecord();
    // media: the copies the task names, listed in the media ledger until it is written.
    void writeTask(const Task &task, const QStringList &media);
    void saveRecord(const std::optional<QString> &image, const std::optional<QString> &video, const QStringList &media);
    void saveFailed(const QStringList &targets);
    void toggleLocation();
    void pickFromGallery();
    void pickPhoto();
    void pickVideo();
    void generateThumbnail(const QString &videoPath);
    void openCustomCamera();
    void removeMedia();
    // Hands a picked photo's copy back to the picker (anything else stays where it is).
    void releasePicked(const std::optional<QString> &path);
    void openVideo();
    void showError(const QString &message);
    bool debugToasts();

    Task task_;
    std::function<void(const Task &)> alongWithTask_;
    Duration actualDuration_;
    bool playSound_;
    QString language_;

    std::optional<QString> imagePath_;
    std::optional<QString> videoPath_;
    std::optional<QString> locationText_;
    bool isLocating_ = false;
    bool isRecordMode_ = false;
    bool showNote_ = false;
    bool isGeneratingThumbnail_ = false;
    bool isMirrored_ = false;
    int thumbnailRequest_ = 0; // a newer attachment makes an older thumbnail stale

    bool firstFrameDone_ = false;
    bool closed_ = false;
    bool saving_ = false;
    bool written_ = false;

    QVariantAnimation *checkAnimController_;
    QTimer *warmUpTimer_;
    QScrollArea *scroll_;
    detail::CompletionCheckRow *checkRow_;
    QLabel *title_;
    detail::CompletionSummary *summary_;
    QWidget *initialButtons_;
    QPushButton *skipButton_;
    QPushButton *addRecordButton_;
    QWidget *recordPanel_;
    detail::CompletionMediaPreview *preview_;
    detail::CompactActionButton *captureButton_;
    detail::CompactActionButton *galleryButton_;
    detail::CompactActionButton *locationButton_;
    detail::CompactActionButton *noteButton_;
    QPlainTextEdit *noteEdit_;
    QLabel *noteCounter_;
    QWidget *placeLine_;
    QLabel *placeText_;
    QPushButton *saveButton_;
};

} // namespace vorlo
