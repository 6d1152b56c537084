/*
 * Paints the weekday circles and turns presses and drags on them into day numbers for two
 * callbacks. The selector does not change its own selection: it tells the owner, who answers
 * through setSelectedDays, and that repaints. Painting, hit testing and the child controls share
 * circleRect, so they cannot drift apart. A press clears the drag flag, a move may set it, and the
 * release reads it to tell a tap from a drag.
 */
#include "app/ui/screens/create/create_task_parts.h"

#include "app/data/localization/app_locale.h"
#include "app/data/localization/app_strings.h"
#include "app/ui/kit/focus_ring.h"
#include "app/ui/theme/app_theme.h"

#include "platform/base/accessibility.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace vorlo::detail {

SwipeableDaySelector::SwipeableDaySelector(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(44);
    // A press takes the focus from a field; Tab goes to each day instead of the row of them.
    setFocusPolicy(Qt::ClickFocus);
    // The circles are painted; each gets a check box of its own over it that a screen reader
    // can toggle and Tab reaches, Space ticking it (the pointer still talks to the selector itself).
    for (int day = 1; day <= 7; ++day) {
        // The handlers look up onToggle and selected_ when they run, so the owner may set the
        // callback after construction.
        auto *control = new QWidget(this);
        control->setAttribute(Qt::WA_TransparentForMouseEvents);
        platform::setAccessible(control, QLocale(QLocale::English).dayName(day), QAccessible::CheckBox);
        platform::setAccessibleBehaviour(control,
                                         {.press =
                                              [this, day] {
                                                  if (onToggle)
                                                      onToggle(day);
                                              },
                                          .checked = [this, day] { return selected_.contains(day); }});
        FocusRing::attach(control, 20);
        dayControls_.append(control);
    }
}

void SwipeableDaySelector::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (int day = 1; day <= 7; ++day)
        dayControls_[day - 1]->setGeometry(circleRect(day));
}

void SwipeableDaySelector::setSelectedDays(const QList<int> &days)
{
    selected_ = days;
    update();
}

void SwipeableDaySelector::setLanguage(const QString &language)
{
    language_ = language;
    const QLocale locale = AppLocale::localeFor(language);
    for (int day = 1; day <= 7; ++day)
        dayControls_[day - 1]->setAccessibleName(locale.dayName(day));
    update();
}

QRect SwipeableDaySelector::circleRect(int day) const
{
    // Spreads the space left by seven circles of 40 over six gaps. At a width of 320 the gap is
    // about 6.67, so day 2 starts at 47 and day 7 at 280, ending at the right edge. Below 280 the
    // gap turns negative and the circles overlap.
    const int d = 40;
    const double gap = (width() - 7.0 * d) / 6.0;
    const int x = int(std::lround((day - 1) * (d + gap)));
    return QRect(x, (height() - d) / 2, d, d);
}

int SwipeableDaySelector::dayAt(const QPoint &p) const
{
    // Tests the circle's bounding square, so its corners count too; 0 means a gap or a place
    // outside.
    for (int day = 1; day <= 7; ++day)
        if (circleRect(day).contains(p)) // left and top edges in, right and bottom out
            return day;
    return 0;
}

void SwipeableDaySelector::paintEvent(QPaintEvent *)
{
    const bool dark = AppTheme::isDarkAt(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(AppTheme::font(12, QFont::Bold));
    for (int day = 1; day <= 7; ++day) {
        const QRect r = circleRect(day);
        const bool on = selected_.contains(day);
        const QColor fill = on ? (AppTheme::of(dark).ink) : AppTheme::of(dark).toggleOff;
        const QColor text = on ? (AppTheme::of(dark).onInk) : (AppTheme::of(dark).ink);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r);
        p.setPen(text);
        p.drawText(r, Qt::AlignCenter, AppStrings::get(QStringLiteral("day_") + QString::number(day), language_));
    }
}

void SwipeableDaySelector::mousePressEvent(QMouseEvent *e)
{
    pressed_ = true;
    dragging_ = false;
    pressPos_ = e->position().toPoint();
}

void SwipeableDaySelector::mouseMoveEvent(QMouseEvent *e)
{
    if (!pressed_)
        return;
    const QPoint pos = e->position().toPoint();
    // Under 6 px, across plus down, the press still counts as a tap: a move of (3, 2) does, (4, 2)
    // starts a drag.
    if (!dragging_ && (pos - pressPos_).manhattanLength() < 6)
        return;
    dragging_ = true;
    const int day = dayAt(pos);
    // The last day stays remembered over the gaps, so going from circle 3 into the gap and back
    // reports nothing new, while 3, 4, 3 reports three times.
    if (!day || (lastHoveredDay_ && *lastHoveredDay_ == day))
        return;
    lastHoveredDay_ = day;
    if (onSelect)
        onSelect(day);
}

void SwipeableDaySelector::mouseReleaseEvent(QMouseEvent *e)
{
    if (pressed_ && !dragging_) {
        const int day = dayAt(e->position().toPoint());
        if (day && onToggle)
            onToggle(day);
    }
    pressed_ = false;
    dragging_ = false;
    lastHoveredDay_.reset();
}

} // namespace vorlo::detail
