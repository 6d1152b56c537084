// Stored task and routine lists: any text, read as the store reads it.

#include "app/data/models/routine.h"
#include "app/data/models/task.h"
#include "platform/outside_json.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vorlo;
    const auto read = platform::readOutsideJson(std::string_view(reinterpret_cast<const char *>(data), size),
                                                platform::JsonSource::storedValue);
    if (!read || !read.value.is_array())
        return 0;
    for (const auto &element : read.value) {
        try {
            const Task task = Task::fromJson(element);
            (void)task.toJson().dump(-1, ' ', false, platform::Json::error_handler_t::replace);
        } catch (const std::exception &) {}
        try {
            const Routine routine = Routine::fromJson(element);
            (void)routine.toJson().dump(-1, ' ', false, platform::Json::error_handler_t::replace);
        } catch (const std::exception &) {}
    }
    return 0;
}
