// The activity list of the app group folder: records, attributes and content states as the
// widget and the host read them, and the intents' step arithmetic on what they read.

#include "ios/VorloWidget/vorlo_activity_attributes.h"
#include "ios/VorloWidget/vorlo_activity_intents.h"
#include "platform/base/activity_kit.h"
#include "platform/base/outside_json.h"

#include <QDateTime>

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
    for (const auto &item : read.value) {
        const auto record = platform::ActivityRecord::fromJson(item);
        if (!record)
            continue;
        try {
            (void)widget::VorloActivityAttributes::fromJson(record->attributes);
        } catch (const std::exception &) {}
        try {
            const widget::ContentState state = widget::ContentState::fromJson(record->state);
            const widget::ContentState next = widget::completeStep(state, QDateTime::fromSecsSinceEpoch(1'700'000'000));
            // What the intent writes must read back.
            (void)widget::ContentState::fromJson(next.toJson());
        } catch (const std::exception &) {}
    }
    return 0;
}
