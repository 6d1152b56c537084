#pragma once
// Where journal media live and how they are picked: the app's documents and temporary
// folders and the photo library picker. Tests override them with a temporary folder and a
// scripted picker.

#include "platform/kit/media_picker.h"
#include "platform/kit/provider.h"

#include <QString>

#include <memory>

namespace vorlo {

// The user's documents folder (journal media go under "media/images" and "media/videos").
extern const platform::Provider<QString> documentsFolderProvider;
// The temporary folder (thumbnails, scaled picks, captures before they are saved).
extern const platform::Provider<QString> temporaryFolderProvider;
extern const platform::Provider<std::shared_ptr<platform::MediaPicker>> mediaPickerProvider;

} // namespace vorlo
