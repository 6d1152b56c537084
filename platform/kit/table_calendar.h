#pragma once
// TableCalendar: a month, two-week or week calendar with a header (previous chevron, the
// month title, next chevron), weekday labels and one button per visible day. QCalendarWidget
// has no week formats, so this is our own.
//
// The owner keeps the state and hands it in (focused day, format, which day is selected,
// which days get a marker dot); the calendar reports what the user did:
//   daySelected(day, focusedDay)  a day tapped (also a day of a neighbouring month)
//   formatChanged(format)         a vertical drag: up shrinks month -> two weeks -> week,
//                                 down grows it back
//   pageChanged(focusedDay)       the chevrons or a horizontal drag moved to another page;
//                                 the calendar shows that page at once
// Weeks start on Sunday; Saturday and Sunday are weekend days. The page of a focused day is
// the weeks of its month (month format), its week and the next (two weeks) or its week.
// Days outside [firstDay, lastDay] are shown but cannot be tapped, and no page beyond the
// range is shown.

#include <QColor>
#include <QDate>
#include <QLocale>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace vorlo::platform {

enum class CalendarFormat { Month, TwoWeeks, Week };

struct CalendarStyle {
    QColor text;        // day numbers, the title and the chevrons
    QColor weekendText; // weekend numbers
    QColor outsideText; // days of neighbouring months
    QColor weekdayLabel;
    QColor weekendLabel;
    QColor todayFill;
    QColor selectedFill;
    QColor selectedText;
    QColor marker;
    QFont dayFont, titleFont, weekdayFont;
};

class TableCalendar : public QWidget {
    Q_OBJECT
public:
    explicit TableCalendar(QWidget *parent = nullptr);

    void setRange(QDate firstDay, QDate lastDay);
    void setToday(QDate today);
    void setFocusedDay(QDate day);
    void setFormat(CalendarFormat format);
    void setLocale(const QLocale &locale);
    void setSelectedPredicate(std::function<bool(QDate)> isSelected);
    void setMarkerPredicate(std::function<bool(QDate)> hasMarker);
    // What a screen reader hears for a day with a marker (the dot says it to the eye).
    void setMarkerDescription(const QString &text);
    void setStyle(const CalendarStyle &style);

    QDate focusedDay() const { return focused_; }
    CalendarFormat format() const { return format_; }
    QDate firstDay() const { return first_; }
    QDate lastDay() const { return last_; }
    // The days of the page shown, Sunday first, whole weeks.
    QList<QDate> visibleDays() const;
    QString title() const;
    bool hasMarker(QDate day) const { return marker_ && marker_(day); }
    bool isSelected(QDate day) const { return selected_ && selected_(day); }
    QDate today() const { return today_; }
    // The button of a visible day, else null.
    QAbstractButton *dayButton(QDate day) const;
    QAbstractButton *previousButton() const { return previous_; }
    QAbstractButton *nextButton() const { return next_; }
    const CalendarStyle &style() const { return style_; }

    // What a user's gesture would do: move a page, or change the format by one step.
    void showPage(int delta);
    void dragFormat(bool up);

    // The height follows the number of week rows shown (fixed, so any layout keeps it).
    int preferredHeight() const;
    QSize sizeHint() const override;

signals:
    void daySelected(QDate day, QDate focusedDay);
    void formatChanged(vorlo::platform::CalendarFormat format);
    void pageChanged(QDate focusedDay);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void describeCells();
    void layoutCells();
    int rows() const;
    QDate pageStart(QDate focused) const;
    void gestureEnded(QPoint delta);

    QDate first_, last_, today_, focused_;
    CalendarFormat format_ = CalendarFormat::Month;
    QLocale locale_;
    std::function<bool(QDate)> selected_, marker_;
    CalendarStyle style_;
    QAbstractButton *previous_;
    QAbstractButton *next_;
    QList<QAbstractButton *> cells_;
    // The painted title and weekday labels, for assistive technology, each over its text.
    QWidget *heading_;
    QList<QWidget *> weekdayLabels_;
    QString markerDescription_;
    QPoint pressAt_;
    bool pressed_ = false;
};

} // namespace vorlo::platform
