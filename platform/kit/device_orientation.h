#pragma once
// The orientations the app window prefers. A phone locks its screen to them; the desktop
// window turns only by the host's landscape toggle, so here the choice is only kept (and read
// by tests). All four are allowed at start.

#include <QList>

namespace vorlo::platform {

enum class DeviceOrientation { PortraitUp, PortraitDown, LandscapeLeft, LandscapeRight };

class SystemChrome {
public:
    static void setPreferredOrientations(const QList<DeviceOrientation> &orientations);
    static QList<DeviceOrientation> preferredOrientations();
    static QList<DeviceOrientation> allOrientations();
};

} // namespace vorlo::platform
