/*
 * Shows one bold heading in the middle of an otherwise empty screen, and widens the side margins
 * on each resize by the window's safe area.
 */
#include "app/ui/kit/placeholder_page.h"

#include "platform/kit/safe_area.h"

#include <QEvent>
#include <QVBoxLayout>

namespace vorlo {

PlaceholderPage::PlaceholderPage(platform::ProviderContainer &container, const QString &heading, QWidget *parent)
    : Screen(container, heading, parent), heading_(heading)
{
    setObjectName(QStringLiteral("PlaceholderPage"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(heading, this);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPointSize(18);
    f.setBold(true);
    label->setFont(f);
    layout->addStretch();
    layout->addWidget(label);
    layout->addStretch();
    // The layout's own margins are kept as the base for resizeEvent(). Adding to the current
    // margins instead would pile up: with 10 and an inset of 40, 50 would become 90 on the next
    // resize.
    sideMargins_ = layout->contentsMargins();
}

void PlaceholderPage::resizeEvent(QResizeEvent *event)
{
    // Turned to landscape, the heading keeps clear of the sensor housing and the far edge.
    const QMargins safe = platform::safeAreaInsets(window()->size());
    QMargins m = sideMargins_;
    m.setLeft(m.left() + safe.left());
    m.setRight(m.right() + safe.right());
    layout()->setContentsMargins(m);
    Screen::resizeEvent(event);
}

} // namespace vorlo
