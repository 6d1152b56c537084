#pragma once
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

class LoginScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit LoginScreen(platform::ProviderContainer &container, QWidget *parent = nullptr)
        : PlaceholderPage(container, QStringLiteral("Sign in"), parent) {}
};

} // namespace vorlo
