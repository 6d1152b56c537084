/*
 * Shows the shared placeholder page under the title "Decision" and adds no behaviour of its own.
 */
#pragma once
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

class DecisionScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit DecisionScreen(platform::ProviderContainer &container, QWidget *parent = nullptr)
        : PlaceholderPage(container, QStringLiteral("Decision"), parent) {}
};

} // namespace vorlo
