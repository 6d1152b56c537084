// The settings tab: its tables (rank, intensity), the profile card, the version gesture on an
// injected clock, each setting's effect on its provider, the confirmations and the AI sheet
// (trimmed, warned about plain http, the key never in the preferences file).

#include "app/data/localization/app_strings.h"
#include "app/data/providers/ai_persona_provider.h"
#include "app/data/providers/api_settings_provider.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/auth_service.h"
#include "app/data/services/gamification_service.h"
#include "app/data/services/storage_service.h"
#include "app/ui/kit/account_widgets.h"
#include "app/ui/kit/achievement_badge.h"
#include "app/ui/kit/custom_dialog.h"
#include "app/ui/kit/network_image.h"
#include "app/ui/screens/home/home_screen.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/settings/achievements_screen.h"
#include "app/ui/screens/settings/morning_report_screen.h"
#include "app/ui/screens/settings/settings_dialogs.h"
#include "app/ui/screens/settings/settings_screen.h"
#include "app/ui/screens/settings/settings_tiles.h"
#include "platform/base/accessibility.h"
#include "platform/kit/haptics.h"
#include "platform/kit/home_widget.h"
#include "platform/kit/message_host.h"
#include "platform/kit/secure_store.h"
#include "support/fake_auth_service.h"
#include "support/profile_fixture.h"
#include "support/screen_fixture.h"
#include "support/standin_server.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <utility>

using namespace vorlo;
using namespace vorlo::testing;
using settings::OptionPill;

namespace {

// A secure store whose reads wait until the test lets them through, as a keyring does that
// takes its time.
class SlowSecureStore : public platform::MemorySecureStore {
public:
    // Takes the place of the base read, which has its value at hand. It starts a promise, puts it
    // aside with its key and returns a future that stays unfinished until answerReads() runs.
    // Writes are not overridden, so they go straight to the base store. The promise sits in a
    // shared_ptr because QPromise can be moved but not copied.
    QFuture<std::optional<QString>> read(const QString &key) override
    {
        auto p = std::make_shared<QPromise<std::optional<QString>>>();
        p->start();
        held_.append({p, key});
        return p->future();
    }
    // Finishes the waiting reads in the order they were asked for. The value is looked up here and
    // not when the read was made, so a write that came in between is what the reader gets.
    void answerReads()
    {
        // The list is emptied before the loop starts. finish() can run a continuation that reads
        // again, and that read then lands in the fresh list instead of growing the one being
        // walked. It also means a second call cannot finish the same promise twice.
        for (auto &[p, key] : std::exchange(held_, {})) {
            // The qualified name calls the base version directly. A plain read(key) would go
            // through the override and add another held read instead of giving a value.
            p->addResult(MemorySecureStore::read(key).result());
            p->finish();
        }
    }

private:
    // One entry for each read still waiting, with the key it asked for. Dropping an entry without
    // finishing it would cancel its future.
    QList<std::pair<std::shared_ptr<QPromise<std::optional<QString>>>, QString>> held_;
};

// The bench a test works on: a fake account service, a secure store in memory and a 390 by 844
// screen whose container uses both. Every test function builds its own, so no setting carries over
// through the container. The usual order is signIn(), then open(), then clicks that are checked
// through top() and snack().
struct Settings {
    // The store can be handed in, so that a test can keep a pointer to its own subclass and
    // control it while the page is running.
    explicit Settings(
        std::shared_ptr<platform::MemorySecureStore> store = std::make_shared<platform::MemorySecureStore>())
        : secure(std::move(store)), f{ScreenFixture::defaultNow(),
                                      {390, 844},
                                      {authServiceProvider.overrideWithValue(std::shared_ptr<AuthService>(auth)),
                                       platform::secureStoreProvider.overrideWithValue(
                                           std::shared_ptr<platform::SecureStore>(secure))}}
    {}
    // auth and secure must stay declared above f. Members are initialised in the order of
    // declaration, and the overrides given to f copy both pointers; placed below f they would be
    // read before they exist.
    std::shared_ptr<FakeAuthService> auth = std::make_shared<FakeAuthService>();
    std::shared_ptr<platform::MemorySecureStore> secure;
    ScreenFixture f;
    // Null until open() has run or the test has set it. Tests that need another container, or
    // groups left folded, build the page themselves and store it here.
    SettingsScreen *page = nullptr;

    // The game state is stored before the user is announced, so whatever reacts to the
    // announcement finds it in storage. The other way round, the card could show the state from
    // before.
    void signIn(const GamificationState &state, std::optional<AppUser> user = profileUser())
    {
        storeGameState(*f.storage(), state);
        auth->announce(std::move(user));
        ScreenFixture::settle();
    }
    // Opens the page with all its groups unfolded, because they start folded and a tile inside a
    // folded group could not be clicked. Tests about the folding itself must not use it.
    SettingsScreen *open()
    {
        page = new SettingsScreen(f.container());
        f.setRoot(page);
        page->expandAll();
        ScreenFixture::settle();
        return page;
    }
    // What lies uppermost in the navigator: the page itself, or the screen, sheet or dialog opened
    // over it. Comparing it with page therefore tells whether something opened or closed.
    QWidget *top() const { return f.navigator()->topWidget(); }
    // Gives null when the uppermost widget is of another type, so a test checks the result before
    // using it.
    template <class T>
    T *topAs() const
    {
        return qobject_cast<T *>(top());
    }
    QString snack() const { return f.shell()->messageHost()->currentText(); }
    // Presses the middle of the widget and lets the consequences run out before returning, so the
    // caller can check the result on its next line.
    void click(QWidget *w)
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        ScreenFixture::settle();
    }
    // Looks for the name under the uppermost widget, so with a dialog open it finds the dialog's
    // button. When nothing matches, QVERIFY2 records the failure and leaves this helper alone: the
    // calling test goes on to its next line.
    void clickNamed(const char *name)
    {
        auto *w = top()->findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(w, name);
        click(w);
    }
};

// Puts the same xp in the first and third place of the game state. The card divides by the level
// times 1000: state(1, 350) reads as 350 / 1000 XP and state(4, 700) as 700 / 4000 XP.
GamificationState state(int level, int xp, QList<Achievement> achievements = profileAchievements(0))
{
    return GamificationState(xp, level, xp, std::move(achievements));
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for its
// namesake, which then runs once per row and fetches the columns by name, so the names and types
// in QFETCH must match those in addColumn.
class SettingsScreenTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every row of a table. The image cache is one instance for the
    // whole process, so an avatar loaded or failed in one row could otherwise decide the status
    // seen in the next.
    void init() { NetworkImageCache::instance().clearMemory(); }

    // The rows stand on both sides of each change of title: 4 and 5, 9 and 10, 19 and 20, 49 and
    // 50. A bound that is off by one fails on one of the pair.
    void rankTitles_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("title");
        QTest::newRow("1") << 1 << "初心 (Beginner)";
        QTest::newRow("4") << 4 << "初心 (Beginner)";
        QTest::newRow("5") << 5 << "探索者 (Explorer)";
        QTest::newRow("9") << 9 << "探索者 (Explorer)";
        QTest::newRow("10") << 10 << "实干家 (Achiever)";
        QTest::newRow("19") << 19 << "实干家 (Achiever)";
        QTest::newRow("20") << 20 << "大师 (Master)";
        QTest::newRow("49") << 49 << "大师 (Master)";
        QTest::newRow("50") << 50 << "传奇 (Legend)";
    }
    void rankTitles()
    {
        QFETCH(int, level);
        QFETCH(QString, title);
        // Checked twice: first the static table alone, then the card that uses it, so a failure
        // shows which of the two is wrong.
        QCOMPARE(SettingsScreen::rankTitle(level), title);
        // The card shows the game state's level, not the account's.
        Settings s;
        s.signIn(state(level, 0));
        s.open();
        QCOMPARE(s.page->levelChip()->text(), QStringLiteral("Lv.%1").arg(level));
        QCOMPARE(s.page->rankLabel()->accessibleName(), title);
    }

    // The neighbours 0.3 and 0.4, and 0.6 and 0.7, pin the steps where the label changes. Zero is
    // a case of its own: the chip turns grey and no feedback is played, while the other values
    // give exactly one.
    void intensityLabels_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<int>("feedbacks");
        QTest::newRow("0 off") << 0.0 << "Off" << true << 0;
        QTest::newRow("0.3 light") << 0.3 << "Light" << false << 1;
        QTest::newRow("0.4 medium") << 0.4 << "Medium" << false << 1;
        QTest::newRow("0.6 medium") << 0.6 << "Medium" << false << 1;
        QTest::newRow("0.7 strong") << 0.7 << "Strong" << false << 1;
        QTest::newRow("1.0 strong") << 1.0 << "Strong" << false << 1;
    }
    void intensityLabels()
    {
        QFETCH(double, value);
        QFETCH(QString, label);
        QFETCH(bool, grey);
        QFETCH(int, feedbacks);
        QCOMPARE(SettingsScreen::getIntensityLabel(QStringLiteral("en"), value), label);
        Settings s;
        // The start value must differ from the value in each row. QSlider reports a change only
        // when its value really moves, so a row equal to the start would store nothing and play
        // nothing.
        s.f.container().notifier(vibrationIntensityProvider)->setIntensity(0.5);
        s.open();
        // Created once the page is up, so the count further down is that of the slider's move.
        platform::HapticsRecord record;
        // The slider moves the stored intensity and plays what the new one selects.
        s.page->vibrationTile()->slider()->setValue(int(std::lround(value * 10)));
        ScreenFixture::settle();
        // The slider counts in tenths: 0.3 becomes position 3 and must come back from the provider
        // as 0.3. QCOMPARE allows doubles a tiny relative difference, so the rounding of that
        // round trip does not matter.
        QCOMPARE(s.f.container().read(vibrationIntensityProvider), value);
        QCOMPARE(s.page->vibrationTile()->chip()->text(), label);
        QCOMPARE(s.page->vibrationTile()->chipGrey(), grey);
        QCOMPARE(int(record.played().size()), feedbacks);
    }

    void profileCard()
    {
        Settings s;
        s.signIn(state(1, 350));
        s.open();
        QCOMPARE(s.page->xpLabel()->text(), QStringLiteral("350 / 1000 XP"));
        QCOMPARE(s.page->xpBar()->value(), 350); // of 1000
        QCOMPARE(s.page->displayNameLabel()->text(), QStringLiteral("Ada"));
        // QFontInfo reports the font really in use, whereas QFont would repeat the family that was
        // asked for. The check thus fails when the font is not loaded and a fallback is drawn
        // instead.
        QVERIFY(QFontInfo(s.page->displayNameLabel()->font()).family().contains(QStringLiteral("DotGothic16")));
        QVERIFY(platform::unnamedControls(s.page).isEmpty());
    }

    // A name longer than the card gives way with an ellipsis (said whole to assistive
    // technology); the card, its trophy and the page stay on the screen.
    void longNameStaysInTheCard()
    {
        const QString name = QStringLiteral("Alexandria Ocasio-Whitfield of the Northern Reaches");
        Settings s;
        s.signIn(state(12, 350), profileUser(name));
        s.open();
        QLabel *label = s.page->displayNameLabel();
        // The ellipsis has to be in the label's own text, as the single character U+2026; three
        // full stops would not pass.
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QCOMPARE(label->accessibleName(), name);
        QWidget *window = s.page->window();
        // Both rectangles are mapped to window coordinates and must lie wholly inside the window.
        // A name that kept its full width would push the trophy, or its own right edge, past the
        // 390 pixels.
        for (QWidget *w : {static_cast<QWidget *>(label), static_cast<QWidget *>(s.page->trophyButton())}) {
            const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
            QVERIFY2(window->rect().contains(r), qPrintable(w->objectName()));
        }
    }

    // Two ways to have no name to show: a user whose name is nothing but spaces, and no user at
    // all. Both must read Traveler, but the first can still edit the profile.
    void travelerAndPersonIcon_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("blank name") << true;
        QTest::newRow("no user") << false;
    }
    void travelerAndPersonIcon()
    {
        QFETCH(bool, signedIn);
        Settings s;
        if (signedIn)
            s.signIn(state(1, 0), profileUser(QStringLiteral("   "), QStringLiteral("/home/ada/avatar.png")));
        s.open();
        QCOMPARE(s.page->displayNameLabel()->text(), QStringLiteral("Traveler"));
        // A stored avatar that is not a web address is never read as a file: the person icon.
        QVERIFY(s.page->avatar()->url().isEmpty());
        s.page->tile(QStringLiteral("edit_profile"))->tap();
        ScreenFixture::settle();
        // With a user the tile opens something over the page; without one the tap leaves the page
        // uppermost. The row's flag therefore serves as the expected value.
        QCOMPARE(s.top() != s.page, signedIn);
        if (signedIn)
            QVERIFY(s.topAs<EditProfileSheet>());
    }

    // A web avatar turns a spinner while it loads, not the person icon; once it has failed the
    // spinner goes.
    void avatarSpinsWhileLoading_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("spinning");
        QTest::newRow("on its way") << QStringLiteral("/slow/ada.png") << true;
        QTest::newRow("not there") << QStringLiteral("/gone/ada.png") << false;
    }
    void avatarSpinsWhileLoading()
    {
        QFETCH(QString, path);
        QFETCH(bool, spinning);
        // Declared before the bench and so destroyed after it: the page and its image are gone
        // before the server they talk to.
        StandInServer server;
        // This route gives no answer, which holds the image in its loading state for as long as
        // the test looks. The other route answers 404, which drives it to failed.
        server.addRoute("GET", QStringLiteral("/slow/*"), [](const HttpRequest &, HttpResponder r) { r.stall(); });
        server.addRoute("GET", QStringLiteral("/gone/*"),
                        [](const HttpRequest &, HttpResponder r) { r.respond(404, "not found", "text/plain"); });
        QVERIFY(server.listen());
        Settings s;
        s.signIn(state(1, 0), profileUser(QStringLiteral("Ada"), server.url(path)));
        s.open();
        NetworkImage *avatar = s.page->avatar();
        // Waits until the request has reached the server, so that Loading in the slow row means a
        // request under way and not one that has yet to start.
        QTRY_VERIFY(!server.requests().isEmpty());
        // The wait belongs to the failing row alone; in the slow row the status stays at Loading
        // and the wait would time out.
        if (!spinning)
            QTRY_COMPARE(avatar->status(), NetworkImageCache::Status::Failed);
        ScreenFixture::settle();
        QCOMPARE(avatar->status() == NetworkImageCache::Status::Loading, spinning);
        auto *spinner = avatar->findChild<SmallSpinner *>();
        // The spinner must exist in both rows. The failed image hides it and does not delete it,
        // so the next line can compare its visibility.
        QVERIFY(spinner);
        QCOMPARE(spinner->isVisible(), spinning);
    }

    // The row shows the first five unlocked achievements that have an icon. Of the seven here,
    // index 2 is skipped for its blank icon and 0, 1, 3, 4 and 5 fill the row, which leaves index
    // 6 without a place.
    void badgeRow()
    {
        // The game state as given (stored records take the catalogue's icons, so this one is
        // handed in whole): seven unlocked, the third of them without an icon.
        QList<Achievement> list = profileAchievements(7);
        // An icon of two spaces and not an empty one, so the row has to trim before it decides
        // that there is nothing to show.
        list[2] = Achievement(list[2].id(), list[2].title(), list[2].description(), QStringLiteral("  "),
                              list[2].type(), list[2].targetValue(), 1, true,
                              QDateTime(QDate(2025, 1, 5), QTime(9, 0)));
        // A game service that starts with the given state. setState() runs after the base
        // constructor, so it replaces whatever that constructor put there.
        struct Fixed : GamificationService {
            Fixed(std::shared_ptr<StorageService> st, std::shared_ptr<AuthService> a, GamificationState g)
                : GamificationService(std::move(st), std::move(a))
            {
                setState(std::move(g));
            }
        };
        const GamificationState given = state(2, 10, list);
        Settings s;
        const std::shared_ptr<AuthService> auth = s.auth;
        // A second container, which shares the bench's storage and account but has its own game
        // service. It is declared after s and therefore destroyed before it, while the page
        // belongs to the bench's window; that is why the page has to be taken off the screen at
        // the end of the test.
        platform::ProviderContainer c(std::vector<platform::Override>{
            storageServiceProvider.overrideWithValue(s.f.storage()), authServiceProvider.overrideWithValue(auth),
            gamificationServiceProvider.overrideWith([given, auth](platform::Ref &ref) {
                return std::make_shared<Fixed>(ref.watch(storageServiceProvider), auth, given);
            })});
        s.page = new SettingsScreen(c);
        s.f.setRoot(s.page);
        QStringList expected;
        for (int i : {0, 1, 3, 4, 5})
            expected << list[i].icon().trimmed();
        QStringList shown;
        for (auto *b : s.page->badges())
            shown << b->icon();
        QCOMPARE(shown, expected);
        for (auto *b : s.page->badges()) {
            QCOMPARE(b->badgeSize(), 32.0);
            QVERIFY(b->isUnlocked());
        }
        // Each badge reads as its achievement in the app's language, never as its picture's
        // address.
        const auto names = [&] {
            // Asks for the badges anew on each call, because a change of language may rebuild the
            // row. The name comes from the accessibility interface, which is what a screen reader
            // gets.
            QStringList out;
            for (auto *b : s.page->badges())
                out << QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name);
            return out;
        };
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            c.notifier(localeProvider)->setLocale(language);
            ScreenFixture::settle();
            QStringList titles;
            for (int i : {0, 1, 3, 4, 5})
                titles << AchievementsScreen::achievementTitle(list[i], language);
            QCOMPARE(names(), titles);
        }
        s.f.setRoot(new QWidget); // the page goes before its container
        ScreenFixture::settle();
    }

    // With no badge to press, the row itself must still take the click. The trophy button is tried
    // afterwards, from the same page, and must lead to the same screen.
    void emptyBadgeRowStillOpensAchievements()
    {
        Settings s;
        s.signIn(state(1, 0));
        s.open();
        QVERIFY(s.page->badges().isEmpty());
        s.click(s.page->badgeRow());
        QVERIFY(s.topAs<AchievementsScreen>());
        // Escape closes the page on a desktop.
        QTest::keyClick(s.top(), Qt::Key_Escape);
        ScreenFixture::settle();
        QCOMPARE(s.top(), s.page);
        s.click(s.page->trophyButton());
        QVERIFY(s.topAs<AchievementsScreen>());
    }

    // shownAfter has one entry more than gapsMs, as the first tap has no gap before it. In the
    // first row the third tap switches on, the count starts again, and the sixth tap switches off.
    // In the second row the 1200 ms pause makes the third tap count as a first one, so the fifth
    // tap switches on.
    void versionTaps_data()
    {
        QTest::addColumn<QList<int>>("gapsMs"); // before each tap after the first
        QTest::addColumn<QList<bool>>("shownAfter");
        QTest::newRow("0.5 s gaps: on, then off")
            << QList<int>{500, 500, 500, 500, 500} << QList<bool>{false, false, true, true, true, false};
        QTest::newRow("a 1.2 s pause starts again")
            << QList<int>{500, 1200, 500, 500} << QList<bool>{false, false, false, false, true};
        QTest::newRow("exactly 1 s still counts") << QList<int>{1000, 1000} << QList<bool>{false, false, true};
        QTest::newRow("1.001 s does not") << QList<int>{1001, 1001} << QList<bool>{false, false, false};
    }
    void versionTaps()
    {
        QFETCH(QList<int>, gapsMs);
        QFETCH(QList<bool>, shownAfter);
        Settings s;
        s.open();
        QCOMPARE(s.page->versionLabel()->text(), SettingsScreen::versionText());
        auto *developer = s.page->group(QStringLiteral("developer_group"));
        // isVisibleTo() asks whether the group would show if the page did, so the answer depends
        // on the group being hidden and not on the state of the window.
        QVERIFY(!developer->isVisibleTo(s.page));
        for (int i = 0; i < shownAfter.size(); ++i) {
            // Gap i - 1 comes before tap i. The clock is the fixture's own, so a gap of 1001 ms is
            // exact and costs no waiting.
            if (i > 0)
                s.f.clock().advanceMSecs(gapsMs[i - 1]);
            // Kept to tell a tap that switches from one that merely counts: a message is expected
            // when the state changed, so taps four and five of the first row are not checked for
            // one.
            const bool before = s.page->developerOptionsShown();
            s.click(s.page->versionLabel());
            QCOMPARE(s.page->developerOptionsShown(), shownAfter[i]);
            QCOMPARE(developer->isVisibleTo(s.page), shownAfter[i]);
            if (before != shownAfter[i]) {
                QCOMPARE(s.snack(),
                         shownAfter[i] ? QStringLiteral("Developer options enabled")
                                       : QStringLiteral("Developer options disabled"));
                // Takes the message away so that the next switch is judged by the message it
                // brings itself.
                s.f.shell()->messageHost()->hideCurrentSnackBar();
                ScreenFixture::settle();
            }
        }
    }

    void themeRow_data()
    {
        QTest::addColumn<QString>("pill");
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << "theme_light" << int(ThemeMode::Light);
        QTest::newRow("system") << "theme_system" << int(ThemeMode::System);
        QTest::newRow("dark") << "theme_dark" << int(ThemeMode::Dark);
    }
    void themeRow()
    {
        QFETCH(QString, pill);
        QFETCH(int, mode);
        Settings s;
        s.open();
        s.click(s.page->findChild<OptionPill *>(pill));
        // The choice must reach both places: the provider that the running app reads and the
        // storage that the next start reads.
        QCOMPARE(int(s.f.container().read(themeModeProvider)), mode);
        QCOMPARE(int(s.f.storage()->loadThemeMode()), mode);
        // Walks all the pills, so the test also fails when the old choice stays marked beside the
        // new one.
        for (auto *p : s.page->themeOptions())
            QCOMPARE(p->isSelected(), p->objectName() == pill);
    }

    // Pressing the language already in use must still write the widget's labels. A stale label is
    // planted after the page is open, so the press is what has to put it right.
    void languageRewritesWidgetEvenWhenSelected()
    {
        Settings s;
        s.f.setLanguage(QStringLiteral("zh"));
        s.open();
        auto &group = platform::HomeWidgetBridge::group(QString::fromLatin1(kAppGroupId));
        // Waits for the planted value to be written. Otherwise it could land after the label
        // written by the press and overwrite it.
        group.setString(QStringLiteral("label_pending"), QStringLiteral("stale")).waitForFinished();
        s.click(s.page->findChild<OptionPill *>(QStringLiteral("language_zh")));
        QCOMPARE(s.f.container().read(localeProvider), QStringLiteral("zh"));
        QCOMPARE(s.f.storage()->store()->getString(QStringLiteral("locale")),
                 std::optional<QString>(QStringLiteral("zh")));
        // The widget's labels are written in the background, so the check polls; the provider and
        // the stored locale above are already right when the click returns.
        QTRY_COMPARE(group.getString(QStringLiteral("label_pending")), std::optional<QString>(QStringLiteral("待办")));
        s.click(s.page->findChild<OptionPill *>(QStringLiteral("language_en")));
        QCOMPARE(s.page->tile(QStringLiteral("theme"))->titleText(), QStringLiteral("Theme"));
        QTRY_COMPARE(group.getString(QStringLiteral("label_pending")),
                     std::optional<QString>(QStringLiteral("Pending")));
    }

    // The system row runs with the dark look off and still expects the automatic icon, not the
    // sun: the icon goes by the chosen mode and not by the look that results from it.
    void themeIconFollowsMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("icon");
        QTest::newRow("system") << int(ThemeMode::System) << int(AppIcon::BrightnessAuto);
        QTest::newRow("light") << int(ThemeMode::Light) << int(AppIcon::Sun);
        QTest::newRow("dark") << int(ThemeMode::Dark) << int(AppIcon::Moon);
    }
    void themeIconFollowsMode()
    {
        QFETCH(int, mode);
        QFETCH(int, icon);
        Settings s;
        s.f.setDark(ThemeMode(mode) == ThemeMode::Dark);
        s.f.container().notifier(themeModeProvider)->setThemeMode(ThemeMode(mode));
        s.open();
        QCOMPARE(int(s.page->tile(QStringLiteral("theme"))->icon()), icon);
    }

    void switchesAndPersona()
    {
        Settings s;
        s.open();
        auto &c = s.f.container();
        // The start value is read and not assumed, so the test checks that the switch inverts it,
        // whatever the default is.
        const bool landscape = c.read(autoLandscapeFocusProvider);
        s.click(s.page->findChild<QAbstractButton *>(QStringLiteral("autoLandscapeSwitch")));
        QCOMPARE(c.read(autoLandscapeFocusProvider), !landscape);
        QCOMPARE(s.f.storage()->loadAutoLandscapeFocus(), !landscape);

        QVERIFY(!c.read(morningReportEnabledProvider));
        s.click(s.page->findChild<QAbstractButton *>(QStringLiteral("morningReportSwitch")));
        QVERIFY(c.read(morningReportEnabledProvider));
        s.click(s.page->findChild<QAbstractButton *>(QStringLiteral("morningReportSwitch")));
        QVERIFY(!c.read(morningReportEnabledProvider));

        // Three calls with the clock standing still count as quick taps and bring up the developer
        // group. It is then unfolded with the rest, so that the switch inside it can be clicked.
        for (int i = 0; i < 3; ++i)
            s.page->handleVersionTap();
        s.page->expandAll();
        ScreenFixture::settle();
        s.click(s.page->findChild<QAbstractButton *>(QStringLiteral("debugLogsSwitch")));
        QVERIFY(c.read(debugLogEnabledProvider));

        auto *persona = s.page->personaTile();
        // Starts after the switches have been pressed, so that the list compared below holds the
        // persona tile's feedback and nothing earlier.
        platform::HapticsRecord record;
        s.click(persona->header());
        QVERIFY(persona->isExpanded());
        // Fully open, not on its way: click() has let the animation end, and the choice inside can
        // be pressed where it will stay.
        QCOMPARE(persona->expansion(), 1.0);
        s.click(persona->findChild<QAbstractButton *>(QStringLiteral("persona_rushed")));
        QVERIFY(c.read(aiPersonaProvider) == AIPersona::Rushed);
        QVERIFY(persona->isExpanded()); // stays open
        // The order counts as well: opening the header gives the light impact, and picking a
        // persona then gives the selection click.
        QCOMPARE(record.played(),
                 (QList<platform::HapticFeedback>{platform::HapticFeedback::LightImpact,
                                                  platform::HapticFeedback::SelectionClick}));
        QVERIFY(platform::unnamedControls(s.page).isEmpty());
    }

    // Through the tab shell: the digest switch shows the task list's card (which opens the
    // digest page), the language turns the tab labels, the theme row the applied theme.
    void liveEffectsInTheTabShell()
    {
        Settings s;
        auto *shell = new MainScreen(s.f.container());
        s.f.setRoot(shell);
        auto *settings = qobject_cast<SettingsScreen *>(shell->page(2));
        QVERIFY(settings);
        settings->expandAll();
        auto *home = qobject_cast<HomeScreen *>(shell->page(0));
        QVERIFY(home);
        // Asked relative to the home page, so the card can be checked while the settings tab is in
        // front.
        QVERIFY(!home->morningCard()->isVisibleTo(home));
        s.click(settings->findChild<QAbstractButton *>(QStringLiteral("morningReportSwitch")));
        QVERIFY(home->morningCard()->isVisibleTo(home));
        // The home tab is brought forward through its provider before the card is clicked, and the
        // settings tab is brought back the same way once the digest page has been popped.
        s.f.container().set(mainTabIndexProvider, 0);
        ScreenFixture::settle();
        s.click(home->morningCard());
        QVERIFY(qobject_cast<MorningReportScreen *>(s.top()));
        s.f.navigator()->pop();
        s.f.container().set(mainTabIndexProvider, 2);
        ScreenFixture::settle();

        s.click(settings->findChild<OptionPill *>(QStringLiteral("language_zh")));
        QStringList labels;
        for (QWidget *d : shell->destinations())
            labels << d->accessibleName();
        QCOMPARE(labels, (QStringList{QStringLiteral("首页"), QStringLiteral("分析"), QStringLiteral("我的")}));
        QCOMPARE(settings->tile(QStringLiteral("theme"))->titleText(), QStringLiteral("主题"));
    }

    // Opened by a tap, or by a screen reader's Toggle on the header (which flips it without a
    // click): the group opens, and keeps its state by its title.
    void groupsRememberOpenStateByTitle_data()
    {
        QTest::addColumn<bool>("byScreenReader");
        QTest::newRow("tap") << false;
        QTest::newRow("screen reader's toggle") << true;
    }
    void groupsRememberOpenStateByTitle()
    {
        QFETCH(bool, byScreenReader);
        Settings s;
        // Built by hand because open() would unfold every group, and this test has to begin with
        // the preferences folded.
        s.page = new SettingsScreen(s.f.container());
        s.f.setRoot(s.page);
        auto *prefs = s.page->group(QStringLiteral("preferences"));
        QVERIFY(!prefs->isExpanded());
        if (byScreenReader)
            QVERIFY(platform::doAccessibleAction(prefs->header(), QAccessibleActionInterface::toggleAction()));
        else
            s.click(prefs->header());
        ScreenFixture::settle();
        QVERIFY(prefs->isExpanded());
        QVERIFY(prefs->body()->isVisibleTo(s.page));
        QVERIFY(prefs->header()->isChecked());
        s.f.container().notifier(themeModeProvider)->setThemeMode(ThemeMode::Dark); // a rebuild
        ScreenFixture::settle();
        QVERIFY(prefs->isExpanded());
        // Another language, another title: the group takes what was stored under it.
        s.f.setLanguage(QStringLiteral("zh"));
        // The open state was stored under the English title. Under the Chinese title nothing is
        // stored, so the group folds; back in English the stored state is found again and it
        // opens.
        QVERIFY(!prefs->isExpanded());
        s.f.setLanguage(QStringLiteral("en"));
        QVERIFY(prefs->isExpanded());
    }

    // By keyboard: the language picked in the open preferences folds the groups (their open
    // state goes by the displayed title); the focus goes back to the preferences header, not on
    // to the next group.
    void languageByKeyboardKeepsThePlace()
    {
        Settings s;
        s.page = new SettingsScreen(s.f.container());
        s.f.setRoot(s.page);
        // Qt gives an application focus widget only while one of its windows is active. Without
        // this wait the last check could find no focus at all.
        s.f.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.f.window()));
        auto *prefs = s.page->group(QStringLiteral("preferences"));
        QVERIFY(platform::doAccessibleAction(prefs->header(), QAccessibleActionInterface::toggleAction()));
        ScreenFixture::settle();
        auto *zh = s.page->findChild<QAbstractButton *>(QStringLiteral("language_zh"));
        QVERIFY(zh && zh->isVisible());
        // The pill gets the focus first and is then pressed with Space, as a keyboard user would
        // do. Folding the group hides the pill that holds the focus, so the page must give the
        // focus a new place.
        zh->setFocus(Qt::TabFocusReason);
        QTest::keyClick(zh, Qt::Key_Space);
        ScreenFixture::settle();
        QCOMPARE(s.f.container().read(localeProvider), QStringLiteral("zh"));
        QVERIFY(!prefs->isExpanded());
        // The header is part of the same group and stays visible when it folds, so the next key
        // press goes on from where the user was.
        QCOMPARE(QApplication::focusWidget(), prefs->header());
    }

    // Three ways of backing out and one of agreeing. All four close the dialog; the account
    // service may be called in the last one alone.
    void signOutOnlyOnYes_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("signsOut");
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("barrier") << "barrier" << false;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("sign out") << "confirmSignOut" << true;
    }
    void signOutOnlyOnYes()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, signsOut);
        Settings s;
        s.signIn(state(1, 0));
        s.open();
        platform::HapticsRecord record;
        s.page->tile(QStringLiteral("sign_out"))->tap();
        ScreenFixture::settle();
        auto *dialog = s.topAs<CustomDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Sign Out?"));
        // Escape goes to the dialog, the barrier is pressed near its corner, and the other two
        // rows carry the object name of the button to click.
        if (gesture == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (gesture == QLatin1String("barrier"))
            QTest::mouseClick(s.f.navigator()->barrierOf(dialog), Qt::LeftButton, {}, QPoint(3, 3));
        else
            s.clickNamed(gesture.toLatin1().constData());
        ScreenFixture::settle();
        QCOMPARE(s.top(), s.page);
        // Compares a count and not a flag, so signing out twice on one press would fail too.
        QCOMPARE(s.auth->count(QStringLiteral("signOut")), signsOut ? 1 : 0);
        QVERIFY(record.played().isEmpty());
    }

    // A tile that a tap opens is pressed by a screen reader too, with the same result.
    void tilesPressedByScreenReader_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::newRow("sign out") << "sign_out";
        QTest::newRow("clear data") << "clear_data";
        QTest::newRow("about") << "about";
    }
    void tilesPressedByScreenReader()
    {
        QFETCH(QString, tile);
        Settings s;
        s.signIn(state(1, 0));
        s.open();
        // Goes through the accessibility interface without any mouse event, so a tile that listens
        // to clicks alone does not pass. The call must also report that the action was carried
        // out.
        QVERIFY(platform::doAccessibleAction(s.page->tile(tile), QAccessibleActionInterface::pressAction()));
        ScreenFixture::settle();
        QVERIFY(s.top() != s.page);
    }

    // Starts with tasks and with progress to lose: level 4, 700 XP and three achievements. After
    // the clearing the task list must be empty and the card unchanged, at 700 / 4000 XP with three
    // badges.
    void clearDataClearsOnlyTasks()
    {
        Settings s;
        s.signIn(state(4, 700, profileAchievements(3)));
        s.f.setTasks(ScreenFixture::sampleTasks(QStringLiteral("en")));
        s.open();
        s.page->tile(QStringLiteral("clear_data"))->tap();
        ScreenFixture::settle();
        auto *dialog = s.topAs<CustomDialog>();
        QVERIFY(dialog);
        // The confirmation and the message after it speak of the same clearing.
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Clear All Data?"));
        QVERIFY(dialog->contentLabel()->text().contains(
            QStringLiteral("This will delete all your tasks and statistics. This action cannot be undone.")));
        s.clickNamed("confirmClear");
        QVERIFY(s.f.container().read(taskListProvider).isEmpty());
        QCOMPARE(s.snack(), QStringLiteral("All data has been cleared"));
        QCOMPARE(s.page->levelChip()->text(), QStringLiteral("Lv.4"));
        QCOMPARE(s.page->xpLabel()->text(), QStringLiteral("700 / 4000 XP"));
        QCOMPARE(s.page->badges().size(), 3);
    }

    void feedbackCopiesTheAddress()
    {
        Settings s;
        s.open();
        s.page->tile(QStringLiteral("feedback"))->tap();
        ScreenFixture::settle();
        auto *sheet = s.topAs<FeedbackSheet>();
        QVERIFY(sheet);
        QVERIFY(sheet->address().contains(u'@'));
        QVERIFY(platform::unnamedControls(sheet).isEmpty());
        s.clickNamed("copyAddress");
        // The clipboard is compared with the text from the language table, so a changed address
        // needs no change here. The sheet closes by itself after copying, and the message appears
        // over the page.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 AppStrings::get(QStringLiteral("feedback_email"), QStringLiteral("en")));
        QCOMPARE(s.top(), s.page);
        QCOMPARE(s.snack(), QStringLiteral("Email copied to clipboard"));
    }

    void aboutShowsTheOneVersion()
    {
        Settings s;
        s.open();
        s.page->tile(QStringLiteral("about"))->tap();
        ScreenFixture::settle();
        auto *sheet = s.topAs<AboutSheet>();
        QVERIFY(sheet);
        const QString version = sheet->findChild<QLabel *>(QStringLiteral("aboutVersion"))->text();
        // Both places take the number from one source. The first character of versionText() is
        // dropped and the rest follows the word Version.
        QCOMPARE(version, QStringLiteral("Version ") + SettingsScreen::versionText().mid(1));
        QVERIFY(platform::unnamedControls(sheet).isEmpty());
    }

    // The first row has spaces around all three values, and the second leaves the model empty,
    // which must be saved as empty. The last two differ in the host: plain http warns for a remote
    // one but not for the loopback address.
    void aiConfigSaves_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("warned");
        QTest::newRow("trimmed") << "  sk-user-secret-1  "
                                 << " https://chat.example/v1/chat/completions "
                                 << " m1 " << false;
        QTest::newRow("empty model") << "sk-user-secret-2"
                                     << "https://chat.example/v1"
                                     << "" << false;
        QTest::newRow("plain http warns") << "sk-user-secret-3"
                                          << "http://chat.example/v1"
                                          << "m" << true;
        QTest::newRow("loopback http is fine") << "sk-user-secret-4"
                                               << "http://127.0.0.1:8080/v1"
                                               << "m" << false;
    }
    void aiConfigSaves()
    {
        QFETCH(QString, key);
        QFETCH(QString, baseUrl);
        QFETCH(QString, model);
        QFETCH(bool, warned);
        Settings s;
        s.open();
        s.page->showAiConfigModal();
        ScreenFixture::settle();
        auto *sheet = s.topAs<AiConfigSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->keyField()->echoMode(), QLineEdit::Password);
        sheet->keyField()->setText(key);
        sheet->baseUrlField()->setText(baseUrl);
        sheet->modelField()->setText(model);
        // Checked before saving: the warning follows what is in the address field. It does not
        // block the save either, as the row with the warning goes through the same steps below.
        QCOMPARE(sheet->warning()->isVisibleTo(sheet), warned);
        QVERIFY(platform::unnamedControls(sheet).isEmpty());
        s.clickNamed("saveChanges");
        QCOMPARE(s.top(), s.page);
        QCOMPARE(s.snack(), QStringLiteral("AI Settings Updated"));
        const ApiSettings saved = s.f.container().read(apiSettingsProvider);
        QCOMPARE(saved.apiKey(), key.trimmed());
        QCOMPARE(saved.baseUrl(), baseUrl.trimmed());
        QCOMPARE(saved.model(), model.trimmed());
        // The key went to the secure store, never into the preferences file.
        s.f.storage()->store()->waitForWrites();
        bool inSecure = false;
        // Looks for the value under whatever name it was stored, so the test does not depend on
        // how the key's entry is named.
        for (const auto &[k, v] : s.secure->values())
            inSecure = inSecure || v == key.trimmed();
        QVERIFY(inSecure);
        QFile file(s.f.storage()->store()->path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        // Recent writes can sit in the write-ahead log beside the database until they are moved
        // into the main file, so both are searched. The log need not exist, which is why failing
        // to open it is no failure of the test.
        QFile wal(s.f.storage()->store()->path() + QStringLiteral("-wal"));
        if (wal.open(QIODevice::ReadOnly))
            bytes += wal.readAll();
        QVERIFY(!bytes.contains(key.trimmed().toUtf8()));
        // The byte search would miss text kept in another encoding, so the values are also read
        // back through the store one by one.
        for (const QString &k : s.f.storage()->store()->keys()) {
            std::optional<QString> text;
            // getString() throws for an entry that is not text. Such an entry leaves text empty
            // and passes, and the loop goes on to the next one.
            try {
                text = s.f.storage()->store()->getString(k);
            } catch (const std::exception &) { // a value of another type
            }
            QVERIFY(!text.value_or(QString()).contains(key.trimmed()));
        }
    }

    // Where no keyring keeps the key, the sheet says it lasts this run only; with one it says
    // the settings were updated.
    void aiKeyKeptForThisRunOnly_data()
    {
        QTest::addColumn<bool>("keyring");
        QTest::addColumn<QString>("message");
        QTest::newRow("keyring") << true << "AI Settings Updated";
        QTest::newRow("memory only") << false
                                     << AppStrings::get(QStringLiteral("ai_key_this_run_only"), QStringLiteral("en"));
    }
    void aiKeyKeptForThisRunOnly()
    {
        QFETCH(bool, keyring);
        QFETCH(QString, message);
        Settings s;
        // Set before the page opens and before the save, since the message to show depends on
        // whether the store keeps what it is given.
        s.secure->setPersistent(keyring);
        s.open();
        s.page->showAiConfigModal();
        ScreenFixture::settle();
        auto *sheet = s.topAs<AiConfigSheet>();
        QVERIFY(sheet);
        sheet->keyField()->setText(QStringLiteral("sk-user-secret"));
        s.clickNamed("saveChanges");
        QCOMPARE(s.top(), s.page);
        QCOMPARE(s.snack(), message);
        // The new key is in use either way; the two rows differ in the message alone.
        QCOMPARE(s.f.container().read(apiSettingsProvider).apiKey(), QStringLiteral("sk-user-secret"));
    }

    // The stored key takes its time to come from the keyring: until it has, the sheet offers no
    // key field and no save, so a save can never replace it with the placeholder.
    void aiSheetWaitsForTheStoredKey()
    {
        // Kept here as its own type as well as given to the bench, because the test calls
        // answerReads() on it later.
        auto slow = std::make_shared<SlowSecureStore>();
        Settings s(slow);
        platform::PreferencesStore &store = *s.f.storage()->store();
        // Planted as an earlier run would have left it: the address and the model in the
        // preferences, the key in the secure store. Both names come from userKey(), so they belong
        // to the user the fixture has at this point.
        store.setString(s.f.storage()->userKey(QStringLiteral("api_settings")),
                        QStringLiteral("{\"baseUrl\":\"https://chat.example/v1\",\"model\":\"m1\"}"));
        const QString secretKey = s.f.storage()->userKey(QStringLiteral("api_key"));
        slow->write(secretKey, QStringLiteral("sk-stored")).waitForFinished();
        // Makes the provider build its value again from what was just planted; a value built
        // earlier would not know of it. The new build asks for the key, and that read is held
        // back.
        s.f.container().invalidate(apiSettingsProvider);
        s.open();
        s.page->showAiConfigModal();
        ScreenFixture::settle();
        auto *sheet = s.topAs<AiConfigSheet>();
        QVERIFY(sheet);
        QVERIFY(s.f.container().notifier(apiSettingsProvider)->keyPending());
        QVERIFY(!sheet->keyField()->isEnabled());
        QVERIFY(sheet->keyField()->text().isEmpty());
        QVERIFY(!sheet->findChild<QPushButton *>(QStringLiteral("saveChanges"))->isEnabled());
        // Called directly because a click on the disabled button would not get through. The sheet
        // must stay open and the stored key untouched.
        sheet->save(); // nothing while the key is on its way
        QCOMPARE(s.top(), sheet);
        QCOMPARE(slow->values().at(secretKey), QStringLiteral("sk-stored"));
        // From here the key is known: the field and the button come alive, and the field holds the
        // stored key, not a placeholder.
        slow->answerReads();
        ScreenFixture::settle();
        QVERIFY(sheet->keyField()->isEnabled());
        QCOMPARE(sheet->keyField()->text(), QStringLiteral("sk-stored"));
        QVERIFY(sheet->findChild<QPushButton *>(QStringLiteral("saveChanges"))->isEnabled());
        // Changes the model alone. The key goes through the save as it was loaded, so the store
        // must still hold sk-stored afterwards.
        sheet->modelField()->setText(QStringLiteral("m2"));
        s.clickNamed("saveChanges");
        QCOMPARE(s.top(), s.page);
        QCOMPARE(slow->values().at(secretKey), QStringLiteral("sk-stored"));
        QCOMPARE(s.f.container().read(apiSettingsProvider).model(), QStringLiteral("m2"));
    }
};

// Makes the application object and runs all the tests above. The class is declared in a .cpp file,
// so the output of moc for its Q_OBJECT has to be included below, after the class.
QTEST_MAIN(SettingsScreenTest)
#include "test_settings_screen.moc"
