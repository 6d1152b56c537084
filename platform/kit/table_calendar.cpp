/*
 * Shows a calendar grid of one week, two weeks or a month, whose page follows from one focused
 * day. Setters that change the days, names or selection end in rebuild(), which works out the
 * visible days, fills a pool of reused day cells, refreshes names, arrows and height, and has
 * layoutCells() place everything. While painting, cells ask the calendar for style, selection and
 * markers. Arrow clicks and sideways drags go to showPage(); vertical drags only emit the format
 * they ask for, and a tap only emits the day, so the owner answers by calling the setters.
 */
#include "platform/kit/table_calendar.h"

#include "platform/base/accessibility.h"
#include "platform/base/display_text.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vorlo::platform {

namespace {

constexpr int kHeaderHeight = 48;
constexpr int kWeekdayHeight = 24;
constexpr int kRowHeight = 52;
// A record's marker sits under the day's circle, clear of it: in the circle it would bite it.
constexpr double kMarker = 6;
constexpr double kMarkerBottom = 4;
constexpr double kMarkerGap = 4;
constexpr int kGesturePx = 40;

bool isWeekend(QDate d) { return d.dayOfWeek() >= 6; }

// Days since the Sunday that starts d's week.
int sundayOffset(QDate d) { return d.dayOfWeek() % 7; }

// An arrow button that reads its colour from the calendar at each paint, which is why setStyle()
// has to update both arrows.
class Chevron : public QAbstractButton {
public:
    Chevron(bool next, TableCalendar *calendar) : QAbstractButton(calendar), next_(next), calendar_(calendar)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(next ? QStringLiteral("Next") : QStringLiteral("Previous"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = calendar_->style().text;
        if (!isEnabled())
            c.setAlphaF(0.25f);
        QPen pen(c, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const QPointF m = QRectF(rect()).center();
        const double s = 5;
        QPainterPath path;
        if (next_) {
            path.moveTo(m.x() - s / 2, m.y() - s);
            path.lineTo(m.x() + s / 2, m.y());
            path.lineTo(m.x() - s / 2, m.y() + s);
        } else {
            path.moveTo(m.x() + s / 2, m.y() - s);
            path.lineTo(m.x() - s / 2, m.y());
            path.lineTo(m.x() + s / 2, m.y() + s);
        }
        p.drawPath(path);
    }

private:
    bool next_;
    TableCalendar *calendar_;
};

class DayCell : public QAbstractButton {
public:
    explicit DayCell(TableCalendar *calendar) : QAbstractButton(calendar), calendar_(calendar)
    {
        // Checkable so that the selected state is also known outside painting. rebuild() sets it
        // from the predicate, and the empty nextCheckState() keeps a click from toggling it.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    QDate date;
    bool outside = false;

    void nextCheckState() override {} // the owner decides what is selected

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const CalendarStyle &s = calendar_->style();
        const bool selected = calendar_->isSelected(date);
        const bool today = date == calendar_->today();
        const QRectF marker(width() / 2.0 - kMarker / 2, height() - kMarkerBottom - kMarker, kMarker, kMarker);
        // The disc takes the room above the marker, or the cell's width if that is less. In a cell
        // 45 by 52 the marker's top is at 42, so d is min(37, 34) = 34 and the disc spans 4 to 38.
        const double d = std::min(width() - 8.0, marker.top() - kMarkerGap - 4);
        const QRectF disc(QRectF(rect()).center().x() - d / 2, marker.top() - kMarkerGap - d, d, d);
        QColor text = outside ? s.outsideText : isWeekend(date) ? s.weekendText : s.text;
        QFont f = s.dayFont;
        if (selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(s.selectedFill);
            p.drawEllipse(disc);
            text = s.selectedText;
            f.setWeight(QFont::DemiBold);
        } else if (today) {
            p.setPen(Qt::NoPen);
            p.setBrush(s.todayFill);
            p.drawEllipse(disc);
            f.setWeight(QFont::DemiBold);
        }
        if (!isEnabled())
            text.setAlphaF(text.alphaF() * 0.4f);
        p.setFont(f);
        p.setPen(text);
        p.drawText(disc, Qt::AlignCenter, QString::number(date.day()));
        QVariantList inks;
        if (calendar_->hasMarker(date)) {
            p.setPen(Qt::NoPen);
            p.setBrush(s.marker);
            p.drawEllipse(marker);
            // With room around it, so the ground it stands on is in its box.
            inks << drawnInk(marker.adjusted(-3, -3, 3, 3).toAlignedRect(), s.marker, true);
        }
        // The cell is reused for other days, so an empty list must replace an old marker's entry;
        // an unchanged list is not written again on each repaint.
        if (property(kDrawnInkProperty).toList() != inks)
            setProperty(kDrawnInkProperty, inks);
    }

private:
    TableCalendar *calendar_;
};

} // namespace

TableCalendar::TableCalendar(QWidget *parent)
    : QWidget(parent), first_(2024, 1, 1), last_(2030, 12, 31), today_(QDate::currentDate()), focused_(today_),
      previous_(new Chevron(false, this)), next_(new Chevron(true, this)), heading_(new QWidget(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The title and weekday names are painted by paintEvent(); these widgets carry them for
    // assistive technology and let presses through to the calendar.
    heading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessible(heading_, QString(), QAccessible::Heading);
    for (int c = 0; c < 7; ++c) {
        auto *label = new QWidget(this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessible(label, QString(), QAccessible::ColumnHeader);
        weekdayLabels_.append(label);
    }
    connect(previous_, &QAbstractButton::clicked, this, [this] { showPage(-1); });
    connect(next_, &QAbstractButton::clicked, this, [this] { showPage(1); });
    rebuild();
}

void TableCalendar::setRange(QDate firstDay, QDate lastDay)
{
    // The first day must not lie after the last, since both go to std::clamp as bounds. The
    // focused day is left as it is, so set the range before the day.
    first_ = firstDay;
    last_ = lastDay;
    rebuild();
}

void TableCalendar::setToday(QDate today)
{
    today_ = today;
    update();
    for (auto *c : cells_)
        c->update();
}

void TableCalendar::setFocusedDay(QDate day)
{
    if (!day.isValid())
        return;
    focused_ = std::clamp(day, first_, last_);
    rebuild();
}

void TableCalendar::setFormat(CalendarFormat format)
{
    // No signal comes from here, so an owner can call it in answer to formatChanged without a
    // loop.
    if (format_ == format)
        return;
    format_ = format;
    rebuild();
    updateGeometry();
}

void TableCalendar::setLocale(const QLocale &locale)
{
    locale_ = locale;
    rebuild();
}

void TableCalendar::setSelectedPredicate(std::function<bool(QDate)> isSelected)
{
    selected_ = std::move(isSelected);
    // Cells hold the checked state that rebuild() gave them, so an owner whose selection changes
    // has to cause a rebuild, for instance by setting the predicate again.
    rebuild();
}

void TableCalendar::setMarkerPredicate(std::function<bool(QDate)> hasMarker)
{
    marker_ = std::move(hasMarker);
    describeCells();
    for (auto *c : cells_)
        c->update();
}

void TableCalendar::setMarkerDescription(const QString &text)
{
    markerDescription_ = text;
    describeCells();
}

void TableCalendar::describeCells()
{
    for (auto *c : cells_) {
        const QString description = hasMarker(static_cast<DayCell *>(c)->date) ? markerDescription_ : QString();
        if (c->accessibleDescription() != description)
            c->setAccessibleDescription(description);
    }
}

void TableCalendar::setStyle(const CalendarStyle &style)
{
    style_ = style;
    update();
    for (auto *c : cells_)
        c->update();
    previous_->update();
    next_->update();
}

// Pages begin on a Sunday. In a month whose first is a Wednesday the page starts three days
// earlier; the other formats start with the focused day's own week.
QDate TableCalendar::pageStart(QDate focused) const
{
    if (format_ == CalendarFormat::Month) {
        const QDate firstOfMonth(focused.year(), focused.month(), 1);
        return firstOfMonth.addDays(-sundayOffset(firstOfMonth));
    }
    return focused.addDays(-sundayOffset(focused));
}

int TableCalendar::rows() const
{
    switch (format_) {
    case CalendarFormat::Week:
        return 1;
    case CalendarFormat::TwoWeeks:
        return 2;
    case CalendarFormat::Month:
        break;
    }
    const QDate start = pageStart(focused_);
    const QDate lastOfMonth(focused_.year(), focused_.month(), focused_.daysInMonth());
    // Counts whole weeks up to the last day, plus the one it lies in. A 31-day month from a
    // Wednesday gives 33 / 7 = 4, so 5 rows; 28 days from a Sunday give 27 / 7 = 3, so 4 rows.
    return int(start.daysTo(lastOfMonth) / 7) + 1;
}

QList<QDate> TableCalendar::visibleDays() const
{
    QList<QDate> out;
    const QDate start = pageStart(focused_);
    for (int i = 0; i < rows() * 7; ++i)
        out.append(start.addDays(i));
    return out;
}

QString TableCalendar::title() const
{
    if (locale_.language() == QLocale::Chinese)
        return locale_.toString(focused_, QStringLiteral("yyyy年M月"));
    return locale_.toString(focused_, QStringLiteral("MMMM yyyy"));
}

QAbstractButton *TableCalendar::dayButton(QDate day) const
{
    // Hidden cells of the pool keep an old date, so they must not match. isVisible() also needs
    // the window shown: before that the answer is null.
    for (auto *c : cells_)
        if (static_cast<DayCell *>(c)->date == day && c->isVisible())
            return c;
    return nullptr;
}

void TableCalendar::rebuild()
{
    const QList<QDate> days = visibleDays();
    // The pool only grows. A longer month adds cells and a shorter one hides the rest, so a cell
    // whose release led to this call is still there afterwards.
    while (cells_.size() < days.size()) {
        auto *cell = new DayCell(this);
        cell->installEventFilter(this);
        connect(cell, &QAbstractButton::clicked, this, [this, cell] {
            // Read at the click, not captured, because the cell stands for another day after each
            // page change.
            const QDate d = cell->date;
            emit daySelected(d, d);
        });
        cells_.append(cell);
    }
    for (int i = 0; i < cells_.size(); ++i) {
        auto *cell = static_cast<DayCell *>(cells_[i]);
        if (i >= days.size()) {
            cell->hide();
            continue;
        }
        cell->date = days[i];
        cell->outside = format_ == CalendarFormat::Month && days[i].month() != focused_.month();
        cell->setEnabled(days[i] >= first_ && days[i] <= last_);
        cell->setChecked(isSelected(days[i]));
        cell->setAccessibleName(locale_.toString(days[i], QLocale::LongFormat));
        cell->setText(QString::number(days[i].day()));
        cell->show();
        cell->update();
    }
    describeCells();
    heading_->setAccessibleName(title());
    for (int c = 0; c < 7; ++c)
        weekdayLabels_[c]->setAccessibleName(locale_.dayName(c == 0 ? 7 : c, QLocale::ShortFormat));
    previous_->setEnabled(pageStart(focused_) > first_);
    next_->setEnabled(pageStart(focused_).addDays(rows() * 7 - 1) < last_);
    // Height follows the number of rows: 5 rows give 48 + 24 + 260 + 8 = 340, a single week 132.
    setFixedHeight(preferredHeight());
    // Called directly, since a page with the same number of rows brings no resize event.
    layoutCells();
    update();
}

void TableCalendar::layoutCells()
{
    previous_->setGeometry(4, 4, 40, kHeaderHeight - 8);
    next_->setGeometry(width() - 44, 4, 40, kHeaderHeight - 8);
    heading_->setGeometry(48, 0, width() - 96, kHeaderHeight);
    // Both edges of a column are cut to whole pixels from the same products, so columns meet
    // without gaps: at a width of 320 the edges begin 0, 45, 91, 137 and the widths 45, 46, 46.
    const double cw = width() / 7.0;
    for (int c = 0; c < 7; ++c)
        weekdayLabels_[c]->setGeometry(int(c * cw), kHeaderHeight, int((c + 1) * cw) - int(c * cw), kWeekdayHeight);
    const int top = kHeaderHeight + kWeekdayHeight;
    const int n = rows() * 7;
    for (int i = 0; i < n && i < cells_.size(); ++i) {
        const int r = i / 7, c = i % 7;
        cells_[i]->setGeometry(int(c * cw), top + r * kRowHeight, int((c + 1) * cw) - int(c * cw), kRowHeight);
    }
}

int TableCalendar::preferredHeight() const { return kHeaderHeight + kWeekdayHeight + rows() * kRowHeight + 8; }
QSize TableCalendar::sizeHint() const { return {320, preferredHeight()}; }

void TableCalendar::resizeEvent(QResizeEvent *) { layoutCells(); }

void TableCalendar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(style_.titleFont);
    p.setPen(style_.text);
    p.drawText(QRect(48, 0, width() - 96, kHeaderHeight), Qt::AlignCenter, title());
    p.setFont(style_.weekdayFont);
    const double cw = width() / 7.0;
    for (int c = 0; c < 7; ++c) {
        const int dayOfWeek = c == 0 ? 7 : c; // Sunday first
        p.setPen(dayOfWeek >= 6 ? style_.weekendLabel : style_.weekdayLabel);
        p.drawText(QRectF(c * cw, kHeaderHeight, cw, kWeekdayHeight), Qt::AlignCenter,
                   locale_.dayName(dayOfWeek, QLocale::ShortFormat));
    }
}

void TableCalendar::showPage(int delta)
{
    QDate next;
    switch (format_) {
    case CalendarFormat::Month:
        // The month is entered at its first day; the clamp below moves that into the range, so a
        // range starting on the 10th focuses the 10th.
        next = QDate(focused_.year(), focused_.month(), 1).addMonths(delta);
        break;
    case CalendarFormat::TwoWeeks:
        next = focused_.addDays(qint64(14) * delta);
        break;
    case CalendarFormat::Week:
        next = focused_.addDays(qint64(7) * delta);
        break;
    }
    // A page must keep at least one day of the range.
    if (delta < 0 && pageStart(next).addDays(rows() * 7 - 1) < first_)
        return;
    if (delta > 0 && pageStart(next) > last_)
        return;
    next = std::clamp(next, first_, last_);
    if (next == focused_)
        return;
    focused_ = next;
    rebuild();
    updateGeometry();
    emit pageChanged(focused_);
}

void TableCalendar::dragFormat(bool up)
{
    CalendarFormat f = format_;
    // Dragging up shrinks one step, month to two weeks to week, and down grows the same way. At
    // either end f equals format_ and nothing is emitted.
    if (up)
        f = format_ == CalendarFormat::Month ? CalendarFormat::TwoWeeks : CalendarFormat::Week;
    else
        f = format_ == CalendarFormat::Week ? CalendarFormat::TwoWeeks : CalendarFormat::Month;
    if (f != format_)
        emit formatChanged(f);
}

void TableCalendar::gestureEnded(QPoint delta)
{
    // A tie counts as sideways, and a drag to the left goes forward: (-30, 20) shows the next
    // page, (10, -45) asks for a smaller format.
    if (std::abs(delta.x()) >= std::abs(delta.y()))
        showPage(delta.x() < 0 ? 1 : -1);
    else
        dragFormat(delta.y() < 0);
}

void TableCalendar::mousePressEvent(QMouseEvent *e)
{
    // Presses on a day cell come through eventFilter() instead; both ways share pressed_ and
    // pressAt_.
    pressed_ = true;
    pressAt_ = e->globalPosition().toPoint();
}

void TableCalendar::mouseReleaseEvent(QMouseEvent *e)
{
    if (!pressed_)
        return;
    pressed_ = false;
    const QPoint delta = e->globalPosition().toPoint() - pressAt_;
    if (delta.manhattanLength() >= kGesturePx)
        gestureEnded(delta);
}

bool TableCalendar::eventFilter(QObject *watched, QEvent *e)
{
    // A drag that starts on a day is a gesture, not a tap.
    if (e->type() == QEvent::MouseButtonPress) {
        pressAt_ = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
        pressed_ = true;
    } else if (e->type() == QEvent::MouseButtonRelease && pressed_) {
        pressed_ = false;
        const QPoint delta = static_cast<QMouseEvent *>(e)->globalPosition().toPoint() - pressAt_;
        if (delta.manhattanLength() >= kGesturePx) {
            // The button does not see this release, so it is raised by hand and no click follows;
            // a shorter move falls through and stays a tap.
            static_cast<QAbstractButton *>(watched)->setDown(false);
            gestureEnded(delta);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace vorlo::platform
