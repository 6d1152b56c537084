// The settings tab with its sheets and dialogs, the achievements page with its details sheet,
// and the morning digest page in its three states.

#include "gallery/gallery.h"

#include "app/data/services/morning_report_service.h"
#include "app/ui/screens/settings/achievements_screen.h"
#include "app/ui/screens/settings/morning_report_screen.h"
#include "app/ui/screens/settings/settings_dialogs.h"
#include "app/ui/screens/settings/settings_screen.h"
#include "app/ui/screens/settings/settings_tiles.h"
#include "support/profile_fixture.h"
#include "support/standin_digest.h"
#include "support/standin_images.h"
#include "support/standin_server.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace vorlo;
using vorlo::gallery::Scene;
using namespace vorlo::testing;

namespace {

const QString kAvatar = QStringLiteral("https://avatars.vorlo.test/7.x/adventurer/png?seed=Felix");

void signIn(Scene &s, int level = 3, int xp = 350, int unlocked = 4, bool withAvatar = true)
{
    seedBadgePictures();
    NetworkImageCache::instance().insert(kAvatar, ImagesStandIn::avatarPicture(QStringLiteral("Felix")));
    for (const QString &url : EditProfileSheet::presetAvatars())
        NetworkImageCache::instance().insert(url, ImagesStandIn::avatarPicture(QUrl(url).query().section(u'=', 1)));
    storeGameState(*s.storage(), GamificationState(xp, level, xp, profileAchievements(unlocked)));
    s.auth()->announce(profileUser(QStringLiteral("Ada"), withAvatar ? std::optional(kAvatar) : std::nullopt));
    Scene::settle();
}

SettingsScreen *settingsPage(Scene &s)
{
    auto *page = new SettingsScreen(s.container());
    s.setRoot(page);
    return page;
}

void scrollTo(SettingsScreen *page, QWidget *w)
{
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
    Scene::settle();
    scroll->ensureWidgetVisible(w, 0, 0);
    scroll->verticalScrollBar()->setValue(w->mapTo(scroll->widget(), QPoint(0, 0)).y() - 16);
    Scene::settle();
}

// The digest page against an in-process digest service.
struct Digest {
    StandInServer server;
    MorningDigestStandIn digest{server};
    Digest() { server.listen(); }
};

Digest &digestServer()
{
    static Digest *d = new Digest(); // lives for the gallery's run
    return *d;
}

MorningReportScreen *digestPage(Scene &s, const DigestReply &reply, bool wait = true)
{
    auto &d = digestServer();
    d.digest.enqueue(reply);
    qputenv("VORLO_DIGEST_URL", d.digest.baseUrl().toUtf8());
    s.setRoot(new SettingsScreen(s.container()));
    MorningReportScreen::open(s.navigator(), s.container());
    Scene::settle();
    auto *page = s.navigator()->findChild<MorningReportScreen *>();
    if (wait)
        (void)QTest::qWaitFor([&] { return page->view() != MorningReportScreen::View::Loading; }, 5000);
    Scene::settle();
    return page;
}

} // namespace

VORLO_GALLERY_VIEW(settings_screen, [](Scene &s) {
    signIn(s);
    settingsPage(s);
});
VORLO_GALLERY_VIEW(settings_screen_signed_out, [](Scene &s) { settingsPage(s); });
VORLO_GALLERY_VIEW(settings_screen_preferences, [](Scene &s) {
    signIn(s, 12, 8200, 7);
    auto *page = settingsPage(s);
    page->expandAll();
    page->personaTile()->toggleExpand();
    scrollTo(page, page->group(QStringLiteral("preferences")));
});
VORLO_GALLERY_VIEW(settings_screen_account, [](Scene &s) {
    signIn(s, 50, 120, 18);
    auto *page = settingsPage(s);
    page->expandAll();
    scrollTo(page, page->group(QStringLiteral("account_group")));
});
VORLO_GALLERY_VIEW(settings_screen_developer, [](Scene &s) {
    signIn(s);
    auto *page = settingsPage(s);
    for (int i = 0; i < 3; ++i)
        page->handleVersionTap();
    page->expandAll();
    scrollTo(page, page->group(QStringLiteral("beta_features")));
});
VORLO_GALLERY_VIEW(edit_profile_sheet, [](Scene &s) {
    signIn(s);
    settingsPage(s)->showEditProfileModal(*s.auth()->current);
});
VORLO_GALLERY_VIEW(edit_profile_sheet_preset, [](Scene &s) {
    signIn(s, 3, 350, 4, false);
    settingsPage(s)->showEditProfileModal(*s.auth()->current);
    Scene::settle();
    s.navigator()->findChild<EditProfileSheet *>()->choosePreset(2);
});
VORLO_GALLERY_VIEW(edit_profile_sheet_photo, [](Scene &s) {
    signIn(s);
    settingsPage(s)->showEditProfileModal(*s.auth()->current);
    Scene::settle();
    s.navigator()->findChild<EditProfileSheet *>()->setPickedPhoto(
        ImagesStandIn::png(ImagesStandIn::headerPicture(400, 400)), QStringLiteral("photo.png"));
});
VORLO_GALLERY_VIEW(clear_data_dialog, [](Scene &s) {
    signIn(s);
    settingsPage(s)->showClearDataConfirmation();
});
VORLO_GALLERY_VIEW(sign_out_dialog, [](Scene &s) {
    signIn(s);
    settingsPage(s)->showSignOutConfirmation();
});
VORLO_GALLERY_VIEW(feedback_sheet, [](Scene &s) { settingsPage(s)->showFeedbackModal(); });
VORLO_GALLERY_VIEW(about_sheet, [](Scene &s) { settingsPage(s)->showAboutModal(); });
VORLO_GALLERY_VIEW(ai_config_sheet, [](Scene &s) { settingsPage(s)->showAiConfigModal(); });
VORLO_GALLERY_VIEW(ai_config_sheet_insecure, [](Scene &s) {
    settingsPage(s)->showAiConfigModal();
    Scene::settle();
    s.navigator()
        ->findChild<QLineEdit *>(QStringLiteral("baseUrl"))
        ->setText(QStringLiteral("http://chat.example/v1/chat/completions"));
});

VORLO_GALLERY_VIEW(achievements_screen, [](Scene &s) {
    signIn(s, 3, 350, 5);
    AchievementsScreen::open(settingsPage(s)->navigator(), s.container());
});
VORLO_GALLERY_VIEW(achievement_details_unlocked, [](Scene &s) {
    signIn(s, 3, 350, 5);
    AchievementsScreen::open(settingsPage(s)->navigator(), s.container());
    Scene::settle();
    auto *page = s.navigator()->findChild<AchievementsScreen *>();
    page->showAchievementDetails(profileAchievements(5).first());
});
VORLO_GALLERY_VIEW(achievement_details_locked, [](Scene &s) {
    signIn(s, 3, 350, 5);
    AchievementsScreen::open(settingsPage(s)->navigator(), s.container());
    Scene::settle();
    auto *page = s.navigator()->findChild<AchievementsScreen *>();
    Achievement emoji(QStringLiteral("custom"), QStringLiteral("Marathon"), QStringLiteral("Focus for a whole day."),
                      QStringLiteral("🏃"), AchievementType::TotalFocusMinutes, 1440);
    page->showAchievementDetails(emoji);
});

VORLO_GALLERY_VIEW(morning_report_screen, [](Scene &s) {
    auto reply = DigestReply::report(
        QStringLiteral("2026年12月18日 星期五"),
        {QStringLiteral("1、本地替身服务：今日早报已送达；"), QStringLiteral("2、行动胜过焦虑，先做五分钟；"),
         QStringLiteral("3、天气晴，适合出门散步。")},
        QStringLiteral("【微语】千里之行，始于足下。"), QStringLiteral("https://digest.vorlo.test/head.png"));
    NetworkImageCache::instance().insert(QStringLiteral("https://digest.vorlo.test/head.png"),
                                         ImagesStandIn::headerPicture());
    digestPage(s, reply);
});
VORLO_GALLERY_VIEW(morning_report_screen_no_image, [](Scene &s) {
    digestPage(s,
               DigestReply::report(QStringLiteral("Friday, 18 December"), {},
                                   QStringLiteral("Well begun is half done."), QString()));
});
VORLO_GALLERY_VIEW(morning_report_screen_error, [](Scene &s) { digestPage(s, DigestReply::raw("{}", 503)); });
VORLO_GALLERY_VIEW(morning_report_screen_loading, [](Scene &s) { digestPage(s, DigestReply::stalled(), false); });
