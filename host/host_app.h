#pragma once
// The host around App: the window, the messenger with the host's channel handlers, and what a
// start or a forwarded start asks for (quick action, vorlo:// link). Loading App itself is
// main()'s part, so that tests build the host without the library.

#include "host/host_options.h"
#include "host/host_window.h"
#include "host/live_activity_host.h"
#include "host/quick_actions_host.h"
#include "platform/base/host_context.h"
#include "platform/base/method_channel.h"

#include <QObject>

#include <memory>

namespace vorlo::host {

class HostApp : public QObject {
    Q_OBJECT
public:
    explicit HostApp(const HostOptions &options, QObject *parent = nullptr);
    ~HostApp() override;

    HostWindow *window() const { return window_.get(); }
    platform::BinaryMessenger *messenger() const { return messenger_.get(); }
    QuickActionsHost *quickActions() const { return quickActions_; }
    LiveActivityHost *liveActivity() const { return liveActivity_.get(); }
    // What App's entry function receives.
    platform::HostContext context() const;

    // Swaps in another answerer of the Live Activity channel.
    void setLiveActivityHost(std::unique_ptr<LiveActivityHost> host);

    // Shows the window as the command line asked: turned, and in front for vorlo://complete.
    void show();
    // A later start of the program handed this over.
    void handleForwardedLaunch(const LaunchRequest &request);
    // vorlo://complete brings the window to the front (true); every other link is ignored.
    bool handleUrl(const QString &url);

    static bool isCompleteUrl(const QString &url);

private:
    HostOptions options_;
    std::unique_ptr<platform::BinaryMessenger> messenger_;
    std::unique_ptr<LiveActivityHost> liveActivity_;
    QuickActionsHost *quickActions_;
    std::unique_ptr<HostWindow> window_; // destroyed first: App's widgets may still talk to the messenger
};

} // namespace vorlo::host
