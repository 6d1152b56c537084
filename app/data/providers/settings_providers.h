#pragma once
// The device settings' holders (theme, vibration intensity, automatic landscape focus) and the
// morning-digest switch (per user). Each reads its stored value through StorageService when it
// is created and keeps its start value when that fails (store not open, value of another type);
// every change is made in memory first and then stored without waiting for the write.

#include "app/data/models/theme_mode.h"
#include "platform/provider.h"

#include <memory>

namespace vorlo {

class StorageService;

class ThemeModeNotifier : public platform::StateNotifier<ThemeMode> {
public:
    explicit ThemeModeNotifier(std::shared_ptr<StorageService> storage); // starts light
    void setThemeMode(ThemeMode mode);

private:
    std::shared_ptr<StorageService> storage_;
};

class VibrationIntensityNotifier : public platform::StateNotifier<double> {
public:
    explicit VibrationIntensityNotifier(std::shared_ptr<StorageService> storage); // starts 1.0
    // Not limited here: the settings slider gives 0 to 1.
    void setIntensity(double intensity);

private:
    std::shared_ptr<StorageService> storage_;
};

class AutoLandscapeFocusNotifier : public platform::StateNotifier<bool> {
public:
    explicit AutoLandscapeFocusNotifier(std::shared_ptr<StorageService> storage); // starts true
    void setEnabled(bool enabled);

private:
    std::shared_ptr<StorageService> storage_;
};

class MorningReportEnabledNotifier : public platform::StateNotifier<bool> {
public:
    explicit MorningReportEnabledNotifier(std::shared_ptr<StorageService> storage); // starts false
    void toggle();

private:
    std::shared_ptr<StorageService> storage_;
};

extern const platform::StateNotifierProvider<ThemeModeNotifier> themeModeProvider;
extern const platform::StateNotifierProvider<VibrationIntensityNotifier> vibrationIntensityProvider;
extern const platform::StateNotifierProvider<AutoLandscapeFocusNotifier> autoLandscapeFocusProvider;
extern const platform::StateNotifierProvider<MorningReportEnabledNotifier> morningReportEnabledProvider;

} // namespace vorlo
