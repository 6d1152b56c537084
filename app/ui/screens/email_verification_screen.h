/*
 * Shows the shared placeholder page under a title asking for e-mail verification; it verifies
 * nothing and adds no behaviour.
 */
#pragma once
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

class EmailVerificationScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit EmailVerificationScreen(platform::ProviderContainer &container, QWidget *parent = nullptr)
        : PlaceholderPage(container, QStringLiteral("Verify your e-mail"), parent) {}
};

} // namespace vorlo
