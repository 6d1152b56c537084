#pragma once
#include "app/ui/widgets/placeholder_page.h"
#include "platform/provider.h"

namespace vorlo {

class MainScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit MainScreen(platform::ProviderContainer &container, QWidget *parent = nullptr) : PlaceholderPage(QStringLiteral("Vorlo"), parent), container_(container) {}

    platform::ProviderContainer &container() const { return container_; }

private:
    platform::ProviderContainer &container_;
};

} // namespace vorlo
