// XiaozhiService against the voice stand-in: the activation outcomes, the address rule, the
// protocol messages in each mode, audio both ways, abort, and a device reset.
#include "app/core/network/xiaozhi_device_info.h"
#include "app/core/network/xiaozhi_service.h"
#include "app/core/utils/audio_util.h"
#include "platform/base/debug_log.h"
#include "platform/kit/secure_store.h"
#include "support/fake_audio.h"
#include "support/standin_server.h"
#include "support/standin_voice.h"

#include <nlohmann/json.hpp>

#include <QTest>

using namespace vorlo;
using namespace vorlo::testing;

namespace {
// Uses the enumerator's integer value as an index, so the table must keep the order of
// XiaozhiServiceEventType: index 0 gives "connected", index 10 "needActivation". An enumerator
// inserted in the middle without its entry here shifts the later names, and one past the end reads
// outside the array.
QString name(XiaozhiServiceEventType t)
{
    static const char *n[] = {"connected", "disconnected",   "textMessage",   "audioData",
                              "error",     "voiceCallStart", "userMessage",   "sttResult",
                              "ttsStart",  "ttsStop",        "needActivation"};
    return QString::fromLatin1(n[int(t)]);
}
// The false turns exceptions off: broken text gives a discarded value, for which is_object() is
// false. The ordered type keeps keys as they arrived, so a dump() can be compared with a literal.
nlohmann::ordered_json parse(const QString &t)
{
    return nlohmann::ordered_json::parse(t.toStdString(), nullptr, false);
}
} // namespace

// QtTest calls init() and cleanup() around each test function and around each row of a data-driven
// one. The service itself is a local of the test, so it is gone before cleanup() takes the servers
// and the audio away.
class XiaozhiServiceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void addressRule_data();
    void addressRule();
    void refusedAddressSendsNoToken();
    void activationWithEmptyMessage();
    void activationWinsOverWebsocket();
    void noWebsocketBlock();
    void emptyUrlTakesTheDefault();
    void refusedUpgradeFailsTheConnect();
    void messages_data();
    void messages();
    void speakStartOnce();
    void binaryFramesPerMode();
    void abortNeedsASession();
    void listenWithSkippedRecording();
    void microphoneStartEndsWithTheListen_data();
    void microphoneStartEndsWithTheListen();
    void typedText();
    void resetSendsTheNewIdentity();
    void hostileTextsAreLoggedShortAndMasked();

private:
    std::unique_ptr<XiaozhiService> session();
    bool connectSession(XiaozhiService &s);
    QStringList eventNames() const;
    QStringList sentOfType(const QString &type) const;

    std::unique_ptr<FakeAudio> audio_;
    std::unique_ptr<StandInServer> server_;
    // Built on *server_, so it has to be destroyed first; cleanup() does that explicitly.
    std::unique_ptr<VoiceStandIn> voice_;
    // Shared with the device info made in session(), which keeps the device's identity here
    // instead of in the system's store.
    std::shared_ptr<platform::MemorySecureStore> secure_;
    // Filled by the listener that session() installs. A test clears it midway to look only at what
    // a later step causes.
    QList<XiaozhiServiceEvent> events_;
};

void XiaozhiServiceTest::init()
{
    audio_ = std::make_unique<FakeAudio>();
    server_ = std::make_unique<StandInServer>();
    voice_ = std::make_unique<VoiceStandIn>(*server_);
    // A failed QVERIFY here makes QtTest skip the test function, so no test runs against a server
    // that is not listening.
    QVERIFY(server_->listen());
    secure_ = std::make_shared<platform::MemorySecureStore>();
    events_.clear();
}

void XiaozhiServiceTest::cleanup()
{
    voice_.reset();
    server_.reset();
    audio_.reset();
}

std::unique_ptr<XiaozhiService> XiaozhiServiceTest::session()
{
    auto info = std::make_shared<XiaozhiDeviceInfo>(secure_, nullptr);
    XiaozhiService::Config c;
    c.otaUrl = voice_->otaUrl();
    c.defaultWebSocketUrl = voice_->sessionUrl();
    c.defaultToken = QString();
    c.initAudio = false;
    auto s = std::make_unique<XiaozhiService>(info, c);
    // The listener captures this and writes to events_, so the service must not outlive the test
    // object.
    s->addListener(this, [this](const XiaozhiServiceEvent &e) { events_.append(e); });
    // Same owner as the line above, so the service has to ignore this second registration. If it
    // replaced the first or stood beside it, the first event of a test would hit the QFAIL.
    s->addListener(this, [](const XiaozhiServiceEvent &) { QFAIL("a listener is added once"); });
    return s;
}

// False covers a refused connect as well as one that did not finish in time, so callers also check
// the events. The result is read only after the future has finished, because result() on a running
// future blocks the event loop.
bool XiaozhiServiceTest::connectSession(XiaozhiService &s)
{
    QFuture<bool> f = s.connect();
    return waitForFinished(f) && f.result();
}

QStringList XiaozhiServiceTest::eventNames() const
{
    QStringList out;
    for (const XiaozhiServiceEvent &e : events_)
        out.append(name(e.type));
    return out;
}

// Returns the raw texts in order of arrival, so callers can compare them byte for byte, key order
// included.
QStringList XiaozhiServiceTest::sentOfType(const QString &type) const
{
    QStringList out;
    for (const QString &t : voice_->receivedTexts()) {
        const auto j = parse(t);
        // is_object() must come first: value() throws on a non-object, and a discarded parse is
        // one.
        if (j.is_object() && j.value("type", "") == type.toStdString())
            out.append(t);
    }
    return out;
}

// The rule in rows: wss goes to any host, plain ws only to the local machine, and other schemes
// nowhere.
void XiaozhiServiceTest::addressRule_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("wss anywhere") << "wss://voice.example.com/xiaozhi/v1/" << true;
    QTest::newRow("ws to 127.0.0.1") << "ws://127.0.0.1:8000/xiaozhi/v1/" << true;
    QTest::newRow("ws to ::1") << "ws://[::1]:8000/" << true;
    QTest::newRow("ws to localhost") << "ws://localhost/" << true;
    QTest::newRow("ws to another host") << "ws://voice.example.com/xiaozhi/v1/" << false;
    QTest::newRow("ws to a look-alike host") << "ws://127.0.0.1.example.com/" << false;
    QTest::newRow("ws to a LAN address") << "ws://192.168.1.20/" << false;
    // The exception for the local machine belongs to ws alone, so a loopback host does not help
    // another scheme.
    QTest::newRow("http") << "http://127.0.0.1/" << false;
    QTest::newRow("no scheme") << "127.0.0.1:8000" << false;
}

void XiaozhiServiceTest::addressRule()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(XiaozhiService::isAllowedSessionAddress(QUrl(url)), allowed);
}

// The lookup succeeds but names a plain ws address on another host. The connect has to end before
// a socket is opened, since the handshake would carry the token unencrypted.
void XiaozhiServiceTest::refusedAddressSendsNoToken()
{
    voice_->enqueueOta(
        OtaReply::websocket(QStringLiteral("ws://voice.example.com/xiaozhi/v1/"), QStringLiteral("secret-tok")));
    // Created before the service so that the lines of the whole connect are captured.
    platform::DebugLogCapture log;
    auto s = session();
    QVERIFY(!connectSession(*s));
    QCOMPARE(eventNames(), QStringList{"error"});
    QCOMPARE(events_[0].data.toString(), QStringLiteral("连接失败: 不安全的 WebSocket 地址"));
    QVERIFY(voice_->handshakes().isEmpty());
    QVERIFY(!s->manager());
    QVERIFY(!log.contains(QStringLiteral("secret-tok")));
}

// With an empty message the service builds the text itself and puts the code into it, here 482913.
// The connect gives false, yet the single event is needActivation and not an error.
void XiaozhiServiceTest::activationWithEmptyMessage()
{
    voice_->enqueueOta(OtaReply::activation(QStringLiteral("482913"), QString()));
    auto s = session();
    QVERIFY(!connectSession(*s));
    QCOMPARE(eventNames(), QStringList{"needActivation"});
    const QVariantMap data = events_[0].data.toMap();
    QCOMPARE(data.value("code").toString(), QStringLiteral("482913"));
    QCOMPARE(data.value("message").toString(),
             QStringLiteral("设备需要在平台端注册，注册码:[482913]，注册成功后需重新进入对话"));
    QVERIFY(voice_->handshakes().isEmpty());
    QVERIFY(!s->isConnected());
}

void XiaozhiServiceTest::activationWinsOverWebsocket()
{
    voice_->enqueueOta(OtaReply::raw(
        200,
        QStringLiteral(R"({"activation":{"code":"1","message":"去注册"},"websocket":{"url":"%1","token":"%2"}})")
            .arg(voice_->sessionUrl(), VoiceStandIn::kDefaultToken)
            .toUtf8()));
    auto s = session();
    QVERIFY(!connectSession(*s));
    QCOMPARE(eventNames(), QStringList{"needActivation"});
    QCOMPARE(events_[0].data.toMap().value("message").toString(), QStringLiteral("去注册"));
    QVERIFY(voice_->handshakes().isEmpty());
}

void XiaozhiServiceTest::noWebsocketBlock()
{
    // Queued replies are used up in order: the first connect gets the 200 without connection data,
    // the second the 500. Both run on the same service, so a failed connect must leave it able to
    // try again.
    voice_->enqueueOta(OtaReply::raw(200, R"({"firmware":{"version":"1"}})"));
    voice_->enqueueOta(OtaReply::raw(500, "<html></html>", "text/html"));
    auto s = session();
    QVERIFY(!connectSession(*s));
    QVERIFY(!connectSession(*s));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(eventNames(), (QStringList{"error", "error"}));
    QCOMPARE(events_[0].data.toString(), QStringLiteral("认证失败: 服务器未返回连接信息"));
    QCOMPARE(events_[1].data.toString(), QStringLiteral("认证失败: HTTP 500: Internal Server Error"));
}

void XiaozhiServiceTest::emptyUrlTakesTheDefault()
{
    voice_->enqueueOta(OtaReply::websocket(QString(), VoiceStandIn::kDefaultToken));
    auto s = session();
    QVERIFY(connectSession(*s));
    QVERIFY(s->isConnected());
    QCOMPARE(eventNames(), QStringList{"connected"});
    QCOMPARE(voice_->handshakes().size(), 1);
    QVERIFY(voice_->handshakes()[0].accepted);
}

// The lookup works and only the WebSocket upgrade is turned down. The caller gets one error and no
// disconnected event, as there was no connection to lose.
void XiaozhiServiceTest::refusedUpgradeFailsTheConnect()
{
    voice_->setRefuseUpgrades(true);
    auto s = session();
    QVERIFY(!connectSession(*s));
    QVERIFY(!s->isConnected());
    QCOMPARE(eventNames(), QStringList{"error"});
}

// A row gives the mode, one frame from the server, the events it must cause in order, whether the
// connection survives and which message type the app answers with. Rows without events show that a
// frame is ignored without ending the session.
void XiaozhiServiceTest::messages_data()
{
    QTest::addColumn<QString>("mode"); // "normal", "stt" (speech-to-text only) or "call"
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("staysConnected");
    QTest::addColumn<QString>("sentType"); // a message type the app answers with, or empty
    // Shared by two rows, so that only the mode explains why one of them ends the connection.
    const QString sttText = R"({"type":"stt","text":"明天八点起床","session_id":"s1"})";
    QTest::newRow("tts start") << "normal"
                               << R"({"type":"tts","state":"start"})" << QStringList{"ttsStart"} << true << "";
    QTest::newRow("tts sentence") << "normal"
                                  << R"({"type":"tts","state":"sentence_start","text":"好的"})"
                                  << QStringList{"textMessage"} << true << "";
    QTest::newRow("tts empty sentence") << "normal"
                                        << R"({"type":"tts","state":"sentence_start","text":""})" << QStringList{}
                                        << true << "";
    QTest::newRow("tts stop with text") << "normal"
                                        << R"({"type":"tts","state":"stop","text":"x"})" << QStringList{"ttsStop"}
                                        << true << "";
    QTest::newRow("stt") << "normal" << sttText << QStringList{"sttResult", "userMessage"} << true << "";
    QTest::newRow("stt, speech-to-text only hangs up")
        << "stt" << sttText << QStringList{"sttResult", "userMessage", "disconnected"} << false << "";
    // An empty result is no result: it must not trigger the hang-up that the row above expects.
    QTest::newRow("empty stt, speech-to-text only") << "stt"
                                                    << R"({"type":"stt","text":""})" << QStringList{} << true << "";
    QTest::newRow("llm and emotion are only logged")
        << "normal"
        << R"({"type":"llm","text":"🙂","emotion":"happy"})" << QStringList{} << true << "";
    // Outside a call a start sends nothing back, but its session id is still taken over;
    // messages() checks for s9 at its end.
    QTest::newRow("start outside a call") << "normal"
                                          << R"({"type":"start","session_id":"s9"})" << QStringList{} << true << "";
    QTest::newRow("start in a call") << "call"
                                     << R"({"type":"start"})" << QStringList{} << true << "listen";
    // The same frame with no id causes ttsStart, as in the first row. A number as id discards the
    // whole message, not just the id.
    QTest::newRow("numeric session id drops the message")
        << "normal"
        << R"({"type":"tts","state":"start","session_id":5})" << QStringList{} << true << "";
    QTest::newRow("unknown type") << "normal"
                                  << R"({"type":"mystery"})" << QStringList{} << true << "";
    QTest::newRow("not JSON") << "normal"
                              << "{{{" << QStringList{} << true << "";
    // Valid JSON, so it passes the parser and must be stopped by a check for an object.
    QTest::newRow("not an object") << "normal"
                                   << "[\"tts\"]" << QStringList{} << true << "";
}

void XiaozhiServiceTest::messages()
{
    QFETCH(QString, mode);
    QFETCH(QString, frame);
    QFETCH(QStringList, events);
    QFETCH(bool, staysConnected);
    QFETCH(QString, sentType);
    auto s = session();
    // Mode and call state are set before the connect, so the opening exchange already runs in the
    // row's mode.
    s->setSttOnlyMode(mode == u"stt");
    if (mode == u"call")
        QVERIFY(waitForFinished(s->switchToVoiceCallMode()));
    QVERIFY(connectSession(*s));
    QTRY_COMPARE_WITH_TIMEOUT(sentOfType(QStringLiteral("hello")).size(), 1, 10000); // ours
    QTRY_VERIFY_WITH_TIMEOUT(s->sessionId().has_value(), 10000);                     // the stand-in's
    // In a call the app also sends a speak once connected. Waiting for it, and for both hellos
    // above, lets the opening traffic settle, so the count taken below grows only through the
    // frame under test.
    QTRY_COMPARE_WITH_TIMEOUT(sentOfType(QStringLiteral("speak")).size(), mode == u"call" ? 1 : 0, 10000);
    const QString sessionBefore = *s->sessionId();
    events_.clear();
    const int textsBefore = int(voice_->receivedTexts().size());
    voice_->sendText(frame);
    if (staysConnected) {
        // A marker behind the frame: once its event is here, everything the frame caused is too.
        voice_->sendText(QStringLiteral(R"({"type":"tts","state":"stop"})"));
        // One more than the row expects, for the marker: the stt row expects 2 events and waits
        // for 3, an ignored frame expects 0 and waits for 1. The marker's own ttsStop is then
        // removed before the lists are compared.
        QTRY_COMPARE_WITH_TIMEOUT(int(events_.size()), int(events.size()) + 1, 10000);
        QCOMPARE(name(events_.last().type), QStringLiteral("ttsStop"));
        events_.removeLast();
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!s->isConnected() && voice_->openSessions() == 0, 10000);
    }
    if (!sentType.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(sentOfType(sentType).size(), 1, 10000);
    QCOMPARE(eventNames(), events);
    QCOMPARE(s->isConnected(), staysConnected);
    // A row without an answer must leave the number of received texts as it was, which also
    // catches replies of an unexpected type.
    if (sentType.isEmpty())
        QCOMPARE(int(voice_->receivedTexts().size()), textsBefore);
    else {
        // The start frame of the call row has no session id, so the listen has to carry the one
        // from the opening exchange.
        const auto listen = parse(sentOfType(sentType).first());
        QCOMPARE(
            QString::fromStdString(listen.dump()),
            QStringLiteral(R"({"type":"listen","session_id":"%1","state":"start","mode":"auto"})").arg(sessionBefore));
    }
    // The rejected message must not have touched the stored id either.
    if (frame.contains(QStringLiteral("\"session_id\":5")))
        QCOMPARE(*s->sessionId(), sessionBefore);
    if (mode == u"normal" && frame.contains(QStringLiteral("s9")))
        QCOMPARE(*s->sessionId(), QStringLiteral("s9"));
}

// Entering call mode before the connect reports voiceCallStart at once, while the speak goes out
// after connecting. A second hello changes the session id but must not cause a second speak.
void XiaozhiServiceTest::speakStartOnce()
{
    auto s = session();
    QVERIFY(waitForFinished(s->switchToVoiceCallMode()));
    QCOMPARE(eventNames(), QStringList{"voiceCallStart"});
    QVERIFY(connectSession(*s));
    QTRY_COMPARE_WITH_TIMEOUT(sentOfType(QStringLiteral("speak")).size(), 1, 10000);
    QCOMPARE(sentOfType(QStringLiteral("speak")).first(),
             QStringLiteral(R"({"type":"speak","state":"start","mode":"auto"})"));
    voice_->sendText(QStringLiteral(R"({"type":"hello","session_id":"again"})"));
    // The new id shows that the second hello has been handled, so the count below is taken after
    // it.
    QTRY_COMPARE_WITH_TIMEOUT(*s->sessionId(), QStringLiteral("again"), 10000);
    QCOMPARE(sentOfType(QStringLiteral("speak")).size(), 1);
}

void XiaozhiServiceTest::binaryFramesPerMode()
{
    auto s = session();
    QVERIFY(connectSession(*s));
    QTRY_VERIFY_WITH_TIMEOUT(s->sessionId().has_value(), 10000);
    voice_->sendText(QStringLiteral(R"({"type":"listen","state":"detect","text":"hi"})")); // unused by the app
    QVERIFY(waitForFinished(s->sendTextMessage(QStringLiteral("讲个笑话"))));
    // The stand-in answers with stt, tts and 8 Opus frames, which the session plays.
    QTRY_COMPARE_WITH_TIMEOUT(eventNames().filter(QStringLiteral("audioData")).size(), 8, 10000);
    // 8 frames of 1440 samples at 2 bytes each make 23040 bytes, so each frame must have reached
    // the player in full. The cast gives both sides of the comparison the same type.
    QTRY_COMPARE_WITH_TIMEOUT(audio_->played.size(), qsizetype(8) * 1440 * 2, 10000);

    // Switched on the open connection: the next answer must end at its recognised text, with the
    // hang-up and without sound.
    s->setSttOnlyMode(true);
    events_.clear();
    const qsizetype played = audio_->played.size();
    QVERIFY(waitForFinished(s->sendTextMessage(QStringLiteral("再来一个"))));
    QTRY_VERIFY_WITH_TIMEOUT(eventNames().contains(QStringLiteral("sttResult")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!s->isConnected(), 10000);
    QVERIFY(!eventNames().contains(QStringLiteral("audioData")));
    // The events could be withheld while the sound still plays, so the player's byte count is
    // compared as well.
    QCOMPARE(audio_->played.size(), played);
}

void XiaozhiServiceTest::abortNeedsASession()
{
    auto s = session();
    QVERIFY(connectSession(*s));
    QVERIFY(!s->sessionId()); // the stand-in answers our hello only after 200 ms
    // Without a session id the abort still finishes normally but sends nothing; the count of 1
    // below is the hello.
    QVERIFY(waitForFinished(s->abort(QStringLiteral("wake_word_detected"))));
    QVERIFY(!AudioUtil::isPlayerReady());
    QTRY_COMPARE_WITH_TIMEOUT(voice_->receivedTexts().size(), 1, 10000); // the hello only
    QTRY_VERIFY_WITH_TIMEOUT(s->sessionId().has_value(), 10000);
    QVERIFY(waitForFinished(s->abort(QStringLiteral("wake_word_detected"))));
    // No reason given, so the key is left out of the message instead of being sent empty. Of the
    // three aborts in this test only the last two reach the server.
    QVERIFY(waitForFinished(s->abort()));
    QTRY_COMPARE_WITH_TIMEOUT(sentOfType(QStringLiteral("abort")).size(), 2, 10000);
    QCOMPARE(
        sentOfType(QStringLiteral("abort"))[0],
        QStringLiteral(R"({"type":"abort","session_id":"%1","reason":"wake_word_detected"})").arg(*s->sessionId()));
    QCOMPARE(sentOfType(QStringLiteral("abort"))[1],
             QStringLiteral(R"({"type":"abort","session_id":"%1"})").arg(*s->sessionId()));
}

void XiaozhiServiceTest::listenWithSkippedRecording()
{
    auto s = session();
    // Not connected: startListening connects first (and waits 300 ms).
    QVERIFY(waitForFinished(s->startListening(QStringLiteral("manual"), true)));
    QVERIFY(s->isConnected());
    QVERIFY(!AudioUtil::isRecording());
    QTRY_COMPARE_WITH_TIMEOUT(sentOfType(QStringLiteral("listen")).size(), 1, 10000);
    QCOMPARE(sentOfType(QStringLiteral("listen")).first(),
             QStringLiteral(R"({"type":"listen","session_id":"%1","state":"start","mode":"manual"})")
                 .arg(s->sessionId().value_or(QString())));
    const QList<QByteArray> packets = AudioUtil::encodeToOpus(sinePcm(960 * 5, 16000, 300, 6000)).result();
    for (const QByteArray &p : packets)
        s->sendBinaryMessage(p);
    QTRY_COMPARE_WITH_TIMEOUT(voice_->receivedFrames(), 5, 10000);
    QCOMPARE(voice_->decodedSamples(), 5 * 960);
    QVERIFY(waitForFinished(s->stopListening()));
    QTRY_COMPARE_WITH_TIMEOUT(sentOfType(QStringLiteral("listen")).size(), 2, 10000);
    // The closing listen ends with its state and has no mode after it, unlike the start.
    QVERIFY(sentOfType(QStringLiteral("listen"))[1].endsWith(QStringLiteral(R"("state":"stop"})")));
}

// Two ways to end a listen that is still starting; both must leave the same silence behind.
void XiaozhiServiceTest::microphoneStartEndsWithTheListen_data()
{
    QTest::addColumn<bool>("disconnect"); // else the listen stops
    QTest::newRow("disconnect") << true;
    QTest::newRow("stop listening") << false;
}

// In a call the microphone takes 100 ms to start; a hang-up, a page left or the microphone
// switched off in that time ends the start: nothing records, no packet goes out afterwards.
void XiaozhiServiceTest::microphoneStartEndsWithTheListen()
{
    QFETCH(bool, disconnect);
    auto s = session();
    QVERIFY(connectSession(*s));
    QTRY_VERIFY_WITH_TIMEOUT(s->sessionId().has_value(), 10000);
    QVERIFY(waitForFinished(s->switchToVoiceCallMode()));
    const int framesBefore = voice_->receivedFrames();
    // Deliberately not awaited: the ending call below has to arrive while the start is still
    // pending.
    QFuture<void> listen = s->startListening(QStringLiteral("auto"));
    QVERIFY(!listen.isFinished()); // waiting for the microphone
    QFuture<void> end = disconnect ? s->disconnect() : s->stopListening();
    // The interrupted start must still complete its future, or a caller waiting on it would hang.
    QVERIFY(waitForFinished(listen));
    QVERIFY(waitForFinished(end));
    // Well beyond the 100 ms the microphone needs, so a start that had survived would be recording
    // by now.
    QTest::qWait(300);
    QVERIFY(!AudioUtil::isRecording());
    QCOMPARE(audio_->recordingNow, 0);
    // The recorder may not exist if the start ended early enough. The pushed data is three times
    // 1920 bytes, which is 960 samples of 2 bytes each time, enough for three packets if something
    // were still listening.
    if (audio_->recorder)
        audio_->recorder->push(QByteArray(qsizetype(1920) * 3, '\1')); // a late chunk goes nowhere
    // Gives a wrongly sent packet time to arrive before the frames are compared.
    QTest::qWait(100);
    QCOMPARE(voice_->receivedFrames(), framesBefore);
    // A stop message is allowed here, a start is not: the server must not be told of a listen that
    // never began.
    for (const QString &t : sentOfType(QStringLiteral("listen")))
        QVERIFY2(parse(t).value("state", "") != "start", qPrintable(t));
}

// Typed text travels as a listen in state detect. It carries no session id, and the test does not
// wait for one before sending.
void XiaozhiServiceTest::typedText()
{
    auto s = session();
    QVERIFY(connectSession(*s));
    QVERIFY(waitForFinished(s->sendTextMessage(QStringLiteral("你好"))));
    QTRY_COMPARE_WITH_TIMEOUT(sentOfType(QStringLiteral("listen")).size(), 1, 10000);
    QCOMPARE(sentOfType(QStringLiteral("listen")).first(),
             QStringLiteral(R"({"type":"listen","state":"detect","text":"你好","source":"text"})"));
}

void XiaozhiServiceTest::resetSendsTheNewIdentity()
{
    auto s = session();
    QVERIFY(connectSession(*s));
    // The id the server saw, taken from the handshake, is the reference for the comparison after
    // the reset.
    const QByteArray firstMac = voice_->handshakes().last().header("device-id");
    QVERIFY(waitForFinished(s->resetDevice()));
    // The reset drops the connection object and does not reconnect by itself; the count of 2
    // handshakes below confirms that.
    QVERIFY(!s->manager());
    QVERIFY(connectSession(*s));
    QCOMPARE(voice_->handshakes().size(), 2);
    QVERIFY(voice_->handshakes().last().header("device-id") != firstMac);
    // Lookup and session must present the same new id, or the server would see two devices.
    QCOMPARE(voice_->otaRequests().last().header("device-id"), voice_->handshakes().last().header("device-id"));
}

// A server that hands out a token in the session address's query, pads its activation reply
// to a megabyte and sends key-like text and a 500 KB session id: every log line stays short
// and none carries a secret.
void XiaozhiServiceTest::hostileTextsAreLoggedShortAndMasked()
{
    const QString querySecret = QStringLiteral("q7Hs9KdL2mXp4Rt8Vw1Zy6Nb3Jc5");
    const QString wsToken = QStringLiteral("wsTok3nA1b2C3d4E5f6G7h8");
    const QString keyText = QStringLiteral("sk-live-9f8e7d6c5b4a39281706abcdefABCDEF");
    voice_->setToken(wsToken);
    nlohmann::ordered_json ota;
    ota["websocket"] = {{"url", (voice_->sessionUrl() + QStringLiteral("?token=") + querySecret).toStdString()},
                        {"token", wsToken.toStdString()}};
    // 1 << 20 is 1048576 characters, here and again in the firmware url, so the reply exceeds 2 MB
    // before the other fields.
    ota["mqtt"] = {{"password", "mqttPassw0rdSecret123"}, {"client_id", std::string(1 << 20, 'c')}};
    ota["firmware"] = {{"version", "1.0"}, {"url", std::string(1 << 20, 'f')}};
    voice_->enqueueOta(OtaReply::raw(200, QByteArray::fromStdString(ota.dump())));

    platform::DebugLogCapture log;
    auto s = session();
    QVERIFY(connectSession(*s));
    // 512000 characters with the key directly after them, without a separator.
    const QString bigSession = QString(qsizetype(500) * 1024, u'x') + keyText;
    voice_->sendText(QStringLiteral(R"({"type":"hello","session_id":"%1"})").arg(bigSession));
    voice_->sendText(QStringLiteral(R"({"type":"llm","text":"use %1 now","emotion":"%1"})").arg(keyText));
    voice_->sendText(QStringLiteral(R"({"type":"%1"})").arg(keyText));
    // The unknown type is sent last and messages are handled in order, so its line means the two
    // before it have been logged too.
    QTRY_VERIFY(log.contains(QStringLiteral("收到未知消息类型")));

    // Without these two checks the loop below would also pass if nothing had been logged.
    QVERIFY(log.contains(QStringLiteral("LLM: ")));
    QVERIFY(log.contains(QStringLiteral("正在建立连接: ")));
    for (const QString &line : log.lines()) {
        // The failure text is cut as well, so a huge line does not flood the test output.
        QVERIFY2(line.size() <= 1000, qPrintable(line.left(120) + QStringLiteral("… (%1)").arg(line.size())));
        for (const QString &secret : {querySecret, wsToken, keyText, QStringLiteral("mqttPassw0rdSecret123")})
            QVERIFY2(!line.contains(secret), qPrintable(line.left(300)));
    }
}

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(XiaozhiServiceTest)
#include "test_xiaozhi_service.moc"
