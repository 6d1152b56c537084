/*
 * Stands in for the device's position source and its geocoder with answers that a test scripts
 * through public fields. An asynchronous call starts a promise, takes its future, then finishes it
 * with the scripted failure or value, or leaves it open when a hold is set. The fields are read
 * while the call runs, so set them beforehand; a later change does not alter a future already
 * handed out. The counters rise before the outcome is chosen, so failed and held calls count too.
 */
#pragma once
// Doubles of the position and reverse-geocoding layers for tests: every answer is scripted,
// and an answer can be held back (never given) to stand for a source or geocoder that hangs.

#include "platform/kit/geolocation.h"
#include "platform/kit/reverse_geocoder.h"

#include <QPromise>

#include <optional>
#include <string>

namespace vorlo::testing {

class FakeGeolocation : public platform::Geolocation {
public:
    bool servicesEnabled = true;
    platform::LocationPermission permission = platform::LocationPermission::WhileInUse;
    std::optional<std::string> checkFailure; // checkPermission throws this
    platform::LocationPermission requestAnswer = platform::LocationPermission::WhileInUse;
    std::optional<std::string> requestFailure; // requestPermission fails with this
    std::optional<platform::GeoPosition> position = platform::GeoPosition{31.2304, 121.4737};
    std::optional<std::string> positionFailure; // getCurrentPosition fails with this
    bool holdPosition = false;                  // no fix ever comes

    int requests = 0;
    int fixes = 0;
    std::chrono::milliseconds lastTimeLimit{0};

    bool isLocationServiceEnabled() override { return servicesEnabled; }
    platform::LocationPermission checkPermission() override
    {
        if (checkFailure)
            throw platform::GeolocationError(*checkFailure);
        return permission;
    }
    QFuture<platform::LocationPermission> requestPermission() override
    {
        ++requests;
        QPromise<platform::LocationPermission> p;
        p.start();
        // A failure wins over requestAnswer when both are set. Either way the promise is finished
        // before the return, so the local promise can go out of scope without cancelling the
        // future.
        if (requestFailure)
            p.setException(std::make_exception_ptr(platform::GeolocationError(*requestFailure)));
        else
            p.addResult(requestAnswer);
        p.finish();
        return p.future();
    }
    QFuture<platform::GeoPosition> getCurrentPosition(std::chrono::milliseconds timeLimit) override
    {
        ++fixes;
        lastTimeLimit = timeLimit;
        // Kept in a member because destroying an unfinished QPromise cancels its future, and a
        // held call must stay pending. The next call replaces it, which cancels an earlier one
        // that is still held.
        held_ = std::make_shared<QPromise<platform::GeoPosition>>();
        held_->start();
        QFuture<platform::GeoPosition> f = held_->future();
        if (holdPosition)
            return f;
        // With neither a failure nor a position set, the future finishes without a result.
        if (positionFailure)
            held_->setException(std::make_exception_ptr(platform::GeolocationError(*positionFailure)));
        else if (position)
            held_->addResult(*position);
        held_->finish();
        return f;
    }

private:
    std::shared_ptr<QPromise<platform::GeoPosition>> held_;
};

class FakeGeocoder : public platform::ReverseGeocoder {
public:
    QList<platform::Placemark> marks;
    std::optional<std::string> failure;
    bool hold = false; // never answers
    int calls = 0;

    QFuture<QList<platform::Placemark>> placemarksFromCoordinates(double, double) override
    {
        ++calls;
        held_ = std::make_shared<QPromise<QList<platform::Placemark>>>();
        held_->start();
        QFuture<QList<platform::Placemark>> f = held_->future();
        // The hold wins over a scripted failure. The coordinates are ignored, so one list of marks
        // answers for each place asked about.
        if (hold)
            return f;
        if (failure)
            held_->setException(std::make_exception_ptr(platform::GeocodingError(*failure)));
        else
            held_->addResult(marks);
        held_->finish();
        return f;
    }

private:
    std::shared_ptr<QPromise<QList<platform::Placemark>>> held_;
};

} // namespace vorlo::testing
