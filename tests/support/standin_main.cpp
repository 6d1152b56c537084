// vorlo_standin: the local stand-in services on 127.0.0.1, for running the app with no outside
// service (scripts/run --standin).
// Usage: vorlo_standin [--port N] [--planner] [--key KEY] [--state-dir DIR]
#include "standin_accounts.h"
#include "standin_chat.h"
#include "standin_digest.h"
#include "standin_geocoder.h"
#include "standin_images.h"
#include "standin_server.h"
#include "standin_voice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlo_standin"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in services for Vorlo"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks one)."),
                                  QStringLiteral("port"), QStringLiteral("18080"));
    QCommandLineOption plannerOption(QStringLiteral("planner"),
                                     QStringLiteral("Answer chat completions like a model that obeys the prompts."));
    QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("Refuse chat requests without this bearer key."),
                                 QStringLiteral("key"));
    QCommandLineOption stateOption(
        QStringLiteral("state-dir"),
        QStringLiteral("Keep the accounts (and uploaded avatars) in this folder across restarts."),
        QStringLiteral("dir"));
    parser.addOptions({portOption, plannerOption, keyOption, stateOption});
    // process() ends the program itself for --help or an unknown option, so nothing below runs in
    // those cases.
    parser.process(app);

    vorlo::testing::StandInServer server;
    vorlo::testing::ChatCompletionsStandIn chat(server);
    vorlo::testing::GeocoderStandIn geocoder(server);
    vorlo::testing::MorningDigestStandIn digest(server);
    vorlo::testing::VoiceStandIn voice(server);
    vorlo::testing::ImagesStandIn images(server); // badges, preset avatars, the digest's header
    chat.setPlanner(parser.isSet(plannerOption));
    if (parser.isSet(keyOption))
        chat.setRequiredKey(parser.value(keyOption));
    // The account server's e-mails are printed: open a verification link to verify the address.
    vorlo::testing::AccountsStandIn accounts(server);
    accounts.setMailSink([](const vorlo::testing::StandInMail &mail) {
        std::printf("vorlo_standin: %s e-mail to %s: open %s\n", qPrintable(mail.kind), qPrintable(mail.to),
                    qPrintable(mail.link));
        // Stdout is usually block-buffered when it goes to a pipe or file; without the flush the
        // link could stay unseen while the event loop runs.
        std::fflush(stdout);
    });
    // A state file that can't be used is reported on stderr but doesn't stop the start-up. Loading
    // happens before listen(), so no request is answered ahead of it.
    if (parser.isSet(stateOption)) {
        QString error;
        const QString file = QDir(parser.value(stateOption)).filePath(QStringLiteral("accounts.json"));
        if (!accounts.setStateFile(file, &error)) {
            std::fprintf(stderr, "vorlo_standin: cannot read %s (%s); accounts are kept in memory only\n",
                         qPrintable(file), qPrintable(error));
        }
    }
    // Text such as "abc" or "-1" leaves ok false. The range test has to precede the quint16 cast,
    // because 65536 would wrap to 0 and quietly ask for an arbitrary port; the short-circuit keeps
    // listen() from running with such a value.
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535 || !server.listen(quint16(port))) {
        std::fprintf(stderr, "vorlo_standin: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    // The address is printed only after listen() succeeds, since with port 0 the actual port isn't
    // known earlier. The flush lets a script waiting on this line see it at once.
    std::printf("vorlo_standin listening on %s\n", qPrintable(server.url()));
    std::fflush(stdout);
    return app.exec();
}
