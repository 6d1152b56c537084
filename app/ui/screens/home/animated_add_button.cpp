/*
 * Draws the add button and the menu it unfolds over the window: a dim layer with four items, put
 * into the navigator's overlay. A tap runs the tap action and a long press toggles the menu; keys
 * and screen reader actions lead to the same two paths. One controller moves value_ between 0 and
 * 1, and each step is copied into the layer and its items, which work out their own look from it.
 * Choosing an item closes the menu first and then runs its action. The layer is not the button's
 * child, so closing the menu and the destructor both have to remove it.
 */
#include "app/ui/screens/home/animated_add_button.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/backdrop_blur.h"
#include "platform/kit/long_press.h"
#include "platform/kit/navigator.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace vorlo::detail {

namespace {

// The label is a string key that doubles as the item's object name. The delay is the share of the
// controller's run that passes before the item starts to unfold; it must stay below 1, since
// paintEvent divides by 1 - delay.
struct Item {
    const char *label;
    AppIcon icon;
    double delay;
};
// The order is tied to the actions array in openMenu, which is indexed by position: reorder or
// extend both together.
const Item kItems[4] = {
    {"create_task", AppIcon::Bolt, 0.0},
    {"quick_focus", AppIcon::Hourglass, 0.1},
    {"make_decision", AppIcon::Die, 0.2},
    {"venting", AppIcon::HeartOutline, 0.3},
};
constexpr int kItemHeight = 48;
constexpr int kItemGap = 8;
// Margin around the drawn box inside each item's widget, so that the blurred shadow is not clipped
// at the widget's edge.
constexpr int kShadowPad = 12;

// One menu item: a rounded box with a soft shadow, an icon and a label; it unfolds about its
// right-centre point as the controller runs.
class MenuItem : public QAbstractButton {
public:
    MenuItem(const Item &item, const QString &label, bool dark, QWidget *parent)
        : QAbstractButton(parent), item_(item), dark_(dark)
    {
        setText(label);
        setObjectName(QString::fromLatin1(item.label));
        setCursor(Qt::PointingHandCursor);
        setFont(AppTheme::font(15, QFont::DemiBold));
        // Its box leaves room for the shadow around the item: a screen reader shows the item
        // where it is drawn, and only the drawn item takes a tap.
        platform::setAccessible(this, label, QAccessible::Button);
        platform::setAccessibleBehaviour(this, {.box = [this] { return box().toAlignedRect(); }});
    }
    // The insets are 12 left and right, 6 above and 18 below, as the shadow falls downwards. They
    // take 24 off the height in all, so a 72 px high widget leaves a box of kItemHeight, 48.
    QRectF box() const { return QRectF(rect()).adjusted(kShadowPad, kShadowPad / 2.0, -kShadowPad, -kShadowPad * 1.5); }
    // Left inset, icon, gap, text and right inset, plus the shadow margins. The first three add up
    // to the 48 that paintEvent takes off for the text, so the numbers must change together.
    int naturalWidth() const { return 16 + 22 + 10 + fontMetrics().horizontalAdvance(text()) + 20 + 2 * kShadowPad; }
    // The controller's value, not yet eased or delayed. Setting it repaints nothing; whoever sets
    // it calls update() where a repaint is needed.
    double value = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Stretches what is left after the delay over the full 0 to 1, so every item ends together
        // at value 1. With delay 0.3 and value 0.65, t is 0.35 / 0.7 = 0.5, which OutCubic eases
        // to 0.875.
        const double t = std::clamp((value - item_.delay) / (1.0 - item_.delay), 0.0, 1.0);
        const double e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        // Kept above zero, because a scale of 0 gives a transform that cannot be inverted. At the
        // very start the opacity of 0 hides the item anyway.
        const double scale = std::clamp(e, 0.01, 1.0);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(std::clamp(e, 0.0, 1.0));
        const QRectF box = this->box();
        // Moving the origin to the right-centre point, scaling and moving back keeps that point
        // fixed while the rest grows out to the left.
        p.translate(box.right(), box.center().y());
        p.scale(scale, scale);
        p.translate(-box.right(), -box.center().y());
        // The blur is costly, so it is made once per widget size and reused for each animation
        // step. The theme needs no check here, since dark_ is set once in the constructor.
        if (shadow_.size() != size()) {
            QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
            shape.fill(Qt::transparent);
            QPainter sp(&shape);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.setPen(Qt::NoPen);
            sp.setBrush(AppTheme::fade255(AppTheme::of(dark_).shade, 40));
            sp.drawRoundedRect(box.translated(0, 4), 12, 12);
            sp.end();
            shadow_ = platform::gaussianBlur(shape, 5);
        }
        p.drawImage(QPoint(), shadow_);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::of(dark_).floatingFill);
        p.drawRoundedRect(box, 12, 12);
        const QColor fg = AppTheme::of(dark_).ink;
        AppIcons::paint(p, item_.icon, QRectF(box.left() + 16, box.center().y() - 11, 22, 22), fg);
        p.setPen(fg);
        p.setFont(font());
        p.drawText(QRectF(box.left() + 16 + 22 + 10, box.top(), box.width() - 48, box.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
    }

    // Tests the full-size box, even while the item is still drawn smaller. A press on the shadow
    // margin is ignored by the button and passes on to the layer, where it counts as a tap on the
    // dim.
    bool hitButton(const QPoint &pos) const override { return box().contains(pos); }

private:
    Item item_;
    bool dark_;
    QImage shadow_;
};

// The whole-window dim with the items; a tap on the dim closes the menu.
class MenuLayer : public QWidget {
public:
    MenuLayer(std::function<void()> onDimTap, QWidget *parent = nullptr)
        : QWidget(parent), onDimTap_(std::move(onDimTap))
    {
        setObjectName(QStringLiteral("addMenuLayer"));
    }
    double value = 0;
    QList<MenuItem *> items;

protected:
    // Esc closes the menu as a tap on the dim does; Tab goes round the items, for the dim
    // covers the page under them.
    bool event(QEvent *e) override
    {
        // Esc is the navigator's shortcut (the back gesture); while the menu shows, it is ours.
        if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
            // Accepting the override makes Qt deliver Esc as an ordinary key press, which then
            // reaches keyPressEvent below, also from a focused item that leaves it unhandled.
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() != Qt::Key_Escape) {
            QWidget::keyPressEvent(e);
            return;
        }
        e->accept();
        if (onDimTap_)
            onDimTap_();
    }
    bool focusNextPrevChild(bool next) override
    {
        if (items.isEmpty())
            return false;
        // The cast pointer is only compared, never dereferenced, so the focus widget may be of any
        // type. If it is not an item, the index is -1 and focus enters at the first item, or at
        // the last when going backwards.
        const qsizetype at = items.indexOf(static_cast<MenuItem *>(QApplication::focusWidget()));
        const qsizetype n = items.size();
        // Adding n - 1 steps back without going negative: from item 0 of 4, (0 + 3) % 4 gives 3,
        // the last item.
        const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
        items[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The dim deepens with the controller up to 30 % of 255; at value 0.5 it is lround(38.25)
        // = 38.
        p.fillRect(
            rect(),
            AppTheme::fade255(AppTheme::of(this).shade, int(std::lround(255 * 0.3 * std::clamp(value, 0.0, 1.0)))));
    }
    // An ignored press would go on to the parent widget, so the layer takes it here and closes
    // only on the release.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        if (onDimTap_)
            onDimTap_();
    }

private:
    std::function<void()> onDimTap_;
};

} // namespace

AnimatedAddButton::AnimatedAddButton(platform::ProviderContainer &container, Actions actions, QWidget *parent)
    : QAbstractButton(parent), container_(container), actions_(std::move(actions)),
      controller_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("addButton"));
    platform::setAccessible(this, QStringLiteral("add"), QAccessible::Button);
    setCursor(Qt::PointingHandCursor);
    // Focus by Tab only: a pointer press does not bring the focus here, and openMenu moves the
    // keyboard into the menu only when the button has it.
    setFocusPolicy(Qt::TabFocus);
    controller_->setDuration(kAnimationMs);
    connect(controller_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        value_ = v.toDouble();
        update();
        // After closeMenu the layer is already gone while the value still runs back to 0, so only
        // the icon is repainted then. The cast holds because openMenu stores nothing but a
        // MenuLayer in layer_.
        if (auto *layer = static_cast<MenuLayer *>(layer_.data())) {
            layer->value = value_;
            layer->update();
            for (auto *item : layer->items) {
                item->value = value_;
                item->update();
            }
        }
    });
    longPress_ = new platform::LongPressDetector(this);
    connect(longPress_, &platform::LongPressDetector::tapped, this, [this] {
        if (actions_.onTap)
            actions_.onTap();
    });
    connect(longPress_, &platform::LongPressDetector::longPressStarted, this, [this] { toggleMenu(); });
    // The long press has no pointer-free form: a screen reader gets it as an action.
    platform::setAccessibleBehaviour(this,
                                     {.press =
                                          [this] {
                                              if (actions_.onTap)
                                                  actions_.onTap();
                                          },
                                      .expanded = [this] { return menuOpen_; },
                                      .setExpanded =
                                          [this](bool open) {
                                              // The focus has to be set before toggleMenu, since
                                              // openMenu checks hasFocus() to decide whether to
                                              // pass it to the first item. A request for the state
                                              // the menu is already in changes nothing.
                                              if (open && !menuOpen_)
                                                  setFocus(Qt::OtherFocusReason); // into the menu
                                              if (open != menuOpen_)
                                                  toggleMenu();
                                          },
                                      .actions = {{QStringLiteral("Show menu"), [this] {
                                                       if (menuOpen_)
                                                           return;
                                                       setFocus(Qt::OtherFocusReason); // into the menu
                                                       toggleMenu();
                                                   }}}});
}

// The layer's dim callback captures this button, so the layer must not stay in the overlay after
// it.
AnimatedAddButton::~AnimatedAddButton() { removeLayer(); }

bool AnimatedAddButton::event(QEvent *event)
{
    // While the menu shows, Esc closes it rather than going to the navigator as the back gesture.
    if (event->type() == QEvent::ShortcutOverride && menuOpen_
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QAbstractButton::event(event);
}

// A tap and a long press come from the pointer detector, not from clicked: the keys that press
// a button do the tap here, and the Menu key or Shift+F10 the long press, as on a task card.
void AnimatedAddButton::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape && menuOpen_) {
        event->accept();
        closeMenu();
        return;
    }
    const bool menuKey = platform::isLongPressKey(*event);
    if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter && !menuKey) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // The event is accepted before this check, so a held key acts once and its repeats are
    // swallowed rather than passed on.
    if (event->isAutoRepeat() || !isEnabled())
        return;
    if (menuKey)
        toggleMenu();
    else if (actions_.onTap)
        actions_.onTap();
}

void AnimatedAddButton::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space)
        event->accept(); // pressed above; no click of its own
    else
        QAbstractButton::keyReleaseEvent(event);
}

// Empty while the menu is closed. The items are children of the layer and go with it, so the
// pointers should not be kept past closeMenu.
QList<QAbstractButton *> AnimatedAddButton::menuItems() const
{
    QList<QAbstractButton *> out;
    if (auto *layer = static_cast<MenuLayer *>(layer_.data()))
        for (auto *i : layer->items)
            out.append(i);
    return out;
}

void AnimatedAddButton::toggleMenu()
{
    if (menuOpen_)
        closeMenu();
    else
        openMenu();
}

// Reached only through toggleMenu with the menu closed, so there is one layer at a time. Without a
// navigator it returns before menuOpen_ is set, and the button stays closed.
void AnimatedAddButton::openMenu()
{
    auto *nav = platform::Navigator::of(this);
    if (!nav)
        nav = platform::navigatorKey.navigator();
    if (!nav)
        return;
    HapticHelper(container_).mediumImpact();
    menuOpen_ = true;
    const QString language = container_.read(localeProvider);
    const bool dark = AppTheme::isDarkAt(this);
    auto *layer = new MenuLayer([this] { closeMenu(); });
    nav->overlay()->insert(layer, platform::OverlayLayer::kMenuLevel);
    platform::keepFillingParent(layer);
    // Not necessarily 0: when the menu is reopened while the icon is still turning back, it goes
    // on from the current value.
    layer->value = value_;
    // Under the button's box as it is now: 8 below its bottom edge, right edges aligned.
    const QRect box(mapTo(nav->overlay()->area(), QPoint()), size());
    int widest = 0;
    for (const Item &item : kItems) {
        auto *w = new MenuItem(item, AppStrings::get(QString::fromLatin1(item.label), language), dark, layer);
        widest = std::max(widest, w->naturalWidth());
        layer->items.append(w);
    }
    const int itemH = kItemHeight + 2 * kShadowPad;
    for (int i = 0; i < layer->items.size(); ++i) {
        auto *w = layer->items[i];
        w->value = value_;
        // All items get the widest one's width, so both edges line up. QRect's right() and
        // bottom() lie one pixel inside, hence the + 1, and the pad terms cancel the box's insets.
        // For a button at y 100 and 50 high, the first widget starts at 152 and its box at 158, 8
        // below the button; the next box starts at 214, 8 after the first ends at 206.
        w->setGeometry(box.right() + 1 + kShadowPad - widest,
                       box.bottom() + 1 + 8 + i * (kItemHeight + kItemGap) - kShadowPad / 2, widest, itemH);
        const int index = i;
        connect(w, &QAbstractButton::clicked, this, [this, index] {
            HapticHelper(container_).selectionClick();
            // The menu closes before the action runs, so whatever the action opens does not meet
            // the layer or its hold on Esc. An unset action just closes the menu.
            closeMenu();
            const std::function<void()> *actions[4] = {&actions_.onCreateTask, &actions_.onQuickFocus,
                                                       &actions_.onDecision, &actions_.onVenting};
            if (*actions[index])
                (*actions[index])();
        });
        w->show();
    }
    // Must come before animateTo, which reaches the items through layer_: with animations off,
    // that is where they get their final value of 1.
    layer_ = layer;
    animateTo(1.0);
    // Opened from the keyboard (or a screen reader's action), the keyboard goes into the menu.
    if (hasFocus())
        layer->items.first()->setFocus(Qt::TabFocusReason);
}

void AnimatedAddButton::closeMenu()
{
    // The keyboard comes back from the items to the button that opened them.
    if (QWidget *focused = QApplication::focusWidget(); layer_ && focused && layer_->isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    // The icon follows this flag and not value_, so it changes back at once while the rotation is
    // still running down.
    menuOpen_ = false;
    animateTo(0.0);
    removeLayer(); // at once: the items vanish, only the icon turns back
    update();
}

void AnimatedAddButton::removeLayer()
{
    if (!layer_)
        return;
    QWidget *layer = layer_;
    // Cleared before the removal, so that a call coming in while the layer is being taken away
    // finds nothing left to remove.
    layer_ = nullptr;
    if (auto *nav = platform::Navigator::of(layer); nav && nav->overlay()->contains(layer))
        nav->overlay()->remove(layer);
    else
        layer->deleteLater();
}

void AnimatedAddButton::animateTo(double target)
{
    controller_->stop();
    if (!platform::Navigator::animationsEnabled()) {
        // With animations off the value jumps to the target and is written straight into the layer
        // and items, without waiting for the controller to run.
        controller_->setStartValue(target);
        controller_->setEndValue(target);
        value_ = target;
        if (auto *layer = static_cast<MenuLayer *>(layer_.data())) {
            layer->value = value_;
            for (auto *item : layer->items)
                item->value = value_;
        }
        update();
        return;
    }
    controller_->setStartValue(value_);
    controller_->setEndValue(target);
    // The time is scaled to the distance left, so a reversal midway keeps the same speed: from
    // 0.25 back to 0 takes a quarter of kAnimationMs. The + 1 keeps the duration above zero when
    // the value is already at the target.
    controller_->setDuration(int(kAnimationMs * std::abs(target - value_)) + 1);
    controller_->start();
}

void AnimatedAddButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = AppTheme::of(this).ink;
    // With the origin in the middle of the widget the icon turns about its own centre, by 22.5
    // degrees at value 0.5 and 45 when fully open.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(value_ * 45.0);
    AppIcons::paint(p, menuOpen_ ? AppIcon::Close : AppIcon::AddCircle,
                    QRectF(-kSize / 2.0, -kSize / 2.0, kSize, kSize), c);
}

} // namespace vorlo::detail
