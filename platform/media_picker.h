#pragma once
// The photo library picker: one image or one video chosen by the user. On the desktop the
// library is the file system, asked through QFileDialog (opened without blocking the event
// loop). A picked image larger than the bound is scaled down (orientation baked in) and written
// as JPEG into the temporary folder; the picked video is handed back where it lies.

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
};

class FileDialogMediaPicker : public MediaPicker {
public:
    // parent: the window the dialog belongs to (none: the active window).
    explicit FileDialogMediaPicker(QWidget *parent = nullptr) : parent_(parent) {}
    QFuture<std::optional<QString>> pickImage(int maxWidth, int maxHeight, int quality) override;
    QFuture<std::optional<QString>> pickVideo() override;

    // The image at path, scaled to fit the bounds: the path itself when it fits and needs no
    // turning, else a JPEG of the given quality in tempFolder; none when it cannot be read.
    static std::optional<QString> boundedImage(const QString &path, int maxWidth, int maxHeight, int quality,
                                               const QString &tempFolder);

private:
    QFuture<std::optional<QString>> pick(const QString &caption, const QString &filter,
                                         std::function<std::optional<QString>(const QString &)> finish);
    QPointer<QWidget> parent_;
};

} // namespace vorlo::platform
