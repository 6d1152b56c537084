/*
 * Carries the mode a venting page starts in on top of a placeholder page; the constructor sets it
 * once and the getter reads it back.
 */
#pragma once
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

enum class VentingMode { realtime, voiceInput };

class VentingScreen : public PlaceholderPage {
    Q_OBJECT
public:
    VentingScreen(platform::ProviderContainer &container, VentingMode initialMode, QWidget *parent = nullptr)
        : PlaceholderPage(container, QStringLiteral("Venting"), parent), initialMode_(initialMode) {}
    VentingMode initialMode() const { return initialMode_; }

private:
    VentingMode initialMode_;
};

} // namespace vorlo
