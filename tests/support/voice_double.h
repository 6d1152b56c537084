#pragma once
// ScriptedVoiceAIService: a VoiceAIService without a session, for screens that speak through
// the voice facade (the wizard's voice button, the venting screen). Hand it out with
//   ProviderContainer c({voiceAIServiceProvider.overrideWithValue(double)});
// Each operation records its call and runs the scripted step, if any; by default connect()
// reaches `ready` and stopListening() reaches `processing`, as the real facade does on a good
// link. The script then plays the server's part with the session events (hear, reply, fail,
// needActivation), which reach the streams exactly as the real facade publishes them.

#include "app/data/services/voice_ai_service.h"
#include "platform/kit/future_watch.h"

#include <QList>
#include <QPromise>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace vorlo::testing {

class ScriptedVoiceAIService : public VoiceAIService {
public:
    using Step = std::function<void(ScriptedVoiceAIService &)>;

    ScriptedVoiceAIService() : VoiceAIService(static_cast<QObject *>(nullptr)) {}

    Step onConnect = [](ScriptedVoiceAIService &v) { v.serverEvent({XiaozhiServiceEventType::Connected, {}}); };
    Step onStartListening;
    Step onStopListening;
    Step onAbort;
    std::function<XiaozhiActivationResult(ScriptedVoiceAIService &)> onCheckActivation = [](ScriptedVoiceAIService &) {
        return XiaozhiActivationResult::activated();
    };

    QStringList calls;             // "connect", "startListening:manual", "setSttOnlyMode:true", ...
    QList<QByteArray> sentPackets; // what sendBinaryMessage was given, in order
    bool connected = false;        // what isConnected() answers; follows connected/disconnected events

    // The session's side: each event moves the state and the streams like the real session's.
    void serverEvent(const XiaozhiServiceEvent &event)
    {
        if (event.type == XiaozhiServiceEventType::Connected)
            connected = true;
        if (event.type == XiaozhiServiceEventType::Disconnected)
            connected = false;
        onServiceEvent(event);
    }
    void hear(const QString &text) { serverEvent({XiaozhiServiceEventType::SttResult, text}); }
    void reply(const QString &sentence)
    {
        serverEvent({XiaozhiServiceEventType::TtsStart, {}});
        serverEvent({XiaozhiServiceEventType::TextMessage, sentence});
        serverEvent({XiaozhiServiceEventType::TtsStop, {}});
    }
    void fail(const QString &why) { serverEvent({XiaozhiServiceEventType::Error, why}); }
    void needActivation(const QString &code, const QString &message)
    {
        serverEvent({XiaozhiServiceEventType::NeedActivation,
                     QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}});
    }
    void setState(VoiceState s) { updateState(s); }

    bool isConnected() const override { return connected; }
    QFuture<void> connect() override
    {
        calls << QStringLiteral("connect");
        if (currentState() == VoiceState::Connecting)
            return platform::readyVoid();
        updateState(VoiceState::Connecting);
        if (onConnect)
            onConnect(*this);
        return platform::readyVoid();
    }
    QFuture<void> startListening(const QString &mode, bool skipRecording) override
    {
        calls << QStringLiteral("startListening:") + mode + (skipRecording ? QStringLiteral(":skip") : QString());
        if (currentState() != VoiceState::Ready)
            connect();
        if (currentState() != VoiceState::Ready)
            return platform::readyVoid();
        updateState(VoiceState::Listening);
        if (onStartListening)
            onStartListening(*this);
        return startListeningWaits ? *startListeningWaits : platform::readyVoid();
    }
    // Set: startListening finishes with this future (a microphone that is slow to start).
    std::optional<QFuture<void>> startListeningWaits;
    QFuture<void> stopListening() override
    {
        calls << QStringLiteral("stopListening");
        if (currentState() != VoiceState::Listening)
            return platform::readyVoid();
        updateState(VoiceState::Processing);
        if (onStopListening)
            onStopListening(*this);
        return platform::readyVoid();
    }
    QFuture<void> abort(const std::optional<QString> &reason) override
    {
        calls << QStringLiteral("abort:") + reason.value_or(QString());
        if (onAbort)
            onAbort(*this);
        updateState(VoiceState::Ready);
        return platform::readyVoid();
    }
    QFuture<void> sendTextMessage(const QString &text) override
    {
        calls << QStringLiteral("sendTextMessage:") + text;
        if (!failTextWith.isEmpty()) {
            QPromise<void> p;
            p.start();
            p.setException(std::make_exception_ptr(std::runtime_error(failTextWith.toStdString())));
            p.finish();
            return p.future();
        }
        return platform::readyVoid();
    }
    QString failTextWith; // non-empty: sendTextMessage fails with this text
    void sendBinaryMessage(const QByteArray &packet) override { sentPackets << packet; }
    // As the real session does, an open link that is closed reports it as disconnected.
    void disconnect() override
    {
        calls << QStringLiteral("disconnect");
        if (connected)
            serverEvent({XiaozhiServiceEventType::Disconnected, {}});
        connected = false;
        updateState(VoiceState::Idle);
    }
    QFuture<void> switchToVoiceCallMode() override
    {
        calls << QStringLiteral("switchToVoiceCallMode");
        if (failCallMode) {
            QPromise<void> p;
            p.start();
            p.setException(std::make_exception_ptr(std::runtime_error("scripted call mode failure")));
            p.finish();
            return p.future();
        }
        return platform::readyVoid();
    }
    bool failCallMode = false;
    void setSttOnlyMode(bool on) override
    {
        calls << QStringLiteral("setSttOnlyMode:") + (on ? QStringLiteral("true") : QStringLiteral("false"));
    }
    QFuture<XiaozhiActivationResult> checkOtaActivation() override
    {
        calls << QStringLiteral("checkOtaActivation");
        QPromise<XiaozhiActivationResult> p;
        p.start();
        p.addResult(onCheckActivation(*this));
        p.finish();
        return p.future();
    }
    QFuture<void> resetDevice() override
    {
        calls << QStringLiteral("resetDevice");
        return platform::readyVoid();
    }
};

} // namespace vorlo::testing
