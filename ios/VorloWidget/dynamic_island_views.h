#pragma once
// The Dynamic Island's views of a running task. Each is a value made from the activity's
// content (and, for the timeline-driven ones, the timeline date currentDate); the ring and
// the window rules read the clock themselves. Timer texts and timer bars are drawn for the
// instant `now` they are painted at, as the system's self-updating ones would show it.

#include "ios/VorloWidget/dynamic_step_info.h"
#include "ios/VorloWidget/vorlo_activity_attributes.h"
#include "ios/VorloWidget/widget_motion.h"

#include <QColor>
#include <QDateTime>
#include <QPainter>
#include <QRectF>
#include <QUrl>

#include <optional>
#include <vector>

namespace vorlo::widget {

// The ring's progress p: the clock's fraction of the step window when there is one, else the
// state's stored progress (as it comes, not clamped).
double ringProgress(const ContentState &state);

class CircleProgressView {
public:
    CircleProgressView(double progress, QColor tint, double lineWidth);
    double progress() const { return progress_; } // clamped into 0...1
    void paint(QPainter &p, const QRectF &frame) const;

private:
    double progress_;
    QColor tint_;
    double lineWidth_;
};

// Expanded leading: the ring in a 28 x 28 frame.
class DynamicLeadingView {
public:
    DynamicLeadingView(ContentState state, QDateTime currentDate)
        : state_(std::move(state)), currentDate_(std::move(currentDate))
    {}
    CircleProgressView ring() const;
    // shown: the ring's progress while it moves (the live window), else its own.
    void paint(QPainter &p, const QRectF &frame, std::optional<double> shown = std::nullopt) const;
    static constexpr double kSize = 28;

private:
    ContentState state_;
    QDateTime currentDate_;
};

class AutoAdvancingStepTextView {
public:
    AutoAdvancingStepTextView(ContentState state, QDateTime currentDate)
        : state_(std::move(state)), currentDate_(std::move(currentDate))
    {}
    QString text() const;
    QString identity() const; // "step-<i>-<title>" on a schedule
    void paint(QPainter &p, const QRectF &rect) const;

private:
    ContentState state_;
    QDateTime currentDate_;
};

class AutoAdvancingStepCounterView {
public:
    AutoAdvancingStepCounterView(ContentState state, QDateTime currentDate)
        : state_(std::move(state)), currentDate_(std::move(currentDate))
    {}
    // "2/5" when the schedule holds two or more steps.
    std::optional<QString> positionText() const;
    QString positionIdentity() const; // "counter-<i>"
    // The countdown's end, when the current step (or the stateless end) lies after currentDate.
    std::optional<QDateTime> countdownEnd() const;
    QString timerIdentity() const; // "timer-<i>" on a schedule
    bool isEmpty() const { return !positionText() && !countdownEnd(); }
    void paint(QPainter &p, const QRectF &rect, const QDateTime &now) const;

private:
    std::optional<qint64> index() const;
    ContentState state_;
    QDateTime currentDate_;
};

// Expanded center: the step title over the counter line, 4 points apart.
class DynamicCenterView {
public:
    DynamicCenterView(ContentState state, QDateTime currentDate)
        : state_(std::move(state)), currentDate_(std::move(currentDate))
    {}
    AutoAdvancingStepTextView title() const { return {state_, currentDate_}; }
    AutoAdvancingStepCounterView counter() const { return {state_, currentDate_}; }
    // motion: the live window's cross-fade of title and counter from an earlier state.
    void paint(QPainter &p, const QRectF &rect, const QDateTime &now, const Motion &motion = {}) const;

private:
    ContentState state_;
    QDateTime currentDate_;
};

// Where a tap on the island lands.
struct IslandHit {
    enum class Action { CancelTask, CompleteStep, OpenUrl };
    Action action;
    QRectF rect;
    QUrl url;
};

// Expanded bottom from iOS 17: cancel at the leading edge, complete at the trailing edge (a
// link to vorlo://complete on the last step).
class StepActionRow {
public:
    explicit StepActionRow(ContentState state);
    bool isLastStep() const { return isLast_; }
    static QString cancelLabel() { return QStringLiteral("放弃"); }
    static QString completeLabel() { return QStringLiteral("完成"); }
    static QUrl completeUrl() { return QUrl(QStringLiteral("vorlo://complete")); }
    std::vector<IslandHit> paint(QPainter &p, const QRectF &rect) const;

private:
    ContentState state_;
    bool isLast_ = true;
};

// Expanded bottom before iOS 17: a bar and the hint, no buttons.
class DynamicBottomFallbackView {
public:
    explicit DynamicBottomFallbackView(ContentState state);
    bool isTimerBar() const { return window_.has_value(); }
    double fractionAt(const QDateTime &now) const;
    static QString hintText() { return QStringLiteral("点击打开应用操作"); }
    void paint(QPainter &p, const QRectF &rect, const QDateTime &now) const;

private:
    ContentState state_;
    std::optional<DynamicStepInfo> window_;
};

// Compact leading: a 14 x 14 white ring of p, drawn as it comes.
class DynamicCompactLeadingView {
public:
    explicit DynamicCompactLeadingView(const ContentState &state) : progress_(ringProgress(state)) {}
    double progress() const { return progress_; }
    void paint(QPainter &p, const QRectF &frame) const;
    static constexpr double kSize = 14;

private:
    double progress_;
};

// Compact trailing: the countdown to the current step's end, or a check mark; decided by the
// clock when it is made.
class DynamicCompactTrailingView {
public:
    explicit DynamicCompactTrailingView(ContentState state);
    bool showsCountdown() const { return end_.has_value(); }
    std::optional<QDateTime> countdownEnd() const { return end_; }
    void paint(QPainter &p, const QRectF &frame, const QDateTime &now) const;
    static constexpr double kWidth = 40;
    static constexpr double kHeight = 14;

private:
    QDateTime made_;
    std::optional<QDateTime> end_;
};

// Minimal: the green ring in a 22 x 22 frame.
class DynamicMinimalView {
public:
    explicit DynamicMinimalView(const ContentState &state);
    const CircleProgressView &ring() const { return ring_; }
    void paint(QPainter &p, const QRectF &frame, std::optional<double> shown = std::nullopt) const;
    static constexpr double kSize = 22;

private:
    CircleProgressView ring_;
};

} // namespace vorlo::widget
