#pragma once
// The voice server of the stand-in services: the activation exchange (POST, JSON) and the
// WebSocket session, on the same port as the other services.
//
// Activation: each request takes the next scripted reply (an activation block, a websocket
// block, any status and body, a stall); with the script used up it answers with a websocket
// block that points at this stand-in's own session address.
//
// Session: the upgrade must carry device-id, client-id, protocol-version "1" and
// "Authorization: Bearer <token>" with the expected token, otherwise it is refused with 401.
// The first text frame must be the client's hello; the stand-in answers "hello" with a session
// id. Between a listen start and a listen stop it decodes the client's Opus frames (16 kHz) with
// libopus; on the stop (or a typed "detect" text) it sends "stt" with the scripted text, then
// "llm", "emotion", and "tts" start / sentence_start / stop around real 24 kHz Opus frames of a
// tone. A listen in "auto" mode is answered the same way, as the real server's voice detection
// does, once speech has been followed by 0.6 s of quiet, and it goes on listening. Tests can
// drop the connection, refuse upgrades and send any frame.

#include "standin_server.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <utility>

class QWebSocket;
class QWebSocketServer;

namespace vorlo::testing {

struct OtaReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool stall = false;

    static OtaReply websocket(const QString &url, const QString &token);
    static OtaReply activation(const QString &code, const QString &message);
    static OtaReply raw(int status, const QByteArray &body, const QByteArray &contentType = "application/json");
    static OtaReply stalled();
};

// One accepted or refused upgrade: the headers in the order they came.
struct VoiceHandshake {
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool accepted = false;
    QByteArray header(const QByteArray &name) const;
};

class VoiceStandIn : public QObject {
    Q_OBJECT
public:
    static inline const QString kOtaPath = QStringLiteral("/xiaozhi/ota/");
    static inline const QString kSessionPath = QStringLiteral("/xiaozhi/v1/");
    static inline const QString kDefaultToken = QStringLiteral("standin-voice-token");

    explicit VoiceStandIn(StandInServer &server, QObject *parent = nullptr);
    ~VoiceStandIn() override;

    QString otaUrl() const { return server_.url(kOtaPath); }
    QString sessionUrl() const;

    void enqueueOta(const OtaReply &reply) { ota_.push_back(reply); }
    QList<HttpRequest> otaRequests() const { return server_.requestsTo(kOtaPath); }

    // The bearer token the session accepts (the default replies hand out the same one).
    void setToken(const QString &token) { token_ = token; }
    void setRefuseUpgrades(bool refuse) { refuse_ = refuse; }
    void setSttText(const QString &text) { sttText_ = text; }
    void setReplyText(const QString &text) { replyText_ = text; }
    void setReplyFrames(int frames) { replyFrames_ = frames; }

    // Closes every session from the server side (code 1000) or breaks it (no close frame).
    void closeSessions();
    void dropSessions();
    // Sends a text frame to every open session.
    void sendText(const QString &text);

    const QList<VoiceHandshake> &handshakes() const { return handshakes_; }
    // Text frames received from clients, in order.
    const QStringList &receivedTexts() const { return texts_; }
    int receivedFrames() const { return frames_; }
    qint64 decodedSamples() const { return decodedSamples_; }
    int openSessions() const;
    // The close code of each session that has ended, in the order they ended.
    const QList<int> &closeCodes() const { return closeCodes_; }
    // The tone the replies carry, for energy checks: 24 kHz samples of one 60 ms frame.
    static QByteArray toneFrame24k(int index);

signals:
    void textReceived(const QString &text);
    void sessionOpened();
    void sessionClosed();
    void replySent();

private:
    struct Session;
    void onUpgrade(QTcpSocket *socket);
    void onNewSession();
    void onText(Session &session, const QString &text);
    void onBinary(Session &session, const QByteArray &bytes);
    void reply(Session &session, const QString &recognised);
    QString defaultReplyBody() const;

    StandInServer &server_;
    QWebSocketServer *ws_;
    std::deque<OtaReply> ota_;
    QString token_ = kDefaultToken;
    bool refuse_ = false;
    QString sttText_ = QStringLiteral("帮我安排明天的复习");
    QString replyText_ = QStringLiteral("好的，我们一步一步来。");
    int replyFrames_ = 8;
    QList<VoiceHandshake> handshakes_;
    QStringList texts_;
    int frames_ = 0;
    qint64 decodedSamples_ = 0;
    QList<Session *> sessions_;
    QList<int> closeCodes_;
    int nextSession_ = 1;
};

} // namespace vorlo::testing
