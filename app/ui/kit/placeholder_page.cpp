#include "app/ui/kit/placeholder_page.h"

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
}

} // namespace vorlo
