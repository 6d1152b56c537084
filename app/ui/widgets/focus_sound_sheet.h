#pragma once
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

// The ambient focus sound sheet (sounds and volume); opened from the run screen's top bar.
class FocusSoundSheet : public PlaceholderPage {
    Q_OBJECT
public:
    explicit FocusSoundSheet(platform::ProviderContainer &container, QWidget *parent = nullptr)
        : PlaceholderPage(container, QStringLiteral("Focus sound"), parent) {}
};

} // namespace vorlo
