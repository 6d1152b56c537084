#pragma once
// The morning digest service of the stand-in services: GET /api/mrzb answers
// {"code": 200, "data": {"date", "news", "weiyu", "head_image"}}. Tests script each answer in
// turn (status, raw body, Content-Type with or without a charset, a stalled reply); once the
// script is used up, every request gets the sample digest, whose header picture is the
// stand-in's own (standin_images.h).

#include "standin_server.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>

namespace vorlo::testing {

struct DigestReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    bool stall = false;

    // A successful digest with these members.
    static DigestReply report(const QString &date, const QStringList &news, const QString &weiyu,
                              const QString &headImage);
    // The sample digest: a few Chinese news lines, a quote and an image address.
    static DigestReply sample();
    static DigestReply raw(const QByteArray &body, int status = 200,
                           const QByteArray &contentType = "application/json");
    static DigestReply stalled();
};

class MorningDigestStandIn {
public:
    static constexpr const char kPath[] = "/api/mrzb";

    explicit MorningDigestStandIn(StandInServer &server);

    void enqueue(const DigestReply &reply) { script_.push_back(reply); }
    qsizetype remaining() const { return qsizetype(script_.size()); }
    // The base address the app is given (the app appends the path).
    QString baseUrl() const { return server_.url(); }
    qsizetype requestCount() const { return server_.requestsTo(QString::fromLatin1(kPath)).size(); }

private:
    StandInServer &server_;
    std::deque<DigestReply> script_;
};

} // namespace vorlo::testing
