// The present place: permission paths, the position fix, the short-address rule and the
// geocoding limit, with scripted doubles of the position and geocoding layers; the geocoding
// layer itself against the stand-in endpoint; the system position layer replaying an NMEA file,
// and without its module.

#include "app/data/services/location_service.h"
#include "platform/base/debug_log.h"
#include "platform/kit/lazy_module.h"
#include "platform/kit/location_module.h"
#include "support/fake_location.h"
#include "support/standin_geocoder.h"
#include "support/standin_server.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using namespace std::chrono_literals;
using platform::LocationPermission;
using platform::Placemark;
using testing::FakeGeocoder;
using testing::FakeGeolocation;
using testing::GeocoderReply;

// The data tables below use these types as columns, and QTest keeps column values through Qt's
// meta-type system. The macro has to stand at global scope, so it comes before the anonymous
// namespace.
Q_DECLARE_METATYPE(LocationPermission)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A LocationService wired to the two doubles. The fixture keeps its own shared pointers to them,
// so a test can script them after the service is built and read their counters afterwards. The
// doubles are declared before the service because its initializer uses them, and members are
// initialized in declaration order.
struct Fixture {
    std::shared_ptr<FakeGeolocation> geolocation = std::make_shared<FakeGeolocation>();
    std::shared_ptr<FakeGeocoder> geocoder = std::make_shared<FakeGeocoder>();
    std::unique_ptr<LocationService> service;

    explicit Fixture(std::chrono::milliseconds limit = LocationService::kGeocodingTimeLimit)
        : service(std::make_unique<LocationService>(geolocation, geocoder, limit))
    {}
    // Runs one lookup to its end. The outer optional is empty when there is no position; a
    // position without an address is a filled result whose address() is empty.
    std::optional<LocationResult> locate()
    {
        QFuture<std::optional<LocationResult>> f = service->getCurrentLocation();
        // QVERIFY cannot be used here, since it returns without a value on failure. A lookup that
        // never finishes therefore aborts the whole run with qFatal.
        if (!testing::waitForFinished(f))
            qFatal("getCurrentLocation did not finish");
        return f.result();
    }
};

// The same wait for tests that build their own service, with the real geocoder or the system
// position layer.
std::optional<LocationResult> locateWith(LocationService &service)
{
    QFuture<std::optional<LocationResult>> f = service.getCurrentLocation();
    if (!testing::waitForFinished(f))
        qFatal("getCurrentLocation did not finish");
    return f.result();
}

// Two fixes one second apart, each a GGA sentence followed by an RMC one. The two digits after the
// asterisk are the XOR of the characters between $ and *, so an edited sentence needs a new
// checksum. Angles are degrees and minutes run together: 5321.6802,N is 53 + 21.6802/60 =
// 53.36134, and 00630.3372,W is -(6 + 30.3372/60) = -6.50562.
const QString kNmea = QStringLiteral("$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,*76\r\n"
                                     "$GPRMC,092750.000,A,5321.6802,N,00630.3372,W,0.02,31.66,280511,,,A*43\r\n"
                                     "$GPGGA,092751.000,5321.6802,N,00630.3371,W,1,8,1.03,61.7,M,55.3,M,,*75\r\n"
                                     "$GPRMC,092751.000,A,5321.6802,N,00630.3371,W,0.06,31.66,280511,,,A*45\r\n");

// A short NMEA track in dir; its path.
QString writeTrack(const QTemporaryDir &dir)
{
    QString path = dir.filePath("track.nmea");
    // The local QFile closes, and so flushes, on return, which lets the caller open the path at
    // once. The caller must keep dir alive while the path is in use, because QTemporaryDir deletes
    // its directory when destroyed.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the NMEA track");
    file.write(kNmea.toLatin1());
    return path;
}

} // namespace

// QTest runs each private slot as a test, and fills the rows for a slot from the one with the same
// name plus _data. The two names of such a pair must be changed together.
class TestLocationService : public QObject {
    Q_OBJECT

private slots:
    void addressRule_data();
    void addressRule();
    void firstPlaceMarkCounts();
    void geocodingLimit();
    void failingGeocoder();
    void permissionPaths_data();
    void permissionPaths();
    void positionFailure();
    void textForm();
    void geocoderAgainstStandIn();
    void geocoderReplies_data();
    void geocoderReplies();
    void stalledStandInHitsTheLimit();
    void noGeocoderConfigured();
    void nmeaFileGivesAPosition();
    void missingModuleMeansNoLocation();
};

// The rows pin down the address rule: parts are taken in the order street, name, subLocality,
// locality; empty parts, a name of digits only and repeats of an earlier part are dropped; the
// first three left are joined with a comma and a space.
void TestLocationService::addressRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("street");
    QTest::addColumn<QString>("subLocality");
    QTest::addColumn<QString>("locality");
    QTest::addColumn<std::optional<QString>>("address");
    // QTest checks the type of each streamed value against its column, so a bare std::nullopt
    // would not match. String literals are accepted for QString columns through an overload of
    // their own.
    const std::optional<QString> none;
    QTest::newRow("digits-only name") << "12"
                                      << "Lantern Lane"
                                      << "Riverside"
                                      << "Maple Bay" << std::optional<QString>("Lantern Lane, Riverside, Maple Bay");
    QTest::newRow("street equals name") << "Harbour Road"
                                        << "Harbour Road"
                                        << ""
                                        << "Maple Bay" << std::optional<QString>("Harbour Road, Maple Bay");
    QTest::newRow("all equal") << "Maple Bay"
                               << ""
                               << "Maple Bay"
                               << "Maple Bay" << std::optional<QString>("Maple Bay");
    QTest::newRow("everything equal") << "Quay"
                                      << "Quay"
                                      << "Quay"
                                      << "Quay" << std::optional<QString>("Quay");
    // With no part left the address is an empty optional, not an empty string.
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "" << none;
    QTest::newRow("only a house number") << "7"
                                         << ""
                                         << ""
                                         << "" << none;
    QTest::newRow("empty parts skipped") << ""
                                         << ""
                                         << "Old Town"
                                         << "Maple Bay" << std::optional<QString>("Old Town, Maple Bay");
    // In rule order the parts are Mill Street, Pier, Mill Street, Pier. The last two repeat
    // earlier ones, which also shows that repeats are found when they are not neighbours.
    QTest::newRow("duplicates") << "Pier"
                                << "Mill Street"
                                << "Mill Street"
                                << "Pier" << std::optional<QString>("Mill Street, Pier");
    // Four different parts remain here, so the locality, being last in the order, is cut off.
    QTest::newRow("more than three parts")
        << "Town Library"
        << "Mill Street"
        << "Old Town"
        << "Maple Bay" << std::optional<QString>("Mill Street, Town Library, Old Town");
    // One letter is enough to keep the name: 12B stays, while 12 and 7 in the rows above are
    // dropped.
    QTest::newRow("name with digits and letters") << "12B"
                                                  << ""
                                                  << ""
                                                  << "Maple Bay" << std::optional<QString>("12B, Maple Bay");
    QTest::newRow("chinese") << "人民广场"
                             << "南京东路"
                             << "黄浦区"
                             << "上海市" << std::optional<QString>("南京东路, 人民广场, 黄浦区");
}

void TestLocationService::addressRule()
{
    QFETCH(QString, name);
    QFETCH(QString, street);
    QFETCH(QString, subLocality);
    QFETCH(QString, locality);
    QFETCH(std::optional<QString>, address);
    Fixture f;
    f.geocoder->marks = {Placemark{name, street, subLocality, locality}};
    const auto result = f.locate();
    // QVERIFY leaves the test on failure, which guards the dereferences that follow.
    QVERIFY(result);
    QCOMPARE(result->address(), address);
    // The coordinates are those the position double gives unless told otherwise. They must come
    // through whatever the address rule makes of the place.
    QCOMPARE(result->latitude(), 31.2304);
    QCOMPARE(result->longitude(), 121.4737);
}

void TestLocationService::firstPlaceMarkCounts()
{
    Fixture f;
    // Both marks would give a valid address, so the result shows which one was used, and that the
    // two are not merged.
    f.geocoder->marks = {Placemark{"", "First Street", "", ""}, Placemark{"", "Second Street", "", ""}};
    QCOMPARE(f.locate()->address(), std::optional<QString>("First Street"));
    f.geocoder->marks = {};
    // The capture starts after the first lookup, so the check below concerns only the lookup that
    // finds no place.
    platform::DebugLogCapture log;
    const auto nothing = f.locate();
    QVERIFY(nothing);
    QVERIFY(!nothing->address());
    QVERIFY(!log.contains("Geocoding error")); // an unknown place is no error
}

void TestLocationService::geocodingLimit()
{
    QCOMPARE(LocationService::kGeocodingTimeLimit, 5000ms);
    // A service built with the default limit has to report the same value as the constant.
    QCOMPARE(Fixture().service->geocodingTimeLimit(), 5000ms);
    Fixture f(30ms);
    // The double keeps its reply pending, so only the time limit can end this lookup. The short 30
    // ms limit keeps the test quick.
    f.geocoder->hold = true;
    platform::DebugLogCapture log;
    const auto result = f.locate();
    QVERIFY(result);
    QVERIFY(!result->address());
    QCOMPARE(result->latitude(), 31.2304);
    QVERIFY(log.contains("Geocoding error: "));
    // One call in all: running into the limit does not lead to a second try.
    QCOMPARE(f.geocoder->calls, 1);
}

void TestLocationService::failingGeocoder()
{
    Fixture f;
    f.geocoder->failure = "service down";
    platform::DebugLogCapture log;
    const auto result = f.locate();
    QVERIFY(result);
    QVERIFY(!result->address());
    // lines().contains() needs a whole line to match, unlike log.contains(), which accepts a
    // fragment. The geocoder's own message must follow the prefix unchanged.
    QVERIFY(log.lines().contains("Geocoding error: service down"));
}

// The column check is the permission found first, answer is what a request would return, and an
// empty failure text means that the step does not fail. requests counts the requests made, and
// line is a whole debug line, or empty when no permission line may appear.
void TestLocationService::permissionPaths_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<LocationPermission>("check");
    QTest::addColumn<QString>("checkFailure");
    QTest::addColumn<LocationPermission>("answer");
    QTest::addColumn<QString>("requestFailure");
    QTest::addColumn<bool>("located");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("line");
    using P = LocationPermission;
    // The permission is already granted here, so only the disabled services can stop the lookup.
    QTest::newRow("services off") << false << P::WhileInUse << "" << P::WhileInUse << "" << false << 0
                                  << "Location services are disabled.";
    // The scripted answer would grant access, so a service that asked anyway would show up in both
    // located and requests.
    QTest::newRow("denied forever at the check")
        << true << P::DeniedForever << "" << P::WhileInUse << "" << false << 0 << "Location permission denied forever";
    QTest::newRow("denied, asked, denied")
        << true << P::Denied << "" << P::Denied << "" << false << 1 << "Location permission denied";
    QTest::newRow("denied, asked, denied forever")
        << true << P::Denied << "" << P::DeniedForever << "" << false << 1 << "Location permission denied forever";
    QTest::newRow("denied, asked, granted") << true << P::Denied << "" << P::WhileInUse << "" << true << 1 << "";
    QTest::newRow("denied, asked, always") << true << P::Denied << "" << P::Always << "" << true << 1 << "";
    // Here the scripted answer is a refusal: a needless request would lose the position and raise
    // the count to 1.
    QTest::newRow("while in use") << true << P::WhileInUse << "" << P::Denied << "" << true << 0 << "";
    QTest::newRow("always") << true << P::Always << "" << P::Denied << "" << true << 0 << "";
    // A failing permission check is logged but does not end the lookup. The position is still
    // asked for, without a request in between.
    QTest::newRow("check fails: tried anyway") << true << P::WhileInUse << "no permission service" << P::Denied << ""
                                               << true << 0 << "Error checking permission: no permission service";
    // The request counts as made although it fails, and the lookup still goes on to the position.
    QTest::newRow("request fails: tried anyway") << true << P::Denied << "" << P::Denied << "dialog crashed" << true
                                                 << 1 << "Error checking permission: dialog crashed";
}

void TestLocationService::permissionPaths()
{
    QFETCH(bool, enabled);
    QFETCH(LocationPermission, check);
    QFETCH(QString, checkFailure);
    QFETCH(LocationPermission, answer);
    QFETCH(QString, requestFailure);
    QFETCH(bool, located);
    QFETCH(int, requests);
    QFETCH(QString, line);
    Fixture f;
    f.geolocation->servicesEnabled = enabled;
    f.geolocation->permission = check;
    if (!checkFailure.isEmpty())
        f.geolocation->checkFailure = checkFailure.toStdString();
    f.geolocation->requestAnswer = answer;
    if (!requestFailure.isEmpty())
        f.geolocation->requestFailure = requestFailure.toStdString();
    f.geocoder->marks = {Placemark{"", "Mill Street", "", ""}};
    platform::DebugLogCapture log;
    const auto result = f.locate();
    QCOMPARE(result.has_value(), located);
    QCOMPARE(f.geolocation->requests, requests);
    // The position is asked for exactly once when the path allows it, and not at all when it ends
    // earlier.
    QCOMPARE(f.geolocation->fixes, located ? 1 : 0);
    if (located)
        QCOMPARE(result->address(), std::optional<QString>("Mill Street"));
    // The first letter is left out because filter() is case-sensitive: "ermission" finds both
    // "Permission" and "permission".
    if (line.isEmpty())
        QVERIFY2(log.lines().filter("ermission").isEmpty(), qPrintable(log.lines().join('\n')));
    else
        QVERIFY2(log.lines().contains(line), qPrintable(log.lines().join('\n')));
}

void TestLocationService::positionFailure()
{
    Fixture f;
    f.geolocation->positionFailure = "no position within the time limit";
    platform::DebugLogCapture log;
    QVERIFY(!f.locate());
    QVERIFY(log.lines().contains("Error getting system location: no position within the time limit"));
    // The time limit the service hands to the position layer, which is separate from the geocoding
    // limit.
    QCOMPARE(f.geolocation->lastTimeLimit, 10000ms);
    // Without coordinates there is nothing to look up, so the geocoder must stay unused.
    QCOMPARE(f.geocoder->calls, 0);
}

void TestLocationService::textForm()
{
    // A missing address is printed as null, and the second case shows that a whole number keeps
    // one decimal: -33.0, not -33.
    QCOMPARE(LocationResult(31.2304, 121.4737).toString(),
             QStringLiteral("LocationResult(lat: 31.2304, lng: 121.4737, address: null)"));
    QCOMPARE(LocationResult(-33.0, 151.25, QStringLiteral("Quay")).toString(),
             QStringLiteral("LocationResult(lat: -33.0, lng: 151.25, address: Quay)"));
}

void TestLocationService::geocoderAgainstStandIn()
{
    testing::StandInServer server;
    QVERIFY(server.listen());
    testing::GeocoderStandIn standin(server);
    LocationService service(std::make_shared<FakeGeolocation>(),
                            std::make_shared<platform::NominatimGeocoder>(standin.url()));
    const auto result = locateWith(service);
    QVERIFY(result);
    QCOMPARE(result->address(),
             std::optional<QString>("Lantern Lane, Riverside, Maple Bay")); // the house number is left out
    QCOMPARE(standin.requests().size(), 1);
    const testing::HttpRequest request = standin.requests().first(); // a copy: requests() is a value
    QCOMPARE(request.path, QStringLiteral("/reverse"));
    QCOMPARE(request.query.queryItemValue("format"), QStringLiteral("jsonv2"));
    // Compared as numbers, so the test does not depend on how many digits the geocoder writes into
    // the query.
    QCOMPARE(request.query.queryItemValue("lat").toDouble(), 31.2304);
    QCOMPARE(request.query.queryItemValue("lon").toDouble(), 121.4737);
    // Only the start of the header is checked, so what follows the slash may change.
    QVERIFY(request.header("user-agent").startsWith("Vorlo/"));
}

void TestLocationService::geocoderReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<std::optional<QString>>("address");
    QTest::addColumn<QString>("line"); // a fragment of the debug line, empty: none
    const std::optional<QString> none;
    QTest::newRow("named place") << GeocoderReply::place("Town Library", "Mill Street", "Old Town", "Maple Bay").body
                                 << 200 << std::optional<QString>("Mill Street, Town Library, Old Town") << "";
    // The town fills the locality when the reply has no city.
    QTest::newRow("town instead of city")
        << QByteArray(R"({"name":"","address":{"road":"Dock Road","town":"Little Haven"}})") << 200
        << std::optional<QString>("Dock Road, Little Haven") << "";
    // An error member in a 200 reply means an unknown place. It gives no address and, unlike the
    // rows below, no debug line.
    QTest::newRow("unable to geocode") << QByteArray(R"({"error":"Unable to geocode"})") << 200 << none << "";
    // The status decides here: the body is valid JSON with an error member as in the row above,
    // yet the 500 is what gets reported.
    QTest::newRow("server error") << QByteArray(R"({"error":"boom"})") << 500 << none
                                  << "Geocoding error: geocoder answered 500";
    QTest::newRow("not json") << QByteArray("<html>") << 200 << none << "Geocoding error: geocoder reply is not JSON";
    QTest::newRow("a list") << QByteArray("[]") << 200 << none << "Geocoding error: geocoder reply is not an object";
    // A number is not turned into text. One member of the wrong type costs the whole address.
    QTest::newRow("road as number") << QByteArray(R"({"address":{"road":5}})") << 200 << none
                                    << "Geocoding error: geocoder reply: \"road\" is not a text";
}

void TestLocationService::geocoderReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(std::optional<QString>, address);
    QFETCH(QString, line);
    testing::StandInServer server;
    QVERIFY(server.listen());
    testing::GeocoderStandIn standin(server);
    // The reply has to be queued before the lookup sends its request.
    standin.enqueue(GeocoderReply::raw(body, status));
    LocationService service(std::make_shared<FakeGeolocation>(),
                            std::make_shared<platform::NominatimGeocoder>(standin.url()));
    platform::DebugLogCapture log;
    const auto result = locateWith(service);
    // This holds for every row: a bad geocoder reply costs the address but not the position.
    QVERIFY(result);
    QCOMPARE(result->address(), address);
    if (line.isEmpty())
        QVERIFY(!log.contains("Geocoding error"));
    else
        QVERIFY2(log.contains(line), qPrintable(log.lines().join('\n')));
}

void TestLocationService::stalledStandInHitsTheLimit()
{
    testing::StandInServer server;
    QVERIFY(server.listen());
    testing::GeocoderStandIn standin(server);
    standin.enqueue(GeocoderReply::stalled());
    LocationService service(std::make_shared<FakeGeolocation>(),
                            std::make_shared<platform::NominatimGeocoder>(standin.url()), 100ms);
    platform::DebugLogCapture log;
    const auto result = locateWith(service);
    QVERIFY(result);
    QVERIFY(!result->address());
    QVERIFY(log.contains("Geocoding error: "));
}

// A geocoder without an address to ask behaves like one that knows no place: the position comes
// back alone and nothing is logged as an error.
void TestLocationService::noGeocoderConfigured()
{
    platform::DebugLogCapture log;
    LocationService service(std::make_shared<FakeGeolocation>(),
                            std::make_shared<platform::NominatimGeocoder>(QString()));
    const auto result = locateWith(service);
    QVERIFY(result);
    QVERIFY(!result->address());
    QVERIFY(!log.contains("Geocoding error"));
}

void TestLocationService::nmeaFileGivesAPosition()
{
    QTemporaryDir dir;
    const QString path = writeTrack(dir);
    platform::SystemGeolocation geolocation(path);
    QVERIFY(geolocation.isLocationServiceEnabled());
    QCOMPARE(geolocation.checkPermission(), LocationPermission::WhileInUse);
    QFuture<platform::GeoPosition> fix = geolocation.getCurrentPosition(10s);
    QVERIFY(testing::waitForFinished(fix));
    // This guards the result() calls below: a failed future holds no result, and result() would
    // rethrow its exception.
    QCOMPARE(fix.resultCount(), 1);
    // The tolerance of 1e-4 degrees is about 11 m of latitude. The two fixes in the track differ
    // by less than 0.000002 degrees of longitude, so either may be the one delivered.
    QVERIFY(qAbs(fix.result().latitude - 53.36134) < 1e-4);
    QVERIFY(qAbs(fix.result().longitude - -6.50562) < 1e-4);

    // A track that does not exist counts as location services off, and the permission reads as
    // denied rather than raising an error.
    platform::SystemGeolocation missing(dir.filePath("none.nmea"));
    QVERIFY(!missing.isLocationServiceEnabled());
    QCOMPARE(missing.checkPermission(), LocationPermission::Denied);
}

// Without the location module there is no position source, even with a readable NMEA file: the
// service finds location services off, and the debug log says why.
void TestLocationService::missingModuleMeansNoLocation()
{
    QTemporaryDir dir;
    const QString path = writeTrack(dir);
    QTemporaryDir empty;
    // Points the module lookup at an empty directory. It must be set before the first call that
    // needs the module, which is isLocationServiceEnabled() below.
    qputenv("VORLO_MODULE_DIR", QFile::encodeName(empty.path()));
    platform::LazyModule module("location", platform::kLocationModuleAbi);
    auto geolocation = std::make_shared<platform::SystemGeolocation>(path, module);
    platform::DebugLogCapture log;
    QVERIFY(!geolocation->isLocationServiceEnabled());
    // The load has been tried by now, so the variable can go. The calls further down must still
    // report the failure although it is no longer set.
    qunsetenv("VORLO_MODULE_DIR");
    QVERIFY2(log.contains("Location unavailable: cannot load"), qPrintable(log.lines().join('\n')));
    QVERIFY(log.contains("libvorlo_location.so"));
    QCOMPARE(geolocation->checkPermission(), LocationPermission::Denied);
    QFuture<platform::GeoPosition> fix = geolocation->getCurrentPosition(10s);
    QVERIFY(testing::waitForFinished(fix));
    // The future finishes with an exception instead of a result, so waiting returns but the count
    // is zero.
    QCOMPARE(fix.resultCount(), 0);
    try {
        // waitForFinished() rethrows the stored exception here. Reaching the next line would mean
        // the future ended without one.
        fix.waitForFinished();
        QFAIL("a position without the module");
    } catch (const platform::GeolocationError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("cannot load"), e.what());
    }

    LocationService service(geolocation, std::make_shared<FakeGeocoder>());
    QVERIFY(!locateWith(service));
    QVERIFY(log.lines().contains("Location services are disabled."));
    // Several calls on the same object have needed the module by now, yet the reason is logged a
    // single time.
    QCOMPARE(log.lines().filter("Location unavailable").size(), 1); // said once
}

// Runs the tests under a QCoreApplication, so no display is needed while the futures, network and
// position source still have an event loop. The moc include after it is required because a class
// with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLocationService)
#include "test_location_service.moc"
