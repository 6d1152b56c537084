// VorloWidget: the widget extension program (see vorlo_widget_bundle.h for its command line).

#include "ios/VorloWidget/vorlo_widget_bundle.h"
#include "platform/base/debug_log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

int main(int argc, char **argv)
{
    using vorlo::widget::VorloWidgetBundle;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const auto kind = VorloWidgetBundle::appKindFor(args);
    // Drawing to a file needs no screen.
    if (kind == VorloWidgetBundle::AppKind::Gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
        && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app;
    switch (kind) {
    case VorloWidgetBundle::AppKind::Core:
        app = std::make_unique<QCoreApplication>(argc, argv);
        break;
    case VorloWidgetBundle::AppKind::Gui:
        app = std::make_unique<QGuiApplication>(argc, argv);
        break;
    case VorloWidgetBundle::AppKind::Widgets:
        app = std::make_unique<QApplication>(argc, argv);
        break;
    }
    QCoreApplication::setApplicationName(QStringLiteral("VorloWidget"));
    // The extension shows no errors and writes no log; the command line's own messages go to stderr.
    vorlo::platform::DebugLog::setEnabled(false);
    return VorloWidgetBundle::run(args);
}
