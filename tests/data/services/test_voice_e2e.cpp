// The whole voice link against the voice stand-in: activate, connect, speak two seconds of
// recorded-like PCM as Opus, hear the scripted recognition, and play the spoken reply. In an
// "auto" listen (the companion call) the stand-in ends the user's turn as the real server does:
// when speech has been followed by quiet.
#include "app/core/network/xiaozhi_device_info.h"
#include "app/data/services/voice_ai_service.h"
#include "platform/base/debug_log.h"
#include "platform/kit/secure_store.h"
#include "support/fake_audio.h"
#include "support/standin_server.h"
#include "support/standin_voice.h"

#include <QSignalSpy>
#include <QTest>

using namespace vorlo;
using namespace vorlo::testing;

class VoiceEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void speakAndHearTheReply();
    void autoListenEndsTheTurnOnQuiet_data();
    void autoListenEndsTheTurnOnQuiet();
};

void VoiceEndToEndTest::speakAndHearTheReply()
{
    FakeAudio audio;
    platform::DebugLogCapture log;
    StandInServer server;
    VoiceStandIn voice(server);
    QVERIFY(server.listen());
    voice.setSttText(QStringLiteral("提醒我下午三点开会"));
    voice.setReplyText(QStringLiteral("好的，三点提醒你。"));
    voice.setReplyFrames(10);
    // First contact: the device is not registered yet.
    voice.enqueueOta(OtaReply::activation(QStringLiteral("314159"), QStringLiteral("请在控制台输入 314159")));

    XiaozhiService::Config config;
    config.otaUrl = voice.otaUrl();
    config.defaultWebSocketUrl = QStringLiteral("wss://unused.invalid/xiaozhi/v1/");
    auto secure = std::make_shared<platform::MemorySecureStore>();
    auto session = std::make_shared<XiaozhiService>(std::make_shared<XiaozhiDeviceInfo>(secure, nullptr), config);
    VoiceAIService facade(session);

    QStringList stt, text, tts;
    auto s1 = facade.sttStream().listen([&](const QString &t) { stt << t; });
    auto s2 = facade.textStream().listen([&](const QString &t) { text << t; });
    auto s3 = facade.ttsStateStream().listen([&](const QString &t) { tts << t; });

    QFuture<XiaozhiActivationResult> check = facade.checkOtaActivation();
    QVERIFY(waitForFinished(check));
    QVERIFY(!check.result().isActivated);
    QCOMPARE(check.result().code, QStringLiteral("314159"));
    QCOMPARE(facade.currentState(), VoiceState::NeedActivation);

    // The owner registered the code; the next exchange hands out the session.
    QVERIFY(waitForFinished(facade.connect()));
    QCOMPARE(facade.currentState(), VoiceState::Ready);
    QCOMPARE(voice.handshakes().size(), 1);
    QCOMPARE(voice.handshakes()[0].header("device-id"), voice.otaRequests()[0].header("device-id"));

    QVERIFY(waitForFinished(facade.startListening(QStringLiteral("manual"))));
    QCOMPARE(facade.currentState(), VoiceState::Listening);
    QVERIFY(AudioUtil::isRecording());
    QVERIFY(audio.recorder);
    // Two seconds of speech-like sound in the recorder's own chunk size.
    const QByteArray speech = sinePcm(32000, 16000, 220, 6000);
    for (qsizetype at = 0; at < speech.size(); at += 4096)
        audio.recorder->push(speech.mid(at, 4096));
    const int frames = int(speech.size() / 1920); // 33 whole frames; the last 640 bytes stay behind
    QTRY_COMPARE_WITH_TIMEOUT(voice.receivedFrames(), frames, 10000);
    QVERIFY(waitForFinished(facade.stopListening()));
    QVERIFY(!AudioUtil::isRecording());
    QCOMPARE(voice.decodedSamples(), qint64(frames) * 960);

    QTRY_COMPARE_WITH_TIMEOUT(tts, (QStringList{"start", "stop"}), 10000);
    QCOMPARE(stt, QStringList{"提醒我下午三点开会"});
    QCOMPARE(text, QStringList{"好的，三点提醒你。"});
    QCOMPARE(facade.currentState(), VoiceState::Ready);
    // The spoken reply decoded and reached the player: 10 frames of 60 ms at 24 kHz, with the
    // tone's energy.
    QCOMPARE(audio.played.size(), 10 * 1440 * 2);
    QByteArray tone;
    for (int f = 0; f < 10; ++f)
        tone += VoiceStandIn::toneFrame24k(f);
    const double expected = rms(tone);
    const double got = rms(audio.played, 1440);
    QVERIFY2(std::abs(got - expected) / expected < 0.25, qPrintable(QStringLiteral("%1 vs %2").arg(got).arg(expected)));

    facade.disconnect();
    QCOMPARE(facade.currentState(), VoiceState::Idle);
    QTRY_COMPARE_WITH_TIMEOUT(voice.openSessions(), 0, 10000);
    QCOMPARE(voice.closeCodes().value(0), 1000);
    // The bearer token travelled in the handshake only, never into a log line.
    QCOMPARE(voice.handshakes()[0].header("authorization"), "Bearer " + VoiceStandIn::kDefaultToken.toUtf8());
    QVERIFY(log.contains(QStringLiteral("OTA Response body: ")));
    QVERIFY(!log.contains(VoiceStandIn::kDefaultToken));
}

void VoiceEndToEndTest::autoListenEndsTheTurnOnQuiet_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QList<int>>("frames"); // 60 ms frames: speech, quiet, speech, ... in turn
    QTest::addColumn<int>("replies");       // before the user stops listening

    QTest::newRow("speech, then quiet") << "auto" << QList<int>{33, 17} << 1;
    QTest::newRow("two sentences") << "auto" << QList<int>{12, 12, 12, 12} << 2;
    QTest::newRow("a pause within the sentence") << "auto" << QList<int>{15, 5, 15} << 0;
    QTest::newRow("speech still going") << "auto" << QList<int>{33} << 0;
    QTest::newRow("quiet only") << "auto" << QList<int>{0, 30} << 0;
    QTest::newRow("a click, then quiet") << "auto" << QList<int>{1, 20} << 0;
    QTest::newRow("manual: the user ends the turn") << "manual" << QList<int>{33, 17} << 0;
}

void VoiceEndToEndTest::autoListenEndsTheTurnOnQuiet()
{
    QFETCH(QString, mode);
    QFETCH(QList<int>, frames);
    QFETCH(int, replies);
    FakeAudio audio;
    StandInServer server;
    VoiceStandIn voice(server);
    QVERIFY(server.listen());
    voice.setSttText(QStringLiteral("今天好累"));
    XiaozhiService::Config config;
    config.otaUrl = voice.otaUrl();
    config.defaultWebSocketUrl = QStringLiteral("wss://unused.invalid/xiaozhi/v1/");
    auto secure = std::make_shared<platform::MemorySecureStore>();
    auto session = std::make_shared<XiaozhiService>(std::make_shared<XiaozhiDeviceInfo>(secure, nullptr), config);
    VoiceAIService facade(session);
    QStringList stt;
    auto s1 = facade.sttStream().listen([&](const QString &t) { stt << t; });
    QSignalSpy sent(&voice, &VoiceStandIn::replySent);

    QVERIFY(waitForFinished(facade.connect()));
    QVERIFY(waitForFinished(facade.startListening(mode)));
    QVERIFY(audio.recorder);
    QByteArray pcm;
    int samples = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const int n = frames[i] * 960;
        pcm += i % 2 == 0 ? sinePcm(n, 16000, 220, 6000, samples) : QByteArray(qsizetype(n) * 2, '\0');
        samples += n;
    }
    for (qsizetype at = 0; at < pcm.size(); at += 4096)
        audio.recorder->push(pcm.mid(at, 4096));
    QTRY_COMPARE_WITH_TIMEOUT(voice.receivedFrames(), samples / 960, 10000);
    // Every frame has been heard: the stand-in has answered by now or not at all.
    QCOMPARE(sent.count(), replies);
    QTRY_COMPARE_WITH_TIMEOUT(stt.size(), replies, 10000);
    QCOMPARE(stt, QStringList(replies, QStringLiteral("今天好累")));
}

QTEST_GUILESS_MAIN(VoiceEndToEndTest)
#include "test_voice_e2e.moc"
