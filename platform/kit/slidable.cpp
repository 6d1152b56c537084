/*
 * Lays one content widget and two action panes side by side and moves them together by a single
 * signed offset: positive shows the start pane, negative the end pane. Event filters on the
 * content tree turn a press, a sideways move and a release into a drag that ends in open() or
 * close(). Those keep the group at one open row, switch an application-wide press watch on and
 * off, and set the offset at once or through an animation. Button clicks and accessible pane
 * actions meet in runAction(), which starts closing the row before it calls the action.
 */
#include "platform/kit/slidable.h"

#include "platform/base/accessibility.h"
#include "platform/base/display_text.h"
#include "platform/kit/long_press.h"
#include "platform/kit/navigator.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vorlo::platform {

namespace {

constexpr int kDragThresholdPx = 8;
constexpr int kSlideMs = 200;

// One action of a pane: its colour, the icon over the label.
class ActionButton : public QAbstractButton {
public:
    ActionButton(const SlidableAction &a, QWidget *parent) : QAbstractButton(parent), action_(a)
    {
        setText(a.label);
        setIcon(a.icon);
        setEnabled(a.enabled);
        setObjectName(a.name.isEmpty() ? a.label : a.name);
        setAccessibleName(a.label);
        // Reached by Tab while its pane shows (a hidden pane's buttons are passed over).
        setFocusPolicy(Qt::TabFocus);
        setProperty(kMarksOwnFocusProperty, true); // in the ink of its tile
        setCursor(Qt::PointingHandCursor);
    }

protected:
    bool event(QEvent *e) override
    {
        // Esc closes the pane before the page's Esc (its back gesture) hears it.
        if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
            // Accepting the override makes Qt deliver Esc as an ordinary key press, which
            // keyPressEvent below turns into a close.
            e->accept();
            return true;
        }
        return QAbstractButton::event(e);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        const int key = e->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !e->isAutoRepeat()) {
            click();
            return;
        }
        if (key == Qt::Key_Escape) {
            // Back to the row, closed, as a tap beside the actions leaves it.
            if (auto *row = qobject_cast<Slidable *>(parentWidget() ? parentWidget()->parentWidget() : nullptr)) {
                row->close(); // the focus goes back to the row
                return;
            }
        }
        QAbstractButton::keyPressEvent(e);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (action_.radius > 0) {
            const qreal half = SlidableAction::kTileGap / 2.0;
            p.setPen(Qt::NoPen);
            p.setBrush(action_.background);
            p.drawRoundedRect(QRectF(rect()).adjusted(half, 0, -half, 0), action_.radius, action_.radius);
        } else {
            p.fillRect(rect(), action_.background);
        }
        if (hasFocus()) {
            // The keyboard's place, in the ink the tile carries.
            const qreal half = action_.radius > 0 ? SlidableAction::kTileGap / 2.0 : 0.0;
            p.setPen(QPen(action_.foreground, 2));
            p.setBrush(Qt::NoBrush);
            const qreal r = std::max(0, action_.radius - 3);
            p.drawRoundedRect(QRectF(rect()).adjusted(half + 3, 3, -half - 3, -3), r, r);
        }
        const int iconSize = 24;
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::DemiBold);
        const QFontMetrics fm(f);
        const bool hasIcon = !icon().isNull();
        const bool hasLabel = !text().isEmpty();
        // A label too wide for its share of the pane takes two lines.
        const int textWidth = width() - 8;
        const int lines = hasLabel && fm.horizontalAdvance(text()) > textWidth ? 2 : 1;
        // The stacked height decides the layout: with a font height of 16, an icon and a one-line
        // label need 24 + 4 + 16 = 44 px, so a row under 52 px puts them side by side.
        const int total = (hasIcon ? iconSize : 0) + (hasIcon && hasLabel ? 4 : 0)
            + (hasLabel ? fm.height() * lines : 0);
        if (hasIcon && hasLabel && total > height() - 8) {
            // A row too low for the icon over its label (a step of the step editor): side by side.
            const int side = std::min(iconSize, height() - 8);
            const int gap = 6;
            const QString label = fm.elidedText(text(), Qt::ElideRight, std::max(0, width() - 8 - side - gap));
            const int labelWidth = fm.horizontalAdvance(label);
            const int x = (width() - side - gap - labelWidth) / 2;
            const QRect iconBox(x, (height() - side) / 2, side, side);
            const QRect labelBox(x + side + gap, (height() - fm.height()) / 2, labelWidth, fm.height());
            icon().paint(&p, iconBox);
            p.setFont(f);
            p.setPen(action_.foreground);
            p.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter, label);
            setProperty(kDrawnBoxProperty, iconBox | labelBox);
            return;
        }
        int y = (height() - total) / 2;
        // The box covers whichever is wider, the label's column or the icon. A button 40 px wide
        // gives x 4 and width 32; one 28 px wide gives x 2 and width 24, the icon alone.
        setProperty(kDrawnBoxProperty,
                    QRect(std::min(4, (width() - iconSize) / 2), y, std::max(width() - 8, iconSize), total));
        if (hasIcon) {
            icon().paint(&p, QRect((width() - iconSize) / 2, y, iconSize, iconSize));
            y += iconSize + 4;
        }
        if (hasLabel) {
            p.setFont(f);
            p.setPen(action_.foreground);
            const QRect box(4, y, textWidth, fm.height() * lines);
            if (lines == 1)
                p.drawText(box, Qt::AlignCenter, text());
            else
                p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
        }
    }

private:
    SlidableAction action_;
};

// The next widget after w that Tab may stop at, shown or not.
QWidget *nextTabStop(QWidget *w)
{
    for (QWidget *at = w->nextInFocusChain(); at && at != w; at = at->nextInFocusChain())
        if (at->focusPolicy() & Qt::TabFocus)
            return at;
    return nullptr;
}

} // namespace

// ---- group ---------------------------------------------------------------------------------

void SlidableGroup::closeAll()
{
    if (open_)
        open_->close();
}

void SlidableGroup::opening(Slidable *row)
{
    // The old row's close() calls closed(), which clears open_, so the new row is stored only
    // after that. Opening the same row again closes nothing.
    if (open_ && open_ != row)
        open_->close();
    open_ = row;
}

void SlidableGroup::closed(Slidable *row)
{
    // Rows report this on each close, also when another row is the open one, so only the recorded
    // row may clear the entry.
    if (open_ == row)
        open_ = nullptr;
}

// ---- row -----------------------------------------------------------------------------------

Slidable::Slidable(QWidget *content, QWidget *parent) : QWidget(parent), anim_(new QVariantAnimation(this))
{
    setUp(content);
}

Slidable::Slidable(QWidget *parent, const std::function<QWidget *(QWidget *row)> &buildContent)
    : QWidget(parent), anim_(new QVariantAnimation(this))
{
    // The callback runs while content_ is still null, so it may use the row as a parent but must
    // not ask it for size hints, and it must not return null.
    setUp(buildContent(this));
}

void Slidable::setUp(QWidget *content)
{
    content_ = content;
    if (content_->parentWidget() != this)
        content_->setParent(this);
    // Giving a widget a new parent hides it, so it has to be shown again here.
    content_->show();
    watchTree(content_);
    anim_->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setOffset(v.toInt()); });
    connect(anim_, &QVariantAnimation::finished, this, [this] {
        // Settles on the exact end value, then reports by the offset after clamping: a pane that
        // has lost its width meanwhile ends as closed, not opened.
        setOffset(anim_->endValue().toInt());
        if (offset_ == 0)
            emit closed();
        else
            emit opened(openSide());
    });
    setSizePolicy(content_->sizePolicy());
}

Slidable::~Slidable()
{
    setOutsideWatch(false);
    if (group_)
        group_->closed(this);
}

void Slidable::setStartActions(const QList<SlidableAction> &actions, double extentRatio)
{
    start_.actions = actions;
    start_.ratio = std::clamp(extentRatio, 0.0, 1.0);
    buildPane(start_, Side::Start);
}

void Slidable::setEndActions(const QList<SlidableAction> &actions, double extentRatio)
{
    end_.actions = actions;
    end_.ratio = std::clamp(extentRatio, 0.0, 1.0);
    buildPane(end_, Side::End);
}

void Slidable::buildPane(Pane &pane, Side side)
{
    // Deleting the pane deletes its buttons as children, so the list must be emptied before
    // updateFocusPolicy() walks it.
    delete pane.widget;
    pane.widget = nullptr;
    pane.buttons.clear();
    if (pane.actions.isEmpty()) {
        updateFocusPolicy();
        layoutChildren();
        return;
    }
    pane.widget = new QWidget(this);
    pane.widget->setObjectName(side == Side::Start ? QStringLiteral("startActionPane")
                                                   : QStringLiteral("endActionPane"));
    for (int i = 0; i < pane.actions.size(); ++i) {
        auto *b = new ActionButton(pane.actions[i], pane.widget);
        connect(b, &QAbstractButton::clicked, this, [this, side, i] { runAction(side, i); });
        pane.buttons.append(b);
    }
    pane.widget->lower();
    updateFocusPolicy();
    layoutChildren();
    updateAccessibleRow();
}

QList<QWidget *> Slidable::tabStops() const
{
    QList<QWidget *> out{const_cast<Slidable *>(this)};
    for (const Pane *pane : {&start_, &end_})
        for (QAbstractButton *b : pane->buttons)
            out.append(b);
    return out;
}

void Slidable::updateFocusPolicy()
{
    // Only a row assistive technology can name is a stop of its own.
    const bool slides = accessibleRowName_ && slidingEnabled_ && (!start_.actions.isEmpty() || !end_.actions.isEmpty());
    setFocusPolicy(slides ? Qt::TabFocus : Qt::NoFocus);
    if (!slides)
        return;
    // New buttons go to the end of the window's Tab order: back beside the row.
    const QList<QWidget *> stops = tabStops();
    // Each stop is checked against the one before it and moved only when out of place. For two
    // start actions and one end action the pairs are row and first, first and second, second and
    // end action.
    for (qsizetype i = 1; i < stops.size(); ++i)
        if (nextTabStop(stops[i - 1]) != stops[i])
            QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void Slidable::openByKey(Side side)
{
    if (paneWidth(side) == 0)
        return;
    open(side, false); // at once: its buttons take the focus only once shown
    const Pane &pane = side == Side::Start ? start_ : end_;
    for (QAbstractButton *b : pane.buttons)
        if (b->isEnabled()) {
            b->setFocus(Qt::TabFocusReason);
            return;
        }
}

void Slidable::keyPressEvent(QKeyEvent *e)
{
    const int key = e->key();
    // Keys a field in the content leaves unused (Return in a line edit) are not for the row.
    if (!hasFocus() || e->isAutoRepeat()) {
        QWidget::keyPressEvent(e);
        return;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (openSide() != Side::None)
            close();
        else
            openByKey(start_.actions.isEmpty() ? Side::End : Side::Start);
        return;
    case Qt::Key_Right:
        openByKey(Side::Start);
        return;
    case Qt::Key_Left:
        openByKey(Side::End);
        return;
    case Qt::Key_Escape:
        if (openSide() != Side::None) {
            close();
            return;
        }
        break;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // The context key is the desktop's long press.
        if (isLongPressKey(*e) && !extraAccessibleActions_.isEmpty() && extraAccessibleActions_.first().second) {
            close(false);
            const auto run = extraAccessibleActions_.first().second; // it may replace the row's actions
            run();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(e);
}

void Slidable::setAccessibleRow(const QString &name, QList<AccessibleAction> extra)
{
    accessibleRowName_ = name;
    extraAccessibleActions_ = std::move(extra);
    setAccessible(this, name, QAccessible::ListItem);
    updateFocusPolicy();
    updateAccessibleRow();
}

void Slidable::updateAccessibleRow()
{
    if (!accessibleRowName_)
        return;
    AccessibleBehaviour behaviour;
    for (const Side side : {Side::Start, Side::End}) {
        const Pane &pane = side == Side::Start ? start_ : end_;
        // Disabled actions are left out, but i stays the position in the whole list: with a
        // disabled first action, the second is offered alone and still runs as index 1.
        for (int i = 0; i < pane.actions.size(); ++i)
            if (pane.actions[i].enabled)
                behaviour.actions.append({pane.actions[i].label, [this, side, i] { runAction(side, i); }});
    }
    behaviour.actions += extraAccessibleActions_;
    setAccessibleBehaviour(this, std::move(behaviour));
}

void Slidable::setSlidingEnabled(bool enabled)
{
    slidingEnabled_ = enabled;
    updateFocusPolicy();
    if (!enabled)
        close(false);
}

// The answer follows the offset, so a row counts as open from the first pixel shown, also in the
// middle of a drag or a slide.
Slidable::Side Slidable::openSide() const
{
    if (offset_ > 0)
        return Side::Start;
    if (offset_ < 0)
        return Side::End;
    return Side::None;
}

int Slidable::paneWidth(Side side) const
{
    const Pane &pane = side == Side::Start ? start_ : end_;
    if (side == Side::None || pane.actions.isEmpty())
        return 0;
    // Rounded to the nearest pixel: a row of 375 at a ratio of 0.5 gives 187.5 and so 188.
    // Recomputed on each call, so it follows the row's width.
    return int(std::lround(width() * pane.ratio));
}

void Slidable::open(Side side, bool animated)
{
    if (side == Side::None) {
        close(animated);
        return;
    }
    // A pane without width is refused before the group hears of it, so asking for a missing pane
    // does not close the open row.
    const int w = paneWidth(side);
    if (w == 0)
        return;
    if (group_)
        group_->opening(this);
    // The application-wide filter sees the events of every object, so it is installed only while
    // the row is open or opening.
    setOutsideWatch(true);
    const int target = side == Side::Start ? w : -w;
    if (animated)
        animateTo(target);
    else {
        // Stopping partway does not emit finished, so this path reports opened itself.
        anim_->stop();
        setOffset(target);
        emit opened(side);
    }
}

void Slidable::close(bool animated)
{
    // The focus on a pane that goes would pass to the next row: it stays with this one.
    if (const QWidget *f = QApplication::focusWidget();
        f && ((start_.widget && start_.widget->isAncestorOf(f)) || (end_.widget && end_.widget->isAncestorOf(f))))
        setFocus(Qt::OtherFocusReason);
    // These two steps come before the early return because a drag enters the row in the group at
    // its start, and may still end back at offset 0.
    setOutsideWatch(false);
    if (group_)
        group_->closed(this);
    // At offset 0 with a slide running, an opening has just begun and must still be stopped; only
    // a row at rest returns here without a signal.
    if (offset_ == 0 && anim_->state() != QAbstractAnimation::Running)
        return;
    if (animated)
        animateTo(0);
    else {
        anim_->stop();
        setOffset(0);
        emit closed();
    }
}

QAbstractButton *Slidable::actionButton(Side side, int index) const
{
    const Pane &pane = side == Side::Start ? start_ : end_;
    if (side == Side::None || index < 0 || index >= pane.buttons.size())
        return nullptr;
    return pane.buttons[index];
}

void Slidable::animateTo(int px)
{
    anim_->stop();
    // Nothing to animate: the end is reached at once and reported here, because no finished signal
    // will come.
    if (!Navigator::animationsEnabled() || px == offset_) {
        setOffset(px);
        if (px == 0)
            emit closed();
        else
            emit opened(openSide());
        return;
    }
    anim_->setDuration(kSlideMs);
    anim_->setStartValue(offset_);
    anim_->setEndValue(px);
    anim_->start();
}

void Slidable::setOffset(int px)
{
    // A side without actions has width 0, so the clamp keeps a drag that way at 0. With a start
    // pane of 188 and no end pane the range is 0 to 188.
    offset_ = std::clamp(px, -paneWidth(Side::End), paneWidth(Side::Start));
    layoutChildren();
}

void Slidable::layoutChildren()
{
    const int w = width(), h = height();
    content_->setGeometry(offset_, 0, w, h);
    if (start_.widget) {
        const int pw = paneWidth(Side::Start);
        start_.widget->setGeometry(offset_ - pw, 0, pw, h);
        start_.widget->setVisible(offset_ > 0);
        for (int i = 0; i < start_.buttons.size(); ++i) {
            // Taking each edge from the whole width leaves no gap from rounding: 200 px for three
            // buttons gives edges 0, 66, 133 and 200, so widths 66, 67 and 67.
            const int x0 = pw * i / int(start_.buttons.size()), x1 = pw * (i + 1) / int(start_.buttons.size());
            start_.buttons[i]->setGeometry(x0, 0, x1 - x0, h);
        }
    }
    if (end_.widget) {
        const int pw = paneWidth(Side::End);
        end_.widget->setGeometry(w + offset_, 0, pw, h);
        end_.widget->setVisible(offset_ < 0);
        for (int i = 0; i < end_.buttons.size(); ++i) {
            const int x0 = pw * i / int(end_.buttons.size()), x1 = pw * (i + 1) / int(end_.buttons.size());
            end_.buttons[i]->setGeometry(x0, 0, x1 - x0, h);
        }
    }
}

void Slidable::resizeEvent(QResizeEvent *)
{
    // An open pane keeps its share of the new width.
    if (offset_ > 0)
        offset_ = paneWidth(Side::Start);
    else if (offset_ < 0)
        offset_ = -paneWidth(Side::End);
    layoutChildren();
}

// The row has no layout, so it passes on the content's size wishes, raised to the content's
// explicit minimum size.
QSize Slidable::sizeHint() const { return content_->sizeHint().expandedTo(content_->minimumSize()); }
QSize Slidable::minimumSizeHint() const { return content_->minimumSizeHint().expandedTo(content_->minimumSize()); }
bool Slidable::hasHeightForWidth() const { return content_->hasHeightForWidth(); }
int Slidable::heightForWidth(int w) const { return content_->heightForWidth(w); }

bool Slidable::event(QEvent *e)
{
    // Esc on an open row closes it before the page's Esc (its back gesture) hears it.
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape
        && openSide() != Side::None && hasFocus()) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::Show || e->type() == QEvent::ParentChange)
        watchScrollArea();
    // Without a QLayout, a changed size hint in the content arrives here as a LayoutRequest;
    // updateGeometry() passes it on to the layout around the row.
    if (e->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::event(e);
}

void Slidable::watchScrollArea()
{
    // Drops the connection to the earlier bar first; a row shown many times would otherwise run
    // its close once for each time.
    if (scrollBar_)
        disconnect(scrollBar_, nullptr, this, nullptr);
    scrollBar_ = nullptr;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            scrollBar_ = area->verticalScrollBar();
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
                if (offset_ != 0 && !dragging_)
                    close();
            });
            return;
        }
    }
}

void Slidable::watchTree(QWidget *w)
{
    // Children receive mouse events before the row would, so each widget needs the filter.
    // Installing it twice on one widget keeps a single entry in Qt.
    w->installEventFilter(this);
    for (QObject *c : w->children())
        if (auto *cw = qobject_cast<QWidget *>(c))
            watchTree(cw);
}

void Slidable::setOutsideWatch(bool on)
{
    if (on == outsideWatch_)
        return;
    outsideWatch_ = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool Slidable::insideActions(const QPoint &global) const
{
    for (const Pane *pane : {&start_, &end_})
        if (pane->widget && pane->widget->isVisible()
            && pane->widget->rect().contains(pane->widget->mapFromGlobal(global)))
            return true;
    return false;
}

void Slidable::runAction(Side side, int index)
{
    const Pane &pane = side == Side::Start ? start_ : end_;
    // Callers hold only an index, so it is checked against the list as it is now, along with the
    // enabled state.
    if (index < 0 || index >= pane.actions.size() || !pane.actions[index].enabled)
        return;
    const auto action = pane.actions[index].onPressed; // the action may delete this row
    // With animations on this only starts the slide, so the action runs while the row is still
    // moving; nothing of the row is used after the call.
    close();
    if (action)
        action();
}

bool Slidable::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Presses anywhere while open (the application-wide watch).
    if (outsideWatch_ && watched->isWidgetType() && type == QEvent::MouseButtonPress && !dragging_) {
        auto *e = static_cast<QMouseEvent *>(event);
        const QPoint g = e->globalPosition().toPoint();
        if (!insideActions(g)) {
            // The window test matters when a dialog or popup lies over the row: a press there can
            // fall within the row's rectangle and still has to reach its own widget.
            const bool onRow = rect().contains(mapFromGlobal(g))
                && window() == static_cast<QWidget *>(watched)->window();
            close();
            return onRow;
        }
        return false;
    }
    // Widgets added to the content later get the filter as well, or a drag starting on them would
    // go unnoticed.
    if (type == QEvent::ChildAdded) {
        auto *ce = static_cast<QChildEvent *>(event);
        if (auto *w = qobject_cast<QWidget *>(ce->child()))
            watchTree(w);
        return false;
    }
    if (!slidingEnabled_ || (start_.actions.isEmpty() && end_.actions.isEmpty()))
        return false;
    auto *target = qobject_cast<QWidget *>(watched);
    // With the application-wide watch on, events of foreign widgets arrive here too; only the
    // content's own tree may start a drag.
    if (!target || (target != content_ && !content_->isAncestorOf(target)))
        return false;
    switch (type) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            // A press catches a running slide, and the drag goes on from the offset reached. The
            // press itself still reaches the content, so a tap works there.
            anim_->stop();
            pressed_ = true;
            dragging_ = false;
            pressGlobal_ = e->globalPosition().toPoint();
            pressOffset_ = offset_;
        }
        return false;
    }
    case QEvent::MouseMove: {
        if (!pressed_)
            return false;
        auto *e = static_cast<QMouseEvent *>(event);
        const QPoint d = e->globalPosition().toPoint() - pressGlobal_;
        if (!dragging_) {
            // Judged from the press point: (9, 4) starts a drag, while (8, 0) is too short and (9,
            // 9) is not more sideways than vertical, which leaves vertical scrolling to others.
            if (std::abs(d.x()) <= kDragThresholdPx || std::abs(d.x()) <= std::abs(d.y()))
                return false;
            dragging_ = true;
            if (group_)
                group_->opening(this);
            emit dragStarted();
        }
        setOffset(pressOffset_ + d.x());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!pressed_)
            return false;
        pressed_ = false;
        if (!dragging_)
            return false;
        dragging_ = false;
        // Half is whole-number division: for a pane of 187 px it is 93, so letting go at 93 opens
        // and at 92 closes. The sign test keeps offset 0 out even when the pane width is 0.
        if (offset_ > 0 && offset_ >= paneWidth(Side::Start) / 2)
            open(Side::Start);
        else if (offset_ < 0 && -offset_ >= paneWidth(Side::End) / 2)
            open(Side::End);
        else
            close();
        // The release after a drag is kept from the content, so the drag does not also count as a
        // click there.
        return true;
    }
    default:
        return false;
    }
}

} // namespace vorlo::platform
