#pragma once
// Whether the desktop's palette is dark, followed live: a change of the desktop's palette
// while the app runs changes the state, so "system" theme mode follows it.

#include "platform/kit/provider.h"

#include <QObject>

namespace vorlo {

class PlatformBrightnessNotifier : public QObject, public platform::StateNotifier<bool> {
    Q_OBJECT
public:
    PlatformBrightnessNotifier(); // starts from the palette now
    ~PlatformBrightnessNotifier() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// True while the desktop's palette is a dark one.
extern const platform::StateNotifierProvider<PlatformBrightnessNotifier> platformBrightnessProvider;

// Whether the app shows its dark theme: the user's theme mode, "system" following the desktop.
// A screen that builds colours in refresh() watches this; painting code asks AppTheme::of(this).
extern const platform::Provider<bool> darkThemeProvider;

} // namespace vorlo
