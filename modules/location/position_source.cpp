// The location module: one fix from QtPositioning's default source or an NMEA file.
#include "platform/kit/lazy_module.h"
#include "platform/kit/location_module.h"

#include <QCoreApplication>
#include <QFile>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QTimer>

namespace vorlo::platform {

namespace {

// The switch has no default, so a compiler can warn when the enum gains a value. Unknown and
// no-error codes leave it and get the general text.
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
        // SimulationMode replays the file at the pace of its own time stamps, so a recorded log
        // behaves like a live receiver instead of being read in one go.
        auto *source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
        // The source takes the file as its child, so deleting the source also closes and frees the
        // file.
        file->setParent(source);
        source->setDevice(file);
        return source;
    }
    return QGeoPositionInfoSource::createDefaultSource(nullptr);
}

class Location final : public LocationModule {
public:
    bool hasSystemSource() override { return !QGeoPositionInfoSource::availableSources().isEmpty(); }

    // With no source, done runs before this call returns; otherwise it runs later from the event
    // loop or from within requestUpdate. Callers must cope with both.
    void requestFix(const QString &nmeaFile, int timeLimitMs, std::function<void(const Fix &)> done) override
    {
        QGeoPositionInfoSource *source = createSource(nmeaFile);
        if (!source) {
            done(Fix{.error = QStringLiteral("no position source")});
            return;
        }
        source->setParent(QCoreApplication::instance());
        source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
        // The three handlers below each hold their own copy of finish, so the flag is shared
        // between the copies. Whichever of position, error or timer comes first wins, and done
        // runs at most once.
        auto finished = std::make_shared<bool>(false);
        auto finish = [source, done = std::move(done), finished](const Fix &fix) {
            if (*finished)
                return;
            *finished = true;
            source->stopUpdates();
            // finish can run inside a signal of this very source, so deletion waits for the event
            // loop.
            source->deleteLater();
            done(fix);
        };
        QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, source,
                         [finish](const QGeoPositionInfo &info) {
                             // An invalid position doesn't end the request; it stays open for a
                             // later one or for the time limit.
                             if (!info.isValid() || !info.coordinate().isValid())
                                 return;
                             finish(Fix{true, info.coordinate().latitude(), info.coordinate().longitude(), {}});
                         });
        QObject::connect(source, &QGeoPositionInfoSource::errorOccurred, source,
                         [finish](QGeoPositionInfoSource::Error e) { finish(Fix{.error = sourceErrorText(e)}); });
        // Our own limit too: a source that never answers still ends the request.
        QTimer::singleShot(timeLimitMs, source, [finish] {
            finish(Fix{.error = sourceErrorText(QGeoPositionInfoSource::UpdateTimeoutError)});
        });
        // Asked for last, so that an answer given at once already finds its handlers connected.
        source->requestUpdate(timeLimitMs);
    }
};

} // namespace

} // namespace vorlo::platform

VORLO_MODULE_ENTRY(location, vorlo::platform::Location, vorlo::platform::kLocationModuleAbi)
