#include "app/ui/kit/responsive_center.h"

#include <QEvent>

#include <algorithm>

namespace vorlo {

ResponsiveCenter::ResponsiveCenter(QWidget *child, int maxWidth, QMargins padding, QWidget *parent)
    : QWidget(parent), child_(child), maxWidth_(maxWidth), padding_(padding)
{
    setObjectName(QStringLiteral("ResponsiveCenter"));
    child_->setParent(this);
    // Any child but one hidden on purpose shows with the wrapper. Showing it now would polish
    // it and all it holds before the wrapper is in a window, under another style than the
    // window's, so that each widget is polished again when it gets there.
    if (child_->isHidden())
        child_->show();
    // The policy follows the child from the wrapper's polish on (see event()).
}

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
    // Whether the child's height follows its width is known only once its layout has measured
    // its widgets: asked at construction, that would measure them before they are in a window
    // and under its style. The wrapper is polished before any layout holding it is laid out.
    if (e->type() == QEvent::Polish)
        syncPolicy();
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
    child_->setGeometry(inner.x() + (inner.width() - w) / 2, inner.y(), w, inner.height());
}

} // namespace vorlo
