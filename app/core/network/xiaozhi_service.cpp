/*
 * Runs a voice session from activation to disconnect. connect() makes the activation exchange and
 * then opens the WebSocket through a manager that is kept for later connections; its events return
 * through onWebSocketEvent(), where connected_ becomes true, and text frames go on to
 * handleTextMessage(). Microphone packets flow from the audio stream to the manager, and news for
 * the app leaves through dispatch(). Since the methods wait in many places, two counters mark
 * stale work: listens_ changes when a listen starts or is stopped, generation_ when a connection
 * opens, and a coroutine compares its remembered number after waiting.
 */
#include "app/core/network/xiaozhi_service.h"

#include "app/core/network/voice_wire.h"
#include "app/core/network/xiaozhi_device_info.h"
#include "app/core/network/xiaozhi_ota_service.h"
#include "app/core/utils/audio_util.h"
#include "app/core/utils/co_future.h"
#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"
#include "platform/kit/build_config.h"

#include <QHostAddress>
#include <QTimer>

namespace vorlo {

using platform::debugLog;

namespace {

void log(const QString &line) { debugLog(QStringLiteral("XiaozhiService: ") + line); }

// Text from the server or the network layer, as a log line may carry it: cut short, masked.
QString shown(const QString &text) { return platform::logExcerpt(text, 200); }

// A missing key and a value that is not text both give an empty string, so message handlers need
// only one test. This is looser than the activation reply, where a wrong type is an error.
QString str(const VoiceJson &j, const char *key)
{
    if (j.contains(key) && j[key].is_string())
        return QString::fromStdString(j[key].get<std::string>());
    return {};
}

QByteArray dump(const VoiceJson &j) { return QByteArray::fromStdString(j.dump()); }

} // namespace

XiaozhiService::Config XiaozhiService::buildConfig()
{
    Config c;
    c.otaUrl = VORLO_SETTING(VOICE_OTA_URL);
    c.defaultWebSocketUrl = VORLO_SETTING(VOICE_WS_URL);
    c.defaultToken = VORLO_SETTING(VOICE_TOKEN);
    return c;
}

XiaozhiService::XiaozhiService(std::shared_ptr<XiaozhiDeviceInfo> deviceInfo, Config config, QObject *parent)
    : QObject(parent), deviceInfo_(std::move(deviceInfo)), config_(std::move(config))
{
    init();
}

XiaozhiService::~XiaozhiService() = default;

QFuture<void> XiaozhiService::init()
{
    log(QStringLiteral("初始化服务"));
    // Made before the first wait and before the audio setting is looked at, because connect() uses
    // ota_ without a null test. Trouble with the audio below is only logged.
    ota_ = std::make_unique<XiaozhiOtaService>(config_.otaUrl, deviceInfo_, config_.otaTimeLimit);
    if (!config_.initAudio)
        co_return;
    try {
        co_await co::on(AudioUtil::initRecorder(), this);
        co_await co::on(AudioUtil::initPlayer(), this);
    } catch (const std::exception &e) {
        // The player is made ready on first playback.
        log(QStringLiteral("音频初始化失败: ") + shown(platform::errorText(e)));
    }
}

// Decides whether an address named by the server may be used. wss needs only a host; plain ws is
// accepted for this machine alone, so ws to localhost passes and ws to a LAN address does not.
bool XiaozhiService::isAllowedSessionAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"wss")
        return !url.host().isEmpty();
    if (scheme != u"ws")
        return false;
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses literal addresses and looks up no names, so any host name other than
    // localhost ends as a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The key identifies the listener. A second add with the same key is ignored and the first
// callback stays, so call removeListener() first to replace one.
void XiaozhiService::addListener(const void *key, Listener listener)
{
    for (const auto &[k, l] : listeners_)
        if (k == key)
            return;
    listeners_.emplace_back(key, std::move(listener));
}

void XiaozhiService::removeListener(const void *key)
{
    std::erase_if(listeners_, [key](const auto &entry) { return entry.first == key; });
}

void XiaozhiService::dispatch(const XiaozhiServiceEvent &event)
{
    // Iterates over a copy so that a listener may add or remove listeners while it is called. One
    // that is removed during the round still receives this event.
    const auto listeners = listeners_;
    for (const auto &[key, listener] : listeners)
        listener(event);
}

// Before the first connection there is no manager, and the message is dropped without a word. JSON
// goes through the QString overload of sendMessage, audio packets through the QByteArray one.
void XiaozhiService::sendJson(const QByteArray &json)
{
    if (manager_)
        manager_->sendMessage(QString::fromUtf8(json));
}

QByteArray XiaozhiService::listenStart(const QString &mode) const
{
    VoiceJson j = VoiceJson::object();
    j["type"] = "listen";
    // Empty until the server has named a session.
    j["session_id"] = sessionId_.value_or(QString()).toStdString();
    j["state"] = "start";
    j["mode"] = mode.toStdString();
    return dump(j);
}

QFuture<bool> XiaozhiService::connect()
{
    log(QStringLiteral("开始连接服务"));
    try {
        const OtaResponse reply = co_await co::on(ota_->checkAppUpdates(), this);
        log(QStringLiteral("OTA 响应成功"));
        // Activation is looked at first: a reply that also has a websocket block still opens no
        // connection.
        if (reply.activation) {
            const QString code = reply.activation->code;
            log(QStringLiteral("设备需要激活，激活码: ") + shown(code));
            const QString message = reply.activation->message.isEmpty()
                ? QStringLiteral("设备需要在平台端注册，注册码:[") + code
                    + QStringLiteral("]，注册成功后需重新进入对话")
                : reply.activation->message;
            dispatch({XiaozhiServiceEventType::NeedActivation,
                      QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}});
            co_return false;
        }
        if (!reply.websocket) {
            log(QStringLiteral("OTA响应中没有WebSocket信息"));
            dispatch({XiaozhiServiceEventType::Error, QStringLiteral("认证失败: 服务器未返回连接信息")});
            co_return false;
        }
        // An empty url selects the configured address. The check below applies to an address the
        // reply named, not to that default.
        const QString address = reply.websocket->url.isEmpty() ? config_.defaultWebSocketUrl : reply.websocket->url;
        if (!reply.websocket->url.isEmpty() && !isAllowedSessionAddress(QUrl(address))) {
            // Our token must not travel in the clear or to a host the reply picked.
            log(QStringLiteral("拒绝不安全的 WebSocket 地址: ") + platform::logUrl(address));
            // Leaves no token from an earlier reply behind after a refusal.
            token_.clear();
            dispatch({XiaozhiServiceEventType::Error, QStringLiteral("连接失败: 不安全的 WebSocket 地址")});
            co_return false;
        }
        token_ = reply.websocket->token;
        if (!manager_) {
            const QString mac = co_await co::on(deviceInfo_->getDeviceMacAddress(), this);
            const QString clientId = co_await co::on(deviceInfo_->getDeviceClientId(), this);
            // Tested again because another connect() may have made the manager during the two
            // waits; replacing it would destroy one that may already be in use.
            if (!manager_) {
                // The identity is handed over once, at construction. A changed identity reaches
                // the server only through a new manager, which is why resetDevice() drops this
                // one.
                manager_ = std::make_unique<XiaozhiWebSocketManager>(mac, clientId, config_.defaultToken);
                manager_->addListener([this](const XiaozhiEvent &e) { onWebSocketEvent(e); });
            }
        }
        log(QStringLiteral("准备连接 WebSocket. URL: ") + platform::logUrl(address) + QStringLiteral(", ClientId: ")
            + shown(reply.mqtt ? reply.mqtt->clientId : QString()));
        // Success is not read from this call: the Connected event sets connected_ through
        // onWebSocketEvent().
        co_await co::on(manager_->connect(address, token_), this);
        if (!connected_)
            co_return false; // the manager reported why
        log(QStringLiteral("OTA 认证流程完成"));
        co_return true;
    } catch (const OtaException &e) {
        log(QStringLiteral("OTA 认证失败: ") + shown(e.message()));
        dispatch({XiaozhiServiceEventType::Error, QStringLiteral("认证失败: ") + e.message()});
        co_return false;
    } catch (const std::exception &e) {
        log(QStringLiteral("连接失败: ") + shown(platform::errorText(e)));
        dispatch({XiaozhiServiceEventType::Error, QStringLiteral("连接失败: ") + platform::errorText(e)});
        co_return false;
    }
}

void XiaozhiService::onWebSocketEvent(const XiaozhiEvent &event)
{
    switch (event.type) {
    case XiaozhiEventType::Connected:
        log(QStringLiteral("WebSocket 管理器报告已连接"));
        connected_ = true;
        // Tells a disconnect() that is still waiting on the previous connection to leave the state
        // of this one alone.
        ++generation_;
        dispatch({XiaozhiServiceEventType::Connected, {}});
        break;
    case XiaozhiEventType::Disconnected:
        log(QStringLiteral("WebSocket 管理器报告已断开"));
        connected_ = false;
        dispatch({XiaozhiServiceEventType::Disconnected, {}});
        break;
    case XiaozhiEventType::Message:
        handleTextMessage(event.data.toString());
        break;
    case XiaozhiEventType::Error:
        dispatch({XiaozhiServiceEventType::Error, event.data.toString()});
        break;
    case XiaozhiEventType::BinaryMessage:
        // In this mode only the recognised text matters, so the server's speech is neither played
        // nor passed on.
        if (sttOnly_)
            break;
        AudioUtil::playOpusData(event.data.toByteArray());
        dispatch({XiaozhiServiceEventType::AudioData, event.data});
        break;
    }
}

// Handles one text frame. A frame that cannot be used is logged and dropped; listeners get no
// error and the connection stays open.
void XiaozhiService::handleTextMessage(const QString &text)
{
    VoiceJson j;
    try {
        j = readVoiceJson(text.toUtf8(), platform::JsonSource::webSocketFrame);
    } catch (const std::exception &e) {
        log(QStringLiteral("解析消息失败: ") + shown(platform::errorText(e)));
        return;
    }
    if (!j.is_object()) {
        log(QStringLiteral("解析消息失败: 不是 JSON 对象"));
        return;
    }
    // Any type of message may carry the id, so it is taken before the type is looked at. An absent
    // or null id keeps the earlier one, while an id of another type discards the whole message.
    if (j.contains("session_id") && !j["session_id"].is_null()) {
        if (!j["session_id"].is_string()) {
            log(QStringLiteral("解析消息失败: session_id 不是文本"));
            return;
        }
        sessionId_ = QString::fromStdString(j["session_id"].get<std::string>());
    }
    const QString type = str(j, "type");
    if (type == u"hello") {
        log(QStringLiteral("收到服务器 hello, session_id: ") + shown(sessionId_.value_or(QString())));
        // The flag limits this to one speak message even if hello comes again. disconnect() and
        // switchToVoiceCallMode() clear it.
        if (voiceCallMode_ && !speakStarted_) {
            speakStarted_ = true;
            VoiceJson speak = VoiceJson::object();
            speak["type"] = "speak";
            speak["state"] = "start";
            speak["mode"] = "auto";
            sendJson(dump(speak));
        }
    } else if (type == u"start") {
        // Outside voice call mode the server's request to start is ignored.
        if (voiceCallMode_)
            startFromServer();
    } else if (type == u"tts") {
        const QString state = str(j, "state");
        if (state == u"start") {
            dispatch({XiaozhiServiceEventType::TtsStart, {}});
        } else if (state == u"sentence_start") {
            const QString sentence = str(j, "text");
            if (!sentence.isEmpty())
                dispatch({XiaozhiServiceEventType::TextMessage, sentence});
        } else if (state == u"stop") {
            dispatch({XiaozhiServiceEventType::TtsStop, {}});
        }
    } else if (type == u"llm") {
        log(QStringLiteral("LLM: ") + shown(str(j, "text")) + QStringLiteral(", emotion: ") + shown(str(j, "emotion")));
    } else if (type == u"stt") {
        const QString recognised = str(j, "text");
        if (recognised.isEmpty())
            return;
        // One result is sent as two events, so a listener that handles both sees the same text
        // twice.
        dispatch({XiaozhiServiceEventType::SttResult, recognised});
        dispatch({XiaozhiServiceEventType::UserMessage, recognised});
        if (sttOnly_) {
            log(QStringLiteral("[STT_ONLY] 收到识别结果，断开连接"));
            // Put off to the event loop so that the connection is not taken down while its own
            // message is still being handled.
            QTimer::singleShot(0, this, [this] { disconnect(); });
        }
    } else if (type == u"emotion") {
        const QString emotion = str(j, "emotion");
        if (!emotion.isEmpty())
            log(QStringLiteral("情绪: ") + shown(emotion));
    } else {
        log(QStringLiteral("收到未知消息类型: ") + shown(type));
    }
}

// Answers the server's start message. The listen message goes out before the microphone starts,
// the reverse of startListening(). The caller does not wait for the future, so errors have to be
// caught and logged here.
QFuture<void> XiaozhiService::startFromServer()
{
    try {
        sendJson(listenStart(QStringLiteral("auto")));
        log(QStringLiteral("已发送listen消息"));
        co_await co::on(streamMicrophone(true, ++listens_), this);
    } catch (const std::exception &e) {
        log(QStringLiteral("发送listen消息失败: ") + shown(platform::errorText(e)));
    }
}

// Starts the recorder and forwards its packets. listen is the caller's number from listens_; a
// failure to start is thrown to the caller.
QFuture<void> XiaozhiService::streamMicrophone(bool enableAEC, quint64 listen)
{
    // Ends the previous subscription first, so that old and new ones do not both forward packets.
    audioSubscription_.cancel();
    co_await co::on(AudioUtil::startRecording(enableAEC), this);
    if (listen != listens_)
        co_return; // stopped or disconnected while the microphone started
    audioSubscription_ = AudioUtil::audioStream().listen(
        [this](const QByteArray &packet) {
            // Packets are not queued: what is recorded while the channel is closed is lost.
            if (manager_ && manager_->hasOpenChannel())
                manager_->sendMessage(packet);
            else
                log(QStringLiteral("WebSocket 未连接，音频数据丢失"));
        },
        [this](const std::string &error) {
            log(QStringLiteral("音频流错误: ") + shown(QString::fromStdString(error)));
            dispatch({XiaozhiServiceEventType::Error, QStringLiteral("音频流错误: ") + QString::fromStdString(error)});
        });
}

QFuture<void> XiaozhiService::startListening(const QString &modeIn, bool skipRecording)
{
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the caller's value may be gone after a wait
    const QString mode = modeIn;
    if (!connected_) {
        co_await co::on(connect(), this);
        // The result of connect() is not used; connected_ is tested after this pause, which also
        // covers a connection that opens a little late or drops again at once.
        co_await co::delay(kConnectWaitMs, this);
        if (!connected_)
            co_return;
    }
    if (!skipRecording) {
        // If listens_ was 4, this listen is number 5. A stopListening() while the microphone
        // starts makes it 6; the numbers then differ, so no stream is attached and no start
        // message is sent.
        const quint64 listen = ++listens_;
        try {
            co_await co::on(streamMicrophone(voiceCallMode_, listen), this);
        } catch (const std::exception &e) {
            log(QStringLiteral("启动录音失败: ") + shown(platform::errorText(e)));
            // Returns before the start message, so the server is not told to listen for audio that
            // will not come.
            dispatch({XiaozhiServiceEventType::Error, QStringLiteral("音频流错误: ") + platform::errorText(e)});
            co_return;
        }
        if (listen != listens_) {
            log(QStringLiteral("监听在麦克风启动途中被停止"));
            co_return;
        }
    }
    // Sent once the microphone is running, or straight away when recording was skipped.
    sendJson(listenStart(mode));
    log(QStringLiteral("开始监听，模式: ") + mode);
}

QFuture<void> XiaozhiService::stopListening()
{
    // Raised before the first wait, so that a microphone start under way finds its number outdated
    // when it resumes.
    ++listens_;
    audioSubscription_.cancel();
    co_await co::on(AudioUtil::stopRecording(), this);
    VoiceJson j = VoiceJson::object();
    j["type"] = "listen";
    j["session_id"] = sessionId_.value_or(QString()).toStdString();
    j["state"] = "stop";
    sendJson(dump(j));
    log(QStringLiteral("停止监听"));
}

QFuture<void> XiaozhiService::sendTextMessage(const QString &textIn)
{
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the caller's value may be gone after a wait
    const QString text = textIn;
    if (!connected_) {
        co_await co::on(connect(), this);
        co_await co::delay(kConnectWaitMs, this);
        if (!connected_)
            co_return;
    }
    // Typed text travels as a listen message in state "detect", with no session_id, and needs no
    // microphone.
    VoiceJson j = VoiceJson::object();
    j["type"] = "listen";
    j["state"] = "detect";
    j["text"] = text.toStdString();
    j["source"] = "text";
    sendJson(dump(j));
    log(QStringLiteral("发送文本请求: ") + shown(text));
}

void XiaozhiService::sendBinaryMessage(const QByteArray &bytes)
{
    // Without an open channel the bytes are dropped silently.
    if (manager_ && manager_->hasOpenChannel())
        manager_->sendMessage(bytes);
}

QFuture<void> XiaozhiService::abort(const std::optional<QString> &reasonIn)
{
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the caller's value may be gone after a wait
    const std::optional<QString> reason = reasonIn;
    try {
        // Local sound is stopped first and the server told afterwards, so recording and playback
        // end even if there is no session to abort. The connection itself stays open.
        audioSubscription_.cancel();
        if (AudioUtil::isRecording())
            co_await co::on(AudioUtil::stopRecording(), this);
        co_await co::on(AudioUtil::stopPlaying(), this);
        // Without a session id there is nothing to name in the message, so none is sent. When no
        // reason was given the key is left out instead of being sent as null.
        if (sessionId_ && manager_) {
            VoiceJson j = VoiceJson::object();
            j["type"] = "abort";
            j["session_id"] = sessionId_->toStdString();
            if (reason)
                j["reason"] = reason->toStdString();
            sendJson(dump(j));
            log(QStringLiteral("已发送中止消息, reason: ") + shown(reason.value_or(QStringLiteral("null")))
                + QStringLiteral(", sessionId: ") + shown(*sessionId_));
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("中止失败: ") + shown(platform::errorText(e)));
    }
}

QFuture<void> XiaozhiService::switchToVoiceCallMode()
{
    if (voiceCallMode_)
        co_return;
    try {
        log(QStringLiteral("切换到语音通话模式"));
        co_await co::on(AudioUtil::stopPlaying(), this);
        co_await co::on(AudioUtil::initRecorder(), this);
        co_await co::on(AudioUtil::initPlayer(), this);
        // Set only after the audio set-up has succeeded, so a failure leaves the mode off and the
        // call can be tried again.
        voiceCallMode_ = true;
        // Lets the next hello send its speak message.
        speakStarted_ = false;
        dispatch({XiaozhiServiceEventType::VoiceCallStart, {}});
    } catch (const std::exception &e) {
        log(QStringLiteral("切换到语音通话模式失败: ") + shown(platform::errorText(e)));
        // Passed on, unlike in abort() or disconnect(), so the caller learns that the mode did not
        // change.
        throw;
    }
}

void XiaozhiService::setSttOnlyMode(bool on)
{
    // Read as each event arrives, so a change also applies to a connection that is already open.
    sttOnly_ = on;
    log(QStringLiteral("STT Only 模式: ") + (on ? QStringLiteral("开启") : QStringLiteral("关闭")));
}

QFuture<void> XiaozhiService::disconnect()
{
    log(QStringLiteral("开始断开连接"));
    // If this is 2 and a new connection opens during the waits below, generation_ becomes 3 and
    // the clean-up at the end is skipped, which keeps the new session's id and flags.
    const int generation = generation_;
    try {
        if (voiceCallMode_) {
            // Comes before the manager disconnects, so that the stop message is handed over while
            // the connection may still be up.
            co_await co::on(stopListening(), this);
            voiceCallMode_ = false;
        }
        // Also ends a microphone start under way: nothing records once the session is gone.
        ++listens_;
        audioSubscription_.cancel();
        co_await co::on(AudioUtil::stopRecording(), this);
        if (manager_)
            co_await co::on(manager_->disconnect(), this);
        if (generation == generation_) { // no newer connection opened meanwhile
            connected_ = false;
            sessionId_.reset();
            speakStarted_ = false;
        }
        log(QStringLiteral("断开连接完成"));
    } catch (const std::exception &e) {
        log(QStringLiteral("断开连接失败: ") + shown(platform::errorText(e)));
    }
}

QFuture<void> XiaozhiService::resetDevice()
{
    if (manager_) {
        co_await co::on(disconnect(), this);
        // The manager holds the old identity; without this the next connect() would go on using
        // it.
        manager_.reset();
    }
    // Repeated here because disconnect() logs a failure instead of throwing it and can then leave
    // these two set.
    connected_ = false;
    sessionId_.reset();
    co_await co::on(deviceInfo_->reset(), this);
}

} // namespace vorlo
