#pragma once
#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

// the analysis tab page (its own issue builds it).
class AnalysisScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit AnalysisScreen(platform::ProviderContainer &container, QWidget *parent = nullptr)
        : PlaceholderPage(container, AppStrings::get(QStringLiteral("analysis"), container.read(localeProvider)), parent) {}
};

} // namespace vorlo
