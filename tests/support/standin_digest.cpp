/*
 * Builds digest answers and serves them from one GET route. The static factories turn plain values
 * into a reply holding status, body and content type, and the handler registered in the
 * constructor sends the reply at the front of the script, or the sample once the queue is empty.
 * The handler captures this, so the object has to stay alive while the server can still dispatch
 * requests to it.
 */
#include "standin_digest.h"

namespace vorlo::testing {

using DigestJson = nlohmann::ordered_json;

DigestReply DigestReply::report(const QString &date, const QStringList &news, const QString &weiyu,
                                const QString &headImage)
{
    // An explicit array keeps an empty news list as [] in the output; a default-constructed value
    // would be written as null.
    DigestJson lines = DigestJson::array();
    for (const QString &line : news)
        lines.push_back(line.toStdString());
    const DigestJson data = {{"date", date.toStdString()},
                             {"news", lines},
                             {"weiyu", weiyu.toStdString()},
                             {"head_image", headImage.toStdString()}};
    DigestReply r;
    r.body = QByteArray::fromStdString(DigestJson{{"code", 200}, {"msg", "success"}, {"data", data}}.dump());
    return r;
}

DigestReply DigestReply::sample()
{
    return report(QStringLiteral("2025年3月9日 星期日"),
                  {QStringLiteral("1、本地替身服务：今日早报已送达；"), QStringLiteral("2、行动胜过焦虑，先做五分钟；"),
                   QStringLiteral("3、天气晴，适合出门散步。")},
                  QStringLiteral("【微语】千里之行，始于足下。"), QStringLiteral("https://digest.example/head.jpg"));
}

DigestReply DigestReply::raw(const QByteArray &body, int status, const QByteArray &contentType)
{
    DigestReply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

DigestReply DigestReply::stalled()
{
    DigestReply r;
    r.stall = true;
    return r;
}

MorningDigestStandIn::MorningDigestStandIn(StandInServer &server) : server_(server)
{
    server_.addRoute("GET", QString::fromLatin1(kPath), [this](const HttpRequest &, HttpResponder responder) {
        // The reply is copied out because the pop below destroys the queued one. The pop also has
        // to come after the second emptiness test: popping first would make the last scripted
        // reply look like the sample, and its picture address would be rewritten.
        DigestReply reply = script_.empty() ? DigestReply::sample() : script_.front();
        // The sample's header picture is served by the stand-in itself.
        if (script_.empty())
            reply.body.replace("https://digest.example/head.jpg",
                               server_.url(QStringLiteral("/standin/digest/head.png")).toUtf8());
        if (!script_.empty())
            script_.pop_front();
        // A scripted stall has already left the queue here, so the next request moves on to the
        // following reply.
        if (reply.stall)
            return responder.stall();
        responder.respond(reply.status, reply.body, reply.contentType);
    });
}

} // namespace vorlo::testing
