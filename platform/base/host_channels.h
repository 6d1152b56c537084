#pragma once
// Names shared by App and the host program.

namespace vorlo::platform::channels {
// App -> host: the Live Activity (isSupported, startActivity, updateActivity, endActivity, checkPendingAction).
inline constexpr const char kLiveActivity[] = "com.vorlo.app/live_activity";
// App -> host: getLaunchAction (the quick action the app was started with, or null; cleared once read).
inline constexpr const char kQuickActionsHost[] = "com.vorlo.app/quick_actions";
// Host -> App: launch(type) for a quick action chosen while the app runs (a forwarded launch).
inline constexpr const char kQuickActionsApp[] = "com.vorlo.app/quick_actions/app";
// App -> host: bringToFront (the app comes to the front, as a tap on one of its notifications does on a phone).
inline constexpr const char kWindowHost[] = "com.vorlo.app/window";
// Host -> App: openUrl(url) for a vorlo:// link handed to a running app (App ignores it).
inline constexpr const char kUrlApp[] = "com.vorlo.app/url/app";
} // namespace vorlo::platform::channels
