#pragma once
// The voice link's two doors to the outside: every JSON text that comes from the voice server
// (activation reply, WebSocket frames) is read by readVoiceJson, and every HTTP request to it
// is made by makeVoiceRequest; both follow the app's shared rules for outside input and
// outgoing requests (size and depth limits; redirects only to the same origin).

#include "platform/base/outside_json.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include <stdexcept>

namespace vorlo {

using VoiceJson = platform::Json;

class VoiceJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses outside JSON; throws VoiceJsonError for text that is too large, too deep or not JSON.
VoiceJson readVoiceJson(const QByteArray &bytes, const platform::JsonSource &source);

QNetworkRequest makeVoiceRequest(const QUrl &url);

} // namespace vorlo
