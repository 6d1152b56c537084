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
// aborted at once, so a huge answer never sits in memory; replyTooLarge() then tells it apart
// from a time-out or a cancel. For WebSockets, QWebSocket::setMaxAllowedIncomingMessageSize does
// the same with JsonSource::webSocketFrame.maxBytes.

#include <QNetworkRequest>

class QNetworkAccessManager;
class QNetworkReply;

namespace vorlo::platform {

QNetworkRequest outsideRequest(const QUrl &url);

// Makes the same-origin rule the manager's default too, for requests built elsewhere.
void guardNetworkAccess(QNetworkAccessManager &network);

void capReplySize(QNetworkReply *reply, qint64 maxBytes);
bool replyTooLarge(const QNetworkReply *reply);

} // namespace vorlo::platform
