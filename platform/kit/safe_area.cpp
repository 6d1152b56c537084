#include "platform/kit/safe_area.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QWidget>

namespace vorlo::platform {

namespace {

// Keeps a widget's layout margins at the insets of its window plus its own margins.
class SafeAreaPadding : public QObject {
public:
    SafeAreaPadding(QWidget *w, QMargins extra, Qt::Edges edges) : QObject(w), widget_(w), extra_(extra), edges_(edges)
    {
        w->installEventFilter(this);
        update();
    }

    void update()
    {
        if (!widget_ || !widget_->layout())
            return;
        const QWidget *window = widget_->window();
        const QMargins safe = safeAreaInsets(window && window != widget_ ? window->size() : widget_->size());
        const QMargins m(extra_.left() + (edges_ & Qt::LeftEdge ? safe.left() : 0),
                         extra_.top() + (edges_ & Qt::TopEdge ? safe.top() : 0),
                         extra_.right() + (edges_ & Qt::RightEdge ? safe.right() : 0),
                         extra_.bottom() + (edges_ & Qt::BottomEdge ? safe.bottom() : 0));
        if (widget_->layout()->contentsMargins() != m)
            widget_->layout()->setContentsMargins(m);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget_
            && (event->type() == QEvent::Resize || event->type() == QEvent::Show
                || event->type() == QEvent::ParentChange))
            update();
        return false;
    }

private:
    QPointer<QWidget> widget_;
    QMargins extra_;
    Qt::Edges edges_;
};

} // namespace

void keepInsideSafeArea(QWidget *widget, QMargins margins, Qt::Edges edges)
{
    if (widget)
        new SafeAreaPadding(widget, margins, edges);
}

} // namespace vorlo::platform
