#pragma once
#include "app/ui/widgets/placeholder_page.h"
#include "platform/provider.h"

namespace vorlo {

class LoginScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit LoginScreen(platform::ProviderContainer &container, QWidget *parent = nullptr) : PlaceholderPage(QStringLiteral("Sign in"), parent), container_(container) {}

    platform::ProviderContainer &container() const { return container_; }

private:
    platform::ProviderContainer &container_;
};

} // namespace vorlo
