/*
 * Plays two voice endpoints on a StandInServer it does not own: a POST route that hands out
 * configuration, and an upgrade handler that checks the headers before QWebSocketServer takes the
 * socket. Each accepted socket gets a Session with its decoder and turn state. Text frames and
 * decoded audio both lead to reply(), which sends the scripted texts and a generated tone. The
 * route and the upgrade handler capture this object, so the server must not serve requests after
 * it is destroyed.
 */
#include "standin_voice.h"

#include <nlohmann/json.hpp>

#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

#include <opus/opus.h>

#include <cmath>
#include <vector>

namespace vorlo::testing {

using VJson = nlohmann::ordered_json;

namespace {
QByteArray dump(const VJson &j) { return QByteArray::fromStdString(j.dump()); }
constexpr int kToneSamples = 1440; // 60 ms at 24 kHz
// In an "auto" listen the server, not the user, ends the turn: speech (a click is none) and
// then this much quiet.
constexpr double kSpeechLevel = 500; // RMS of a 16-bit frame
constexpr int kMinSpeechSamples = 16000 * 180 / 1000;
constexpr int kTurnEndSamples = 16000 * 600 / 1000;

// Root mean square of the frame. samples must be above 0, which onBinary ensures; summing in
// double avoids integer overflow of the squares.
double frameLevel(const opus_int16 *pcm, int samples)
{
    double sum = 0;
    for (int i = 0; i < samples; ++i)
        sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / samples);
}
} // namespace

OtaReply OtaReply::websocket(const QString &url, const QString &token)
{
    VJson j = VJson::object();
    j["server_time"] = {{"timestamp", 1766000000000LL}, {"timezone", "Asia/Shanghai"}, {"timezone_offset", 480}};
    j["firmware"] = {{"version", "1.0.0"}, {"url", ""}};
    j["mqtt"] = {{"endpoint", "mqtt.invalid"},
                 {"client_id", "standin-client"},
                 {"username", "u"},
                 {"password", "p"},
                 {"publish_topic", "t"}};
    j["websocket"] = {{"url", url.toStdString()}, {"token", token.toStdString()}};
    return {200, dump(j)};
}

OtaReply OtaReply::activation(const QString &code, const QString &message)
{
    VJson j = VJson::object();
    j["activation"] = {{"code", code.toStdString()}, {"message", message.toStdString()}};
    return {200, dump(j)};
}

OtaReply OtaReply::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    return {status, body, contentType};
}

OtaReply OtaReply::stalled()
{
    OtaReply r;
    r.stall = true;
    return r;
}

// The first match wins. An absent header and an empty one both give an empty array, and onUpgrade
// refuses either for the two ids.
QByteArray VoiceHandshake::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

struct VoiceStandIn::Session {
    QPointer<QWebSocket> socket;
    OpusDecoder *decoder = nullptr;
    bool helloSeen = false;
    bool listening = false;
    bool autoTurns = false; // listening in "auto" mode
    int speechSamples = 0;  // in this turn
    int quietSamples = 0;   // since its last speech
    QString id;
    ~Session()
    {
        if (decoder)
            opus_decoder_destroy(decoder);
    }
};

VoiceStandIn::VoiceStandIn(StandInServer &server, QObject *parent)
    : QObject(parent), server_(server),
      ws_(new QWebSocketServer(QStringLiteral("vorlo-voice-standin"), QWebSocketServer::NonSecureMode, this))
{
    server_.addRoute("POST", kOtaPath, [this](const HttpRequest &, HttpResponder responder) {
        if (ota_.empty()) {
            // Built at request time, so it carries the token and port in force now, not those at
            // construction.
            responder.respondJson(200, OtaReply::websocket(sessionUrl(), token_).body);
            return;
        }
        const OtaReply r = ota_.front();
        ota_.pop_front();
        if (r.stall)
            responder.stall();
        else
            responder.respond(r.status, r.body, r.contentType);
    });
    server_.setUpgradeHandler([this](QTcpSocket *socket) { onUpgrade(socket); });
    connect(ws_, &QWebSocketServer::newConnection, this, &VoiceStandIn::onNewSession);
}

VoiceStandIn::~VoiceStandIn()
{
    for (Session *s : sessions_) {
        if (s->socket) {
            // Disconnected first, as abort() could otherwise run the disconnected handler and emit
            // sessionClosed from an object being destroyed.
            s->socket->disconnect(this);
            s->socket->abort();
        }
        delete s;
    }
}

QString VoiceStandIn::sessionUrl() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(server_.port()) + kSessionPath;
}

int VoiceStandIn::openSessions() const
{
    int n = 0;
    for (Session *s : sessions_)
        if (s->socket && s->socket->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

void VoiceStandIn::onUpgrade(QTcpSocket *socket)
{
    // Peeks, since QWebSocketServer must read the same handshake itself. StandInServer calls this
    // once the head is complete, so the blank line is present.
    const QByteArray seen = socket->peek(socket->bytesAvailable());
    const QList<QByteArray> lines = seen.left(seen.indexOf("\r\n\r\n")).split('\n');
    VoiceHandshake hs;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            hs.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const QByteArray target = lines.value(0).split(' ').value(1).split('?').value(0); // a query is allowed
    hs.accepted = !refuse_ && target == kSessionPath.toUtf8() && !hs.header("device-id").isEmpty()
        && !hs.header("client-id").isEmpty() && hs.header("protocol-version") == "1"
        && hs.header("authorization") == "Bearer " + token_.toUtf8();
    handshakes_.append(hs);
    // Undoes the deletion set up in StandInServer::onNewConnection, because an accepted socket
    // passes to the WebSocket side, which decides its lifetime. The refused branch connects it
    // again.
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (!hs.accepted) {
        socket->readAll();
        socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    socket->setParent(nullptr);
    ws_->handleConnection(socket);
}

void VoiceStandIn::onNewSession()
{
    while (QWebSocket *socket = ws_->nextPendingConnection()) {
        socket->setParent(this);
        auto *session = new Session;
        session->socket = socket;
        session->id = QStringLiteral("standin-session-%1").arg(nextSession_++);
        int err = 0;
        session->decoder = opus_decoder_create(16000, 1, &err);
        sessions_.append(session);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, session](const QString &t) { onText(*session, t); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, session](const QByteArray &b) { onBinary(*session, b); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // The code is stored before the signal, so a slot finds it in closeCodes().
            // deleteLater is needed because the socket is still emitting.
            closeCodes_.append(int(socket->closeCode()));
            socket->deleteLater();
            emit sessionClosed();
        });
        emit sessionOpened();
    }
}

void VoiceStandIn::onText(Session &session, const QString &text)
{
    texts_.append(text);
    emit textReceived(text);
    // With exceptions turned off, malformed text gives a value that is no object, so type becomes
    // empty. Before the hello that closes the session; afterwards the frame is ignored.
    const VJson j = VJson::parse(text.toStdString(), nullptr, false);
    const std::string type = j.is_object() && j.contains("type") && j["type"].is_string() ? j["type"].get<std::string>()
                                                                                          : "";
    if (!session.helloSeen) {
        if (type != "hello") {
            session.socket->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("hello expected"));
            return;
        }
        session.helloSeen = true;
        VJson hello = VJson::object();
        hello["type"] = "hello";
        hello["transport"] = "websocket";
        hello["session_id"] = session.id.toStdString();
        // Describes what reply() sends and must change together with toneFrame24k and the encoder.
        // The client's own frames are decoded at 16 kHz.
        hello["audio_params"] = {{"format", "opus"}, {"sample_rate", 24000}, {"channels", 1}, {"frame_duration", 60}};
        session.socket->sendTextMessage(QString::fromUtf8(dump(hello)));
        return;
    }
    if (type == "listen") {
        const std::string state = j.contains("state") && j["state"].is_string() ? j["state"].get<std::string>() : "";
        if (state == "start") {
            session.listening = true;
            session.autoTurns = j.contains("mode") && j["mode"] == "auto";
            session.speechSamples = 0;
            session.quietSamples = 0;
        } else if (state == "stop" && session.listening) {
            // Cleared before replying, so a repeated stop without a new start gets no second
            // answer. The reply does not depend on any audio having come.
            session.listening = false;
            reply(session, sttText_);
        } else if (state == "detect" && j.contains("text") && j["text"].is_string())
            reply(session, QString::fromStdString(j["text"].get<std::string>()));
    }
}

void VoiceStandIn::onBinary(Session &session, const QByteArray &bytes)
{
    ++frames_;
    if (!session.decoder)
        return;
    std::vector<opus_int16> pcm(2880);
    const int n = opus_decode(session.decoder, reinterpret_cast<const unsigned char *>(bytes.constData()),
                              opus_int32(bytes.size()), pcm.data(), 2880, 0);
    if (n <= 0)
        return;
    decodedSamples_ += n;
    // Frames outside a listen still reach the decoder and decodedSamples_; only turn detection is
    // limited to auto mode.
    if (!session.listening || !session.autoTurns)
        return;
    // With frames of 960 samples (60 ms), three loud ones reach 2880 and count as speech, and the
    // reply follows the tenth quiet one, at 9600. Two loud ones make 1920, so that turn is dropped
    // unanswered. A loud frame resets the quiet count but keeps the speech gathered so far, so a
    // short pause does not split a turn.
    if (frameLevel(pcm.data(), n) >= kSpeechLevel) {
        session.speechSamples += n;
        session.quietSamples = 0;
    } else if ((session.quietSamples += n) >= kTurnEndSamples) {
        const bool spoke = session.speechSamples >= kMinSpeechSamples;
        session.speechSamples = 0;
        session.quietSamples = 0;
        if (spoke)
            reply(session, sttText_);
    }
}

// Depends on index alone, so a test can rebuild the samples behind a reply. The phase runs on
// across frames: frame 1 begins at 1440 / 24000 = 0.06 s, where frame 0 ends, which avoids a jump
// at the join.
QByteArray VoiceStandIn::toneFrame24k(int index)
{
    QByteArray pcm(qsizetype(kToneSamples) * 2, Qt::Uninitialized);
    for (int i = 0; i < kToneSamples; ++i) {
        const double t = double(index * kToneSamples + i) / 24000.0;
        qToLittleEndian<qint16>(qint16(std::lround(8000.0 * std::sin(2 * M_PI * 440.0 * t))),
                                pcm.data() + 2 * qsizetype(i));
    }
    return pcm;
}

void VoiceStandIn::reply(Session &session, const QString &recognised)
{
    QWebSocket *s = session.socket;
    if (!s)
        return;
    auto send = [&](VJson j) {
        j["session_id"] = session.id.toStdString();
        s->sendTextMessage(QString::fromUtf8(dump(j)));
    };
    send({{"type", "stt"}, {"text", recognised.toStdString()}});
    send({{"type", "llm"}, {"text", "🙂"}, {"emotion", "happy"}});
    send({{"type", "emotion"}, {"emotion", "happy"}});
    send({{"type", "tts"}, {"state", "start"}});
    send({{"type", "tts"}, {"state", "sentence_start"}, {"text", replyText_.toStdString()}});
    int err = 0;
    // A new encoder for each reply, so no codec state carries over from the last one. If it cannot
    // be created, the audio is skipped and the texts still go out.
    OpusEncoder *enc = opus_encoder_create(24000, 1, OPUS_APPLICATION_VOIP, &err);
    for (int f = 0; enc && f < replyFrames_; ++f) {
        const QByteArray pcm = toneFrame24k(f);
        unsigned char out[4000];
        const int n = opus_encode(enc, reinterpret_cast<const opus_int16 *>(pcm.constData()), kToneSamples, out,
                                  sizeof out);
        if (n > 0)
            s->sendBinaryMessage(QByteArray(reinterpret_cast<const char *>(out), n));
    }
    if (enc)
        opus_encoder_destroy(enc);
    send({{"type", "tts"}, {"state", "stop"}});
    // Means the frames were handed to the socket, not that the client has received them.
    emit replySent();
}

void VoiceStandIn::closeSessions()
{
    for (Session *s : sessions_)
        if (s->socket)
            s->socket->close(QWebSocketProtocol::CloseCodeNormal);
}

void VoiceStandIn::dropSessions()
{
    // The disconnected handler leaves sessions_ alone, so the list can be walked even if abort()
    // triggers it at once.
    for (Session *s : sessions_)
        if (s->socket)
            s->socket->abort();
}

// Sends the text as given, with no session id added and no hello required, so malformed frames can
// be tried.
void VoiceStandIn::sendText(const QString &text)
{
    for (Session *s : sessions_)
        if (s->socket && s->socket->state() == QAbstractSocket::ConnectedState)
            s->socket->sendTextMessage(text);
}

QString VoiceStandIn::defaultReplyBody() const
{
    return QString::fromUtf8(OtaReply::websocket(sessionUrl(), token_).body);
}

} // namespace vorlo::testing
