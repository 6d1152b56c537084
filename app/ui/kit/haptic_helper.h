#pragma once
// Every haptic feedback of the app goes through HapticHelper, so the user's vibration
// intensity applies everywhere. Made on the spot with the caller's provider container; the
// intensity is read at each call, so a changed setting applies at once.
//
// Intensity i (0..1, default 1.0) picks what is played:
//
//   operation        i <= 0    0 < i < 0.4      0.4 <= i < 0.7    i >= 0.7
//   selectionClick   nothing   selection click  selection click   selection click
//   lightImpact      nothing   selection click  light impact      light impact
//   mediumImpact     nothing   selection click  light impact      medium impact
//   heavyImpact      nothing   light impact     medium impact     heavy impact
//   success          nothing   light impact     medium impact     medium impact

#include "platform/kit/haptics.h"
#include "platform/kit/provider.h"

#include <optional>

namespace vorlo {

class HapticHelper {
public:
    explicit HapticHelper(platform::ProviderContainer &container) : container_(container) {}

    void selectionClick() const;
    void lightImpact() const;
    void mediumImpact() const;
    void heavyImpact() const;
    void success() const;

    enum class Request { SelectionClick, LightImpact, MediumImpact, HeavyImpact, Success };
    // What a request plays at intensity i; none for nothing.
    static std::optional<platform::HapticFeedback> feedbackFor(Request request, double intensity);

private:
    void play(Request request) const;
    double intensity() const;
    platform::ProviderContainer &container_;
};

} // namespace vorlo
