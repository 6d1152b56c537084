#pragma once
// The voice link's two doors to the outside: every JSON text that comes from the voice server
// (activation reply, WebSocket frames) is read by readVoiceJson, and every HTTP request to it
// is made by makeVoiceRequest, so that limits and request rules live in one place each.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include <stdexcept>

namespace vorlo {

using VoiceJson = nlohmann::ordered_json;

class VoiceJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bigger than anything the server legitimately sends.
inline constexpr qsizetype kVoiceMaxReplyBytes = 1 << 20;

// Parses outside JSON; throws VoiceJsonError for text that is too large or not JSON.
VoiceJson readVoiceJson(const QByteArray &bytes);

// A request to the voice server that follows no redirect to another origin.
QNetworkRequest makeVoiceRequest(const QUrl &url);

} // namespace vorlo
