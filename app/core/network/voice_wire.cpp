/*
 * Adapts the platform's JSON reader, turning its error result into a thrown VoiceJsonError, and
 * hands URLs to the platform's request maker unchanged.
 */
#include "app/core/network/voice_wire.h"

#include "platform/kit/outside_request.h"

namespace vorlo {

VoiceJson readVoiceJson(const QByteArray &bytes, const platform::JsonSource &source)
{
    platform::JsonRead read = platform::readOutsideJson(bytes, source);
    if (!read)
        throw VoiceJsonError(read.error.toStdString());
    return std::move(read.value);
}

QNetworkRequest makeVoiceRequest(const QUrl &url) { return platform::outsideRequest(url); }

} // namespace vorlo
