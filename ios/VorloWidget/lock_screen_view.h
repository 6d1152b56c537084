#pragma once
// The lock-screen presentation of a running task: a dark card with the task title and a
// status (countdown or check), the current step with its position, a green bar and the hint
// to open the app. Built for one timeline date (currentDate, every second in the window);
// the countdown and the bar read the instant they are drawn at, as the system's
// self-updating timer text and bar do.

#include "ios/VorloWidget/vorlo_activity_attributes.h"
#include "ios/VorloWidget/widget_motion.h"

#include <QDateTime>
#include <QPainter>
#include <QRectF>

#include <optional>

namespace vorlo::widget {

class LockScreenView {
public:
    LockScreenView(VorloActivityAttributes attributes, ContentState state, QDateTime currentDate);

    enum class StatusKind { Check, Countdown, Nothing };
    struct Status {
        StatusKind kind = StatusKind::Check;
        QDateTime end;    // the countdown's end
        QString identity; // "header-timer-<i>" on a used schedule
    };
    enum class BarKind { Full, Timer, Value };
    struct Bar {
        BarKind kind = BarKind::Value;
        QDateTime start; // the timer bar's window
        QDateTime end;
        double value = 0.0;
        QString identity;
        double fractionAt(const QDateTime &now) const;
    };

    bool usesSchedule() const { return state_.hasSchedule(); }
    qint64 stepIndex() const { return stepIndex_; }
    bool allDone() const { return allDone_; }
    Status status() const;
    QString stepTitle() const;
    QString stepTitleIdentity() const;
    // "2/5" when the schedule holds two or more steps.
    std::optional<QString> badge() const;
    Bar bar() const;
    static QString footerText() { return QStringLiteral("点击打开应用"); }

    const VorloActivityAttributes &attributes() const { return attributes_; }
    const ContentState &state() const { return state_; }
    const QDateTime &currentDate() const { return currentDate_; }

    // The card's height at a width (the card draws its own background).
    double heightFor(double width) const;
    static constexpr double kWidth = 364;
    // motion: the live window's cross-fade of the step row from an earlier state.
    void paint(QPainter &p, const QRectF &card, const QDateTime &now, const Motion &motion = {}) const;

private:
    double stepRowHeight(double width) const;
    void paintStepRow(QPainter &p, const QRectF &row) const;

    VorloActivityAttributes attributes_;
    ContentState state_;
    QDateTime currentDate_;
    qint64 stepIndex_ = 0;
    bool allDone_ = false;
};

} // namespace vorlo::widget
