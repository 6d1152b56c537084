// The method-channel codec: any bytes decoded; what decodes is encoded and decoded again.

#include "platform/base/method_channel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vorlo::platform;
    const std::vector<std::uint8_t> bytes(data, data + size);
    try {
        const Json value = channelcodec::decode(bytes);
        (void)channelcodec::decode(channelcodec::encode(value));
    } catch (const MethodError &) {}
    return 0;
}
