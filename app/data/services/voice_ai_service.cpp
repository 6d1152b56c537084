#include "app/data/services/voice_ai_service.h"

#include "app/core/network/xiaozhi_device_info.h"
#include "app/core/utils/co_future.h"
#include "app/data/services/storage_service.h"
#include "platform/debug_log.h"
#include "platform/secure_store.h"

#include <QMetaObject>

namespace vorlo {

using platform::debugLog;

QString voiceStateName(VoiceState state)
{
    switch (state) {
    case VoiceState::idle: return QStringLiteral("idle");
    case VoiceState::connecting: return QStringLiteral("connecting");
    case VoiceState::ready: return QStringLiteral("ready");
    case VoiceState::listening: return QStringLiteral("listening");
    case VoiceState::processing: return QStringLiteral("processing");
    case VoiceState::speaking: return QStringLiteral("speaking");
    case VoiceState::error: return QStringLiteral("error");
    case VoiceState::needActivation: return QStringLiteral("needActivation");
    }
    return QString();
}

VoiceAIService::VoiceAIService(QObject *parent) : QObject(parent)
{
    debugLog(QStringLiteral("VoiceAIService: 初始化服务（新架构）"));
}

VoiceAIService::VoiceAIService(std::shared_ptr<XiaozhiService> session, QObject *parent)
    : VoiceAIService(parent)
{
    session_ = std::move(session);
    if (session_)
        session_->addListener(this, [this](const XiaozhiServiceEvent &e) { onServiceEvent(e); });
}

VoiceAIService::~VoiceAIService()
{
    if (session_)
        session_->removeListener(this);
}

template <class T>
void VoiceAIService::publish(platform::StreamController<T> &channel, T value)
{
    // Queued on this object: listeners hear it on a later turn, in the order of publication.
    QMetaObject::invokeMethod(this, [&channel, value] { channel.add(value); }, Qt::QueuedConnection);
}

void VoiceAIService::updateState(VoiceState state)
{
    currentState_ = state;
    publish(state_, state);
}

bool VoiceAIService::isConnected() const { return session_ && session_->isConnected(); }

void VoiceAIService::onServiceEvent(const XiaozhiServiceEvent &event)
{
    switch (event.type) {
    case XiaozhiServiceEventType::connected:
        updateState(VoiceState::ready);
        publish(event_, XiaozhiEvent{XiaozhiEventType::connected, {}});
        break;
    case XiaozhiServiceEventType::disconnected:
        updateState(VoiceState::idle);
        publish(event_, XiaozhiEvent{XiaozhiEventType::disconnected, {}});
        break;
    case XiaozhiServiceEventType::textMessage: {
        const QString text = event.data.toString();
        if (!text.isEmpty()) {
            publish(text_, text);
            publish(event_, XiaozhiEvent{XiaozhiEventType::message, text});
        }
        break;
    }
    case XiaozhiServiceEventType::error:
        updateState(VoiceState::error);
        publish(event_, XiaozhiEvent{XiaozhiEventType::error, event.data});
        break;
    case XiaozhiServiceEventType::sttResult: {
        const QString text = event.data.toString();
        if (!text.isEmpty())
            publish(stt_, text);
        break;
    }
    case XiaozhiServiceEventType::ttsStart:
        updateState(VoiceState::speaking);
        publish(ttsState_, QStringLiteral("start"));
        break;
    case XiaozhiServiceEventType::ttsStop:
        updateState(VoiceState::ready);
        publish(ttsState_, QStringLiteral("stop"));
        break;
    case XiaozhiServiceEventType::needActivation: {
        updateState(VoiceState::needActivation);
        const QVariantMap map = event.data.toMap();
        activationCode_ = map.contains(QStringLiteral("code")) ? std::optional(map.value(QStringLiteral("code")).toString())
                                                                : std::nullopt;
        activationMessage_ = map.contains(QStringLiteral("message"))
                                 ? std::optional(map.value(QStringLiteral("message")).toString())
                                 : std::nullopt;
        publish(activation_, XiaozhiActivationResult::notActivated(activationCode_.value_or(QString()), activationMessage_));
        break;
    }
    case XiaozhiServiceEventType::audioData:
    case XiaozhiServiceEventType::voiceCallStart:
    case XiaozhiServiceEventType::userMessage:
        break;
    }
}

QFuture<void> VoiceAIService::connect()
{
    const VoiceState s = currentState_;
    if (isConnected() && (s == VoiceState::ready || s == VoiceState::listening || s == VoiceState::speaking)) {
        debugLog(QStringLiteral("VoiceAIService: Already connected, state: ") + voiceStateName(s));
        co_return;
    }
    if (s == VoiceState::connecting) {
        debugLog(QStringLiteral("VoiceAIService: Already connecting"));
        co_return;
    }
    updateState(VoiceState::connecting);
    const bool ok = session_ ? co_await co::on(session_->connect(), this) : false;
    if (!ok && currentState_ != VoiceState::needActivation)
        updateState(VoiceState::error);
}

QFuture<void> VoiceAIService::startListening(const QString &modeIn, bool skipRecording)
{
    const QString mode = modeIn;
    if (currentState_ != VoiceState::ready) {
        co_await co::on(connect(), this);
        co_await co::delay(kConnectWaitMs, this);
        if (currentState_ != VoiceState::ready)
            co_return;
    }
    updateState(VoiceState::listening);
    if (session_)
        co_await co::on(session_->startListening(mode, skipRecording), this);
}

QFuture<void> VoiceAIService::stopListening()
{
    if (currentState_ != VoiceState::listening)
        co_return;
    if (session_)
        co_await co::on(session_->stopListening(), this);
    updateState(VoiceState::processing);
}

QFuture<void> VoiceAIService::abort(const std::optional<QString> &reasonIn)
{
    const std::optional<QString> reason = reasonIn;
    if (session_)
        co_await co::on(session_->abort(reason), this);
    updateState(VoiceState::ready);
}

QFuture<void> VoiceAIService::sendTextMessage(const QString &textIn)
{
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
    updateState(VoiceState::idle);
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

QFuture<XiaozhiActivationResult> VoiceAIService::checkOtaActivation()
{
    const bool ok = session_ ? co_await co::on(session_->connect(), this) : false;
    if (ok)
        co_return XiaozhiActivationResult::activated();
    if (currentState_ != VoiceState::needActivation)
        co_return XiaozhiActivationResult::notActivated(QString(), QStringLiteral("连接失败"));
    co_return XiaozhiActivationResult::notActivated(activationCode_.value_or(QString()), activationMessage_);
}

QFuture<void> VoiceAIService::resetDevice()
{
    if (session_)
        co_await co::on(session_->resetDevice(), this);
    debugLog(QStringLiteral("VoiceAIService: Device reset"));
}

const platform::Provider<std::shared_ptr<VoiceAIService>> voiceAIServiceProvider(
    "voiceAIServiceProvider", [](platform::Ref &ref) {
        const std::shared_ptr<StorageService> storage = ref.watch(storageServiceProvider);
        auto deviceInfo =
            std::make_shared<XiaozhiDeviceInfo>(ref.watch(platform::secureStoreProvider), storage ? storage->store() : nullptr);
        auto session = std::make_shared<XiaozhiService>(std::move(deviceInfo), XiaozhiService::buildConfig());
        return std::make_shared<VoiceAIService>(std::move(session));
    });

} // namespace vorlo
