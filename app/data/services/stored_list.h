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
    recordjson::LocalOffsetCache zone; // one per thread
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

// Lists at least this long hand over their newest records (at their end, where the app adds
// them) before the whole list is read: the first screen shows those.
inline constexpr std::size_t kNewestFirstBytes = std::size_t(256) * 1024;
inline constexpr std::size_t kNewestBytes = std::size_t(64) * 1024;

// The records of the end of a long list, from some kNewestBytes before its end, read on their
// own; none when the list is shorter than kNewestFirstBytes or no such part reads as a list by
// itself (the whole list is read then, for its records or its error). Found from the end, so
// that it costs the same at every length: between two records this app writes `},{"id":`,
// which no text holds (its quotes are escaped); the same marks between the steps of a record
// leave brackets unmatched, which the reader refuses.
template <class R>
std::optional<QList<R>> readNewest(const QByteArray &utf8)
{
    const auto size = std::size_t(utf8.size());
    if (size < kNewestFirstBytes)
        return std::nullopt;
    const QByteArrayView text(utf8);
    const qsizetype close = text.lastIndexOf(']');
    if (close < 0)
        return std::nullopt;
    static constexpr QByteArrayView kBetween = "},{\"id\":";
    qsizetype from = std::max<qsizetype>(0, close - qsizetype(kNewestBytes));
    for (int tries = 0; tries < 16; ++tries) { // a few are between steps, where the reader stops soon
        from = text.indexOf(kBetween, from);
        if (from < 0 || from >= close)
            return std::nullopt;
        try {
            return readPiece<R>(utf8.constData() + from + 2, utf8.constData() + close);
        } catch (const std::exception &) {
            from += kBetween.size();
        }
    }
    return std::nullopt;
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
