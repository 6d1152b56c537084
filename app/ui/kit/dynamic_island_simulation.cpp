/*
 * Shows the running task as a black pill that grows in, expands on a tap and vanishes when the
 * task ends. Activity states enter through onState, taps through toggleExpanded; both set the
 * flags and drive two numbers, entrance_ and expansion_, from which targetSize derives the pill's
 * size. updateGeometryFromState must follow each change of these, as it sizes the widget, places
 * the buttons and asks for a repaint. The buttons only report to the notification service; the
 * pill leaves when an inactive state comes back.
 */
#include "app/ui/kit/dynamic_island_simulation.h"

#include "app/ui/kit/focus_ring.h"

#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/display_text.h"
#include "platform/kit/navigator.h"

#include <QEasingCurve>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace vorlo {

namespace {

// Draws a grey track and over it the progress as an arc. The path is inset by half the stroke, so
// the line stays inside box: a 16 px box with stroke 2 gets a 14 px circle.
void ring(QPainter &p, const QRectF &box, double stroke, double value, const QColor &color)
{
    const QRectF r = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(AppTheme::lightTheme().islandRingTrack, stroke));
    p.drawEllipse(r);
    const double v = std::clamp(value, 0.0, 1.0);
    if (v > 0) {
        p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. 90 * 16
        // starts at the top and the minus sign runs clockwise: 0.25 spans -1440, a quarter turn to
        // the right.
        p.drawArc(r, 90 * 16, -int(v * 360 * 16));
    }
}

} // namespace

DynamicIslandSimulation::DynamicIslandSimulation(platform::ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), controller_(new QVariantAnimation(this)),
      morph_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("DynamicIslandSimulation"));
    AppTheme::allowUnderInsets(this); // it stands in for the phone's own, in the status bar
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    platform::setAccessible(this, QStringLiteral("Dynamic Island"), QAccessible::Button);
    platform::setAccessibleBehaviour(this,
                                     {.press = [this] { toggleExpanded(); },
                                      .expanded = [this] { return isExpanded_; },
                                      .setExpanded =
                                          [this](bool e) {
                                              if (e != isExpanded_)
                                                  toggleExpanded();
                                          }});
    // Round the island's face, inside the room its shadow takes.
    FocusRing::attach(this, 20, QMargins(12, 6, 12, 14));
    controller_->setDuration(kEntranceMs);
    controller_->setStartValue(0.0);
    controller_->setEndValue(1.0);
    // No easing is set here, so entrance_ runs evenly from 0 to 1; compactSize bends it with a
    // different curve for width and for height.
    connect(controller_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        entrance_ = v.toDouble();
        updateGeometryFromState();
    });
    morph_->setDuration(kMorphMs);
    // This curve overshoots by about a tenth, so expansion_ briefly reaches 1.1 on opening
    // (286x84) and -0.1 on closing (214x36). Code that reads it must not assume 0..1.
    morph_->setEasingCurve(QEasingCurve::OutBack);
    connect(morph_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        expansion_ = v.toDouble();
        updateGeometryFromState();
    });
    cancel_ = new detail::IslandActionButton(detail::IslandActionButton::Icon::Close, QStringLiteral("取消"),
                                             AppTheme::lightTheme().islandCancel, this);
    cancel_->setObjectName(QStringLiteral("islandCancel"));
    complete_ = new detail::IslandActionButton(detail::IslandActionButton::Icon::Check, QStringLiteral("完成"),
                                               AppTheme::lightTheme().islandProgress, this);
    complete_->setObjectName(QStringLiteral("islandComplete"));
    auto bridge = container_.read(notificationServiceProvider);
    connect(cancel_, &QAbstractButton::clicked, this, [bridge] { bridge->triggerCancel(); });
    connect(complete_, &QAbstractButton::clicked, this, [bridge] { bridge->triggerComplete(); });
    // Subscribed after both buttons are made, because onState ends in placeButtons, which uses
    // them unchecked.
    lifetime_.hold(bridge->activityStream().listen([this](const ActivityState &s) { onState(s); }));
    updateGeometryFromState();
}

DynamicIslandSimulation::~DynamicIslandSimulation()
{
    lifetime_.end(); // states that still arrive are ignored
    if (watchedParent_)
        watchedParent_->removeEventFilter(this);
}

void DynamicIslandSimulation::onState(const ActivityState &state)
{
    activityState_ = state;
    // The step it shows, for a screen reader.
    setAccessibleDescription(platform::displayText(state.currentStep));
    // Only the change from hidden to active starts the entrance. A further active state, such as
    // new progress, just replaces the stored state and repaints, so the pill does not grow in
    // again.
    if (state.isActive && !isVisible_) {
        isVisible_ = true;
        controller_->stop();
        if (platform::Navigator::animationsEnabled()) {
            entrance_ = 0;
            controller_->setDirection(QAbstractAnimation::Forward);
            controller_->start();
        } else {
            entrance_ = 1;
        }
    } else if (!state.isActive && isVisible_) {
        isVisible_ = false;
        isExpanded_ = false;
        // Wound back at once: it is no longer drawn, and the next entrance grows from nothing.
        controller_->stop();
        morph_->stop();
        entrance_ = 0;
        expansion_ = 0;
    }
    updateGeometryFromState();
    update();
}

void DynamicIslandSimulation::toggleExpanded()
{
    // A press can also come from a screen reader while nothing is drawn; expanding then would make
    // the next entrance open in the large form.
    if (!isVisible_)
        return;
    isExpanded_ = !isExpanded_;
    morph_->stop();
    if (platform::Navigator::animationsEnabled()) {
        // Starts from where the pill is now, not from 0 or 1, so a tap in mid-motion turns it
        // round without a jump: tapped at 0.4 while opening, it runs from 0.4 back to 0.
        morph_->setStartValue(expansion_);
        morph_->setEndValue(isExpanded_ ? 1.0 : 0.0);
        morph_->start();
    } else {
        expansion_ = isExpanded_ ? 1.0 : 0.0;
    }
    updateGeometryFromState();
    update();
}

QSizeF DynamicIslandSimulation::compactSize() const
{
    // The width overshoots before it settles: halfway through the entrance the curve gives about
    // 1.09, which is 239 px instead of 220.
    const double w = QEasingCurve(QEasingCurve::OutBack).valueForProgress(entrance_) * kCompact.width();
    const double h = QEasingCurve(QEasingCurve::OutElastic).valueForProgress(entrance_) * kCompact.height();
    return {std::max(0.0, w), std::max(0.0, h)};
}

// paintCompact tests the same 100 px, so the two must change together. Its ring, arrow and spacing
// take 88 px of the width, which leaves the title 12 px at that limit and 132 at the full 220.
bool DynamicIslandSimulation::showsCompactContent() const { return compactSize().width() >= 100; }

QSizeF DynamicIslandSimulation::targetSize() const
{
    if (!isVisible_)
        return {0, 0};
    // Blends from the compact size of this moment, not the final one, so a tap during the entrance
    // combines both motions. Fully entered at expansion 0.5, the pill is 250x60.
    const QSizeF compact = compactSize();
    return {compact.width() + (kExpanded.width() - compact.width()) * expansion_,
            compact.height() + (kExpanded.height() - compact.height()) * expansion_};
}

void DynamicIslandSimulation::updateGeometryFromState()
{
    const QSizeF s = targetSize();
    // Room for the overshoot of the curves and the shadow.
    const int w = int(std::ceil(s.width())) + 24;
    // The extra 24 and 20 are margins of 12 left and right, 6 above and 14 below. The box at (12,
    // 6) in placeButtons, paintEvent and mouseReleaseEvent and the focus ring's margins rest on
    // the same numbers. In a 400 px parent a 220x40 pill gives a 244x60 widget at x 78, y 5, so
    // the pill itself starts at 90, 11.
    const int h = int(std::ceil(s.height())) + 20;
    QWidget *p = parentWidget();
    const int pw = p ? p->width() : w;
    const bool shows = s.width() >= 1 && s.height() >= 1;
    if (!shows)
        setGeometry(pw / 2, kTop, 0, 0);
    else
        setGeometry((pw - w) / 2, kTop - 6, w, h);
    // Tab passes over it while there is no island to show.
    setFocusPolicy(shows ? Qt::TabFocus : Qt::NoFocus);
    // Changing the policy does not take away focus already held, so it is passed on; otherwise
    // keys would go to a widget of no size.
    if (!shows && hasFocus())
        focusNextChild();
    placeButtons();
    update();
}

void DynamicIslandSimulation::placeButtons()
{
    // The same test as in paintEvent, so buttons and painted text appear together. On closing
    // isExpanded_ turns false first, and the buttons vanish before the pill starts to shrink.
    const bool expandedContent = isVisible_ && isExpanded_ && expansion_ > 0.6;
    cancel_->setVisible(expandedContent);
    complete_->setVisible(expandedContent);
    if (!expandedContent)
        return;
    const QSizeF s = targetSize();
    const QRectF box(12, 6, s.width(), s.height());
    const QSize cs = cancel_->sizeHint();
    const QSize ks = complete_->sizeHint();
    const double inner = box.width() - 24;
    // Three equal gaps: left, between and right. At 280 px inner is 256; two buttons of 60 leave
    // 136, so each gap is 45.3 and the buttons start at x 69 and 174.
    const double gap = (inner - cs.width() - ks.width()) / 3.0; // evenly spaced
    const int y = int(box.bottom() - 12 - cs.height());
    cancel_->setGeometry(int(box.left() + 12 + gap), y, cs.width(), cs.height());
    complete_->setGeometry(int(box.left() + 12 + 2 * gap + cs.width()), y, ks.width(), ks.height());
}

void DynamicIslandSimulation::paintEvent(QPaintEvent *)
{
    const QSizeF s = targetSize();
    if (s.width() < 1 || s.height() < 1)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(12, 6, s.width(), s.height());
    // Capped at half the height, so a pill still growing keeps round ends: at 10 px high the
    // radius is 5. It is 20 when compact and 24 when expanded.
    const double radius = std::min(20 + 4 * expansion_, s.height() / 2);
    // Soft shadow: black at 30 %, 10 px of blur, 4 px down.
    for (int i = 5; i >= 1; --i) {
        // Five faint layers, the widest first, each of alpha 15. Near the pill all of them overlap
        // and at the rim only one is left, which makes the fade. The widest reaches 5 px out at
        // the sides and 9 below, inside the widget's margins.
        const double grow = 10.0 * i / 5;
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::fade255(AppTheme::lightTheme().shade, int(255 * 0.3 / 5)));
        p.drawRoundedRect(box.adjusted(-grow / 2, 4 - grow / 2, grow / 2, 4 + grow / 2), radius + grow / 2,
                          radius + grow / 2);
    }
    p.setBrush(AppTheme::of(this).island);
    p.drawRoundedRect(box, radius, radius);
    // Between 0.4 and 0.6, and in the first part of either motion, the pill is plain black, so the
    // compact and expanded contents are never drawn over each other.
    if (isExpanded_ && expansion_ > 0.6)
        paintExpanded(p, box);
    else if (!isExpanded_ && expansion_ < 0.4)
        paintCompact(p, box);
}

void DynamicIslandSimulation::paintCompact(QPainter &p, const QRectF &box) const
{
    if (compactSize().width() < 100)
        return;
    const QRectF inner = box.adjusted(28, 0, -12, 0);
    const double cy = inner.center().y();
    ring(p, QRectF(inner.left(), cy - 8, 16, 16), 2, activityState_ ? activityState_->progress : 0.0,
         AppTheme::lightTheme().onMedia);
    AppIcons::paint(p, AppIcon::ArrowDown, QRectF(inner.right() - 16, cy - 8, 16, 16),
                    AppTheme::fade255(AppTheme::lightTheme().onMedia, 128));
    const QRectF textBox(inner.left() + 16 + 8, box.top(), inner.width() - 32 - 16, box.height());
    QFont f = AppTheme::font(10, QFont::Bold);
    p.setFont(f);
    p.setPen(AppTheme::lightTheme().onMedia);
    const QString title = activityState_ ? activityState_->currentStep : QString();
    p.drawText(textBox, Qt::AlignCenter, QFontMetricsF(f).elidedText(title, Qt::ElideRight, textBox.width()));
}

void DynamicIslandSimulation::paintExpanded(QPainter &p, const QRectF &box) const
{
    const QRectF inner = box.adjusted(12, 12, -12, -12);
    ring(p, QRectF(inner.left(), inner.top(), 24, 24), 3, activityState_ ? activityState_->progress : 0.0,
         AppTheme::lightTheme().islandProgress);
    QFont f = AppTheme::font(12, QFont::Bold);
    p.setFont(f);
    p.setPen(AppTheme::lightTheme().onMedia);
    // One row 24 px high at the top; the space under it is left to the buttons, which placeButtons
    // lines up from the bottom edge.
    const QRectF textBox(inner.left() + 24 + 12, inner.top(), inner.width() - 36, 24);
    const QString title = activityState_ ? activityState_->currentStep : QString();
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(f).elidedText(title, Qt::ElideRight, textBox.width()));
}

// QWidget ignores a press by default, which would pass it on to the parent; accepting it keeps the
// tap here.
void DynamicIslandSimulation::mousePressEvent(QMouseEvent *e) { e->accept(); }

void DynamicIslandSimulation::mouseReleaseEvent(QMouseEvent *e)
{
    const QSizeF s = targetSize();
    // Only the pill itself counts, not the shadow margins. Sliding off it before letting go
    // cancels the tap.
    if (e->button() == Qt::LeftButton && QRectF(12, 6, s.width(), s.height()).contains(e->position()))
        toggleExpanded();
}

bool DynamicIslandSimulation::event(QEvent *e)
{
    if (e->type() == QEvent::ParentChange) {
        if (watchedParent_)
            watchedParent_->removeEventFilter(this);
        // The pill is centred by its parent's width, so the filter moves along to the new parent,
        // whose resizes eventFilter turns into a new position.
        watchedParent_ = parentWidget();
        if (watchedParent_)
            watchedParent_->installEventFilter(this);
        updateGeometryFromState();
    }
    return QWidget::event(e);
}

bool DynamicIslandSimulation::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == watchedParent_ && e->type() == QEvent::Resize)
        updateGeometryFromState();
    return QWidget::eventFilter(watched, e);
}

// ---- the action button -----------------------------------------------------------------

namespace detail {

IslandActionButton::IslandActionButton(Icon icon, const QString &label, const QColor &color, QWidget *parent)
    : QAbstractButton(parent), icon_(icon), color_(color)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::font(11, QFont::Bold));
}

QSize IslandActionButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // 16 px of padding, a 14 px icon, a 4 px gap, the text and 16 px again: a 22 px label gives a
    // width of 72. paintEvent draws at these same offsets.
    return {16 + 14 + 4 + fm.horizontalAdvance(text()) + 16, std::max(14, fm.height()) + 12};
}

void IslandActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_;
    fill.setAlphaF(isDown() ? 0.35 : 0.2);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    const double cy = height() / 2.0;
    AppIcons::paint(p, icon_ == Icon::Close ? AppIcon::Close : AppIcon::Check, QRectF(16, cy - 7, 14, 14), color_);
    p.setFont(font());
    p.setPen(color_);
    // The rectangle is 2 px wider than the measured text, so rounding in the font's width does not
    // clip the last glyph.
    p.drawText(QRectF(16 + 14 + 4, 0, width() - 34 - 16 + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace detail

} // namespace vorlo
