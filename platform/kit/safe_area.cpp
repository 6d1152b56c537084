#include "platform/kit/safe_area.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace vorlo::platform {

namespace {

constexpr char kGivenInsets[] = "vorlo_givenSafeArea";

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
        if (!widget_)
            return;
        // A window may take its new size after its content (the desktop host's, around the
        // phone's screen): the insets follow the window's.
        if (QWidget *window = widget_->window(); window != window_) {
            if (window_)
                window_->removeEventFilter(this);
            window_ = window;
            if (window != widget_)
                window->installEventFilter(this);
        }
        if (!widget_->layout())
            return;
        const QMargins safe = safeAreaAt(widget_);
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
        if ((watched == widget_
             && (event->type() == QEvent::Resize || event->type() == QEvent::Show
                 || event->type() == QEvent::ParentChange))
            || (watched == window_ && event->type() == QEvent::Resize))
            update();
        return false;
    }

private:
    QPointer<QWidget> widget_;
    QPointer<QWidget> window_;
    QMargins extra_;
    Qt::Edges edges_;
};

} // namespace

void giveSafeArea(QWidget *holder, QMargins insets)
{
    if (!holder)
        return;
    const QVariant was = holder->property(kGivenInsets);
    if (was.isValid() && was.value<QMargins>() == insets)
        return;
    holder->setProperty(kGivenInsets, QVariant::fromValue(insets));
    // The pages may keep their size (a turn that changes only which edges they touch).
    for (QObject *child : holder->findChildren<QObject *>())
        if (auto *padding = dynamic_cast<SafeAreaPadding *>(child))
            padding->update();
}

QMargins safeAreaAt(const QWidget *widget)
{
    for (const QWidget *at = widget; at; at = at->isWindow() ? nullptr : at->parentWidget())
        if (const QVariant given = at->property(kGivenInsets); given.isValid())
            return given.value<QMargins>();
    const QWidget *window = widget->window();
    return safeAreaInsets(window && window != widget ? window->size() : widget->size());
}

QMargins safeAreaOverlap(const QWidget *widget)
{
    const QWidget *window = widget->window();
    if (!window || window == widget)
        return safeAreaInsets(widget->size());
    const QMargins safe = safeAreaInsets(window->size());
    const QRect at(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // How far into each band it reaches, at most the band (it may run past the window's edge).
    const auto into = [](int reach, int band) { return std::clamp(reach, 0, band); };
    return QMargins(into(safe.left() - at.left(), safe.left()), into(safe.top() - at.top(), safe.top()),
                    into(at.right() + 1 - (window->width() - safe.right()), safe.right()),
                    into(at.bottom() + 1 - (window->height() - safe.bottom()), safe.bottom()));
}

void keepInsideSafeArea(QWidget *widget, QMargins margins, Qt::Edges edges)
{
    if (widget)
        new SafeAreaPadding(widget, margins, edges);
}

} // namespace vorlo::platform
