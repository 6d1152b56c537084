#pragma once
// The rule for every HTTP request the app sends, most of all those that carry a credential (chat
// key, account tokens, voice token): a redirect is followed only to the same scheme, host and
// port, so a key never reaches another origin and https never falls back to http. A refused
// redirect ends the reply with QNetworkReply::InsecureRedirectError, which the caller treats as
// any transport error.
//
//   QNetworkRequest request = outsideRequest(url);
//   request.setRawHeader("Authorization", "Bearer " + key);
//   QNetworkReply *reply = network.post(request, body);
//   capReplySize(reply, JsonSource::chatReply.maxBytes);
//   ... on finished: if (replyTooLarge(reply)) fail("reply too large");
//
// A reply whose body passes its cap (announced by Content-Length or counted as it arrives) is
// aborted at once. The cap holds before Qt buffers anything: Qt's read buffer is bounded, and
// the body is read out as it arrives, so about the cap at most ever sits in memory; read it
// with replyBody(), never with readAll(). replyTooLarge() tells such an end apart from a
// time-out or a cancel. For WebSockets, QWebSocket::setMaxAllowedIncomingFrameSize and
// …MessageSize do the same with JsonSource::webSocketFrame.maxBytes.
//
// Every request also has a deadline for the whole exchange (connect, send, the complete
// reply), not only for silence on the line: limitReply() sets both, replyTimedOut() tells it.
//
//   limitReply(reply, JsonSource::serverReply.maxBytes, std::chrono::seconds(5));
//   ... on finished: if (replyTimedOut(reply)) ...; if (replyTooLarge(reply)) ...;
//                    const QByteArray body = replyBody(reply);

#include <QNetworkRequest>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace vorlo::platform {

QNetworkRequest outsideRequest(const QUrl &url);

// Makes the same-origin rule the manager's default too, for requests built elsewhere.
void guardNetworkAccess(QNetworkAccessManager &network);

void capReplySize(QNetworkReply *reply, qint64 maxBytes);
bool replyTooLarge(const QNetworkReply *reply);
// The body that arrived (what was read out so far and what is left); call it once, when the
// reply has finished.
QByteArray replyBody(QNetworkReply *reply);

// Aborts the reply when the whole request has not ended within deadline.
void setReplyDeadline(QNetworkReply *reply, std::chrono::milliseconds deadline);
bool replyTimedOut(const QNetworkReply *reply);
void limitReply(QNetworkReply *reply, qint64 maxBytes, std::chrono::milliseconds deadline);

// How much of a reply Qt may hold before it is read out.
inline constexpr qint64 kReplyReadBufferBytes = 64 * 1024;

} // namespace vorlo::platform
