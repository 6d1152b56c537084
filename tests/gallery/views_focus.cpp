// Quick focus, the ambient sound sheet and the decision coin in the states their pages
// describe.

#include "gallery/gallery.h"

#include "app/data/providers/device_providers.h"
#include "app/data/services/focus_audio_service.h"
#include "app/ui/screens/focus/decision_screen.h"
#include "app/ui/screens/focus/focus_sound_sheet.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/task/task_completion_sheet.h"
#include "platform/kit/message_host.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPromise>
#include <QPushButton>
#include <QTimer>

using namespace vorlo;
using vorlo::gallery::Scene;

namespace {

QuickFocusScreen *focus(Scene &s, qint64 seconds, bool running = true)
{
    s.setRoot(new QWidget);
    auto *q = new QuickFocusScreen(s.container(), false);
    s.navigator()->push(q);
    Scene::settle();
    q->tickTimer()->setInterval(24 * 3600 * 1000); // the picture is of the driven count
    // The hourglass would turn a step for every 50 ms the scene takes: it holds its first one.
    q->sandTimer()->setInterval(24 * 3600 * 1000);
    q->findChild<QLineEdit *>()->setText(s.language() == QLatin1String("zh") ? QStringLiteral("读完第三章")
                                                                             : QStringLiteral("Read chapter three"));
    // Started only to reach a count: the ready page is drawn as it opens.
    const bool started = seconds > 0 || running;
    if (started)
        q->toggleTimer();
    for (qint64 i = 0; i < seconds; ++i)
        q->tick();
    if (started && !running)
        q->toggleTimer();
    Scene::settle();
    return q;
}

// Opened as the add menu (or, with byRotation, the tab shell on a turn to landscape) opens it,
// with the title typed; nothing started.
QuickFocusScreen *openFocus(Scene &s, bool byRotation, bool withTitle = true)
{
    s.setRoot(new QWidget);
    auto *q = new QuickFocusScreen(s.container(), byRotation);
    s.navigator()->push(q);
    Scene::settle();
    q->tickTimer()->setInterval(24 * 3600 * 1000); // the picture is of the driven count
    // The hourglass would turn a step for every 50 ms the scene takes: it holds its first one.
    q->sandTimer()->setInterval(24 * 3600 * 1000);
    if (withTitle)
        q->findChild<QLineEdit *>()->setText(
            s.language() == QLatin1String("zh") ? QStringLiteral("读完第三章") : QStringLiteral("Read chapter three"));
    Scene::settle();
    return q;
}

// Started by a ring tap, counted on for `seconds` and paused by a second tap.
void focusThenPause(QuickFocusScreen *q, qint64 seconds)
{
    q->toggleTimer();
    for (qint64 i = 0; i < seconds; ++i)
        q->tick();
    q->toggleTimer();
    Scene::settle();
}

// Every asset answers as missing when `missing` is set.
void scriptAssets(Scene &s, bool missing)
{
    s.container().set(assetCheckProvider, AssetCheck([missing](const QString &) {
                          QPromise<bool> p;
                          p.start();
                          p.addResult(!missing);
                          p.finish();
                          return p.future();
                      }));
}

void soundSheet(Scene &s, FocusSoundType type, bool missing)
{
    scriptAssets(s, missing);
    s.container().read(focusAudioServiceProvider)->setSoundType(type);
    focus(s, 0, false); // the sheet opens over the quick focus page, as in the app
    FocusSoundSheet::show(s.container(), s.navigator());
    Scene::settle();
}

DecisionScreen *coin(Scene &s, QList<bool> halfTurns)
{
    auto random = std::make_shared<platform::ScriptedRandom>();
    random->ints = {1, 2, 0};
    random->bools = std::move(halfTurns);
    s.container().set(randomSourceProvider, std::static_pointer_cast<platform::RandomSource>(random));
    s.setRoot(new QWidget);
    auto *d = new DecisionScreen(s.container());
    s.navigator()->push(d);
    Scene::settle();
    d->findChild<QLineEdit *>()->setText(s.language() == QLatin1String("zh") ? QStringLiteral("今天要不要去健身？")
                                                                             : QStringLiteral("Go to the gym today?"));
    return d;
}

void flipTo(Scene &s, DecisionScreen *d, int ms);

// Flips that each run to rest.
void flips(Scene &s, DecisionScreen *d, int count)
{
    for (int i = 0; i < count; ++i)
        flipTo(s, d, DecisionScreen::kFlipMs + 100);
}

void flipTo(Scene &s, DecisionScreen *d, int ms)
{
    d->flipCoin();
    s.clock().advanceMSecs(DecisionScreen::kFlipDelayMs);
    d->flipStartTimer()->setInterval(0); // the 200 ms wait, now
    d->flipStartTimer()->start();
    Scene::settle();
    d->frameTimer()->setInterval(24 * 3600 * 1000);
    for (int t = 0; t < ms && d->isFlipping(); t += 16) {
        s.clock().advanceMSecs(std::min(16, ms - t));
        d->frameTick();
    }
    Scene::settle();
}

} // namespace

VORLO_GALLERY_VIEW(quick_focus_ready, [](Scene &s) { focus(s, 0, false); });

VORLO_GALLERY_VIEW_SIZES(quick_focus_running, (QList<QSize>{{844, 390}}), [](Scene &s) { focus(s, 12 * 60 + 34); });

VORLO_GALLERY_VIEW(quick_focus_break_proposal, [](Scene &s) { focus(s, qint64(25) * 60); });

VORLO_GALLERY_VIEW(quick_focus_break, [](Scene &s) {
    auto *q = focus(s, qint64(25) * 60);
    if (auto *bar = s.shell()->messageHost()->currentSnackBar()) // the proposal taken
        if (auto *take = bar->findChild<QAbstractButton *>(QStringLiteral("snackBarAction")))
            take->click();
    for (int i = 0; i < 75; ++i)
        q->tick();
});

VORLO_GALLERY_VIEW_SIZES(quick_focus_settings, (QList<QSize>{{844, 390}}), [](Scene &s) {
    auto *q = focus(s, qint64(8) * 60, false);
    q->setFocusInterval(30);
    q->showSettings();
});

VORLO_GALLERY_VIEW_SIZES(focus_sound_sheet, (QList<QSize>{{844, 390}}),
                         [](Scene &s) { soundSheet(s, FocusSoundType::Rain, false); });

VORLO_GALLERY_VIEW(focus_sound_sheet_silent, [](Scene &s) { soundSheet(s, FocusSoundType::None, false); });

VORLO_GALLERY_VIEW(focus_sound_sheet_missing, [](Scene &s) { soundSheet(s, FocusSoundType::Rain, true); });

VORLO_GALLERY_VIEW(decision_resting, [](Scene &s) { coin(s, {}); });

VORLO_GALLERY_VIEW(decision_mid_flip, [](Scene &s) {
    auto *d = coin(s, {true});
    flipTo(s, d, 700);
});

VORLO_GALLERY_VIEW(decision_result, [](Scene &s) {
    auto *d = coin(s, {false, true, false});
    for (int i = 0; i < 3; ++i)
        flipTo(s, d, 2100);
});

// The real ready state: no title yet, the hint in its place, the grey empty hourglass.
VORLO_GALLERY_VIEW(quick_focus_empty_title, [](Scene &s) { openFocus(s, false, false); });

VORLO_GALLERY_VIEW(quick_focus_paused, [](Scene &s) { focusThenPause(openFocus(s, false), 12 * 60 + 34); });

// Opened by turning the phone: no close button, in either orientation.
VORLO_GALLERY_VIEW_SIZES(quick_focus_rotation, (QList<QSize>{{844, 390}}), [](Scene &s) { openFocus(s, true); });

// Past 100 minutes the count shows three minute digits; the break proposals wait in turn.
VORLO_GALLERY_VIEW_SIZES(quick_focus_over_hundred, (QList<QSize>{{844, 390}}),
                         [](Scene &s) { focusThenPause(openFocus(s, false), 125 * 60 + 7); });

// One flip (heads): "Flip Again (2)" with the way out beside it.
VORLO_GALLERY_VIEW(decision_one_flip, [](Scene &s) { flips(s, coin(s, {true}), 1); });

// Tails at rest after one flip.
VORLO_GALLERY_VIEW(decision_tails, [](Scene &s) { flips(s, coin(s, {false}), 1); });

// Heads, then tails: "Flip Again (1)".
VORLO_GALLERY_VIEW(decision_two_flips, [](Scene &s) { flips(s, coin(s, {true, false}), 2); });

// Decided after one flip and recorded without a journal entry: the coin's page is gone and the
// task list below it says so.
VORLO_GALLERY_VIEW(decision_recorded, [](Scene &s) {
    s.setTasks(Scene::sampleTasks(s.language()));
    auto random = std::make_shared<platform::ScriptedRandom>();
    random->ints = {1};
    random->bools = {true};
    s.container().set(randomSourceProvider, std::static_pointer_cast<platform::RandomSource>(random));
    s.setRoot(new MainScreen(s.container()));
    Scene::settle();
    auto *d = new DecisionScreen(s.container());
    s.navigator()->push(d);
    Scene::settle();
    d->findChild<QLineEdit *>()->setText(s.language() == QLatin1String("zh") ? QStringLiteral("今天要不要去健身？")
                                                                             : QStringLiteral("Go to the gym today?"));
    flips(s, d, 1);
    d->confirmDecision();
    Scene::settle();
    if (auto *sheet = s.navigator()->findChild<TaskCompletionSheet *>())
        if (auto *skip = sheet->findChild<QPushButton *>(QStringLiteral("journal_skip")))
            skip->click();
    Scene::settle();
});
