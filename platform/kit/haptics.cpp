/*
 * Keeps a process-wide list of the live HapticsRecord objects and appends each played feedback to
 * all of them. With no record alive, a feedback leaves no trace.
 */
#include "platform/kit/haptics.h"

#include <algorithm>
#include <vector>

namespace vorlo::platform {

namespace {
std::vector<HapticsRecord *> &records()
{
    // A record's constructor calls this, so the list is built before that record is complete and
    // outlives even one with static storage.
    static std::vector<HapticsRecord *> all;
    return all;
}
} // namespace

QString hapticFeedbackName(HapticFeedback kind)
{
    switch (kind) {
    case HapticFeedback::SelectionClick:
        return QStringLiteral("selectionClick");
    case HapticFeedback::LightImpact:
        return QStringLiteral("lightImpact");
    case HapticFeedback::MediumImpact:
        return QStringLiteral("mediumImpact");
    case HapticFeedback::HeavyImpact:
        return QStringLiteral("heavyImpact");
    }
    return QStringLiteral("unknown");
}

void Haptics::play(HapticFeedback kind)
{
    // No motor on the desktop: the record is all there is.
    for (HapticsRecord *r : records())
        r->played_.append(kind);
}

HapticsRecord::HapticsRecord() { records().push_back(this); }

HapticsRecord::~HapticsRecord()
{
    auto &all = records();
    // Removal is by address, so records may end in any order.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

} // namespace vorlo::platform
