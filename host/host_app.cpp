#include "host/host_app.h"

#include "host/frame_exit.h"
#include "platform/base/debug_log.h"
#include "platform/base/host_channels.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace vorlo::host {

using platform::debugLog;
using platform::Json;

namespace {

// Enough of a link to tell what it was, without whatever credentials or query it carries.
QString loggable(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return QStringLiteral("(not a URL)");
    return parsed.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace

HostApp::HostApp(const HostOptions &options, QObject *parent)
    : QObject(parent), options_(options), messenger_(std::make_unique<platform::BinaryMessenger>()),
      liveActivity_(std::make_unique<LiveActivityHost>(options.platform)),
      quickActions_(new QuickActionsHost(options.quickAction, this)), window_(std::make_unique<HostWindow>())
{
    messenger_->setMethodHandler(platform::channels::kQuickActionsHost,
                                 [this](const platform::MethodCall &call, platform::MethodResult result) {
                                     quickActions_->handle(call, std::move(result));
                                 });
    messenger_->setMethodHandler(platform::channels::kLiveActivity,
                                 [this](const platform::MethodCall &call, platform::MethodResult result) {
                                     liveActivity_->handle(call, std::move(result));
                                 });
    messenger_->setMethodHandler(platform::channels::kWindowHost,
                                 [this](const platform::MethodCall &call, platform::MethodResult result) {
                                     if (call.method != "bringToFront")
                                         return result.notImplemented();
                                     window_->bringToFront();
                                     result.success();
                                 });
    connect(window_.get(), &HostWindow::quickActionChosen, this,
            [this](const QString &type) { quickActions_->relay(messenger_.get(), type); });
}

HostApp::~HostApp() { window_.reset(); }

platform::HostContext HostApp::context() const
{
    platform::HostContext ctx;
    ctx.window = window_->appArea();
    ctx.messenger = messenger_.get();
    ctx.platform = options_.platform;
    return ctx;
}

void HostApp::setLiveActivityHost(std::unique_ptr<LiveActivityHost> host)
{
    if (host)
        liveActivity_ = std::move(host);
}

void HostApp::show()
{
    window_->setLandscape(options_.landscape);
    window_->show();
    debugLog(QStringLiteral("[Host] Window shown"));
    // The menu comes one more turn after the first frame: whatever that frame set off (a
    // picture of it, say) sees the window as the frame drew it.
    onFirstFrameOf(window_.get(), QString(), [window = QPointer<HostWindow>(window_.get())] {
        QTimer::singleShot(0, window, [window] {
            if (window)
                window->showMenu();
        });
    });
    // The start quick action waits for App's getLaunchAction; only the link is handled here.
    if (!options_.url.isEmpty())
        handleUrl(options_.url);
}

void HostApp::handleForwardedLaunch(const LaunchRequest &request)
{
    debugLog(QStringLiteral("[Host] Forwarded launch"));
    if (!request.quickAction.isEmpty()) {
        quickActions_->relay(messenger_.get(), request.quickAction);
        window_->bringToFront();
    }
    if (!request.url.isEmpty()) {
        // App is told of its own links (and ignores them); other schemes never reach it.
        if (QUrl(request.url).scheme() == QLatin1String("vorlo"))
            messenger_->send(platform::channels::kUrlApp, {"openUrl", Json(request.url.toStdString())})
                .onFailed(this, [](const platform::MethodError &) { return Json(); });
        handleUrl(request.url);
    }
    // Starting the program again with nothing to say is a tap on its icon.
    if (request.isEmpty())
        window_->bringToFront();
}

bool HostApp::handleUrl(const QString &url)
{
    if (isCompleteUrl(url)) {
        window_->bringToFront();
        return true;
    }
    debugLog(QStringLiteral("[Host] Ignored URL: ") + loggable(url));
    return false;
}

bool HostApp::isCompleteUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // QUrl lower-cases scheme and host, as both are case-insensitive.
    return parsed.isValid() && parsed.scheme() == QLatin1String("vorlo") && parsed.host() == QLatin1String("complete")
        && (parsed.path().isEmpty() || parsed.path() == QLatin1String("/"));
}

} // namespace vorlo::host
