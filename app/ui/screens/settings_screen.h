#pragma once
#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

// the settings tab page (its own issue builds it).
class SettingsScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit SettingsScreen(platform::ProviderContainer &container, QWidget *parent = nullptr)
        : PlaceholderPage(container, AppStrings::get(QStringLiteral("me_title"), container.read(localeProvider)), parent) {}
};

} // namespace vorlo
