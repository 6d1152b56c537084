#pragma once
// The host's side of the home-screen quick actions. The shortcut chosen to start the program
// is handed to App once, when App asks for it (getLaunchAction on the quick-actions channel);
// a shortcut chosen while App runs is pushed to App's own channel as launch(type).

#include "platform/base/method_channel.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vorlo::host {

class QuickActionsHost : public QObject {
    Q_OBJECT
public:
    explicit QuickActionsHost(QString launchAction, QObject *parent = nullptr);

    // Channel kQuickActionsHost: getLaunchAction answers the start action, then null.
    void handle(const platform::MethodCall &call, platform::MethodResult result);
    // Tells a running App that a shortcut was chosen. A failed call is logged.
    void relay(platform::BinaryMessenger *messenger, const QString &type);

    std::optional<QString> pendingLaunchAction() const { return launchAction_; }

private:
    std::optional<QString> launchAction_;
};

} // namespace vorlo::host
