/*
 * Wraps a shared voice session in a small state machine and six broadcast channels. Commands go
 * down to the session as coroutines or plain calls, and what it reports comes back through
 * onServiceEvent, which sets the state and queues the matching stream values. The current state is
 * therefore written from two sides: by the commands themselves and by session events that may
 * arrive while a command is waiting. Without a session, commands skip the forwarding step, and
 * connecting ends in the Error state.
 */
#include "app/data/services/voice_ai_service.h"

#include "app/core/network/xiaozhi_device_info.h"
#include "app/core/utils/co_future.h"
#include "app/data/services/storage_service.h"
#include "platform/base/debug_log.h"
#include "platform/kit/secure_store.h"

#include <QMetaObject>

namespace vorlo {

using platform::debugLog;

QString voiceStateName(VoiceState state)
{
    // With no default label, a compiler that checks enum switches can warn when a new state has no
    // name here.
    switch (state) {
    case VoiceState::Idle:
        return QStringLiteral("idle");
    case VoiceState::Connecting:
        return QStringLiteral("connecting");
    case VoiceState::Ready:
        return QStringLiteral("ready");
    case VoiceState::Listening:
        return QStringLiteral("listening");
    case VoiceState::Processing:
        return QStringLiteral("processing");
    case VoiceState::Speaking:
        return QStringLiteral("speaking");
    case VoiceState::Error:
        return QStringLiteral("error");
    case VoiceState::NeedActivation:
        return QStringLiteral("needActivation");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QString();
}

VoiceAIService::VoiceAIService(QObject *parent) : QObject(parent)
{
    debugLog(QStringLiteral("VoiceAIService: 初始化服务（新架构）"));
}

VoiceAIService::VoiceAIService(std::shared_ptr<XiaozhiService> session, QObject *parent) : VoiceAIService(parent)
{
    session_ = std::move(session);
    // The listener is registered under this object's address, the key the destructor uses to
    // remove it.
    if (session_)
        session_->addListener(this, [this](const XiaozhiServiceEvent &e) { onServiceEvent(e); });
}

// The session is shared and may outlive this object. The listener captures this, so it has to be
// gone before the members are.
VoiceAIService::~VoiceAIService()
{
    if (session_)
        session_->removeListener(this);
}

// The queued call holds the channel by reference, so pass only channels that live as long as this
// object. Qt drops calls still queued when their context object is destroyed. The value is copied
// into the call and need not outlive it.
template <class T>
void VoiceAIService::publish(platform::StreamController<T> &channel, T value)
{
    // Queued on this object: listeners hear it on a later turn, in the order of publication.
    QMetaObject::invokeMethod(
        this, [&channel, value] { channel.add(value); }, Qt::QueuedConnection);
}

// The stored state changes at once while listeners are told later. After Connecting and then Ready
// in one turn, the listener receiving Connecting already reads Ready from currentState(). Setting
// the same state twice publishes it twice.
void VoiceAIService::updateState(VoiceState state)
{
    currentState_ = state;
    publish(state_, state);
}

bool VoiceAIService::isConnected() const { return session_ && session_->isConnected(); }

// Where a case changes the state, it does so before publishing anything else, so state listeners
// hear the change ahead of the accompanying event. Empty texts and empty recognition results are
// dropped.
void VoiceAIService::onServiceEvent(const XiaozhiServiceEvent &event)
{
    switch (event.type) {
    case XiaozhiServiceEventType::Connected:
        updateState(VoiceState::Ready);
        publish(event_, XiaozhiEvent{XiaozhiEventType::Connected, {}});
        break;
    case XiaozhiServiceEventType::Disconnected:
        updateState(VoiceState::Idle);
        publish(event_, XiaozhiEvent{XiaozhiEventType::Disconnected, {}});
        break;
    case XiaozhiServiceEventType::TextMessage: {
        const QString text = event.data.toString();
        if (!text.isEmpty()) {
            publish(text_, text);
            publish(event_, XiaozhiEvent{XiaozhiEventType::Message, text});
        }
        break;
    }
    case XiaozhiServiceEventType::Error:
        updateState(VoiceState::Error);
        publish(event_, XiaozhiEvent{XiaozhiEventType::Error, event.data});
        break;
    case XiaozhiServiceEventType::SttResult: {
        const QString text = event.data.toString();
        if (!text.isEmpty())
            publish(stt_, text);
        break;
    }
    case XiaozhiServiceEventType::TtsStart:
        updateState(VoiceState::Speaking);
        publish(ttsState_, QStringLiteral("start"));
        break;
    case XiaozhiServiceEventType::TtsStop:
        updateState(VoiceState::Ready);
        publish(ttsState_, QStringLiteral("stop"));
        break;
    case XiaozhiServiceEventType::NeedActivation: {
        updateState(VoiceState::NeedActivation);
        const QVariantMap map = event.data.toMap();
        // A missing key is kept apart from an empty value. Without "code" the result carries an
        // empty string, while without "message" it carries no message at all.
        activationCode_ = map.contains(QStringLiteral("code"))
            ? std::optional(map.value(QStringLiteral("code")).toString())
            : std::nullopt;
        activationMessage_ = map.contains(QStringLiteral("message"))
            ? std::optional(map.value(QStringLiteral("message")).toString())
            : std::nullopt;
        publish(activation_,
                XiaozhiActivationResult::notActivated(activationCode_.value_or(QString()), activationMessage_));
        break;
    }
    case XiaozhiServiceEventType::AudioData:
    case XiaozhiServiceEventType::VoiceCallStart:
    case XiaozhiServiceEventType::UserMessage:
        break;
    }
}

// Success does not set Ready here; that comes from the session's Connected event.
QFuture<void> VoiceAIService::connect()
{
    const VoiceState s = currentState_;
    if (isConnected() && (s == VoiceState::Ready || s == VoiceState::Listening || s == VoiceState::Speaking)) {
        debugLog(QStringLiteral("VoiceAIService: Already connected, state: ") + voiceStateName(s));
        co_return;
    }
    // The second caller gets a finished future straight away, not one that waits for the attempt
    // already running.
    if (s == VoiceState::Connecting) {
        debugLog(QStringLiteral("VoiceAIService: Already connecting"));
        co_return;
    }
    updateState(VoiceState::Connecting);
    const bool ok = session_ ? co_await co::on(session_->connect(), this) : false;
    // The session may have reported NeedActivation during the wait. Writing Error over it would
    // hide the activation request from the screens and from checkOtaActivation.
    if (!ok && currentState_ != VoiceState::NeedActivation)
        updateState(VoiceState::Error);
}

QFuture<void> VoiceAIService::startListening(const QString &modeIn, bool skipRecording)
{
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the caller's value may be gone after a wait
    const QString mode = modeIn;
    if (currentState_ != VoiceState::Ready) {
        co_await co::on(connect(), this);
        // Connecting can return before the state is Ready, for instance when another attempt is
        // still running. This gives the Connected event 300 ms more to arrive; if the state is
        // still not Ready, listening is given up silently.
        co_await co::delay(kConnectWaitMs, this);
        if (currentState_ != VoiceState::Ready)
            co_return;
    }
    // Set before the session is asked, so screens show listening without waiting for its answer.
    updateState(VoiceState::Listening);
    if (session_)
        co_await co::on(session_->startListening(mode, skipRecording), this);
}

QFuture<void> VoiceAIService::stopListening()
{
    // A stop that comes when nothing is being heard leaves the state untouched, so a reply in
    // Speaking is not turned into Processing.
    if (currentState_ != VoiceState::Listening)
        co_return;
    if (session_)
        co_await co::on(session_->stopListening(), this);
    updateState(VoiceState::Processing);
}

QFuture<void> VoiceAIService::abort(const std::optional<QString> &reasonIn)
{
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the caller's value may be gone after a wait
    const std::optional<QString> reason = reasonIn;
    if (session_)
        co_await co::on(session_->abort(reason), this);
    updateState(VoiceState::Ready);
}

QFuture<void> VoiceAIService::sendTextMessage(const QString &textIn)
{
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the caller's value may be gone after a wait
    const QString text = textIn;
    if (session_)
        co_await co::on(session_->sendTextMessage(text), this);
}

void VoiceAIService::sendBinaryMessage(const QByteArray &packet)
{
    if (session_)
        session_->sendBinaryMessage(packet);
}

void VoiceAIService::disconnect()
{
    if (session_)
        session_->disconnect();
    // Set directly, so the state is Idle on return without relying on a Disconnected event.
    updateState(VoiceState::Idle);
}

QFuture<void> VoiceAIService::switchToVoiceCallMode()
{
    if (session_)
        co_await co::on(session_->switchToVoiceCallMode(), this);
}

void VoiceAIService::setSttOnlyMode(bool on)
{
    if (session_)
        session_->setSttOnlyMode(on);
}

// Goes to the session directly instead of through connect(), so the early returns there do not
// apply and no Connecting state is published. A failed attempt is read from the state: in
// NeedActivation the stored code and message are returned, otherwise an empty code with a
// connection-failed text.
QFuture<XiaozhiActivationResult> VoiceAIService::checkOtaActivation()
{
    const bool ok = session_ ? co_await co::on(session_->connect(), this) : false;
    if (ok)
        co_return XiaozhiActivationResult::activated();
    if (currentState_ != VoiceState::NeedActivation)
        co_return XiaozhiActivationResult::notActivated(QString(), QStringLiteral("连接失败"));
    co_return XiaozhiActivationResult::notActivated(activationCode_.value_or(QString()), activationMessage_);
}

QFuture<void> VoiceAIService::resetDevice()
{
    if (session_)
        co_await co::on(session_->resetDevice(), this);
    debugLog(QStringLiteral("VoiceAIService: Device reset"));
}

const platform::Provider<std::shared_ptr<VoiceAIService>>
    voiceAIServiceProvider("voiceAIServiceProvider", [](platform::Ref &ref) {
        const std::shared_ptr<StorageService> storage = ref.watch(storageServiceProvider);
        // The storage may be null; the device info then receives a null preferences store instead
        // of the pointer being dereferenced.
        auto deviceInfo = std::make_shared<XiaozhiDeviceInfo>(ref.watch(platform::secureStoreProvider),
                                                              storage ? storage->store() : nullptr);
        auto session = std::make_shared<XiaozhiService>(std::move(deviceInfo), XiaozhiService::buildConfig());
        return std::make_shared<VoiceAIService>(std::move(session));
    });

} // namespace vorlo
