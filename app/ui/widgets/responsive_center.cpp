/*
 * Holds one child at a limited width, centred between paddings, and passes the child's size wishes
 * on to the outer layout. There is no layout object, so resizing and layout requests both end in
 * place(), which sets the child's geometry directly. The child must not be null.
 */
#include "app/ui/widgets/responsive_center.h"

#include <QEvent>

#include <algorithm>

namespace vorlo {

ResponsiveCenter::ResponsiveCenter(QWidget *child, int maxWidth, QMargins padding, QWidget *parent)
    : QWidget(parent), child_(child), maxWidth_(maxWidth), padding_(padding)
{
    setObjectName(QStringLiteral("ResponsiveCenter"));
    child_->setParent(this);
    child_->show();
    syncPolicy();
}

// The child is asked at the width place() would give it: for 1000 wide, 20 padding on each side
// and a limit of 600, that is min(960, 600) = 600.
int ResponsiveCenter::heightForWidth(int width) const
{
    const int inner = std::max(0, width - padding_.left() - padding_.right());
    const int w = std::min(inner, maxWidth_);
    const int h = child_->hasHeightForWidth() ? child_->heightForWidth(w) : child_->sizeHint().height();
    return h + padding_.top() + padding_.bottom();
}

void ResponsiveCenter::syncPolicy()
{
    // A scroll area asks the policy (not the virtual) whether the height follows the width.
    QSizePolicy policy = sizePolicy();
    if (policy.hasHeightForWidth() != child_->hasHeightForWidth()) {
        policy.setHeightForWidth(child_->hasHeightForWidth());
        setSizePolicy(policy);
    }
}

QSize ResponsiveCenter::sizeHint() const
{
    const QSize c = child_->sizeHint();
    return {std::min(c.width(), maxWidth_) + padding_.left() + padding_.right(),
            c.height() + padding_.top() + padding_.bottom()};
}

QSize ResponsiveCenter::minimumSizeHint() const
{
    const QSize c = child_->minimumSizeHint();
    return {c.width() + padding_.left() + padding_.right(), c.height() + padding_.top() + padding_.bottom()};
}

void ResponsiveCenter::resizeEvent(QResizeEvent *) { place(); }

bool ResponsiveCenter::event(QEvent *e)
{
    // The child posts this request when its hints change. Policy and geometry are renewed first,
    // so the outer layout sees the new wishes.
    if (e->type() == QEvent::LayoutRequest) {
        syncPolicy();
        updateGeometry();
        place();
    }
    return QWidget::event(e);
}

void ResponsiveCenter::place()
{
    const QRect inner = rect().marginsRemoved(padding_);
    const int w = std::min(inner.width(), maxWidth_);
    // With 1000 wide, 20 padding and a limit of 600, x is 20 + (960 - 600) / 2 = 200.
    child_->setGeometry(inner.x() + (inner.width() - w) / 2, inner.y(), w, inner.height());
}

} // namespace vorlo
