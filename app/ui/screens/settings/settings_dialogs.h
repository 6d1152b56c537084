#pragma once
// The sheets the settings rows open: edit profile (nickname, a photo or one of seven preset
// avatars, saved to the account server), feedback (the address, copied on request), about,
// and the developer's AI configuration (key, endpoint, model). The confirmations (clear data,
// sign out) are CustomDialogs built in settings_dialogs.cpp.
//
// The AI key stays a secret: the field masks it, and ApiSettingsNotifier keeps it in the secure
// store only. A Base URL that is not https (other than to this machine) is saved as given but
// warned about, since the key would then travel in the clear.

#include "app/data/models/app_user.h"
#include "platform/kit/screen.h"

#include <QByteArray>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorlo {

class NetworkImage;
class SmallSpinner;

// The labelled single-line input of the profile and AI sheets.
QWidget *buildTextField(const QString &label, const QString &text, bool obscure, QLineEdit **field,
                        QWidget *parent = nullptr);

class EditProfileSheet : public platform::Screen {
    Q_OBJECT
public:
    static constexpr int kMaxPhotoEdge = 800;
    EditProfileSheet(platform::ProviderContainer &container, AppUser user, QWidget *parent = nullptr);

    // The seven preset avatars on the avatar host.
    static QStringList presetAvatars();

    void pickPhoto();
    void choosePreset(int index);
    void save();
    // A picked photo, bounded to 800 x 800 (a larger one is scaled down and sent as JPEG).
    void setPickedPhoto(const QByteArray &bytes, const QString &fileName);

    QLineEdit *nicknameField() const { return nickname_; }
    QPushButton *saveButton() const { return save_; }
    bool isSaving() const { return saving_; }
    const std::optional<QByteArray> &pickedBytes() const { return pickedBytes_; }
    const std::optional<QString> &pickedName() const { return pickedName_; }
    std::optional<int> chosenPreset() const { return preset_; }
    QList<QWidget *> presetButtons() const { return presets_; }
    // What the preview shows: "photo", "preset", "avatar" or "person".
    QString previewSource() const;

protected:
    void refresh() override;

private:
    void setSaving(bool saving);
    void fail(const QString &text);
    AppUser user_;
    std::optional<QByteArray> pickedBytes_;
    std::optional<QString> pickedName_;
    std::optional<int> preset_;
    bool saving_ = false;
    QWidget *preview_;
    NetworkImage *previewImage_;
    QList<QWidget *> presets_;
    QLineEdit *nickname_;
    QPushButton *save_;
    SmallSpinner *spinner_;
};

class FeedbackSheet : public platform::Screen {
    Q_OBJECT
public:
    explicit FeedbackSheet(platform::ProviderContainer &container, QWidget *parent = nullptr);
    QString address() const { return address_; }
    void copy();

private:
    QString address_;
};

class AboutSheet : public platform::Screen {
    Q_OBJECT
public:
    explicit AboutSheet(platform::ProviderContainer &container, QWidget *parent = nullptr);
    // "Version " and the build's version.
    static QString versionLine();
};

class AiConfigSheet : public platform::Screen {
    Q_OBJECT
public:
    explicit AiConfigSheet(platform::ProviderContainer &container, QWidget *parent = nullptr);
    void save();
    // Whether a key sent to this address would travel unencrypted.
    static bool isInsecureEndpoint(const QString &baseUrl);

    QLineEdit *keyField() const { return key_; }
    QLineEdit *baseUrlField() const { return baseUrl_; }
    QLineEdit *modelField() const { return model_; }
    QLabel *warning() const { return warning_; }

private:
    void updateWarning();
    // The key field and the save button wait for the key from the secure store: a save before
    // it arrived would replace the stored key with the placeholder.
    void offerKey(const QString &key);
    QLineEdit *key_;
    QLineEdit *baseUrl_;
    QLineEdit *model_;
    QLabel *warning_;
    QPushButton *save_;
};

} // namespace vorlo
