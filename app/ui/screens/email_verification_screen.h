#pragma once
#include "app/ui/widgets/placeholder_page.h"
#include "platform/provider.h"

namespace vorlo {

class EmailVerificationScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit EmailVerificationScreen(platform::ProviderContainer &container, QWidget *parent = nullptr) : PlaceholderPage(QStringLiteral("Verify your e-mail"), parent), container_(container) {}

    platform::ProviderContainer &container() const { return container_; }

private:
    platform::ProviderContainer &container_;
};

} // namespace vorlo
