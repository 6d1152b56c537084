/*
 * Paints a fixed black pill and takes no part in input; the container is kept but not read here.
 */
#include "app/ui/widgets/dynamic_island_simulation.h"

#include <QPainter>

namespace vorlo {

DynamicIslandSimulation::DynamicIslandSimulation(platform::ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("DynamicIslandSimulation"));
    // Clicks fall through to whatever lies under the pill.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(126, 37);
}

void DynamicIslandSimulation::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // A radius of half the height, 18.5 here, turns both ends into half circles.
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
}

} // namespace vorlo
