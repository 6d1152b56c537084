/*
 * Keeps the number a control paints from and moves it to a new target frame by frame. animateTo
 * starts a run from the value now shown or hands over to jumpTo; both ways lead to apply, which
 * stores the value before it asks for a repaint and emits changed.
 */
#include "app/ui/kit/implicit_animation.h"

#include "platform/kit/navigator.h"

#include <QWidget>

#include <algorithm>

namespace vorlo {

ImplicitAnimation::ImplicitAnimation(QWidget *control, int ms, double initial, const QEasingCurve &curve)
    : QVariantAnimation(control), control_(control), value_(initial), target_(initial)
{
    setDuration(ms);
    setEasingCurve(curve);
    setStartValue(initial);
    setEndValue(initial);
}

void ImplicitAnimation::animateTo(double target)
{
    // With the same target a run under way, even a paused one, goes on undisturbed instead of
    // beginning its duration anew.
    if (target == target_ && (state() != Stopped || value_ == target))
        return;
    if (!platform::Navigator::animationsEnabled() || !control_->isVisible() || duration() <= 0) {
        jumpTo(target);
        return;
    }
    // Qt ignores start() on a running animation, so without this the new target would get no run
    // of its own.
    stop();
    target_ = target;
    setStartValue(value_);
    setEndValue(target);
    start();
}

void ImplicitAnimation::jumpTo(double target)
{
    stop();
    target_ = target;
    setStartValue(target);
    setEndValue(target);
    apply(target);
}

QColor ImplicitAnimation::mix(const QColor &a, const QColor &b, double t)
{
    if (!a.isValid() && !b.isValid())
        return {};
    QColor from = a, to = b;
    // Only the alpha moves here: from opaque red to an invalid colour, t = 0.5 gives red at alpha
    // 0.5.
    if (!from.isValid()) {
        from = to;
        from.setAlpha(0);
    } else if (!to.isValid()) {
        to = from;
        to.setAlpha(0);
    }
    t = std::clamp(t, 0.0, 1.0);
    const auto at = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(at(from.redF(), to.redF()), at(from.greenF(), to.greenF()), at(from.blueF(), to.blueF()),
                            at(from.alphaF(), to.alphaF()));
}

void ImplicitAnimation::updateCurrentValue(const QVariant &value)
{
    // Setting the start and end values while stopped recomputes a value too: only frames count.
    if (state() != Stopped)
        apply(value.toDouble());
}

void ImplicitAnimation::apply(double value)
{
    value_ = value;
    control_->update();
    emit changed(value);
}

} // namespace vorlo
