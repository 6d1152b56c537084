#pragma once
// The Live Activity widget for VorloActivityAttributes: which view draws each presentation
// of a running activity, and how the presentations are laid out on our desktop stand-in for
// the lock screen and the Dynamic Island.
//
// Times: the lock screen and the expanded leading and center regions live in periodic
// timelines of 1 s, so they are made for the timeline date (the presentation's start plus
// whole seconds); the bottom, compact and minimal regions are made with the clock. Timer
// texts and bars read `now`, the instant of drawing.

#include "ios/VorloWidget/dynamic_island_views.h"
#include "ios/VorloWidget/vorlo_activity_attributes.h"

#include <QDateTime>
#include <QPainter>
#include <QSizeF>

#include <vector>

namespace vorlo::widget {

class VorloActivityWidget {
public:
    enum class Presentation { LockScreen, Expanded, Compact, Minimal };

    // The date of a periodic 1 s timeline that started at `start`, at instant now.
    static QDateTime timelineDate(const QDateTime &start, const QDateTime &now);

    // The system version the island asks for its bottom region (17 unless set; 16 draws the
    // fallback bar). VORLO_WIDGET_SYSTEM_VERSION sets it too.
    static int systemMajorVersion();
    static void setSystemMajorVersion(int major);

    static QSizeF size(Presentation p, const VorloActivityAttributes &attributes, const ContentState &state,
                       const QDateTime &currentDate);

    // The Motion arguments are the live window's transitions; left out, a view is drawn at rest.
    static void paintLockScreen(QPainter &p, const QRectF &rect, const VorloActivityAttributes &attributes,
                                const ContentState &state, const QDateTime &currentDate, const QDateTime &now,
                                const Motion &stepRow = {});
    // Draws the expanded island; answers where its buttons are. center: the title and counter's
    // cross-fade; leading: the ring's movement.
    static std::vector<IslandHit> paintExpanded(QPainter &p, const QRectF &rect, const ContentState &state,
                                                const QDateTime &currentDate, const QDateTime &now,
                                                const Motion &center = {}, const Motion &leading = {});
    static void paintCompact(QPainter &p, const QRectF &rect, const ContentState &state, const QDateTime &now);
    static void paintMinimal(QPainter &p, const QRectF &rect, const ContentState &state, const Motion &ring = {});
};

} // namespace vorlo::widget
