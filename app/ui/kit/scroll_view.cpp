#include "app/ui/kit/scroll_view.h"

#include "platform/base/accessibility.h"
#include "platform/kit/scroll_indicator.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vorlo {

namespace {

// The least height content laid out at width needs without squeezing anything below its own
// minimum (a wrapped text below its height at that width), a view that scrolls by itself
// counted at its minimum too (it would show its whole content else, and scroll twice).
int neededHeight(QWidget *content, int width)
{
    QLayout *layout = content->layout();
    auto *box = qobject_cast<QBoxLayout *>(layout);
    if (!box || box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft)
        return content->hasHeightForWidth() ? content->heightForWidth(width) : content->minimumSizeHint().height();
    const QMargins m = box->contentsMargins();
    const int inner = std::max(0, width - m.left() - m.right());
    int height = m.top() + m.bottom();
    bool any = false;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem *item = box->itemAt(i);
        if (item->isEmpty()) {
            height += item->sizeHint().height(); // a spacing or a stretch
            continue;
        }
        if (any)
            height += std::max(0, box->spacing());
        any = true;
        if (qobject_cast<QAbstractScrollArea *>(item->widget()))
            height += item->minimumSize().height();
        else
            height += item->hasHeightForWidth() ? item->heightForWidth(inner) : item->minimumSize().height();
    }
    return height;
}

} // namespace

ScrollView::ScrollView(const QString &accessibleName, QAccessible::Role role, QWidget *parent) : QScrollArea(parent)
{
    platform::setAccessible(this, accessibleName, role);
    takeTabOnlyToScroll(this);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    indicator_ = platform::ScrollIndicator::attach(this);
}

void ScrollView::takeTabOnlyToScroll(QAbstractScrollArea *area)
{
    const auto follow = [area] {
        if (area->focusPolicy() == Qt::NoFocus)
            return;
        const bool scrolls = area->verticalScrollBar()->maximum() > 0 || area->horizontalScrollBar()->maximum() > 0;
        bool holdsStop = false;
        if (scrolls)
            for (const QWidget *w : area->viewport()->findChildren<QWidget *>())
                if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisibleTo(area)) {
                    holdsStop = true;
                    break;
                }
        // The keys a focused control inside leaves unused still scroll the view.
        area->setFocusPolicy(scrolls && !holdsStop ? Qt::StrongFocus : Qt::ClickFocus);
    };
    QObject::connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, area, follow);
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::rangeChanged, area, follow);
    follow();
}

ScrollView *ScrollView::wrapContent(QWidget *owner)
{
    QLayout *content = owner ? owner->layout() : nullptr;
    if (!content)
        return nullptr;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("scroll_body"));
    body->setLayout(content); // takes the layout off owner, and its widgets with it
    // The owner's own controls stay what a user moves through; a focused one is scrolled
    // into view.
    auto *view = new ScrollView(QString(), QAccessible::Pane, owner);
    view->setObjectName(QStringLiteral("content_scroll"));
    view->fitsOrScrolls_ = true;
    view->setWidgetResizable(false); // placed by placeContent()
    view->viewport()->installEventFilter(view);
    view->setFocusPolicy(Qt::NoFocus);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setWidget(body);
    body->setAutoFillBackground(false); // owner paints the ground
    view->lower();                      // under whatever owner lays over its content
    auto *fill = new QVBoxLayout(owner);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);
    fill->addWidget(view);
    view->placeContent();
    return view;
}

void ScrollView::placeContent()
{
    QWidget *content = widget();
    if (!content)
        return;
    const int width = viewport()->width();
    content->resize(width, std::max(viewport()->height(), neededHeight(content, width)));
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
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        if (fitsOrScrolls_)
            placeContent();
    }
    if (fitsOrScrolls_ && watched == viewport() && event->type() == QEvent::Resize)
        placeContent();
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
