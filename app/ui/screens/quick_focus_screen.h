#pragma once
#include "app/ui/widgets/placeholder_page.h"
#include "platform/provider.h"

namespace vorlo {

class QuickFocusScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit QuickFocusScreen(platform::ProviderContainer &container, bool openedByRotation, QWidget *parent = nullptr) : PlaceholderPage(QStringLiteral("Quick Focus"), parent), container_(container), openedByRotation_(openedByRotation) {}
    bool openedByRotation() const { return openedByRotation_; }
private:
    platform::ProviderContainer &container_;
    bool openedByRotation_;
public:
    platform::ProviderContainer &container() const { return container_; }
};

} // namespace vorlo
