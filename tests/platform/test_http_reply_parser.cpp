// The HTTP/1.1 reply parser on its own, on tables of raw replies: each is read whole, cut in two
// at every position and byte by byte, and must read the same every way (the head, the joined
// fields, the body, how it ends). Refusals follow RFC 9112: a version other than HTTP/1.0 and
// 1.1, a chunk size with a sign or "0x", two Location fields, and the head bounds.

#include "platform/kit/http_reply_parser.h"

#include <QtTest>

using vorlo::platform::HttpReplyParser;
using vorlo::platform::kMaxHeadBytes;
using vorlo::platform::kMaxHeaderCount;
using vorlo::platform::kMaxHeadLineBytes;

namespace {

// What one run of read() saw, in a form that compares and prints easily. The defaults describe a
// reply whose head never came: no heads, status 0, empty texts. The replies() test relies on that
// when it expects no head for a row with status 0.
struct Outcome {
    int heads = 0;
    int status = 0;
    QByteArray reason;
    QByteArray fields; // "name: joined value" lines, in the order the names came
    QByteArray body;
    QString end; // "done", "more", "done at close", "cut at close" or "failed: <error>"

    // Takes in every member, so two readings that end the same way but differ in the body handed
    // out before a failure, or in the number of heads, count as different.
    bool operator==(const Outcome &o) const
    {
        return heads == o.heads && status == o.status && reason == o.reason && fields == o.fields && body == o.body
            && end == o.end;
    }
};

// Text for a failed comparison. The body is cut to its first 40 bytes with its full size beside
// it, so a long reply doesn't flood the log.
QByteArray describe(const Outcome &o)
{
    return "heads " + QByteArray::number(o.heads) + ", status " + QByteArray::number(o.status) + " \"" + o.reason
        + "\", fields [" + o.fields + "], body \"" + o.body.left(40) + "\" (" + QByteArray::number(o.body.size())
        + "), " + o.end.toUtf8();
}

// Feeds the reply in the pieces the cuts make, reading after each, then closes when asked.
Outcome read(const QByteArray &reply, const QList<qsizetype> &cuts, bool headRequest, bool close)
{
    // The parser has to be told that the request was HEAD, since the reply alone can announce a
    // length for a body that is not sent.
    HttpReplyParser parser(headRequest);
    Outcome o;
    qsizetype from = 0;
    // Cuts are offsets into the reply, in rising order and below its size. With the size appended
    // as the last end, an empty list feeds the whole reply at once, and {3} feeds bytes 0 to 2 and
    // then the rest.
    QList<qsizetype> ends = cuts;
    ends.append(reply.size());
    for (const qsizetype to : ends) {
        parser.feed(reply.mid(from, to - from));
        from = to;
        // One feed can hold several steps, such as a head, a body piece and the end, so next() is
        // asked until it reports something other than a head or a body piece.
        for (;;) {
            QByteArray piece;
            const HttpReplyParser::Step step = parser.next(&piece);
            if (step == HttpReplyParser::Step::Head) {
                ++o.heads;
                o.status = parser.status();
                o.reason = parser.reason();
                // Field names are matched without regard to case and listed once, where they first
                // appear. Set-Cookie, Vary, set-cookie gives the two names set-cookie and vary,
                // and field() then supplies the joined value of each.
                QList<QByteArray> names;
                for (const auto &f : parser.fields())
                    if (!names.contains(f.first.toLower()))
                        names.append(f.first.toLower());
                for (const QByteArray &n : names)
                    o.fields += n + ": " + parser.field(n) + "\n";
                continue;
            }
            if (step == HttpReplyParser::Step::Body) {
                if (piece.isEmpty())
                    o.end = QStringLiteral("empty body piece");
                // Pieces are joined because their sizes depend on the cuts; only the joined bytes
                // can be compared between runs.
                o.body += piece;
                continue;
            }
            if (step == HttpReplyParser::Step::Done)
                o.end = QStringLiteral("done");
            else if (step == HttpReplyParser::Step::Failed)
                o.end = QStringLiteral("failed: ") + parser.error();
            else
                o.end = QStringLiteral("more");
            break;
        }
        // Once the reply is done or has failed, the remaining pieces are not fed. Only "more" goes
        // on to the next one.
        if (o.end != QLatin1String("more"))
            break;
    }
    // Closing matters only to a reply still waiting for bytes. The parser then decides whether the
    // close is a proper end, as for a body without announced length, or a loss.
    if (close && o.end == QLatin1String("more"))
        o.end = parser.closedCompletes() ? QStringLiteral("done at close") : QStringLiteral("cut at close");
    return o;
}

} // namespace

// Qt Test runs replies() once for each row that replies_data() adds. The rows hold raw replies
// with the expected outcome; the last slot drives the parser by hand to check what it holds and
// asks for between steps.
class HttpReplyParserTest : public QObject {
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void bodyIsHandedOutNotHeld();

private:
    // Kept out of the slots section, since Qt Test would otherwise take it for a test of its own.
    void addRefusal(const char *name, const QByteArray &reply, const QString &error);
};

void HttpReplyParserTest::addRefusal(const char *name, const QByteArray &reply, const QString &error)
{
    // The values follow the order of the columns in replies_data(), which must be added before
    // this is called. Status, reason, fields and body are mere fillers, as replies() doesn't check
    // them for a refusal. The "failed: " prefix must match the one read() writes.
    QTest::newRow(name) << reply << false << false << 0 << QByteArray() << QByteArray() << QByteArray()
                        << QStringLiteral("failed: ") + error;
}

// Qt Test checks the type of each value against its column. A bare literal is stored as a QString,
// which suits the "end" column, while the byte columns need an explicit QByteArray.
void HttpReplyParserTest::replies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("headRequest");
    QTest::addColumn<bool>("close"); // the connection closes after the last byte
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("end");

    QTest::newRow("content-length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                                  "Content-Length: 11\r\n\r\nhello world")
                                    << false << false << 200 << QByteArray("OK")
                                    << QByteArray("content-type: text/plain\ncontent-length: 11\n")
                                    << QByteArray("hello world") << "done";
    // The second status line lies beyond the two announced bytes, so it must show up neither in
    // the body nor as another head.
    QTest::newRow("bytes after the body are not read")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 500 No\r\n\r\n") << false << false << 200
        << QByteArray("OK") << QByteArray("content-length: 2\n") << QByteArray("ok") << "done";
    // Chunks of 5, 1 and 10 bytes (hex A) join to "hello 0123456789", the single space coming from
    // the chunk with the extension. The trailer is not among the expected fields, which read()
    // collects when the head arrives.
    QTest::newRow("chunked, extensions, upper-case hex, trailer")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nhello\r\n1 ;ext=1\r\n \r\nA\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n")
        << false << false << 200 << QByteArray("OK") << QByteArray("transfer-encoding: chunked\n")
        << QByteArray("hello 0123456789") << "done";
    // Fifteen hex digits are 60 bits, which still fit a signed 64-bit number. The refusal of
    // sixteen digits below carries the same value, 3, so it is the digit count that decides.
    QTest::newRow("chunk size of fifteen digits")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n000000000000003\r\nabc\r\n0\r\n\r\n")
        << false << false << 200 << QByteArray("OK") << QByteArray("transfer-encoding: chunked\n") << QByteArray("abc")
        << "done";
    // With neither a length nor chunks, nothing in the bytes marks the end, so the close completes
    // the body.
    QTest::newRow("until the close") << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello world")
                                     << false << true << 200 << QByteArray("OK")
                                     << QByteArray("content-type: text/plain\n") << QByteArray("hello world")
                                     << "done at close";
    // The three bytes that came are handed out all the same; only the ending tells that seven are
    // lacking.
    QTest::newRow("announced body cut at the close")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << false << true << 200 << QByteArray("OK")
        << QByteArray("content-length: 10\n") << QByteArray("abc") << "cut at close";
    QTest::newRow("chunked cut at the close")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab") << false << true << 200
        << QByteArray("OK") << QByteArray("transfer-encoding: chunked\n") << QByteArray("ab") << "cut at close";
    // No head was completed, so status stays 0 and the half-read field line leaves no trace.
    QTest::newRow("head cut at the close") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << false << true << 0
                                           << QByteArray() << QByteArray() << QByteArray() << "cut at close";
    QTest::newRow("reply to HEAD has no body")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n") << true << false << 200 << QByteArray("OK")
        << QByteArray("content-length: 5\n") << QByteArray() << "done";
    QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << false << 204
                         << QByteArray("No Content") << QByteArray() << QByteArray() << "done";
    // The length describes a body that a 304 does not carry. Waiting for nine bytes here would
    // leave the reply at "more".
    QTest::newRow("304 with a length") << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n") << false
                                       << false << 304 << QByteArray("Not Modified")
                                       << QByteArray("content-length: 9\n") << QByteArray() << "done";
    QTest::newRow("empty, announced") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << false << false
                                      << 200 << QByteArray("OK") << QByteArray("content-length: 0\n") << QByteArray()
                                      << "done";
    // The 100 and 103 answers are passed over without a head step: one head is expected, and the
    // Link field of the 103 must not leak into the fields of the 201.
    QTest::newRow("interim answers first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                      "HTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nx")
        << false << false << 201 << QByteArray("Created") << QByteArray("content-length: 1\n") << QByteArray("x")
        << "done";
    // The status line may end straight after the digits, which gives an empty reason.
    QTest::newRow("bare line feeds, no reason")
        << QByteArray("HTTP/1.1 200\nContent-Length: 2\n\nok") << false << false << 200 << QByteArray()
        << QByteArray("content-length: 2\n") << QByteArray("ok") << "done";
    // Set-Cookie values are joined by a line feed because a cookie may itself contain a comma; the
    // others are joined by a comma and a space, with the blanks around each value dropped. Equal
    // Content-Length fields are accepted, whereas differing ones are refused further down.
    QTest::newRow("repeated fields joined")
        << QByteArray("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nVary: x\r\nset-cookie: b=2\r\nVary:  y \r\n"
                      "Content-Length: 2\r\nContent-Length: 2\r\n\r\nok")
        << false << false << 200 << QByteArray("OK")
        << QByteArray("set-cookie: a=1\nb=2\nvary: x, y\ncontent-length: 2, 2\n") << QByteArray("ok") << "done";
    // A comma inside a single value is plain text and doesn't make it count as two.
    QTest::newRow("one Location") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /next?a=1,2\r\n"
                                                "Content-Length: 0\r\n\r\n")
                                  << false << false << 302 << QByteArray("Found")
                                  << QByteArray("location: /next?a=1,2\ncontent-length: 0\n") << QByteArray() << "done";
    QTest::newRow("bytes that are not HTTP yet")
        << QByteArray("HTTP/1.1 20") << false << false << 0 << QByteArray() << QByteArray() << QByteArray() << "more";

    // The names differ in case, yet count as the same field. Joining them with a comma would yield
    // an address neither field gave.
    addRefusal("two Location fields",
               "HTTP/1.1 302 Found\r\nLocation: /ok\r\nlocation: http://elsewhere.test/\r\nContent-Length: 0\r\n\r\n",
               QStringLiteral("Repeated Location field in the reply"));
    addRefusal("HTTP/1.9", "HTTP/1.9 200 OK\r\nContent-Length: 0\r\n\r\n",
               QStringLiteral("Invalid HTTP status line in the reply"));
    addRefusal("HTTP/2.0", "HTTP/2.0 200 OK\r\n\r\n", QStringLiteral("Invalid HTTP status line in the reply"));
    addRefusal("HTTP/1.10", "HTTP/1.10 200 OK\r\n\r\n", QStringLiteral("Invalid HTTP status line in the reply"));
    addRefusal("lower-case version", "http/1.1 200 OK\r\n\r\n",
               QStringLiteral("Invalid HTTP status line in the reply"));
    addRefusal("not http", "SSH-2.0-OpenSSH\r\n\r\n", QStringLiteral("Invalid HTTP status line in the reply"));
    addRefusal("status not a number", "HTTP/1.1 2x0 OK\r\n\r\n",
               QStringLiteral("Invalid HTTP status line in the reply"));
    addRefusal("status of four digits", "HTTP/1.1 2000 OK\r\n\r\n",
               QStringLiteral("Invalid HTTP status line in the reply"));
    addRefusal("status out of range", "HTTP/1.1 999 What\r\n\r\n",
               QStringLiteral("Invalid HTTP status line in the reply"));
    // 101 is an interim status too, but it is refused rather than passed over like 100 and 103,
    // because what follows it would no longer be HTTP/1.1.
    addRefusal("protocol switch", "HTTP/1.1 101 Switching Protocols\r\n\r\n",
               QStringLiteral("Unexpected protocol switch in the reply"));
    // This and the next three rows are forms that C's strtoll with base 16 would accept, prefix,
    // sign and leading blank included. The size has to be plain hex digits from its first byte.
    addRefusal("chunk size 0x5", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n",
               QStringLiteral("Invalid chunk size in the reply"));
    addRefusal("chunk size +5", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n0\r\n\r\n",
               QStringLiteral("Invalid chunk size in the reply"));
    addRefusal("chunk size -5", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n",
               QStringLiteral("Invalid chunk size in the reply"));
    addRefusal("space before the chunk size",
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n 5\r\nhello\r\n0\r\n\r\n",
               QStringLiteral("Invalid chunk size in the reply"));
    addRefusal("chunk size of sixteen digits",
               "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0000000000000003\r\nabc\r\n0\r\n\r\n",
               QStringLiteral("Invalid chunk size in the reply"));
    addRefusal("chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
               QStringLiteral("Invalid chunk size in the reply"));
    // An empty size must not pass for 0, which would end the body as the last chunk does.
    addRefusal("chunk size line without digits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n;x\r\n",
               QStringLiteral("Invalid chunk size in the reply"));
    // After the two bytes "ab" a line end is due, but "cd" follows. By then "ab" has been handed
    // out, and the split readings must agree on that as well.
    addRefusal("chunk without its end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n0\r\n\r\n",
               QStringLiteral("Invalid chunk end in the reply"));
    // No line end ever comes, so the bound has to act on an unfinished line. Read byte by byte,
    // the error must still be the length and not the number of digits.
    addRefusal("chunk size line too long",
               QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + QByteArray(2000, '1'),
               QStringLiteral("Chunk size line too long"));
    addRefusal("folded header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n  continued\r\n\r\n",
               QStringLiteral("Folded header line in the reply"));
    addRefusal("header without colon", "HTTP/1.1 200 OK\r\nnonsense\r\n\r\n",
               QStringLiteral("Invalid header line in the reply"));
    addRefusal("space before colon", "HTTP/1.1 200 OK\r\nX-A : 1\r\n\r\n",
               QStringLiteral("Invalid header line in the reply"));
    // Built from pieces because a QByteArray made from a plain literal would stop at the nul.
    addRefusal("nul in a field name", QByteArray("HTTP/1.1 200 OK\r\nX-") + '\0' + QByteArray("A: 1\r\n\r\n"),
               QStringLiteral("Invalid header line in the reply"));
    addRefusal("negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
               QStringLiteral("Invalid Content-Length in the reply"));
    addRefusal("length with a sign", "HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nok",
               QStringLiteral("Invalid Content-Length in the reply"));
    addRefusal("conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
               QStringLiteral("Invalid Content-Length in the reply"));
    // Refused although chunked comes last and the body could be split into chunks: the joined
    // chunks would still be compressed.
    addRefusal("compressed coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
               QStringLiteral("Unsupported transfer coding in the reply"));
    QByteArray many = "HTTP/1.1 200 OK\r\n";
    // Counting up to and including the limit makes one field more than is allowed.
    for (int i = 0; i <= kMaxHeaderCount; ++i)
        many += "X-" + QByteArray::number(i) + ": v\r\n";
    addRefusal("too many fields", many + "\r\n", QStringLiteral("Too many header fields in the reply"));
    // Trailer fields fall under the same count and give the same message as those of the head, so
    // a reply can't go on sending them without end.
    QByteArray trailers = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
    for (int i = 0; i <= kMaxHeaderCount; ++i)
        trailers += "T-" + QByteArray::number(i) + ": v\r\n";
    addRefusal("too many trailer fields", trailers + "\r\n", QStringLiteral("Too many header fields in the reply"));
    // The value alone is as long as the line bound, so the name before it pushes the line over.
    addRefusal("head line too long", "HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(kMaxHeadLineBytes, 'a') + "\r\n\r\n",
               QStringLiteral("Reply header line too long"));
    // Values of 4,000 bytes reach the total size in few lines. The row depends on each line
    // staying under the line bound and on their number staying under the field count, or another
    // refusal would come first.
    QByteArray large = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; large.size() < kMaxHeadBytes; ++i)
        large += "X-" + QByteArray::number(i % 90) + ": " + QByteArray(4000, 'v') + "\r\n";
    addRefusal("head too large", large + "\r\n", QStringLiteral("Reply header too large"));
}

// The reading in one piece is checked against the row and then serves as the reference for every
// cut reading. This way refusals too are compared in full, including the parts the row leaves
// unchecked.
void HttpReplyParserTest::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, headRequest);
    QFETCH(bool, close);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, fields);
    QFETCH(QByteArray, body);
    QFETCH(QString, end);

    const Outcome whole = read(reply, {}, headRequest, close);
    QCOMPARE(whole.end, end);
    if (!end.startsWith(QLatin1String("failed"))) {
        QCOMPARE(whole.status, status);
        QCOMPARE(whole.reason, reason);
        QCOMPARE(whole.fields, fields);
        QCOMPARE(whole.body, body);
        // Exactly one head is reported however many interim answers precede it, and none where the
        // row expects status 0.
        QCOMPARE(whole.heads, status == 0 ? 0 : 1);
    }
    // Cut in two at every position (every 61st in a long reply), and byte by byte.
    const qsizetype step = reply.size() > 4096 ? 61 : 1;
    for (qsizetype cut = 1; cut < reply.size(); cut += step) {
        const Outcome split = read(reply, {cut}, headRequest, close);
        QVERIFY2(split == whole, qPrintable("cut at " + QByteArray::number(cut) + ": " + describe(split)));
    }
    // Holds every offset from 1 to the size less one; read() adds the last end, so each piece is a
    // single byte. Long replies go through this in full as well.
    QList<qsizetype> bytes;
    for (qsizetype i = 1; i < reply.size(); ++i)
        bytes.append(i);
    const Outcome single = read(reply, bytes, headRequest, close);
    QVERIFY2(single == whole, qPrintable("byte by byte: " + describe(single)));
}

// What the parser holds stays bounded by the longest line; body bytes go out as they come,
// and it says how many it takes straight from the connection.
void HttpReplyParserTest::bodyIsHandedOutNotHeld()
{
    HttpReplyParser parser;
    // Only the head is fed, so after the Head step the parser can do no more than ask for the
    // body.
    parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n");
    QByteArray piece;
    QCOMPARE(parser.next(&piece), HttpReplyParser::Step::Head);
    QCOMPARE(parser.announced(), qint64(300000));
    QCOMPARE(parser.framing(), HttpReplyParser::Framing::Length);
    QCOMPARE(parser.next(&piece), HttpReplyParser::Step::More);
    QCOMPARE(parser.bodyWanted(), qint64(300000));
    // Inside this function the name hides the helper read() above.
    qint64 read = 0;
    while (read < 300000) {
        // Never feeds more than the parser asks for: four rounds of 65,536 bytes and a fifth of
        // the remaining 37,856. This needs bodyWanted() to shrink with each piece handed out.
        parser.feed(QByteArray(int(std::min<qint64>(parser.bodyWanted(), 65536)), 'b'));
        QCOMPARE(parser.next(&piece), HttpReplyParser::Step::Body);
        QCOMPARE(parser.held(), qsizetype(0));
        read += piece.size();
        // After the last byte the next step is Done, not More, so that call is left to the check
        // after the loop.
        if (read < 300000)
            QCOMPARE(parser.next(&piece), HttpReplyParser::Step::More);
    }
    QCOMPARE(parser.next(&piece), HttpReplyParser::Step::Done);
    QCOMPARE(parser.bodyWanted(), qint64(0));

    HttpReplyParser chunked;
    // The feed stops in the middle of a four-byte chunk. The two bytes present are handed out at
    // once instead of being kept until the chunk is whole.
    chunked.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nab");
    QCOMPARE(chunked.next(&piece), HttpReplyParser::Step::Head);
    QCOMPARE(chunked.next(&piece), HttpReplyParser::Step::Body);
    QCOMPARE(piece, QByteArray("ab"));
    QCOMPARE(chunked.next(&piece), HttpReplyParser::Step::More);
    QCOMPARE(chunked.bodyWanted(), qint64(2)); // the rest of the chunk, not its line end
    // One feed brings the rest of the chunk, its line end, the last chunk and the empty trailer.
    // The body piece must be "cd" alone, and a single further step takes all the framing and
    // reports Done.
    chunked.feed("cd\r\n0\r\n\r\n");
    QCOMPARE(chunked.next(&piece), HttpReplyParser::Step::Body);
    QCOMPARE(piece, QByteArray("cd"));
    QCOMPARE(chunked.next(&piece), HttpReplyParser::Step::Done);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(HttpReplyParserTest)
#include "test_http_reply_parser.moc"
