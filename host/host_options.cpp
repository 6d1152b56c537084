/*
 * Turns the command line into HostOptions, and a LaunchRequest into JSON and back so that a second
 * start can pass its wishes to the running one. parse() works from the general to the particular:
 * syntax first, then help, then each value, and it returns at the first problem with the reason in
 * error. Options checked after that point keep their defaults, so a caller looks at help and ok()
 * before using the rest. Empty text means "none" throughout, and the JSON side writes it as null.
 */
#include "host/host_options.h"

#include <QCommandLineParser>

namespace vorlo::host {

namespace {

// A missing key, null or a value that is not text all come out as empty, which LaunchRequest reads
// as "none". fromJson() runs validField() first, so a wrong type is refused there and not silently
// dropped here.
QString jsonText(const platform::Json &json, const char *key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Keys absent or null mean "none"; anything else but text makes the request unreadable.
bool validField(const platform::Json &json, const char *key)
{
    const auto it = json.find(key);
    return it == json.end() || it->is_null() || it->is_string();
}

void addOptions(QCommandLineParser &parser)
{
    // An option with a value name takes a value; landscape and help have none and are plain flags.
    // parse() looks the options up by these same names.
    parser.addOption({QStringLiteral("platform"),
                      QStringLiteral("The platform the app is told it runs on: linux (default) or ios."),
                      QStringLiteral("linux|ios")});
    parser.addOption({QStringLiteral("quick-action"),
                      QStringLiteral("Start as if the home-screen shortcut TYPE was chosen."), QStringLiteral("TYPE")});
    parser.addOption({QStringLiteral("landscape"), QStringLiteral("Start with the phone turned to landscape.")});
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show the usage.")});
}

} // namespace

platform::Json LaunchRequest::toJson() const
{
    platform::Json json = platform::Json::object();
    json["quickAction"] = quickAction.isEmpty() ? platform::Json(nullptr) : platform::Json(quickAction.toStdString());
    json["url"] = url.isEmpty() ? platform::Json(nullptr) : platform::Json(url.toStdString());
    return json;
}

std::optional<LaunchRequest> LaunchRequest::fromJson(const platform::Json &json)
{
    // One bad field refuses the whole request, so {"url": 5} gives nothing, while {} gives an
    // empty request, which the running host takes as a tap on its icon. Other keys are ignored.
    if (!json.is_object() || !validField(json, "quickAction") || !validField(json, "url"))
        return std::nullopt;
    return LaunchRequest{jsonText(json, "quickAction"), jsonText(json, "url")};
}

HostOptions HostOptions::parse(const QStringList &args)
{
    HostOptions options;
    QCommandLineParser parser;
    addOptions(parser);
    // QCommandLineParser::parse() reports a failure by its return value, where process() would
    // print and exit by itself.
    if (!parser.parse(args)) {
        options.error = parser.errorText();
        return options;
    }
    // Help goes before the value checks, so "--help --platform foo" shows the usage without an
    // error; an unknown option has already failed above.
    if (parser.isSet(QStringLiteral("help"))) {
        options.help = true;
        return options;
    }
    if (parser.isSet(QStringLiteral("platform"))) {
        const QString value = parser.value(QStringLiteral("platform"));
        if (value == QLatin1String("linux"))
            options.platform = platform::HostPlatform::Linux;
        else if (value == QLatin1String("ios"))
            options.platform = platform::HostPlatform::Ios;
        else {
            options.error = QStringLiteral("Unknown platform '%1' (use linux or ios).").arg(value);
            return options;
        }
    }
    if (parser.isSet(QStringLiteral("quick-action"))) {
        options.quickAction = parser.value(QStringLiteral("quick-action"));
        // "--quick-action=" parses with an empty value, which later code could not tell from the
        // option being absent.
        if (options.quickAction.isEmpty()) {
            options.error = QStringLiteral("--quick-action needs a type.");
            return options;
        }
    }
    options.landscape = parser.isSet(QStringLiteral("landscape"));
    const QStringList positional = parser.positionalArguments();
    // The message names the first surplus argument: for "a b c" that is b. A single one is taken
    // unchecked, as HostApp::handleUrl() decides what the link means.
    if (positional.size() > 1) {
        options.error = QStringLiteral("Unexpected argument '%1' (only one URL is taken).").arg(positional.at(1));
        return options;
    }
    if (!positional.isEmpty())
        options.url = positional.first();
    return options;
}

// Written out rather than QCommandLineParser::helpText(), which needs the application object
// that does not exist yet when the command line is checked.
QString HostOptions::usage()
{
    return QStringLiteral("Usage: vorlo [--platform linux|ios] [--quick-action TYPE] [--landscape] [vorlo://URL]\n"
                          "  --platform linux|ios   the platform the app is told it runs on (default linux)\n"
                          "  --quick-action TYPE    start as if the home-screen shortcut TYPE was chosen\n"
                          "  --landscape            start with the phone turned to landscape\n"
                          "  -h, --help             show this text\n"
                          "A second start while Vorlo runs hands its quick action and URL to the running window.\n");
}

} // namespace vorlo::host
