#include "app/ui/kit/scroll_view.h"

#include "platform/base/accessibility.h"
#include "platform/kit/scroll_indicator.h"

#include <QEvent>

namespace vorlo {

ScrollView::ScrollView(const QString &accessibleName, QAccessible::Role role, QWidget *parent) : QScrollArea(parent)
{
    platform::setAccessible(this, accessibleName, role);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    indicator_ = platform::ScrollIndicator::attach(this);
}

QSize ScrollView::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    const QSize inner = widget()->sizeHint();
    return {inner.width() + 2 * frameWidth(), inner.height() + 2 * frameWidth()};
}

bool ScrollView::eventFilter(QObject *watched, QEvent *event)
{
    // The content changed its size: the layouts holding the view measure it again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

bool ScrollView::hasHeightForWidth() const { return widget() && widget()->hasHeightForWidth(); }

int ScrollView::heightForWidth(int width) const
{
    if (!hasHeightForWidth())
        return QScrollArea::heightForWidth(width);
    const int frame = 2 * frameWidth();
    return widget()->heightForWidth(std::max(0, width - frame)) + frame;
}

} // namespace vorlo
