#include "app/core/network/voice_wire.h"

namespace vorlo {

VoiceJson readVoiceJson(const QByteArray &bytes)
{
    if (bytes.size() > kVoiceMaxReplyBytes)
        throw VoiceJsonError("reply too large");
    try {
        return VoiceJson::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const VoiceJson::exception &e) {
        throw VoiceJsonError(e.what());
    }
}

QNetworkRequest makeVoiceRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

} // namespace vorlo
