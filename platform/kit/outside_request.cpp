#include "platform/kit/outside_request.h"

#include "platform/kit/outside_network.h"

#include <QByteArrayList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace vorlo::platform {

namespace {

constexpr const char *kTooLarge = "vorloReplyTooLarge";
constexpr const char *kTimedOut = "vorloReplyTimedOut";
constexpr const char *kReaderName = "vorloReplyBody";

// The body read out of the reply as it arrives, so that Qt's own buffer stays small. Kept as
// the pieces that came, so that growing it never copies what is already held.
class BodyReader : public QObject {
public:
    explicit BodyReader(QNetworkReply *reply) : QObject(reply) { setObjectName(QString::fromLatin1(kReaderName)); }
    QByteArrayList pieces;
    qint64 size = 0;
    void clear()
    {
        pieces = QByteArrayList();
        size = 0;
    }
};

BodyReader *readerOf(const QNetworkReply *reply)
{
    return reply->findChild<BodyReader *>(QString::fromLatin1(kReaderName), Qt::FindDirectChildrenOnly);
}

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
    // Our own reply checks the cap as the bytes come off the socket.
    if (auto *ours = qobject_cast<OutsideReply *>(reply))
        return ours->setBodyCap(maxBytes);
    // With a bounded buffer Qt stops taking bytes off the socket until they are read, so the
    // cap below is checked before more than a buffer's worth waits anywhere.
    reply->setReadBufferSize(kReplyReadBufferBytes);
    auto *reader = new BodyReader(reply);
    const auto over = [reply, reader] {
        if (reply->property(kTooLarge).toBool())
            return;
        reply->setProperty(kTooLarge, true);
        reader->clear();
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reader, [reply, maxBytes, over] {
        // Once more now that the request surely runs: a limit set while Qt's HTTP thread was
        // still starting the request can be lost there, and the body would flow unbounded.
        reply->setReadBufferSize(kReplyReadBufferBytes);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            over();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reader, [reply, reader, maxBytes, over] {
        if (reply->property(kTooLarge).toBool())
            return;
        const qint64 available = reply->bytesAvailable();
        if (reader->size + available > maxBytes)
            return over();
        reader->pieces.append(reply->read(available));
        reader->size += reader->pieces.back().size();
    });
}

bool replyTooLarge(const QNetworkReply *reply)
{
    if (const auto *ours = qobject_cast<const OutsideReply *>(reply))
        return ours->bodyCapExceeded();
    return reply->property(kTooLarge).toBool();
}

QByteArray replyBody(QNetworkReply *reply)
{
    BodyReader *reader = readerOf(reply);
    if (!reader)
        return reply->readAll();
    if (reply->property(kTooLarge).toBool())
        return {};
    reader->pieces.append(reply->readAll());
    QByteArray body = reader->pieces.join();
    reader->clear();
    return body;
}

void setReplyDeadline(QNetworkReply *reply, std::chrono::milliseconds deadline)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isFinished())
            return;
        reply->setProperty(kTimedOut, true);
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(deadline);
}

bool replyTimedOut(const QNetworkReply *reply) { return reply->property(kTimedOut).toBool(); }

void limitReply(QNetworkReply *reply, qint64 maxBytes, std::chrono::milliseconds deadline)
{
    capReplySize(reply, maxBytes);
    setReplyDeadline(reply, deadline);
}

} // namespace vorlo::platform
