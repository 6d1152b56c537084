#pragma once
// LocationService: the present place, once: the location permission, one position fix and a
// short address from reverse geocoding. One instance per process (instance()); tests put in
// their own with doubles of the position and geocoding layers.
//
// Never fails: services off, a refused permission or no fix give none; a geocoder that fails,
// finds nothing or takes longer than the limit gives the coordinates without an address. Each
// case writes one debug line.

#include "platform/kit/geolocation.h"
#include "platform/kit/reverse_geocoder.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vorlo {

class LocationResult {
public:
    LocationResult(double latitude, double longitude, std::optional<QString> address = std::nullopt);

    double latitude() const { return latitude_; }
    double longitude() const { return longitude_; }
    const std::optional<QString> &address() const { return address_; }

    // "LocationResult(lat: …, lng: …, address: …)"; no address reads "null".
    QString toString() const;

    bool operator==(const LocationResult &) const = default;

private:
    double latitude_;
    double longitude_;
    std::optional<QString> address_;
};

class LocationService {
public:
    static constexpr std::chrono::milliseconds kPositionTimeLimit{10000};
    static constexpr std::chrono::milliseconds kGeocodingTimeLimit{5000};

    // The process's instance: the system position source and the geocoder at the build
    // setting VORLO_GEOCODER_URL (empty: no addresses).
    static LocationService &instance();
    // Replaces the process's instance (tests); none restores the default at the next use.
    static void setInstance(std::unique_ptr<LocationService> service);

    LocationService(std::shared_ptr<platform::Geolocation> geolocation,
                    std::shared_ptr<platform::ReverseGeocoder> geocoder,
                    std::chrono::milliseconds geocodingTimeLimit = kGeocodingTimeLimit);
    ~LocationService();

    QFuture<std::optional<LocationResult>> getCurrentLocation();

    // The short address of a place mark: the street unless it equals the name, the name unless
    // it is all digits, the sub-locality, the locality; empty and repeated parts left out, at
    // most three parts, joined by ", ". None when no part is left.
    static std::optional<QString> shortAddress(const platform::Placemark &mark);

    std::chrono::milliseconds geocodingTimeLimit() const { return geocodingTimeLimit_; }

private:
    // False when the position must not be asked for; the log line is written.
    QFuture<bool> permitted();
    QFuture<std::optional<QString>> addressOf(const platform::GeoPosition &position);

    std::shared_ptr<platform::Geolocation> geolocation_;
    std::shared_ptr<platform::ReverseGeocoder> geocoder_;
    std::chrono::milliseconds geocodingTimeLimit_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

} // namespace vorlo
