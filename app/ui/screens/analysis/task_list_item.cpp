/*
 * Paints one record as a single button-like row and turns input into the two callbacks it was
 * given. A click reaches the tap callback, while a held press or the context key reaches the
 * long-press callback; either may be empty. The constructor sets the name and description for
 * assistive technology, and nameLongPress adds the long press as an action afterwards. Painting
 * reads the record and the pressed state afresh, so there are no child widgets to keep in step.
 */
#include "app/ui/screens/analysis/task_list_item.h"
#include "platform/base/display_text.h"

#include "app/data/repositories/task_queries.h"
#include "app/ui/screens/analysis/analysis_records.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/insight_palette.h"
#include "platform/base/accessibility.h"
#include "platform/kit/long_press.h"

#include <QKeyEvent>
#include <QPainter>

namespace vorlo {

TaskListItem::TaskListItem(Task task, bool isDark, std::function<void()> onLongPress, std::function<void()> onTap,
                           QWidget *parent)
    : QAbstractButton(parent), task_(std::move(task)), dark_(isDark), onLongPress_(std::move(onLongPress)),
      onTap_(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A stored title may be megabytes: what shows, and is named, is its start.
    setText(platform::displayText(task_.title()));
    setAccessibleName(platform::displayText(task_.title()));
    setAccessibleDescription(timeText());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_)
            onTap_();
    });
    if (onLongPress_) {
        auto *press = new platform::LongPressDetector(this);
        connect(press, &platform::LongPressDetector::longPressStarted, this, [this](QPoint) {
            // Lifting the pressed state first means the release that ends the hold finds no
            // pressed button and does not click, so the tap callback does not run as well.
            setDown(false);
            onLongPress_();
        });
    }
}

void TaskListItem::nameLongPress(const QString &name)
{
    // Callers may name every item: without a long-press callback this leaves the item as it was.
    if (!onLongPress_)
        return;
    platform::setAccessible(this, accessibleName(), QAccessible::Button);
    platform::setAccessibleBehaviour(this, {.actions = {{name, [this] { onLongPress_(); }}}});
}

void TaskListItem::keyPressEvent(QKeyEvent *event)
{
    // The context key is the desktop's long press, as on a task card.
    if (!platform::takeLongPressKey(*event, onLongPress_))
        QAbstractButton::keyPressEvent(event);
}

// The locale is fixed to US English, so the month does not follow the app's language: 3 March at
// 14:05 local time reads "Mar 3, 14:05".
QString TaskListItem::timeText() const
{
    const QDateTime when = recordTime(task_).toLocalTime();
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(when, QStringLiteral("MMM d, HH:mm"));
}

void TaskListItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = AppTheme::of(dark_);
    const QColor ink = AppTheme::of(dark_).ink;
    QColor ground = ink;
    ground.setAlphaF(isDown() ? 0.08f : 0.04f);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    const QRectF box(rect());
    p.drawRoundedRect(box, 12, 12);
    p.setBrush(task_.isCompleted() ? t.success : t.danger);
    p.drawRoundedRect(QRectF(16, box.center().y() - 5, 10, 10), 3, 3);
    // The text column lies between the square and the touch icon: at a width of 300 it runs from
    // 40 to 258, leaving 218 for the title and the time.
    const double left = 16 + 10 + 14;
    const double right = width() - 16 - 18 - 8;
    QFont tf = AppTheme::font(15, QFont::DemiBold);
    tf.setStrikeOut(task_.isAbandoned());
    p.setFont(tf);
    p.setPen(ink);
    const QRectF titleBox(left, 12, right - left, 20);
    p.drawText(
        titleBox, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(tf).elidedText(platform::displayText(task_.title()), Qt::ElideRight, int(titleBox.width())));
    QColor dim = ink;
    dim.setAlphaF(0.5f);
    p.setFont(AppTheme::font(12));
    p.setPen(dim);
    p.drawText(QRectF(left, 34, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter, timeText());
    QColor hint = ink;
    hint.setAlphaF(0.3f);
    AppIcons::paint(p, AppIcon::TouchApp, QRectF(width() - 16 - 18, box.center().y() - 9, 18, 18), hint);
}

} // namespace vorlo
