#pragma once
// The home-widget bridge: the app group suite that App writes for the home-screen widget, and
// the request to reload the widgets of one kind. VorloWidget sees a reload request through a
// change marker in the group folder (no polling of the store).

#include "platform/base/preferences_store.h"

#include <QString>
#include <memory>

namespace vorlo::platform {

class HomeWidgetBridge {
public:
    // The app group suite; opened once per process and shared.
    static PreferencesStore &group(const QString &groupName);
    // Asks the widget extension to reload the timelines of the widgets of this kind.
    static bool reloadWidget(const QString &groupName, const QString &kind);
    // Where the reload marker of a kind lives (VorloWidget watches it).
    static QString reloadMarkerPath(const QString &groupName, const QString &kind);
    // Tests point the bridge at a store of their own (none restores the default).
    static void overrideGroup(PreferencesStore *store);
};

} // namespace vorlo::platform
