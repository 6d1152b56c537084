// Any bytes as an HTTP reply through the reply parser: read whole, cut in two where the first
// two bytes say, and in pieces of the size the third says, it must read the same every way, never
// hold more than one bounded line, and hand out no more body than it was given.

#include "platform/kit/http_reply_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using vorlo::platform::HttpReplyParser;

struct Outcome {
    int heads = 0;
    int status = 0;
    QByteArray fields;
    QByteArray body;
    int end = 0; // the last step
    QString error;
    bool closes = false;

    bool operator==(const Outcome &o) const
    {
        return heads == o.heads && status == o.status && fields == o.fields && body == o.body && end == o.end
            && error == o.error && closes == o.closes;
    }
};

void check(bool ok)
{
    if (!ok)
        std::abort();
}

Outcome read(const QByteArray &reply, bool headRequest, qsizetype cut, qsizetype piece)
{
    HttpReplyParser parser(headRequest);
    Outcome o;
    qsizetype from = 0;
    while (from < reply.size()) {
        qsizetype to = piece > 0 ? from + piece : reply.size();
        if (cut > from && cut < to)
            to = cut;
        parser.feed(reply.mid(from, std::min(to, reply.size()) - from));
        from = to;
        for (;;) {
            QByteArray bytes;
            const HttpReplyParser::Step step = parser.next(&bytes);
            if (step == HttpReplyParser::Step::Head) {
                ++o.heads;
                o.status = parser.status();
                for (const auto &f : parser.fields())
                    o.fields += f.first + ':' + f.second + '\n';
                check(o.status >= 200 && o.status <= 599);
                continue;
            }
            if (step == HttpReplyParser::Step::Body) {
                check(!bytes.isEmpty());
                o.body += bytes;
                continue;
            }
            o.end = int(step);
            if (step == HttpReplyParser::Step::Failed)
                o.error = parser.error();
            if (step == HttpReplyParser::Step::More)
                check(parser.held() <= vorlo::platform::kMaxHeadLineBytes + 1);
            break;
        }
        if (o.end != int(HttpReplyParser::Step::More))
            break;
    }
    o.closes = parser.closedCompletes();
    check(o.heads <= 1 && o.body.size() <= reply.size());
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const QByteArray reply(reinterpret_cast<const char *>(data) + 3, qsizetype(size - 3));
    const bool headRequest = (data[0] & 0x80) != 0;
    const qsizetype cut = qsizetype(((data[0] & 0x7f) << 8) | data[1]) % (reply.size() + 1);
    const qsizetype piece = data[2] % 17 + 1;
    const Outcome whole = read(reply, headRequest, -1, 0);
    check(read(reply, headRequest, cut, 0) == whole);
    check(read(reply, headRequest, -1, piece) == whole);
    return 0;
}
