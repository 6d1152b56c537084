/*
 * Feeds the desktop's light or dark look into the providers. An event filter on the application
 * re-reads the palette when it changes and updates the state; darkThemeProvider combines that
 * state with the user's theme mode, so a change of either one recomputes it.
 */
#include "app/ui/theme/platform_brightness.h"

#include "app/data/providers/settings_providers.h"
#include "app/ui/theme/app_theme.h"

#include <QCoreApplication>
#include <QEvent>

namespace vorlo {

PlatformBrightnessNotifier::PlatformBrightnessNotifier() : StateNotifier<bool>(AppTheme::systemIsDark())
{
    if (auto *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

PlatformBrightnessNotifier::~PlatformBrightnessNotifier()
{
    if (auto *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool PlatformBrightnessNotifier::eventFilter(QObject *watched, QEvent *event)
{
    // The application hears of a new desktop palette first; widgets hear it after.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        const bool dark = AppTheme::systemIsDark();
        // A new palette may be as dark as the old one, and then the state is left alone.
        if (dark != state())
            setState(dark);
    }
    // False lets the event travel on, so the application still handles its palette change.
    return false;
}

const platform::StateNotifierProvider<PlatformBrightnessNotifier>
    platformBrightnessProvider("platformBrightnessProvider",
                               [](platform::Ref &) { return std::make_shared<PlatformBrightnessNotifier>(); });

const platform::Provider<bool> darkThemeProvider("darkThemeProvider", [](platform::Ref &ref) {
    return AppTheme::isDark(ref.watch(themeModeProvider), ref.watch(platformBrightnessProvider));
});

} // namespace vorlo
