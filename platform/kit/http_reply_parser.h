#pragma once
// HttpReplyParser: the framing of one HTTP/1.1 reply, read from bytes as they come off a
// connection, with no socket of its own (OutsideReply keeps the socket and feeds it). It holds
// at most one unfinished head or chunk line, bounded, and never the body: body bytes are handed
// out as they are read.
//
// Refused, with error() saying why:
//   - a status line other than "HTTP/1.0" or "HTTP/1.1", a space, three digits from 100 to 599
//     and an optional reason after a space; an unexpected 101 (we never ask for a switch);
//   - a head line past kMaxHeadLineBytes, a head past kMaxHeadBytes or with more than
//     kMaxHeaderCount fields, an obsolete folded line, a field name that is not a token;
//   - conflicting or malformed Content-Length fields, a transfer coding other than chunked,
//     more than one Location field (a redirect names one target, never a joined list);
//   - a chunk size that is not one to 15 hex digits (no sign, no "0x", nothing before it), a
//     chunk size line past 1 KiB, chunk data not followed by its line end.
// Interim 1xx answers are read and let go; trailer fields are checked and let go. A bare line
// feed ends a line as "\r\n" does.

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace vorlo::platform {

inline constexpr qsizetype kMaxHeadLineBytes = qsizetype(8) * 1024;
inline constexpr qsizetype kMaxHeadBytes = qsizetype(64) * 1024;
inline constexpr int kMaxHeaderCount = 100;
inline constexpr qsizetype kMaxChunkSizeLineBytes = 1024;

// A method or field name: one or more of the characters RFC 9110 allows in a token.
bool isHttpToken(const QByteArray &name);

class HttpReplyParser {
public:
    enum class Step {
        More,   // every byte fed so far is read: feed more
        Head,   // the final head is complete (status, fields, framing); the body follows
        Body,   // a piece of the body
        Done,   // the reply is complete; bytes fed after it are not read
        Failed, // error() says why; nothing more is read
    };
    enum class Framing { None, Length, Chunked, UntilClose };
    using Field = std::pair<QByteArray, QByteArray>;

    // headRequest: the reply to a HEAD request has no body, whatever its fields announce.
    explicit HttpReplyParser(bool headRequest = false) : headRequest_(headRequest) {}

    void feed(QByteArray bytes);
    // One step over the bytes fed so far; a Body step puts its piece into *piece.
    Step next(QByteArray *piece);
    // The connection closed: true when that ends the reply (a body read until the close, and
    // what was fed is all read); false when the reply was cut short.
    bool closedCompletes() const;

    // Body bytes the reply may take now without holding any (the rest of the announced body or
    // of the current chunk; -1 until the close); 0 outside body data or while bytes are held.
    qint64 bodyWanted() const;
    // Bytes fed and not read yet.
    qsizetype held() const { return in_.size(); }

    int status() const { return status_; }
    const QByteArray &reason() const { return reason_; }
    // The head's fields in the order they came, names as sent, values without surrounding
    // white space.
    const QList<Field> &fields() const { return fields_; }
    // Every field of this name (any case), joined by ", " ("\n" for Set-Cookie); empty when none.
    QByteArray field(const QByteArray &name) const;
    Framing framing() const { return framing_; }
    qint64 announced() const { return announced_; } // Content-Length, -1 without one
    const QString &error() const { return error_; }

private:
    enum class Stage { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done, Failed };

    Step fail(const char *text);
    bool takeLine(QByteArray *line, qsizetype limit, bool head);
    Step statusLine(const QByteArray &line);
    Step headerLine(const QByteArray &line, bool trailer);
    Step headEnded();
    Step chunkSize(const QByteArray &line);
    Step bodyPiece(QByteArray *piece);

    bool headRequest_;
    Stage stage_ = Stage::StatusLine;
    Framing framing_ = Framing::None;
    QByteArray in_;
    qsizetype headBytes_ = 0;
    int headerCount_ = 0;
    QList<Field> fields_;
    int status_ = 0;
    QByteArray reason_;
    qint64 remaining_ = 0; // of the announced body or the current chunk
    qint64 announced_ = -1;
    QString error_;
};

} // namespace vorlo::platform
