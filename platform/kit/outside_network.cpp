/*
 * Carries http and https requests of a QNetworkAccessManager over sockets of its own and leaves
 * other schemes to Qt. A reply gathers the outgoing body, tries the cache if asked to, then
 * connects, writes one request and feeds the answer to a parser, which hands back the head, body
 * pieces and the end. A redirect runs the same reply again on a new socket. Network transfers end
 * in complete() or fail(), which settle the cache entry and the final signals. Slots may delete or
 * abort the reply, so code that goes on after an emit checks a QPointer first.
 */
#include "platform/kit/outside_network.h"

#include <QAbstractNetworkCache>
#include <QNetworkCacheMetaData>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>

#include <cstring>

namespace vorlo::platform {

namespace {

QString canceledText() { return QStringLiteral("Operation canceled"); }

// Error texts reach log lines: the address goes without its query or user.
QString shownUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// The error an HTTP status of 400 and above stands for, as QNetworkAccessManager reports it.
QNetworkReply::NetworkError statusError(int status)
{
    // 418 shares the error of 400. The caller passes only statuses from 400 up, so a success code
    // must not be sent through here: the default would turn it into an error.
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        // 502 is above 500 and becomes UnknownServerError; 422 is not and becomes
        // UnknownContentError. 500 itself has its own case, so the strict comparison doesn't
        // misplace it.
        return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

// The null byte is refused along with CR and LF.
bool hasLineBreak(const QByteArray &text) { return text.contains('\r') || text.contains('\n') || text.contains('\0'); }

int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// Ports are compared after the default is filled in: https without a port equals https with port
// 443. http and https on one host differ, by scheme and by port (80 against 443).
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool isRedirect(int status)
{
    // 300 and 304 are not followed; they reach the caller as ordinary replies.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request's own fields that this client writes itself.
bool ownField(const QByteArray &name)
{
    // Entries stay in lower case, because the lookup lowers the caller's name first. A caller's
    // copy of one of these is skipped, so it can't contradict the length and connection fields
    // that sendRequest() writes.
    static const QList<QByteArray> kOwn = {
        "host", "content-length", "connection", "accept-encoding", "transfer-encoding",
        "te",   "upgrade",        "keep-alive", "proxy-connection"};
    return kOwn.contains(name.toLower());
}

} // namespace

// ---- the manager ----------------------------------------------------------------------

OutsideNetwork::OutsideNetwork(QObject *parent) : QNetworkAccessManager(parent)
{
    // Applies to requests that carry no redirect policy of their own; headEnded() reads it from
    // here.
    setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

QNetworkReply *OutsideNetwork::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    // The manager is the reply's parent, so a reply the caller doesn't delete goes with the
    // manager.
    return new OutsideReply(this, op, request, outgoingData);
}

// ---- the reply ------------------------------------------------------------------------

OutsideReply::OutsideReply(QNetworkAccessManager *manager, QNetworkAccessManager::Operation op,
                           const QNetworkRequest &request, QIODevice *outgoingData)
    : QNetworkReply(manager), manager_(manager)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    switch (op) {
    case QNetworkAccessManager::HeadOperation:
        verb_ = "HEAD";
        break;
    case QNetworkAccessManager::GetOperation:
        verb_ = "GET";
        break;
    case QNetworkAccessManager::PutOperation:
        verb_ = "PUT";
        break;
    case QNetworkAccessManager::PostOperation:
        verb_ = "POST";
        break;
    case QNetworkAccessManager::DeleteOperation:
        verb_ = "DELETE";
        break;
    case QNetworkAccessManager::CustomOperation:
        // These bytes come from the caller and end up in the request line, which is why start()
        // tests the verb as a token first.
        verb_ = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        break;
    default:
        break;
    }
    // Unbuffered, so that reads go straight to readData() and unread bytes stay in body_, where
    // the cap can still drop them.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Single shot, restarted by touch(): it measures the silence since the last activity, not the
    // length of the whole transfer.
    silence_.setSingleShot(true);
    connect(&silence_, &QTimer::timeout, this,
            [this] { fail(QNetworkReply::TimeoutError, QStringLiteral("Transfer timed out")); });
    if (outgoingData) {
        if (!outgoingData->isOpen())
            outgoingData->open(QIODevice::ReadOnly);
        if (outgoingData->isSequential() && !outgoingData->atEnd()) {
            // A stream: the request goes out once all of it is here.
            outgoingDevice_ = outgoingData;
            connect(outgoingData, &QIODevice::readyRead, this, &OutsideReply::collectOutgoing);
            connect(outgoingData, &QIODevice::readChannelFinished, this, [this] {
                // Bytes that came with the end of the stream are taken before the device is let
                // go; start() then has the full size for Content-Length.
                collectOutgoing();
                outgoingDevice_ = nullptr;
                start();
            });
            // Takes what the device already holds, for which no further readyRead may come.
            collectOutgoing();
            return;
        }
        outgoing_ = outgoingData->readAll();
    }
    // The caller connects to the reply first.
    QMetaObject::invokeMethod(this, &OutsideReply::start, Qt::QueuedConnection);
}

OutsideReply::~OutsideReply()
{
    endTransfer();
    // An entry still open here belongs to a transfer that reached neither complete() nor fail(),
    // since both clear the pointer. Removing it keeps half a body out of the cache.
    if (cacheEntry_ && cache_)
        cache_->remove(url());
}

void OutsideReply::collectOutgoing()
{
    if (outgoingDevice_)
        outgoing_ += outgoingDevice_->readAll();
}

void OutsideReply::start()
{
    // abort() may have finished the reply between its construction and this queued call.
    if (isFinished() || stage_ != Stage::Idle)
        return;
    if (!isHttpToken(verb_))
        return fail(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("Invalid request method"));
    if (url().host().isEmpty())
        return fail(QNetworkReply::HostNotFoundError, QStringLiteral("Host %1 not found").arg(url().host()));
    // True also covers a reply that the cache lookup has failed, so no connection may follow it.
    if (loadFromCache())
        return;
    connectSocket();
}

// Returns true when the reply is settled, either served or failed, and false when the network
// should be asked.
bool OutsideReply::loadFromCache()
{
    QAbstractNetworkCache *cache = manager_ ? manager_->cache() : nullptr;
    const int control =
        request().attribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork).toInt();
    // The default, PreferNetwork, never reads the cache here; only PreferCache and AlwaysCache do,
    // and only for GET.
    if (operation() != QNetworkAccessManager::GetOperation
        || (control != QNetworkRequest::PreferCache && control != QNetworkRequest::AlwaysCache))
        return false;
    // Without a cache the metadata is default-built and so invalid, which leaves data null and
    // joins the path of a plain miss.
    const QNetworkCacheMetaData meta = cache ? cache->metaData(url()) : QNetworkCacheMetaData();
    std::unique_ptr<QIODevice> data(meta.isValid() ? cache->data(url()) : nullptr);
    if (!data) {
        // On a miss PreferCache goes on to the network, while AlwaysCache fails with
        // ContentNotFoundError.
        if (control != QNetworkRequest::AlwaysCache)
            return false;
        fail(QNetworkReply::ContentNotFoundError, QStringLiteral("Not in the cache: %1").arg(shownUrl(url())));
        return true;
    }
    const QByteArray bytes = data->readAll();
    // The cap holds for cached bodies too, and is checked before any byte becomes readable. A body
    // of exactly cap_ bytes passes.
    if (cap_ >= 0 && bytes.size() > cap_) {
        over();
        return true;
    }
    const QNetworkCacheMetaData::AttributesMap attributes = meta.attributes();
    // 200 and "OK" stand in when the entry was stored without these attributes.
    status_ = attributes.value(QNetworkRequest::HttpStatusCodeAttribute, 200).toInt();
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status_);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                 attributes.value(QNetworkRequest::HttpReasonPhraseAttribute, QStringLiteral("OK")));
    setAttribute(QNetworkRequest::SourceIsFromCacheAttribute, true);
    for (const auto &[name, value] : meta.rawHeaders())
        setRawHeader(name, value);
    // bodyReceived_ is the running total for progress and the cap; bodyAvailable_ is what is still
    // unread and shrinks in readData().
    bodyReceived_ = bytes.size();
    bodyAvailable_ = bytes.size();
    body_.append(bytes);
    stage_ = Stage::Done;
    QPointer<OutsideReply> alive(this);
    emit metaDataChanged();
    if (!alive)
        return true;
    emit downloadProgress(bodyReceived_, bodyReceived_);
    if (!alive)
        return true;
    emit readyRead();
    // A slot on readyRead may have called abort(), which has then already sent the final signals;
    // they must not go out twice.
    if (!alive || isFinished())
        return true;
    setFinished(true);
    emit readChannelFinished();
    if (alive)
        emit finished();
    return true;
}

void OutsideReply::connectSocket()
{
    const QUrl target = url();
    const bool tls = target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (tls) {
        if (!QSslSocket::supportsSsl())
            return fail(QNetworkReply::ProtocolUnknownError, QStringLiteral("TLS is not available"));
        auto ssl = std::make_unique<QSslSocket>();
        ssl->setSslConfiguration(request().sslConfiguration());
        // Over TLS the request waits for encrypted(), not connected(): sent earlier, its headers
        // would precede the handshake.
        connect(ssl.get(), &QSslSocket::encrypted, this, [this] {
            QPointer<OutsideReply> alive(this);
            emit encrypted();
            if (alive && !isFinished())
                sendRequest();
        });
        socket_ = std::move(ssl);
    } else {
        socket_ = std::make_unique<QTcpSocket>();
        connect(socket_.get(), &QTcpSocket::connected, this, &OutsideReply::sendRequest);
    }
    // No proxy: the app talks to its servers directly, and a proxy from the environment would
    // be one more party that sees the credentials.
    socket_->setProxy(QNetworkProxy::NoProxy);
    // Limits what the socket buffers at once; onReadable() reads in pieces of at most the same
    // size.
    socket_->setReadBufferSize(kSocketReadBufferBytes);
    connect(socket_.get(), &QTcpSocket::readyRead, this, &OutsideReply::onReadable);
    connect(socket_.get(), &QTcpSocket::errorOccurred, this, &OutsideReply::onSocketError);
    connect(socket_.get(), &QTcpSocket::disconnected, this, &OutsideReply::onDisconnected);
    connect(socket_.get(), &QTcpSocket::bytesWritten, this, [this] {
        touch();
        // The head and the body are written separately, so bytesWritten can fire several times.
        // requestSent goes out once per hop, when nothing is left to write; sendRequest() resets
        // the flag.
        if (socket_ && socket_->bytesToWrite() == 0 && !requestSent_) {
            requestSent_ = true;
            emit requestSent();
        }
    });
    stage_ = Stage::Connecting;
    // Starts the silence timer before connecting, so a host that never answers runs into the
    // timeout as well.
    touch();
    QPointer<OutsideReply> alive(this);
    emit socketStartedConnecting();
    // A slot may have aborted the reply, which releases socket_ without deleting the reply; both
    // have to be checked.
    if (!alive || !socket_)
        return;
    const auto port = quint16(target.port(defaultPort(target)));
    // The cast holds because the tls branch above created a QSslSocket. The host name passed here
    // is also the one the certificate is checked against.
    if (tls)
        static_cast<QSslSocket *>(socket_.get())->connectToHostEncrypted(target.host(), port);
    else
        socket_->connectToHost(target.host(), port);
}

void OutsideReply::sendRequest()
{
    if (!socket_ || isFinished())
        return;
    const QUrl target = url();
    // Fully encoded text is plain ASCII, so toLatin1() loses nothing. The fragment is not part of
    // what is sent.
    QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = target.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without its brackets; in the Host field they are needed to tell the
    // address from a port.
    if (host.contains(':'))
        host = '[' + host + ']';
    // Port 8443 on https gives "host:8443", while an explicit 443 is left out like a missing one.
    if (target.port() != -1 && target.port() != defaultPort(target))
        host += ':' + QByteArray::number(target.port());
    QByteArray head = verb_ + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray &name : request().rawHeaderList()) {
        // After a redirect has turned a POST into a GET there is no body left for Content-Type to
        // describe.
        if (ownField(name) || (bodyDropped_ && name.compare("content-type", Qt::CaseInsensitive) == 0))
            continue;
        const QByteArray value = request().rawHeader(name);
        // A line break in a field would start a field (or a request) of the caller's choosing.
        if (!isHttpToken(name) || hasLineBreak(value))
            return fail(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("Invalid request header"));
        head += name + ": " + value + "\r\n";
    }
    // A POST or PUT with an empty body still says "Content-Length: 0", so the server knows that
    // none follows. A GET without a body sends no such field.
    if (!outgoing_.isEmpty() || verb_ == "POST" || verb_ == "PUT")
        head += "Content-Length: " + QByteArray::number(outgoing_.size()) + "\r\n";
    // With identity no decompression is needed, and sizes count the bytes the caller reads.
    // Closing after one answer fits the one socket per hop, and lets a body without a length end
    // at the close.
    head += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    // The stage and a fresh parser must be in place before the write, since onReadable() ignores
    // data outside Reading. The parser is told about HEAD because such an answer may announce a
    // length yet carries no body.
    stage_ = Stage::Reading;
    parser_ = HttpReplyParser(verb_ == "HEAD");
    requestSent_ = false;
    socket_->write(head);
    if (!outgoing_.isEmpty())
        socket_->write(outgoing_);
    touch();
}

void OutsideReply::touch()
{
    // The request's own timeout comes first, then the manager's: 0 on the request and 30000 on the
    // manager allow 30 seconds of silence. If neither is above 0 the timer isn't started.
    int timeout = request().transferTimeout();
    if (timeout <= 0 && manager_)
        timeout = manager_->transferTimeout();
    if (timeout > 0 && !isFinished())
        silence_.start(timeout);
}

void OutsideReply::onReadable()
{
    if (!socket_ || isFinished() || stage_ != Stage::Reading)
        return;
    touch();
    QPointer<OutsideReply> alive(this);
    for (;;) {
        // Checked on each round because headEnded() and addBody() emit signals: the reply may be
        // gone, finished, or on its way to a redirect target with another socket and stage.
        if (!alive || !socket_ || isFinished() || stage_ != Stage::Reading)
            return;
        QByteArray piece;
        // The parser is emptied first and the socket read only when it asks for More. One read may
        // hold the head and several body pieces.
        switch (parser_.next(&piece)) {
        case HttpReplyParser::Step::Failed:
            return fail(QNetworkReply::ProtocolFailure, QString(parser_.error())); // a copy: fail() ends the parser
        case HttpReplyParser::Step::Head:
            headEnded();
            continue;
        case HttpReplyParser::Step::Body:
            addBody(std::move(piece));
            continue;
        case HttpReplyParser::Step::Done:
            return complete();
        case HttpReplyParser::Step::More:
            break;
        }
        // The body comes straight off the socket, a bounded piece at a time.
        const qint64 wanted = parser_.bodyWanted();
        // If the parser wants 10 bytes, at most 10 are read; if it names no figure above 0, up to
        // a full buffer is.
        QByteArray more = socket_->read(wanted > 0 ? std::min(wanted, kSocketReadBufferBytes) : kSocketReadBufferBytes);
        // Nothing to read for now: the next readyRead, or onDisconnected(), takes up from here.
        if (more.isEmpty())
            return;
        received_ += more.size();
        parser_.feed(std::move(more));
    }
}

void OutsideReply::headEnded()
{
    status_ = parser_.status();
    reason_ = parser_.reason();
    // A null value removes a field. Without this, fields of the previous hop would remain beside
    // those of the new answer.
    for (const QByteArray &name : rawHeaderList())
        setRawHeader(name, QByteArray());
    QList<QByteArray> names;
    for (const auto &field : parser_.fields()) {
        bool seen = false;
        // Names that differ only in case count as one, and the first spelling is kept: "Vary"
        // followed by "vary" is set once, as "Vary".
        for (const QByteArray &n : names)
            seen = seen || n.compare(field.first, Qt::CaseInsensitive) == 0;
        if (!seen)
            names.append(field.first);
    }
    for (const QByteArray &name : names)
        setRawHeader(name, parser_.field(name));
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status_);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(reason_));
    announced_ = parser_.announced();

    const QByteArray location = parser_.field("location");
    if (isRedirect(status_) && !location.isEmpty()) {
        // Resolved against the current address, so a relative Location such as "/new" works too.
        const QUrl target = url().resolved(QUrl(QString::fromUtf8(location)));
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, target);
        const QVariant asked = request().attribute(QNetworkRequest::RedirectPolicyAttribute);
        // The request's policy comes first, then the manager's, then same origin if the manager is
        // gone.
        const int policy = asked.isValid() ? asked.toInt()
            : manager_                     ? int(manager_->redirectPolicy())
                                           : int(QNetworkRequest::SameOriginRedirectPolicy);
        // Policies other than manual are all held to the same origin here, so
        // NoLessSafeRedirectPolicy is refused on another host as well. The next hop carries the
        // caller's headers, which would otherwise go to that host. With the manual policy the
        // answer is delivered as it is, with its target attribute set.
        if (policy != QNetworkRequest::ManualRedirectPolicy) {
            if (!target.isValid() || !sameOrigin(url(), target))
                return fail(QNetworkReply::InsecureRedirectError, QStringLiteral("Insecure redirect"));
            // With a maximum of 2, two redirects are followed and the third fails.
            if (redirects_ >= request().maximumRedirectsAllowed())
                return fail(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"));
            return followRedirect(target);
        }
    }

    // An announced length above the cap ends the reply before any body is stored. It comes after
    // the redirect branch, so the length of a followed redirect's own body doesn't count.
    if (cap_ >= 0 && announced_ > cap_)
        return over();
    QPointer<OutsideReply> alive(this);
    emit metaDataChanged();
    if (!alive || isFinished())
        return;
    // Must run before the first body piece, which addBody() writes to the entry.
    prepareCacheEntry();
}

void OutsideReply::followRedirect(const QUrl &target)
{
    ++redirects_;
    // Lets go of the old socket first, so that none of its signals can reach the reply during the
    // next hop.
    endTransfer();
    // 303 asks for a GET; so do 301 and 302 after a POST, as browsers do.
    if ((status_ == 303 && verb_ != "HEAD") || ((status_ == 301 || status_ == 302) && verb_ == "POST")) {
        verb_ = "GET";
        setOperation(QNetworkAccessManager::GetOperation);
        outgoing_.clear();
        bodyDropped_ = true;
    }
    setUrl(target);
    parser_ = HttpReplyParser(verb_ == "HEAD");
    // bodyReceived_ needs no reset: a redirect is taken at the head, before any piece of its body
    // is counted.
    status_ = 0;
    reason_.clear();
    announced_ = -1;
    stage_ = Stage::Idle;
    QPointer<OutsideReply> alive(this);
    emit redirected(target);
    if (alive && !isFinished())
        connectSocket();
}

void OutsideReply::addBody(QByteArray bytes)
{
    bodyReceived_ += bytes.size();
    // With a cap of 100 and 90 bytes received, a piece of 20 makes 110 and ends the reply,
    // dropping the earlier 90 as well; a piece of 10 still fits.
    if (cap_ >= 0 && bodyReceived_ > cap_)
        return over();
    // Written before the bytes are moved into body_, after which they can't be used.
    if (cacheEntry_)
        cacheEntry_->write(bytes);
    bodyAvailable_ += bytes.size();
    body_.append(std::move(bytes));
    QPointer<OutsideReply> alive(this);
    emit downloadProgress(bodyReceived_, announced_);
    if (alive && !isFinished())
        emit readyRead();
}

void OutsideReply::prepareCacheEntry()
{
    cacheEntry_ = nullptr;
    QAbstractNetworkCache *cache = manager_ ? manager_->cache() : nullptr;
    // Only a GET answered with 200 is stored, unless the request turns saving off; the attribute
    // counts as true when absent.
    if (!cache || operation() != QNetworkAccessManager::GetOperation || status_ != 200
        || !request().attribute(QNetworkRequest::CacheSaveControlAttribute, true).toBool())
        return;
    const QByteArray control = parser_.field("cache-control").toLower();
    // no-cache is treated like no-store: stored entries are served without asking the server
    // again.
    if (control.contains("no-store") || control.contains("no-cache") || parser_.field("pragma").toLower() == "no-cache")
        return;
    QNetworkCacheMetaData meta;
    // After a redirect this is the address finally reached, so the entry is found under that one
    // and not under the first.
    meta.setUrl(url());
    QNetworkCacheMetaData::RawHeaderList headers;
    for (const QByteArray &name : rawHeaderList())
        headers.append({name, rawHeader(name)});
    meta.setRawHeaders(headers);
    meta.setSaveToDisk(true);
    meta.setLastModified(header(QNetworkRequest::LastModifiedHeader).toDateTime());
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, status_},
                        {QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(reason_)}});
    // Remembered so that the entry is later inserted into or removed from the cache that prepared
    // it, even if the manager has been given another by then.
    cache_ = cache;
    // The cache may decline and return null; addBody() then writes nothing to it.
    cacheEntry_ = cache->prepare(meta);
}

void OutsideReply::complete()
{
    if (isFinished())
        return;
    // This also replaces the parser, which is why headEnded() copied the status and reason used
    // below.
    endTransfer();
    stage_ = Stage::Done;
    // Only here does the entry become usable, once the whole body has been written to it.
    if (cacheEntry_ && cache_)
        cache_->insert(cacheEntry_);
    cacheEntry_ = nullptr;
    // A status such as 404 sets an error but leaves body_ alone, so the server's error page can
    // still be read.
    const bool failed = status_ >= 400;
    if (failed)
        setError(statusError(status_),
                 QStringLiteral("Error transferring %1 - server replied: %2")
                     .arg(shownUrl(url()), QString::fromLatin1(reason_)));
    // Set before the signals, so that slots see a finished reply and an abort() from one of them
    // does nothing.
    setFinished(true);
    QPointer<OutsideReply> alive(this);
    if (failed)
        emit errorOccurred(error());
    if (!alive)
        return;
    emit readChannelFinished();
    if (alive)
        emit finished();
}

void OutsideReply::fail(NetworkError code, const QString &text)
{
    // The first outcome stands; a later error or timeout changes nothing.
    if (isFinished())
        return;
    endTransfer();
    stage_ = Stage::Done;
    if (cacheEntry_ && cache_)
        cache_->remove(url());
    // Cleared so that the destructor doesn't remove the entry again.
    cacheEntry_ = nullptr;
    setError(code, text);
    setFinished(true);
    QPointer<OutsideReply> alive(this);
    emit errorOccurred(code);
    if (alive)
        emit finished();
}

void OutsideReply::over()
{
    // The error code is the same as for abort(); this flag is what tells the two apart. The body
    // is emptied before fail(), so slots on its signals find nothing to read.
    tooLarge_ = true;
    body_.clear();
    bodyAvailable_ = 0;
    fail(QNetworkReply::OperationCanceledError, canceledText());
}

void OutsideReply::endTransfer()
{
    // Shared by the end of a reply and the step between two hops, so it leaves the stage, the body
    // and the finished state to its callers.
    silence_.stop();
    parser_ = HttpReplyParser(verb_ == "HEAD");
    if (!socket_)
        return;
    // Possibly inside one of the socket's own signals: it goes from the event loop.
    QTcpSocket *socket = socket_.release();
    // Disconnected before abort(), whose disconnected signal would otherwise come back into
    // onDisconnected(). The socket has been released from its owner, so deleteLater() is what
    // frees it.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void OutsideReply::onSocketError()
{
    if (!socket_ || isFinished())
        return;
    switch (socket_->error()) {
    // A close by the server may be the proper end of a body without a length, so onDisconnected()
    // decides whether it is an error.
    case QAbstractSocket::RemoteHostClosedError:
        return onDisconnected();
    case QAbstractSocket::ConnectionRefusedError:
        return fail(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
    case QAbstractSocket::HostNotFoundError:
        return fail(QNetworkReply::HostNotFoundError, QStringLiteral("Host %1 not found").arg(url().host()));
    case QAbstractSocket::SocketTimeoutError:
        return fail(QNetworkReply::TimeoutError, QStringLiteral("Socket operation timed out"));
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return fail(QNetworkReply::SslHandshakeFailedError,
                    QStringLiteral("SSL handshake failed: ") + socket_->errorString());
    case QAbstractSocket::NetworkError:
        return fail(QNetworkReply::TemporaryNetworkFailureError, socket_->errorString());
    default:
        return fail(QNetworkReply::UnknownNetworkError, socket_->errorString());
    }
}

void OutsideReply::onDisconnected()
{
    if (!socket_ || isFinished())
        return;
    QPointer<OutsideReply> alive(this);
    onReadable(); // what the socket still holds
    if (!alive || isFinished())
        return;
    // A close completes the reply only if the parser accepts it as the end; a close while still
    // connecting is a failure.
    if (stage_ == Stage::Reading && parser_.closedCompletes())
        return complete();
    fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
}

void OutsideReply::abort()
{
    if (isFinished())
        return;
    // Emptied before fail(), which by itself leaves received bytes readable.
    body_.clear();
    bodyAvailable_ = 0;
    fail(QNetworkReply::OperationCanceledError, canceledText());
}

void OutsideReply::close()
{
    abort();
    // abort() returns at once on a finished reply, so the unread bytes of a completed one are
    // dropped here.
    body_.clear();
    bodyAvailable_ = 0;
    QNetworkReply::close();
}

qint64 OutsideReply::bytesAvailable() const { return bodyAvailable_ + QNetworkReply::bytesAvailable(); }

void OutsideReply::setReadBufferSize(qint64 size) { QNetworkReply::setReadBufferSize(size); }

void OutsideReply::setBodyCap(qint64 maxBytes)
{
    cap_ = maxBytes;
    // For a cap set after data or a length is known; later pieces are checked as they arrive. The
    // call is queued so that the final signals don't fire inside the caller's own call, and it
    // looks again because the reply may finish first.
    if (!isFinished() && (bodyReceived_ > cap_ || announced_ > cap_))
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isFinished())
                    over();
            },
            Qt::QueuedConnection);
}

qint64 OutsideReply::readData(char *data, qint64 maxSize)
{
    qint64 copied = 0;
    // Copies across pieces: with pieces of 5 and 8 bytes and room for 7, it takes the 5, drops
    // that piece, then takes 2 of the 8 and leaves 6.
    while (copied < maxSize && !body_.isEmpty()) {
        QByteArray &front = body_.front();
        const qint64 n = std::min<qint64>(front.size(), maxSize - copied);
        std::memcpy(data + copied, front.constData(), size_t(n));
        copied += n;
        if (n == front.size())
            body_.removeFirst();
        else
            front.remove(0, qsizetype(n));
    }
    // bodyAvailable_ has to stay equal to the sum of the sizes in body_, so whatever changes one
    // changes the other.
    bodyAvailable_ -= copied;
    // -1 tells QIODevice that no more will come; 0 means nothing yet, while the transfer still
    // runs.
    if (copied == 0 && isFinished())
        return -1;
    return copied;
}

} // namespace vorlo::platform
