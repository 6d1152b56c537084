#pragma once
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

// the morning digest page, pushed from the task list's morning card (its own issue builds it).
class MorningReportScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit MorningReportScreen(platform::ProviderContainer &container, QWidget *parent = nullptr)
        : PlaceholderPage(container, QStringLiteral("每日早报"), parent) {}
};

} // namespace vorlo
