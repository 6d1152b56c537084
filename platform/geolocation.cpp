/*
 * Answers one-shot position requests from a recorded NMEA file when one is named, otherwise from
 * the system's default source. Each getCurrentPosition call creates its own source and promise,
 * and the first valid fix, error or expired limit ends the request and disposes of the source. The
 * permission answers are derived from whether a source exists; no one is prompted.
 */
#include "platform/geolocation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QPromise>
#include <QTimer>

namespace vorlo::platform {

namespace {

QString sourceErrorText(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return QStringLiteral("access to the position source was refused");
    case QGeoPositionInfoSource::ClosedError:
        return QStringLiteral("the position source was closed");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return QStringLiteral("no position within the time limit");
    case QGeoPositionInfoSource::UnknownSourceError:
    case QGeoPositionInfoSource::NoError:
        break;
    }
    return QStringLiteral("the position source failed");
}

// The source for one request; null when there is none. Owned by the caller.
QGeoPositionInfoSource *createSource(const QString &nmeaFile)
{
    if (!nmeaFile.isEmpty()) {
        auto *file = new QFile(nmeaFile);
        if (!file->open(QIODevice::ReadOnly)) {
            delete file;
            return nullptr;
        }
        auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
        // The source becomes the file's parent, so deleting the source also frees the file it
        // reads from.
        file->setParent(source);
        source->setDevice(file);
        return source;
    }
    return QGeoPositionInfoSource::createDefaultSource(nullptr);
}

template <class T>
QFuture<T> ready(T value)
{
    QPromise<T> p;
    p.start();
    p.addResult(value);
    // Finished before the local promise goes away; a QPromise destroyed unfinished would cancel
    // its future.
    p.finish();
    return p.future();
}

} // namespace

SystemGeolocation::SystemGeolocation(QString nmeaFile) : nmeaFile_(std::move(nmeaFile)) {}

bool SystemGeolocation::sourceExists() const
{
    // This checks readability, not content: a readable file without a single fix still counts as a
    // source.
    if (!nmeaFile_.isEmpty())
        return QFileInfo(nmeaFile_).isReadable();
    return !QGeoPositionInfoSource::availableSources().isEmpty();
}

bool SystemGeolocation::isLocationServiceEnabled() { return sourceExists(); }

LocationPermission SystemGeolocation::checkPermission()
{
    return sourceExists() ? LocationPermission::WhileInUse : LocationPermission::Denied;
}

QFuture<LocationPermission> SystemGeolocation::requestPermission() { return ready(checkPermission()); }

QFuture<GeoPosition> SystemGeolocation::getCurrentPosition(std::chrono::milliseconds timeLimit)
{
    // Shared because QPromise cannot be copied, while the finish lambda is copied into three
    // callbacks.
    auto promise = std::make_shared<QPromise<GeoPosition>>();
    promise->start();
    QFuture<GeoPosition> future = promise->future();
    QGeoPositionInfoSource *source = createSource(nmeaFile_);
    if (!source) {
        promise->setException(std::make_exception_ptr(GeolocationError("no position source")));
        promise->finish();
        return future;
    }
    // The application owns the source as a backstop, should it shut down before the request ends.
    source->setParent(QCoreApplication::instance());
    source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    // One flag shared by all copies of finish, so whichever outcome comes first wins and later
    // ones return without touching the finished promise.
    auto done = std::make_shared<bool>(false);
    auto finish = [source, promise, done](const GeoPosition *position, const QString &error) {
        if (*done)
            return;
        *done = true;
        if (position)
            promise->addResult(*position);
        else
            promise->setException(std::make_exception_ptr(GeolocationError(error.toStdString())));
        promise->finish();
        source->stopUpdates();
        // Deferred, because finish can run inside a signal of this very source. The callbacks use
        // the source as context, so they end with it.
        source->deleteLater();
    };
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source, [finish](const QGeoPositionInfo &info) {
        // An invalid fix does not end the request; it stays pending until a valid one, an error or
        // the limit.
        if (!info.isValid() || !info.coordinate().isValid())
            return;
        const GeoPosition p{info.coordinate().latitude(), info.coordinate().longitude()};
        finish(&p, {});
    });
    QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                     [finish](QGeoPositionInfoSource::Error e) { finish(nullptr, sourceErrorText(e)); });
    // Our own limit too: a source that never answers still ends the request.
    QTimer::singleShot(timeLimit, source,
                       [finish] { finish(nullptr, sourceErrorText(QGeoPositionInfoSource::UpdateTimeoutError)); });
    // Requested only after the handlers are connected, so an answer or error emitted during this
    // call is not lost.
    source->requestUpdate(int(timeLimit.count()));
    return future;
}

} // namespace vorlo::platform
