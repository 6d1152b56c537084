// The settings tab with its sheets and dialogs, the achievements page with its details sheet,
// and the morning digest page in its three states.

#include "gallery/gallery.h"

#include "app/data/providers/settings_providers.h"
#include "app/data/services/morning_report_service.h"
#include "app/data/services/self_hosted_auth_service.h"
#include "app/ui/screens/settings/achievements_screen.h"
#include "app/ui/screens/settings/morning_report_screen.h"
#include "app/ui/screens/settings/settings_dialogs.h"
#include "app/ui/screens/settings/settings_screen.h"
#include "app/ui/screens/settings/settings_tiles.h"
#include "platform/kit/message_host.h"
#include "support/profile_fixture.h"
#include "support/standin_digest.h"
#include "support/standin_images.h"
#include "support/standin_server.h"

#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace vorlo;
using vorlo::gallery::Scene;
using namespace vorlo::testing;

namespace {

// The address serves as a key into the picture cache: signIn stores a picture under it, so the
// avatar is drawn without a request.
const QString kAvatar = QStringLiteral("https://avatars.vorlo.test/7.x/adventurer/png?seed=Felix");

// Fills the picture cache, stores the game state and only then announces the user, so that
// whatever reacts to the sign-in finds both ready. Views call it before settingsPage. Without
// withAvatar the user has no photo address, which is how the preset views start.
void signIn(Scene &s, int level = 3, int xp = 350, int unlocked = 4, bool withAvatar = true)
{
    seedBadgePictures();
    NetworkImageCache::instance().insert(kAvatar, ImagesStandIn::avatarPicture(QStringLiteral("Felix")));
    // Each preset is drawn from the seed in its own address: the query seed=Felix, cut after the
    // first equals sign, gives Felix.
    for (const QString &url : EditProfileSheet::presetAvatars())
        NetworkImageCache::instance().insert(url, ImagesStandIn::avatarPicture(QUrl(url).query().section(u'=', 1)));
    // The xp value is passed twice, as the first and the third argument, with the level between
    // them.
    storeGameState(*s.storage(), GamificationState(xp, level, xp, profileAchievements(unlocked)));
    s.auth()->announce(profileUser(QStringLiteral("Ada"), withAvatar ? std::optional(kAvatar) : std::nullopt));
    Scene::settle();
}

// Makes the page the scene's root and returns it, so that a view can open a sheet or a dialog from
// it.
SettingsScreen *settingsPage(Scene &s)
{
    auto *page = new SettingsScreen(s.container());
    s.setRoot(page);
    return page;
}

// Brings the top of w to 16 pixels below the top of the viewport. The widget must lie inside the
// scroll area's content, or mapTo has no common parent to measure against.
void scrollTo(SettingsScreen *page, QWidget *w)
{
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("settingsScroll"));
    // Groups that were just expanded have no final position until the layout has run, and the
    // scroll range would still be the old one.
    Scene::settle();
    scroll->ensureWidgetVisible(w, 0, 0);
    // Replaces the vertical position chosen by ensureWidgetVisible, which stops as soon as the
    // widget is in sight. A widget at y 900 gives 884; the scroll bar clamps values outside its
    // range, so one at y 10 gives 0 rather than -6.
    scroll->verticalScrollBar()->setValue(w->mapTo(scroll->widget(), QPoint(0, 0)).y() - 16);
    Scene::settle();
}

// The digest page against an in-process digest service.
struct Digest {
    // The order of the two members matters: digest takes a reference to server, so server has to
    // be constructed first.
    StandInServer server;
    MorningDigestStandIn digest{server};
    Digest() { server.listen(); }
};

// Created on first use and shared by the digest views and the slow and missing pictures. It is
// never deleted, so its addresses stay good between views.
Digest &digestServer()
{
    static auto *d = new Digest(); // lives for the gallery's run
    return *d;
}

// Pictures from the same local server: one that never arrives, one that is not there.
QString slowPicture(const QString &name)
{
    // The static initializer adds both routes on the first call only, however many pictures are
    // asked for.
    static const bool routed = [] {
        digestServer().server.addRoute("GET", QStringLiteral("/pictures/slow/*"),
                                       [](const HttpRequest &, HttpResponder r) { r.stall(); });
        digestServer().server.addRoute(
            "GET", QStringLiteral("/pictures/gone/*"),
            [](const HttpRequest &, HttpResponder r) { r.respond(404, "not found", "text/plain"); });
        return true;
    }();
    (void)routed;
    // The wildcard route takes whatever name is given, so views can use different names and keep
    // their pictures apart in the cache.
    return digestServer().server.url(QStringLiteral("/pictures/slow/") + name + QStringLiteral(".png"));
}
QString gonePicture(const QString &name)
{
    // Called for its side effect; the address it returns is dropped.
    slowPicture(QString()); // the routes
    return digestServer().server.url(QStringLiteral("/pictures/gone/") + name + QStringLiteral(".png"));
}
// Until the picture's fetch has failed (again: a failed one is tried anew by each view).
void waitForFailure(const QString &url)
{
    // Call it after the view has asked for the picture, as it only watches the cache and starts no
    // fetch. After 5 seconds it gives up without a word and the view is drawn as it stands.
    gallery::waitUntil([&] { return NetworkImageCache::instance().status(url) == NetworkImageCache::Status::Failed; },
                       5000);
}

// A bottom bar raised by a sheet's action: the settings page under it.
QPushButton *button(Scene &s, const QString &name)
{
    // A sheet or dialog opened just before has to be in place before its buttons are looked up.
    // The result is null when there is no button of that name, so the caller must test it.
    Scene::settle();
    return s.navigator()->findChild<QPushButton *>(name);
}

// Opens the digest page over the settings page, with one reply lined up for it. Pass false for
// wait when the reply never comes, or the full 5 seconds are spent waiting.
MorningReportScreen *digestPage(Scene &s, const DigestReply &reply, bool wait = true)
{
    auto &d = digestServer();
    // The reply and the service address both have to be in place before open, since the page
    // starts its fetch from there.
    d.digest.enqueue(reply);
    // The variable stays set for the rest of the process; each call writes the address of the same
    // server.
    qputenv("VORLO_DIGEST_URL", d.digest.baseUrl().toUtf8());
    s.setRoot(new SettingsScreen(s.container()));
    MorningReportScreen::open(s.navigator(), s.container());
    Scene::settle();
    auto *page = s.navigator()->findChild<MorningReportScreen *>();
    // An error also ends the wait, since any view other than Loading will do. The result is
    // dropped: after a timeout the page is drawn still loading.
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
    // Expanding comes before scrolling, because open groups above push this one further down.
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
    // The version line is tapped before the beta_features group is looked up, through the same
    // handler three times in a row.
    for (int i = 0; i < 3; ++i)
        page->handleVersionTap();
    page->expandAll();
    scrollTo(page, page->group(QStringLiteral("beta_features")));
});
VORLO_GALLERY_VIEW_SIZES(edit_profile_sheet, (QList<QSize>{{844, 390}}), [](Scene &s) {
    signIn(s);
    // signIn has to come first: the sheet is given the current user by dereferencing it, and
    // announce is what sets that user.
    settingsPage(s)->showEditProfileModal(*s.auth()->current);
});
VORLO_GALLERY_VIEW(edit_profile_sheet_preset, [](Scene &s) {
    signIn(s, 3, 350, 4, false);
    settingsPage(s)->showEditProfileModal(*s.auth()->current);
    // The sheet is looked up by type in the navigator, so it has to be in place before a preset
    // can be chosen on it.
    Scene::settle();
    s.navigator()->findChild<EditProfileSheet *>()->choosePreset(2);
});
// The presets while their pictures are on their way: each turns its spinner.
VORLO_GALLERY_VIEW(edit_profile_sheet_presets_loading, [](Scene &s) {
    static StandInServer *stalled = [] {
        auto *server = new StandInServer; // lives for the gallery's run
        server->listen();
        server->addRoute("GET", QStringLiteral("/7.x/adventurer/png"),
                         [](const HttpRequest &, HttpResponder r) { r.stall(); });
        return server;
    }();
    // The order matters: signIn caches the preset pictures under the addresses of the host set at
    // that moment. The host changes only afterwards, so the sheet asks for addresses that are not
    // in the cache and its requests reach the server that stalls.
    signIn(s, 3, 350, 4, false);
    const QByteArray host = qgetenv("VORLO_AVATAR_HOST");
    qputenv("VORLO_AVATAR_HOST", stalled->url().toUtf8());
    settingsPage(s)->showEditProfileModal(*s.auth()->current);
    // Puts the host back for the views that follow. A null value means the variable was not set at
    // all, which is different from set but empty, so it is removed rather than written back as
    // empty.
    if (host.isNull())
        qunsetenv("VORLO_AVATAR_HOST");
    else
        qputenv("VORLO_AVATAR_HOST", host);
});
VORLO_GALLERY_VIEW(edit_profile_sheet_photo, [](Scene &s) {
    signIn(s);
    settingsPage(s)->showEditProfileModal(*s.auth()->current);
    Scene::settle();
    // Hands over the encoded bytes and a file name directly, as a picked file would supply them,
    // so no file dialog is opened.
    s.navigator()->findChild<EditProfileSheet *>()->setPickedPhoto(
        ImagesStandIn::png(ImagesStandIn::headerPicture(400, 400)), QStringLiteral("photo.png"));
});
VORLO_GALLERY_VIEW_SIZES(clear_data_dialog, (QList<QSize>{{844, 390}}), [](Scene &s) {
    signIn(s);
    settingsPage(s)->showClearDataConfirmation();
});
VORLO_GALLERY_VIEW(sign_out_dialog, [](Scene &s) {
    signIn(s);
    settingsPage(s)->showSignOutConfirmation();
});
VORLO_GALLERY_VIEW_SIZES(feedback_sheet, (QList<QSize>{{844, 390}}),
                         [](Scene &s) { settingsPage(s)->showFeedbackModal(); });
VORLO_GALLERY_VIEW_SIZES(about_sheet, (QList<QSize>{{844, 390}}), [](Scene &s) { settingsPage(s)->showAboutModal(); });
VORLO_GALLERY_VIEW_SIZES(ai_config_sheet, (QList<QSize>{{844, 390}}),
                         [](Scene &s) { settingsPage(s)->showAiConfigModal(); });
VORLO_GALLERY_VIEW(ai_config_sheet_insecure, [](Scene &s) {
    settingsPage(s)->showAiConfigModal();
    Scene::settle();
    // An address with http rather than https is what puts the sheet in its insecure state.
    s.navigator()
        ->findChild<QLineEdit *>(QStringLiteral("baseUrl"))
        ->setText(QStringLiteral("http://chat.example/v1/chat/completions"));
});

VORLO_GALLERY_VIEW(achievements_screen, [](Scene &s) {
    signIn(s, 3, 350, 5);
    AchievementsScreen::open(settingsPage(s)->navigator(), s.container());
});
VORLO_GALLERY_VIEW_SIZES(achievement_details_unlocked, (QList<QSize>{{844, 390}}), [](Scene &s) {
    signIn(s, 3, 350, 5);
    AchievementsScreen::open(settingsPage(s)->navigator(), s.container());
    Scene::settle();
    auto *page = s.navigator()->findChild<AchievementsScreen *>();
    // The list is built again with the same count of 5 as in signIn, so its first entry matches
    // the one on the page and is unlocked.
    page->showAchievementDetails(profileAchievements(5).first());
});
VORLO_GALLERY_VIEW(achievement_details_locked, [](Scene &s) {
    signIn(s, 3, 350, 5);
    AchievementsScreen::open(settingsPage(s)->navigator(), s.container());
    Scene::settle();
    auto *page = s.navigator()->findChild<AchievementsScreen *>();
    // No unlocked flag is given, so the badge stays locked. Its goal of 1440 minutes is the 24
    // hours that the description speaks of, and its picture is an emoji, so nothing is fetched.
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
    // Stored under the same address that the reply names, before the page opens, so the header is
    // there at once and no request is made.
    NetworkImageCache::instance().insert(QStringLiteral("https://digest.vorlo.test/head.png"),
                                         ImagesStandIn::headerPicture());
    digestPage(s, reply);
});
VORLO_GALLERY_VIEW(morning_report_screen_no_image, [](Scene &s) {
    digestPage(s,
               DigestReply::report(QStringLiteral("Friday, 18 December"), {},
                                   QStringLiteral("Well begun is half done."), QString()));
});
// The body is valid JSON, so it is the 503 status that makes this an error.
VORLO_GALLERY_VIEW(morning_report_screen_error, [](Scene &s) { digestPage(s, DigestReply::raw("{}", 503)); });
// The reply never arrives, so the view does not wait for the page to leave its loading state.
VORLO_GALLERY_VIEW(morning_report_screen_loading, [](Scene &s) { digestPage(s, DigestReply::stalled(), false); });

// Theme "system" and vibration "Off".
VORLO_GALLERY_VIEW(settings_screen_system_theme, [](Scene &s) {
    signIn(s);
    // Both settings are changed before the page is built, so it opens with them already chosen.
    s.container().notifier(themeModeProvider)->setThemeMode(ThemeMode::System);
    s.container().notifier(vibrationIntensityProvider)->setIntensity(0);
    auto *page = settingsPage(s);
    page->expandAll();
    scrollTo(page, page->group(QStringLiteral("preferences")));
});
// The avatar still on its way: a small spinner in the circle.
VORLO_GALLERY_VIEW(settings_screen_avatar_loading, [](Scene &s) {
    // The steps of signIn are written out here with its default values, because the user needs a
    // photo address that never answers instead of the cached one.
    seedBadgePictures();
    storeGameState(*s.storage(), GamificationState(350, 3, 350, profileAchievements(4)));
    s.auth()->announce(profileUser(QStringLiteral("Ada"), slowPicture(QStringLiteral("avatar"))));
    Scene::settle();
    settingsPage(s);
});
// A level number long enough that the rank beside it gives way, on a small phone too.
VORLO_GALLERY_VIEW_SIZES(settings_screen_long_rank, (QList<QSize>{{320, 568}}), [](Scene &s) {
    signIn(s, 123456, 350, 6);
    // A second announcement replaces the user from signIn with one whose name is longer. The photo
    // address is unchanged, so the cached picture still serves.
    s.auth()->announce(profileUser(QStringLiteral("Alexandria Ocasio-Whitfield"), kAvatar));
    Scene::settle();
    settingsPage(s);
});
// Saving: the button holds a spinner while the account server answers.
VORLO_GALLERY_VIEW(edit_profile_sheet_saving, [](Scene &s) {
    // Static because a promise destroyed before it finishes cancels its future, which would end
    // the saving state. Starting it again on a later drawing changes nothing.
    static auto pending = std::make_shared<QPromise<void>>(); // never answered
    pending->start();
    signIn(s);
    // The answer must be set before save is called, since that is when the sheet asks for it.
    s.auth()->answer(QStringLiteral("updateProfile"), [] { return pending->future(); });
    settingsPage(s)->showEditProfileModal(*s.auth()->current);
    Scene::settle();
    s.navigator()->findChild<EditProfileSheet *>()->save();
});
// The account server refuses the change: the sheet stays, the bar says why.
VORLO_GALLERY_VIEW(edit_profile_sheet_error, [](Scene &s) {
    signIn(s);
    // The answer is a future that already holds the exception, so the save fails through the same
    // path as a refusal from the server, with its code, message and status 409.
    s.auth()->answer(QStringLiteral("updateProfile"), [] {
        return FakeAuthService::failure(std::make_exception_ptr(AuthException(
            QStringLiteral("display_name_taken"), QStringLiteral("This display name is already taken"), 409)));
    });
    settingsPage(s)->showEditProfileModal(*s.auth()->current);
    Scene::settle();
    s.navigator()->findChild<EditProfileSheet *>()->save();
});
VORLO_GALLERY_VIEW(data_cleared_message, [](Scene &s) {
    signIn(s);
    // Gives the scene some tasks, so there is something for the confirmation to clear.
    s.setTasks(Scene::sampleTasks(s.language()));
    settingsPage(s)->showClearDataConfirmation();
    // If the button is not found, nothing is cleared and the picture shows the dialog still open.
    if (auto *confirm = button(s, QStringLiteral("confirmClear")))
        confirm->click();
});
VORLO_GALLERY_VIEW(email_copied_message, [](Scene &s) {
    settingsPage(s)->showFeedbackModal();
    Scene::settle();
    s.navigator()->findChild<FeedbackSheet *>()->copy();
});
VORLO_GALLERY_VIEW(ai_settings_updated_message, [](Scene &s) {
    settingsPage(s)->showAiConfigModal();
    Scene::settle();
    s.navigator()->findChild<AiConfigSheet *>()->save();
    // Told once the secure store has answered, on its own thread.
    gallery::waitUntil([] { return platform::rootScaffoldMessengerKey.host()->hasSnackBar(); }, 5000);
});

namespace {
// An unlocked badge (so its trophy keeps its colour) whose picture is at url.
Achievement unlockedBadge(const QString &url)
{
    // The unlocked state is added through copyWith, as the constructor call below leaves it out.
    // The unlock time is fixed so that the text is the same on each run, and 22:40 fits the rule
    // of finishing after 22:00.
    Achievement::Changes c;
    c.isUnlocked = true;
    c.unlockedAt = QDateTime(QDate(2026, 12, 11), QTime(22, 40));
    return Achievement(QStringLiteral("custom_badge"), QStringLiteral("Night Owl"),
                       QStringLiteral("Finish a task after 22:00."), url, AchievementType::TotalFocusMinutes, 60)
        .copyWith(c);
}
} // namespace

// Badges whose pictures are still coming (a faint trophy) and could not be had (an amber one).
VORLO_GALLERY_VIEW(achievement_details_badge_loading, [](Scene &s) {
    signIn(s, 3, 350, 5);
    AchievementsScreen::open(settingsPage(s)->navigator(), s.container());
    Scene::settle();
    s.navigator()->findChild<AchievementsScreen *>()->showAchievementDetails(
        unlockedBadge(slowPicture(QStringLiteral("badge"))));
});
VORLO_GALLERY_VIEW(achievement_details_badge_failed, [](Scene &s) {
    signIn(s, 3, 350, 5);
    AchievementsScreen::open(settingsPage(s)->navigator(), s.container());
    Scene::settle();
    // The address is kept in a variable because the same one is needed twice, for the badge and
    // for the wait.
    const QString url = gonePicture(QStringLiteral("badge"));
    s.navigator()->findChild<AchievementsScreen *>()->showAchievementDetails(unlockedBadge(url));
    // Waiting comes after the sheet is shown, since it is the sheet that asks for the picture.
    waitForFailure(url);
});

// The digest's header picture on its way, and missing.
VORLO_GALLERY_VIEW(morning_report_screen_image_loading, [](Scene &s) {
    // digestPage waits for the report alone, so it returns while the header picture is still
    // outstanding.
    digestPage(s,
               DigestReply::report(QStringLiteral("Friday, 18 December"),
                                   {QStringLiteral("1. Stand-in digest delivered;"),
                                    QStringLiteral("2. Action beats anxiety: start with five minutes.")},
                                   QStringLiteral("Well begun is half done."), slowPicture(QStringLiteral("head"))));
});
VORLO_GALLERY_VIEW(morning_report_screen_image_failed, [](Scene &s) {
    const QString url = gonePicture(QStringLiteral("head"));
    digestPage(s,
               DigestReply::report(QStringLiteral("Friday, 18 December"),
                                   {QStringLiteral("1. Stand-in digest delivered;"),
                                    QStringLiteral("2. Action beats anxiety: start with five minutes.")},
                                   QStringLiteral("Well begun is half done."), url));
    // The report is already on the page by now; this second wait is for its header picture to be
    // refused with a 404.
    waitForFailure(url);
});
