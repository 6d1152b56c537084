/*
 * Carries HTTP and HTTPS requests over its own sockets behind Qt's network access interface,
 * parsing HTTP/1 replies itself, with a fresh connection for each request and each redirect hop. A
 * reply first tries the cache, then connects, sends its request and turns incoming bytes into
 * status, fields and body; stage_ says what is expected next and framing_ how the body ends. Body
 * pieces queue in body_ until the caller reads them. A network transfer finishes through
 * complete() or fail(), which both drop the socket first. Slots may abort or delete the reply
 * during a signal, hence the QPointer checks after emitting.
 */
#include "platform/outside_network.h"

#include <QAbstractNetworkCache>
#include <QNetworkCacheMetaData>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>

#include <cstring>

namespace vorlo::platform {

namespace {

// Bounds the whole chunk size line, so it also covers an extension after ';', which parse() cuts
// off and ignores.
constexpr qsizetype kMaxChunkSizeLineBytes = 1024;

QString canceledText() { return QStringLiteral("Operation canceled"); }

// Error texts reach log lines: the address goes without its query or user.
QString shownUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// The error an HTTP status of 400 and above stands for, as QNetworkAccessManager reports it.
QNetworkReply::NetworkError statusError(int status)
{
    // Only complete() asks, and only for 400 and above. Codes without a case fall by range: 402
    // gives UnknownContentError, 502 gives UnknownServerError.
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
        return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

// Used for the request method and for field names in both directions. An empty name, or one with a
// space, colon or line break, is refused, so a name cannot spill into the rest of its line.
bool isToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && !std::strchr("!#$%&'*+-.^_`|~", c))
            return false;
    }
    return true;
}

// A NUL counts as a break here too, so a request field value holding one fails the request in
// sendRequest().
bool hasLineBreak(const QByteArray &text) { return text.contains('\r') || text.contains('\n') || text.contains('\0'); }

int defaultPort(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request's own fields that this client writes itself.
bool ownField(const QByteArray &name)
{
    // Compared in lower case, so the entries must stay lower case. sendRequest() skips these
    // fields silently when the caller sets them; a second Content-Length or Host next to the one
    // written there would make the request ambiguous.
    static const QList<QByteArray> kOwn = {
        "host", "content-length", "connection", "accept-encoding", "transfer-encoding",
        "te",   "upgrade",        "keep-alive", "proxy-connection"};
    return kOwn.contains(name.toLower());
}

} // namespace

// ---- the manager ----------------------------------------------------------------------

OutsideNetwork::OutsideNetwork(QObject *parent) : QNetworkAccessManager(parent)
{
    // headEnded() reads this back for a request that carries no redirect policy attribute of its
    // own.
    setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

QNetworkReply *OutsideNetwork::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    // Other schemes, such as file or data, keep Qt's own handling and never become an
    // OutsideReply.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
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
        // Without the attribute this is an empty array. It is not rejected here, because the
        // caller has no connections yet; start() reports it as an invalid method.
        verb_ = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        break;
    default:
        break;
    }
    // Unbuffered keeps QIODevice from holding a second copy of the body: reads go to readData(),
    // and bodyAvailable_ stays the count of what is left.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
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
                collectOutgoing();
                outgoingDevice_ = nullptr;
                start();
            });
            // Data that arrived before the connection above was made will not be signalled again,
            // so it is fetched now. start() follows from readChannelFinished, not from the queued
            // call below.
            collectOutgoing();
            return;
        }
        // The body is held in memory in full, so its length is known for Content-Length and it can
        // be sent again after a redirect that keeps the method.
        outgoing_ = outgoingData->readAll();
    }
    // The caller connects to the reply first.
    QMetaObject::invokeMethod(this, &OutsideReply::start, Qt::QueuedConnection);
}

OutsideReply::~OutsideReply()
{
    // Cuts the socket's connections to this object before members go away. A cache entry still
    // open after that was never handed to insert(), so the half-written entry is removed.
    endTransfer();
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
    // The caller may have aborted before the queued call ran. The stage check makes a repeated
    // start harmless, since connectSocket() and the cache path both leave Idle.
    if (isFinished() || stage_ != Stage::Idle)
        return;
    if (!isToken(verb_))
        return fail(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("Invalid request method"));
    if (url().host().isEmpty())
        return fail(QNetworkReply::HostNotFoundError, QStringLiteral("Host %1 not found").arg(url().host()));
    if (loadFromCache())
        return;
    connectSocket();
}

// Returns true when the reply has been dealt with, whether served or failed, and false when
// start() should go on to the network. Only a GET with PreferCache or AlwaysCache is looked up;
// the default, PreferNetwork, goes straight to the socket.
bool OutsideReply::loadFromCache()
{
    QAbstractNetworkCache *cache = manager_ ? manager_->cache() : nullptr;
    const int control =
        request().attribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork).toInt();
    if (operation() != QNetworkAccessManager::GetOperation
        || (control != QNetworkRequest::PreferCache && control != QNetworkRequest::AlwaysCache))
        return false;
    const QNetworkCacheMetaData meta = cache ? cache->metaData(url()) : QNetworkCacheMetaData();
    std::unique_ptr<QIODevice> data(meta.isValid() ? cache->data(url()) : nullptr);
    if (!data) {
        // A miss sends PreferCache on to the network, but AlwaysCache forbids that and ends in an
        // error.
        if (control != QNetworkRequest::AlwaysCache)
            return false;
        fail(QNetworkReply::ContentNotFoundError, QStringLiteral("Not in the cache: %1").arg(shownUrl(url())));
        return true;
    }
    const QByteArray bytes = data->readAll();
    // The cap holds for cached bodies as well, checked before any of the body is shown to the
    // caller.
    if (cap_ >= 0 && bytes.size() > cap_) {
        over();
        return true;
    }
    const QNetworkCacheMetaData::AttributesMap attributes = meta.attributes();
    // An entry stored without a status counts as 200 OK.
    status_ = attributes.value(QNetworkRequest::HttpStatusCodeAttribute, 200).toInt();
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status_);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                 attributes.value(QNetworkRequest::HttpReasonPhraseAttribute, QStringLiteral("OK")));
    setAttribute(QNetworkRequest::SourceIsFromCacheAttribute, true);
    for (const auto &[name, value] : meta.rawHeaders())
        setRawHeader(name, value);
    bodyReceived_ = bytes.size();
    bodyAvailable_ = bytes.size();
    body_.append(bytes);
    stage_ = Stage::Done;
    QPointer<OutsideReply> alive(this);
    // The signals come in the order of a network reply: metadata, progress, data, then the end.
    // The reply is marked finished only after readyRead, so a slot can still abort it until then;
    // the check after readyRead keeps finished from being emitted twice.
    emit metaDataChanged();
    if (!alive)
        return true;
    emit downloadProgress(bodyReceived_, bodyReceived_);
    if (!alive)
        return true;
    emit readyRead();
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
        // Over TLS the request waits for encrypted, not connected: at connected the handshake has
        // not run yet, and the request must not leave before it has.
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
    // Limits what the socket holds unread. onReadable() takes pieces of at most the same size.
    socket_->setReadBufferSize(kSocketReadBufferBytes);
    connect(socket_.get(), &QTcpSocket::readyRead, this, &OutsideReply::onReadable);
    connect(socket_.get(), &QTcpSocket::errorOccurred, this, &OutsideReply::onSocketError);
    connect(socket_.get(), &QTcpSocket::disconnected, this, &OutsideReply::onDisconnected);
    connect(socket_.get(), &QTcpSocket::bytesWritten, this, [this] {
        touch();
        // bytesWritten can fire several times for one request. The signal goes out once, when the
        // socket's write queue is empty; sendRequest() clears the flag again for each redirect
        // hop.
        if (socket_ && socket_->bytesToWrite() == 0 && !requestSent_) {
            requestSent_ = true;
            emit requestSent();
        }
    });
    stage_ = Stage::Connecting;
    touch();
    QPointer<OutsideReply> alive(this);
    // A slot may abort here, which releases socket_, so both the reply and the socket are checked
    // before connecting.
    emit socketStartedConnecting();
    if (!alive || !socket_)
        return;
    const quint16 port = quint16(target.port(defaultPort(target)));
    if (tls)
        static_cast<QSslSocket *>(socket_.get())->connectToHostEncrypted(target.host(), port);
    else
        socket_->connectToHost(target.host(), port);
}

// Runs once the connection is ready, for the first request and again after each redirect. The head
// is built completely before the first write, so an invalid field fails the request with nothing
// sent.
void OutsideReply::sendRequest()
{
    if (!socket_ || isFinished())
        return;
    const QUrl target = url();
    QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = target.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address needs brackets in the Host field, or its colons would read as the port
    // separator.
    if (host.contains(':'))
        host = '[' + host + ']';
    // The port is named only when it differs from the scheme's own: https on 8443 gives
    // "host:8443", https on 443 just "host".
    if (target.port() != -1 && target.port() != defaultPort(target))
        host += ':' + QByteArray::number(target.port());
    QByteArray head = verb_ + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray &name : request().rawHeaderList()) {
        // After a redirect has turned the request into a GET without a body, a content type would
        // describe nothing, so it is left out.
        if (ownField(name) || (bodyDropped_ && name.compare("content-type", Qt::CaseInsensitive) == 0))
            continue;
        const QByteArray value = request().rawHeader(name);
        // A line break in a field would start a field (or a request) of the caller's choosing.
        if (!isToken(name) || hasLineBreak(value))
            return fail(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("Invalid request header"));
        head += name + ": " + value + "\r\n";
    }
    // An empty POST or PUT still states a length of 0, so the server does not wait for a body.
    // Other methods state one only when there is a body.
    if (!outgoing_.isEmpty() || verb_ == "POST" || verb_ == "PUT")
        head += "Content-Length: " + QByteArray::number(outgoing_.size()) + "\r\n";
    // Identity asks for an uncompressed body, as nothing here decompresses. With close, the server
    // ends the connection after the reply, which is what UntilClose framing relies on.
    head += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    stage_ = Stage::StatusLine;
    requestSent_ = false;
    socket_->write(head);
    if (!outgoing_.isEmpty())
        socket_->write(outgoing_);
    touch();
}

// Restarts the silence timer, so the limit applies to the gap between signs of activity and not to
// the whole transfer. The request's timeout wins over the manager's; if neither is positive, no
// timer runs.
void OutsideReply::touch()
{
    int timeout = request().transferTimeout();
    if (timeout <= 0 && manager_)
        timeout = manager_->transferTimeout();
    if (timeout > 0 && !isFinished())
        silence_.start(timeout);
}

void OutsideReply::onReadable()
{
    if (!socket_ || isFinished() || stage_ == Stage::Idle || stage_ == Stage::Connecting || stage_ == Stage::Done)
        return;
    touch();
    QPointer<OutsideReply> alive(this);
    // Each pass takes one step and checks again whether the reply still lives, since a step may
    // complete, fail or redirect it. The loop ends when the socket has nothing more to give.
    for (;;) {
        if (!alive || !socket_ || isFinished())
            return;
        const bool inBody = stage_ == Stage::Body || stage_ == Stage::ChunkData;
        // Body bytes that came in together with the head or a chunk size line sit in in_ and are
        // older than those on the socket, so parse() must use them up before reading directly.
        if (inBody && in_.isEmpty()) {
            // The body comes straight off the socket, a bounded piece at a time.
            const qint64 want = framing_ == Framing::UntilClose ? kSocketReadBufferBytes
                                                                : std::min(remaining_, kSocketReadBufferBytes);
            QByteArray bytes = socket_->read(want);
            if (bytes.isEmpty())
                return;
            received_ += bytes.size();
            takeBody(std::move(bytes));
            continue;
        }
        // True means a step was taken and another may be possible. False means more bytes are
        // needed, or that takeLine() has failed the reply, which the check below catches.
        if (parse())
            continue;
        if (!alive || !socket_ || isFinished())
            return;
        const QByteArray more = socket_->read(kSocketReadBufferBytes);
        if (more.isEmpty())
            return;
        received_ += more.size();
        in_ += more;
    }
}

void OutsideReply::takeBody(QByteArray bytes)
{
    // Counted before addBody(), whose signals run the caller's slots. Both callers cut the piece
    // to remaining_ first, so the count does not drop below zero.
    if (framing_ != Framing::UntilClose)
        remaining_ -= bytes.size();
    QPointer<OutsideReply> alive(this);
    addBody(std::move(bytes));
    if (!alive || isFinished() || framing_ == Framing::UntilClose || remaining_ > 0)
        return;
    if (framing_ == Framing::Length)
        complete();
    else
        stage_ = Stage::ChunkEnd;
}

bool OutsideReply::parse()
{
    QByteArray line;
    switch (stage_) {
    case Stage::StatusLine:
        if (!takeLine(&line, kMaxHeadLineBytes, true))
            return false;
        parseStatusLine(line);
        return true;
    case Stage::Headers:
    case Stage::Trailers: {
        if (!takeLine(&line, kMaxHeadLineBytes, true))
            return false;
        const bool trailer = stage_ == Stage::Trailers;
        // A blank line ends the section: after trailers the reply is complete, after the head the
        // body's framing is chosen.
        if (!line.isEmpty())
            parseHeaderLine(line, trailer);
        else if (trailer)
            complete();
        else
            headEnded();
        return true;
    }
    case Stage::Body:
    case Stage::ChunkData: {
        if (in_.isEmpty())
            return false;
        const qsizetype n = framing_ == Framing::UntilClose ? in_.size()
                                                            : qsizetype(std::min<qint64>(in_.size(), remaining_));
        QByteArray bytes = in_.left(n);
        // The piece is taken out of in_ before it is handed on, because takeBody() may end the
        // transfer, which clears in_, or lead to the reply's deletion.
        in_.remove(0, n);
        takeBody(std::move(bytes));
        return true;
    }
    case Stage::ChunkSize: {
        if (!takeLine(&line, kMaxChunkSizeLineBytes, false))
            return false;
        const qsizetype extension = line.indexOf(';');
        const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
        // 15 hex digits are 60 bits, so the size cannot overflow a qint64. For "1A;x=y" the part
        // before ';' gives 26. A minus sign would parse, hence the test for a negative size.
        bool ok = !digits.isEmpty() && digits.size() <= 15;
        const qint64 size = ok ? digits.toLongLong(&ok, 16) : 0;
        if (!ok || size < 0) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid chunk size in the reply"));
            return true;
        }
        // Size 0 is the last chunk. The trailers then get a fresh byte and field count instead of
        // sharing the head's.
        if (size == 0) {
            stage_ = Stage::Trailers;
            headBytes_ = 0;
            headerCount_ = 0;
        } else {
            remaining_ = size;
            stage_ = Stage::ChunkData;
        }
        return true;
    }
    case Stage::ChunkEnd:
        // The data of a chunk is followed by a bare line break, so the line taken here must be
        // empty.
        if (!takeLine(&line, 2, false))
            return false;
        if (!line.isEmpty())
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid chunk end in the reply"));
        stage_ = Stage::ChunkSize;
        return true;
    default:
        return false;
    }
}

// Cuts one line out of in_, without its "\n" and one "\r" before it. False means either that the
// line is not complete yet or that the reply has failed on a limit.
bool OutsideReply::takeLine(QByteArray *line, qsizetype limit, bool head)
{
    const qsizetype end = in_.indexOf('\n');
    // An unfinished line is measured by what has arrived so far, so a peer that sends no line
    // break hits the limit instead of growing in_ without end.
    const qsizetype length = end < 0 ? in_.size() : end;
    const char *tooLong = nullptr;
    if (length > limit + 1) // the limit does not count the line's "\r"
        tooLong = head ? "Reply header line too long" : "Chunk size line too long";
    else if (head && headBytes_ + length > kMaxHeadBytes)
        tooLong = "Reply header too large";
    if (tooLong) {
        fail(QNetworkReply::ProtocolFailure, QString::fromLatin1(tooLong));
        return false;
    }
    if (end < 0)
        return false;
    *line = in_.left(end);
    if (line->endsWith('\r'))
        line->chop(1);
    in_.remove(0, end + 1);
    if (head)
        headBytes_ += end + 1;
    return true;
}

void OutsideReply::parseStatusLine(const QByteArray &line)
{
    // "HTTP/1.1 200 OK"; the reason may be empty.
    const bool shaped = line.startsWith("HTTP/1.") && line.size() >= 12 && line[8] == ' '
        && (line.size() == 12 || line[12] == ' ');
    bool ok = shaped;
    for (int i = 9; ok && i < 12; ++i)
        ok = line[i] >= '0' && line[i] <= '9';
    const int status = ok ? line.mid(9, 3).toInt() : 0;
    if (status < 100 || status > 599)
        return fail(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid HTTP status line in the reply"));
    status_ = status;
    reason_ = line.mid(13);
    fields_.clear();
    headerCount_ = 0;
    stage_ = Stage::Headers;
}

void OutsideReply::parseHeaderLine(const QByteArray &line, bool trailer)
{
    if (line.startsWith(' ') || line.startsWith('\t'))
        return fail(QNetworkReply::ProtocolFailure, QStringLiteral("Folded header line in the reply"));
    const qsizetype colon = line.indexOf(':');
    const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
    // A missing colon, or one in first place, leaves the name empty and fails here, as does a
    // space before the colon.
    if (!isToken(name))
        return fail(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid header line in the reply"));
    if (++headerCount_ > kMaxHeaderCount)
        return fail(QNetworkReply::ProtocolFailure, QStringLiteral("Too many header fields in the reply"));
    if (!trailer) // trailers are read and let go
        fields_.append({name, line.mid(colon + 1).trimmed()});
}

// Joins repeated fields with ", " in order of arrival. Cookies are joined with a line break, since
// a cookie's expiry date can contain a comma.
QByteArray OutsideReply::field(const QByteArray &name) const
{
    QByteArray value;
    bool first = true;
    for (const auto &[n, v] : fields_) {
        if (n.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!first)
            value += name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ";
        value += v;
        first = false;
    }
    return value;
}

// Decides what follows the head: wait for the real answer, follow a redirect, or set up the body's
// framing and announce the metadata. Framing is checked before redirects, so a malformed length
// fails the reply even if it would have been redirected.
void OutsideReply::headEnded()
{
    if (status_ < 200) {
        // An interim answer (100 Continue and the like): the real one follows. We never ask
        // for a protocol switch.
        if (status_ == 101)
            return fail(QNetworkReply::ProtocolFailure, QStringLiteral("Unexpected protocol switch in the reply"));
        stage_ = Stage::StatusLine;
        return;
    }
    // A null value removes a field.
    for (const QByteArray &name : rawHeaderList())
        setRawHeader(name, QByteArray());
    // Names are gathered without regard to case, because field() already joins all values of a
    // name.
    QList<QByteArray> names;
    for (const auto &field : fields_) {
        bool seen = false;
        for (const QByteArray &n : names)
            seen = seen || n.compare(field.first, Qt::CaseInsensitive) == 0;
        if (!seen)
            names.append(field.first);
    }
    for (const QByteArray &name : names)
        setRawHeader(name, field(name));
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status_);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(reason_));

    const QByteArray coding = field("transfer-encoding").trimmed().toLower();
    const QByteArray length = field("content-length");
    // Stays at -1 for chunked and until-close bodies, and downloadProgress then reports an unknown
    // total.
    announced_ = -1;
    // The order matters: a reply to HEAD may state a length with no body behind it, and a transfer
    // coding takes precedence over Content-Length.
    if (verb_ == "HEAD" || status_ == 204 || status_ == 304) {
        framing_ = Framing::None;
    } else if (!coding.isEmpty()) {
        // We asked for the body as it is: only chunked framing makes sense.
        if (coding != "chunked")
            return fail(QNetworkReply::ProtocolFailure, QStringLiteral("Unsupported transfer coding in the reply"));
        framing_ = Framing::Chunked;
    } else if (!length.isEmpty()) {
        // Repeated fields must agree.
        for (const QByteArray &part : length.split(',')) {
            const QByteArray digits = part.trimmed();
            bool ok = !digits.isEmpty() && digits.size() <= 18;
            for (const char c : digits)
                ok = ok && c >= '0' && c <= '9';
            const qint64 n = ok ? digits.toLongLong(&ok) : -1;
            if (!ok || (announced_ >= 0 && n != announced_))
                return fail(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid Content-Length in the reply"));
            announced_ = n;
        }
        framing_ = Framing::Length;
    } else {
        framing_ = Framing::UntilClose;
    }

    if (isRedirect(status_) && !field("location").isEmpty()) {
        const QUrl target = url().resolved(QUrl(QString::fromUtf8(field("location"))));
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, target);
        const QVariant asked = request().attribute(QNetworkRequest::RedirectPolicyAttribute);
        // The request's policy comes first, then the manager's. Any policy but the manual one is
        // held to the same origin, even one that would allow more; under the manual policy the
        // redirect reply itself is delivered.
        const int policy = asked.isValid() ? asked.toInt()
            : manager_                     ? int(manager_->redirectPolicy())
                                           : int(QNetworkRequest::SameOriginRedirectPolicy);
        if (policy != QNetworkRequest::ManualRedirectPolicy) {
            if (!target.isValid() || !sameOrigin(url(), target))
                return fail(QNetworkReply::InsecureRedirectError, QStringLiteral("Insecure redirect"));
            // With a maximum of 2, two hops are followed and the third redirect fails.
            if (redirects_ >= request().maximumRedirectsAllowed())
                return fail(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"));
            return followRedirect(target);
        }
    }

    // A body announced as too large is refused before any of it is read.
    if (cap_ >= 0 && announced_ > cap_)
        return over();
    QPointer<OutsideReply> alive(this);
    emit metaDataChanged();
    if (!alive || isFinished())
        return;
    // The cache entry is opened only now, so an intermediate redirect never creates one and url()
    // is already the final address.
    prepareCacheEntry();
    switch (framing_) {
    case Framing::None:
        return complete();
    case Framing::Length:
        if (announced_ == 0)
            return complete();
        remaining_ = announced_;
        stage_ = Stage::Body;
        return;
    case Framing::Chunked:
        stage_ = Stage::ChunkSize;
        return;
    case Framing::UntilClose:
        stage_ = Stage::Body;
        return;
    }
}

// Drops the old connection, with any body the redirect carried, and starts over at the new
// address. A redirect that keeps the method, such as 307 or 308, leaves outgoing_ alone, so the
// same body is sent again.
void OutsideReply::followRedirect(const QUrl &target)
{
    ++redirects_;
    endTransfer();
    // 303 asks for a GET; so do 301 and 302 after a POST, as browsers do.
    if ((status_ == 303 && verb_ != "HEAD") || ((status_ == 301 || status_ == 302) && verb_ == "POST")) {
        verb_ = "GET";
        setOperation(QNetworkAccessManager::GetOperation);
        outgoing_.clear();
        bodyDropped_ = true;
    }
    setUrl(target);
    fields_.clear();
    headBytes_ = 0;
    headerCount_ = 0;
    status_ = 0;
    reason_.clear();
    framing_ = Framing::None;
    stage_ = Stage::Idle;
    QPointer<OutsideReply> alive(this);
    emit redirected(target);
    if (alive && !isFinished())
        connectSocket();
}

void OutsideReply::addBody(QByteArray bytes)
{
    bodyReceived_ += bytes.size();
    // A body of exactly the cap passes: with a cap of 100, byte 101 ends the reply. The check
    // comes before the piece is cached or queued.
    if (cap_ >= 0 && bodyReceived_ > cap_)
        return over();
    if (cacheEntry_)
        cacheEntry_->write(bytes);
    bodyAvailable_ += bytes.size();
    body_.append(std::move(bytes));
    QPointer<OutsideReply> alive(this);
    emit downloadProgress(bodyReceived_, announced_);
    if (alive && !isFinished())
        emit readyRead();
}

// Only a 200 reply to a GET is stored, unless the request or the reply's own fields forbid it.
// When it stops early, cacheEntry_ is null and addBody() writes nothing to the cache.
void OutsideReply::prepareCacheEntry()
{
    cacheEntry_ = nullptr;
    QAbstractNetworkCache *cache = manager_ ? manager_->cache() : nullptr;
    if (!cache || operation() != QNetworkAccessManager::GetOperation || status_ != 200
        || !request().attribute(QNetworkRequest::CacheSaveControlAttribute, true).toBool())
        return;
    const QByteArray control = field("cache-control").toLower();
    if (control.contains("no-store") || control.contains("no-cache") || field("pragma").toLower() == "no-cache")
        return;
    QNetworkCacheMetaData meta;
    meta.setUrl(url());
    QNetworkCacheMetaData::RawHeaderList headers;
    for (const QByteArray &name : rawHeaderList())
        headers.append({name, rawHeader(name)});
    meta.setRawHeaders(headers);
    meta.setSaveToDisk(true);
    meta.setLastModified(header(QNetworkRequest::LastModifiedHeader).toDateTime());
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, status_},
                        {QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(reason_)}});
    // Remembered so that insert() and remove() go to the cache that made the entry, even if the
    // manager is given another one meanwhile.
    cache_ = cache;
    cacheEntry_ = cache->prepare(meta);
}

// The end of a fully received reply. A status of 400 or more is reported as an error too, but the
// body stays readable.
void OutsideReply::complete()
{
    if (isFinished())
        return;
    endTransfer();
    stage_ = Stage::Done;
    if (cacheEntry_ && cache_)
        cache_->insert(cacheEntry_);
    // insert() has taken over the entry. Clearing the pointer keeps the destructor from removing
    // what was just stored.
    cacheEntry_ = nullptr;
    const bool failed = status_ >= 400;
    if (failed)
        setError(statusError(status_),
                 QStringLiteral("Error transferring %1 - server replied: %2")
                     .arg(shownUrl(url()), QString::fromLatin1(reason_)));
    // Set before the signals, so a slot that calls abort() finds the reply finished and nothing is
    // reported twice.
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

// The end for every failure, including abort() and an exceeded cap. The first outcome stands: once
// finished, later calls do nothing. An incomplete cache entry is removed, so a broken body is not
// served later.
void OutsideReply::fail(NetworkError code, const QString &text)
{
    if (isFinished())
        return;
    endTransfer();
    stage_ = Stage::Done;
    if (cacheEntry_ && cache_)
        cache_->remove(url());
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
    // The error code and text are the same as for abort(); this flag is what tells the two apart.
    tooLarge_ = true;
    body_.clear();
    bodyAvailable_ = 0;
    fail(QNetworkReply::OperationCanceledError, canceledText());
}

void OutsideReply::endTransfer()
{
    silence_.stop();
    in_.clear();
    if (!socket_)
        return;
    // Possibly inside one of the socket's own signals: it goes from the event loop.
    QTcpSocket *socket = socket_.release();
    // Disconnected before abort(), which can emit disconnected itself and would otherwise re-enter
    // onDisconnected().
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void OutsideReply::onSocketError()
{
    if (!socket_ || isFinished())
        return;
    switch (socket_->error()) {
    case QAbstractSocket::RemoteHostClosedError:
        // A closed connection need not be an error: it is the normal end of a body without a
        // stated length, so onDisconnected() decides.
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
    // Only a body framed by the close itself is complete here. With a stated length, 80 of 100
    // bytes received is a failure, as is a close within the head or between chunks.
    if (stage_ == Stage::Body && framing_ == Framing::UntilClose)
        return complete();
    fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
}

void OutsideReply::abort()
{
    if (isFinished())
        return;
    body_.clear();
    bodyAvailable_ = 0;
    fail(QNetworkReply::OperationCanceledError, canceledText());
}

void OutsideReply::close()
{
    abort();
    // Cleared again because abort() returns at once for a finished reply, which may still hold
    // unread data.
    body_.clear();
    bodyAvailable_ = 0;
    QNetworkReply::close();
}

// bodyAvailable_ must equal the total size of the pieces in body_: addBody() raises it, readData()
// lowers it, and wherever body_ is cleared it goes to 0.
qint64 OutsideReply::bytesAvailable() const { return bodyAvailable_ + QNetworkReply::bytesAvailable(); }

void OutsideReply::setReadBufferSize(qint64 size) { QNetworkReply::setReadBufferSize(size); }

void OutsideReply::setBodyCap(qint64 maxBytes)
{
    cap_ = maxBytes;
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
    // Fills the buffer across pieces. With pieces of 5 and 8 bytes and room for 7, it copies 5,
    // drops that piece, copies 2 and leaves 6 in front.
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
    bodyAvailable_ -= copied;
    // Nothing copied means end of data only once the reply has finished; before that, 0 says that
    // more may come.
    if (copied == 0 && isFinished())
        return -1;
    return copied;
}

} // namespace vorlo::platform
