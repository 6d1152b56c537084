#pragma once
// Reading a stored task or routine list: the store's reader, kept apart so the fuzzer can hold
// it against the whole-tree reader.

#include "app/data/models/record_json.h"
#include "platform/base/outside_json.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <istream>
#include <iterator>
#include <limits>
#include <optional>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace vorlo {

namespace detail {

// The task and routine lists are the user's own records and may be long (100,000 tasks are
// some 70 MB of text): a size limit meant for outside input would turn such a list unreadable.
inline constexpr qsizetype kMaxStoredListBytes = qsizetype(1) << 30;

// Builds the Json value of one list element at a time, straight from the parser's events,
// and makes it a record as soon as it is complete, so a long list never stands in memory as
// a whole Json tree. The values are those the library's own reader builds (a repeated key
// keeps its first place and its last value); only the work of its general callback reader
// (a Json copy of every key, a call per value, the keep/discard stacks) is left out.
template <class R>
class ListReader {
public:
    using ObjectT = Json::object_t;
    using ArrayT = Json::array_t;

    QList<R> records;
    Json top; // the list stays empty: its elements go to records
    bool topIsList = false;

    // The names the library's event interface calls.
    // NOLINTBEGIN(readability-identifier-naming)
    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool v) { return scalar(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t &) { return scalar(Json(v)); }
    bool string(Json::string_t &v) { return scalar(Json(v)); }
    bool binary(Json::binary_t &v) { return scalar(Json(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(Json::string_t &k)
    {
        memberSlot_ = &open_.back()->template get_ref<ObjectT &>()[k];
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // The library's own exception (parse error or out of range), as its reader throws it.
    template <class E>
    bool parse_error(std::size_t, const std::string &, const E &error)
    {
        throw error;
    }
    // NOLINTEND(readability-identifier-naming)

private:
    // Where a new value goes: the top, the element being read, or its enclosing container.
    Json *place(Json &&v)
    {
        if (open_.empty()) {
            top = std::move(v);
            return &top;
        }
        Json *parent = open_.back();
        if (parent->is_array()) {
            if (parent == &top && topIsList) {
                element_ = std::move(v);
                return &element_;
            }
            auto &a = parent->template get_ref<ArrayT &>();
            a.push_back(std::move(v));
            return &a.back();
        }
        *memberSlot_ = std::move(v);
        return memberSlot_;
    }
    bool scalar(Json &&v)
    {
        if (place(std::move(v)) == &element_)
            records.append(R::fromJson(element_));
        return true;
    }
    bool open(Json::value_t type)
    {
        const std::size_t depth = open_.size();
        if (depth == 0)
            topIsList = type == Json::value_t::array;
        if (depth >= std::size_t(platform::kMaxJsonDepth))
            throw RecordFormatError("stored record list nested deeper than " + std::to_string(platform::kMaxJsonDepth)
                                    + " levels");
        Json *opened = place(Json(type));
        // The records of a list look alike: room for as many members as the last object at
        // this depth had, so that a record's members are not moved (and their keys copied)
        // each time the object grows.
        if (type == Json::value_t::object && depth < sizeHints_.size())
            opened->template get_ref<ObjectT &>().reserve(sizeHints_[depth]);
        open_.push_back(opened);
        return true;
    }
    bool close()
    {
        const Json *done = open_.back();
        open_.pop_back();
        if (done->is_object() && open_.size() < sizeHints_.size())
            sizeHints_[open_.size()] = std::min(done->size(), kMaxSizeHint);
        if (done == &element_)
            records.append(R::fromJson(element_));
        return true;
    }

    static constexpr std::size_t kMaxSizeHint = 64; // one odd record must not make every next one large
    std::vector<Json *> open_;                      // the containers being read, outermost first
    std::array<std::size_t, 8> sizeHints_{};        // members of the last object closed, by depth
    Json element_;
    Json *memberSlot_ = nullptr;
};

// A long list is read in pieces at once, one thread each, to have it sooner; shorter ones
// are not worth a thread.
inline constexpr std::size_t kListPieceBytes = std::size_t(64) * 1024;
inline constexpr std::size_t kMaxListPieces = 4;

// Where a list of elements may be cut into pieces of about `piece` bytes: at the commas
// between its top-level elements, the closing bracket last. Empty when the text is not one
// bracketed list as far as a quick look tells, or too short to cut: it is read whole then
// (which reports what is wrong with it).
inline std::vector<const char *> listCuts(const char *begin, const char *end, std::size_t piece)
{
    std::vector<const char *> cuts;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char *p = begin;
    while (p < end && space(*p))
        ++p;
    if (p == end || *p != '[')
        return {};
    const char *last = p; // where the current piece began
    int depth = 0;
    bool inString = false;
    // Whether the current piece holds more than white space: an empty one would read as a list
    // of nothing, and so let "[a,]" or "[ ,a]" through, which the whole text's reader refuses.
    bool filled = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\')
                ++p; // the escaped character, whatever it is
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ',' && depth == 1 && std::size_t(p - last) >= piece) {
            if (!filled)
                return {};
            cuts.push_back(p);
            last = p;
            filled = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0)
                break;
            if (depth < 0)
                return {};
        }
        if (depth > 0 && !space(c) && p != last)
            filled = true;
    }
    if (p >= end || *p != ']' || cuts.empty() || !filled)
        return {};
    for (const char *q = p + 1; q < end; ++q)
        if (!space(*q))
            return {};
    cuts.push_back(p);
    return cuts;
}

// The characters of a piece of a list as a list of its own: '[', the piece, ']', read in
// place (a copy of each piece would double the text's memory while it is read).
class BracketedPiece {
public:
    // The names the standard's iterator traits look for.
    // NOLINTBEGIN(readability-identifier-naming)
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = char;
    // NOLINTEND(readability-identifier-naming)

    BracketedPiece(const char *from, std::ptrdiff_t size, std::ptrdiff_t at) : from_(from), size_(size), at_(at) {}
    char operator*() const { return at_ == 0 ? '[' : (at_ > size_ ? ']' : from_[at_ - 1]); }
    BracketedPiece &operator++()
    {
        ++at_;
        return *this;
    }
    BracketedPiece operator++(int)
    {
        BracketedPiece was = *this;
        ++at_;
        return was;
    }
    bool operator==(const BracketedPiece &o) const { return at_ == o.at_; }
    bool operator!=(const BracketedPiece &o) const { return at_ != o.at_; }

private:
    const char *from_;
    std::ptrdiff_t size_;
    std::ptrdiff_t at_; // 0: the opening bracket, size_ + 1: the closing one
};

template <class R, class It>
QList<R> readListText(It begin, It end)
{
    ListReader<R> reader;
    Json::sax_parse(begin, end, &reader);
    if (!reader.top.is_array())
        throw RecordFormatError(std::string("expected a list, got ") + reader.top.type_name());
    return std::move(reader.records);
}

// The elements between from and to (a piece of a list without its brackets), read as a list.
template <class R>
QList<R> readPiece(const char *from, const char *to)
{
    // One per thread, unless its reader has made them for all its pieces (today's first tasks
    // reads each as a piece): a table a piece is some 160 KiB of fresh pages each time.
    std::optional<recordjson::LocalOffsetCache> zone;
    std::optional<recordjson::SharedTexts> texts;
    if (!recordjson::LocalOffsetCache::current())
        zone.emplace();
    if (!recordjson::SharedTexts::current())
        texts.emplace();
    const std::ptrdiff_t size = to - from;
    return readListText<R>(BracketedPiece(from, size, 0), BracketedPiece(from, size, size + 2));
}

// The list read in pieces, each a list of its own, in order; none when a piece cannot be read
// (the whole text is then read in one go, for the error it gives).
template <class R>
std::optional<QList<R>> readListInPieces(const QByteArray &utf8)
{
    const std::size_t pieces = std::min<std::size_t>(kMaxListPieces, std::max(1U, std::thread::hardware_concurrency()));
    const auto size = std::size_t(utf8.size());
    if (pieces < 2 || size < 2 * kListPieceBytes)
        return std::nullopt;
    const char *begin = utf8.constBegin();
    const std::vector<const char *> cuts = listCuts(begin, utf8.constEnd(),
                                                    std::max(kListPieceBytes, size / pieces + 1));
    if (cuts.size() < 2)
        return std::nullopt;
    try {
        std::vector<std::future<QList<R>>> later;
        const char *from = std::find(begin, cuts.front(), '[') + 1;
        std::vector<std::pair<const char *, const char *>> spans;
        for (const char *cut : cuts) {
            spans.emplace_back(from, cut);
            from = cut + 1;
        }
        for (std::size_t i = 1; i < spans.size(); ++i)
            later.push_back(std::async(std::launch::async, readPiece<R>, spans[i].first, spans[i].second));
        QList<R> records = readPiece<R>(spans[0].first, spans[0].second);
        bool whole = true;
        for (auto &f : later) {
            try {
                records.append(f.get());
            } catch (const std::exception &) {
                whole = false; // every thread is waited for before this returns
            }
        }
        if (!whole)
            return std::nullopt;
        return records;
    } catch (const std::exception &) {
        return std::nullopt; // no thread to spare, or the first piece unreadable
    }
}

// One top-level element of a list as scanList found it: its bytes, and the values of the
// members asked for (as their text; null when it has no such member).
template <std::size_t N>
struct ScannedElement {
    const char *begin = nullptr; // its '{'
    const char *end = nullptr;   // past its '}'
    std::array<QByteArrayView, N> values{};
    bool escapedKey = false; // a member's name holds an escape: it may be one of those asked for
};

// Walks a list of objects by its brackets and quotes, building no value (see scanList).
template <std::size_t N>
class ListScan {
public:
    using Element = ScannedElement<N>;

    ListScan(const char *from, const char *to, const std::array<QByteArrayView, N> &names)
        : p_(from), end_(to), names_(names)
    {}

    // The whole text: '[', the elements, ']'.
    bool list(std::vector<Element> &out)
    {
        skipSpace();
        if (p_ == end_ || *p_ != '[')
            return false;
        ++p_;
        open_.push_back('[');
        skipSpace();
        if (p_ < end_ && *p_ == ']')
            ++p_;
        else if (!elements(out, std::numeric_limits<std::size_t>::max(), ']'))
            return false;
        skipSpace();
        return p_ == end_;
    }

    // Elements and the commas between them up to `close` (consumed) or, with close 0, up to the
    // end exactly, at most `most` of them.
    bool elements(std::vector<Element> &out, std::size_t most, char close)
    {
        if (open_.empty())
            open_.push_back('[');
        for (std::size_t n = 0; n < most; ++n) {
            Element e;
            if (!element(e))
                return false;
            out.push_back(e);
            skipSpace();
            if (p_ < end_ && *p_ == ',') {
                ++p_;
                skipSpace();
                continue;
            }
            if (close == 0)
                return p_ == end_;
            if (p_ < end_ && *p_ == close) {
                ++p_;
                return true;
            }
            return false;
        }
        return true;
    }

    const char *at() const { return p_; }

private:
    bool element(Element &e)
    {
        skipSpace();
        if (p_ == end_ || *p_ != '{')
            return false;
        e.begin = p_;
        ++p_;
        open_.push_back('{');
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
        } else {
            for (;;) {
                skipSpace();
                if (p_ == end_ || *p_ != '"')
                    return false;
                const char *name = p_ + 1;
                bool escaped = false;
                if (!skipString(&escaped))
                    return false;
                const QByteArrayView key(name, p_ - 1 - name);
                e.escapedKey = e.escapedKey || escaped;
                skipSpace();
                if (p_ == end_ || *p_ != ':')
                    return false;
                ++p_;
                skipSpace();
                const char *value = p_;
                if (!skipValue())
                    return false;
                for (std::size_t i = 0; i < N; ++i)
                    if (key == names_[i])
                        e.values[i] = QByteArrayView(value, p_ - value);
                skipSpace();
                if (p_ < end_ && *p_ == ',') {
                    ++p_;
                    continue;
                }
                if (p_ < end_ && *p_ == '}') {
                    ++p_;
                    break;
                }
                return false;
            }
        }
        open_.pop_back();
        e.end = p_;
        return true;
    }

    static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipSpace()
    {
        while (p_ < end_ && space(*p_))
            ++p_;
    }
    // Past a string whose opening quote p_ is at; whether it holds an escape.
    bool skipString(bool *escaped)
    {
        ++p_;
        for (;;) {
            const auto *quote = static_cast<const char *>(std::memchr(p_, '"', std::size_t(end_ - p_)));
            if (!quote)
                return false;
            const auto *slash = static_cast<const char *>(std::memchr(p_, '\\', std::size_t(quote - p_)));
            if (!slash) {
                p_ = quote + 1;
                return true;
            }
            *escaped = true;
            p_ = slash + 2; // the escaped character, whatever it is
            if (p_ > end_)
                return false;
        }
    }
    bool digits()
    {
        const char *from = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        return p_ > from;
    }
    bool skipNumber()
    {
        if (p_ < end_ && *p_ == '-')
            ++p_;
        if (p_ < end_ && *p_ == '0')
            ++p_;
        else if (!digits())
            return false;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits())
                return false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!digits())
                return false;
        }
        return true;
    }
    bool skipWord(QByteArrayView word)
    {
        if (QByteArrayView(p_, std::min<qsizetype>(end_ - p_, word.size())) != word)
            return false;
        p_ += word.size();
        return true;
    }
    // A member's name and its colon.
    bool memberName()
    {
        bool escaped = false;
        skipSpace();
        if (p_ == end_ || *p_ != '"' || !skipString(&escaped))
            return false;
        skipSpace();
        if (p_ == end_ || *p_ != ':')
            return false;
        ++p_;
        return true;
    }
    // Past any value, however deep.
    bool skipValue()
    {
        const std::size_t outer = open_.size();
        for (;;) {
            skipSpace();
            if (p_ == end_)
                return false;
            const char c = *p_;
            bool ok = true;
            bool escaped = false;
            if (c == '"') {
                ok = skipString(&escaped);
            } else if (c == '{' || c == '[') {
                if (open_.size() >= std::size_t(platform::kMaxJsonDepth))
                    return false;
                ++p_;
                skipSpace();
                if (p_ < end_ && *p_ == (c == '{' ? '}' : ']')) {
                    ++p_;
                } else {
                    open_.push_back(c);
                    if (c == '{' && !memberName())
                        return false;
                    continue;
                }
            } else if (c == 't') {
                ok = skipWord("true");
            } else if (c == 'f') {
                ok = skipWord("false");
            } else if (c == 'n') {
                ok = skipWord("null");
            } else {
                ok = skipNumber();
            }
            if (!ok)
                return false;
            // After a value: the next one in its container, or the container's end.
            for (;;) {
                if (open_.size() == outer)
                    return true;
                skipSpace();
                if (p_ == end_)
                    return false;
                if (*p_ == (open_.back() == '{' ? '}' : ']')) {
                    open_.pop_back();
                    ++p_;
                    continue;
                }
                if (*p_ != ',')
                    return false;
                ++p_;
                if (open_.back() == '{' && !memberName())
                    return false;
                break;
            }
        }
    }

    const char *p_;
    const char *end_;
    const std::array<QByteArrayView, N> &names_;
    std::vector<char> open_; // the brackets of the containers p_ is in, outermost first
};

// Where a long list may be cut for pieces to be scanned at once: at an element's start near
// each of `pieces` even parts, found by the marks this app writes between two records
// (`},{"id":`, which no text holds: its quotes are escaped) and taken where what follows reads
// as a run of elements that goes on past a few (the same marks between the steps of a record
// come to the steps' closing bracket soon). Empty when none is found; a cut that is wrong all
// the same fails a piece's scan, and the text is scanned whole then.
template <std::size_t N>
std::vector<const char *> scanCuts(QByteArrayView text, std::size_t pieces, const std::array<QByteArrayView, N> &names)
{
    static constexpr QByteArrayView kBetween = "},{\"id\":";
    static constexpr std::size_t kRun = 16;
    std::vector<const char *> cuts;
    for (std::size_t i = 1; i < pieces; ++i) {
        auto from = qsizetype(std::size_t(text.size()) * i / pieces);
        for (int tries = 0; tries < 64; ++tries) {
            from = text.indexOf(kBetween, from);
            if (from < 0)
                return cuts;
            const char *start = text.data() + from + 2;
            ListScan<N> probe(start, text.end(), names);
            std::vector<ScannedElement<N>> run;
            bool ends = probe.elements(run, kRun, ']') && run.size() < kRun;
            if (ends) { // the list's end, or the steps' closing bracket
                const char *q = probe.at();
                while (q < text.end() && (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r'))
                    ++q;
                ends = q == text.end();
            }
            if (run.size() == kRun || ends) {
                if (cuts.empty() || start > cuts.back())
                    cuts.push_back(start);
                break;
            }
            from += kBetween.size();
        }
    }
    return cuts;
}

// The elements of a list of objects, found by their brackets and quotes without building any
// value, with the values of the members named (the last of a repeated one, as the reader takes
// it): a look at a few members of every record costs a pass over the text, where reading them
// costs ten; a long list is scanned in pieces at once. None when the text is not one bracketed
// list of objects, its brackets and quotes unmatched, nested deeper than the reader goes, or a
// literal or number malformed; what it finds in strings is the reader's to judge.
template <std::size_t N>
std::optional<std::vector<ScannedElement<N>>> scanList(QByteArrayView text, const std::array<QByteArrayView, N> &names)
{
    const std::size_t pieces = std::min<std::size_t>(kMaxListPieces, std::max(1U, std::thread::hardware_concurrency()));
    std::vector<ScannedElement<N>> elements;
    if (pieces > 1 && std::size_t(text.size()) >= 2 * kListPieceBytes) {
        const std::vector<const char *> cuts = scanCuts(text, pieces, names);
        if (!cuts.empty()) {
            // The first piece holds the list's opening bracket, the last its closing one.
            std::vector<std::pair<const char *, const char *>> spans;
            const char *from = text.begin();
            for (const char *cut : cuts) {
                spans.emplace_back(from, cut);
                from = cut;
            }
            spans.emplace_back(from, text.end());
            std::vector<std::vector<ScannedElement<N>>> found(spans.size());
            std::vector<char> ok(spans.size(), 0);
            const auto scanPiece = [&](std::size_t i) {
                const auto [a, b] = spans[i];
                if (i == 0) { // '[', elements, the comma before the next piece
                    const char *q = a;
                    while (q < b && (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r'))
                        ++q;
                    if (q == b || *q != '[' || b[-1] != ',')
                        return;
                    ListScan<N> scan(q + 1, b - 1, names);
                    ok[i] = scan.elements(found[i], std::numeric_limits<std::size_t>::max(), 0) ? 1 : 0;
                } else if (i + 1 < spans.size()) {
                    if (b[-1] != ',')
                        return;
                    ListScan<N> scan(a, b - 1, names);
                    ok[i] = scan.elements(found[i], std::numeric_limits<std::size_t>::max(), 0) ? 1 : 0;
                } else {
                    ListScan<N> scan(a, b, names);
                    ok[i] = scan.elements(found[i], std::numeric_limits<std::size_t>::max(), ']') ? 1 : 0;
                    if (ok[i]) {
                        const char *q = scan.at();
                        while (q < b && (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r'))
                            ++q;
                        ok[i] = q == b ? 1 : 0;
                    }
                }
            };
            try {
                std::vector<std::future<void>> later;
                for (std::size_t i = 1; i < spans.size(); ++i)
                    later.push_back(std::async(std::launch::async, scanPiece, i));
                scanPiece(0);
                for (auto &f : later)
                    f.get();
                if (std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; })) {
                    for (auto &part : found)
                        elements.insert(elements.end(), part.begin(), part.end());
                    return elements;
                }
            } catch (const std::exception &) {
                // no thread to spare: scanned whole below
            }
            elements.clear();
        }
    }
    ListScan<N> scan(text.begin(), text.end(), names);
    if (!scan.list(elements))
        return std::nullopt;
    return elements;
}

} // namespace detail

// Strict as R::fromJson; the error names the position, never the stored text.
template <class R>
QList<R> decodeStoredList(const QByteArray &utf8)
{
    if (utf8.size() > detail::kMaxStoredListBytes)
        throw RecordFormatError("stored record list too large");
    if (auto records = detail::readListInPieces<R>(utf8))
        return std::move(*records);
    recordjson::LocalOffsetCache zone; // the local zone read once per day of the list, not per instant
    recordjson::SharedTexts texts;     // a routine's title and steps kept once
    detail::ListReader<R> reader;
    try {
        Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &reader);
    } catch (const Json::parse_error &e) {
        throw RecordFormatError("stored record list is not well-formed JSON (at byte " + std::to_string(e.byte) + ")");
    }
    if (!reader.top.is_array())
        throw RecordFormatError(std::string("expected a list, got ") + reader.top.type_name());
    return std::move(reader.records);
}

namespace detail {
// The text of a list as its pieces come, for the library's stream reader.
class PieceStream final : public std::streambuf {
public:
    explicit PieceStream(std::function<QByteArrayView()> next) : next_(std::move(next)) {}

protected:
    int_type underflow() override
    {
        const QByteArrayView piece = next_();
        if (piece.isEmpty())
            return traits_type::eof();
        char *p = const_cast<char *>(piece.data()); // only ever read
        setg(p, p, p + piece.size());
        return traits_type::to_int_type(*p);
    }

private:
    std::function<QByteArrayView()> next_;
};
} // namespace detail

// The list read as its text comes, piece by piece (next: the bytes that follow, empty at the
// end), so that the whole text never stands in memory beside the records: for a long list it
// is as large as they are. Strict as decodeStoredList; what reads here is text that is UTF-8
// (the reader takes nothing else).
template <class R>
QList<R> decodeStoredListInPieces(qsizetype size, std::function<QByteArrayView()> next)
{
    if (size > detail::kMaxStoredListBytes)
        throw RecordFormatError("stored record list too large");
    recordjson::LocalOffsetCache zone;
    recordjson::SharedTexts texts;
    detail::ListReader<R> reader;
    detail::PieceStream pieces(std::move(next));
    std::istream in(&pieces);
    try {
        Json::sax_parse(in, &reader);
    } catch (const Json::parse_error &e) {
        throw RecordFormatError("stored record list is not well-formed JSON (at byte " + std::to_string(e.byte) + ")");
    }
    if (!reader.top.is_array())
        throw RecordFormatError(std::string("expected a list, got ") + reader.top.type_name());
    return std::move(reader.records);
}

template <class R>
QList<R> decodeStoredList(const QString &text)
{
    return decodeStoredList<R>(text.toUtf8());
}

} // namespace vorlo
