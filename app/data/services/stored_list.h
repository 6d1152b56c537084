#pragma once
// Reading a stored task or routine list: the store's reader, kept apart so the fuzzer can hold
// it against the whole-tree reader.

#include "app/data/models/record_json.h"
#include "platform/outside_json.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <future>
#include <iterator>
#include <optional>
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
            ArrayT &a = parent->template get_ref<ArrayT &>();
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

// The stored lists are JSON this app wrote: members, texts, whole numbers. This reads such
// text with a fraction of the work of the library's general lexer (which copies each byte it
// reads twice, once for its error messages) and gives the reader the same events with the
// same values: at start the list is then decoded before the first screen asks for it. What it
// does not read exactly as the library does (malformed text, a fraction or an exponent, a
// number of more than 18 digits, a byte-order mark) makes it give up (false): the library
// then reads the text again, for its records or for its error.
template <class Sax>
class QuickListText {
public:
    QuickListText(const char *begin, const char *end, Sax &sax) : p_(begin), end_(end), sax_(sax) {}

    // One value, with nothing but white space around it.
    bool document()
    {
        space();
        if (!value())
            return false;
        space();
        return p_ == end_;
    }

    // The elements of a list without its brackets (a piece of a longer list), read as a list.
    bool elements()
    {
        sax_.start_array(kUnknownSize);
        space();
        if (p_ != end_) {
            for (;;) {
                if (!value())
                    return false;
                space();
                if (p_ == end_)
                    break;
                if (*p_ != ',')
                    return false;
                ++p_;
                space();
            }
        }
        sax_.end_array();
        return true;
    }

private:
    static constexpr std::size_t kUnknownSize = std::size_t(-1); // as the library's parser says it

    void space()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool word(const char *w, std::size_t n)
    {
        if (std::size_t(end_ - p_) < n || std::memcmp(p_, w, n) != 0)
            return false;
        p_ += n;
        return true;
    }

    bool value()
    {
        if (p_ == end_)
            return false;
        switch (*p_) {
        case '{':
            return object();
        case '[':
            return list();
        case '"':
            ++p_;
            if (!text())
                return false;
            sax_.string(text_);
            return true;
        case 't':
            if (!word("true", 4))
                return false;
            sax_.boolean(true);
            return true;
        case 'f':
            if (!word("false", 5))
                return false;
            sax_.boolean(false);
            return true;
        case 'n':
            if (!word("null", 4))
                return false;
            sax_.null();
            return true;
        default:
            return number();
        }
    }

    bool object()
    {
        ++p_;
        sax_.start_object(kUnknownSize);
        space();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            sax_.end_object();
            return true;
        }
        for (;;) {
            if (p_ == end_ || *p_ != '"')
                return false;
            ++p_;
            if (!text())
                return false;
            sax_.key(text_);
            space();
            if (p_ == end_ || *p_ != ':')
                return false;
            ++p_;
            space();
            if (!value())
                return false;
            space();
            if (p_ == end_)
                return false;
            if (*p_ == '}') {
                ++p_;
                sax_.end_object();
                return true;
            }
            if (*p_ != ',')
                return false;
            ++p_;
            space();
        }
    }

    bool list()
    {
        ++p_;
        sax_.start_array(kUnknownSize);
        space();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            sax_.end_array();
            return true;
        }
        for (;;) {
            if (!value())
                return false;
            space();
            if (p_ == end_)
                return false;
            if (*p_ == ']') {
                ++p_;
                sax_.end_array();
                return true;
            }
            if (*p_ != ',')
                return false;
            ++p_;
            space();
        }
    }

    // A whole number of at most 18 digits: it fits both of the library's integer types, of
    // which it takes the unsigned one without a sign and the signed one with it.
    bool number()
    {
        const bool negative = *p_ == '-';
        const char *digits = negative ? p_ + 1 : p_;
        const char *q = digits;
        std::uint64_t v = 0;
        while (q != end_ && *q >= '0' && *q <= '9' && q - digits < 19) {
            v = v * 10 + std::uint64_t(*q - '0');
            ++q;
        }
        const std::ptrdiff_t n = q - digits;
        if (n == 0 || n > 18 || (n > 1 && *digits == '0'))
            return false;
        if (q != end_ && (*q == '.' || *q == 'e' || *q == 'E' || (*q >= '0' && *q <= '9')))
            return false;
        p_ = q;
        if (negative)
            sax_.number_integer(-std::int64_t(v));
        else
            sax_.number_unsigned(v);
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The four hex digits after "\u"; -1: not four.
    int codeUnit()
    {
        if (end_ - p_ < 4)
            return -1;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(p_[i]);
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        p_ += 4;
        return v;
    }

    void appendUtf8(std::uint32_t c)
    {
        if (c < 0x80) {
            text_.push_back(char(c));
        } else if (c < 0x800) {
            text_.push_back(char(0xC0 | (c >> 6)));
            text_.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            text_.push_back(char(0xE0 | (c >> 12)));
            text_.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            text_.push_back(char(0x80 | (c & 0x3F)));
        } else {
            text_.push_back(char(0xF0 | (c >> 18)));
            text_.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            text_.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            text_.push_back(char(0x80 | (c & 0x3F)));
        }
    }

    bool escape()
    {
        if (p_ == end_)
            return false;
        const char c = *p_++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            text_.push_back(c);
            return true;
        case 'b':
            text_.push_back('\b');
            return true;
        case 'f':
            text_.push_back('\f');
            return true;
        case 'n':
            text_.push_back('\n');
            return true;
        case 'r':
            text_.push_back('\r');
            return true;
        case 't':
            text_.push_back('\t');
            return true;
        case 'u': {
            const int first = codeUnit();
            if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF))
                return false;
            if (first < 0xD800 || first > 0xDBFF) {
                appendUtf8(std::uint32_t(first));
                return true;
            }
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                return false;
            p_ += 2;
            const int second = codeUnit();
            if (second < 0xDC00 || second > 0xDFFF)
                return false;
            appendUtf8(0x10000 + ((std::uint32_t(first) - 0xD800) << 10) + (std::uint32_t(second) - 0xDC00));
            return true;
        }
        default:
            return false;
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong form, no surrogate,
    // nothing past U+10FFFF), copied as it is.
    bool multiByte()
    {
        const auto byte = [this](std::ptrdiff_t i) { return std::uint8_t(p_[i]); };
        const std::uint8_t lead = byte(0);
        std::ptrdiff_t n = 0;
        std::uint8_t lo = 0x80; // the range of the second byte
        std::uint8_t hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            n = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            n = 3;
            if (lead == 0xE0)
                lo = 0xA0;
            else if (lead == 0xED)
                hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            n = 4;
            if (lead == 0xF0)
                lo = 0x90;
            else if (lead == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (end_ - p_ < n || byte(1) < lo || byte(1) > hi)
            return false;
        for (std::ptrdiff_t i = 2; i < n; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF)
                return false;
        text_.append(p_, std::size_t(n));
        p_ += n;
        return true;
    }

    // A text after its opening quote, up to and past its closing one, into text_.
    bool text()
    {
        text_.clear();
        for (;;) {
            const char *run = p_;
            while (p_ != end_) {
                const auto c = std::uint8_t(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++p_;
            }
            text_.append(run, std::size_t(p_ - run));
            if (p_ == end_)
                return false;
            const auto c = std::uint8_t(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                ++p_;
                if (!escape())
                    return false;
            } else if (c < 0x20 || !multiByte()) {
                return false;
            }
        }
    }

    const char *p_;
    const char *end_;
    Sax &sax_;
    std::string text_; // the text being read, reused: the reader copies what it keeps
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
    for (; p < end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\')
                ++p; // the escaped character, whatever it is
            else if (c == '"')
                inString = false;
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
        } else if (c == ',' && depth == 1 && std::size_t(p - last) >= piece) {
            cuts.push_back(p);
            last = p;
        }
    }
    if (p >= end || *p != ']' || cuts.empty())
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

// The list read in pieces, each a list of its own, in order; none when a piece cannot be read
// (the whole text is then read in one go, for the error it gives).
template <class R>
std::optional<QList<R>> readListInPieces(const QByteArray &utf8)
{
    const std::size_t pieces = std::min<std::size_t>(kMaxListPieces, std::max(1U, std::thread::hardware_concurrency()));
    const std::size_t size = std::size_t(utf8.size());
    if (pieces < 2 || size < 2 * kListPieceBytes)
        return std::nullopt;
    const char *begin = utf8.constBegin();
    const std::vector<const char *> cuts = listCuts(begin, utf8.constEnd(),
                                                    std::max(kListPieceBytes, size / pieces + 1));
    if (cuts.size() < 2)
        return std::nullopt;
    const auto readPiece = [](const char *from, const char *to) {
        recordjson::LocalOffsetCache zone; // one per thread
        const std::ptrdiff_t size = to - from;
        {
            ListReader<R> quick;
            if (QuickListText<ListReader<R>>(from, to, quick).elements())
                return std::move(quick.records);
        }
        return readListText<R>(BracketedPiece(from, size, 0), BracketedPiece(from, size, size + 2));
    };
    try {
        std::vector<std::future<QList<R>>> later;
        const char *from = std::find(begin, cuts.front(), '[') + 1;
        std::vector<std::pair<const char *, const char *>> spans;
        for (const char *cut : cuts) {
            spans.emplace_back(from, cut);
            from = cut + 1;
        }
        for (std::size_t i = 1; i < spans.size(); ++i)
            later.push_back(std::async(std::launch::async, readPiece, spans[i].first, spans[i].second));
        QList<R> records = readPiece(spans[0].first, spans[0].second);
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
    {
        detail::ListReader<R> quick;
        if (detail::QuickListText<detail::ListReader<R>>(utf8.constBegin(), utf8.constEnd(), quick).document()
            && quick.top.is_array())
            return std::move(quick.records);
    }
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

template <class R>
QList<R> decodeStoredList(const QString &text)
{
    return decodeStoredList<R>(text.toUtf8());
}

} // namespace vorlo
