// The decision coin against a scripted sensor, scripted chance and a clock the test moves:
// what counts as a shake, the debounce, the tween sequences and the cues frame by frame, the
// three flips with their titles and buttons, the face at rest against the counts, the record
// the completion sheet adds, and every way out releasing the sensor and the busy mark.

#include "app/data/providers/app_state_providers.h"
#include "app/data/services/gamification_service.h"
#include "app/ui/kit/achievement_toast.h"
#include "app/ui/screens/focus/decision_screen.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "platform/base/accessibility.h"
#include "platform/kit/haptics.h"
#include "platform/kit/message_host.h"
#include "support/focus_world.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;
using platform::HapticFeedback;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Coin : FocusWorld {
    QPointer<DecisionScreen> screen;
    Coin()
    {
        screen = new DecisionScreen(container());
        navigator()->push(screen);
        ScreenFixture::settle();
        // Frames come only from the test.
        screen->frameTimer()->setInterval(24 * 3600 * 1000);
    }
    // The 200 ms wait, then frames every `stepMs` until the run ends.
    void land(int stepMs = 16)
    {
        startRun();
        for (int t = 0; t < DecisionScreen::kFlipMs + stepMs && screen->isFlipping(); t += stepMs) {
            fixture->clock().advanceMSecs(stepMs);
            screen->frameTick();
        }
    }
    void startRun()
    {
        QVERIFY(screen->flipStartTimer()->isActive());
        QCOMPARE(screen->flipStartTimer()->interval(), DecisionScreen::kFlipDelayMs);
        fixture->clock().advanceMSecs(DecisionScreen::kFlipDelayMs);
        screen->flipStartTimer()->setInterval(0);
        QTRY_VERIFY(screen->isRunning());
    }
    QPushButton *button(const char *name) { return screen->findChild<QPushButton *>(QString::fromLatin1(name)); }
    bool busy() { return container().read(isBusyUIProvider); }
};

} // namespace

class DecisionScreenTest : public QObject {
    Q_OBJECT
private slots:
    void shakeReadings_data();
    void shakeReadings();
    void debounceAndShakesInTheAir();
    void keyboardStandsInForShake();
    void tweenSequences();
    void cuesFrameByFrame();
    void threeFlipsTitlesAndButtons();
    void coinSaysWhatItDoesAndShows();
    void keyboardKeepsItsPlaceThroughAFlip_data();
    void keyboardKeepsItsPlaceThroughAFlip();
    void restingFaceMatchesCount_data();
    void restingFaceMatchesCount();
    void perspectiveTransform();
    void confirmRecords_data();
    void confirmRecords();
    void dismissedSheetKeepsTheScreen();
    void recordedDecisionAwardsWhatTheSheetShows();
    void waysOut_data();
    void waysOut();
    void noSensorStillFlips();
};

void DecisionScreenTest::shakeReadings_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("flips");
    QTest::newRow("x exactly 12") << 12.0 << 0.0 << false;
    QTest::newRow("x -12.5") << -12.5 << 0.0 << true;
    QTest::newRow("x 12.01") << 12.01 << 0.0 << true;
    QTest::newRow("y 20 alone") << 0.0 << 20.0 << false;
    QTest::newRow("weak x, strong y") << 5.0 << 30.0 << false;
}

void DecisionScreenTest::shakeReadings()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, flips);
    Coin c;
    QVERIFY(c.sensor->running());
    QCOMPARE(c.sensor->lastIntervalMs(), DecisionScreen::kSensorIntervalMs);
    c.fixture->clock().advanceMSecs(600);
    c.sensor->push(x, y, 0);
    QCOMPARE(c.screen->isFlipping(), flips);
    QCOMPARE(c.effectCount(SoundEffectService::kCoinThrow), flips ? 1 : 0);
}

void DecisionScreenTest::debounceAndShakesInTheAir()
{
    Coin c;
    // Within 500 ms of opening: no flip.
    c.fixture->clock().advanceMSecs(500);
    c.sensor->push(15);
    QVERIFY(!c.screen->isFlipping());
    c.fixture->clock().advanceMSecs(1);
    c.sensor->push(15);
    QVERIFY(c.screen->isFlipping());
    // Shakes while the coin is in the air: nothing, and no new debounce mark.
    c.fixture->clock().advanceMSecs(400);
    c.sensor->push(-15);
    QCOMPARE(c.effectCount(SoundEffectService::kCoinThrow), 1); // two shakes 400 ms apart: one flip
    c.land();
    QCOMPARE(c.screen->flipCount(), 1);
    for (int i = 0; i < 2; ++i) {
        c.fixture->clock().advanceMSecs(1000);
        c.sensor->push(15);
        QVERIFY(c.screen->isFlipping());
        c.land();
    }
    QCOMPARE(c.screen->flipCount(), 3);
    c.fixture->clock().advanceMSecs(1000);
    c.sensor->push(20); // three flips done: shakes do nothing
    QVERIFY(!c.screen->isFlipping());
    QCOMPARE(c.effectCount(SoundEffectService::kCoinThrow), 3);
}

void DecisionScreenTest::keyboardStandsInForShake()
{
    // The desktop's stand-in for a shake goes through the same detector.
    Coin d;
    d.fixture->window()->activateWindow(); // shortcuts go to the active window
    QVERIFY(QTest::qWaitForWindowActive(d.fixture->window()));
    d.fixture->clock().advanceMSecs(100);
    QTest::keyClick(d.screen, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!d.screen->isFlipping()); // still within the first 500 ms
    d.fixture->clock().advanceMSecs(500);
    QTest::keyClick(d.screen, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(d.screen->isFlipping());
}

void DecisionScreenTest::tweenSequences()
{
    const auto f = detail::CoinFlip::make(0, 2, true); // 7 whole turns
    QCOMPARE(f.target, 2 * kPi * 7);
    const auto g = detail::CoinFlip::make(kPi, 0, false);
    QCOMPARE(g.target, kPi + 2 * kPi * 5 + kPi);
    for (const auto *s : {&f.height, &f.scale, &f.angle})
        QCOMPARE(s->totalWeight(), 100.0);
    // Height: up to -300 by 0.4, held to 0.6, down to 0 by 0.8, a bounce of -40 within it.
    QCOMPARE(f.height.at(0), 0.0);
    QCOMPARE(f.height.at(0.4), -300.0);
    QCOMPARE(f.height.at(0.5), -300.0);
    QVERIFY(std::abs(f.height.at(0.8)) < 1e-9);
    QVERIFY(std::abs(f.height.at(0.88) + 40) < 1e-9);
    QVERIFY(std::abs(f.height.at(1.0)) < 1e-9);
    QVERIFY(f.height.at(0.2) < -150); // ease-out: most of the rise early
    QVERIFY(f.height.at(0.7) < -150); // ease-in on the way down: slow at first
    // Scale: linear 1 to 1.5 and back.
    QCOMPARE(f.scale.at(0.2), 1.25);
    QCOMPARE(f.scale.at(0.5), 1.5);
    QCOMPARE(f.scale.at(0.7), 1.25);
    QCOMPARE(f.scale.at(0.9), 1.0);
    // Angle: 45 % of the way by 0.4, 55 % by 0.6, the target by 0.8, a wobble around it.
    const double t = f.target;
    QVERIFY(std::abs(f.angle.at(0.4) - 0.45 * t) < 1e-9);
    QVERIFY(std::abs(f.angle.at(0.6) - 0.55 * t) < 1e-9);
    QVERIFY(std::abs(f.angle.at(0.8) - t) < 1e-9);
    QVERIFY(std::abs(f.angle.at(1.0) - t) < 1e-9);
    double most = 0;
    double least = 0;
    for (int i = 0; i <= 20000; ++i) {
        const double a = f.angle.at(0.8 + 0.2 * i / 20000.0) - t;
        most = std::max(most, a);
        least = std::min(least, a);
    }
    QVERIFY(std::abs(most - 0.15) < 1e-3);
    QVERIFY(std::abs(least + 0.08) < 1e-3);
}

void DecisionScreenTest::cuesFrameByFrame()
{
    // Frames as the clock gives them; a frame past several thresholds plays the first due.
    detail::FlipCues cues;
    using Cue = detail::FlipCues::Cue;
    QVERIFY(cues.frame(0.5).empty());
    QCOMPARE(cues.frame(0.96), (std::vector<Cue>{Cue::Land, Cue::Bounce}));
    QCOMPARE(cues.frame(0.97), (std::vector<Cue>{Cue::Bounce}));
    QCOMPARE(cues.frame(0.98), (std::vector<Cue>{Cue::Settle}));
    QVERIFY(cues.frame(1.0).empty());

    // On the screen: the landing sound with a heavy haptic, then light, light, a click.
    Coin c;
    c.random->ints = {1};
    c.random->bools = {true};
    c.fixture->clock().advanceMSecs(600);
    platform::HapticsRecord haptics;
    c.button("decisionFlip")->click();
    QCOMPARE(haptics.played(), QList<HapticFeedback>{HapticFeedback::MediumImpact});
    QCOMPARE(c.effectCount(SoundEffectService::kCoinThrow), 1);
    QCOMPARE(c.effectsPlayer->speed(), SoundEffectService::kCoinThrowSpeed);
    QVERIFY(!c.button("decisionFlip")->isEnabled());
    c.startRun();
    haptics.clear();
    c.fixture->clock().advanceMSecs(1000); // v 0.5
    c.screen->frameTick();
    c.fixture->clock().advanceMSecs(499); // v 0.7495
    c.screen->frameTick();
    QVERIFY(haptics.played().isEmpty());
    c.fixture->clock().advanceMSecs(1); // v 0.75
    c.screen->frameTick();
    QCOMPARE(c.effectCount(SoundEffectService::kCoinLand), 1);
    QCOMPARE(haptics.played(), QList<HapticFeedback>{HapticFeedback::HeavyImpact});
    c.fixture->clock().advanceMSecs(500); // v 1.0 in one frame: one cue, and the run ends
    c.screen->frameTick();
    QCOMPARE(haptics.played(), (QList<HapticFeedback>{HapticFeedback::HeavyImpact, HapticFeedback::LightImpact}));
    QVERIFY(!c.screen->isFlipping());
    QCOMPARE(c.effectCount(SoundEffectService::kCoinLand), 1);
    QCOMPARE(c.screen->coinAngle(), 2 * kPi * 6);
    QCOMPARE(c.screen->headsCount(), 1);
}

void DecisionScreenTest::threeFlipsTitlesAndButtons()
{
    Coin c;
    c.random->bools = {false, true, false};
    auto *title = c.screen->findChild<QLabel *>(QStringLiteral("decisionTitle"));
    QCOMPARE(title->text(), QStringLiteral("Flip Coin"));
    QCOMPARE(c.button("decisionFlip")->text(), QStringLiteral("Flip Coin"));
    QVERIFY(c.button("decisionMade")->isHidden());
    QVERIFY(c.button("decisionAccept")->isHidden());
    const QStringList titles{"Flip Again (2)", "Flip Again (1)", "Final Advice"};
    for (int i = 0; i < 3; ++i) {
        // The coin itself is a way to flip, as is the button.
        if (i == 1)
            QTest::mouseClick(c.screen->findChild<QAbstractButton *>(QStringLiteral("decisionCoinTarget")),
                              Qt::LeftButton);
        else
            c.button("decisionFlip")->click();
        QVERIFY(c.screen->isFlipping());
        c.screen->flipCoin(); // one flip at a time
        c.land();
        QCOMPARE(c.screen->flipCount(), i + 1);
        QCOMPARE(title->text(), titles[i]);
        QCOMPARE(c.screen->headsCount() + c.screen->tailsCount(), c.screen->flipCount());
    }
    QVERIFY(c.button("decisionFlip")->isHidden());
    QVERIFY(c.button("decisionMade")->isHidden());
    QVERIFY(!c.button("decisionAccept")->isHidden());
    // What is read out (and drawn): the "&" is text, not a shortcut mark.
    QCOMPARE(QAccessible::queryAccessibleInterface(c.button("decisionAccept"))->text(QAccessible::Name),
             QStringLiteral("Accept Fate & Record"));
    QTest::mouseClick(c.screen->findChild<QAbstractButton *>(QStringLiteral("decisionCoinTarget")), Qt::LeftButton);
    QVERIFY(!c.screen->isFlipping());
    QCOMPARE(c.effectCount(SoundEffectService::kCoinThrow), 3);
    c.fixture->setLanguage(QStringLiteral("zh"));
    QCOMPARE(title->text(), QStringLiteral("最终建议"));
    QVERIFY(platform::unnamedControls(c.screen).isEmpty());
}

// Flipped through the accessibility interface alone: the coin's name says what a tap does
// and, after a flip, which face it shows; with no flip left it is only the face, without an
// action. The page is named by its title.
void DecisionScreenTest::coinSaysWhatItDoesAndShows()
{
    Coin c;
    c.random->bools = {false, true, true};
    auto *coin = c.screen->findChild<QAbstractButton *>(QStringLiteral("decisionCoinTarget"));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(coin);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Flip Coin"));
    QCOMPARE(iface->text(QAccessible::Description), QString());
    const QStringList names{"Flip Again", "Flip Again", QString()};
    const QStringList titles{"Flip Again (2)", "Flip Again (1)", "Final Advice"};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(platform::doAccessibleAction(coin, QStringLiteral("Press")));
        QVERIFY(c.screen->isFlipping());
        QVERIFY(platform::accessibleActions(coin).isEmpty()); // in the air
        c.land();
        QCOMPARE(c.screen->flipCount(), i + 1);
        const QString face = c.screen->showsHead() ? QStringLiteral("Heads (Flower)") : QStringLiteral("Tails (Badge)");
        QCOMPARE(iface->text(QAccessible::Name), names[i].isEmpty() ? face : names[i]);
        QCOMPARE(iface->text(QAccessible::Description), face);
        QCOMPARE(platform::accessibleActions(coin).contains(QStringLiteral("Press")), i < 2);
        QCOMPARE(QAccessible::queryAccessibleInterface(c.screen)->text(QAccessible::Name), titles[i]);
    }
    c.fixture->setLanguage(QStringLiteral("zh"));
    QCOMPARE(iface->text(QAccessible::Name), c.screen->showsHead() ? QStringLiteral("花面") : QStringLiteral("徽面"));
}

// By keyboard: the coin and the flip button are disabled while the coin is in the air, which
// sends the focus on; once it lands the focus is back on the control the user pressed, and on
// "Accept Fate" when no flip is left.
void DecisionScreenTest::keyboardKeepsItsPlaceThroughAFlip_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("flips");
    QTest::addColumn<QString>("after");
    QTest::newRow("coin") << "decisionCoinTarget" << 1 << "decisionCoinTarget";
    QTest::newRow("flip button") << "decisionFlip" << 2 << "decisionFlip";
    QTest::newRow("coin, the last flip") << "decisionCoinTarget" << 3 << "decisionAccept";
    QTest::newRow("flip button, the last flip") << "decisionFlip" << 3 << "decisionAccept";
}

void DecisionScreenTest::keyboardKeepsItsPlaceThroughAFlip()
{
    QFETCH(QString, control);
    QFETCH(int, flips);
    QFETCH(QString, after);
    Coin c;
    c.fixture->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.fixture->window()));
    for (int i = 0; i < flips; ++i) {
        auto *from = c.screen->findChild<QAbstractButton *>(control);
        QVERIFY(from && from->isVisible() && from->isEnabled());
        from->setFocus(Qt::TabFocusReason);
        QTest::keyClick(from, Qt::Key_Space);
        QVERIFY(c.screen->isFlipping());
        c.land();
        QCOMPARE(c.screen->flipCount(), i + 1);
    }
    QWidget *at = QApplication::focusWidget();
    QVERIFY(at);
    QCOMPARE(at->objectName(), after);
}

void DecisionScreenTest::restingFaceMatchesCount_data()
{
    QTest::addColumn<QList<int>>("ns");
    QTest::addColumn<QList<bool>>("bs");
    QTest::addColumn<int>("heads");
    QTest::newRow("three whole") << QList<int>{0, 3, 1} << QList<bool>{true, true, true} << 3;
    QTest::newRow("half, half") << QList<int>{2, 0, 1} << QList<bool>{false, false, true} << 2; // tails, heads, heads
    QTest::newRow("half each time") << QList<int>{1, 1, 1} << QList<bool>{false, false, false} << 1; // T H T
}

void DecisionScreenTest::restingFaceMatchesCount()
{
    QFETCH(QList<int>, ns);
    QFETCH(QList<bool>, bs);
    QFETCH(int, heads);
    Coin c;
    c.random->ints = ns;
    c.random->bools = bs;
    int seenHeads = 0;
    for (int i = 0; i < 3; ++i) {
        const int before = c.screen->headsCount();
        c.screen->flipCoin();
        c.land();
        const bool countedHead = c.screen->headsCount() > before;
        seenHeads += countedHead;
        QCOMPARE(c.screen->showsHead(), countedHead);
        QCOMPARE(c.screen->currentAngle(), c.screen->coinAngle());
        QCOMPARE(c.screen->currentHeight(), 0.0);
        QCOMPARE(c.screen->currentScale(), 1.0);
    }
    QCOMPARE(seenHeads, heads);
    QCOMPARE(c.screen->headsCount(), heads);
    QCOMPARE(c.screen->tailsCount(), 3 - heads);
}

void DecisionScreenTest::perspectiveTransform()
{
    using detail::CoinView;
    const QPointF centre(195, 422);
    // At rest the coin is a plain 200-pixel disc around the centre.
    const QTransform rest = CoinView::coinTransform(0, 0, 1, centre);
    QCOMPARE(rest.map(QPointF(100, 0)), QPointF(295, 422));
    QCOMPARE(rest.map(QPointF(0, -100)), QPointF(195, 322));
    // Turned a quarter less a little: the rim's top and bottom come nearer the middle, and
    // the perspective makes the near edge wider than the far one.
    const double a = 1.2;
    const QTransform t = CoinView::coinTransform(a, 0, 1, centre);
    const QPointF top = t.map(QPointF(0, -100));
    const QPointF bottom = t.map(QPointF(0, 100));
    QVERIFY(std::abs(top.y() - 422) < 100 * std::cos(a) * 1.2);
    const double wTop = t.map(QPointF(100, -100)).x() - t.map(QPointF(-100, -100)).x();
    const double wBottom = t.map(QPointF(100, 100)).x() - t.map(QPointF(-100, 100)).x();
    QVERIFY(std::abs(wTop - wBottom) > 1);
    QCOMPARE(t.m23(), 0.001 * std::sin(a));
    // Height and scale: moved up, made larger.
    const QTransform up = CoinView::coinTransform(0, -300, 1.5, centre);
    QCOMPARE(up.map(QPointF(100, 0)), QPointF(345, 122));
    Q_UNUSED(bottom)
}

void DecisionScreenTest::confirmRecords_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("accept");
    QTest::newRow("empty, made up my mind") << ""
                                            << "Make a Decision" << false;
    QTest::newRow("blanks only") << "   "
                                 << "Make a Decision" << false;
    QTest::newRow("as typed, blanks kept") << " Tea? "
                                           << " Tea? " << false;
    QTest::newRow("after three, accept fate") << "Move?"
                                              << "Move?" << true;
}

void DecisionScreenTest::confirmRecords()
{
    QFETCH(QString, question);
    QFETCH(QString, title);
    QFETCH(bool, accept);
    Coin c;
    c.screen->findChild<QLineEdit *>()->setText(question);
    for (int i = 0; i < (accept ? 3 : 1); ++i) {
        c.screen->flipCoin();
        c.land();
    }
    c.fixture->clock().advanceSecs(30);
    const QDateTime confirmed = c.fixture->clock().now();
    c.button(accept ? "decisionAccept" : "decisionMade")->click();
    ScreenFixture::settle();
    QVERIFY(c.tasks().isEmpty()); // the sheet adds it, not the screen
    auto *sheet = qobject_cast<TaskCompletionSheet *>(c.navigator()->topWidget());
    QVERIFY(sheet);
    QVERIFY(sheet->playSound());
    QCOMPARE(sheet->actualDuration(), Duration(0));
    QVERIFY(sheet->isRecordMode()); // the empty note opens the note field
    c.screen->confirmDecision();    // a second confirmation while the sheet is open: nothing
    sheet->findChild<QPushButton *>(QStringLiteral("journal_save"))->click();
    ScreenFixture::settle();
    QCOMPARE(c.tasks().size(), 1);
    const Task r = c.tasks().first();
    QCOMPARE(r.title(), title);
    QCOMPARE(r.scheduledStart(), confirmed);
    QCOMPARE(r.completedAt(), std::optional<QDateTime>(confirmed));
    QCOMPARE(r.totalDuration(), Duration(0));
    QVERIFY(r.isDecision() && r.isCompleted());
    QVERIFY(!r.isQuickFocus() && !r.isVenting());
    QVERIFY(r.subTasks().isEmpty());
    QVERIFY(!QUuid::fromString(r.id()).isNull());
    // Closed, with the message below it.
    QCOMPARE(c.navigator()->depth(), 1);
    QVERIFY(!c.busy());
    QCOMPARE(c.fixture->shell()->messageHost()->currentText(), QStringLiteral("Decision recorded!"));
    QVERIFY(!c.sensor->running());
}

void DecisionScreenTest::dismissedSheetKeepsTheScreen()
{
    Coin c;
    c.screen->flipCoin();
    c.land();
    c.button("decisionMade")->click();
    ScreenFixture::settle();
    auto *first = qobject_cast<TaskCompletionSheet *>(c.navigator()->topWidget());
    QVERIFY(first);
    const QString firstId = first->task().id();
    c.navigator()->pop();
    ScreenFixture::settle();
    QVERIFY(c.tasks().isEmpty());
    QCOMPARE(c.navigator()->topWidget(), c.screen.data());
    QCOMPARE(c.screen->flipCount(), 1);
    QVERIFY(c.busy());
    // A later confirmation is a new record; a flip may run meanwhile.
    c.screen->flipCoin();
    c.button("decisionMade")->click();
    ScreenFixture::settle();
    auto *second = qobject_cast<TaskCompletionSheet *>(c.navigator()->topWidget());
    QVERIFY(second);
    QVERIFY(second->task().id() != firstId);
}

// A stored decision earns the sheet's +10 XP and shows a first unlock after its message; a
// dismissed sheet stores nothing and earns nothing.
void DecisionScreenTest::recordedDecisionAwardsWhatTheSheetShows()
{
    Coin c;
    c.screen->flipCoin();
    c.land();
    c.button("decisionMade")->click();
    ScreenFixture::settle();
    QVERIFY(qobject_cast<TaskCompletionSheet *>(c.navigator()->topWidget()));
    QCOMPARE(TaskCompletionSheet::experienceText(Duration(0)), QStringLiteral("+10 XP"));
    c.navigator()->pop();
    ScreenFixture::settle();
    QCOMPARE(c.container().read(gamificationServiceProvider).currentXp(), 0);
    c.button("decisionMade")->click();
    ScreenFixture::settle();
    auto *sheet = qobject_cast<TaskCompletionSheet *>(c.navigator()->topWidget());
    QVERIFY(sheet);
    sheet->findChild<QPushButton *>(QStringLiteral("journal_save"))->click();
    ScreenFixture::settle();
    QCOMPARE(c.tasks().size(), 1);
    const GamificationState game = c.container().read(gamificationServiceProvider);
    QCOMPARE(game.currentXp(), 10);
    int completed = -1;
    for (const Achievement &a : game.achievements())
        if (a.type() == AchievementType::TotalTasksCompleted && completed < 0)
            completed = a.currentValue();
    QCOMPARE(completed, 1);
    auto *messages = c.fixture->shell()->messageHost();
    QCOMPARE(messages->currentText(), QStringLiteral("Decision recorded!"));
    QCOMPARE(messages->queuedCount(), 1);
    messages->removeCurrentSnackBar();
    ScreenFixture::settle();
    auto *toast = messages->currentSnackBar()->findChild<AchievementToast *>();
    QVERIFY(toast);
    QCOMPARE(toast->title(), QStringLiteral("Start"));
}

void DecisionScreenTest::waysOut_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("close button") << 0;
    QTest::newRow("escape during a flip") << 1;
    QTest::newRow("popped before the flip starts") << 2;
    QTest::newRow("removed below a page") << 3;
    QTest::newRow("destroyed on the stack") << 4;
}

void DecisionScreenTest::waysOut()
{
    QFETCH(int, way);
    Coin c;
    QVERIFY(c.busy());
    QVERIFY(c.sensor->running());
    c.screen->flipCoin();
    if (way == 1)
        c.startRun();
    QPointer<QTimer> start = c.screen->flipStartTimer();
    switch (way) {
    case 0:
        c.screen->findChild<QToolButton *>(QStringLiteral("decisionClose"))->click();
        break;
    case 1:
        QTest::keyClick(c.screen, Qt::Key_Escape);
        break;
    case 2:
        c.navigator()->pop();
        break;
    case 3:
        c.navigator()->push(new QWidget);
        ScreenFixture::settle();
        c.navigator()->popRoute(c.screen);
        break;
    case 4:
        delete c.screen.data();
        break;
    }
    QVERIFY(!c.busy());
    QVERIFY(!c.sensor->running());
    QCOMPARE(c.sensor->listenerCount(), 0);
    QVERIFY(!start || !start->isActive());
    if (c.screen) {
        // Nothing moves on a closed screen: no run starts, no frame counts.
        c.fixture->clock().advanceSecs(5);
        c.screen->frameTick();
        c.screen->flipCoin();
        c.sensor->push(30);
        QCOMPARE(c.screen->flipCount(), 0);
    }
    ScreenFixture::settle();
    if (way < 4)
        QCOMPARE(c.navigator()->depth(), way == 3 ? 2 : 1);
    QVERIFY(c.tasks().isEmpty());
    QCOMPARE(c.effectCount(SoundEffectService::kCoinLand), 0);
}

void DecisionScreenTest::noSensorStillFlips()
{
    Coin c;
    c.sensor->fail(QStringLiteral("unavailable"));
    c.screen->flipCoin();
    c.land();
    QCOMPARE(c.screen->flipCount(), 1);
    // A screen opened before its first frame was gone never marks the user busy.
    FocusWorld w;
    auto *s = new DecisionScreen(w.container());
    w.navigator()->push(s);
    w.navigator()->pop();
    ScreenFixture::settle();
    QVERIFY(!w.container().read(isBusyUIProvider));
    QVERIFY(!w.sensor->running());
}

QTEST_MAIN(DecisionScreenTest)
#include "test_decision_screen.moc"
