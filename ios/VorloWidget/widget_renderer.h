#pragma once
// Draws one view of VorloWidget into an image, as `VorloWidget render` writes it: the running
// activity (or a sample, or a record from a file) in one presentation, or the home widget
// from the suite (or its placeholder), at a chosen instant.

#include "ios/VorloWidget/vorlo_activity_attributes.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorlo::widget {

struct ActivityRecordPair {
    VorloActivityAttributes attributes;
    ContentState state;
};

struct RenderOptions {
    QDateTime at;                               // the instant drawn (the clock and the timeline date)
    double scale = 2.0;                         // pixels per point
    bool dark = false;                          // home widget colour scheme
    bool placeholder = false;                   // home widget: the placeholder entry instead of the suite
    std::optional<ActivityRecordPair> activity; // instead of the running activity
};

class WidgetRenderer {
public:
    // lock-screen, island-expanded, island-expanded-ios16, island-compact, island-minimal,
    // home-small, home-medium.
    static QStringList viewNames();
    // The image, or nothing with the reason in *error.
    static std::optional<QImage> render(const QString &view, const RenderOptions &options, QString *error);
    // A three-step task started four minutes before `at`, on its first step.
    static ActivityRecordPair sampleActivity(const QDateTime &at);
    // {"attributes": {...}, "content": {...}} in the encoded form; throws DecodingError.
    static ActivityRecordPair activityFromJson(const Json &j);
};

} // namespace vorlo::widget
