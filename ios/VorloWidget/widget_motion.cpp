/*
 * Computes transitions from a stored start time and the now that the caller passes in, without
 * timers of its own. LinearMotion moves a number at constant speed, while StepFade keeps the last
 * drawn content and eases away from it when the identity changes.
 */
#include "ios/VorloWidget/widget_motion.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

namespace vorlo::widget {

double easeInOut(double t)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

void LinearMotion::setTarget(double target, const QDateTime &now)
{
    if (!started_) {
        started_ = true;
        from_ = to_ = target;
        // Dated one full duration back, so the first value stands still at once.
        start_ = now.addMSecs(-durationMs_);
        return;
    }
    if (target == to_)
        return;
    // Read before to_ and start_ change. Halfway from 0.2 to 0.8, a new target starts from 0.5,
    // without a jump.
    from_ = valueAt(now);
    to_ = target;
    start_ = now;
}

void LinearMotion::follow(double target, const QDateTime &now)
{
    if (!started_ || !isMoving(now)) {
        started_ = true;
        from_ = to_ = target;
        start_ = now.addMSecs(-durationMs_);
        return;
    }
    // Keeps from_ and start_, so the motion still ends on time, at the shifted target.
    to_ = target;
}

double LinearMotion::valueAt(const QDateTime &now) const
{
    if (!started_)
        return to_;
    const double t = std::clamp(double(start_.msecsTo(now)) / durationMs_, 0.0, 1.0);
    return from_ + (to_ - from_) * t;
}

bool LinearMotion::isMoving(const QDateTime &now) const { return started_ && start_.msecsTo(now) < durationMs_; }

void StepFade::show(const QString &identity, const ContentState &state, const QDateTime &currentDate,
                    const QDateTime &now)
{
    if (identity_ && *identity_ != identity && last_) {
        from_ = last_;
        start_ = now;
    }
    identity_ = identity;
    last_ = Drawn{state, currentDate};
}

double StepFade::fractionAt(const QDateTime &now) const
{
    if (!from_)
        return 1.0;
    return easeInOut(double(start_.msecsTo(now)) / kStepFadeMs);
}

void StepFade::reset()
{
    identity_.reset();
    last_.reset();
    from_.reset();
}

} // namespace vorlo::widget
