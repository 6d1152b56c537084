/*
 * Dresses a sheet widget by watching its events. The constructor registers the frame as a property
 * of the sheet, moves the content into a scroll view and sets the margins; from then on
 * eventFilter paints the background and follows the window's bottom inset. Inset, keyboard height
 * and pinned bars feed applyMargins, which works from the margins the content had at first. pin
 * does nothing for a sheet that had no layout when it was attached, since there is then no frame_
 * to hold the bars.
 */
#include "app/ui/kit/sheet_frame.h"

#include "app/ui/kit/scroll_view.h"
#include "app/ui/theme/app_theme.h"
#include "platform/kit/safe_area.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace vorlo {

namespace {
constexpr const char kFrameProperty[] = "vorloSheetFrame";

// The alignment w was given in layout or one of its sublayouts.
std::optional<Qt::Alignment> alignmentOf(QLayout *layout, const QWidget *w)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == w)
            return item->alignment();
        // A miss in a sublayout must not end the search, so nullopt stands apart from a found item
        // with no alignment.
        if (QLayout *inner = item->layout())
            if (auto found = alignmentOf(inner, w))
                return found;
    }
    return std::nullopt;
}
} // namespace

SheetFrame *SheetFrame::attach(QWidget *sheet, int radius, Ground ground)
{
    if (!sheet)
        return nullptr;
    // A second attach returns the first frame and drops the new radius and ground.
    if (SheetFrame *existing = of(sheet))
        return existing;
    return new SheetFrame(sheet, radius, ground);
}

SheetFrame *SheetFrame::of(const QWidget *sheet)
{
    return sheet ? qobject_cast<SheetFrame *>(sheet->property(kFrameProperty).value<QObject *>()) : nullptr;
}

SheetFrame::SheetFrame(QWidget *sheet, int radius, Ground ground)
    : QObject(sheet), sheet_(sheet), radius_(radius), ground_(ground)
{
    sheet->setProperty(kFrameProperty, QVariant::fromValue<QObject *>(this));
    sheet->installEventFilter(this);
    wrapContent();
    // inset_ starts at -1, so even an inset of 0 counts as a change here and the margins are
    // applied once.
    updateInset();
}

void SheetFrame::wrapContent()
{
    scroll_ = ScrollView::wrapContent(sheet_);
    if (!scroll_)
        return;
    body_ = scroll_->widget();
    frame_ = qobject_cast<QBoxLayout *>(sheet_->layout());
}

void SheetFrame::pin(QWidget *bar, Qt::Edge edge)
{
    if (!bar || !frame_ || (edge != Qt::TopEdge && edge != Qt::BottomEdge))
        return;
    QLayout *content = body_->layout();
    // Read before removeWidget, which deletes the layout item that carries the alignment.
    const Qt::Alignment alignment = alignmentOf(content, bar).value_or(Qt::Alignment());
    content->removeWidget(bar);
    applyMargins(); // records the content's own margins before the first pin takes them
    const QMargins m = content->contentsMargins();
    auto *holder = new QWidget(sheet_);
    holder->setObjectName(QStringLiteral("sheet_pinned"));
    auto *row = new QVBoxLayout(holder);
    // Where the content's margins would put it, with the content's spacing towards the body.
    const int gap = std::max(0, content->spacing());
    // With a content top margin of 16 and spacing of 8, the first top bar gets 16 above and 8
    // below, the next 0 above and 8 below. A bottom bar gets just the gap above it; the space
    // under it is frame_'s bottom margin.
    row->setContentsMargins(m.left(), edge == Qt::TopEdge ? (pinnedTop_ == 0 ? baseTop_ : 0) : gap, m.right(),
                            edge == Qt::TopEdge ? gap : 0);
    row->addWidget(bar, 0, alignment);
    if (edge == Qt::TopEdge)
        frame_->insertWidget(pinnedTop_++, holder);
    else
        frame_->addWidget(holder);
    applyMargins();
}

QWidget *SheetFrame::dragHandle(QWidget *parent)
{
    auto *handle = new QWidget(parent);
    handle->setObjectName(QStringLiteral("drag_handle"));
    handle->setFixedSize(kHandleWidth, kHandleHeight);
    handle->setAttribute(Qt::WA_StyledBackground);
    AppTheme::setRole(handle, StyleRole::DragHandle);
    return handle;
}

platform::SheetOptions SheetFrame::options(const QString &name, int height, const QWidget *context)
{
    platform::SheetOptions o;
    o.name = name;
    if (height > 0) {
        const QWidget *window = context ? context->window() : nullptr;
        o.height = height + platform::safeAreaInsets(window ? window->size() : QSize(390, 844)).bottom();
    }
    o.transparentBackground = true; // the frame paints the sheet
    return o;
}

QColor SheetFrame::background() const
{
    const ThemeData &t = AppTheme::of(sheet_.data());
    switch (ground_) {
    case Ground::Page:
        return t.scaffoldBackground;
    case Ground::Card:
        return t.card;
    case Ground::Light:
        return t.lightPanel;
    case Ground::Sheet:
        break;
    }
    return t.sheetBackground;
}

void SheetFrame::updateInset()
{
    if (!sheet_)
        return;
    const QWidget *window = sheet_->window();
    // While the sheet is its own window, its size is not that of a window around it, so the fixed
    // size stands in.
    const int inset = platform::safeAreaInsets(window && window != sheet_ ? window->size() : QSize(390, 844)).bottom();
    if (inset == inset_)
        return;
    inset_ = inset;
    applyMargins();
}

void SheetFrame::setKeyboardHeight(int px)
{
    if (px == keyboard_)
        return;
    keyboard_ = px;
    applyMargins();
}

void SheetFrame::applyMargins()
{
    if (!sheet_)
        return;
    if (frame_) {
        // Kept below the scrolling view, so that its last line scrolls to just above the inset
        // and nothing is drawn under it; with a bar pinned at the bottom the content's own
        // bottom margin goes under that bar instead.
        QLayout *content = body_->layout();
        QMargins m = content->contentsMargins();
        // Recorded once only, because later reads would return the margins set below. Each call
        // starts from these bases, so repeated calls do not add up.
        if (baseBottom_ < 0) {
            baseBottom_ = m.bottom();
            baseTop_ = m.top();
        }
        m.setTop(pinnedTop_ > 0 ? 0 : baseTop_);
        // frame_ holds the scroll view besides the bars, so a count above pinnedTop_ + 1 means a
        // bottom bar. With a bottom margin of 20 and an inset of 34, the content keeps 20 and the
        // frame 34; with a bottom bar they get 0 and 54.
        const bool pinnedBottom = frame_->count() > pinnedTop_ + 1;
        m.setBottom(pinnedBottom ? 0 : baseBottom_);
        content->setContentsMargins(m);
        frame_->setContentsMargins(0, 0, 0, (pinnedBottom ? baseBottom_ : 0) + bottomInset());
        return;
    }
    // Added to the layout's own bottom margin, so that the sheet's size hint includes it.
    if (QLayout *layout = sheet_->layout()) {
        QMargins m = layout->contentsMargins();
        if (baseBottom_ < 0)
            baseBottom_ = m.bottom();
        m.setBottom(baseBottom_ + bottomInset());
        layout->setContentsMargins(m);
    } else {
        // Without a layout the inset replaces the widget's own bottom margin.
        const QMargins m = sheet_->contentsMargins();
        sheet_->setContentsMargins(m.left(), m.top(), m.right(), bottomInset());
    }
}

void SheetFrame::paint()
{
    QPainter p(sheet_);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = AppTheme::of(sheet_.data());
    const QRectF r(sheet_->rect());
    QPainterPath path;
    // With a height of 600 and a radius of 24 the shape ends at 624, so its lower curves start at
    // 600, just below the clip.
    path.addRoundedRect(r.adjusted(0, 0, 0, radius_), radius_, radius_); // the bottom corners fall outside
    p.setClipRect(r);
    p.fillPath(path, background());
    if (t.dark) {
        QPainterPath edge;
        edge.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, radius_), radius_, radius_);
        p.strokePath(edge, QPen(t.outline, 1));
    }
}

bool SheetFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == sheet_) {
        switch (event->type()) {
        case QEvent::Paint:
            // The painter in paint() is closed on return, before the sheet's own paintEvent opens
            // one on the same widget.
            paint(); // under what the sheet paints itself
            break;
        case QEvent::ParentChange:
        case QEvent::Show:
        case QEvent::Resize:
            updateInset();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vorlo
