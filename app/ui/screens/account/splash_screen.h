#pragma once
// The root screen while the account state loads: the app icon and a small spinner.

#include "platform/kit/screen.h"

#include <QImage>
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
    // The icon decoded and cut to its square once, not on every turn of the spinner.
    QImage icon_;
    QTimer *spin_;
};

} // namespace vorlo::detail
