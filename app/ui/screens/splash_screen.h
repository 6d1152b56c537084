#pragma once
// The root screen while the account state loads: the app icon and a small spinner.

#include "platform/screen.h"

#include <QTimer>

namespace vorlo::detail {

class SplashScreen : public platform::Screen {
    Q_OBJECT
public:
    SplashScreen(platform::ProviderContainer &container, bool dark, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool dark_;
    int angle_ = 0;
    QTimer *spin_;
};

} // namespace vorlo::detail
