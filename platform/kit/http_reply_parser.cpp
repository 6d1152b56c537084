/*
 * Parses an HTTP/1 reply incrementally from bytes that may arrive cut at any point. The caller
 * adds input with feed() and calls next() repeatedly: it reports the head once, then body pieces,
 * then the end, or asks for more input. A stage variable remembers where parsing stopped, and the
 * head's fields decide how the body is delimited. Failure is final, and lines, the head and the
 * field count are bounded so that a reply cannot grow the buffer without end while a line is
 * awaited.
 */
#include "platform/kit/http_reply_parser.h"

#include <algorithm>
#include <cstring>

namespace vorlo::platform {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool isHttpToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // strchr also matches the terminating zero of its string, so a zero byte has to be refused
        // explicitly.
        if (!alnum && (c == '\0' || !std::strchr("!#$%&'*+-.^_`|~", c)))
            return false;
    }
    return true;
}

void HttpReplyParser::feed(QByteArray bytes)
{
    if (stage_ == Stage::Done || stage_ == Stage::Failed || bytes.isEmpty())
        return;
    // An empty buffer takes over the new bytes without copying them.
    if (in_.isEmpty())
        in_ = std::move(bytes);
    else
        in_ += bytes;
}

// Drops the buffered input and makes the failure stick: later feed() calls are ignored and next()
// keeps returning Failed. Returning the step lets callers fail and return in one statement.
HttpReplyParser::Step HttpReplyParser::fail(const char *text)
{
    stage_ = Stage::Failed;
    error_ = QString::fromLatin1(text);
    in_.clear();
    return Step::Failed;
}

// Runs the stages until there is something to report. More returned from here asks the caller for
// input, but More from the line helpers only means that the line was accepted and the loop goes
// on. The piece is written only when the result is Body.
HttpReplyParser::Step HttpReplyParser::next(QByteArray *piece)
{
    for (;;) {
        QByteArray line;
        switch (stage_) {
        case Stage::Done:
            return Step::Done;
        case Stage::Failed:
            return Step::Failed;
        case Stage::StatusLine:
            // takeLine() returns false both for an incomplete line and for one over its limit;
            // only the stage tells the two apart.
            if (!takeLine(&line, kMaxHeadLineBytes, true))
                return stage_ == Stage::Failed ? Step::Failed : Step::More;
            if (const Step s = statusLine(line); s != Step::More)
                return s;
            continue;
        case Stage::Headers:
        case Stage::Trailers: {
            if (!takeLine(&line, kMaxHeadLineBytes, true))
                return stage_ == Stage::Failed ? Step::Failed : Step::More;
            const bool trailer = stage_ == Stage::Trailers;
            if (!line.isEmpty()) {
                if (const Step s = headerLine(line, trailer); s != Step::More)
                    return s;
                continue;
            }
            if (trailer) {
                stage_ = Stage::Done;
                return Step::Done;
            }
            if (const Step s = headEnded(); s != Step::More)
                return s;
            continue; // an interim answer: the real one follows
        }
        case Stage::Body:
        case Stage::ChunkData:
            // Tested before the empty buffer, so that "Content-Length: 0" ends at once instead of
            // waiting for bytes that will not come.
            if (framing_ != Framing::UntilClose && remaining_ == 0) {
                // Only an announced body of none gets here.
                stage_ = Stage::Done;
                return Step::Done;
            }
            if (in_.isEmpty())
                return Step::More;
            return bodyPiece(piece);
        case Stage::ChunkSize:
            if (!takeLine(&line, kMaxChunkSizeLineBytes, false))
                return stage_ == Stage::Failed ? Step::Failed : Step::More;
            if (const Step s = chunkSize(line); s != Step::More)
                return s;
            continue;
        case Stage::ChunkEnd:
            // The line break after a chunk's data belongs to neither the data nor the next size
            // line, so it must be consumed here, and nothing may stand before it.
            if (!takeLine(&line, 2, false))
                return stage_ == Stage::Failed ? Step::Failed : Step::More;
            if (!line.isEmpty())
                return fail("Invalid chunk end in the reply");
            stage_ = Stage::ChunkSize;
            continue;
        }
    }
}

HttpReplyParser::Step HttpReplyParser::bodyPiece(QByteArray *piece)
{
    // Hands over the whole buffer when all of it is body, else only the part that belongs to this
    // body or chunk. With 10 bytes buffered and 4 remaining, 4 go out and 6 stay for the next
    // stage.
    if (framing_ == Framing::UntilClose || in_.size() <= remaining_) {
        *piece = std::move(in_);
        in_ = QByteArray();
    } else {
        *piece = in_.left(qsizetype(remaining_));
        in_.remove(0, qsizetype(remaining_));
    }
    if (framing_ != Framing::UntilClose) {
        remaining_ -= piece->size();
        if (remaining_ == 0)
            stage_ = framing_ == Framing::Length ? Stage::Done : Stage::ChunkEnd;
    }
    return Step::Body;
}

bool HttpReplyParser::closedCompletes() const
{
    // Only a body without announced length may be ended by the connection closing, and only once
    // next() has handed out the buffered bytes. In the other unfinished stages a close means a
    // truncated reply.
    return stage_ == Stage::Done || (stage_ == Stage::Body && framing_ == Framing::UntilClose && in_.isEmpty());
}

qint64 HttpReplyParser::bodyWanted() const
{
    // Zero while buffered bytes still wait for next(), or outside the body; -1 means that the body
    // has no known end.
    if ((stage_ != Stage::Body && stage_ != Stage::ChunkData) || !in_.isEmpty())
        return 0;
    return framing_ == Framing::UntilClose ? -1 : remaining_;
}

// Takes one line off the buffer without its line break, accepting "\n" as well as "\r\n". The
// limits are checked before the break has been found, so an endless line fails as soon as it is
// too long. Lines read with head set also draw on a total shared by the whole head.
bool HttpReplyParser::takeLine(QByteArray *line, qsizetype limit, bool head)
{
    const qsizetype end = in_.indexOf('\n');
    const qsizetype length = end < 0 ? in_.size() : end;
    // The bound the line passes first: the same however the bytes came in.
    const qsizetype lineRoom = limit + 1; // the limit does not count the line's "\r"
    const qsizetype headRoom = head ? kMaxHeadBytes - headBytes_ : lineRoom;
    if (length > std::min(lineRoom, headRoom)) {
        fail(lineRoom <= headRoom ? (head ? "Reply header line too long" : "Chunk size line too long")
                                  : "Reply header too large");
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

HttpReplyParser::Step HttpReplyParser::statusLine(const QByteArray &line)
{
    // "HTTP/1.1 200 OK"; the reason may be empty. Only the versions of HTTP/1 that exist.
    const bool shaped = (line.startsWith("HTTP/1.1 ") || line.startsWith("HTTP/1.0 ")) && line.size() >= 12
        && (line.size() == 12 || line[12] == ' ');
    bool ok = shaped;
    for (int i = 9; ok && i < 12; ++i)
        ok = isDigit(line[i]);
    const int status = ok ? line.mid(9, 3).toInt() : 0;
    // A malformed line left the status at 0, so this one range check refuses it too. "HTTP/1.1
    // 204" is exactly 12 characters and passes with an empty reason.
    if (status < 100 || status > 599)
        return fail("Invalid HTTP status line in the reply");
    status_ = status;
    reason_ = line.mid(13);
    // Fields of an interim answer must not leak into the real one. The byte total is not reset
    // here, so a run of interim answers shares one head budget.
    fields_.clear();
    headerCount_ = 0;
    stage_ = Stage::Headers;
    return Step::More;
}

HttpReplyParser::Step HttpReplyParser::headerLine(const QByteArray &line, bool trailer)
{
    if (line.startsWith(' ') || line.startsWith('\t'))
        return fail("Folded header line in the reply");
    const qsizetype colon = line.indexOf(':');
    // A missing or leading colon gives an empty name, which the token check refuses, as it does a
    // space before the colon.
    const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
    if (!isHttpToken(name))
        return fail("Invalid header line in the reply");
    if (++headerCount_ > kMaxHeaderCount)
        return fail("Too many header fields in the reply");
    if (!trailer) // trailers are read and let go
        fields_.append({name, line.mid(colon + 1).trimmed()});
    return Step::More;
}

QByteArray HttpReplyParser::field(const QByteArray &name) const
{
    QByteArray value;
    bool first = true;
    for (const auto &[n, v] : fields_) {
        if (n.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Repeated fields join with a comma, except Set-Cookie, whose values may contain commas
        // themselves, as in an expiry date.
        if (!first)
            value += name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ";
        value += v;
        first = false;
    }
    return value;
}

HttpReplyParser::Step HttpReplyParser::headEnded()
{
    if (status_ < 200) {
        // An interim answer (100 Continue and the like): the real one follows.
        if (status_ == 101)
            return fail("Unexpected protocol switch in the reply");
        stage_ = Stage::StatusLine;
        return Step::More;
    }
    int locations = 0;
    for (const auto &[n, v] : fields_)
        locations += n.compare("location", Qt::CaseInsensitive) == 0 ? 1 : 0;
    if (locations > 1)
        return fail("Repeated Location field in the reply");

    const QByteArray coding = field("transfer-encoding").trimmed().toLower();
    const QByteArray length = field("content-length");
    announced_ = -1;
    // This case comes first because such replies have no body even when their fields announce a
    // length.
    if (headRequest_ || status_ == 204 || status_ == 304) {
        framing_ = Framing::None;
    } else if (!coding.isEmpty()) {
        // We asked for the body as it is: only chunked framing makes sense.
        if (coding != "chunked")
            return fail("Unsupported transfer coding in the reply");
        framing_ = Framing::Chunked;
    } else if (!length.isEmpty()) {
        // Repeated fields must agree.
        for (const QByteArray &part : length.split(',')) {
            const QByteArray digits = part.trimmed();
            // Eighteen digits always fit a qint64, and the digit check keeps out signs that
            // toLongLong() would accept. Two fields of 5 arrive joined as "5, 5" and give 5, while
            // "5, 6" fails at the second part.
            bool ok = !digits.isEmpty() && digits.size() <= 18;
            for (const char c : digits)
                ok = ok && isDigit(c);
            const qint64 n = ok ? digits.toLongLong(&ok) : -1;
            if (!ok || (announced_ >= 0 && n != announced_))
                return fail("Invalid Content-Length in the reply");
            announced_ = n;
        }
        framing_ = Framing::Length;
    } else {
        framing_ = Framing::UntilClose;
    }
    switch (framing_) {
    case Framing::None:
        stage_ = Stage::Done;
        break;
    case Framing::Length:
        remaining_ = announced_;
        stage_ = Stage::Body;
        break;
    case Framing::Chunked:
        stage_ = Stage::ChunkSize;
        break;
    case Framing::UntilClose:
        stage_ = Stage::Body;
        break;
    }
    return Step::Head;
}

HttpReplyParser::Step HttpReplyParser::chunkSize(const QByteArray &line)
{
    // chunk-size = 1*HEXDIG, then white space and extensions ("; name=value") we let go.
    qsizetype digits = 0;
    qint64 size = 0;
    while (digits < line.size() && hexValue(line[digits]) >= 0) {
        // Fifteen hex digits are 60 bits, so the size cannot overflow a qint64. For "1a;x=1" the
        // loop computes 1, then 1 * 16 + 10 = 26, and stops at the semicolon.
        if (digits == 15)
            return fail("Invalid chunk size in the reply");
        size = size * 16 + hexValue(line[digits]);
        ++digits;
    }
    qsizetype rest = digits;
    while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t'))
        ++rest;
    if (digits == 0 || (rest < line.size() && line[rest] != ';'))
        return fail("Invalid chunk size in the reply");
    // A chunk of size zero ends the data. The trailers after it get a byte and field budget of
    // their own, not what the head left over.
    if (size == 0) {
        stage_ = Stage::Trailers;
        headBytes_ = 0;
        headerCount_ = 0;
    } else {
        remaining_ = size;
        stage_ = Stage::ChunkData;
    }
    return Step::More;
}

} // namespace vorlo::platform
