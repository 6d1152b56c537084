#pragma once
// The host's answer to App's Live Activity channel (kLiveActivity).
//
// linux: Live Activities are not supported; App never calls the other methods there, and
// they answer "not implemented".
// ios: the calls drive our ActivityKit for activities of type VorloActivityAttributes in the
// app group "group.com.vorlo.app":
//   isSupported         true when the activity store opens. App asks once, as it starts: every
//                       activity still running then was left by an earlier run of the program
//                       (killed with a task's run open, which is never resumed), so the first
//                       question ends them and clears their pending island action
//   startActivity       ends every running activity of the type (one task runs at a time, and
//                       the island's intents act on every running activity), clears the pending
//                       island action and press count (an action left by an earlier run must
//                       never replay onto this one), then starts the activity; answers its id,
//                       or null for a map it cannot read
//   updateActivity      replaces the content of every running activity of the type; while an
//                       island press waits for App, changes nothing and answers
//                       {"pendingAction": true} (the update predates the press)
//   endActivity         ends them, taken off the screen at once (App shows its own completion)
//   checkPendingAction  reads and clears pendingAction and completedStepsCount in one store
//                       transaction, so a press that lands meanwhile is reported next time,
//                       never lost and never twice; answers null or {"action", "count"}
// Stale date of a content: the end of its last step (or its own end without a schedule), after
// which nothing on screen moves on any more; relevance 100 for every content.

#include "platform/base/host_context.h"
#include "platform/base/method_channel.h"

#include <QString>

#include <memory>

namespace vorlo::platform {
class ActivityStore;
class PreferencesStore;
} // namespace vorlo::platform

namespace vorlo::host {

class LiveActivityHost {
public:
    explicit LiveActivityHost(platform::HostPlatform platform);
    // The group whose suite and activities it drives (tests use their own).
    LiveActivityHost(platform::HostPlatform platform, QString groupName);
    virtual ~LiveActivityHost();

    virtual void handle(const platform::MethodCall &call, platform::MethodResult result);

    platform::HostPlatform platform() const { return platform_; }

private:
    platform::ActivityStore *activities();
    platform::PreferencesStore *suite();
    void startActivity(const platform::Json &args, const platform::MethodResult &result);
    void updateActivity(const platform::Json &args, const platform::MethodResult &result);
    void endActivity(const platform::MethodResult &result);
    void checkPendingAction(const platform::MethodResult &result);
    void endLeftovers();

    platform::HostPlatform platform_;
    QString groupName_;
    std::shared_ptr<platform::ActivityStore> activities_;
    std::unique_ptr<platform::PreferencesStore> suite_;
    bool leftoversEnded_ = false;
};

} // namespace vorlo::host
