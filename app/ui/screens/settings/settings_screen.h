#pragma once
// SettingsScreen: the third tab ("me_title"). The profile card (avatar, display name in the
// pixel family "DotGothic16", level chip and rank title, the trophy and badge row that open
// the achievements, experience progress), then the collapsible groups: preferences (theme,
// language, automatic landscape focus, vibration intensity), intelligence (AI persona),
// account (edit profile, clear data, sign out), app (feedback, about), beta features (morning
// digest switch) and, after three quick taps on the version text, developer (AI configuration,
// debug logs). Every setting goes straight to its provider, which stores it and so takes
// effect app-wide at once.
//
// The screen keeps only the version gesture and which groups are open (by displayed title,
// for as long as the tab shell's route lives, like page storage). The sheets and dialogs the
// rows open are in settings_dialogs.h.

#include "app/data/models/ai_persona.h"
#include "app/data/models/app_user.h"
#include "platform/kit/screen.h"

#include <QDateTime>
#include <QHash>

#include <optional>

class QLabel;
class QProgressBar;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class QHBoxLayout;
class QAbstractButton;
class QToolButton;

namespace vorlo {

class NetworkImage;
class TextLink;
class AchievementBadge;

namespace settings {
class SettingsGroup;
class SettingsTile;
class OptionPill;
class PersonaTile;
class VibrationTile;
} // namespace settings

class SettingsScreen : public platform::Screen {
    Q_OBJECT
public:
    explicit SettingsScreen(platform::ProviderContainer &container, QWidget *parent = nullptr);
    ~SettingsScreen() override;

    // The tables of the screen.
    static QString rankTitle(int level);
    static QString intensityLabelKey(double value);
    static QString getIntensityLabel(const QString &languageCode, double value);
    static QString getPersonaName(AIPersona persona, const QString &languageCode);
    static QString getPersonaDesc(AIPersona persona, const QString &languageCode);
    // The version text under the groups ("v" and the build's version).
    static QString versionText();

    // The developer-options gesture (a tap on the version text).
    void handleVersionTap();
    bool developerOptionsShown() const { return showDeveloperOptions_; }
    int versionTapCount() const { return versionTapCount_; }

    // The dialogs and sheets of the rows (settings_dialogs.cpp).
    void showEditProfileModal(const AppUser &user);
    void showClearDataConfirmation();
    void showSignOutConfirmation();
    void showFeedbackModal();
    void showAboutModal();
    void showAiConfigModal();

    // For tests and the gallery.
    QLabel *displayNameLabel() const { return name_; }
    QLabel *levelChip() const { return level_; }
    QLabel *rankLabel() const { return rank_; }
    QLabel *xpLabel() const { return xpText_; }
    QProgressBar *xpBar() const { return xpBar_; }
    NetworkImage *avatar() const { return avatar_; }
    QList<AchievementBadge *> badges() const { return badges_; }
    QWidget *badgeRow() const { return badgeRow_; }
    QAbstractButton *trophyButton() const;
    QList<settings::SettingsGroup *> groups() const { return groups_; }
    settings::SettingsGroup *group(const QString &key) const;
    settings::SettingsTile *tile(const QString &key) const;
    QList<settings::OptionPill *> themeOptions() const { return themeOptions_; }
    QList<settings::OptionPill *> languageOptions() const { return languageOptions_; }
    settings::VibrationTile *vibrationTile() const { return vibration_; }
    settings::PersonaTile *personaTile() const { return persona_; }
    TextLink *versionLabel() const { return version_; }
    // Opens every group (the gallery shows them open).
    void expandAll();

protected:
    void refresh() override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class settings::SettingsGroup;
    void buildProfileCard(QVBoxLayout *column);
    settings::SettingsGroup *buildSettingsGroup(const QString &key, const QList<QWidget *> &rows, QVBoxLayout *column);
    void openAchievements();
    void refreshProfile(const QString &language);
    void setLanguage(const QString &code);

    // The version gesture.
    int versionTapCount_ = 0;
    std::optional<QDateTime> lastVersionTapTime_;
    bool showDeveloperOptions_ = false;
    // Which groups are open, by displayed title.
    QHash<QString, bool> groupStorage_;

    QLabel *heading_;
    QWidget *card_;
    NetworkImage *avatar_;
    QLabel *name_;
    QLabel *level_;
    QLabel *rank_;
    QToolButton *trophy_;
    QWidget *badgeRow_;
    QHBoxLayout *badgeLayout_;
    QList<AchievementBadge *> badges_;
    QStringList badgeIcons_;
    QLabel *xpTitle_;
    QProgressBar *xpBar_;
    QLabel *xpText_;
    QList<settings::SettingsGroup *> groups_;
    QHash<QString, settings::SettingsTile *> tiles_;
    QList<settings::OptionPill *> themeOptions_;
    QList<settings::OptionPill *> languageOptions_;
    settings::VibrationTile *vibration_;
    settings::PersonaTile *persona_;
    TextLink *version_;
};

} // namespace vorlo
