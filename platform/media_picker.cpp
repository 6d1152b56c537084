/*
 * Lets the user choose one file through a QFileDialog and delivers its path as a future. pickImage
 * and pickVideo differ only in their filter and in the finish function given to pick, which turns
 * the chosen file into the result. For images that is boundedImage, run on the spot in the
 * dialog's signal handler.
 */
#include "platform/media_picker.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPromise>
#include <QStandardPaths>

#include <memory>

namespace vorlo::platform {

// May hand back the user's own file rather than a copy, so a caller can't treat the result as a
// temporary file.
std::optional<QString> FileDialogMediaPicker::boundedImage(const QString &path, int maxWidth, int maxHeight,
                                                           int quality, const QString &tempFolder)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The reader's size is the stored one, before turning. An 800x600 photo marked as rotated by
    // 90 degrees fits 1000x1000 but is still rewritten, as 600x800 with upright pixels.
    const bool turned = reader.transformation() != QImageIOHandler::TransformationNone;
    if (size.isValid() && size.width() <= maxWidth && size.height() <= maxHeight && !turned)
        return path;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Measured again after decoding, since turning may have swapped the sides. 4000x3000 within
    // 1000x1000 becomes 1000x750; a smaller image is never enlarged.
    if (image.width() > maxWidth || image.height() > maxHeight)
        image = image.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QDir().mkpath(tempFolder);
    const QString target = tempFolder + QStringLiteral("/picked_")
        + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral("_")
        + QFileInfo(path).completeBaseName() + QStringLiteral(".jpg");
    QImageWriter writer(target, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return target;
}

QFuture<std::optional<QString>>
FileDialogMediaPicker::pick(const QString &caption, const QString &filter,
                            std::function<std::optional<QString>(const QString &)> finish)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    QWidget *parent = parent_ ? parent_.data() : QApplication::activeWindow();
    auto *dialog = new QFileDialog(parent, caption, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                   filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by both handlers so that the promise gets exactly one result: after a choice the
    // dialog is still destroyed, and that must not add a second one.
    auto settled = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [promise, settled, finish](const QString &file) {
        if (*settled)
            return;
        *settled = true;
        promise->addResult(file.isEmpty() ? std::nullopt : finish(file));
        promise->finish();
    });
    // Dismissal is noticed through the dialog's deletion on close. This also finishes the future
    // with none if the parent window is destroyed while the dialog is open.
    QObject::connect(dialog, &QObject::destroyed, [promise, settled] {
        if (*settled)
            return;
        *settled = true;
        promise->addResult(std::optional<QString>());
        promise->finish();
    });
    dialog->open();
    return future;
}

QFuture<std::optional<QString>> FileDialogMediaPicker::pickImage(int maxWidth, int maxHeight, int quality)
{
    return pick(QObject::tr("Choose Photo"), QObject::tr("Images (*.jpg *.jpeg *.png *.webp *.bmp *.gif)"),
                [maxWidth, maxHeight, quality](const QString &file) {
                    return boundedImage(file, maxWidth, maxHeight, quality, QDir::tempPath());
                });
}

QFuture<std::optional<QString>> FileDialogMediaPicker::pickVideo()
{
    return pick(QObject::tr("Choose Video"), QObject::tr("Videos (*.mp4 *.mov *.m4v *.avi *.mkv *.webm)"),
                [](const QString &file) { return std::optional<QString>(file); });
}

} // namespace vorlo::platform
