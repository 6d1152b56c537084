/*
 * Keeps one opened preferences store per group name and turns a reload request into a signal on a
 * marker in the group's folder. An override store, held without ownership, stands in for every
 * group and moves the markers beside its own file.
 */
#include "platform/kit/home_widget.h"

#include "platform/base/change_marker.h"

#include <QFileInfo>

#include <map>

namespace vorlo::platform {

namespace {
PreferencesStore *g_override = nullptr;
std::map<QString, std::unique_ptr<PreferencesStore>> &groups()
{
    static std::map<QString, std::unique_ptr<PreferencesStore>> stores;
    return stores;
}
} // namespace

PreferencesStore &HomeWidgetBridge::group(const QString &groupName)
{
    if (g_override)
        return *g_override;
    // The lookup inserts an empty slot for a new name, filled just below. Map nodes stay put, so
    // references returned earlier survive the opening of further groups.
    auto &slot = groups()[groupName];
    if (!slot)
        slot = PreferencesStore::openGroup(groupName);
    return *slot;
}

QString HomeWidgetBridge::reloadMarkerPath(const QString &groupName, const QString &kind)
{
    const QString folder = g_override ? QFileInfo(g_override->path()).absolutePath()
                                      : PreferencesStore::groupFolder(groupName);
    return folder + QStringLiteral("/reload/") + kind;
}

bool HomeWidgetBridge::reloadWidget(const QString &groupName, const QString &kind)
{
    return ChangeMarker(reloadMarkerPath(groupName, kind)).signal(kind);
}

void HomeWidgetBridge::overrideGroup(PreferencesStore *store) { g_override = store; }

} // namespace vorlo::platform
