// VoiceAIService: the session event → state and stream table, the connect guards, activation,
// an unreachable server, and the scripted double that screens are tested with.
#include "app/core/network/xiaozhi_device_info.h"
#include "app/data/services/storage_service.h"
#include "app/data/services/voice_ai_service.h"
#include "platform/base/debug_log.h"
#include "platform/kit/secure_store.h"
#include "support/fake_audio.h"
#include "support/standin_server.h"
#include "support/standin_voice.h"
#include "support/voice_double.h"

#include <QTcpServer>
#include <QTest>

using namespace vorlo;
using namespace vorlo::testing;

// Lets the event type be a column of the event table and be fetched again by QFETCH.
Q_DECLARE_METATYPE(XiaozhiServiceEventType)

namespace {

// Everything the six streams deliver, in one list, in delivery order.
class StreamLog {
public:
    // The callbacks capture this, so a StreamLog has to stay where it was built. subs_ is declared
    // after log and is therefore destroyed before it.
    explicit StreamLog(const VoiceAIService &v)
    {
        subs_.push_back(v.stateStream().listen([this](VoiceState s) { log << "state:" + voiceStateName(s); }));
        subs_.push_back(v.textStream().listen([this](const QString &t) { log << "text:" + t; }));
        subs_.push_back(v.sttStream().listen([this](const QString &t) { log << "stt:" + t; }));
        subs_.push_back(v.ttsStateStream().listen([this](const QString &t) { log << "tts:" + t; }));
        // A device that isn't activated, with code 123456, reads "activation:0:123456:" plus the
        // message. A result without a message shows "-", which keeps it apart from an empty one.
        subs_.push_back(v.activationStream().listen([this](const XiaozhiActivationResult &r) {
            log << QStringLiteral("activation:%1:%2:%3").arg(r.isActivated).arg(r.code, r.message.value_or("-"));
        }));
        subs_.push_back(v.eventStream().listen([this](const XiaozhiEvent &e) {
            // Indexed by the enum's number, so the names must stay in the order of the event
            // type's values. An event without data gets no suffix: "event:connected", not
            // "event:connected:".
            static const char *n[] = {"connected", "disconnected", "message", "error", "binaryMessage"};
            log << QStringLiteral("event:") + n[int(e.type)] + (e.data.isValid() ? ":" + e.data.toString() : QString());
        }));
    }
    QStringList log;

private:
    std::vector<platform::StreamSubscription> subs_;
};

} // namespace

// Each test function gets its own audio fake, server and secure store from init(). The service
// under test is built by facade() inside the test, so that replies and time limits can be chosen
// first.
class VoiceAIServiceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void eventTable_data();
    void eventTable();
    void connectAndListen();
    void connectWhileConnecting();
    void activationNeeded();
    void unreachableServerWaits();
    void checkActivationOnAnActivatedDevice();
    void stopListeningOutsideListening();
    void abortWhileSpeaking();
    void resetDeviceMakesANewIdentity();
    void providerAndDouble();

private:
    std::shared_ptr<VoiceAIService> facade(const QString &otaUrl = QString(),
                                           std::chrono::milliseconds otaLimit = std::chrono::milliseconds(30000));

    std::unique_ptr<FakeAudio> audio_;
    std::unique_ptr<StandInServer> server_;
    std::unique_ptr<VoiceStandIn> voice_;
    // Held by the fixture and shared with the services, so the device's identity lives here for
    // the length of one test, and a new store in init() gives the next test a new device.
    std::shared_ptr<platform::MemorySecureStore> secure_;
};

void VoiceAIServiceTest::init()
{
    audio_ = std::make_unique<FakeAudio>();
    server_ = std::make_unique<StandInServer>();
    voice_ = std::make_unique<VoiceStandIn>(*server_);
    QVERIFY(server_->listen());
    secure_ = std::make_shared<platform::MemorySecureStore>();
}

void VoiceAIServiceTest::cleanup()
{
    voice_.reset();
    server_.reset();
    audio_.reset();
}

std::shared_ptr<VoiceAIService> VoiceAIServiceTest::facade(const QString &otaUrl, std::chrono::milliseconds otaLimit)
{
    XiaozhiService::Config c;
    c.otaUrl = otaUrl.isEmpty() ? voice_->otaUrl() : otaUrl;
    c.defaultWebSocketUrl = voice_->sessionUrl();
    c.otaTimeLimit = otaLimit;
    // The session is told not to set up audio itself.
    c.initAudio = false;
    auto session = std::make_shared<XiaozhiService>(std::make_shared<XiaozhiDeviceInfo>(secure_, nullptr), c);
    return std::make_shared<VoiceAIService>(session);
}

// In the rows that publish a state, the state entry comes before the entry of the matching stream.
// A state is published even when it doesn't change: "disconnected" starts from idle and still
// gives "state:idle".
void VoiceAIServiceTest::eventTable_data()
{
    QTest::addColumn<XiaozhiServiceEventType>("type");
    QTest::addColumn<QVariant>("data");
    QTest::addColumn<QString>("state"); // the state afterwards, starting from idle
    QTest::addColumn<QStringList>("published");
    using T = XiaozhiServiceEventType;
    QTest::newRow("connected") << T::Connected << QVariant() << "ready"
                               << QStringList{"state:ready", "event:connected"};
    QTest::newRow("disconnected") << T::Disconnected << QVariant() << "idle"
                                  << QStringList{"state:idle", "event:disconnected"};
    // A reply sentence goes out twice, on the text stream and as a message event, and leaves the
    // state alone. An empty sentence is dropped from both.
    QTest::newRow("reply sentence") << T::TextMessage << QVariant("好的") << "idle"
                                    << QStringList{"text:好的", "event:message:好的"};
    QTest::newRow("empty reply sentence") << T::TextMessage << QVariant("") << "idle" << QStringList{};
    QTest::newRow("error") << T::Error << QVariant("连接失败: x") << "error"
                           << QStringList{"state:error", "event:error:连接失败: x"};
    QTest::newRow("recognised text") << T::SttResult << QVariant("明天") << "idle" << QStringList{"stt:明天"};
    QTest::newRow("empty recognised text") << T::SttResult << QVariant("") << "idle" << QStringList{};
    QTest::newRow("speech starts") << T::TtsStart << QVariant() << "speaking"
                                   << QStringList{"state:speaking", "tts:start"};
    QTest::newRow("speech ends") << T::TtsStop << QVariant() << "ready" << QStringList{"state:ready", "tts:stop"};
    QTest::newRow("activation needed") << T::NeedActivation
                                       << QVariant(QVariantMap{{"code", "123456"}, {"message", "去注册"}})
                                       << "needActivation"
                                       << QStringList{"state:needActivation", "activation:0:123456:去注册"};
    // The code is optional in the data: without it the state still changes and the result carries
    // an empty code, hence the two colons in a row.
    QTest::newRow("activation without a code")
        << T::NeedActivation << QVariant(QVariantMap{{"message", "去注册"}}) << "needActivation"
        << QStringList{"state:needActivation", "activation:0::去注册"};
    // This row and the two after it are events the facade takes in without passing them on: no
    // state change and no entry on the six streams.
    QTest::newRow("audio") << T::AudioData << QVariant(QByteArray("x")) << "idle" << QStringList{};
    QTest::newRow("user message") << T::UserMessage << QVariant("明天") << "idle" << QStringList{};
    QTest::newRow("call starts") << T::VoiceCallStart << QVariant() << "idle" << QStringList{};
}

void VoiceAIServiceTest::eventTable()
{
    QFETCH(XiaozhiServiceEventType, type);
    QFETCH(QVariant, data);
    QFETCH(QString, state);
    QFETCH(QStringList, published);
    ScriptedVoiceAIService v;
    StreamLog log(v);
    // The state has to change within this call, while listeners hear of it after a turn of the
    // event loop. The empty log right after the call proves that no stream delivers from inside
    // it.
    v.serverEvent({type, data});
    QCOMPARE(voiceStateName(v.currentState()), state); // the state at once
    QVERIFY(log.log.isEmpty());                        // the streams later
    // For rows that publish nothing the size matches at once, so the extra round of events below
    // gives a stray entry the chance to show up before the lists are compared.
    QTRY_COMPARE_WITH_TIMEOUT(log.log.size(), published.size(), 5000);
    QCoreApplication::processEvents();
    QCOMPARE(log.log, published);
}

void VoiceAIServiceTest::connectAndListen()
{
    auto v = facade();
    StreamLog log(*v);
    QVERIFY(waitForFinished(v->connect()));
    QCOMPARE(v->currentState(), VoiceState::Ready);
    QVERIFY(v->isConnected());
    QVERIFY(waitForFinished(v->startListening(QStringLiteral("manual"), true)));
    QCOMPARE(v->currentState(), VoiceState::Listening);
    QVERIFY(waitForFinished(v->stopListening()));
    QCOMPARE(v->currentState(), VoiceState::Processing);
    // The stand-in recognises, replies and speaks: processing → speaking → ready.
    QTRY_VERIFY_WITH_TIMEOUT(log.log.contains(QStringLiteral("tts:stop")), 10000);
    QCOMPARE(v->currentState(), VoiceState::Ready);
    // The exact order over all streams for one exchange. The stream entries are delivered after
    // the calls that caused them, so the test waits for "tts:stop", the last one, before it
    // compares.
    const QStringList expected{"state:connecting",
                               "state:ready",
                               "event:connected",
                               "state:listening",
                               "state:processing",
                               "stt:帮我安排明天的复习",
                               "state:speaking",
                               "tts:start",
                               "text:好的，我们一步一步来。",
                               "event:message:好的，我们一步一步来。",
                               "state:ready",
                               "tts:stop"};
    QCOMPARE(log.log, expected);
}

void VoiceAIServiceTest::connectWhileConnecting()
{
    voice_->enqueueOta(OtaReply::stalled());
    // The stalled reply doesn't complete, so the 500 ms limit is what ends the first attempt. With
    // the default limit the test would wait 30 seconds.
    auto v = facade(QString(), std::chrono::milliseconds(500));
    platform::DebugLogCapture capture;
    QFuture<void> first = v->connect();
    QCOMPARE(v->currentState(), VoiceState::Connecting);
    // The state is already Connecting when the first call returns, and that is what the second one
    // runs into: it returns a finished future, logs the line and sends no request, so the server
    // counts one.
    QFuture<void> second = v->connect();
    QVERIFY(second.isFinished());
    QVERIFY(capture.contains(QStringLiteral("VoiceAIService: Already connecting")));
    QVERIFY(waitForFinished(first));
    QCOMPARE(v->currentState(), VoiceState::Error); // the first call's outcome
    QCOMPARE(voice_->otaRequests().size(), 1);
}

void VoiceAIServiceTest::activationNeeded()
{
    // The replies are used in order: connect() gets the first, with a message from the server, and
    // checkOtaActivation() gets the second, whose message is empty. For that one the service
    // supplies its own text with 778899 put in.
    voice_->enqueueOta(OtaReply::activation(QStringLiteral("778899"), QStringLiteral("请到控制台添加设备")));
    voice_->enqueueOta(OtaReply::activation(QStringLiteral("778899"), QString()));
    auto v = facade();
    StreamLog log(*v);
    QVERIFY(waitForFinished(v->connect()));
    QCOMPARE(v->currentState(), VoiceState::NeedActivation);
    QTRY_VERIFY_WITH_TIMEOUT(log.log.contains(QStringLiteral("activation:0:778899:请到控制台添加设备")), 5000);
    QVERIFY(!log.log.contains(QStringLiteral("state:error")));
    QFuture<XiaozhiActivationResult> check = v->checkOtaActivation();
    QVERIFY(waitForFinished(check));
    QVERIFY(!check.result().isActivated);
    QCOMPARE(check.result().code, QStringLiteral("778899"));
    QCOMPARE(check.result().message.value_or(QString()),
             QStringLiteral("设备需要在平台端注册，注册码:[778899]，注册成功后需重新进入对话"));
    // While activation is pending, no session may be opened. A device that needs registering is
    // also not an error, so the log must not hold that state.
    QVERIFY(voice_->handshakes().isEmpty());
}

void VoiceAIServiceTest::unreachableServerWaits()
{
    // Listening for a moment finds a free port, and closing it again makes a connection there be
    // refused. The failure comes quickly and doesn't hang until a time limit.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    auto v = facade(QStringLiteral("http://127.0.0.1:%1/xiaozhi/ota/").arg(port));
    StreamLog log(*v);
    QElapsedTimer t;
    t.start();
    // connect() isn't called first: startListening() does it itself. The attempt fails, and the
    // call must still finish, without having started a recording or reached the listening state.
    QVERIFY(waitForFinished(v->startListening(QStringLiteral("manual"))));
    QVERIFY(t.elapsed() >= 300); // the wait after the implicit connect
    QCOMPARE(v->currentState(), VoiceState::Error);
    QTRY_VERIFY_WITH_TIMEOUT(log.log.contains(QStringLiteral("event:error:认证失败: 网络连接失败，请检查网络设置")),
                             5000);
    QCOMPARE(log.log.first(), QStringLiteral("state:connecting"));
    QVERIFY(!log.log.contains(QStringLiteral("state:listening")));
    QVERIFY(!AudioUtil::isRecording());
    QVERIFY(voice_->receivedTexts().isEmpty());
}

void VoiceAIServiceTest::checkActivationOnAnActivatedDevice()
{
    auto v = facade();
    QFuture<XiaozhiActivationResult> check = v->checkOtaActivation();
    QVERIFY(waitForFinished(check));
    QVERIFY(check.result().isActivated);
    QCOMPARE(v->currentState(), VoiceState::Ready);
    QVERIFY(v->isConnected());
    QCOMPARE(voice_->openSessions(), 1);
}

void VoiceAIServiceTest::stopListeningOutsideListening()
{
    ScriptedVoiceAIService d;
    auto v = facade();
    QVERIFY(waitForFinished(v->connect()));
    // Subscribed after connecting, so that the log is empty unless stopListening() publishes
    // something. Outside listening it must change no state and send the server no listen message.
    StreamLog log(*v);
    QVERIFY(waitForFinished(v->stopListening()));
    QCoreApplication::processEvents();
    QCOMPARE(v->currentState(), VoiceState::Ready);
    QVERIFY(log.log.isEmpty());
    QVERIFY(voice_->receivedTexts().filter(QStringLiteral("listen")).isEmpty());
}

void VoiceAIServiceTest::abortWhileSpeaking()
{
    auto v = facade();
    StreamLog log(*v);
    QVERIFY(waitForFinished(v->connect()));
    // The session id comes from the server, possibly after connect() has finished. The test waits
    // for it so that the injected speech message and the abort belong to an established session.
    QTRY_VERIFY_WITH_TIMEOUT(v->session()->sessionId().has_value(), 10000);
    voice_->sendText(QStringLiteral(R"({"type":"tts","state":"start"})")); // the server starts speaking
    QTRY_COMPARE_WITH_TIMEOUT(v->currentState(), VoiceState::Speaking, 10000);
    QVERIFY(waitForFinished(v->abort(QStringLiteral("wake_word_detected"))));
    QCOMPARE(v->currentState(), VoiceState::Ready);
    // The quotes are part of the filter, so it matches the JSON value "abort" and not the same
    // letters inside a longer word. Exactly one such message may reach the server.
    QTRY_COMPARE_WITH_TIMEOUT(voice_->receivedTexts().filter(QStringLiteral("\"abort\"")).size(), 1, 10000);
    QCoreApplication::processEvents();
    QVERIFY(!log.log.contains(QStringLiteral("tts:stop"))); // only the server's end of speech sends it
}

void VoiceAIServiceTest::resetDeviceMakesANewIdentity()
{
    auto v = facade();
    QVERIFY(waitForFinished(v->checkOtaActivation()));
    // The first check is needed to have something to compare with: its headers hold the identity
    // from before the reset.
    const QByteArray mac = voice_->otaRequests().last().header("device-id");
    const QByteArray id = voice_->otaRequests().last().header("client-id");
    platform::DebugLogCapture capture;
    QVERIFY(waitForFinished(v->resetDevice()));
    QVERIFY(capture.contains(QStringLiteral("VoiceAIService: Device reset")));
    QVERIFY(waitForFinished(v->checkOtaActivation()));
    QVERIFY(voice_->otaRequests().last().header("device-id") != mac);
    QVERIFY(voice_->otaRequests().last().header("client-id") != id);
    // The new identity has to be used throughout: the session's handshake must carry the same
    // device id as the activation request before it, not the old one.
    QCOMPARE(voice_->handshakes().last().header("device-id"), voice_->otaRequests().last().header("device-id"));
}

void VoiceAIServiceTest::providerAndDouble()
{
    {
        // Just the secure store is replaced, so this container builds the real service. Reading it
        // must not connect, and the state is therefore still Idle.
        platform::ProviderContainer c({platform::secureStoreProvider.overrideWithValue(secure_)});
        const auto a = c.read(voiceAIServiceProvider);
        QVERIFY(a && a->session());
        QCOMPARE(c.read(voiceAIServiceProvider), a); // one instance
        QCOMPARE(a->currentState(), VoiceState::Idle);
    }
    // A screen test scripts the facade: connect reaches ready, the speech is "heard" on stop.
    auto scripted = std::make_shared<ScriptedVoiceAIService>();
    // The hook runs when the scripted service is told to stop listening, and hear() then puts the
    // text on the recognised text stream, as the server's answer would.
    scripted->onStopListening = [](ScriptedVoiceAIService &v) { v.hear(QStringLiteral("买牛奶")); };
    platform::ProviderContainer c({voiceAIServiceProvider.overrideWithValue(scripted)});
    const auto v = c.read(voiceAIServiceProvider);
    StreamLog log(*v);
    v->setSttOnlyMode(true);
    QVERIFY(waitForFinished(v->startListening(QStringLiteral("manual"))));
    QCOMPARE(v->currentState(), VoiceState::Listening);
    QVERIFY(waitForFinished(v->stopListening()));
    QTRY_VERIFY_WITH_TIMEOUT(log.log.contains(QStringLiteral("stt:买牛奶")), 5000);
    // "connect" comes after "startListening:manual" because listening connects by itself when
    // there is no connection yet. The test never calls connect() here.
    QCOMPARE(scripted->calls,
             (QStringList{"setSttOnlyMode:true", "startListening:manual", "connect", "stopListening"}));
}

QTEST_GUILESS_MAIN(VoiceAIServiceTest)
#include "test_voice_ai_service.moc"
