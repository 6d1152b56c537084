#pragma once
// The reverse geocoder of the stand-in services: a Nominatim-compatible GET /reverse with the
// query format=jsonv2, lat and lon. Unscripted requests get the stand-in's one place (its
// address parts settable); tests script answers in turn (status, raw body, delay, a stalled
// reply). A request without format=jsonv2 or with an unreadable coordinate gets 400.

#include "standin_server.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>

namespace vorlo::testing {

struct GeocoderReply {
    int status = 200;
    QByteArray body;
    int delayMs = 0;
    bool stall = false;

    // A jsonv2 place with these parts ("" leaves a part out).
    static GeocoderReply place(const QString &name, const QString &road, const QString &suburb, const QString &city,
                               const QString &houseNumber = QString());
    static GeocoderReply raw(const QByteArray &body, int status = 200);
    static GeocoderReply stalled();
    GeocoderReply after(int ms) const
    {
        GeocoderReply r = *this;
        r.delayMs = ms;
        return r;
    }
};

class GeocoderStandIn {
public:
    explicit GeocoderStandIn(StandInServer &server);

    void enqueue(const GeocoderReply &reply) { script_.push_back(reply); }
    // The answer to every unscripted request.
    void setPlace(const GeocoderReply &reply) { place_ = reply; }
    // The base address the app is given (it appends "/reverse").
    QString url() const { return server_.url(); }
    QList<HttpRequest> requests() const { return server_.requestsTo(QStringLiteral("/reverse")); }

private:
    void handle(const HttpRequest &request, HttpResponder responder);

    StandInServer &server_;
    std::deque<GeocoderReply> script_;
    GeocoderReply place_;
};

} // namespace vorlo::testing
