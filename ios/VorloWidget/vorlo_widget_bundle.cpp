/*
 * Maps a command line to the live window, a PNG render or a single intent, and returns an exit
 * code. appKindFor and run both branch on the first argument, so the caller can create the
 * application object that the chosen branch needs before it calls run. Errors go to stderr: 2
 * stands for arguments that cannot be used, 1 for an activity that cannot be decoded or an image
 * that cannot be rendered or written.
 */
#include "ios/VorloWidget/vorlo_widget_bundle.h"

#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "ios/VorloWidget/vorlo_home_widget.h"
#include "ios/VorloWidget/vorlo_widget_window.h"
#include "ios/VorloWidget/widget_renderer.h"
#include "platform/base/outside_json.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace vorlo::widget {

namespace {

void err(const QString &text)
{
    QTextStream s(stderr);
    s << text << '\n';
}

int runRender(const QStringList &args)
{
    if (args.isEmpty()) {
        err(VorloWidgetBundle::usage());
        return 2;
    }
    const QString view = args.first();
    RenderOptions options;
    QString out;
    bool sample = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // Takes the argument after the option and moves i onto it, so the loop's own ++i goes on
        // to the next option. Text that starts with dashes counts as a value too, which lets "--at
        // -60" through. An option in last place gets nullopt.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (a == QLatin1String("--out")) {
            auto v = value();
            if (!v) {
                err(QStringLiteral("--out needs a file name"));
                return 2;
            }
            out = *v;
        } else if (a == QLatin1String("--at")) {
            auto v = value();
            const auto t = v ? VorloWidgetBundle::parseTime(*v) : std::nullopt;
            if (!t) {
                err(QStringLiteral("--at needs seconds since 1970 or an ISO-8601 date and time"));
                return 2;
            }
            options.at = *t;
        } else if (a == QLatin1String("--scale")) {
            auto v = value();
            bool ok = false;
            const double s = v ? v->toDouble(&ok) : 0;
            if (!ok || !(s > 0) || s > 8) {
                err(QStringLiteral("--scale needs a number above 0 and at most 8"));
                return 2;
            }
            options.scale = s;
        } else if (a == QLatin1String("--dark")) {
            options.dark = true;
        } else if (a == QLatin1String("--placeholder")) {
            options.placeholder = true;
        } else if (a == QLatin1String("--sample")) {
            sample = true;
        } else if (a == QLatin1String("--activity")) {
            auto v = value();
            QFile f(v.value_or(QString()));
            if (!v || !f.open(QIODevice::ReadOnly)) {
                err(QStringLiteral("--activity needs a readable JSON file"));
                return 2;
            }
            try {
                // Reads at most one byte past the limit: a huge file is not loaded whole, yet it
                // still arrives longer than maxBytes and can be told from one that just fits.
                const auto read = vorlo::platform::readOutsideJson(
                    f.read(vorlo::platform::JsonSource::widgetFile.maxBytes + 1),
                    vorlo::platform::JsonSource::widgetFile);
                // Thrown so that a read error and an exception from activityFromJson share the
                // same message and exit code 1 below.
                if (!read)
                    throw std::runtime_error(read.error.toStdString());
                options.activity = WidgetRenderer::activityFromJson(read.value);
            } catch (const std::exception &e) {
                err(QStringLiteral("unreadable activity: ") + QString::fromUtf8(e.what()));
                return 1;
            }
        } else {
            err(QStringLiteral("unknown option ") + a);
            return 2;
        }
    }
    if (out.isEmpty()) {
        err(QStringLiteral("render needs --out FILE.png"));
        return 2;
    }
    // Waits until the loop is over, so --at counts wherever it stands on the line. An activity
    // from --activity takes precedence over --sample in either order.
    if (sample && !options.activity)
        options.activity = WidgetRenderer::sampleActivity(options.at.isValid() ? options.at
                                                                               : QDateTime::currentDateTime());
    QString error;
    const auto image = WidgetRenderer::render(view, options, &error);
    if (!image) {
        err(error);
        return 1;
    }
    if (!image->save(out, "PNG")) {
        err(QStringLiteral("cannot write ") + out);
        return 1;
    }
    return 0;
}

int runIntent(const QStringList &args)
{
    const auto registry = VorloWidgetBundle::intents();
    // Any number of arguments other than one leaves intent null, which ends in the usage text and
    // exit code 2.
    auto intent = args.size() == 1 ? registry.make(args.first()) : nullptr;
    if (!intent) {
        err(VorloWidgetBundle::usage());
        return 2;
    }
    // Blocks until the intent has finished, because run returns right afterwards and the process
    // may then end.
    intent->perform().waitForFinished();
    return 0;
}

} // namespace

QStringList VorloWidgetBundle::widgetKinds()
{
    return {QStringLiteral("VorloActivityWidget"), VorloHomeWidget::kind()};
}

vorlo::platform::IntentRegistry VorloWidgetBundle::intents()
{
    vorlo::platform::IntentRegistry r;
    // These names are what runIntent accepts. usage() spells them out by hand, so a new intent has
    // to be added there too.
    r.declare(QStringLiteral("complete-step"), [] { return std::make_unique<CompleteStepIntent>(); });
    r.declare(QStringLiteral("cancel-task"), [] { return std::make_unique<CancelTaskIntent>(); });
    return r;
}

QString VorloWidgetBundle::usage()
{
    return QStringLiteral(
               "usage:\n"
               "  VorloWidget [window]\n"
               "  VorloWidget render <view> --out FILE.png [--at TIME] [--scale N] [--dark] [--placeholder]\n"
               "              [--sample | --activity FILE.json]\n"
               "      views: ")
        + WidgetRenderer::viewNames().join(QStringLiteral(", "))
        + QStringLiteral("\n  VorloWidget intent complete-step|cancel-task");
}

VorloWidgetBundle::AppKind VorloWidgetBundle::appKindFor(const QStringList &args)
{
    // Has to test the same words as run: the window branch calls QApplication::exec, and render
    // works with images. Whatever is left, an intent, a help request or an unknown word, needs no
    // GUI and gets Core.
    if (args.isEmpty() || args.first() == QLatin1String("window"))
        return AppKind::Widgets;
    if (args.first() == QLatin1String("render"))
        return AppKind::Gui;
    return AppKind::Core;
}

std::optional<QDateTime> VorloWidgetBundle::parseTime(const QString &text)
{
    bool ok = false;
    // Numbers are tried before dates, so "20240101" is read as 20,240,101 seconds, a moment in
    // August 1970, and not as a day in 2024.
    const double secs = text.toDouble(&ok);
    if (ok) {
        if (!std::isfinite(secs) || std::fabs(secs) > 1.0e12)
            return std::nullopt;
        return fromEpochSeconds(secs);
    }
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

int VorloWidgetBundle::run(const QStringList &args)
{
    if (args.isEmpty() || args.first() == QLatin1String("window")) {
        VorloWidgetWindow window;
        window.show();
        return QApplication::exec();
    }
    const QString &command = args.first();
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("render"))
        return runRender(rest);
    if (command == QLatin1String("intent"))
        return runIntent(rest);
    err(usage());
    // A help request prints the same text as an unknown command but counts as success.
    return command == QLatin1String("--help") || command == QLatin1String("-h") ? 0 : 2;
}

} // namespace vorlo::widget
