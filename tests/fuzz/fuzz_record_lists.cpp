// Stored task and routine lists: any text, read as the store reads it, and held against the
// plain whole-tree reader: both read the same records, or both refuse the text.

#include "app/data/models/routine.h"
#include "app/data/models/task.h"
#include "app/data/services/stored_list.h"
#include "platform/clock.h"
#include "platform/outside_json.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {

using namespace vorlo;

template <class R>
std::optional<QList<R>> wholeTree(const QString &text)
{
    try {
        const platform::Json top = platform::Json::parse(text.toStdString());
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
std::optional<QList<R>> storeReader(const QString &text)
{
    try {
        return decodeStoredList<R>(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

template <class R>
void compare(const QString &text)
{
    const auto expected = wholeTree<R>(text);
    const auto got = storeReader<R>(text);
    if (expected.has_value() != got.has_value() || (expected && *expected != *got))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A record without its creation time is made "now": one instant for both readers.
    static platform::FakeClock clock(QDateTime(QDate(2025, 3, 1), QTime(9, 30)));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // The store's reader refuses lists nested past the outside limit; the plain one has none.
    const qsizetype opens = text.count(u'[') + text.count(u'{');
    if (opens >= platform::kMaxJsonDepth)
        return 0;
    compare<Task>(text);
    compare<Routine>(text);
    return 0;
}
