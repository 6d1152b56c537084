#pragma once
// The photo library picker: one image or one video chosen by the user. On the desktop the
// library is the file system, asked through QFileDialog (opened without blocking the event
// loop). A picked image larger than the bound is decoded at the bound (orientation baked in;
// one too large to decode is refused, see bounded_image.h) and written as JPEG into the app's
// own folder for picks: the user's folder alone (0700), the file the user's alone (0600), under
// a name nobody can guess. The copy goes when its user releases it, when the picker goes, or at
// the next start after a kill. The picked video is handed back where it lies.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace vorlo::platform {

class MediaPicker {
public:
    virtual ~MediaPicker() = default;
    // None when the user dismissed the picker.
    virtual QFuture<std::optional<QString>> pickImage(int maxWidth, int maxHeight, int quality) = 0;
    virtual QFuture<std::optional<QString>> pickVideo() = 0;
    // The picked file is no longer needed: a copy the picker made is removed; anything else
    // (the user's own file) stays.
    virtual void release(const QString &path) { Q_UNUSED(path) }

    // What a finished pick handed back: the path, or none when the user dismissed the picker or
    // the pick failed or was cancelled.
    static std::optional<QString> picked(const QFuture<std::optional<QString>> &pick);
};

class FileDialogMediaPicker : public MediaPicker {
public:
    // parent: the window the dialog belongs to (none: the active window). folder: where the
    // copies go (none: privateFolder()); what a killed run left there is removed now.
    explicit FileDialogMediaPicker(QWidget *parent = nullptr, const QString &folder = {});
    ~FileDialogMediaPicker() override;
    QFuture<std::optional<QString>> pickImage(int maxWidth, int maxHeight, int quality) override;
    QFuture<std::optional<QString>> pickVideo() override;
    void release(const QString &path) override;

    // <the app's cache folder>/picked.
    static QString privateFolder();

    // The image at path, scaled to fit the bounds: the path itself when it fits and needs no
    // turning, else a JPEG of the given quality in folder (made the user's alone); none when
    // it cannot be read or is too large to decode.
    static std::optional<QString> boundedImage(const QString &path, int maxWidth, int maxHeight, int quality,
                                               const QString &folder);

private:
    QFuture<std::optional<QString>> pick(const QString &caption, const QString &filter,
                                         std::function<std::optional<QString>(const QString &)> finish);
    bool isCopy(const QString &path) const;
    QPointer<QWidget> parent_;
    QString folder_;
};

} // namespace vorlo::platform
