/*
 * Accepts local connections, waits for the whole request head, then sends the opening of a reply
 * chosen by the mode and keeps feeding it. The flood modes are driven by bytesWritten: as the
 * socket drains, more is queued, until the byte limit shared by all connections is reached. Drip
 * runs on a timer instead, and the WebSocket mode also parses what the client sends back to catch
 * its close code. The end of the code measures the process's memory through Linux's /proc, so a
 * test can see what the client kept.
 */
#include "support/hostile_peer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTcpSocket>

#include <malloc.h>

namespace vorlo::testing {

namespace {

constexpr qint64 kChunk = qint64(64) * 1024;
constexpr qint64 kAhead = qint64(256) * 1024; // never more than this waits in our own write buffer

QByteArray header(const QByteArray &request, const QByteArray &name)
{
    for (const QByteArray &line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// The key includes its colon: for "VmRSS:" a line "VmRSS:   1234 kB" gives 1234. The result is -1
// when the file cannot be opened or has no such line.
qint64 statusValue(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

HostilePeer::HostilePeer(Mode mode, QObject *parent) : QObject(parent), mode_(mode)
{
    connect(&server_, &QTcpServer::newConnection, this, &HostilePeer::onConnection);
}

HostilePeer::~HostilePeer()
{
    for (QTcpSocket *s : findChildren<QTcpSocket *>()) {
        // abort() can emit disconnected, whose handler writes to this object, so the signals are
        // cut first.
        s->disconnect(this);
        s->abort();
    }
}

// Port 0 lets the system pick a free port, so url() and wsUrl() are useful only after this has
// succeeded.
bool HostilePeer::listen() { return server_.listen(QHostAddress::LocalHost, 0); }

QString HostilePeer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

QString HostilePeer::wsUrl(const QString &path) const
{
    return QStringLiteral("ws://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void HostilePeer::onConnection()
{
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        // A pending socket starts as a child of the server; taking it over lets the destructor
        // find it.
        socket->setParent(this);
        ++connections_;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            hungUp_ = true;
            socket->deleteLater();
        });
    }
}

void HostilePeer::onReadable(QTcpSocket *socket)
{
    // Progress is kept in properties on the socket, so connections can be at different stages at
    // once.
    if (socket->property("started").toBool()) {
        if (mode_ == Mode::WebSocketFlood)
            readClientFrames(socket);
        else
            socket->readAll(); // a request body: not needed
        return;
    }
    // The head may arrive in pieces, so they are joined until the blank line shows up.
    const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    if (!request.contains("\r\n\r\n")) {
        socket->setProperty("request", request);
        return;
    }
    socket->setProperty("started", true);
    switch (mode_) {
    case Mode::ChunkedFlood:
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
        break;
    case Mode::HugeHeader:
        // No line end follows, so the filler from pump() goes on extending this header's value.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Padding: ");
        break;
    case Mode::ManyHeaders:
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
        break;
    case Mode::UnsizedFlood:
        // With neither a length nor chunking, the body lasts until the connection closes, so the
        // client cannot tell how much is coming.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n");
        break;
    case Mode::Drip: {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
        // The timer belongs to the socket and dies with it. At the default 5000 ms a byte, the
        // announced 100000 bytes would take about 139 hours.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket] {
            socket->write(" ");
            ++sent_;
        });
        timer->start(dripIntervalMs);
        return;
    }
    case Mode::WebSocketFlood: {
        const QByteArray key = header(request, "sec-websocket-key");
        // The client accepts the upgrade only if this value, derived from its own key, matches.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        socket->write(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
            + accept + "\r\n\r\n");
        // One binary frame, final, unmasked, announcing 2 GB.
        QByteArray frame;
        frame.append(char(0x82));
        frame.append(char(127));
        // 127 above says that an eight-byte length follows, highest byte first: 2^31 goes out as
        // 00 00 00 00 80 00 00 00. The default floodBytes is half of that, so the frame then stays
        // incomplete.
        const quint64 length = quint64(1) << 31;
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((length >> shift) & 0xff));
        socket->write(frame);
        break;
    }
    }
    pump(socket);
}

void HostilePeer::pump(QTcpSocket *socket)
{
    // Drip is kept out because bytesWritten fires for its single bytes too and would start a
    // flood.
    if (!socket->property("started").toBool() || mode_ == Mode::Drip)
        return;
    // The level is tested before a piece is added: with 255 KiB waiting, one more piece still goes
    // in. After the limit the connection is left open without an end to the reply.
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kAhead
           && sent_ < floodBytes) {
        QByteArray piece;
        if (mode_ == Mode::ChunkedFlood) {
            // The size line is in hexadecimal, "10000" for 65536 bytes. No zero-sized chunk is
            // sent, so the body has no end. The framing counts towards sent_ as well.
            piece = QByteArray::number(kChunk, 16) + "\r\n" + QByteArray(kChunk, ' ') + "\r\n";
        } else if (mode_ == Mode::ManyHeaders) {
            // The running byte count in the name makes each field different, so a client cannot
            // fold them into one entry.
            while (piece.size() < kChunk)
                piece += "X-Field-" + QByteArray::number(sent_ + piece.size()) + ": " + QByteArray(1000, 'a') + "\r\n";
        } else {
            piece = QByteArray(kChunk, mode_ == Mode::UnsizedFlood ? ' ' : 'a');
        }
        socket->write(piece);
        sent_ += piece.size();
    }
}

void HostilePeer::readClientFrames(QTcpSocket *socket)
{
    // A read may end inside a frame or hold several, so the unparsed rest is saved on the socket
    // and put in front of the next read.
    QByteArray in = socket->property("frames").toByteArray() + socket->readAll();
    for (;;) {
        if (in.size() < 2)
            break;
        const auto b0 = quint8(in[0]), b1 = quint8(in[1]);
        qsizetype at = 2;
        quint64 length = b1 & 0x7f;
        // 126 means that the real length is in the next two bytes: 130 arrives as 126, 0, 130.
        if (length == 126) {
            if (in.size() < 4)
                break;
            length = (quint64(quint8(in[2])) << 8) | quint8(in[3]);
            at = 4;
        } else if (length == 127) {
            if (in.size() < 10)
                break;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | quint8(in[2 + i]);
            at = 10;
        }
        const bool masked = b1 & 0x80;
        const qsizetype maskAt = at;
        if (masked)
            at += 4;
        if (quint64(in.size() - at) < length)
            break;
        QByteArray payload = in.mid(at, qsizetype(length));
        // The four key bytes repeat over the payload: byte 5 is undone with key byte 1.
        if (masked)
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = char(payload[i] ^ in[maskAt + (i % 4)]);
        // Opcode 8 is a close frame, its code being the first two bytes: 03 E8 gives 1000. A close
        // without a code leaves closeCode_ unset, and later codes do not replace the first.
        if ((b0 & 0x0f) == 0x8 && payload.size() >= 2 && !closeCode_)
            closeCode_ = (int(quint8(payload[0])) << 8) | quint8(payload[1]);
        in.remove(0, at + qsizetype(length));
    }
    socket->setProperty("frames", in);
}

void PeakMemory::reset()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // lowers the high-water mark to the present size
    // Read after the mark is lowered, so growth counts from here: a base of 50000 and a later peak
    // of 82000 give 32000 KiB.
    baseKiB_ = residentKiB();
}

qint64 PeakMemory::growthKiB() const { return peakKiB() - baseKiB_; }

qint64 PeakMemory::residentKiB() { return statusValue("VmRSS:"); }

qint64 PeakMemory::peakKiB() { return statusValue("VmHWM:"); }

// Setting the threshold by hand also stops glibc from raising it by itself as large blocks are
// freed.
void PeakMemory::returnLargeBlocks() { mallopt(M_MMAP_THRESHOLD, 64 * 1024); }

// GCC announces the address sanitizer with a macro and Clang through __has_feature, hence the two
// tests.
bool PeakMemory::meaningful()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

} // namespace vorlo::testing
