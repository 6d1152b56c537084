#pragma once
// The device settings' holders (theme, vibration intensity, automatic landscape focus) and the
// morning-digest switch (per user). Each is a StoredSettingNotifier: it reads its stored value
// through StorageService when it is created and keeps its start value when that fails (store
// not open, value of another type); every change is made in memory first and then stored
// without waiting for the write; a write that fails is reported in the debug log.

#include "app/data/models/theme_mode.h"
#include "platform/kit/provider.h"

#include <QFuture>

#include <memory>

namespace vorlo {

class StorageService;

// One stored setting: its name for diagnostic lines, its start value and the storage calls
// that load and save it.
template <class T>
struct StoredSetting {
    const char *name;
    T fallback;
    T (StorageService::*load)() const;
    QFuture<void> (StorageService::*save)(T);
};

template <class T>
class StoredSettingNotifier : public platform::StateNotifier<T> {
public:
    StoredSettingNotifier(std::shared_ptr<StorageService> storage, const StoredSetting<T> &setting);

protected:
    // Shows the value at once, then stores it.
    void store(T value);

private:
    std::shared_ptr<StorageService> storage_;
    const StoredSetting<T> &setting_;
};

class ThemeModeNotifier : public StoredSettingNotifier<ThemeMode> {
public:
    explicit ThemeModeNotifier(std::shared_ptr<StorageService> storage); // starts light
    void setThemeMode(ThemeMode mode) { store(mode); }
};

class VibrationIntensityNotifier : public StoredSettingNotifier<double> {
public:
    explicit VibrationIntensityNotifier(std::shared_ptr<StorageService> storage); // starts 1.0
    // Not limited here: the settings slider gives 0 to 1.
    void setIntensity(double intensity) { store(intensity); }
};

class AutoLandscapeFocusNotifier : public StoredSettingNotifier<bool> {
public:
    explicit AutoLandscapeFocusNotifier(std::shared_ptr<StorageService> storage); // starts true
    void setEnabled(bool enabled) { store(enabled); }
};

class MorningReportEnabledNotifier : public StoredSettingNotifier<bool> {
public:
    explicit MorningReportEnabledNotifier(std::shared_ptr<StorageService> storage); // starts false
    void toggle() { store(!state()); }
};

extern const platform::StateNotifierProvider<ThemeModeNotifier> themeModeProvider;
extern const platform::StateNotifierProvider<VibrationIntensityNotifier> vibrationIntensityProvider;
extern const platform::StateNotifierProvider<AutoLandscapeFocusNotifier> autoLandscapeFocusProvider;
extern const platform::StateNotifierProvider<MorningReportEnabledNotifier> morningReportEnabledProvider;

} // namespace vorlo
