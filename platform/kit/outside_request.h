#pragma once
// The rule for every HTTP request the app sends, most of all those that carry a credential (chat
// key, account tokens, voice token): a redirect is followed only to the same scheme, host and
// port, so a key never reaches another origin and https never falls back to http. A refused
// redirect ends the reply with QNetworkReply::InsecureRedirectError, which the caller treats as
// any transport error.
//
//   OutsideNetwork network;
//   QNetworkRequest request = outsideRequest(url);
//   request.setRawHeader("Authorization", "Bearer " + key);
//   QNetworkReply *reply = network.post(request, body);
//   capReplySize(reply, JsonSource::chatReply.maxBytes);
//   ... on finished: if (replyTooLarge(reply)) fail("reply too large");
//
// The manager is an OutsideNetwork (outside_network.h): its replies read the socket themselves,
// so a head that never ends is refused after a few kilobytes and a body whose size passes its
// cap (announced by Content-Length or counted as it comes off the socket) ends the reply at
// once; about the cap at most ever sits in memory. Read the body with replyBody();
// replyTooLarge() tells such an end apart from a time-out or a cancel. On a plain
// QNetworkReply the same calls bound Qt's read buffer and read the body out as it arrives,
// which keeps it near the cap only as long as the event loop keeps up with Qt's own thread.
// For WebSockets, QWebSocket::setMaxAllowedIncomingFrameSize and …MessageSize do the same
// with JsonSource::webSocketFrame.maxBytes.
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

// How much of a plain QNetworkReply Qt may hold before it is read out.
inline constexpr qint64 kReplyReadBufferBytes = qint64(64) * 1024;

} // namespace vorlo::platform
