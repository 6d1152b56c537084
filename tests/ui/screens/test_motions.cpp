// Looks that change over a set time. Each control is changed as a user changes it, with
// animations on: at the start of its motion it is drawn as before, on the way it passes
// through looks of its own, and at the end it is drawn pixel for pixel as the same change
// draws at once with animations off (the gallery's pictures). Then the kit's animation
// itself: when it jumps, and where a change of mind starts from.

#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/media_providers.h"
#include "app/data/services/auth_service.h"
#include "app/data/services/focus_audio_service.h"
#include "app/ui/kit/implicit_animation.h"
#include "app/ui/screens/home/home_screen.h"
#include "app/ui/screens/settings/settings_screen.h"
#include "app/ui/screens/settings/settings_tiles.h"
#include "app/ui/screens/task/task_detail_parts.h"
#include "app/ui/screens/venting/venting_screen.h"
#include "app/ui/screens/venting/venting_visuals.h"
#include "platform/kit/navigator.h"
#include "platform/kit/secure_store.h"
#include "platform/kit/timers.h"
#include "support/fake_audio.h"
#include "support/fake_auth_service.h"
#include "support/screen_fixture.h"
#include "support/scripted_ai_service.h"
#include "support/scripted_world.h"
#include "support/voice_double.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include <functional>
#include <memory>

using namespace vorlo;
using namespace vorlo::testing;

namespace {

using Probe = QList<double>;

// The colour the control draws at a point, as red, green, blue and alpha.
Probe pixel(QWidget *w, QPoint at)
{
    const QColor c = w->grab().toImage().pixelColor(at);
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// A control in its screen: what the user does to it, and the drawn property that shows it.
struct Scene {
    virtual ~Scene() = default;
    QPointer<QWidget> control;
    std::function<void()> change;
    std::function<Probe()> probe;
};

struct VentingScene : Scene, ScriptedWorld {
    QPointer<VentingScreen> screen;

    VentingScene()
    {
        f->setRoot(new QWidget);
        screen = new VentingScreen(f->container(), VentingMode::VoiceInput);
        f->navigator()->push(screen);
        ScreenFixture::settle();
        timers.advance(0);
    }
    ~VentingScene() override
    {
        if (screen)
            f->navigator()->popRoute(screen);
        ScreenFixture::settle();
    }
    // In a call, the microphone on (as the call switches it on by itself) or off.
    void call(bool micOn)
    {
        screen->switchMode();
        timers.advance(1000);
        QVERIFY(screen->isMicOn());
        if (!micOn)
            tapMic();
        QCOMPARE(screen->isMicOn(), micOn);
        control = screen->micButton();
        change = [this] { tapMic(); };
        // Inside the ring, clear of the icon.
        probe = [this] { return pixel(control, {8, control->height() / 2}); };
    }
    void tapMic()
    {
        click(screen->micButton());
        timers.advance(200);
    }
    void hold(bool pressed)
    {
        if (!pressed)
            press();
        control = screen->holdButton();
        change = [this, pressed] {
            if (pressed) {
                press();
            } else {
                screen->pointerUp();
                timers.advance(VentingScreen::kStopSettleMs);
            }
        };
        probe = [this] { return Probe{screen->holdButton()->currentDiameter()}; };
    }
    void press()
    {
        screen->pointerDown({100, 500});
        timers.advance(0);
    }
};

struct SettingsScene : Scene {
    std::shared_ptr<AuthService> auth = std::make_shared<FakeAuthService>();
    ScreenFixture f{ScreenFixture::defaultNow(),
                    {390, 844},
                    {authServiceProvider.overrideWithValue(auth),
                     platform::secureStoreProvider.overrideWithValue(
                         std::shared_ptr<platform::SecureStore>(std::make_shared<platform::MemorySecureStore>()))}};
    SettingsScreen *page = new SettingsScreen(f.container());

    SettingsScene()
    {
        f.setRoot(page);
        page->expandAll();
        ScreenFixture::settle();
    }
    void pill(const char *name)
    {
        control = page->findChild<settings::OptionPill *>(QString::fromLatin1(name));
        QVERIFY(control);
        QVERIFY(!static_cast<settings::OptionPill *>(control.data())->isSelected());
        change = [this] {
            click(control);
            ScreenFixture::settle();
        };
        // The pill's fill at its left end, clear of its icon or label.
        probe = [this] { return pixel(control, {5, control->height() / 2}); };
    }
    void personaOption()
    {
        auto *tile = page->personaTile();
        tile->toggleExpand();
        ScreenFixture::settle();
        control = tile->findChild<QAbstractButton *>(QStringLiteral("persona_rushed"));
        QVERIFY(control && !static_cast<QAbstractButton *>(control.data())->isChecked());
        change = [this] {
            click(control);
            ScreenFixture::settle();
        };
        probe = [this] { return pixel(control, {5, control->height() / 2}); };
    }
    void personaTile(bool opening)
    {
        auto *tile = page->personaTile();
        if (!opening)
            tile->toggleExpand();
        control = tile;
        change = [tile] {
            click(tile->header());
            ScreenFixture::settle();
        };
        probe = [tile] { return Probe{double(tile->sizeHint().height())}; };
    }
};

struct HomeScene : Scene {
    ScreenFixture f;
    HomeScreen *home = new HomeScreen(f.container());

    HomeScene()
    {
        f.setRoot(home);
        ScreenFixture::settle();
        control = home->findChild<QAbstractButton *>(QStringLiteral("planningChip"));
        change = [this] {
            home->setPlanningMode(true);
            ScreenFixture::settle();
        };
        probe = [this] { return pixel(control, {5, control->height() / 2}); };
    }
};

// A run screen's step row in a window of its own, becoming the active step.
struct StepRowScene : Scene {
    QWidget window;
    detail::StepRow *row = new detail::StepRow(QStringLiteral("Draft the outline"), &window);

    StepRowScene()
    {
        window.resize(350, 120);
        row->setGeometry(0, 0, 350, 100);
        window.show();
        row->setState(false, false, {}, 0);
        control = row;
        change = [this] { row->setState(false, true, QStringLiteral("04:30"), 0.25); };
        // The row's border, on its left edge halfway down.
        probe = [this] { return pixel(row, {2, 50}); };
    }
};

std::unique_ptr<Scene> makeScene(const QString &name)
{
    if (name == "stepRow")
        return std::make_unique<StepRowScene>();
    if (name == "micOn" || name == "micOff" || name == "holdPress" || name == "holdRelease") {
        auto s = std::make_unique<VentingScene>();
        if (name.startsWith("mic"))
            s->call(name == "micOn");
        else
            s->hold(name == "holdPress");
        return s;
    }
    if (name == "home")
        return std::make_unique<HomeScene>();
    auto s = std::make_unique<SettingsScene>();
    if (name == "themePill")
        s->pill("theme_dark");
    else if (name == "languagePill")
        s->pill("language_zh");
    else if (name == "personaOption")
        s->personaOption();
    else
        s->personaTile(name == "personaOpen");
    return s;
}

} // namespace

class TestMotions : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { platform::Navigator::setAnimationsEnabled(false); }

    void changesTakeTheirTime_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<int>("ms");
        QTest::newRow("call microphone switched on: its colours") << "micOn" << 200;
        QTest::newRow("call microphone switched off: its colours") << "micOff" << 200;
        QTest::newRow("hold to speak pressed: its diameter") << "holdPress" << 200;
        QTest::newRow("hold to speak released: its diameter") << "holdRelease" << 200;
        QTest::newRow("theme pill chosen: its colours") << "themePill" << 200;
        QTest::newRow("language pill chosen: its colours") << "languagePill" << 200;
        QTest::newRow("persona option chosen: its colours") << "personaOption" << 200;
        QTest::newRow("persona tile opened: its height") << "personaOpen" << 250;
        QTest::newRow("persona tile closed: its height") << "personaClose" << 250;
        QTest::newRow("task list mode chip chosen: its colours") << "home" << 200;
        QTest::newRow("run screen step row made active: its border") << "stepRow" << 200;
    }

    void changesTakeTheirTime()
    {
        QFETCH(QString, scene);
        QFETCH(int, ms);
        Probe end;
        QImage instant;
        {
            auto s = makeScene(scene);
            QVERIFY(s->control);
            s->change();
            end = s->probe();
            instant = s->control->grab().toImage();
        }
        auto s = makeScene(scene);
        const Probe before = s->probe();
        QVERIFY(before != end);
        // The motion the change starts (it may be over before the test looks, on a slow run).
        QList<QVariantAnimation *> started;
        for (auto *a : s->control->findChildren<QVariantAnimation *>())
            connect(a, &QAbstractAnimation::stateChanged, a, [&started, a](QAbstractAnimation::State now) {
                if (now == QAbstractAnimation::Running && !started.contains(a))
                    started << a;
            });
        platform::Navigator::setAnimationsEnabled(true);
        s->change();
        platform::Navigator::setAnimationsEnabled(false);
        QCOMPARE(started.size(), 1);
        QVariantAnimation *a = started.first();
        QCOMPARE(a->duration(), ms);
        if (a->state() == QAbstractAnimation::Stopped)
            a->start();
        a->pause();
        a->setCurrentTime(0);
        QCOMPARE(s->probe(), before);
        // Halfway, and either side of it: the look moves through frames of its own.
        QList<Probe> frames{before};
        for (int at : {ms / 4, ms / 2, 3 * ms / 4}) {
            a->setCurrentTime(at);
            frames << s->probe();
        }
        frames << end;
        for (int i = 1; i < frames.size(); ++i)
            QVERIFY2(frames[i] != frames[i - 1], qPrintable(QStringLiteral("no motion before frame %1").arg(i)));
        // A size or a height moves one way only, from the old value to the new one.
        if (before.size() == 1) {
            for (int i = 1; i < frames.size(); ++i)
                QVERIFY2((frames[i][0] - frames[i - 1][0]) * (end[0] - before[0]) > 0, qPrintable(QString::number(i)));
        }
        a->setCurrentTime(ms);
        QCOMPARE(s->probe(), end);
        ScreenFixture::settle(); // the layouts follow a new height
        QCOMPARE(s->control->grab().toImage(), instant);
    }

    void jumpsUnlessShownWithAnimations_data()
    {
        QTest::addColumn<bool>("animations");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("moves");
        QTest::newRow("shown, animations on: moves") << true << true << true;
        QTest::newRow("hidden: jumps") << true << false << false;
        QTest::newRow("animations off: jumps") << false << true << false;
    }

    // A hidden control (a collapsed group's row) spends no frames: it is at its end when shown.
    void jumpsUnlessShownWithAnimations()
    {
        QFETCH(bool, animations);
        QFETCH(bool, shown);
        QFETCH(bool, moves);
        QWidget w;
        w.resize(40, 40);
        if (shown)
            w.show();
        auto *a = new ImplicitAnimation(&w, 200, 80);
        double reported = -1;
        connect(a, &ImplicitAnimation::changed, &w, [&reported](double v) { reported = v; });
        platform::Navigator::setAnimationsEnabled(animations);
        a->animateTo(100);
        QCOMPARE(a->target(), 100.0);
        QCOMPARE(a->state() == QAbstractAnimation::Running, moves);
        QCOMPARE(a->value(), moves ? 80.0 : 100.0);
        QCOMPARE(reported, moves ? 80.0 : 100.0); // the control repaints from what it is told
        // The same target again changes nothing, moving or not.
        a->animateTo(100);
        QCOMPARE(a->state() == QAbstractAnimation::Running, moves);
    }

    // A new target while moving (a second tap within 200 ms) sets off from the value shown,
    // never from either end.
    void aChangeOfMindStartsWhereTheLookStands()
    {
        QWidget w;
        w.resize(40, 40);
        w.show();
        auto *a = new ImplicitAnimation(&w, 200, 0);
        platform::Navigator::setAnimationsEnabled(true);
        a->animateTo(1);
        a->pause();
        a->setCurrentTime(50);
        QCOMPARE(a->value(), 0.25);
        a->animateTo(0);
        QCOMPARE(a->state(), QAbstractAnimation::Running);
        a->pause();
        a->setCurrentTime(0);
        QCOMPARE(a->value(), 0.25);
        a->setCurrentTime(100);
        QCOMPARE(a->value(), 0.125);
        a->setCurrentTime(200);
        QCOMPARE(a->value(), 0.0);
        QCOMPARE(a->target(), 0.0);
    }
};

QTEST_MAIN(TestMotions)
#include "test_motions.moc"
