#pragma once
// How the live window moves between two states; render draws every view at rest. A change
// of step cross-fades the lock screen's step row and the island's title and counter over
// 0.2 s with an ease in and out; the rings (expanded leading and minimal) move linearly over
// 0.3 s from where they stand to their new progress. Both are functions of the instant, so a
// test can draw any frame of them.

#include "ios/VorloWidget/vorlo_activity_attributes.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vorlo::widget {

constexpr int kStepFadeMs = 200;
constexpr int kRingMoveMs = 300;

// The system's ease-in-out curve (cubic Bézier 0.42, 0, 0.58, 1) at t in 0...1.
double easeInOut(double t);

// A value that moves linearly to its latest target.
class LinearMotion {
public:
    explicit LinearMotion(int durationMs) : durationMs_(durationMs) {}
    // A new target as of now: the move starts from where the value stands at now. The first
    // target is taken at once.
    void setTarget(double target, const QDateTime &now);
    // The target moved on with time (a ring filling as the step runs), not by a change of
    // content: at rest the value takes it at once; a move in progress keeps its course and
    // ends there. Drawing it costs one frame, not a 0.3 s motion.
    void follow(double target, const QDateTime &now);
    double valueAt(const QDateTime &now) const;
    bool isMoving(const QDateTime &now) const;
    void reset() { started_ = false; }

private:
    int durationMs_;
    bool started_ = false;
    double from_ = 0;
    double to_ = 0;
    QDateTime start_;
};

// A cross-fade from the view drawn before a change of its identity (the step it shows).
class StepFade {
public:
    // What the view shows at now, by its identity: a changed identity starts a fade from the
    // state and timeline date drawn last.
    void show(const QString &identity, const ContentState &state, const QDateTime &currentDate, const QDateTime &now);
    // The eased share of the new view (1 when no fade runs).
    double fractionAt(const QDateTime &now) const;
    bool isFading(const QDateTime &now) const { return from_.has_value() && fractionAt(now) < 1.0; }
    // The view faded out, while the fade runs.
    const ContentState *fromState(const QDateTime &now) const { return isFading(now) ? &from_->state : nullptr; }
    QDateTime fromDate() const { return from_ ? from_->date : QDateTime(); }
    void reset();

private:
    struct Drawn {
        ContentState state;
        QDateTime date;
    };
    std::optional<QString> identity_;
    std::optional<Drawn> last_;
    std::optional<Drawn> from_;
    QDateTime start_;
};

// What a presentation draws instead of its resting state, for one frame of the window.
struct Motion {
    // The step being faded out (state and timeline date) and the new step's share.
    const ContentState *fadeFromState = nullptr;
    QDateTime fadeFromDate;
    double fade = 1.0;
    // The ring's progress as it moves.
    std::optional<double> ring;
};

} // namespace vorlo::widget
