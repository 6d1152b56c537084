#pragma once
// The entry of VorloWidget: its widget bundle (the Live Activity widget, then the home
// widget), the intents it declares, and its command line:
//
//   VorloWidget [window]                         the live window
//   VorloWidget render <view> --out FILE.png [--at TIME] [--scale N] [--dark]
//               [--placeholder] [--sample | --activity FILE.json]
//   VorloWidget intent complete-step|cancel-task
//
// TIME is seconds since 1970 or an ISO-8601 date and time (local unless it names an offset).

#include "platform/base/app_intents.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace vorlo::widget {

class VorloWidgetBundle {
public:
    // The widgets of the bundle, in order.
    static QStringList widgetKinds();
    // The intents, by their command-line names.
    static vorlo::platform::IntentRegistry intents();
    // Runs the command line (without the program name); answers the exit code. Needs a
    // QCoreApplication for intents and a QGuiApplication for render and the window.
    static int run(const QStringList &args);
    // Which application the command line needs.
    enum class AppKind { Core, Gui, Widgets };
    static AppKind appKindFor(const QStringList &args);
    static std::optional<QDateTime> parseTime(const QString &text);
    static QString usage();
};

} // namespace vorlo::widget
