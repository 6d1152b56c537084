/*
 * Finds the device's present place in a chain of futures: permitted() settles whether the position
 * may be asked for, the position layer gives one fix, and addressOf() turns that into a short
 * address. Each step puts a result into its promise even when it has nothing to give, so the next
 * one can read it unchecked. The steps are tied to context_, which the service owns, because they
 * use its members. The process-wide service sits in a slot that is filled at first use and can be
 * replaced.
 */
#include "app/data/services/location_service.h"

#include "platform/base/debug_log.h"
#include "platform/kit/build_config.h"
#include "platform/kit/future_watch.h"

#include <QLocale>
#include <QPromise>
#include <QStringList>
#include <QTimer>

namespace vorlo {

using platform::debugLog;
using platform::LocationPermission;

namespace {

using platform::failureOf;

// Returned by reference, so instance() and setInstance() work on the same pointer. Being local to
// the function, it is built at the first call and not at program start.
std::unique_ptr<LocationService> &slot()
{
    static std::unique_ptr<LocationService> service;
    return service;
}

// A double as its shortest exact text, always with a fraction ("31.0", "121.4737").
QString number(double v)
{
    // 31 comes out as "31" and gets ".0"; 1e-07 has an exponent and stays as it is. The test for
    // "n" leaves "nan" and "inf" without a suffix.
    QString s = QString::number(v, 'g', QLocale::FloatingPointShortest);
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(QStringLiteral("n")))
        s += QStringLiteral(".0");
    return s;
}

bool allDigits(const QString &s)
{
    for (const QChar c : s)
        if (!c.isDigit())
            return false;
    // The loop passes an empty string, so emptiness is tested here: it does not count as digits.
    return !s.isEmpty();
}

} // namespace

LocationResult::LocationResult(double latitude, double longitude, std::optional<QString> address)
    : latitude_(latitude), longitude_(longitude), address_(std::move(address))
{}

QString LocationResult::toString() const
{
    return QStringLiteral("LocationResult(lat: ") + number(latitude_) + QStringLiteral(", lng: ") + number(longitude_)
        + QStringLiteral(", address: ") + address_.value_or(QStringLiteral("null")) + u')';
}

LocationService &LocationService::instance()
{
    // Also true after setInstance() was given null, which is how the default comes back.
    if (!slot())
        slot() = std::make_unique<LocationService>(
            std::make_shared<platform::SystemGeolocation>(),
            std::make_shared<platform::NominatimGeocoder>(VORLO_SETTING(GEOCODER_URL)));
    return *slot();
}

// The former service is destroyed here, so a reference taken from instance() earlier must not be
// used afterwards.
void LocationService::setInstance(std::unique_ptr<LocationService> service) { slot() = std::move(service); }

LocationService::LocationService(std::shared_ptr<platform::Geolocation> geolocation,
                                 std::shared_ptr<platform::ReverseGeocoder> geocoder,
                                 std::chrono::milliseconds geocodingTimeLimit)
    : geolocation_(std::move(geolocation)), geocoder_(std::move(geocoder)), geocodingTimeLimit_(geocodingTimeLimit)
{}

// Members are destroyed in reverse order: context_ is declared last and goes first, while the two
// layers its steps call are still held.
LocationService::~LocationService() = default;

// With street "12 Main St", name "12", sub-locality "Old Town" and locality "Springfield" the name
// is left out as digits and the result is "12 Main St, Old Town, Springfield". The order of the
// collect calls is the order of preference, since only the first three parts are kept.
std::optional<QString> LocationService::shortAddress(const platform::Placemark &mark)
{
    QStringList parts;
    auto collect = [&parts](const QString &part) {
        if (!part.isEmpty() && !parts.contains(part))
            parts.append(part);
    };
    // A street equal to the name is left to the next step, which takes it as the name unless it is
    // all digits.
    if (mark.street != mark.name)
        collect(mark.street);
    if (!allDigits(mark.name))
        collect(mark.name);
    collect(mark.subLocality);
    collect(mark.locality);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.mid(0, 3).join(QStringLiteral(", "));
}

// Answers at once when the state is already known and only goes through the system's question when
// it is Denied. DeniedForever is not asked about again.
QFuture<bool> LocationService::permitted()
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    auto answer = [promise](bool go) {
        promise->addResult(go);
        promise->finish();
    };
    // An error while asking is logged and the position tried all the same.
    auto checkError = [answer](const QString &error) {
        debugLog(QStringLiteral("Error checking permission: ") + error);
        answer(true);
    };
    try {
        if (!geolocation_->isLocationServiceEnabled()) {
            debugLog(QStringLiteral("Location services are disabled."));
            answer(false);
            return future;
        }
        const LocationPermission now = geolocation_->checkPermission();
        if (now == LocationPermission::DeniedForever) {
            debugLog(QStringLiteral("Location permission denied forever"));
            answer(false);
            return future;
        }
        if (now != LocationPermission::Denied) {
            answer(true);
            return future;
        }
        platform::whenFinished(geolocation_->requestPermission(), context_.get(),
                               [answer, checkError](const QFuture<LocationPermission> &f) {
                                   // A request that failed carries no result, and result() must
                                   // not be read then; the failure is handled like a throw from
                                   // the calls above.
                                   if (f.resultCount() == 0)
                                       return checkError(failureOf(f));
                                   switch (f.result()) {
                                   case LocationPermission::Denied:
                                       debugLog(QStringLiteral("Location permission denied"));
                                       return answer(false);
                                   case LocationPermission::DeniedForever:
                                       debugLog(QStringLiteral("Location permission denied forever"));
                                       return answer(false);
                                   case LocationPermission::WhileInUse:
                                   case LocationPermission::Always:
                                       break;
                                   }
                                   answer(true);
                               });
    } catch (const std::exception &e) {
        checkError(platform::errorText(e));
    }
    return future;
}

// Three outcomes compete for one promise: a throw from the geocoder call, the time limit and the
// geocoder's answer. The first to reach settle() decides.
QFuture<std::optional<QString>> LocationService::addressOf(const platform::GeoPosition &position)
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    auto settled = std::make_shared<bool>(false);
    auto settle = [promise, settled](std::optional<QString> address, const QString &error) {
        // A promise may be finished only once. With a limit of 5000 ms, an answer after 6000 ms
        // ends here without effect.
        if (*settled)
            return;
        *settled = true;
        if (!error.isEmpty())
            debugLog(QStringLiteral("Geocoding error: ") + error);
        promise->addResult(std::move(address));
        promise->finish();
    };
    QFuture<QList<platform::Placemark>> marks;
    try {
        marks = geocoder_->placemarksFromCoordinates(position.latitude, position.longitude);
    } catch (const std::exception &e) {
        settle(std::nullopt, platform::errorText(e));
        return future;
    }
    const auto limit = geocodingTimeLimit_;
    // The timer is not stopped by an answer: after one at 200 ms it still fires at the limit and
    // finds settled already true.
    QTimer::singleShot(limit, context_.get(), [settle, limit] {
        settle(std::nullopt, QStringLiteral("no answer within %1 ms").arg(limit.count()));
    });
    platform::whenFinished(marks, context_.get(), [settle](const QFuture<QList<platform::Placemark>> &f) {
        if (f.resultCount() == 0)
            return settle(std::nullopt, failureOf(f));
        const QList<platform::Placemark> list = f.result();
        // An empty error text means that nothing is logged; an empty list gives no address, and
        // otherwise only the first mark counts.
        settle(list.isEmpty() ? std::nullopt : shortAddress(list.first()), {});
    });
    return future;
}

QFuture<std::optional<LocationResult>> LocationService::getCurrentLocation()
{
    auto promise = std::make_shared<QPromise<std::optional<LocationResult>>>();
    promise->start();
    QFuture<std::optional<LocationResult>> future = promise->future();
    auto deliver = [promise](std::optional<LocationResult> result) {
        promise->addResult(std::move(result));
        promise->finish();
    };
    // The fix is requested only inside this step, so no position is asked for before the
    // permission is settled.
    platform::whenFinished(permitted(), context_.get(), [this, deliver](const QFuture<bool> &allowed) {
        if (!allowed.result())
            return deliver(std::nullopt);
        QFuture<platform::GeoPosition> fix;
        try {
            fix = geolocation_->getCurrentPosition(kPositionTimeLimit);
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Error getting system location: ") + platform::errorText(e));
            return deliver(std::nullopt);
        }
        platform::whenFinished(fix, context_.get(), [this, deliver](const QFuture<platform::GeoPosition> &f) {
            // Unlike the service's own futures, this one comes from the position layer and can end
            // without a result.
            if (f.resultCount() == 0) {
                debugLog(QStringLiteral("Error getting system location: ") + failureOf(f));
                return deliver(std::nullopt);
            }
            const platform::GeoPosition position = f.result();
            platform::whenFinished(addressOf(position), context_.get(),
                                   [deliver, position](const QFuture<std::optional<QString>> &a) {
                                       // A missing address does not void the fix: the coordinates
                                       // are delivered with an empty optional.
                                       deliver(LocationResult(position.latitude, position.longitude, a.result()));
                                   });
        });
    });
    return future;
}

} // namespace vorlo
