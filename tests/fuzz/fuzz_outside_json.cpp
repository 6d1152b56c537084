// Any bytes through the outside-JSON reader, and what it reads through the log excerpt.

#include "platform/base/outside_json.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vorlo::platform;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const JsonRead read = readOutsideJson(text, JsonSource::storedValue);
    if (read)
        (void)logExcerpt(read.value);
    (void)logExcerpt(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return 0;
}
