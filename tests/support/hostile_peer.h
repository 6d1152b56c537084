#pragma once
// HostilePeer: a server on 127.0.0.1 that misbehaves the way an attacker's server would, for the
// tests of the caps and deadlines every outside request and the voice WebSocket are held to.
// It writes at the pace the client reads (never more than a little ahead), so what piles up in
// the test process is what the client itself keeps.
//
//   HostilePeer peer(HostilePeer::Mode::ChunkedFlood);
//   peer.listen();  ... point the client at peer.url("/v1/chat/completions") ...
//
// Peak memory of the test process: PeakMemory resets the kernel's high-water mark and reads it.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <optional>

class QTcpSocket;

namespace vorlo::testing {

class HostilePeer : public QObject {
public:
    enum class Mode {
        ChunkedFlood,   // a 200 reply with a chunked body that never ends (up to floodBytes)
        HugeHeader,     // a 200 status line, then one header line that never ends (up to floodBytes)
        Drip,           // a 200 reply announcing a body, one byte of it every dripIntervalMs
        WebSocketFlood, // accepts the WebSocket upgrade, then one binary frame announcing 2 GB
        ManyHeaders,    // a 200 status line, then 1 KB header lines without end (up to floodBytes)
        UnsizedFlood,   // a 200 reply announcing no length, its body never ending (up to floodBytes)
    };

    explicit HostilePeer(Mode mode, QObject *parent = nullptr);
    ~HostilePeer() override;

    bool listen();
    QString url(const QString &path = QStringLiteral("/")) const;   // http://127.0.0.1:port/path
    QString wsUrl(const QString &path = QStringLiteral("/")) const; // ws://127.0.0.1:port/path

    qint64 floodBytes = qint64(1) << 30;
    int dripIntervalMs = 5000;

    qint64 bytesSent() const { return sent_; }
    int connections() const { return connections_; }
    // The close code of the first close frame the client sent (WebSocket mode).
    std::optional<int> closeCodeReceived() const { return closeCode_; }
    bool clientHungUp() const { return hungUp_; }

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void pump(QTcpSocket *socket);
    void readClientFrames(QTcpSocket *socket);

    Mode mode_;
    QTcpServer server_;
    qint64 sent_ = 0;
    int connections_ = 0;
    std::optional<int> closeCode_;
    bool hungUp_ = false;
};

// The test process's resident memory: reset() lowers the high-water mark to the present size,
// growthKiB() is how far the peak rose above it since.
class PeakMemory {
public:
    PeakMemory() { reset(); }
    void reset();
    qint64 growthKiB() const;
    static qint64 residentKiB();
    static qint64 peakKiB();
    // Blocks past 64 KiB then come from the system and go back to it when freed, so a peak
    // shows what is held, not where the heap happened to leave holes. Call it once, early.
    static void returnLargeBlocks();
    // False under a sanitizer, whose allocator and shadow memory swamp the figures.
    static bool meaningful();

private:
    qint64 baseKiB_ = 0;
};

} // namespace vorlo::testing
