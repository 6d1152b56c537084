/*
 * Holds HTTP requests to same-origin redirects and aborts replies that pass a byte limit. The
 * abort leaves its mark as a property on the reply itself, so a finished handler holding just the
 * reply can tell this end from other failures.
 */
#include "platform/outside_request.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace vorlo::platform {

namespace {

constexpr const char *kTooLarge = "vorloReplyTooLarge";

} // namespace

QNetworkRequest outsideRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

void guardNetworkAccess(QNetworkAccessManager &network)
{
    network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

void capReplySize(QNetworkReply *reply, qint64 maxBytes)
{
    const auto over = [reply] {
        if (reply->property(kTooLarge).toBool())
            return;
        // Mark first: abort() can run finished handlers before it returns, and they must already
        // see the property.
        reply->setProperty(kTooLarge, true);
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, over] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            over();
    });
    // Covers replies without Content-Length. The limit itself still passes: with maxBytes 1000,
    // 1000 bytes continue and 1001 abort.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [maxBytes, over](qint64 received, qint64) {
        if (received > maxBytes)
            over();
    });
}

bool replyTooLarge(const QNetworkReply *reply)
{
    return reply->property(kTooLarge).toBool();
}

} // namespace vorlo::platform
