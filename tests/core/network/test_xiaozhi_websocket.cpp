// XiaozhiWebSocketManager against the voice stand-in's session: handshake headers and token,
// the hello, reconnects, refused upgrades, server drops and opens that fail before a socket.
#include "app/core/network/xiaozhi_websocket_manager.h"
#include "modules/voice/voice_module.h"
#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"
#include "platform/kit/lazy_module.h"
#include "support/hostile_peer.h"
#include "support/standin_server.h"
#include "support/standin_voice.h"

#include <nlohmann/json.hpp>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vorlo;
using namespace vorlo::testing;

namespace {
QStringList names(const QList<XiaozhiEvent> &events)
{
    // The event's type is used directly as the index, so this table must keep the order of the
    // enumerators' values, and a new event kind needs its name added here.
    static const char *n[] = {"connected", "disconnected", "message", "error", "binaryMessage"};
    QStringList out;
    for (const XiaozhiEvent &e : events)
        out.append(QString::fromLatin1(n[int(e.type)]));
    return out;
}
// Counts by plain substring, so a hello is only found in compact JSON, with no space after the
// colon. The ping in helloFirstAndOnce is not counted.
int hellos(const QStringList &texts)
{
    int n = 0;
    for (const QString &t : texts)
        n += t.contains(QStringLiteral("\"type\":\"hello\"")) ? 1 : 0;
    return n;
}
} // namespace

class XiaozhiWebSocketTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void token_data();
    void token();
    void headersInOrder();
    void helloFirstAndOnce();
    void reconnectClosesTheOldSocketFirst();
    void quickReconnectSendsOneHello();
    void refusedUpgradeReachesTheListeners();
    void serverDrop_data();
    void serverDrop();
    void sendAfterClose();
    void openFails_data();
    void openFails();
    void frameAnnouncingTwoGigabytesIsRefused();

private:
    std::unique_ptr<XiaozhiWebSocketManager> manager(const QString &defaultToken = QStringLiteral("default-tok"));
    // True means only that the connect future finished in time. It finishes for refused and failed
    // opens too, so callers must look at events_ or hasOpenChannel() to learn how it went.
    bool connectAndWait(XiaozhiWebSocketManager &m, const QString &token = QString());

    std::unique_ptr<StandInServer> server_;
    std::unique_ptr<VoiceStandIn> voice_;
    // Filled by the listener that manager() or openFails() adds, in the order the events arrive.
    // The comparisons through names() rely on that order.
    QList<XiaozhiEvent> events_;
};

void XiaozhiWebSocketTest::init()
{
    server_ = std::make_unique<StandInServer>();
    voice_ = std::make_unique<VoiceStandIn>(*server_);
    QVERIFY(server_->listen());
    events_.clear();
}

void XiaozhiWebSocketTest::cleanup()
{
    // Set by the missing-module row of openFails. Removing it here rather than in the test also
    // covers a failed check, which returns from the test function early.
    qunsetenv("VORLO_MODULE_DIR");
    voice_.reset();
    server_.reset();
}

std::unique_ptr<XiaozhiWebSocketManager> XiaozhiWebSocketTest::manager(const QString &defaultToken)
{
    auto m = std::make_unique<XiaozhiWebSocketManager>(
        QStringLiteral("3f:0a:9c:11:e2:7b"), QStringLiteral("7d0c1e51-2f4b-4f3a-9d61-0b8f3c2a1e55"), defaultToken);
    // Added before the manager is handed out, so no event of the first connect can be missed. The
    // listener writes into this object, hence each test keeps its manager as a local that ends
    // before cleanup.
    m->addListener([this](const XiaozhiEvent &e) { events_.append(e); });
    return m;
}

bool XiaozhiWebSocketTest::connectAndWait(XiaozhiWebSocketManager &m, const QString &token)
{
    return waitForFinished(m.connect(voice_->sessionUrl(), token));
}

void XiaozhiWebSocketTest::token_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("defaultToken");
    QTest::addColumn<QString>("sent"); // empty: nothing may be sent
    QTest::newRow("empty token takes the default") << ""
                                                   << "default-tok"
                                                   << "default-tok";
    QTest::newRow("given token unchanged") << "reply-tok"
                                           << "default-tok"
                                           << "reply-tok";
    QTest::newRow("no token at all fails") << ""
                                           << ""
                                           << "";
}

void XiaozhiWebSocketTest::token()
{
    QFETCH(QString, given);
    QFETCH(QString, defaultToken);
    QFETCH(QString, sent);
    voice_->setToken(sent.isEmpty() ? QStringLiteral("unused") : sent);
    auto m = manager(defaultToken);
    QVERIFY(connectAndWait(*m, given));
    if (sent.isEmpty()) {
        QCOMPARE(names(events_), QStringList{"error"});
        // The error has to name the environment variable the user can set, not just say that a
        // token is missing.
        QVERIFY(events_[0].data.toString().contains(QStringLiteral("VORLO_VOICE_TOKEN")));
        QVERIFY(voice_->handshakes().isEmpty()); // no "Bearer " went out
        return;
    }
    QCOMPARE(names(events_), QStringList{"connected"});
    QCOMPARE(voice_->handshakes().size(), 1);
    QCOMPARE(voice_->handshakes()[0].header("authorization"), "Bearer " + sent.toUtf8());
    QVERIFY(m->hasOpenChannel());
}

void XiaozhiWebSocketTest::headersInOrder()
{
    voice_->setToken(QStringLiteral("default-tok"));
    auto m = manager();
    QVERIFY(connectAndWait(*m));
    QCOMPARE(voice_->handshakes().size(), 1);
    const VoiceHandshake &hs = voice_->handshakes()[0];
    QCOMPARE(hs.header("device-id"), QByteArray("3f:0a:9c:11:e2:7b"));
    QCOMPARE(hs.header("client-id"), QByteArray("7d0c1e51-2f4b-4f3a-9d61-0b8f3c2a1e55"));
    QCOMPARE(hs.header("protocol-version"), QByteArray("1"));
    QList<QByteArray> ours;
    // Picks our four names out of all the headers, lowercased because header names ignore case,
    // and keeps the order they arrived in. Headers the WebSocket library adds are skipped, while
    // one of ours sent twice would appear twice and fail the comparison.
    for (const auto &[name, value] : hs.headers)
        if (QList<QByteArray>{"device-id", "client-id", "protocol-version", "authorization"}.contains(name.toLower()))
            ours.append(name.toLower());
    QCOMPARE(ours, (QList<QByteArray>{"device-id", "client-id", "protocol-version", "authorization"}));
}

void XiaozhiWebSocketTest::helloFirstAndOnce()
{
    voice_->setToken(QStringLiteral("default-tok"));
    auto m = manager();
    QVERIFY(connectAndWait(*m));
    QCOMPARE(names(events_), QStringList{"connected"});   // reported once the upgrade was accepted
    m->sendMessage(QStringLiteral(R"({"type":"ping"})")); // sent before the hello: waits for it
    QTRY_COMPARE_WITH_TIMEOUT(voice_->receivedTexts().size(), 2, 10000);
    QCOMPARE(voice_->receivedTexts()[1], QStringLiteral(R"({"type":"ping"})"));
    // ordered_json keeps the keys in the order they were received, so dumping it again checks the
    // order of the fields as well as their values. A plain json object would sort them and hide a
    // change.
    const auto hello = nlohmann::ordered_json::parse(voice_->receivedTexts()[0].toStdString());
    QCOMPARE(
        QString::fromStdString(hello.dump()),
        QStringLiteral(R"({"type":"hello","version":1,"features":{"mcp":true},"transport":"websocket",)"
                       R"("audio_params":{"format":"opus","sample_rate":16000,"channels":1,"frame_duration":60}})"));
    // The stand-in's hello answer arrives as a message event.
    QTRY_COMPARE_WITH_TIMEOUT(names(events_), (QStringList{"connected", "message"}), 10000);
    QVERIFY(events_[1].data.toString().contains(QStringLiteral("standin-session-")));
}

void XiaozhiWebSocketTest::reconnectClosesTheOldSocketFirst()
{
    voice_->setToken(QStringLiteral("default-tok"));
    auto m = manager();
    QVERIFY(connectAndWait(*m));
    // Waiting for the first hello proves that the first session is open on the server's side, so
    // the next sessionOpened must belong to the second connect.
    QTRY_COMPARE_WITH_TIMEOUT(hellos(voice_->receivedTexts()), 1, 10000);
    QSignalSpy closed(voice_.get(), &VoiceStandIn::sessionClosed);
    int closedBeforeSecond = -1;
    // Notes how many sessions had closed at the moment the second one opened. -1 means no open was
    // seen, and the test on it keeps a later open from overwriting the number. The 1 expected
    // below therefore means old socket closed first, new one opened after.
    connect(voice_.get(), &VoiceStandIn::sessionOpened, this, [&] {
        if (closedBeforeSecond < 0)
            closedBeforeSecond = int(closed.size());
    });
    QVERIFY(connectAndWait(*m));
    QCOMPARE(closedBeforeSecond, 1);
    // value(0) yields 0 when no close code was recorded, so a link that just broke off fails here
    // as well.
    QCOMPARE(voice_->closeCodes().value(0), 1000);
    QCOMPARE(names(events_).count(QStringLiteral("connected")), 2);
    QVERIFY(m->hasOpenChannel());
    // One hello for each socket, 2 in all; the reconnect must greet the server again.
    QTRY_COMPARE_WITH_TIMEOUT(hellos(voice_->receivedTexts()), 2, 10000);
    QCOMPARE(voice_->openSessions(), 1);
}

void XiaozhiWebSocketTest::quickReconnectSendsOneHello()
{
    voice_->setToken(QStringLiteral("default-tok"));
    auto m = manager();
    QVERIFY(connectAndWait(*m));
    // Before the 200 ms hello: drop it with the old socket and connect again at once.
    QFuture<void> closing = m->disconnect();
    QVERIFY(connectAndWait(*m));
    // The disconnect was not awaited before connecting. By the time the second connect is done,
    // the first socket's closing must be done too.
    QVERIFY(closing.isFinished());
    QTRY_COMPARE_WITH_TIMEOUT(hellos(voice_->receivedTexts()), 1, 10000);
    // The new socket's own hello came 200 ms after its connect; the old timer would have fired
    // before it, so one hello now means the old one was cancelled.
    QCOMPARE(voice_->handshakes().size(), 2);
    // Counts all texts, not only hellos, so nothing else from the first connection may have
    // slipped through.
    QCOMPARE(voice_->receivedTexts().size(), 1);
    QVERIFY(m->hasOpenChannel());
}

void XiaozhiWebSocketTest::refusedUpgradeReachesTheListeners()
{
    voice_->setRefuseUpgrades(true);
    auto m = manager();
    // A refusal still finishes the future; it is reported through the error event, not by a
    // connect that hangs.
    QVERIFY(connectAndWait(*m));
    QCOMPARE(names(events_), QStringList{"error"});
    QVERIFY(!m->hasOpenChannel());
    m->sendMessage(QStringLiteral("{}")); // dropped quietly
    // Still one handshake after the send: a message without a channel does not open a new
    // connection.
    QCOMPARE(voice_->handshakes().size(), 1);
    QVERIFY(!voice_->handshakes()[0].accepted);
}

void XiaozhiWebSocketTest::serverDrop_data()
{
    QTest::addColumn<bool>("clean");
    QTest::newRow("close 1000, empty reason") << true;
    QTest::newRow("broken link") << false;
}

void XiaozhiWebSocketTest::serverDrop()
{
    QFETCH(bool, clean);
    voice_->setToken(QStringLiteral("default-tok"));
    auto m = manager();
    QVERIFY(connectAndWait(*m));
    QTRY_COMPARE_WITH_TIMEOUT(voice_->openSessions(), 1, 10000);
    if (clean)
        voice_->closeSessions();
    else
        voice_->dropSessions();
    QTRY_VERIFY_WITH_TIMEOUT(names(events_).contains(QStringLiteral("disconnected")), 10000);
    QVERIFY(!m->hasOpenChannel());
    // One more pass of the event loop gives a second disconnected event, or a late error, the
    // chance to show up before the counts are checked.
    QCoreApplication::processEvents();
    QCOMPARE(names(events_).count(QStringLiteral("disconnected")), 1);
    QVERIFY(!names(events_).contains(QStringLiteral("error")));
}

void XiaozhiWebSocketTest::sendAfterClose()
{
    voice_->setToken(QStringLiteral("default-tok"));
    auto m = manager();
    QVERIFY(connectAndWait(*m));
    QVERIFY(waitForFinished(m->disconnect()));
    QVERIFY(!m->hasOpenChannel());
    const int before = int(events_.size());
    m->sendMessage(QStringLiteral(R"({"type":"listen"})"));
    m->sendMessage(QByteArray("\x01\x02"));
    QCOMPARE(int(events_.size()), before);
    // The disconnect came before the 200 ms hello was due, so the count is 0: neither the hello
    // nor the text nor the binary message reached the server.
    QCOMPARE(voice_->receivedFrames(), 0);
}

void XiaozhiWebSocketTest::openFails_data()
{
    QTest::addColumn<QString>("url"); // empty: the stand-in's session
    QTest::addColumn<bool>("moduleMissing");
    QTest::addColumn<QString>("logged");
    QTest::newRow("bad address") << "not a url" << false << "连接创建失败: 无效的 WebSocket 地址";
    QTest::newRow("voice module missing") << "" << true << "连接创建失败: 语音模块不可用: cannot load";
}

// The listeners learn of it as of any failed open: one error, no channel, and the debug log
// says why.
void XiaozhiWebSocketTest::openFails()
{
    QFETCH(QString, url);
    QFETCH(bool, moduleMissing);
    QFETCH(QString, logged);
    voice_->setToken(QStringLiteral("default-tok"));
    // Stays empty and lives until the test returns, so the directory exists but holds no library
    // for as long as the loader may look in it.
    QTemporaryDir empty;
    if (moduleMissing)
        qputenv("VORLO_MODULE_DIR", QFile::encodeName(empty.path()));
    // A loader of its own: the suite's shared one may have loaded the module already.
    platform::LazyModule module("voice", voice::kVoiceModuleAbi);
    // Built by hand because manager() has no parameter for the loader. The module is declared
    // first, so it outlives the manager that uses it.
    XiaozhiWebSocketManager m(QStringLiteral("3f:0a:9c:11:e2:7b"),
                              QStringLiteral("7d0c1e51-2f4b-4f3a-9d61-0b8f3c2a1e55"), QStringLiteral("default-tok"),
                              module);
    m.addListener([this](const XiaozhiEvent &e) { events_.append(e); });
    platform::DebugLogCapture log;
    QVERIFY(waitForFinished(m.connect(url.isEmpty() ? voice_->sessionUrl() : url, QStringLiteral("t"))));
    QCOMPARE(names(events_), QStringList{"error"});
    QVERIFY(!m.hasOpenChannel());
    QVERIFY(voice_->handshakes().isEmpty());
    const QString lines = log.lines().join(u'\n');
    QVERIFY2(lines.contains(logged), qPrintable(lines));
    if (moduleMissing)
        QVERIFY2(lines.contains(QStringLiteral("libvorlo_voice.so")), qPrintable(lines));
}

// A server that announces a 2 GB binary frame and keeps sending it: the manager refuses the
// frame with 1009 as soon as its header is read, the listeners learn that the link ended,
// and the process never holds more than twice the frame cap.
void XiaozhiWebSocketTest::frameAnnouncingTwoGigabytesIsRefused()
{
    PeakMemory::returnLargeBlocks();
    HostilePeer peer(HostilePeer::Mode::WebSocketFlood);
    // 256 << 20 is 268,435,456 bytes (256 MiB), only part of the announced 2 GB.
    peer.floodBytes = qint64(256) << 20;
    QVERIFY(peer.listen());
    auto m = manager();
    // Made before the connect, so that the growth read at the end covers the whole flood.
    PeakMemory memory;
    QVERIFY(waitForFinished(m->connect(peer.wsUrl(QStringLiteral("/xiaozhi/v1/")), QStringLiteral("tok"))));
    QTRY_VERIFY(!m->hasOpenChannel());
    // Until the peer has seen a close code the value reads as 0, which keeps the wait going
    // instead of failing on an empty optional.
    QTRY_COMPARE(peer.closeCodeReceived().value_or(0), 1009);
    QVERIFY(!names(events_).contains(QStringLiteral("binaryMessage")));
    // Either event tells the listeners that the link ended, so the test does not tie the manager
    // to one of them.
    QVERIFY(names(events_).contains(QStringLiteral("disconnected"))
            || names(events_).contains(QStringLiteral("error")));
    const qint64 grewKiB = memory.growthKiB();
    const qint64 capKiB = platform::JsonSource::webSocketFrame.maxBytes / 1024;
    qInfo("frame flood: %lld KiB sent, peak grew by %lld KiB", peer.bytesSent() / 1024, grewKiB);
    // The skip comes after the protocol checks, so a sanitizer run still proves the refusal and
    // leaves out the memory bound alone.
    if (!PeakMemory::meaningful())
        QSKIP("resident memory says nothing under the sanitizer's allocator");
    QVERIFY2(grewKiB <= 2 * capKiB, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grewKiB)));
}

// Runs under a QCoreApplication, with no display needed; sockets and timers need its event loop.
// The moc file is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(XiaozhiWebSocketTest)
#include "test_xiaozhi_websocket.moc"
