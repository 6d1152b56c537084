#include "platform/kit/lazy_column.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

namespace vorlo::platform {

LazyColumn::LazyColumn(QWidget *parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); }

void LazyColumn::setSpacing(int px)
{
    spacing_ = px;
    place();
}

void LazyColumn::reset(int count, Factory factory, int estimatedHeight)
{
    for (auto &row : rows_)
        if (row) {
            row->hide();
            row->removeEventFilter(this);
            row->deleteLater();
        }
    factory_ = std::move(factory);
    estimate_ = std::max(1, estimatedHeight);
    rows_.assign(size_t(std::max(0, count)), nullptr);
    heights_.assign(size_t(std::max(0, count)), estimate_);
    place();
    fill();
}

QWidget *LazyColumn::rowAt(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return rows_[size_t(index)];
}

int LazyColumn::madeCount() const
{
    int n = 0;
    for (const auto &r : rows_)
        n += r ? 1 : 0;
    return n;
}

int LazyColumn::measure(QWidget *row) const
{
    const int w = width();
    if (w > 0 && row->hasHeightForWidth())
        return std::max(0, row->heightForWidth(w));
    return std::max(0, row->sizeHint().height());
}

QWidget *LazyColumn::ensureRow(int index)
{
    const bool had = rowAt(index) != nullptr;
    QWidget *row = makeRow(index);
    if (row && !had)
        place(); // where it belongs, not at the top until the next scroll makes a row
    return row;
}

QWidget *LazyColumn::makeRow(int index)
{
    if (index < 0 || index >= count() || !factory_)
        return nullptr;
    auto &slot = rows_[size_t(index)];
    if (!slot) {
        QWidget *row = factory_(index, this);
        if (!row)
            return nullptr;
        if (row->parentWidget() != this)
            row->setParent(this);
        slot = row;
        row->installEventFilter(this);
        heights_[size_t(index)] = measure(row);
        row->show();
        // A row made after the column was shown is news to assistive technology, which lists
        // a parent's children once and then follows announcements.
        QAccessibleEvent created(row, QAccessible::ObjectCreated);
        QAccessible::updateAccessibility(&created);
    }
    return slot;
}

QRect LazyColumn::visibleArea() const
{
    if (!isVisible())
        return {};
    QRect r = rect();
    for (const QWidget *w = this; w->parentWidget(); w = w->parentWidget()) {
        const QWidget *p = w->parentWidget();
        r &= QRect(mapFrom(p, QPoint(0, 0)), p->size());
        if (r.isEmpty())
            return {};
    }
    return r;
}

void LazyColumn::fill()
{
    if (!factory_ || width() <= 0)
        return;
    const QRect seen = visibleArea();
    if (seen.isEmpty())
        return;
    // One view's height of rows above and below, so a short scroll shows made rows.
    const int top = seen.top() - seen.height();
    const int bottom = seen.bottom() + seen.height();
    bool made = false;
    int y = 0;
    for (int i = 0; i < count() && y <= bottom; ++i) {
        if (y + heights_[size_t(i)] >= top && !rows_[size_t(i)]) {
            makeRow(i);
            made = true;
        }
        y += heights_[size_t(i)] + spacing_;
    }
    if (made)
        place();
}

void LazyColumn::place()
{
    if (placing_)
        return;
    placing_ = true;
    int y = 0;
    const int n = count();
    for (int i = 0; i < n; ++i) {
        if (QWidget *row = rows_[size_t(i)])
            row->setGeometry(0, y, width(), heights_[size_t(i)]);
        y += heights_[size_t(i)] + (i + 1 < n ? spacing_ : 0);
    }
    if (y != total_ || minimumHeight() != y) {
        total_ = y;
        setFixedHeight(y);
        updateGeometry();
    }
    placing_ = false;
}

QSize LazyColumn::sizeHint() const { return {QWidget::sizeHint().width(), total_}; }
QSize LazyColumn::minimumSizeHint() const { return {0, total_}; }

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
        QTimer::singleShot(0, this, &LazyColumn::fill);
        break;
    case QEvent::Resize: {
        const bool handled = QWidget::event(e);
        const auto *re = static_cast<QResizeEvent *>(e);
        if (re->oldSize().width() != width()) {
            for (int i = 0; i < count(); ++i)
                if (QWidget *row = rows_[size_t(i)])
                    heights_[size_t(i)] = measure(row);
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
        auto *row = static_cast<QWidget *>(watched);
        for (int i = 0; i < count(); ++i)
            if (rows_[size_t(i)] == row) {
                const int h = measure(row);
                if (h != heights_[size_t(i)]) {
                    heights_[size_t(i)] = h;
                    place();
                    fill();
                }
                break;
            }
    } else if (watched != this && watched->parent() != this
               && (e->type() == QEvent::Resize || e->type() == QEvent::Show || e->type() == QEvent::Move)) {
        // A move counts too: a sheet or page sliding in brings the column into view.
        QTimer::singleShot(0, this, &LazyColumn::fill);
    }
    return false;
}

} // namespace vorlo::platform
