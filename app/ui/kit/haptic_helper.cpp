/*
 * Turns each request for a vibration into the feedback that fits the user's intensity setting, or
 * into none. The public calls all go through play, which reads the setting afresh, lets
 * feedbackFor choose and hands the result to platform::Haptics. Nothing is kept between calls, and
 * feedbackFor depends on its arguments alone.
 */
#include "app/ui/kit/haptic_helper.h"

#include "app/data/providers/settings_providers.h"
#include "platform/base/debug_log.h"

namespace vorlo {

using platform::HapticFeedback;

std::optional<HapticFeedback> HapticHelper::feedbackFor(Request request, double i)
{
    // Written as "not above 0" so that a value that is no number plays nothing.
    if (!(i > 0.0))
        return std::nullopt;
    // A limit belongs to the band above it: 0.4 is already middle and 0.7 is past it. At 0.5 a
    // MediumImpact comes out as LightImpact and a HeavyImpact as MediumImpact.
    const bool weak = i < 0.4;
    const bool middle = !weak && i < 0.7;
    switch (request) {
    case Request::SelectionClick:
        return HapticFeedback::SelectionClick;
    case Request::LightImpact:
        return weak ? HapticFeedback::SelectionClick : HapticFeedback::LightImpact;
    case Request::MediumImpact:
        return weak  ? HapticFeedback::SelectionClick
            : middle ? HapticFeedback::LightImpact
                     : HapticFeedback::MediumImpact;
    case Request::HeavyImpact:
        return weak ? HapticFeedback::LightImpact : middle ? HapticFeedback::MediumImpact : HapticFeedback::HeavyImpact;
    case Request::Success:
        return weak ? HapticFeedback::LightImpact : HapticFeedback::MediumImpact;
    }
    // Only a value outside the enumerators gets here, and it plays nothing.
    return std::nullopt;
}

double HapticHelper::intensity() const
{
    try {
        return container_.read(vibrationIntensityProvider);
    } catch (const std::exception &e) {
        // Haptics never fail; the setting's default applies.
        platform::debugLog(QStringLiteral("HapticHelper: could not read the vibration intensity: ")
                           + platform::errorText(e));
        return 1.0;
    }
}

void HapticHelper::play(Request request) const
{
    if (const auto feedback = feedbackFor(request, intensity()))
        platform::Haptics::play(*feedback);
}

void HapticHelper::selectionClick() const { play(Request::SelectionClick); }
void HapticHelper::lightImpact() const { play(Request::LightImpact); }
void HapticHelper::mediumImpact() const { play(Request::MediumImpact); }
void HapticHelper::heavyImpact() const { play(Request::HeavyImpact); }
void HapticHelper::success() const { play(Request::Success); }

} // namespace vorlo
