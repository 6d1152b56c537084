/*
 * Answers reverse-geocoding requests with a place built as JSON or with replies a test has queued.
 * The constructor prepares a default place and routes GET /reverse to handle(), which validates
 * the query, then picks the front of the script or the current place, and finally stalls, delays
 * or responds. A query that fails validation is answered before the script is touched, so it
 * doesn't use up a queued reply.
 */
#include "standin_geocoder.h"

namespace vorlo::testing {

namespace {
using Json = nlohmann::ordered_json;
}

GeocoderReply GeocoderReply::place(const QString &name, const QString &road, const QString &suburb, const QString &city,
                                   const QString &houseNumber)
{
    Json address = Json::object();
    // Leaves the key out altogether for an empty part, so a reader sees a missing member and not
    // an empty string.
    auto put = [&address](const char *key, const QString &v) {
        if (!v.isEmpty())
            address[key] = v.toStdString();
    };
    put("house_number", houseNumber);
    put("road", road);
    put("suburb", suburb);
    put("city", city);
    address["country"] = "Standinland";
    address["country_code"] = "zz";
    // Joins only the parts that are present, so no stray commas appear. The default place has no
    // name and gives "12, Lantern Lane, Riverside, Maple Bay"; the country is in the address
    // object but not in this text.
    QStringList shown;
    for (const QString &part : {name, houseNumber, road, suburb, city})
        if (!part.isEmpty())
            shown << part;
    const Json body = {{"place_id", 1},
                       {"licence", "stand-in data"},
                       {"category", "place"},
                       {"type", "house"},
                       {"name", name.toStdString()},
                       {"display_name", shown.join(QStringLiteral(", ")).toStdString()},
                       {"address", address}};
    return {200, QByteArray::fromStdString(body.dump())};
}

GeocoderReply GeocoderReply::raw(const QByteArray &body, int status) { return {status, body}; }

GeocoderReply GeocoderReply::stalled()
{
    GeocoderReply r;
    r.stall = true;
    return r;
}

GeocoderStandIn::GeocoderStandIn(StandInServer &server)
    : server_(server),
      place_(GeocoderReply::place(QString(), QStringLiteral("Lantern Lane"), QStringLiteral("Riverside"),
                                  QStringLiteral("Maple Bay"), QStringLiteral("12")))
{
    server_.addRoute("GET", QStringLiteral("/reverse"),
                     [this](const HttpRequest &request, HttpResponder responder) { handle(request, responder); });
}

void GeocoderStandIn::handle(const HttpRequest &request, HttpResponder responder)
{
    bool latOk = false, lonOk = false;
    const double lat = request.query.queryItemValue(QStringLiteral("lat")).toDouble(&latOk);
    const double lon = request.query.queryItemValue(QStringLiteral("lon")).toDouble(&lonOk);
    if (request.query.queryItemValue(QStringLiteral("format")) != QStringLiteral("jsonv2") || !latOk || !lonOk
        || lat < -90 || lat > 90 || lon < -180 || lon > 180) {
        responder.respondJson(
            400, R"({"error":{"code":400,"message":"Parameter 'lat'/'lon'/'format' missing or invalid"}})");
        return;
    }
    GeocoderReply reply = place_;
    if (!script_.empty()) {
        reply = script_.front();
        script_.pop_front();
    }
    // The stall is tested before the delay, so a reply with both set stalls and its delay is
    // ignored.
    if (reply.stall)
        return responder.stall();
    if (reply.delayMs > 0)
        return responder.respondLater(reply.delayMs, reply.status, reply.body);
    responder.respondJson(reply.status, reply.body);
}

} // namespace vorlo::testing
