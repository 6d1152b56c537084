#include "platform/kit/focus_into_view.h"

#include "platform/kit/app_event_filter.h"

#include <QFocusEvent>
#include <QScrollArea>

#include <algorithm>

namespace vorlo::platform {

namespace {

// The whole control, not only its text cursor (which is all ensureWidgetVisible shows of a
// field): its middle, with half of it (at most half the view) around it.
void showWhole(QScrollArea *area, QWidget *focused)
{
    const QPoint at = focused->mapTo(area->widget(), QPoint(0, 0));
    const QSize size = focused->size().boundedTo(area->viewport()->size());
    // From the middle, half rounded up reaches the last row and half rounded down the first.
    area->ensureVisible(at.x() + focused->width() / 2, at.y() + focused->height() / 2, (size.width() + 1) / 2,
                        (size.height() + 1) / 2);
}

class FocusFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::MouseFocusReason:        // pressed where it is
        case Qt::PopupFocusReason:        // back from a menu
        case Qt::ActiveWindowFocusReason: // the window came back, with the focus where it was
            return false;
        default:
            break;
        }
        auto *focused = static_cast<QWidget *>(watched);
        // The innermost view first: an outer one then shows the inner view's part that holds it.
        for (QWidget *w = focused->parentWidget(); w; w = w->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(w);
                area && area->widget() && area->widget()->isAncestorOf(focused))
                showWhole(area, focused);
        return false;
    }
};

} // namespace

void FocusIntoView::install() { installAppEventFilter<FocusFilter>(); }

} // namespace vorlo::platform
