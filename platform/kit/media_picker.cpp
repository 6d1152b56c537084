/*
 * Runs a file dialog without blocking and answers through a future. pick() owns that flow for
 * images and videos; the finish function it is given turns the chosen file into the result. For
 * images that is boundedImage(), which may write a copy into folder_. The constructor and
 * destructor both empty that folder, so it must serve one picker at a time and hold nothing else.
 */
#include "platform/kit/media_picker.h"

#include "platform/base/debug_log.h"
#include "platform/kit/bounded_image.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPromise>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <memory>

namespace vorlo::platform {

namespace {

void makePrivateFolder(const QString &folder)
{
    // mkpath() does not narrow the access of a folder that already exists, so the permissions are
    // set on each call.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

std::optional<QString> MediaPicker::picked(const QFuture<std::optional<QString>> &pick)
{
    // A cancelled pick may finish without a result, and result() must not be asked for one then.
    if (pick.resultCount() == 0)
        return std::nullopt;
    try {
        // result() rethrows an exception stored in the future; here it counts as no pick.
        return pick.result();
    } catch (...) {
        return std::nullopt;
    }
}

FileDialogMediaPicker::FileDialogMediaPicker(QWidget *parent, const QString &folder)
    : parent_(parent), folder_(folder.isEmpty() ? privateFolder() : folder)
{
    // Copies of a run that was killed: nothing names them any more.
    QDir dir(folder_);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
}

FileDialogMediaPicker::~FileDialogMediaPicker()
{
    QDir dir(folder_);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
}

QString FileDialogMediaPicker::privateFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/picked");
}

bool FileDialogMediaPicker::isCopy(const QString &path) const
{
    // Canonical paths are compared, so another spelling of the folder, or a link to it, still
    // matches. A link lying inside the folder does not count as a copy, nor does a file in a
    // subfolder.
    const QFileInfo file(path);
    return !path.isEmpty() && file.isFile() && !file.isSymLink()
        && file.absoluteDir().canonicalPath() == QDir(folder_).canonicalPath();
}

void FileDialogMediaPicker::release(const QString &path)
{
    if (isCopy(path))
        QFile::remove(path);
}

std::optional<QString> FileDialogMediaPicker::boundedImage(const QString &path, int maxWidth, int maxHeight,
                                                           int quality, const QString &folder)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const bool turned = reader.transformation() != QImageIOHandler::TransformationNone;
    // With bounds of 1000 x 1000, an upright 800 x 600 picture comes back as its own path, while
    // the same one with a rotation tag is written anew. A format that reports no size goes on to
    // the bounded read.
    if (size.isValid() && size.width() <= maxWidth && size.height() <= maxHeight && !turned)
        return path;
    const BoundedRead read = readBounded(reader, QSize(maxWidth, maxHeight));
    if (read.image.isNull()) {
        debugLog(QStringLiteral("Picked image not read: ") + read.error);
        return std::nullopt;
    }
    makePrivateFolder(folder);
    // Created 0600 under a name of random letters.
    QTemporaryFile file(folder + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral("_XXXXXX.jpg"));
    // Otherwise the file would be deleted when this object goes out of scope, just as its path is
    // returned.
    file.setAutoRemove(false);
    if (!file.open())
        return std::nullopt;
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(read.image)) {
        // Auto-removal is off, so a half-written copy has to be removed by hand.
        file.remove();
        return std::nullopt;
    }
    file.close();
    return file.fileName();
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
    // Shared by both handlers below, so that the promise is answered once. A choice settles it
    // first and the dialog's later destruction finds it settled; a dismissal reaches the destroyed
    // handler alone.
    auto settled = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [promise, settled, finish = std::move(finish)](const QString &file) {
                         if (*settled)
                             return;
                         *settled = true;
                         // finish runs right here, so an image is decoded and written before the
                         // future gets its result.
                         promise->addResult(file.isEmpty() ? std::nullopt : finish(file));
                         promise->finish();
                     });
    // Also covers a dialog destroyed along with its parent, which would otherwise leave the future
    // waiting.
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
    // The folder is captured by value and boundedImage() is static, so the choice can still be
    // handled after the picker itself is gone.
    return pick(QObject::tr("Choose Photo"), QObject::tr("Images (*.jpg *.jpeg *.png *.webp *.bmp *.gif)"),
                [maxWidth, maxHeight, quality, folder = folder_](const QString &file) {
                    return boundedImage(file, maxWidth, maxHeight, quality, folder);
                });
}

QFuture<std::optional<QString>> FileDialogMediaPicker::pickVideo()
{
    return pick(QObject::tr("Choose Video"), QObject::tr("Videos (*.mp4 *.mov *.m4v *.avi *.mkv *.webm)"),
                [](const QString &file) { return std::optional<QString>(file); });
}

} // namespace vorlo::platform
