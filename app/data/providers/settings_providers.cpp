/*
 * Implements one load-and-store notifier for the four settings and binds it to each through a
 * constant holding a name, a start value and two StorageService member pointers. The constructor
 * seeds the state with the start value and then tries the stored one; store publishes the new
 * value first and saves it afterwards.
 */
#include "app/data/providers/settings_providers.h"

#include "app/data/services/storage_service.h"
#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"

#include <exception>

namespace vorlo {

// The setting is kept by reference, so it must outlive the notifier; the namespace-scope constants
// below do.
template <class T>
StoredSettingNotifier<T>::StoredSettingNotifier(std::shared_ptr<StorageService> storage,
                                                const StoredSetting<T> &setting)
    : platform::StateNotifier<T>(setting.fallback), storage_(std::move(storage)), setting_(setting)
{
    if (!storage_)
        return;
    try {
        // Calls the load member the setting points to, for example StorageService::loadThemeMode
        // for kThemeMode. The parentheses around the member access are required, because the call
        // would otherwise bind before ".*". If it throws, the state remains the fallback.
        this->setState(((*storage_).*setting_.load)());
    } catch (const std::exception &e) {
        platform::debugLog(QStringLiteral("%1: could not load the stored value: %2")
                               .arg(QLatin1String(setting_.name), platform::errorText(e)));
    }
}

template <class T>
void StoredSettingNotifier<T>::store(T value)
{
    // The "this->" is needed because setState comes from a base class that depends on T, where a
    // plain name is not looked up.
    this->setState(value);
    if (!storage_)
        return;
    // Both failure paths share this text: logFailure for a future that fails, and the catch below
    // for a save call that throws.
    const QString what = QStringLiteral("%1: could not store the value").arg(QLatin1String(setting_.name));
    try {
        platform::logFailure(((*storage_).*setting_.save)(value), what);
    } catch (const std::exception &e) {
        platform::debugLog(what + QStringLiteral(": ") + platform::errorText(e));
    }
}

// The header only declares the constructor and store, so code elsewhere links against these
// instantiations. A setting of a further value type needs its own line here.
template class StoredSettingNotifier<ThemeMode>;
template class StoredSettingNotifier<double>;
template class StoredSettingNotifier<bool>;

namespace {
// The name goes into log lines only; it is not passed to the load or save call.
const StoredSetting<ThemeMode> kThemeMode{"ThemeModeNotifier", ThemeMode::Light, &StorageService::loadThemeMode,
                                          &StorageService::saveThemeMode};
const StoredSetting<double> kVibrationIntensity{"VibrationIntensityNotifier", 1.0,
                                                &StorageService::loadVibrationIntensity,
                                                &StorageService::saveVibrationIntensity};
const StoredSetting<bool> kAutoLandscapeFocus{"AutoLandscapeFocusNotifier", true,
                                              &StorageService::loadAutoLandscapeFocus,
                                              &StorageService::saveAutoLandscapeFocus};
const StoredSetting<bool> kMorningReportEnabled{"MorningReportEnabledNotifier", false,
                                                &StorageService::loadMorningReportEnabled,
                                                &StorageService::saveMorningReportEnabled};
} // namespace

ThemeModeNotifier::ThemeModeNotifier(std::shared_ptr<StorageService> storage)
    : StoredSettingNotifier(std::move(storage), kThemeMode)
{}
VibrationIntensityNotifier::VibrationIntensityNotifier(std::shared_ptr<StorageService> storage)
    : StoredSettingNotifier(std::move(storage), kVibrationIntensity)
{}
AutoLandscapeFocusNotifier::AutoLandscapeFocusNotifier(std::shared_ptr<StorageService> storage)
    : StoredSettingNotifier(std::move(storage), kAutoLandscapeFocus)
{}
MorningReportEnabledNotifier::MorningReportEnabledNotifier(std::shared_ptr<StorageService> storage)
    : StoredSettingNotifier(std::move(storage), kMorningReportEnabled)
{}

using platform::Ref;
using platform::StateNotifierProvider;

namespace {
// N must be constructible from the storage pointer alone. The service is watched, so a replaced
// one leads to a new notifier that loads its value again.
template <class N>
StateNotifierProvider<N> storedSettingProvider(const char *name)
{
    return StateNotifierProvider<N>(name,
                                    [](Ref &ref) { return std::make_shared<N>(ref.watch(storageServiceProvider)); });
}
} // namespace

const StateNotifierProvider<ThemeModeNotifier> themeModeProvider = storedSettingProvider<ThemeModeNotifier>(
    "themeModeProvider");
const StateNotifierProvider<VibrationIntensityNotifier> vibrationIntensityProvider =
    storedSettingProvider<VibrationIntensityNotifier>("vibrationIntensityProvider");
const StateNotifierProvider<AutoLandscapeFocusNotifier> autoLandscapeFocusProvider =
    storedSettingProvider<AutoLandscapeFocusNotifier>("autoLandscapeFocusProvider");
const StateNotifierProvider<MorningReportEnabledNotifier> morningReportEnabledProvider =
    storedSettingProvider<MorningReportEnabledNotifier>("morningReportEnabledProvider");

} // namespace vorlo
