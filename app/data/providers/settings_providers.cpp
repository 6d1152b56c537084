#include "app/data/providers/settings_providers.h"

#include "app/data/services/storage_service.h"
#include "platform/debug_log.h"

#include <exception>

namespace vorlo {

namespace {

// Runs a load; a failure (not initialised, a value of another type) is logged and leaves the
// holder's start value in place.
template <class Load, class Apply>
void loadInto(const char *holder, const std::shared_ptr<StorageService> &storage, Load load, Apply apply)
{
    if (!storage)
        return;
    try {
        apply(load(*storage));
    } catch (const std::exception &e) {
        platform::debugLog(QStringLiteral("%1: could not load the stored value: %2").arg(QLatin1String(holder), QString::fromUtf8(e.what())));
    }
}

// Starts a save without waiting; a failed write is not reported to anyone but the debug log.
template <class Save>
void saveFrom(const char *holder, const std::shared_ptr<StorageService> &storage, Save save)
{
    if (!storage)
        return;
    try {
        save(*storage);
    } catch (const std::exception &e) {
        platform::debugLog(QStringLiteral("%1: could not store the value: %2").arg(QLatin1String(holder), QString::fromUtf8(e.what())));
    }
}

} // namespace

ThemeModeNotifier::ThemeModeNotifier(std::shared_ptr<StorageService> storage)
    : StateNotifier(ThemeMode::light), storage_(std::move(storage))
{
    loadInto("ThemeModeNotifier", storage_, [](StorageService &s) { return s.loadThemeMode(); },
             [this](ThemeMode m) { setState(m); });
}

void ThemeModeNotifier::setThemeMode(ThemeMode mode)
{
    setState(mode);
    saveFrom("ThemeModeNotifier", storage_, [mode](StorageService &s) { s.saveThemeMode(mode); });
}

VibrationIntensityNotifier::VibrationIntensityNotifier(std::shared_ptr<StorageService> storage)
    : StateNotifier(1.0), storage_(std::move(storage))
{
    loadInto("VibrationIntensityNotifier", storage_, [](StorageService &s) { return s.loadVibrationIntensity(); },
             [this](double v) { setState(v); });
}

void VibrationIntensityNotifier::setIntensity(double intensity)
{
    setState(intensity);
    saveFrom("VibrationIntensityNotifier", storage_, [intensity](StorageService &s) { s.saveVibrationIntensity(intensity); });
}

AutoLandscapeFocusNotifier::AutoLandscapeFocusNotifier(std::shared_ptr<StorageService> storage)
    : StateNotifier(true), storage_(std::move(storage))
{
    loadInto("AutoLandscapeFocusNotifier", storage_, [](StorageService &s) { return s.loadAutoLandscapeFocus(); },
             [this](bool v) { setState(v); });
}

void AutoLandscapeFocusNotifier::setEnabled(bool enabled)
{
    setState(enabled);
    saveFrom("AutoLandscapeFocusNotifier", storage_, [enabled](StorageService &s) { s.saveAutoLandscapeFocus(enabled); });
}

MorningReportEnabledNotifier::MorningReportEnabledNotifier(std::shared_ptr<StorageService> storage)
    : StateNotifier(false), storage_(std::move(storage))
{
    loadInto("MorningReportEnabledNotifier", storage_, [](StorageService &s) { return s.loadMorningReportEnabled(); },
             [this](bool v) { setState(v); });
}

void MorningReportEnabledNotifier::toggle()
{
    const bool next = !state();
    setState(next);
    saveFrom("MorningReportEnabledNotifier", storage_, [next](StorageService &s) { s.saveMorningReportEnabled(next); });
}

using platform::Ref;
using platform::StateNotifierProvider;

const StateNotifierProvider<ThemeModeNotifier> themeModeProvider("themeModeProvider", [](Ref &ref) {
    return std::make_shared<ThemeModeNotifier>(ref.watch(storageServiceProvider));
});
const StateNotifierProvider<VibrationIntensityNotifier> vibrationIntensityProvider("vibrationIntensityProvider", [](Ref &ref) {
    return std::make_shared<VibrationIntensityNotifier>(ref.watch(storageServiceProvider));
});
const StateNotifierProvider<AutoLandscapeFocusNotifier> autoLandscapeFocusProvider("autoLandscapeFocusProvider", [](Ref &ref) {
    return std::make_shared<AutoLandscapeFocusNotifier>(ref.watch(storageServiceProvider));
});
const StateNotifierProvider<MorningReportEnabledNotifier> morningReportEnabledProvider("morningReportEnabledProvider", [](Ref &ref) {
    return std::make_shared<MorningReportEnabledNotifier>(ref.watch(storageServiceProvider));
});

} // namespace vorlo
