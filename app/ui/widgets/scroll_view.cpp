/*
 * Sets up a frameless, resizable scroll area with an accessible name, a see-through viewport and
 * an attached scroll indicator. Its size hint is that of the whole content plus the frame, so a
 * layout can give it enough room to avoid scrolling.
 */
#include "app/ui/widgets/scroll_view.h"

#include "platform/accessibility.h"
#include "platform/scroll_indicator.h"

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

} // namespace vorlo
