#pragma once
// VoiceAIService: what screens use for speech (dictation and the venting companion). It sits on
// the voice session XiaozhiService, keeps one VoiceState, and republishes what the session
// reports on six broadcast streams. Events reach the streams' listeners asynchronously (on the
// next turns of the event loop) and in the order they happened, across all six streams.
//
// Failures show as states and events (error, needActivation), never as exceptions, except for
// switchToVoiceCallMode.
//
// Test doubles: every operation is virtual, and the protected constructor makes a facade
// without a session. A scripted double overrides the operations it needs and drives states
// and streams by feeding session events to onServiceEvent (or calls updateState directly);
// tests hand it out with voiceAIServiceProvider.overrideWithValue(double).

#include "app/core/network/xiaozhi_service.h"
#include "platform/base/stream.h"
#include "platform/kit/provider.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vorlo {

enum class VoiceState { Idle, Connecting, Ready, Listening, Processing, Speaking, Error, NeedActivation };

QString voiceStateName(VoiceState state);

struct XiaozhiActivationResult {
    bool isActivated = false;
    QString code;                   // empty when there is none
    std::optional<QString> message; // none when the server gave none

    static XiaozhiActivationResult activated() { return {true, {}, std::nullopt}; }
    static XiaozhiActivationResult notActivated(const QString &code, std::optional<QString> message)
    {
        return {false, code, std::move(message)};
    }
};

class VoiceAIService : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectWaitMs = 300;

    explicit VoiceAIService(std::shared_ptr<XiaozhiService> session, QObject *parent = nullptr);
    ~VoiceAIService() override;

    VoiceState currentState() const { return currentState_; }
    virtual bool isConnected() const;

    virtual QFuture<void> connect();
    virtual QFuture<void> startListening(const QString &mode = QStringLiteral("manual"), bool skipRecording = false);
    virtual QFuture<void> stopListening();
    virtual QFuture<void> abort(const std::optional<QString> &reason = std::nullopt);
    virtual QFuture<void> sendTextMessage(const QString &text);
    // One recorded Opus packet as a binary frame of the session, while its socket is open (the
    // venting screen sends its own recordings this way).
    virtual void sendBinaryMessage(const QByteArray &packet);
    virtual void disconnect();
    virtual QFuture<void> switchToVoiceCallMode();
    virtual void setSttOnlyMode(bool on);
    virtual QFuture<XiaozhiActivationResult> checkOtaActivation();
    virtual QFuture<void> resetDevice();

    platform::Stream<VoiceState> stateStream() const { return state_.stream(); }
    platform::Stream<QString> textStream() const { return text_.stream(); }
    platform::Stream<QString> sttStream() const { return stt_.stream(); }
    platform::Stream<XiaozhiActivationResult> activationStream() const { return activation_.stream(); }
    platform::Stream<QString> ttsStateStream() const { return ttsState_.stream(); }
    platform::Stream<XiaozhiEvent> eventStream() const { return event_.stream(); }

    // The one voice session (the venting screen sends its recorded packets through it); null in
    // a double.
    XiaozhiService *session() const { return session_.get(); }

protected:
    explicit VoiceAIService(QObject *parent = nullptr);
    void updateState(VoiceState state);
    // The session's events turned into states and stream events.
    void onServiceEvent(const XiaozhiServiceEvent &event);

private:
    template <class T>
    void publish(platform::StreamController<T> &channel, T value);

    std::shared_ptr<XiaozhiService> session_;
    VoiceState currentState_ = VoiceState::Idle;
    std::optional<QString> activationCode_;
    std::optional<QString> activationMessage_;
    platform::StreamController<VoiceState> state_;
    platform::StreamController<QString> text_;
    platform::StreamController<QString> stt_;
    platform::StreamController<XiaozhiActivationResult> activation_;
    platform::StreamController<QString> ttsState_;
    platform::StreamController<XiaozhiEvent> event_;
};

// The app's one VoiceAIService, on a session built from the build settings, the secure store
// and the preferences store.
extern const platform::Provider<std::shared_ptr<VoiceAIService>> voiceAIServiceProvider;

} // namespace vorlo
