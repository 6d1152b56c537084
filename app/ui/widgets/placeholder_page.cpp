/*
 * Shows one bold heading in the middle of an otherwise empty page.
 */
#include "app/ui/widgets/placeholder_page.h"

namespace vorlo {

PlaceholderPage::PlaceholderPage(const QString &heading, QWidget *parent) : QWidget(parent), heading_(heading)
{
    setObjectName(QStringLiteral("PlaceholderPage"));
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(heading, this);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPointSize(18);
    f.setBold(true);
    label->setFont(f);
    // Equal stretches above and below keep the heading vertically centred.
    layout->addStretch();
    layout->addWidget(label);
    layout->addStretch();
}

} // namespace vorlo
