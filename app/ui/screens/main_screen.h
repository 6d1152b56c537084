#pragma once
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

class MainScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit MainScreen(platform::ProviderContainer &container, QWidget *parent = nullptr)
        : PlaceholderPage(container, QStringLiteral("Vorlo"), parent) {}
};

} // namespace vorlo
