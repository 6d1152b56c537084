/*
 * Asks a web geocoder for the place at a coordinate and reduces its JSON answer to at most one
 * place mark. placemarksFromCoordinates returns a future at once; a lambda on the reply's finished
 * signal settles it later, through a promise both sides share. That lambda checks time, size and
 * status before parseReply reads the body. Failures are thrown as exceptions and stored in the
 * promise, so the caller meets them when it takes the future's result.
 */
#include "platform/kit/reverse_geocoder.h"

#include "platform/base/outside_json.h"
#include "platform/kit/build_config.h"
#include "platform/kit/outside_network.h"
#include "platform/kit/outside_request.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QUrl>
#include <QUrlQuery>

namespace vorlo::platform {

namespace {

Json decodeJson(const QByteArray &body)
{
    JsonRead read = readOutsideJson(body, JsonSource::serverReply);
    if (!read)
        throw GeocodingError("geocoder reply is not JSON: " + read.error.toStdString());
    // A member of a local is not moved by a plain return; without std::move the whole tree would
    // be copied.
    return std::move(read.value);
}

// A text member, empty when missing or null; any other kind makes the reply unreadable.
QString textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw GeocodingError(std::string("geocoder reply: \"") + key + "\" is not a text");
    // Trimming makes a text of blanks count as empty, so firstOf goes on to its next key.
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

// The first non-empty of the given address parts.
QString firstOf(const Json &address, std::initializer_list<const char *> keys)
{
    // The order of the keys is the order of preference. Keys after the first hit are not looked
    // at, so a wrong kind there goes unnoticed, while one before it throws.
    for (const char *key : keys) {
        QString v = textOf(address, key);
        if (!v.isEmpty())
            return v;
    }
    return {};
}

// Fixed notation keeps small values out of exponent form: 0.00001 becomes "0.0000100", not
// "1e-05".
QString coordinate(double v) { return QString::number(v, 'f', 7); }

} // namespace

NominatimGeocoder::NominatimGeocoder(QString baseUrl, std::chrono::milliseconds timeLimit)
    : baseUrl_(std::move(baseUrl)), timeLimit_(timeLimit)
{}

NominatimGeocoder::~NominatimGeocoder() = default;

QList<Placemark> NominatimGeocoder::parseReply(const QByteArray &body)
{
    const Json json = decodeJson(body);
    if (!json.is_object())
        throw GeocodingError("geocoder reply is not an object");
    if (json.contains("error"))
        return {}; // e.g. "Unable to geocode": nothing known at that place
    // Stays an empty object when the address is missing or null, so the lookups below simply find
    // nothing.
    Json address = Json::object();
    if (const auto it = json.find("address"); it != json.end() && !it->is_null()) {
        if (!it->is_object())
            throw GeocodingError("geocoder reply: \"address\" is not an object");
        address = *it;
    }
    Placemark mark;
    // The place's own name, else its house number (which the address rule then leaves out).
    mark.name = textOf(json, "name");
    if (mark.name.isEmpty())
        mark.name = textOf(address, "house_number");
    mark.street = firstOf(address, {"road", "pedestrian", "footway", "square"});
    mark.subLocality = firstOf(address, {"suburb", "neighbourhood", "quarter", "city_district", "borough"});
    mark.locality = firstOf(address, {"city", "town", "village", "municipality", "hamlet"});
    // With no part filled in, the place counts as unknown: an empty list rather than one blank
    // mark.
    if (mark == Placemark{})
        return {};
    return {mark};
}

QFuture<QList<Placemark>> NominatimGeocoder::placemarksFromCoordinates(double latitude, double longitude)
{
    // QPromise cannot be copied; the shared pointer lets the lambda keep it after this function
    // has returned.
    auto promise = std::make_shared<QPromise<QList<Placemark>>>();
    promise->start();
    QFuture<QList<Placemark>> future = promise->future();
    if (baseUrl_.isEmpty()) {
        // No geocoder configured: coordinates only.
        promise->addResult(QList<Placemark>{});
        promise->finish();
        return future;
    }
    // A base ending in "/geo" or in "/geo/" gives "/geo/reverse" either way.
    QUrl url(baseUrl_ + (baseUrl_.endsWith(u'/') ? QStringLiteral("reverse") : QStringLiteral("/reverse")));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    query.addQueryItem(QStringLiteral("lat"), coordinate(latitude));
    query.addQueryItem(QStringLiteral("lon"), coordinate(longitude));
    url.setQuery(query);
    QNetworkRequest request = outsideRequest(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Vorlo/") + QString::fromLatin1(build::kVERSION));
    // Made on the first request and reused afterwards; without a base URL this point is not
    // reached.
    if (!network_)
        network_ = std::make_unique<OutsideNetwork>();
    QNetworkReply *reply = network_->get(request);
    limitReply(reply, JsonSource::serverReply.maxBytes, timeLimit_);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise] {
        // The reply is still emitting finished, so it is deleted from the event loop; its body
        // stays readable below.
        reply->deleteLater();
        try {
            // Asked before the status, so that a reply cut off by a limit reports that reason and
            // not a general network error.
            if (replyTimedOut(reply))
                throw GeocodingError("geocoder did not answer in time");
            if (replyTooLarge(reply))
                throw GeocodingError("geocoder reply too large");
            // No status means no HTTP answer arrived at all, such as a refused connection; then
            // Qt's error text is the reason.
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid())
                throw GeocodingError(reply->errorString().toStdString());
            if (status.toInt() != 200)
                throw GeocodingError("geocoder answered " + std::to_string(status.toInt()));
            promise->addResult(parseReply(replyBody(reply)));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Needed after a result and after an exception alike: the future counts as finished only
        // now.
        promise->finish();
    });
    return future;
}

} // namespace vorlo::platform
