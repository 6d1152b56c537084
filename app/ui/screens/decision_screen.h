#pragma once
#include "app/ui/widgets/placeholder_page.h"
#include "platform/provider.h"

namespace vorlo {

class DecisionScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit DecisionScreen(platform::ProviderContainer &container, QWidget *parent = nullptr) : PlaceholderPage(QStringLiteral("Decision"), parent), container_(container) {}

    platform::ProviderContainer &container() const { return container_; }

private:
    platform::ProviderContainer &container_;
};

} // namespace vorlo
