// The chat-reply validators: any answer text against a budget taken from the first bytes.

#include "app/data/services/ai_service.h"
#include "platform/base/debug_log.h"

#include <cstddef>
#include <cstdint>
#include <exception>

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vorlo::platform::DebugLog::setEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace vorlo;
    if (size < 2)
        return 0;
    // Low byte first, so the budget runs from 0 to 65535: bytes 0x2C 0x01 give 300.
    const qint64 budget = qint64(data[0]) | (qint64(data[1]) << 8);
    const QString content = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    try {
        (void)ZhipuAIService::parseAndValidate(content, budget);
    } catch (const AIServiceError &) {}
    // Has its own try so that text the first parser rejects still reaches this one; any other
    // exception type escapes and stops the run.
    try {
        (void)ZhipuAIService::parseEstimateResult(content);
    } catch (const AIServiceError &) {}
    return 0;
}
