#include "platform/kit/lazy_column.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace vorlo::platform {

LazyColumn::LazyColumn(QWidget *parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }

void LazyColumn::setSpacing(int px)
{
    spacing_ = px;
    const std::vector<int> heights = std::move(heights_);
    heights_.assign(heights.size(), 0);
    tree_.assign(heights.size() + 1, 0);
    for (std::size_t i = 0; i < heights.size(); ++i)
        setHeight(int(i), heights[i]);
    place();
}

void LazyColumn::reset(int count, Factory factory, int estimatedHeight)
{
    factory_ = nullptr; // nothing is made of the old list while it goes (the focus may scroll)
    releaseFocus();
    while (!rows_.empty())
        drop(rows_.begin());
    factory_ = std::move(factory);
    estimate_ = std::max(1, estimatedHeight);
    const std::size_t n = std::size_t(std::max(0, count));
    heights_.assign(n, estimate_);
    // Every row at the estimate: each node holds the sum of its span, built in one pass.
    tree_.assign(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        tree_[i] += estimate_ + spacing_;
        if (const std::size_t up = i + (i & (~i + 1)); up <= n)
            tree_[up] += tree_[i];
    }
    place();
    fill();
}

void LazyColumn::refresh(Factory factory, const std::function<void(int index, QWidget *row)> &update)
{
    factory_ = std::move(factory);
    for (const auto &[index, row] : rows_)
        if (row.widget) {
            update(index, row.widget);
            setHeight(index, measure(row.widget));
        }
    place();
    fill();
}

void LazyColumn::setHeight(int index, int height)
{
    const qint64 delta = qint64(height) - heights_[std::size_t(index)];
    heights_[std::size_t(index)] = height;
    if (delta == 0)
        return;
    const std::size_t n = heights_.size();
    for (std::size_t i = std::size_t(index) + 1; i <= n; i += i & (~i + 1))
        tree_[i] += delta;
}

int LazyColumn::topOf(int index) const
{
    qint64 sum = 0;
    for (auto i = std::size_t(index); i > 0; i -= i & (~i + 1))
        sum += tree_[i];
    return int(sum);
}

int LazyColumn::indexAt(int y) const
{
    const std::size_t n = heights_.size();
    std::size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    // The most rows whose tops are all at or above y.
    std::size_t rows = 0;
    qint64 left = y;
    for (; step > 0; step /= 2)
        if (rows + step <= n && tree_[rows + step] <= left) {
            rows += step;
            left -= tree_[rows];
        }
    return int(std::min(rows, n - 1));
}

int LazyColumn::total() const { return heights_.empty() ? 0 : topOf(count()) - spacing_; }

QWidget *LazyColumn::rowAt(int index) const
{
    const auto it = rows_.find(index);
    return it == rows_.end() ? nullptr : it->second.widget.data();
}

int LazyColumn::measure(QWidget *row) const
{
    // As a layout would: the hint within the row's own bounds (a fixed height counts).
    const int w = width();
    const int hint = w > 0 && row->hasHeightForWidth() ? row->heightForWidth(w) : row->sizeHint().height();
    return std::max(0, std::clamp(hint, row->minimumHeight(), row->maximumHeight()));
}

QWidget *LazyColumn::ensureRow(int index)
{
    const bool had = rowAt(index) != nullptr;
    QWidget *row = makeRow(index);
    if (!row)
        return nullptr;
    rows_[index].kept = true;
    if (!had)
        place(); // where it belongs, not at the top until the next scroll makes a row
    return row;
}

QWidget *LazyColumn::makeRow(int index)
{
    if (index < 0 || index >= count() || !factory_)
        return nullptr;
    if (const auto it = rows_.find(index); it != rows_.end()) {
        if (it->second.widget)
            return it->second.widget;
        drop(it); // went with something else meanwhile
    }
    QWidget *row = factory_(index, this);
    if (!row)
        return nullptr;
    if (row->parentWidget() != this)
        row->setParent(this);
    rows_[index] = {row, row, false};
    indexOf_.insert(row, index);
    row->installEventFilter(this);
    setHeight(index, measure(row));
    row->show();
    joinFocusChain(index, row);
    // A row made after the column was shown is news to assistive technology, which lists
    // a parent's children once and then follows announcements.
    QAccessibleEvent created(row, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&created);
    return row;
}

namespace {

bool tabStop(const QWidget *w) { return (w->focusPolicy() & Qt::TabFocus) != 0; }

bool within(const QWidget *w, const QWidget *row) { return w == row || row->isAncestorOf(w); }

// The tab stops of a row just made, in focus-chain order: its widgets are still together at
// the chain's end, as they were made.
QList<QWidget *> newStops(QWidget *row)
{
    QList<QWidget *> out;
    QWidget *at = row;
    do {
        if (tabStop(at))
            out << at;
        at = at->nextInFocusChain();
    } while (at != row && row->isAncestorOf(at));
    return out;
}

// The first or last tab stop of a placed row (its stops stand together in the chain), or null.
QWidget *edgeStop(QWidget *row, bool last)
{
    QWidget *stop = tabStop(row) ? row : nullptr;
    if (!stop) {
        const QList<QWidget *> children = row->findChildren<QWidget *>();
        const auto found = std::find_if(children.begin(), children.end(), tabStop);
        if (found == children.end())
            return nullptr;
        stop = *found;
    }
    QWidget *edge = stop;
    for (QWidget *at = last ? stop->nextInFocusChain() : stop->previousInFocusChain(); at && at != stop;
         at = last ? at->nextInFocusChain() : at->previousInFocusChain()) {
        if (!tabStop(at))
            continue;
        if (!within(at, row))
            break;
        edge = at;
    }
    return edge;
}

// The nearest tab stop before w in the focus chain that lies outside outside, or null.
QWidget *stopBefore(QWidget *w, const QWidget *outside)
{
    for (QWidget *at = w->previousInFocusChain(); at && at != w; at = at->previousInFocusChain())
        if (tabStop(at) && !within(at, outside))
            return at;
    return nullptr;
}

} // namespace

void LazyColumn::joinFocusChain(int index, QWidget *row)
{
    // A new widget goes to the end of its window's focus chain; a row made late would then
    // be reached by Tab after everything else on the page, and the rows below it never.
    const QList<QWidget *> stops = newStops(row);
    if (stops.isEmpty())
        return;
    QWidget *anchor = nullptr;
    const auto at = rows_.find(index);
    for (auto it = std::make_reverse_iterator(at); it != rows_.rend() && !anchor; ++it)
        if (it->second.widget)
            anchor = edgeStop(it->second.widget, true);
    for (auto it = std::next(at); it != rows_.end() && !anchor; ++it)
        if (it->second.widget)
            if (QWidget *first = edgeStop(it->second.widget, false))
                anchor = stopBefore(first, it->second.widget);
    if (!anchor)
        anchor = stopBefore(this, this);
    if (!anchor)
        return;
    for (QWidget *stop : stops) {
        QWidget::setTabOrder(anchor, stop);
        anchor = stop;
    }
}

void LazyColumn::drop(std::map<int, Row>::iterator it)
{
    if (QWidget *row = it->second.widget) {
        row->hide();
        row->removeEventFilter(this);
        row->deleteLater(); // it may be the one whose event brought us here
    }
    indexOf_.remove(it->second.key);
    rows_.erase(it);
}

void LazyColumn::releaseFocus()
{
    // A row hidden with the focus in it hands the focus to the next in the chain: here the
    // next row, about to go too. Passed on from row to row, each brought into view with the
    // rows around it made, it walked the whole list being dropped (9,000 search results: a
    // hang of minutes, hundreds of MiB). It goes to the stop before the column instead.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus))
        return;
    for (QWidget *at = focus->previousInFocusChain(); at && at != focus; at = at->previousInFocusChain())
        if (tabStop(at) && !within(at, this) && at->isVisible() && at->isEnabled() && at->window() == window()) {
            at->setFocus(Qt::OtherFocusReason);
            return;
        }
    focus->clearFocus();
}

bool LazyColumn::holdsFocus(const QWidget *row) const
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == row || row->isAncestorOf(focus));
}

QRect LazyColumn::visibleArea() const
{
    if (!isVisible())
        return {};
    // In a scroll area the view is its viewport, not the widgets that scroll with the column:
    // a column that starts just below the fold then has its first rows made, where a screen
    // reader finds them, and Tab from the control above reaches them.
    const QWidget *view = nullptr;
    for (const QWidget *p = parentWidget(); p && !view; p = p->parentWidget())
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget()); area && area->viewport() == p)
            view = p;
    QRect r = view ? QRect(mapFrom(view, QPoint(0, 0)), view->size()) : rect();
    for (const QWidget *p = view ? view->parentWidget() : parentWidget(); p; p = p->parentWidget()) {
        r &= QRect(mapFrom(p, QPoint(0, 0)), p->size());
        if (r.isEmpty())
            return {};
    }
    return r;
}

void LazyColumn::fill()
{
    if (!factory_ || width() <= 0 || count() == 0)
        return;
    const QRect seen = visibleArea();
    if (seen.isEmpty())
        return;
    bool changed = false;
    // Rows more than two views' heights away go; a row the user is typing in stays.
    const int keepTop = seen.top() - 2 * seen.height();
    const int keepBottom = seen.bottom() + 2 * seen.height();
    for (auto it = rows_.begin(); it != rows_.end();) {
        const int top = topOf(it->first);
        const bool far = top + heights_[std::size_t(it->first)] < keepTop || top > keepBottom;
        if (!it->second.widget || (far && !it->second.kept && !holdsFocus(it->second.widget))) {
            drop(it++);
            changed = true;
        } else {
            ++it;
        }
    }
    // One view's height of rows above and below are made, so a short scroll shows made rows.
    const int top = seen.top() - seen.height();
    const int bottom = seen.bottom() + seen.height();
    int i = top < total() ? indexAt(std::max(0, top)) : count();
    for (int y = topOf(i); i < count() && y <= bottom; ++i) {
        if (!rowAt(i)) {
            makeRow(i);
            changed = true;
        }
        y += heights_[std::size_t(i)] + spacing_;
    }
    if (changed)
        place();
}

void LazyColumn::place()
{
    if (placing_)
        return;
    placing_ = true;
    const int w = width();
    for (const auto &[index, row] : rows_)
        if (row.widget)
            row.widget->setGeometry(0, topOf(index), w, heights_[std::size_t(index)]);
    const int y = total();
    if (y != total_ || minimumHeight() != y) {
        total_ = y;
        setFixedHeight(y);
        updateGeometry();
    }
    placing_ = false;
}

QSize LazyColumn::sizeHint() const { return {QWidget::sizeHint().width(), total_}; }
QSize LazyColumn::minimumSizeHint() const { return {0, total_}; }

void LazyColumn::fillLater()
{
    if (fillPosted_)
        return;
    fillPosted_ = true;
    QTimer::singleShot(0, this, [this] {
        fillPosted_ = false;
        fill();
    });
}

void LazyColumn::watchAncestors()
{
    for (const auto &o : watched_)
        if (o)
            o->removeEventFilter(this);
    watched_.clear();
    for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
        p->installEventFilter(this);
        watched_.push_back(p);
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyColumn::fill,
                    Qt::UniqueConnection);
        }
    }
}

bool LazyColumn::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        watchAncestors();
        fillLater();
        break;
    case QEvent::LayoutRequest:
        // A row without a layout of its own that changed its size (a fixed height, a wrapped
        // text) says so to its parent: the rows made are measured again.
        for (const auto &[index, row] : rows_)
            if (row.widget)
                setHeight(index, measure(row.widget));
        place();
        fill();
        break;
    case QEvent::Resize: {
        const bool handled = QWidget::event(e);
        const auto *re = static_cast<QResizeEvent *>(e);
        if (re->oldSize().width() != width()) {
            for (const auto &[index, row] : rows_)
                if (row.widget)
                    setHeight(index, measure(row.widget));
            place();
        }
        fill();
        return handled;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

bool LazyColumn::eventFilter(QObject *watched, QEvent *e)
{
    if (watched->parent() == this && e->type() == QEvent::LayoutRequest) {
        const auto at = indexOf_.constFind(watched);
        if (at != indexOf_.constEnd()) {
            auto *row = static_cast<QWidget *>(watched);
            const int h = measure(row);
            if (h != heights_[std::size_t(*at)]) {
                setHeight(*at, h);
                place();
                fill();
            }
        }
    } else if (watched != this && watched->parent() != this
               && (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::Move)) {
        // A move counts too: a sheet or page sliding in brings the column into view.
        fillLater();
    }
    return false;
}

} // namespace vorlo::platform
