// The voice device identity and the activation exchange against the voice stand-in.
#include "app/core/network/xiaozhi_device_info.h"
#include "app/core/network/xiaozhi_ota_service.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/secure_store.h"
#include "support/standin_server.h"
#include "support/standin_voice.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vorlo;
using namespace vorlo::testing;

namespace {

// A secure store whose reads can be made to fail.
class FlakySecureStore : public platform::MemorySecureStore {
public:
    // Counts each call, including those that fail, and then either passes it on or returns a
    // future that is already finished and holds an exception. That exception is thrown when the
    // caller asks for the result. Writes are not overridden, so they still work while reads fail,
    // and the identity rows depend on this.
    QFuture<std::optional<QString>> read(const QString &key) override
    {
        ++reads;
        if (failReads) {
            QPromise<std::optional<QString>> p;
            p.start();
            p.setException(std::make_exception_ptr(platform::SecureStoreError("keyring locked")));
            p.finish();
            return p.future();
        }
        return MemorySecureStore::read(key);
    }
    // Can be switched at any time and acts on the next read.
    bool failReads = false;
    int reads = 0;
};

// Waits up to 60 s and hands out the result. A timeout throws, because the QVERIFY macros return
// without a value and cannot be used in a function that returns one. An exception held by the
// future is rethrown by result(). For void there is nothing to fetch.
template <class T>
T await(const QFuture<T> &f)
{
    if (!waitForFinished(f, 60000))
        throw std::runtime_error("future did not finish");
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

// Six lower-case pairs, anchored at both ends, so a dropped leading zero ("a:" for "0a:") fails
// the match.
const QRegularExpression kMac(QStringLiteral("^([0-9a-f]{2}:){5}[0-9a-f]{2}$"));
// A version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
const QRegularExpression kUuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

} // namespace

// Each test function, and each data row, gets new stores, a new identity object and a new server
// from init(). Identity tests look at the stores directly; exchange tests queue a reply on voice_,
// run a service from ota() and examine the future or the request that arrived.
class XiaozhiActivationTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void identity_data();
    void identity();
    void identityIsCachedAndReset();
    void macFormat();
    void board_data();
    void board();
    void requestCarriesTheIdentity();
    void replies_data();
    void replies();
    void unreachableServer();
    void stallPastTheTimeLimit();

private:
    std::unique_ptr<XiaozhiOtaService> ota(std::chrono::milliseconds limit = XiaozhiOtaService::kTimeLimit);

    // Shared by all tests of the run, which is why init() has to give each database its own name.
    QTemporaryDir dir_;
    // Held by its concrete type so that tests can reach failReads, reads and values(); info_ uses
    // the same object.
    std::shared_ptr<FlakySecureStore> secure_;
    std::shared_ptr<platform::PreferencesStore> prefs_;
    std::shared_ptr<XiaozhiDeviceInfo> info_;
    std::unique_ptr<StandInServer> server_;
    std::unique_ptr<VoiceStandIn> voice_;
};

// Runs before each data row as well as each function. A failed check here makes Qt Test skip the
// test body.
void XiaozhiActivationTest::init()
{
    secure_ = std::make_shared<FlakySecureStore>();
    // The name joins the clock in milliseconds with the function name, so a row does not find the
    // identity that an earlier one stored.
    prefs_ = platform::PreferencesStore::open(
        dir_.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()) + QTest::currentTestFunction() + ".sqlite"));
    info_ = std::make_shared<XiaozhiDeviceInfo>(secure_, prefs_);
    // A fixed model and system keep the board block the same on whichever machine runs the tests.
    info_->setPlatformDescription(QStringLiteral("iPhone"), QStringLiteral("iOS 17.0"));
    server_ = std::make_unique<StandInServer>();
    voice_ = std::make_unique<VoiceStandIn>(*server_);
    QVERIFY(server_->listen());
}

void XiaozhiActivationTest::cleanup()
{
    voice_.reset();
    server_.reset();
    info_.reset();
    prefs_.reset();
    secure_.reset();
}

std::unique_ptr<XiaozhiOtaService> XiaozhiActivationTest::ota(std::chrono::milliseconds limit)
{
    return std::make_unique<XiaozhiOtaService>(voice_->otaUrl(), info_, limit);
}

// An empty value means that nothing is stored beforehand. secureWritten tells whether the secure
// store must hold the returned address afterwards; when it is false, an earlier value there must
// be unchanged.
void XiaozhiActivationTest::identity_data()
{
    QTest::addColumn<QString>("secureValue");
    QTest::addColumn<QString>("prefsValue");
    QTest::addColumn<bool>("secureReadFails");
    QTest::addColumn<QString>("expected"); // "secure", "prefs" or "new"
    QTest::addColumn<bool>("secureWritten");
    QTest::newRow("first run") << ""
                               << "" << false << "new" << true;
    QTest::newRow("secure value wins") << "0a:0b:0c:0d:0e:0f"
                                       << "11:11:11:11:11:11" << false << "secure" << false;
    // The address moves from the preferences to the secure store, and the old copy stays where it
    // is.
    QTest::newRow("migration from the preferences") << ""
                                                    << "3f:0a:9c:11:e2:7b" << false << "prefs" << true;
    // A failed read does not show that the secure store is empty. The preferences value is used
    // for now, and 0a:0b:0c:0d:0e:0f must not be overwritten with it.
    QTest::newRow("failed secure read keeps the identity") << "0a:0b:0c:0d:0e:0f"
                                                           << "3f:0a:9c:11:e2:7b" << true << "prefs" << false;
    // With no value to be had from either store, a new address is made and written to both,
    // although the read failed.
    QTest::newRow("failed secure read, nothing stored") << ""
                                                        << "" << true << "new" << true;
}

// Seeds the stores, asks for the address once, and then checks three things: where the address
// came from, what the secure store holds, and what the preferences hold.
void XiaozhiActivationTest::identity()
{
    QFETCH(QString, secureValue);
    QFETCH(QString, prefsValue);
    QFETCH(bool, secureReadFails);
    QFETCH(QString, expected);
    QFETCH(bool, secureWritten);
    // Seeds are written only when not empty, so an empty column leaves the key absent instead of
    // storing an empty text.
    if (!secureValue.isEmpty())
        await(secure_->write(XiaozhiDeviceInfo::kMacSecureKey, secureValue));
    if (!prefsValue.isEmpty())
        prefs_->setString(XiaozhiDeviceInfo::kMacPrefsKey, prefsValue);
    secure_->failReads = secureReadFails;
    const QString &before = secureValue;

    // info_ was built in init(), before the seeds went in, so the address has to be looked up on
    // this call and not at construction.
    const QString mac = await(info_->getDeviceMacAddress());
    QVERIFY2(kMac.match(mac).hasMatch(), qPrintable(mac));
    if (expected == u"secure")
        QCOMPARE(mac, secureValue);
    else if (expected == u"prefs")
        QCOMPARE(mac, prefsValue);
    else
        QVERIFY(mac != secureValue && mac != prefsValue);
    // values() looks into the store directly, so this works while reads fail and does not change
    // the read count.
    const auto stored = secure_->values().find(XiaozhiDeviceInfo::kMacSecureKey);
    if (secureWritten) {
        QVERIFY(stored != secure_->values().end());
        QCOMPARE(stored->second, mac);
    } else if (!before.isEmpty()) {
        QCOMPARE(stored->second, before); // untouched
    }
    // Only a new address is written to the preferences. When the secure value wins, a different
    // address there stays as it was: 11:11:11:11:11:11 is not brought into line.
    QCOMPARE(prefs_->getString(XiaozhiDeviceInfo::kMacPrefsKey).value_or(QString()),
             expected == u"new" ? mac : prefsValue);
}

// Covers the three lifetimes of an identity: repeated calls on one object, a second object over
// the same stores, and the change that reset() brings.
void XiaozhiActivationTest::identityIsCachedAndReset()
{
    const QString mac = await(info_->getDeviceMacAddress());
    const QString id = await(info_->getDeviceClientId());
    QVERIFY(kUuid.match(id).hasMatch());
    QCOMPARE(prefs_->getString(XiaozhiDeviceInfo::kClientIdPrefsKey), std::optional(id));
    // The count is taken after the first lookup, so any later access to the secure store would
    // show up as a difference.
    const int reads = secure_->reads;
    QCOMPARE(await(info_->getDeviceMacAddress()), mac);
    QCOMPARE(await(info_->getDeviceClientId()), id);
    QCOMPARE(secure_->reads, reads); // served from memory

    // A second object over the same stores finds the same identity.
    XiaozhiDeviceInfo again(secure_, prefs_);
    QCOMPARE(await(again.getDeviceMacAddress()), mac);

    // Planted by hand so that its removal can be seen; without it the check after reset() would
    // pass even if the key were ignored.
    prefs_->setString(XiaozhiDeviceInfo::kLegacyDeviceIdKey, QStringLiteral("old"));
    QVERIFY(waitForFinished(info_->reset()));
    QVERIFY(!prefs_->contains(XiaozhiDeviceInfo::kLegacyDeviceIdKey));
    QVERIFY(!prefs_->contains(XiaozhiDeviceInfo::kMacPrefsKey));
    QVERIFY(secure_->values().empty());
    // The same object is asked again, so reset() must also have dropped the values in memory.
    // Otherwise the old pair would come back although the stores are empty.
    const QString newMac = await(info_->getDeviceMacAddress());
    const QString newId = await(info_->getDeviceClientId());
    QVERIFY(newMac != mac);
    QVERIFY(newId != id);
}

void XiaozhiActivationTest::macFormat()
{
    // Leading zeros kept, lower case, six pairs.
    for (int i = 0; i < 200; ++i) {
        // Random input makes leading zeros turn up. One byte in 16 is below 0x10, so 200 addresses
        // of six bytes hold about 75 of them, and a formatter that dropped the zero would be
        // caught.
        const QString mac = XiaozhiDeviceInfo::macFromUuidText(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QVERIFY2(kMac.match(mac).hasMatch(), qPrintable(mac));
    }
    // The MD5 of a fixed text, worked out independently.
    const QByteArray md5 = QCryptographicHash::hash("00000000-0000-4000-8000-000000000000", QCryptographicHash::Md5);
    // The hash is taken over the UUID's text with its dashes, not its 16 raw bytes. The first six
    // bytes of the digest become the six pairs.
    QCOMPARE(XiaozhiDeviceInfo::macFromUuidText(QStringLiteral("00000000-0000-4000-8000-000000000000")),
             QString::fromLatin1(md5.left(6).toHex(':')));
}

// The type is the model in lower case with the blank turned into a hyphen. The name puts the
// system in brackets after the model and keeps any brackets the system text already has, as the
// desktop row shows.
void XiaozhiActivationTest::board_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("blank in the model") << "iPad Pro"
                                        << "iOS 17.4"
                                        << "ipad-pro"
                                        << "iPad Pro (iOS 17.4)";
    QTest::newRow("plain") << "iPhone"
                           << "iOS 17.0"
                           << "iphone"
                           << "iPhone (iOS 17.0)";
    QTest::newRow("desktop") << "Unknown"
                             << "Debian GNU/Linux 12 (bookworm)"
                             << "unknown"
                             << "Unknown (Debian GNU/Linux 12 (bookworm))";
}

void XiaozhiActivationTest::board()
{
    QFETCH(QString, model);
    QFETCH(QString, os);
    QFETCH(QString, type);
    QFETCH(QString, name);
    QCOMPARE(XiaozhiOtaService::boardType(model), type);
    QCOMPARE(XiaozhiOtaService::boardName(model, os), name);
}

void XiaozhiActivationTest::requestCarriesTheIdentity()
{
    // Replaces the description from init() with a model that contains a blank, so the request
    // shows both forms: "ipad-pro" as type and "iPad Pro" in the name.
    info_->setPlatformDescription(QStringLiteral("iPad Pro"), QStringLiteral("iOS 17.4"));
    // The service is a temporary that lives until the end of this statement. await() finishes
    // within it, so the service outlasts its own request.
    const OtaResponse r = await(ota()->checkAppUpdates());
    QVERIFY(r.websocket);
    QCOMPARE(r.websocket->url, voice_->sessionUrl());
    QCOMPARE(r.mqtt->clientId, QStringLiteral("standin-client"));
    QCOMPARE(voice_->otaRequests().size(), 1);
    const HttpRequest req = voice_->otaRequests().first();
    // Asked for only after the request, so the match also shows that the service sent the identity
    // that info_ keeps and not one of its own.
    const QString mac = await(info_->getDeviceMacAddress());
    const QString id = await(info_->getDeviceClientId());
    QCOMPARE(req.header("device-id"), mac.toUtf8());
    QCOMPARE(req.header("client-id"), id.toUtf8());
    QCOMPARE(req.header("user-agent"), QByteArray("tamsel_agent_app/1.0.0"));
    QCOMPARE(req.header("accept-language"), QByteArray("zh-CN"));
    QCOMPARE(req.header("content-type"), QByteArray("application/json"));
    // ordered_json keeps the keys as they arrived. The default json type sorts them, and the order
    // check below would then pass for any order.
    const auto body = nlohmann::ordered_json::parse(req.body.toStdString());
    // Keys in the protocol's order.
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    QCOMPARE(keys, (std::vector<std::string>{"application", "board", "mac_address", "uuid"}));
    // Compared as text, so the order type, name, mac counts as well as the values.
    QCOMPARE(body["board"].dump(),
             nlohmann::ordered_json({{"type", "ipad-pro"}, {"name", "iPad Pro (iOS 17.4)"}, {"mac", mac.toStdString()}})
                 .dump());
    QCOMPARE(QString::fromStdString(body["uuid"]), id);
    QCOMPARE(QString::fromStdString(body["application"]["version"]), QStringLiteral("1.0.0"));
    // Only the fixed start is compared; what follows it is left open.
    QVERIFY(QString::fromStdString(body["application"]["elf_sha256"]).startsWith(QStringLiteral("client_app_1.0.0_")));
}

// A failure text that ends in a blank is compared as a prefix, because the detail after it is not
// fixed. A failureStatus of 0 stands for an exception without a status code.
void XiaozhiActivationTest::replies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("failure"); // empty: success
    QTest::addColumn<int>("failureStatus");
    QTest::addColumn<bool>("activation");
    QTest::addColumn<bool>("websocket");
    const QByteArray both =
        R"({"activation":{"code":"123456","message":"请在控制台输入 123456"},"websocket":{"url":"wss://x/","token":"t"}})";
    QTest::newRow("websocket block") << 200 << QByteArray(R"({"websocket":{"url":"wss://v/xiaozhi/v1/","token":"t"}})")
                                     << QByteArray("application/json") << "" << 0 << false << true;
    QTest::newRow("both blocks") << 200 << both << QByteArray("application/json") << "" << 0 << true << true;
    QTest::newRow("no block") << 200 << QByteArray(R"({"server_time":{"timestamp":1}})")
                              << QByteArray("application/json") << "" << 0 << false << false;
    // An explicit null counts as a missing block, not as one of the wrong type, so the exchange
    // succeeds.
    QTest::newRow("null blocks are absent") << 200 << QByteArray(R"({"activation":null,"websocket":null,"mqtt":null})")
                                            << QByteArray("application/json") << "" << 0 << false << false;
    QTest::newRow("403 with an error text") << 403 << QByteArray(R"({"error":"设备被禁用"})")
                                            << QByteArray("application/json") << "设备被禁用" << 403 << false << false;
    QTest::newRow("403 with a message text") << 403 << QByteArray(R"({"message":"denied"})")
                                             << QByteArray("application/json") << "denied" << 403 << false << false;
    // With neither an error nor a message text in the object, a fixed text is used, and the HTTP
    // status is still reported.
    QTest::newRow("404 object without texts") << 404 << QByteArray(R"({"code":7})") << QByteArray("application/json")
                                              << "Unknown error" << 404 << false << false;
    // The body is not JSON, so the message is built from the status code and its reason phrase.
    QTest::newRow("500 with HTML") << 500 << QByteArray("<html><body>oops</body></html>") << QByteArray("text/html")
                                   << "HTTP 500: Internal Server Error" << 500 << false << false;
    // The HTTP status was 200, so the failure lies in the content and the exception carries no
    // status code.
    QTest::newRow("invalid JSON") << 200 << QByteArray("{not json") << QByteArray("application/json")
                                  << "响应数据格式错误" << 0 << false << false;
    // JSON, but not an object: a reply of the wrong type.
    QTest::newRow("a list") << 200 << QByteArray("[1,2]") << QByteArray("application/json") << "未知错误: " << 0
                            << false << false;
    QTest::newRow("a text") << 200 << QByteArray("\"ok\"") << QByteArray("application/json") << "未知错误: " << 0
                            << false << false;
    QTest::newRow("null") << 200 << QByteArray("null") << QByteArray("application/json") << "未知错误: " << 0 << false
                          << false;
    QTest::newRow("block of the wrong type") << 200 << QByteArray(R"({"websocket":"wss://x"})")
                                             << QByteArray("application/json") << "未知错误: " << 0 << false << false;
    QTest::newRow("field of the wrong type") << 200 << QByteArray(R"({"websocket":{"url":7,"token":"t"}})")
                                             << QByteArray("application/json") << "未知错误: " << 0 << false << false;
    // The websocket block is valid here, yet the timestamp of the wrong type fails the whole
    // reply. Fields are checked even when the block that matters is sound.
    QTest::newRow("unkept field of the wrong type")
        << 200 << QByteArray(R"({"websocket":{"url":"wss://x/"},"server_time":{"timestamp":"now"}})")
        << QByteArray("application/json") << "未知错误: " << 0 << false << false;
}

// Takes each row down one of two paths: an empty failure text expects a result, any other expects
// an OtaException.
void XiaozhiActivationTest::replies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, failure);
    QFETCH(int, failureStatus);
    QFETCH(bool, activation);
    QFETCH(bool, websocket);
    voice_->enqueueOta(OtaReply::raw(status, body, contentType));
    // Kept in a variable, unlike in the identity test, because the request is still running when
    // the next statements execute.
    auto service = ota();
    QFuture<OtaResponse> f = service->checkAppUpdates();
    // This helper only waits, with a check that the future finished at all. The exception comes
    // out further down, when the future's own waitForFinished() rethrows it.
    QVERIFY(waitForFinished(f));
    if (failure.isEmpty()) {
        const OtaResponse r = f.result();
        QCOMPARE(bool(r.activation), activation);
        QCOMPARE(bool(r.websocket), websocket);
        if (activation) {
            QCOMPARE(r.activation->code, QStringLiteral("123456"));
            QCOMPARE(r.activation->message, QStringLiteral("请在控制台输入 123456"));
        }
        return;
    }
    try {
        f.waitForFinished();
        // Reached only when nothing was thrown. QFAIL records the failure and returns, so the
        // catch below does not swallow it. An exception of another type passes the catch and fails
        // the test too.
        QFAIL("the exchange should fail");
    } catch (const OtaException &e) {
        // "未知错误: " ends in a blank and is matched as a prefix; "denied" does not and must be
        // equal.
        QVERIFY2(failure.endsWith(u' ') ? e.message().startsWith(failure) : e.message() == failure,
                 qPrintable(e.message()));
        QCOMPARE(e.statusCode().value_or(0), failureStatus);
        QVERIFY(e.toString().startsWith(QStringLiteral("OtaException: ")));
    }
}

// Listening without a port number lets the system pick a free one. After close() nothing answers
// there, so the connection is refused at once and no time limit comes into play.
void XiaozhiActivationTest::unreachableServer()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    XiaozhiOtaService service(QStringLiteral("http://127.0.0.1:%1/xiaozhi/ota/").arg(port), info_);
    QFuture<OtaResponse> f = service.checkAppUpdates();
    QVERIFY(waitForFinished(f));
    try {
        f.waitForFinished();
        QFAIL("the exchange should fail");
    } catch (const OtaException &e) {
        // A connection that never came about has its own message, distinct from the "未知错误: "
        // prefix that a stalled reply gives.
        QCOMPARE(e.message(), QStringLiteral("网络连接失败，请检查网络设置"));
    }
}

// The server accepts the request but does not complete its reply, so only the service's own limit
// can end the exchange. Passing 300 ms to ota() keeps the test short, while the first check pins
// the default that other callers get.
void XiaozhiActivationTest::stallPastTheTimeLimit()
{
    // The limit is 30 s in the app; the rule is the same with a shorter one.
    QCOMPARE(XiaozhiOtaService::kTimeLimit, std::chrono::milliseconds(30000));
    voice_->enqueueOta(OtaReply::stalled());
    auto service = ota(std::chrono::milliseconds(300));
    QFuture<OtaResponse> f = service->checkAppUpdates();
    QVERIFY(waitForFinished(f));
    try {
        f.waitForFinished();
        QFAIL("the exchange should fail");
    } catch (const OtaException &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("未知错误: ")), qPrintable(e.message()));
        // No reply was completed, so there is no HTTP status to report.
        QVERIFY(!e.statusCode());
    }
}

// Starts a QCoreApplication without the GUI: the network code needs an event loop, but no test
// here uses a widget.
QTEST_GUILESS_MAIN(XiaozhiActivationTest)
#include "test_xiaozhi_activation.moc"
