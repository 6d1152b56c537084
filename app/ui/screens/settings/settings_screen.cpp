/*
 * Builds the settings page once, as a scrolling column with a profile card on top and collapsible
 * groups of rows below, and then fills and updates it in place. Clicks on the pills, switches and
 * sliders write to providers; refresh() goes the other way and puts the stored values and the
 * texts of the current language back into the same widgets. Rows and groups are found again by
 * string keys, so a key used at construction must be the one refresh() looks up. All rows, groups
 * and card parts must exist before the first refresh, which is why the constructor ends with it.
 */
#include "app/ui/screens/settings/settings_screen.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/ai_persona_provider.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/auth_service.h"
#include "app/data/services/gamification_service.h"
#include "app/ui/kit/account_widgets.h"
#include "app/ui/kit/achievement_badge.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/layout_builder.h"
#include "app/ui/kit/network_image.h"
#include "app/ui/kit/responsive_center.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/tap_target.h"
#include "app/ui/screens/settings/achievements_screen.h"
#include "app/ui/screens/settings/settings_tiles.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/theme_switch.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/kit/build_config.h"
#include "platform/kit/message_host.h"
#include "platform/kit/safe_area.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorlo {

using settings::OptionPill;
using settings::PersonaTile;
using settings::SettingsGroup;
using settings::SettingsTile;
using settings::VibrationTile;

namespace {

// The display name's family: the pixel font, then the app's own families.
QFont pixelFont(int px, QFont::Weight weight) { return AppTheme::font(px, weight, FontRole::Display); }

// The profile card's box.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Draws the rounded box by hand so that fill and border follow the theme in force at each
    // paint. The half-pixel inset centres the 1-pixel pen inside the widget; without it half of
    // the line would fall outside and be clipped.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(this);
        QColor border = t.onBackground;
        border.setAlphaF(0.08f);
        p.setPen(QPen(border, 1));
        p.setBrush(t.card);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
    }
};

// A one-line text cut with an ellipsis to the width it gets.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole text apart from the shown one. The accessible name and the tooltip get the
    // uncut text, so a screen reader or a hover still gives what the ellipsis hides.
    void setFullText(const QString &text)
    {
        full_ = text;
        setAccessibleName(text);
        setToolTip(text);
        elide();
    }

protected:
    // Cuts again from the full text at each new width, so letters that were dropped come back when
    // the label grows.
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        elide();
    }

private:
    // The floor of 1 keeps the width positive before the first layout. Cutting from full_ rather
    // than text() matters, since text() may already end in an ellipsis.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(1, width()))); }
    QString full_;
};

// The level chip: "Lv." and the number on an ink pill.
class LevelChip : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Paints the pill and then the text itself instead of leaving it to QLabel. The text takes the
    // page's background colour, so it stays the inverse of the ink pill in a light or dark theme.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(this);
        p.setPen(Qt::NoPen);
        p.setBrush(t.onBackground);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        p.setPen(t.scaffoldBackground);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    // Leaves 7 pixels free on the left and right of the text and 2 above and below it. The hint
    // follows the text and the font, so a two-digit level makes a wider chip.
    QSize sizeHint() const override
    {
        return {QFontMetrics(font()).horizontalAdvance(text()) + 14, QFontMetrics(font()).height() + 4};
    }
    // The minimum equals the hint, so the layout cannot squeeze the number; in a narrow card the
    // rank beside it gives way instead.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

// ---- tables --------------------------------------------------------------------------------

QString SettingsScreen::rankTitle(int level)
{
    // The first bound that is above the level decides, so each bound belongs to the next title: 4
    // is still Beginner, 5 is Explorer, 20 is Master and 50 is Legend. Zero and negative levels
    // also end up as Beginner.
    if (level < 5)
        return QStringLiteral("初心 (Beginner)");
    if (level < 10)
        return QStringLiteral("探索者 (Explorer)");
    if (level < 20)
        return QStringLiteral("实干家 (Achiever)");
    if (level < 50)
        return QStringLiteral("大师 (Master)");
    return QStringLiteral("传奇 (Legend)");
}

QString SettingsScreen::intensityLabelKey(double v)
{
    // Returns a string key, not a text; getIntensityLabel() translates it. The upper bounds are
    // exclusive: 0.39 is light, 0.4 is medium and 0.7 is strong. Zero or less counts as off, the
    // same test refresh() uses for the row's off state.
    if (v <= 0)
        return QStringLiteral("vibration_off");
    if (v < 0.4)
        return QStringLiteral("vibration_light");
    if (v < 0.7)
        return QStringLiteral("vibration_medium");
    return QStringLiteral("vibration_strong");
}

QString SettingsScreen::getIntensityLabel(const QString &language, double value)
{
    return AppStrings::get(intensityLabelKey(value), language);
}

QString SettingsScreen::getPersonaName(AIPersona persona, const QString &language)
{
    // Balanced leaves the switch and shares the last return with any value outside the
    // enumeration. There is no default label, so a compiler that checks enum switches can point
    // here when a persona is added.
    switch (persona) {
    case AIPersona::Rushed:
        return AppStrings::get(QStringLiteral("persona_rushed"), language);
    case AIPersona::Relaxed:
        return AppStrings::get(QStringLiteral("persona_relaxed"), language);
    case AIPersona::Balanced:
        break;
    }
    return AppStrings::get(QStringLiteral("persona_balanced"), language);
}

QString SettingsScreen::getPersonaDesc(AIPersona persona, const QString &language)
{
    // Has the same shape as getPersonaName(); a new persona needs a case in both, or its name and
    // description fall back to the balanced ones.
    switch (persona) {
    case AIPersona::Rushed:
        return AppStrings::get(QStringLiteral("persona_rushed_desc"), language);
    case AIPersona::Relaxed:
        return AppStrings::get(QStringLiteral("persona_relaxed_desc"), language);
    case AIPersona::Balanced:
        break;
    }
    return AppStrings::get(QStringLiteral("persona_balanced_desc"), language);
}

QString SettingsScreen::versionText() { return QStringLiteral("v") + QString::fromUtf8(build::kVERSION); }

// ---- building ------------------------------------------------------------------------------

SettingsScreen::SettingsScreen(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("Settings"), parent)
{
    setObjectName(QStringLiteral("SettingsScreen"));
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    platform::setAccessible(scroll, QStringLiteral("Settings"), QAccessible::Pane);
    scroll->setFrameShape(QFrame::NoFrame);
    ScrollView::takeTabOnlyToScroll(scroll);
    // The content is stretched to the width of the viewport. As the horizontal scroll bar is off,
    // anything wider could not be reached, so long texts on the card have to shorten.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Viewport and content stay unfilled so that the background drawn in paintEvent() shows
    // through them.
    scroll->viewport()->setAutoFillBackground(false);
    layout::Column{scroll}.attachTo(this);
    platform::keepInsideSafeArea(this, QMargins(),
                                 Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge); // the tab bar keeps the bottom

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    heading_ = new QLabel(content);
    heading_->setObjectName(QStringLiteral("settingsHeading"));
    heading_->setFont(AppTheme::font(32, QFont::Black));
    auto *column = layout::Column{layout::Margins{20, 24, 20, 32}, layout::Spacing{0}, heading_, layout::Space{20}}
                       .attachTo(content);
    // Sections appear in the order they are appended to the column, so the order of the calls from
    // here on is the order on screen.
    buildProfileCard(column);
    layout::append(column, {layout::Space{24}});

    // The handlers below capture this helper by value, because the local one is gone when the
    // constructor returns.
    HapticHelper haptics(container);
    auto &c = container;

    // Preferences.
    auto *themeRow = new QWidget;
    auto *themeLayout = layout::Row{layout::Margins{0, 0, 0, 0}, layout::Spacing{4}}.attachTo(themeRow);
    // The order light, system, dark is repeated in themeNames and in the modes array of refresh().
    // The three are matched by index, so a change in one must be made in all of them.
    const std::pair<AppIcon, ThemeMode> themes[] = {{AppIcon::Sun, ThemeMode::Light},
                                                    {AppIcon::BrightnessAuto, ThemeMode::System},
                                                    {AppIcon::Moon, ThemeMode::Dark}};
    const char *themeNames[] = {"Light", "System", "Dark"};
    int i = 0;
    for (const auto &[icon, mode] : themes) {
        auto *pill = new OptionPill(icon, QString::fromLatin1(themeNames[i++]), themeRow);
        pill->setObjectName(QStringLiteral("theme_") + pill->text().toLower());
        // The tapped pill is marked at once, and refresh() later sets all the pills from the
        // stored mode. The capture is written mode = mode because C++17 does not let a lambda
        // capture a structured binding by its name alone.
        connect(pill, &QAbstractButton::clicked, this, [this, pill, mode = mode] {
            pill->setSelected(true);
            notifier(themeModeProvider)->setThemeMode(mode);
        });
        themeLayout->addWidget(pill);
        themeOptions_.append(pill);
    }
    auto *themeTile = new SettingsTile(AppIcon::BrightnessAuto, themeRow);
    tiles_.insert(QStringLiteral("theme"), themeTile);

    auto *languageRow = new QWidget;
    auto *languageLayout = layout::Row{layout::Margins{0, 0, 0, 0}, layout::Spacing{4}}.attachTo(languageRow);
    // English must stay first and Chinese second, since refresh() addresses these two pills by
    // index.
    for (const auto &[label, code] : {std::pair{QStringLiteral("EN"), QStringLiteral("en")},
                                      std::pair{QStringLiteral("中文"), QStringLiteral("zh")}}) {
        auto *pill = new OptionPill(std::nullopt, label, languageRow);
        pill->setObjectName(QStringLiteral("language_") + code);
        connect(pill, &QAbstractButton::clicked, this, [this, pill, code = code] {
            pill->setSelected(true);
            setLanguage(code);
        });
        languageLayout->addWidget(pill);
        languageOptions_.append(pill);
    }
    auto *languageTile = new SettingsTile(AppIcon::Globe, languageRow);
    tiles_.insert(QStringLiteral("language"), languageTile);

    auto *landscapeSwitch = new ThemeSwitch;
    landscapeSwitch->setObjectName(QStringLiteral("autoLandscapeSwitch"));
    landscapeSwitch->setProperty("vorloNamedByRow", true);
    connect(landscapeSwitch, &QAbstractButton::clicked, this,
            [this](bool on) { notifier(autoLandscapeFocusProvider)->setEnabled(on); });
    auto *landscapeTile = new SettingsTile(AppIcon::ScreenRotation, landscapeSwitch);
    tiles_.insert(QStringLiteral("auto_focus_landscape"), landscapeTile);

    vibration_ = new VibrationTile;
    // The intensity is stored before the pulse is requested, and a change to zero asks for no
    // pulse at all.
    connect(vibration_, &VibrationTile::changed, this, [this, haptics](double v) {
        notifier(vibrationIntensityProvider)->setIntensity(v);
        if (v > 0)
            haptics.mediumImpact();
    });
    buildSettingsGroup(QStringLiteral("preferences"), {themeTile, languageTile, landscapeTile, vibration_}, column);

    // Intelligence.
    persona_ = new PersonaTile;
    connect(persona_, &PersonaTile::toggled, this, [haptics] { haptics.lightImpact(); });
    connect(persona_, &PersonaTile::chosen, this, [this, haptics](AIPersona persona) {
        notifier(aiPersonaProvider)->setPersona(persona);
        haptics.selectionClick();
    });
    buildSettingsGroup(QStringLiteral("intelligence"), {persona_}, column);

    // Account.
    auto *edit = new SettingsTile(AppIcon::Edit, nullptr, [this] {
        // The user is read at the moment of the click, not when the row is built, so the sheet
        // gets the account that is signed in then. With no service or no user the click does
        // nothing.
        const auto auth = read(authServiceProvider);
        if (const auto user = auth ? auth->currentUser() : std::nullopt)
            showEditProfileModal(*user);
    });
    tiles_.insert(QStringLiteral("edit_profile"), edit);
    auto *clear = new SettingsTile(AppIcon::Delete, nullptr, [this] { showClearDataConfirmation(); });
    tiles_.insert(QStringLiteral("clear_data"), clear);
    auto *signOut = new SettingsTile(AppIcon::Logout, nullptr, [this] { showSignOutConfirmation(); });
    // The icon gets a fixed colour here, while the title gets a style role.
    signOut->setIconColor(AppTheme::of(false).danger);
    signOut->setTitleRole(StyleRole::ErrorText);
    tiles_.insert(QStringLiteral("sign_out"), signOut);
    buildSettingsGroup(QStringLiteral("account_group"), {edit, clear, signOut}, column);

    // App.
    auto *feedback = new SettingsTile(AppIcon::Mail, nullptr, [this] { showFeedbackModal(); });
    tiles_.insert(QStringLiteral("feedback"), feedback);
    auto *about = new SettingsTile(AppIcon::Info, nullptr, [this] { showAboutModal(); });
    tiles_.insert(QStringLiteral("about"), about);
    buildSettingsGroup(QStringLiteral("app_group"), {feedback, about}, column);

    // Beta features.
    auto *digestSwitch = new ThemeSwitch;
    digestSwitch->setObjectName(QStringLiteral("morningReportSwitch"));
    digestSwitch->setProperty("vorloNamedByRow", true);
    // The stored value flips; the switch's own new value is not used.
    connect(digestSwitch, &QAbstractButton::clicked, this,
            [this] { notifier(morningReportEnabledProvider)->toggle(); });
    auto *digest = new SettingsTile(AppIcon::Newspaper, digestSwitch);
    tiles_.insert(QStringLiteral("morning_report"), digest);
    buildSettingsGroup(QStringLiteral("beta_features"), {digest}, column);

    // Developer.
    auto *aiConfig = new SettingsTile(AppIcon::Psychology, nullptr, [this] { showAiConfigModal(); });
    tiles_.insert(QStringLiteral("ai_config"), aiConfig);
    auto *debugSwitch = new ThemeSwitch;
    debugSwitch->setObjectName(QStringLiteral("debugLogsSwitch"));
    debugSwitch->setProperty("vorloNamedByRow", true);
    // Capturing c by reference refers to the container itself, not to the local name, so the
    // container has to outlive this switch.
    connect(debugSwitch, &QAbstractButton::clicked, this, [&c](bool on) { c.set(debugLogEnabledProvider, on); });
    auto *debug = new SettingsTile(AppIcon::BugReport, debugSwitch);
    tiles_.insert(QStringLiteral("debug_logs"), debug);
    buildSettingsGroup(QStringLiteral("developer_group"), {aiConfig, debug}, column);

    version_ = new TextLink(content);
    version_->setObjectName(QStringLiteral("versionText"));
    version_->setFont(AppTheme::font(12));
    AppTheme::setRole(version_, StyleRole::Secondary);
    version_->setLinkText(versionText());
    connect(version_, &TextLink::clicked, this, [this] { handleVersionTap(); });
    // The stretch comes last and takes up spare height, which keeps the sections together at the
    // top when the page is taller than its content.
    layout::append(column, {layout::Space{24}, layout::Item{version_, 0, Qt::AlignHCenter}, layout::Stretch{}});

    // The scroll area takes ownership of the widget it is given, so it is not deleted by hand.
    scroll->setWidget(new ResponsiveCenter(content));
    // Must stay the last step: refresh() uses the groups, tiles and card widgets without null
    // checks, and until it runs the headings and rows have no texts or stored states.
    refreshNow();
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::buildProfileCard(QVBoxLayout *column)
{
    using namespace layout;
    card_ = new Card(column->parentWidget());
    card_->setObjectName(QStringLiteral("profileCard"));
    avatar_ = new NetworkImage(card_);
    avatar_->setObjectName(QStringLiteral("profileAvatar"));
    avatar_->setFixedSize(64, 64);
    avatar_->setCircular(true);
    platform::setAccessible(avatar_, QStringLiteral("avatar"), QAccessible::Graphic);
    // While the picture loads, the image's spinner stands in the circle instead of the person.
    avatar_->setPlaceholder([this](QPainter &p, const QRectF &box, NetworkImageCache::Status s) {
        // The theme is looked up at each paint, not captured, so the placeholder changes with
        // light and dark.
        const ThemeData &t = AppTheme::of(avatar_);
        QColor bg = t.onBackground;
        bg.setAlphaF(0.08f);
        p.fillRect(box, bg);
        // An inset of 16 on each side of the 64-pixel avatar leaves a 32-pixel icon in its middle.
        if (s != NetworkImageCache::Status::Loading)
            AppIcons::paint(p, AppIcon::Person, box.adjusted(16, 16, -16, -16), t.neutralAction);
    });
    // A long name gives way like the rank, or it would widen the card past the screen.
    name_ = new ElidedLabel(card_);
    name_->setObjectName(QStringLiteral("displayName"));
    // Plain text keeps characters such as angle brackets in a user's name as typed; the label's
    // default would try to detect rich text.
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(pixelFont(22, QFont::Normal));
    name_->setMinimumWidth(20);
    // Ignored makes the layout disregard the width of the text. This also keeps the cutting
    // stable, since setting a shorter text cannot change the width the label is given.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    level_ = new LevelChip(card_);
    level_->setObjectName(QStringLiteral("levelChip"));
    level_->setFont(pixelFont(12, QFont::Bold));
    rank_ = new ElidedLabel(card_);
    rank_->setObjectName(QStringLiteral("rankTitle"));
    rank_->setFont(pixelFont(12, QFont::Normal));
    AppTheme::setRole(rank_, StyleRole::Secondary);
    rank_->setMinimumWidth(20);
    rank_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    trophy_ = new QToolButton(card_);
    trophy_->setObjectName(QStringLiteral("trophyButton"));
    trophy_->setAutoRaise(true);
    trophy_->setIcon(AppIcons::icon(AppIcon::Trophy, AppTheme::lightTheme().amber, 28));
    trophy_->setIconSize(QSize(28, 28));
    trophy_->setFixedSize(44, 44);
    trophy_->setCursor(Qt::PointingHandCursor);
    connect(trophy_, &QToolButton::clicked, this, [this] { openAchievements(); });

    // The badge row: a tap target also when it holds no badge.
    auto *badgeRow = new TapTarget(card_);
    // The height holds a 32-pixel badge with 4 pixels to spare, and keeps the row tall enough to
    // hit when it is empty.
    badgeRow->setMinimumHeight(36);
    connect(badgeRow, &TapTarget::clicked, this, [this] { openAchievements(); });
    badgeRow_ = badgeRow;
    badgeRow_->setObjectName(QStringLiteral("badgeRow"));
    // The stretch stays behind the badges, which refreshProfile() inserts by index in front of it,
    // so they are packed to the left.
    badgeLayout_ = Row{Margins{0, 0, 0, 0}, Spacing{8}, Stretch{}}.attachTo(badgeRow_);

    xpTitle_ = new QLabel(card_);
    xpTitle_->setFont(AppTheme::font(11, QFont::Bold));
    AppTheme::setRole(xpTitle_, StyleRole::Secondary);
    xpBar_ = new QProgressBar(card_);
    xpBar_->setObjectName(QStringLiteral("xpBar"));
    // The bar counts in thousandths of a level, as QProgressBar takes whole numbers;
    // refreshProfile() scales the fraction to match.
    xpBar_->setRange(0, 1000);
    xpBar_->setTextVisible(false);
    xpBar_->setFixedHeight(8);
    xpText_ = new QLabel(card_);
    xpText_->setObjectName(QStringLiteral("xpText"));
    xpText_->setFont(AppTheme::font(12, QFont::DemiBold));
    xpText_->setAlignment(Qt::AlignRight);
    AppTheme::setRole(xpText_, StyleRole::Secondary);

    // The column with name, level and rank takes the width left between the fixed-size avatar and
    // trophy button, and within it the rank takes what the chip leaves.
    Column{Margins{20, 20, 20, 20},
           Spacing{14},
           Row{Spacing{14}, avatar_, Grow{Column{Spacing{6}, name_, Row{Spacing{8}, level_, Item{rank_, 1}}}, 1},
               Item{trophy_, 0, Qt::AlignTop}},
           badgeRow_,
           xpTitle_,
           xpBar_,
           xpText_}
        .attachTo(card_);
    column->addWidget(card_);
}

// Adds the rows from top to bottom and registers the group in groups_, where group(), expandAll()
// and refresh() find it. A group made without this method would get no title and no stored open
// state.
SettingsGroup *SettingsScreen::buildSettingsGroup(const QString &key, const QList<QWidget *> &rows, QVBoxLayout *column)
{
    auto *g = new SettingsGroup(key, column->parentWidget());
    for (QWidget *row : rows)
        g->addRow(row);
    // The title is read when the group is toggled, not now: at this point it has not been set, and
    // it changes with the language.
    connect(g, &SettingsGroup::toggled, this,
            [this, g](bool open) { groupStorage_[QStringLiteral("settings-group-") + g->title()] = open; });
    column->addWidget(g);
    groups_.append(g);
    return g;
}

// Searches by the untranslated key, which stays the same in all languages. An unknown key gives
// null, and refresh() uses the developer group without a check, so that key must match the one in
// the constructor.
SettingsGroup *SettingsScreen::group(const QString &key) const
{
    for (auto *g : groups_)
        if (g->key() == key)
            return g;
    return nullptr;
}

// An unknown key gives null. refresh() dereferences the result directly, so each key it asks for
// has to be inserted in the constructor.
SettingsTile *SettingsScreen::tile(const QString &key) const { return tiles_.value(key); }

QAbstractButton *SettingsScreen::trophyButton() const { return trophy_; }

void SettingsScreen::expandAll()
{
    // The open state is stored as well as shown; otherwise the next refresh would read the old
    // value from groupStorage_ and could close the groups again.
    for (auto *g : groups_) {
        g->setExpanded(true);
        groupStorage_[QStringLiteral("settings-group-") + g->title()] = true;
    }
}

void SettingsScreen::openAchievements()
{
    // Without a navigator there is nowhere to push the screen, and the tap is ignored.
    if (auto *nav = navigator())
        AchievementsScreen::open(nav, container());
}

void SettingsScreen::setLanguage(const QString &code)
{
    // Stored first, so the widget rewrite reads the new language.
    notifier(localeProvider)->setLocale(code);
    notifier(taskListProvider)->updateWidget();
}

void SettingsScreen::handleVersionTap()
{
    // Three taps, none more than 1000 ms after the one before, switch the developer options. Taps
    // at 0, 800 and 1600 ms count to three although the whole run takes longer than a second. With
    // the third at 1900 ms the gap is 1100, so the count drops to 0 and that tap becomes the first
    // of a new run.
    const QDateTime now = platform::Clock::now();
    if (lastVersionTapTime_ && lastVersionTapTime_->msecsTo(now) > 1000)
        versionTapCount_ = 0;
    lastVersionTapTime_ = now;
    ++versionTapCount_;
    if (versionTapCount_ < 3)
        return;
    showDeveloperOptions_ = !showDeveloperOptions_;
    // Starting again from zero means that the next switch needs three more taps; a fourth quick
    // tap does not undo the third.
    versionTapCount_ = 0;
    refreshNow();
    HapticHelper(container()).mediumImpact();
    platform::rootScaffoldMessengerKey.showSnackBar(showDeveloperOptions_
                                                        ? QStringLiteral("Developer options enabled")
                                                        : QStringLiteral("Developer options disabled"),
                                                    1000);
}

// ---- refresh -------------------------------------------------------------------------------

void SettingsScreen::refresh()
{
    const QString language = watch(localeProvider);
    const ThemeMode mode = watch(themeModeProvider);
    const bool dark = AppTheme::isDarkAt(this);
    const AppText text(language);

    const QString me = text.tr(QStringLiteral("me_title"));
    // A result equal to the key is taken to mean that there is no translation, and the heading
    // falls back to a fixed word instead of showing the raw key.
    heading_->setText(me == QLatin1String("me_title") ? QStringLiteral("Me") : me);
    setAccessibleName(heading_->text());
    refreshProfile(language);

    // Groups: titles, and their open state as last stored under the displayed title.
    for (auto *g : groups_) {
        // The title has to be set before the lookup, because the storage key is made from it. A
        // title with no entry yet starts closed, so a group opened in one language can appear
        // closed after a switch to another.
        g->setTitle(text.tr(g->key()));
        g->setExpanded(groupStorage_.value(QStringLiteral("settings-group-") + g->title(), false));
    }
    // The developer group is always built and merely hidden, so its rows are refreshed like the
    // others and are up to date when it appears.
    group(QStringLiteral("developer_group"))->setVisible(showDeveloperOptions_);

    auto *theme = tile(QStringLiteral("theme"));
    theme->setTexts(text.tr(QStringLiteral("theme")));
    // In system mode the automatic icon wins whatever the current look is; the sun or moon is
    // chosen only for a fixed mode.
    theme->setIcon(mode == ThemeMode::System ? AppIcon::BrightnessAuto : dark ? AppIcon::Moon : AppIcon::Sun);
    const ThemeMode modes[] = {ThemeMode::Light, ThemeMode::System, ThemeMode::Dark};
    for (int i = 0; i < themeOptions_.size(); ++i)
        themeOptions_[i]->setSelected(modes[i] == mode);

    tile(QStringLiteral("language"))->setTexts(text.tr(QStringLiteral("language")));
    // Any language other than Chinese selects the first pill, so exactly one of the two is
    // selected even for an unexpected code.
    languageOptions_[0]->setSelected(language != QLatin1String("zh"));
    languageOptions_[1]->setSelected(language == QLatin1String("zh"));

    auto *landscape = tile(QStringLiteral("auto_focus_landscape"));
    landscape->setTexts(text.tr(QStringLiteral("auto_focus_landscape")),
                        text.tr(QStringLiteral("auto_focus_landscape_desc")));
    // The cast relies on the constructor having given this tile a switch as its trailing widget.
    // setChecked() does not emit clicked, so showing the stored value does not write it back to
    // the provider.
    static_cast<QAbstractButton *>(landscape->trailing())->setChecked(watch(autoLandscapeFocusProvider));

    const double intensity = watch(vibrationIntensityProvider);
    vibration_->setState(text.tr(QStringLiteral("vibration_intensity")), getIntensityLabel(language, intensity),
                         intensity <= 0, intensity);

    persona_->setState(language, watch(aiPersonaProvider));

    tile(QStringLiteral("edit_profile"))->setTexts(text.tr(QStringLiteral("edit_profile")));
    tile(QStringLiteral("clear_data"))->setTexts(text.tr(QStringLiteral("clear_data")));
    tile(QStringLiteral("sign_out"))->setTexts(text.tr(QStringLiteral("sign_out")));
    tile(QStringLiteral("feedback"))->setTexts(text.tr(QStringLiteral("feedback")));
    tile(QStringLiteral("about"))->setTexts(text.tr(QStringLiteral("about")));
    auto *digest = tile(QStringLiteral("morning_report"));
    digest->setTexts(text.tr(QStringLiteral("morning_report")));
    // The click handler flips the stored value without looking at the switch, so the switch has to
    // show that value here for a tap to do what the user expects.
    static_cast<QAbstractButton *>(digest->trailing())->setChecked(watch(morningReportEnabledProvider));
    tile(QStringLiteral("ai_config"))->setTexts(text.tr(QStringLiteral("ai_config")));
    auto *debug = tile(QStringLiteral("debug_logs"));
    debug->setTexts(text.tr(QStringLiteral("debug_logs")));
    static_cast<QAbstractButton *>(debug->trailing())->setChecked(watch(debugLogEnabledProvider));

    trophy_->setAccessibleName(text.tr(QStringLiteral("achievements_title")));
    badgeRow_->setAccessibleName(text.tr(QStringLiteral("achievements_title")));
    // Repaints the page background too, which paintEvent() takes from the theme.
    update();
}

void SettingsScreen::refreshProfile(const QString &language)
{
    const AppText text(language);
    // The account service and the signed-in user; the game state follows the user.
    const auto auth = watch(authServiceProvider);
    // The value itself is not used; the user is read from the service just below.
    watch(authStateProvider);
    const GamificationState state = watch(gamificationServiceProvider);
    const std::optional<AppUser> user = auth ? auth->currentUser() : std::nullopt;

    // A missing name and one made of spaces both become an empty string here, and the next line
    // replaces that with the translated word for a traveler.
    const QString name = user && user->displayName() ? user->displayName()->trimmed() : QString();
    static_cast<ElidedLabel *>(name_)->setFullText(name.isEmpty() ? text.tr(QStringLiteral("traveler")) : name);
    // Only web addresses are fetched; anything else (a file path included) shows the person icon.
    const QString avatar = user && user->avatar() ? user->avatar()->trimmed() : QString();
    avatar_->setUrl(NetworkImageCache::isWebAddress(avatar) ? avatar : QString());

    level_->setText(QStringLiteral("Lv.") + QString::number(state.level()));
    // The chip's size hint depends on its text, so the layout is told to ask again, for example
    // when Lv.9 becomes Lv.10.
    level_->updateGeometry();
    const QString rank = rankTitle(state.level());
    static_cast<ElidedLabel *>(rank_)->setFullText(rank);

    QStringList icons;
    QStringList titles;
    for (const Achievement &a : state.achievements()) {
        // The limit counts accepted badges, not achievements looked at: locked ones and those with
        // a blank icon are passed over without using up one of the five places.
        if (icons.size() == 5)
            break;
        if (a.isUnlocked() && !a.icon().trimmed().isEmpty()) {
            icons.append(a.icon());
            titles.append(AchievementsScreen::achievementTitle(a, language));
        }
    }
    // The badge widgets are rebuilt only when the list of icons differs from the last one shown.
    // Other refreshes, such as a change of language, keep the widgets and just rename them below.
    if (icons != badgeIcons_) {
        for (auto *b : badges_)
            b->deleteLater();
        badges_.clear();
        for (int i = 0; i < icons.size(); ++i) {
            auto *b = new AchievementBadge(icons[i], 32, true, false, badgeRow_);
            // Each new badge goes in at its own index, ahead of the stretch. Old badges wait for
            // the event loop to delete them, and the new ones are placed before those as well.
            badgeLayout_->insertWidget(i, b);
            badges_.append(b);
        }
        badgeIcons_ = icons;
    }
    for (int i = 0; i < badges_.size(); ++i)
        badges_[i]->setAccessibleName(titles.value(i)); // what the badge is for, in the language

    xpTitle_->setText(text.tr(QStringLiteral("xp_progress")));
    // The clamp keeps the value inside the bar's range, and rounding avoids losing a step to
    // truncation: 0.256 gives 256, while 1.2 gives 1000.
    xpBar_->setValue(int(std::lround(std::clamp(state.progressToNextLevel(), 0.0, 1.0) * 1000)));
    // The total shown is the level times 1000, so level 3 reads "/ 3000 XP". The level is widened
    // to 64 bits before the multiplication, which keeps a very large one from overflowing.
    xpText_->setText(QStringLiteral("%1 / %2 XP").arg(state.currentXp()).arg(qint64(state.level()) * 1000));
}

void SettingsScreen::paintEvent(QPaintEvent *)
{
    // Fills the whole page, including the strips at the safe-area edges that the scroll area does
    // not cover.
    QPainter p(this);
    p.fillRect(rect(), AppTheme::of(this).scaffoldBackground);
}

} // namespace vorlo
