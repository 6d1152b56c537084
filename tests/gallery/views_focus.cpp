// Quick focus, the ambient sound sheet and the decision coin in the states their pages
// describe.

#include "gallery/gallery.h"

#include "app/data/providers/device_providers.h"
#include "app/data/services/focus_audio_service.h"
#include "app/ui/screens/focus/decision_screen.h"
#include "app/ui/screens/focus/focus_sound_sheet.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "platform/message_host.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPromise>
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
    q->findChild<QLineEdit *>()->setText(s.language() == QLatin1String("zh") ? QStringLiteral("读完第三章")
                                                                             : QStringLiteral("Read chapter three"));
    if (seconds > 0 || running)
        q->toggleTimer();
    for (qint64 i = 0; i < seconds; ++i)
        q->tick();
    if (!running)
        q->toggleTimer();
    Scene::settle();
    return q;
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
    random->bools = halfTurns;
    s.container().set(randomSourceProvider, std::static_pointer_cast<platform::RandomSource>(random));
    s.setRoot(new QWidget);
    auto *d = new DecisionScreen(s.container());
    s.navigator()->push(d);
    Scene::settle();
    d->findChild<QLineEdit *>()->setText(s.language() == QLatin1String("zh") ? QStringLiteral("今天要不要去健身？")
                                                                             : QStringLiteral("Go to the gym today?"));
    return d;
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

VORLO_GALLERY_VIEW(quick_focus_break_proposal, [](Scene &s) { focus(s, 25 * 60); });

VORLO_GALLERY_VIEW(quick_focus_break, [](Scene &s) {
    auto *q = focus(s, 25 * 60);
    if (auto *bar = s.shell()->messageHost()->currentSnackBar()) // the proposal taken
        if (auto *take = bar->findChild<QAbstractButton *>(QStringLiteral("snackBarAction")))
            take->click();
    for (int i = 0; i < 75; ++i)
        q->tick();
});

VORLO_GALLERY_VIEW_SIZES(quick_focus_settings, (QList<QSize>{{844, 390}}), [](Scene &s) {
    auto *q = focus(s, 8 * 60, false);
    q->setFocusInterval(30);
    q->showSettings();
});

VORLO_GALLERY_VIEW(focus_sound_sheet, [](Scene &s) { soundSheet(s, FocusSoundType::Rain, false); });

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
