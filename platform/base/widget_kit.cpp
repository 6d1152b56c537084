/*
 * Reload requests travel between processes as marker files in the group's reload folder:
 * WidgetCenter signals a marker, and TimelineReloadWatcher watches one for its kind and one shared
 * by all kinds. Separately, openUrl sends links to an installed handler or, without one, to the
 * host program or the desktop.
 */
#include "platform/base/widget_kit.h"

#include "platform/base/preferences_store.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace vorlo::platform {

namespace {
const QString kAllKinds = QStringLiteral("__all__");

std::function<bool(const QUrl &)> &urlHandler()
{
    static std::function<bool(const QUrl &)> handler;
    return handler;
}

bool defaultOpenUrl(const QUrl &url)
{
    // The host program owns the vorlo scheme: hand the URL to it (a second launch forwards it
    // to the running instance); without a host program, ask the desktop.
    QString host = qEnvironmentVariable("VORLO_HOST_PROGRAM");
    // An empty variable counts as unset. A program in /opt/app/bin then looks for an executable
    // /opt/app/bin/vorlo.
    if (host.isEmpty()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vorlo"));
        if (QFileInfo(beside).isExecutable())
            host = beside;
    }
    // True means the process started, not that it handled the URL. A failed start does not fall
    // back to the desktop.
    if (!host.isEmpty())
        return QProcess::startDetached(host, {url.toString()});
    return QDesktopServices::openUrl(url);
}
} // namespace

QString widgetFamilyName(WidgetFamily f)
{
    return f == WidgetFamily::SystemSmall ? QStringLiteral("systemSmall") : QStringLiteral("systemMedium");
}

WidgetCenter::WidgetCenter(const QString &groupName) : folder_(folderOfGroup(groupName)) {}

QString WidgetCenter::folderOfGroup(const QString &groupName)
{
    // The same place the home-widget bridge signals: <group folder>/reload/<kind>.
    return QDir(PreferencesStore::groupFolder(groupName)).filePath(QStringLiteral("reload"));
}

QString WidgetCenter::markerPath(const QString &kind) const { return QDir(folder_).filePath(kind); }

void WidgetCenter::reloadTimelines(const QString &kind) const { ChangeMarker(markerPath(kind)).signal(kind); }

void WidgetCenter::reloadAllTimelines() const { ChangeMarker(markerPath(kAllKinds)).signal(); }

// Both paths come from WidgetCenter, so the watcher looks exactly where the reload calls write.
TimelineReloadWatcher::TimelineReloadWatcher(const QString &groupName, const QString &kind, QObject *parent)
    : QObject(parent), kindWatcher_(WidgetCenter(groupName).markerPath(kind)),
      allWatcher_(WidgetCenter(groupName).markerPath(kAllKinds))
{
    connect(&kindWatcher_, &ChangeWatcher::changed, this, &TimelineReloadWatcher::reloadRequested);
    connect(&allWatcher_, &ChangeWatcher::changed, this, &TimelineReloadWatcher::reloadRequested);
}

bool TimelineReloadWatcher::poll()
{
    // Both markers are polled before the results are combined; a direct || would skip the second
    // whenever the first had changed.
    const bool a = kindWatcher_.poll();
    const bool b = allWatcher_.poll();
    return a || b;
}

bool openUrl(const QUrl &url)
{
    // An empty std::function tests false, which is how clearing the handler brings back the
    // default.
    if (auto &h = urlHandler())
        return h(url);
    return defaultOpenUrl(url);
}

void setOpenUrlHandler(std::function<bool(const QUrl &)> handler) { urlHandler() = std::move(handler); }

} // namespace vorlo::platform
