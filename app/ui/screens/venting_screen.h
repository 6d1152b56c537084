#pragma once
#include "app/ui/widgets/placeholder_page.h"
#include "platform/provider.h"

namespace vorlo {
enum class VentingMode { realtime, voiceInput };

class VentingScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit VentingScreen(platform::ProviderContainer &container, VentingMode initialMode, QWidget *parent = nullptr) : PlaceholderPage(QStringLiteral("Venting"), parent), container_(container), initialMode_(initialMode) {}
    VentingMode initialMode() const { return initialMode_; }
private:
    platform::ProviderContainer &container_;
    VentingMode initialMode_;
public:
    platform::ProviderContainer &container() const { return container_; }
};

} // namespace vorlo
