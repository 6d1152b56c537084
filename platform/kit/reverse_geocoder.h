#pragma once
// Reverse geocoding: a coordinate to place marks. Qt Location is not available here, so
// NominatimGeocoder asks a Nominatim-compatible endpoint (GET <base>/reverse?format=jsonv2&
// lat=…&lon=…) and takes the place mark's parts from the reply's address. Tests use a double of
// the interface or the stand-in endpoint.

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;

namespace vorlo::platform {

// Absent parts are empty.
struct Placemark {
    QString name;
    QString street;
    QString subLocality;
    QString locality;

    bool operator==(const Placemark &) const = default;
};

class GeocodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ReverseGeocoder {
public:
    virtual ~ReverseGeocoder() = default;
    // The place marks for the coordinate, best first; empty when the place is unknown. Fails
    // with GeocodingError (or a network error text) when the service cannot answer.
    virtual QFuture<QList<Placemark>> placemarksFromCoordinates(double latitude, double longitude) = 0;
};

class NominatimGeocoder : public ReverseGeocoder {
public:
    // baseUrl: scheme, host and optional path prefix; empty: no geocoding (no place marks).
    // The whole request ends by timeLimit, however slowly the server answers: the caller's
    // own geocoding limit is 5 seconds.
    static constexpr std::chrono::milliseconds kTimeLimit{5000};
    explicit NominatimGeocoder(QString baseUrl, std::chrono::milliseconds timeLimit = kTimeLimit);
    ~NominatimGeocoder() override;

    QFuture<QList<Placemark>> placemarksFromCoordinates(double latitude, double longitude) override;

    // The place marks of a reply body (a jsonv2 object; {"error": …} means no place there).
    // Throws GeocodingError for a body that is not such an object.
    static QList<Placemark> parseReply(const QByteArray &body);

private:
    QString baseUrl_;
    std::chrono::milliseconds timeLimit_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace vorlo::platform
