#pragma once
// The one way to read JSON that comes from outside the process: stored values, server replies,
// WebSocket frames, channel payloads, socket messages, widget files. A text past its source's
// size limit, nested deeper than kMaxJsonDepth, or not well-formed is malformed: the caller gets
// an error instead of a value and applies its own malformed behaviour (keep the text aside, fail
// the attempt, show nothing). Nothing here throws or recurses on the input's depth.
//
//   const auto read = readOutsideJson(bytes, JsonSource::chatReply);
//   if (!read) return fail(read.error);   // else use read.value
//
// Log lines never carry outside text whole: logExcerpt() cuts it short and masks anything that
// looks like a key or token.
//
//   debugLog(QStringLiteral("Content was: %1").arg(logExcerpt(content)));

#include "platform/base/method_channel.h" // Json
#include "platform/base/platform_export.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <string_view>

namespace vorlo::platform {

// Far above any real record; low enough that building, copying and dumping stay shallow.
inline constexpr int kMaxJsonDepth = 256;

// Where a text comes from, and the most bytes of UTF-8 it may have.
struct VORLO_PLATFORM_EXPORT JsonSource {
    const char *name;
    qsizetype maxBytes;

    static const JsonSource storedValue;    // a value of the preferences store or app group suite
    static const JsonSource chatReply;      // a chat-completions reply body
    static const JsonSource serverReply;    // any other HTTPS reply body (accounts, digest, activation)
    static const JsonSource webSocketFrame; // one text message of a WebSocket session
    static const JsonSource channelPayload; // a method-channel argument or answer
    static const JsonSource socketMessage;  // one line of the single-instance socket
    static const JsonSource widgetFile;     // a file handed to the widget program
};

struct VORLO_PLATFORM_EXPORT JsonRead {
    Json value;    // null when malformed
    QString error; // why the text was refused; empty when it was read
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

VORLO_PLATFORM_EXPORT JsonRead readOutsideJson(std::string_view utf8, const JsonSource &source);
VORLO_PLATFORM_EXPORT JsonRead readOutsideJson(const QByteArray &utf8, const JsonSource &source);
VORLO_PLATFORM_EXPORT JsonRead readOutsideJson(const QString &text, const JsonSource &source);

// Whether a value built in memory nests no deeper than maxDepth (iterative).
VORLO_PLATFORM_EXPORT bool jsonDepthWithin(const Json &value, int maxDepth = kMaxJsonDepth);

// At most maxChars of text for a log line, with key- and token-like runs masked and the cut
// marked with the full length.
VORLO_PLATFORM_EXPORT QString logExcerpt(QStringView text, qsizetype maxChars = 80);
VORLO_PLATFORM_EXPORT QString logExcerpt(const Json &value, qsizetype maxChars = 80);

// An address for a log line: scheme, host, port and path only (a query or user info can carry
// a token), then cut and masked like any excerpt.
VORLO_PLATFORM_EXPORT QString logUrl(const QUrl &url, qsizetype maxChars = 160);
VORLO_PLATFORM_EXPORT QString logUrl(const QString &url, qsizetype maxChars = 160);

} // namespace vorlo::platform
