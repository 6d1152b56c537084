/*
 * A placeholder page that also remembers whether a rotation opened it; the flag is set once at
 * construction and can only be read afterwards.
 */
#pragma once
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

class QuickFocusScreen : public PlaceholderPage {
    Q_OBJECT
public:
    QuickFocusScreen(platform::ProviderContainer &container, bool openedByRotation, QWidget *parent = nullptr)
        : PlaceholderPage(container, QStringLiteral("Quick Focus"), parent), openedByRotation_(openedByRotation) {}
    bool openedByRotation() const { return openedByRotation_; }

private:
    bool openedByRotation_;
};

} // namespace vorlo
