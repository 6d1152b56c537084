// Stored task and routine lists: any bytes, and the text the store would make of them, read as
// the store reads them and held against the plain whole-tree reader: both read the same
// records, or both refuse them.

#include "app/data/models/routine.h"
#include "app/data/models/task.h"
#include "app/data/services/stored_list.h"
#include "platform/base/clock.h"
#include "platform/base/outside_json.h"

#include <QDateTime>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {

using namespace vorlo;

template <class R>
std::optional<QList<R>> wholeTree(const std::string &text)
{
    try {
        const platform::Json top = platform::Json::parse(text);
        if (!top.is_array())
            return std::nullopt;
        QList<R> records;
        for (const auto &element : top) {
            const R record = R::fromJson(element);
            (void)record.toJson().dump(-1, ' ', false, platform::Json::error_handler_t::replace);
            records.append(record);
        }
        return records;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

template <class R>
std::optional<QList<R>> storeReader(const QByteArray &utf8)
{
    try {
        return decodeStoredList<R>(utf8);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The bytes as they are (the store hands the reader only UTF-8, but the reader checks it too).
template <class R>
void compare(const QByteArray &bytes)
{
    const auto expected = wholeTree<R>(bytes.toStdString());
    const auto got = storeReader<R>(bytes);
    if (expected.has_value() != got.has_value() || (expected && *expected != *got))
        std::abort();
}

// The deepest nesting of brackets outside texts; for text that is no JSON at all, at least
// as deep as any reader of it gets before it stops.
int nesting(const QByteArray &bytes)
{
    int depth = 0;
    int deepest = 0;
    bool inText = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inText) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A record without its creation time is made "now": one instant for both readers.
    static platform::FakeClock clock(QDateTime(QDate(2025, 3, 1), QTime(9, 30)));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The store's reader refuses lists nested past the outside limit; the plain one has none.
    // (The nesting, not the count of brackets: a long list has thousands and must be compared.)
    if (nesting(bytes) >= platform::kMaxJsonDepth)
        return 0;
    const QByteArray text = QString::fromUtf8(bytes).toUtf8(); // as the store reads a text row
    for (const QByteArray &input : {bytes, text}) {
        compare<Task>(input);
        compare<Routine>(input);
    }
    return 0;
}
