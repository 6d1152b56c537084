/*
 * Resolves the documents and temporary folders through Qt and supplies a picker based on file
 * dialogs.
 */
#include "app/data/providers/media_providers.h"

#include <QDir>
#include <QStandardPaths>

namespace vorlo {

// writableLocation only names the folder: it may not exist yet, and the string is empty when no
// location can be determined.
const platform::Provider<QString> documentsFolderProvider{
    "documentsFolderProvider",
    [](platform::Ref &) { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }};

const platform::Provider<QString> temporaryFolderProvider{"temporaryFolderProvider",
                                                          [](platform::Ref &) { return QDir::tempPath(); }};

const platform::Provider<std::shared_ptr<platform::MediaPicker>> mediaPickerProvider{
    "mediaPickerProvider", [](platform::Ref &) -> std::shared_ptr<platform::MediaPicker> {
        return std::make_shared<platform::FileDialogMediaPicker>();
    }};

} // namespace vorlo
