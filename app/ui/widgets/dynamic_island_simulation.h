#pragma once
// The in-app island imitation: a black pill at the top centre of the window, above every
// route, standing in for the Dynamic Island on platforms that have none.

#include "platform/provider.h"

#include <QWidget>

namespace vorlo {

class DynamicIslandSimulation : public QWidget {
    Q_OBJECT
public:
    explicit DynamicIslandSimulation(platform::ProviderContainer &container, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    platform::ProviderContainer &container_;
};

} // namespace vorlo
