/*
 * Keeps the preferred orientations in one process-wide list that starts with all four. Setting
 * replaces the whole list, and reading returns a copy.
 */
#include "platform/kit/device_orientation.h"

namespace vorlo::platform {

namespace {
QList<DeviceOrientation> &preferred()
{
    static QList<DeviceOrientation> list = SystemChrome::allOrientations();
    return list;
}
} // namespace

void SystemChrome::setPreferredOrientations(const QList<DeviceOrientation> &orientations)
{
    // An empty list means no restriction, so the stored preference is never empty.
    preferred() = orientations.isEmpty() ? allOrientations() : orientations;
}

QList<DeviceOrientation> SystemChrome::preferredOrientations() { return preferred(); }

QList<DeviceOrientation> SystemChrome::allOrientations()
{
    return {DeviceOrientation::PortraitUp, DeviceOrientation::PortraitDown, DeviceOrientation::LandscapeLeft,
            DeviceOrientation::LandscapeRight};
}

} // namespace vorlo::platform
